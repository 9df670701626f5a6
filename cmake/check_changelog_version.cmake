# The version has one source, the project's in CMakeLists.txt; the Debian
# changelog's top entry must name the same one.
#
#   cmake -DCHANGELOG=debian/changelog -DVERSION=X.Y.Z -P cmake/check_changelog_version.cmake
cmake_policy(VERSION 3.22)
if(NOT CHANGELOG OR NOT VERSION)
  message(FATAL_ERROR "usage: cmake -DCHANGELOG=FILE -DVERSION=X.Y.Z -P check_changelog_version.cmake")
endif()
file(STRINGS ${CHANGELOG} top LIMIT_COUNT 1)
if(NOT top MATCHES "^[a-z0-9][a-z0-9.+-]* \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CHANGELOG}: the first line is not a changelog entry's: ${top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG} is at version ${CMAKE_MATCH_1}, the project (CMakeLists.txt) at ${VERSION}: "
                      "add a changelog entry for ${VERSION} (dch -v ${VERSION})")
endif()
