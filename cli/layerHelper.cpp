// mzqsg layer, as mzqsg runs it: the picture commands need the toolkit, which mzqsg does not load,
// so the command line is handed as it stands to the picture program installed beside mzqsg. That
// program is this tool with the picture commands built in, so output and exit status are its own.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "commandLine.h"

namespace mzqcli {

namespace {

// The picture program: beside the running mzqsg.
std::filesystem::path pictureProgram()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::path() : self.parent_path()) / MZQ_PICTURE_PROGRAM;
}

}  // namespace

int runLayer(const Command& self, const Invocation& given, std::ostream& out, std::ostream& err)
{
    const std::string program = pictureProgram().string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("mzqsg"));
    for (const std::string& argument : given.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    out.flush();
    err.flush();
    ::execv(program.c_str(), argv.data());  // returns only when the program could not be started
    const int error = errno;
    err << "mzqsg " << self.name << ": cannot start the picture program " << program << ": "
        << std::strerror(error) << "\n";
    return kFailed;
}

}  // namespace mzqcli
