# The manual pages of quillmoor and its commands, and its bash, zsh and
# fish completions, made at build time by quillmoor-cli-doc (tools/cli_doc.cpp)
# from the command line's own parser and src/cli/manual_texts.h; the
# window's page, written by hand, gets the same date and version. Native
# builds only: the generator must run on the build machine.
#
#   build/man/quillmoor.1 quillmoor-convert.1 quillmoor-list.1 quillmoor-pack.1
#             quillmoor-converter.1, and each .gz as installed
#   build/completions/quillmoor.bash _quillmoor quillmoor.fish

option(QM_REQUIRE_MAN_PAGES "Fail at configure time when the manual pages cannot be made" OFF)

find_program(QM_GZIP gzip)
if(WIN32 OR CMAKE_CROSSCOMPILING OR NOT QM_GZIP)
  if(QM_REQUIRE_MAN_PAGES)
    message(FATAL_ERROR "The manual pages need a native build and gzip")
  endif()
  return()
endif()

include(GNUInstallDirs)
set(QM_MAN_BUILD_DIR ${PROJECT_BINARY_DIR}/man)
set(QM_COMPLETIONS_BUILD_DIR ${PROJECT_BINARY_DIR}/completions)

# The generator links the command line's own units (qm_cli), so it walks
# the very parser the program uses.
add_executable(quillmoor-cli-doc tools/cli_doc.cpp)
target_link_libraries(quillmoor-cli-doc PRIVATE qm_cli)

# The date of the version: that of the changelog's latest entry, never the
# build's clock (SOURCE_DATE_EPOCH, when set, takes its place at build time).
set(QM_VERSION_DATE "")
foreach(changelog debian/changelog share/package/changelog)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${changelog})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${changelog} QM_TRAILER REGEX "^ -- " LIMIT_COUNT 1)
    if(QM_TRAILER MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
      set(QM_DAY ${CMAKE_MATCH_1})
      set(QM_YEAR ${CMAKE_MATCH_3})
      set(QM_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
      list(FIND QM_MONTHS ${CMAKE_MATCH_2} QM_MONTH)
      math(EXPR QM_MONTH "${QM_MONTH} + 1")
      if(QM_MONTH GREATER 0)
        string(LENGTH "${QM_DAY}" QM_DAY_DIGITS)
        if(QM_DAY_DIGITS EQUAL 1)
          set(QM_DAY 0${QM_DAY})
        endif()
        if(QM_MONTH LESS 10)
          set(QM_MONTH 0${QM_MONTH})
        endif()
        set(QM_VERSION_DATE ${QM_YEAR}-${QM_MONTH}-${QM_DAY})
        break()
      endif()
    endif()
  endif()
endforeach()
if(NOT QM_VERSION_DATE)
  message(FATAL_ERROR "No dated entry in the changelog for the manual pages' date")
endif()

set(QM_COMMAND_PAGES quillmoor quillmoor-convert quillmoor-list quillmoor-pack)
set(QM_GENERATED_PAGES)
foreach(page IN LISTS QM_COMMAND_PAGES)
  list(APPEND QM_GENERATED_PAGES ${QM_MAN_BUILD_DIR}/${page}.1)
endforeach()
set(QM_COMPLETION_FILES ${QM_COMPLETIONS_BUILD_DIR}/quillmoor.bash
    ${QM_COMPLETIONS_BUILD_DIR}/_quillmoor ${QM_COMPLETIONS_BUILD_DIR}/quillmoor.fish)
add_custom_command(
  OUTPUT ${QM_GENERATED_PAGES} ${QM_COMPLETION_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_MAN_BUILD_DIR} ${QM_COMPLETIONS_BUILD_DIR}
  COMMAND quillmoor-cli-doc ${QM_MAN_BUILD_DIR} ${PROJECT_VERSION} ${QM_VERSION_DATE}
  COMMAND ${CMAKE_COMMAND} -E rename ${QM_MAN_BUILD_DIR}/quillmoor.bash
          ${QM_COMPLETIONS_BUILD_DIR}/quillmoor.bash
  COMMAND ${CMAKE_COMMAND} -E rename ${QM_MAN_BUILD_DIR}/_quillmoor
          ${QM_COMPLETIONS_BUILD_DIR}/_quillmoor
  COMMAND ${CMAKE_COMMAND} -E rename ${QM_MAN_BUILD_DIR}/quillmoor.fish
          ${QM_COMPLETIONS_BUILD_DIR}/quillmoor.fish
  DEPENDS quillmoor-cli-doc
  COMMENT "Generating the manual pages and shell completions of quillmoor"
  VERBATIM)
set(QM_MAN_PAGES ${QM_GENERATED_PAGES})

if(TARGET quillmoor-converter)
  # The window has few options and much to say about its controls: its page
  # is written by hand.
  set(QM_WINDOW_PAGE ${PROJECT_SOURCE_DIR}/share/man/quillmoor-converter.1)
  add_custom_command(
    OUTPUT ${QM_MAN_BUILD_DIR}/quillmoor-converter.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_MAN_BUILD_DIR}
    COMMAND quillmoor-cli-doc --stamp ${QM_WINDOW_PAGE} ${QM_MAN_BUILD_DIR}/quillmoor-converter.1
            ${PROJECT_VERSION} ${QM_VERSION_DATE}
    DEPENDS quillmoor-cli-doc ${QM_WINDOW_PAGE}
    VERBATIM)
  list(APPEND QM_MAN_PAGES ${QM_MAN_BUILD_DIR}/quillmoor-converter.1)
endif()

# Installed compressed, as Debian wants them; -n: no name or time stamp in
# the gzip header, so the package is reproducible.
set(QM_MAN_OUTPUTS)
foreach(page IN LISTS QM_MAN_PAGES)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${QM_GZIP} -9nf --keep ${page}
    DEPENDS ${page}
    VERBATIM)
  list(APPEND QM_MAN_OUTPUTS ${page}.gz)
