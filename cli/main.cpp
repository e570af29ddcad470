// mzqsg: the command-line entry; the work is done by runTool.
#include <clocale>
#include <iostream>

#include "commandLine.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

namespace {

// argv holds the arguments in the ANSI code page, which cannot hold every file name; the wide
// command line can. The library takes UTF-8.
mzqcli::Args utf8Arguments()
{
    mzqcli::Args args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return args;
    for (int i = 1; i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(n > 0 ? size_t(n - 1) : 0, '\0');
        if (n > 1)
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8.data(), n, nullptr, nullptr);
        args.push_back(std::move(utf8));
    }
    LocalFree(wide);
    return args;
}

}  // namespace
#else
#include <unistd.h>
#endif

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");  // the user's date and time formats for the log
    std::setlocale(LC_NUMERIC, "C");
#ifdef _WIN32
    (void)argc;
    (void)argv;
    SetConsoleOutputCP(CP_UTF8);  // everything is printed as UTF-8
    const mzqcli::Args args = utf8Arguments();
    const bool errIsTerminal = false;  // no progress line there
#else
    const mzqcli::Args args(argv + 1, argv + argc);
    const bool errIsTerminal = ::isatty(STDERR_FILENO) == 1;
#endif
    return mzqcli::runTool(args, std::cout, std::cerr, errIsTerminal);
}
