# What an install holds beyond the two programs, their manual pages and
# completions (cmake/manpages.cmake): the AppStream metainfo, the scalable
# icon, the user's guide and the licence. The Debian packages (debian/,
# `make package`) are cut from this install.
#
# The desktop entry and the PNG icon sizes are installed with the window in
# src/app/CMakeLists.txt.

include(GNUInstallDirs)

set(QM_APP_ID org.quillmoor.Converter)
set(QM_SHARE_SOURCE ${PROJECT_SOURCE_DIR}/share)
set(QM_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/quillmoor)

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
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
