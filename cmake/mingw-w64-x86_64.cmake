# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads flavour). The C and C++
# runtimes and winpthread are linked statically, so the .exe files run on a bare Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MZQ_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MZQ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MZQ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MZQ_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MZQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run through Wine (ctest, gtest_discover_tests).
find_program(MZQ_WINE NAMES wine wine64)
if(MZQ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MZQ_WINE})
endif()

# zlib from libz-mingw-w64-dev, linked in rather than as zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
