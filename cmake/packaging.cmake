# What an install holds beyond the two programs: the manual pages, the
# AppStream metainfo, the scalable icon, the user's guide and the licence.
# The Debian packages (debian/, `make package`) are cut from this install.
#
# The desktop entry and the PNG icon sizes are installed with the window in
# src/app/CMakeLists.txt.

include(GNUInstallDirs)

set(QM_APP_ID org.quillmoor.Converter)
set(QM_SHARE_SOURCE ${PROJECT_SOURCE_DIR}/share)
set(QM_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/quillmoor)
set(QM_MAN_BUILD_DIR ${PROJECT_BINARY_DIR}/man)

option(QM_REQUIRE_MAN_PAGES "Fail at configure time when the manual page cannot be generated" OFF)

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

# ---- manual pages, installed compressed as Debian wants them ----
find_program(QM_HELP2MAN help2man)
find_program(QM_GZIP gzip)
set(QM_MAN_PAGES)

if(QM_HELP2MAN AND QM_GZIP AND NOT CMAKE_CROSSCOMPILING)
  # The page for the command line is generated from its --help and
  # --version, so it follows the options as they change.
  add_custom_command(
    OUTPUT ${QM_MAN_BUILD_DIR}/quillmoor.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_MAN_BUILD_DIR}
    COMMAND ${QM_HELP2MAN} --no-info --section=1
            --name=convert\ Quillmoor\ data\ archives\ into\ ordinary\ files
            --include=${QM_SHARE_SOURCE}/man/quillmoor.h2m
            --output=${QM_MAN_BUILD_DIR}/quillmoor.1
            $<TARGET_FILE:quillmoor>
    DEPENDS quillmoor ${QM_SHARE_SOURCE}/man/quillmoor.h2m
    COMMENT "Generating the quillmoor manual page"
    VERBATIM)
  list(APPEND QM_MAN_PAGES quillmoor.1)
elseif(QM_REQUIRE_MAN_PAGES)
  message(FATAL_ERROR "help2man and gzip are needed for the manual page (tools/install-deps.sh package)")
else()
  message(STATUS "help2man not found: the quillmoor manual page is not built")
endif()

if(TARGET quillmoor-converter AND QM_GZIP)
  # The window has few options and much to say about its controls: its page
  # is written by hand.
  add_custom_command(
    OUTPUT ${QM_MAN_BUILD_DIR}/quillmoor-converter.1
    COMMAND ${CMAKE_COMMAND} -E copy ${QM_SHARE_SOURCE}/man/quillmoor-converter.1
            ${QM_MAN_BUILD_DIR}/quillmoor-converter.1
    DEPENDS ${QM_SHARE_SOURCE}/man/quillmoor-converter.1
    VERBATIM)
  list(APPEND QM_MAN_PAGES quillmoor-converter.1)
endif()

set(QM_MAN_OUTPUTS)
foreach(page IN LISTS QM_MAN_PAGES)
  # -n: no name or time stamp in the header, so the package is reproducible.
  add_custom_command(
    OUTPUT ${QM_MAN_BUILD_DIR}/${page}.gz
    COMMAND ${QM_GZIP} -9nf --keep ${QM_MAN_BUILD_DIR}/${page}
    DEPENDS ${QM_MAN_BUILD_DIR}/${page}
    VERBATIM)
  list(APPEND QM_MAN_OUTPUTS ${QM_MAN_BUILD_DIR}/${page}.gz)
endforeach()
if(QM_MAN_OUTPUTS)
  add_custom_target(quillmoor-man-pages ALL DEPENDS ${QM_MAN_OUTPUTS})
  install(FILES ${QM_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# ---- the window's desktop integration ----
if(TARGET quillmoor-converter)
  install(FILES ${QM_SHARE_SOURCE}/metainfo/${QM_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${QM_SHARE_SOURCE}/icons/quillmoor-converter.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  # The validators, where they are installed, check the files as shipped.
  find_program(QM_APPSTREAMCLI appstreamcli)
  if(QM_APPSTREAMCLI)
    add_test(NAME metainfo_valid
             COMMAND ${QM_APPSTREAMCLI} validate --no-net
                     ${QM_SHARE_SOURCE}/metainfo/${QM_APP_ID}.metainfo.xml)
  endif()
  find_program(QM_DESKTOP_FILE_VALIDATE desktop-file-validate)
  if(QM_DESKTOP_FILE_VALIDATE)
    add_test(NAME desktop_entry_valid
             COMMAND ${QM_DESKTOP_FILE_VALIDATE}
                     ${QM_SHARE_SOURCE}/applications/${QM_APP_ID}.desktop)
    # desktop-file-validate reports hints and problems on standard output
    # but exits 0 for some of them; any output fails the test.
    set_tests_properties(desktop_entry_valid PROPERTIES FAIL_REGULAR_EXPRESSION ".")
  endif()
endif()

# ---- documentation ----
# The user's guide is the user's part of the README (what the programs do,
# the window, the command line, the log, pack), cut from it at build time
# so that the two cannot drift apart; building and packaging stay out.
# A Debian package carries the licence in its copyright file, so debian/
# leaves LICENSE out.
set(QM_USER_GUIDE ${PROJECT_BINARY_DIR}/doc/README.md)
add_custom_command(
  OUTPUT ${QM_USER_GUIDE}
  COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md -DOUTPUT=${QM_USER_GUIDE}
          -P ${PROJECT_SOURCE_DIR}/cmake/user_guide.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/user_guide.cmake
  COMMENT "Cutting the user's guide out of the README"
  VERBATIM)
add_custom_target(quillmoor-user-guide ALL DEPENDS ${QM_USER_GUIDE})
install(FILES ${QM_USER_GUIDE} ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${QM_PACKAGE_DOCDIR})

# The Debian changelog's top entry names the project's version: a test, and
# for the package build (which may leave the tests out) a configure check.
option(QM_CHECK_CHANGELOG "Refuse to configure when debian/changelog names another version" OFF)
set(QM_CHANGELOG_CHECK ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/debian/changelog
    -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/check_changelog_version.cmake)
if(QM_CHECK_CHANGELOG)
  execute_process(COMMAND ${QM_CHANGELOG_CHECK} RESULT_VARIABLE QM_CHANGELOG_AGREES)
  if(NOT QM_CHANGELOG_AGREES EQUAL 0)
    message(FATAL_ERROR "debian/changelog and the project's version disagree")
  endif()
endif()
add_test(NAME changelog_version_matches_project COMMAND ${QM_CHANGELOG_CHECK})

# BUILD_TESTING=OFF configures with neither GoogleTest nor the benchmark
# library: a configure in a folder of its own, with both forbidden.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME configures_without_test_libraries
           COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${PROJECT_BINARY_DIR}/without-tests
                   -G ${CMAKE_GENERATOR} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
                   -DBUILD_TESTING=OFF -DQM_BUILD_BENCH=ON
                   -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
endif()
