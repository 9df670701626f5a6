# Cross build for 64-bit Windows with mingw-w64 (posix threads, for
# std::thread). Each .exe links libgcc, libstdc++ and winpthread statically,
# so it runs without any DLL beside it.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# libpng and GoogleTest come from the private prefix that
# tools/win/install-deps.sh fills (QM_WIN_DEPS, same default as there);
# zlib from the Debian mingw package. Test programs run under wine through
# tools/win/wine-run.sh.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QM_WIN_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QM_WIN_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QM_WIN_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QM_WIN_TRIPLE}-windres)
set(CMAKE_AR ${QM_WIN_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QM_WIN_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT QM_WIN_DEPS)
  if(DEFINED ENV{QM_WIN_DEPS})
    set(QM_WIN_DEPS "$ENV{QM_WIN_DEPS}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(QM_WIN_DEPS "$ENV{XDG_CACHE_HOME}/quillmoor/win64")
  else()
    set(QM_WIN_DEPS "$ENV{HOME}/.cache/quillmoor/win64")
  endif()
endif()
set(QM_WIN_DEPS "${QM_WIN_DEPS}" CACHE PATH "Prefix of the static mingw libpng and GoogleTest")
# try_compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QM_WIN_DEPS)

# Search the target's sysroot and the private prefix, never the host's
# libraries and headers; programs (the compilers, windres) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QM_WIN_TRIPLE} "${QM_WIN_DEPS}")
set(CMAKE_PREFIX_PATH "${QM_WIN_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static zlib (the package also ships an import library for its DLL).
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# ctest and gtest_discover_tests run the .exe files under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/win/wine-run.sh")
