// A minimal C++ program linking zlib: prints the library's version, as a --version does. The
// baseline of a command-line tool's start-up.
#include <cstdio>

#include <zlib.h>

int main()
{
    std::printf("zlib %s\n", zlibVersion());
    return 0;
}
