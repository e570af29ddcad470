// mzqsg: the command-line entry; the work is done by runTool.
#include <clocale>
#include <iostream>

#include "commandLine.h"

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");  // the user's date and time formats for the log
    std::setlocale(LC_NUMERIC, "C");
    const mzqcli::Args args(argv + 1, argv + argc);
    return mzqcli::runTool(args, std::cout, std::cerr);
}
