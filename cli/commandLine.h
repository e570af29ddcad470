// The commands of mzqsg. Each takes the arguments after its name, writes to out and err, and
// returns the exit status: 0 success, 1 the operation failed, 2 a usage error.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace mzq {
class TmzqSavedGame;
}

namespace mzqcli {

using Args = std::vector<std::string>;

enum ExitStatus { kSuccess = 0, kFailed = 1, kUsage = 2 };

struct Command {
    const char* name;
    const char* summary;  // one sentence: what it does
    const char* usage;    // synopsis and an example
    int (*run)(const Args& args, std::ostream& out, std::ostream& err);
};

// The whole tool: argv[1..] as args.
int runTool(const Args& args, std::ostream& out, std::ostream& err);

int runInfo(const Args& args, std::ostream& out, std::ostream& err);
int runLog(const Args& args, std::ostream& out, std::ostream& err);
int runSet(const Args& args, std::ostream& out, std::ostream& err);
int runLayer(const Args& args, std::ostream& out, std::ostream& err);

// Loads file; on failure writes the model's log to err and returns false.
bool loadOrReport(mzq::TmzqSavedGame& sg, const std::string& file, std::ostream& err);
// Prints the model's log lines from line `from` on, one per line.
void printLogFrom(const mzq::TmzqSavedGame& sg, size_t from, std::ostream& out);
// Saves sg to target. When target is file itself and backup is set, the old file is first kept as
// file + ".bak", and nothing is saved when that fails. False, with the reason on err, when the
// game was not saved.
bool saveKeepingBackup(mzq::TmzqSavedGame& sg, const std::string& file, const std::string& target, bool backup,
                       const Command& command, std::ostream& err);

// Helpers shared by the commands.
bool wantsHelp(const Args& args);
int usageError(const Command& command, const std::string& message, std::ostream& err);
void printCommandHelp(const Command& command, std::ostream& out);
const Command& commandNamed(const std::string& name);
// Parses a 32-bit signed decimal number; false when text is not one.
bool parseInt32(const std::string& text, int32_t& value);

}  // namespace mzqcli
