# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads flavour). The C and C++
# runtimes and winpthread are linked statically, so the .exe files run on a bare Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MZQ_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MZQ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MZQ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MZQ_MINGW_TRIPLE}-windres)

# Header-only libraries that Debian installs for the build machine serve the target as they are.
# Their headers and package files are linked into a root of their own, searched after the
# target's, so that the build machine's /usr/include (its C library) stays out of the build.
set(MZQ_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-header-only)
foreach(entry include/CLI share/cmake/CLI11 include/nlohmann share/cmake/nlohmann_json)
  if(EXISTS /usr/${entry} AND NOT EXISTS ${MZQ_HOST_HEADERS}/${entry})
    get_filename_component(parent ${MZQ_HOST_HEADERS}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK /usr/${entry} ${MZQ_HOST_HEADERS}/${entry} SYMBOLIC)
  endif()
endforeach()

# Prefixes given in CMAKE_PREFIX_PATH (the static Qt for Windows of scripts/windows-qt) are roots
# too, searched as they are rather than under the MinGW-w64 root.
set(CMAKE_FIND_ROOT_PATH /usr/${MZQ_MINGW_TRIPLE} ${MZQ_HOST_HEADERS} ${CMAKE_PREFIX_PATH})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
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
