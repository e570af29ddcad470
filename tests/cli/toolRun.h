// Runs mzqsg in-process and keeps what it wrote.
#pragma once

#include <sstream>
#include <string>

#include "commandLine.h"

namespace mzqtest {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

inline ToolRun mzqsg(const mzqcli::Args& args)
{
    std::ostringstream out, err;
    const int status = mzqcli::runTool(args, out, err);
    return {status, out.str(), err.str()};
}

}  // namespace mzqtest
