# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian:
# g++-mingw-w64-x86-64-posix, or g++-mingw-w64-x86-64, which brings both
# thread models):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake --build build-windows
#
# The POSIX thread model is used: the default win32 one of this compiler has
# no std::thread. The program is linked statically, so tvxcost.exe needs no
# MinGW DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TVX_MINGW_PREFIX x86_64-w64-mingw32)
find_program(TVX_MINGW_CXX NAMES ${TVX_MINGW_PREFIX}-g++-posix)
find_program(TVX_MINGW_CC NAMES ${TVX_MINGW_PREFIX}-gcc-posix)
if(NOT TVX_MINGW_CXX OR NOT TVX_MINGW_CC)
  message(FATAL_ERROR "${TVX_MINGW_PREFIX}-g++-posix not found (Debian: apt-get install g++-mingw-w64-x86-64-posix)")
endif()
set(CMAKE_C_COMPILER ${TVX_MINGW_CC})
set(CMAKE_CXX_COMPILER ${TVX_MINGW_CXX})
find_program(CMAKE_RC_COMPILER NAMES ${TVX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TVX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc, libstdc++ or winpthread DLL beside the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