endforeach()
add_custom_target(quillmoor-man-pages ALL DEPENDS ${QM_MAN_OUTPUTS} ${QM_COMPLETION_FILES})
install(FILES ${QM_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion's own folder when it lies under the install prefix (so
# that `cmake --install --prefix` still moves it), else the same place
# under the prefix, which bash-completion also searches (XDG_DATA_DIRS).
set(QM_BASH_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(QM_BASH_COMPLETION_PC bash-completion completionsdir)
  if(QM_BASH_COMPLETION_PC MATCHES "^${CMAKE_INSTALL_PREFIX}/(.+)$")
    set(QM_BASH_COMPLETIONS_DIR ${CMAKE_MATCH_1})
  endif()
endif()
install(FILES ${QM_COMPLETIONS_BUILD_DIR}/quillmoor.bash DESTINATION ${QM_BASH_COMPLETIONS_DIR}
        RENAME quillmoor)
install(FILES ${QM_COMPLETIONS_BUILD_DIR}/_quillmoor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${QM_COMPLETIONS_BUILD_DIR}/quillmoor.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# ---- checks of what was made ----
if(DEFINED BUILD_TESTING AND NOT BUILD_TESTING)
  return()
endif()
# Every page is clean for mandoc's lint; each page documents exactly the
# options its command's --help lists, and names no option the program
# lacks.
find_program(QM_MANDOC mandoc)
add_test(NAME ManualPagesMatchTheHelp
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/cli_doc/check_pages.sh $<TARGET_FILE:quillmoor>
                 ${QM_MAN_BUILD_DIR} ${QM_MANDOC} ${QM_MAN_PAGES})
# bash completes the commands, the options of each (as --help lists them),
# the values of --format, and file or folder names where they belong.
add_test(NAME BashCompletesTheCommandLine
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/cli_doc/complete_bash.sh $<TARGET_FILE:quillmoor>
                 ${QM_COMPLETIONS_BUILD_DIR}/quillmoor.bash)
# fish answers `complete -C` for a typed line: the same checks, fewer
# cases. zsh's completion needs a terminal to run, so its script is only
# parsed.
find_program(QM_FISH fish)
if(QM_FISH)
  add_test(NAME FishCompletesTheCommandLine
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/cli_doc/complete_fish.sh $<TARGET_FILE:quillmoor>
                   ${QM_COMPLETIONS_BUILD_DIR}/quillmoor.fish)
endif()
find_program(QM_ZSH zsh)
if(QM_ZSH)
  add_test(NAME ZshCompletionParses COMMAND ${QM_ZSH} -n ${QM_COMPLETIONS_BUILD_DIR}/_quillmoor)
endif()
