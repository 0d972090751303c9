# Cross-building for 64-bit Windows on Debian with mingw-w64: g++-mingw-w64-x86-64-posix, the
# compiler with the POSIX thread model, which std::thread and std::mutex need. scripts/windows
# installs it and builds with this file:
#   cmake -S . -B build/windows -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OBRINDEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OBRINDEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OBRINDEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OBRINDEL_MINGW_TRIPLE}-windres)

# Libraries and headers for Windows come from mingw-w64's own tree, never from the build machine's;
# the programs the build runs (groff, zip) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${OBRINDEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# What the build or its tests run of the Windows programs, they run under wine.
find_program(OBRINDEL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(OBRINDEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OBRINDEL_WINE})
endif()
