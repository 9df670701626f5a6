# What a distribution package holds beyond the two programs, their manual
# pages and completions (cmake/manpages.cmake): the AppStream metainfo, the
# scalable icon, the licence and the README, and the Debian package built
# from it all by CPack (`make package`).
#
# The desktop entry and the PNG icon sizes are installed with the window in
# src/app/CMakeLists.txt.

include(GNUInstallDirs)

set(QM_PACKAGE_NAME quillmoor-converter)
set(QM_APP_ID org.quillmoor.Converter)
set(QM_SHARE_SOURCE ${PROJECT_SOURCE_DIR}/share)
set(QM_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${QM_PACKAGE_NAME})

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

find_program(QM_GZIP gzip)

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
# The Debian package carries the licence in its copyright file (below), so
# LICENSE is a component of its own that only other installs take.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QM_PACKAGE_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${QM_PACKAGE_DOCDIR} COMPONENT license)

# ---- the Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QM_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quillmoor Converter developers")
set(CPACK_PACKAGE_CONTACT "The Quillmoor Converter developers <developers@quillmoor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of Quillmoor game archives into ordinary files")
# The synopsis above is the first line of the Description field; this is
# the extended description below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quillmoor Converter turns the data archives of the game Quillmoor into
files that any picture viewer or sound player opens: voice archives into
the OGG and WAV clips they hold, image archives into PNG or BMP pictures
decoded from the game's own formats and raw dumps of their other entries.

The package holds the quillmoor-converter window (Qt) and the quillmoor
command line for batches and scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is taken from the libraries the programs link (libpng, zlib, nettle,
# Qt) by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's labels are Japanese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic | fonts-noto-cjk")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Debian's own files: the licence in its copyright format and the changelog.
set(QM_DEB_CHANGELOG ${PROJECT_BINARY_DIR}/package/changelog.gz)
file(STRINGS ${QM_SHARE_SOURCE}/package/changelog QM_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT QM_CHANGELOG_TOP MATCHES "^${QM_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(WARNING "share/package/changelog does not begin with version ${PROJECT_VERSION}")
endif()
add_custom_command(
  OUTPUT ${QM_DEB_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E copy ${QM_SHARE_SOURCE}/package/changelog
          ${PROJECT_BINARY_DIR}/package/changelog
  COMMAND ${QM_GZIP} -9nf ${PROJECT_BINARY_DIR}/package/changelog
  DEPENDS ${QM_SHARE_SOURCE}/package/changelog
  VERBATIM)
add_custom_target(quillmoor-deb-changelog ALL DEPENDS ${QM_DEB_CHANGELOG})
install(FILES ${QM_SHARE_SOURCE}/package/copyright ${QM_DEB_CHANGELOG}
        DESTINATION ${QM_PACKAGE_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)

# The package is the default install (every rule without a component) plus
# the Debian files, without LICENSE.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};deb;/")
include(CPack)
