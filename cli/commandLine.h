// The commands of mzqsg. The command line is read once, by one option reader that declares every
// command's options; each command then receives its Command and what was given, writes to out and
// err, and returns the exit status: 0 success, 1 the operation failed, 2 a usage error.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "gameSave.h"

namespace mzq {
class TmzqSavedGame;
}

namespace mzqcli {

using Args = std::vector<std::string>;

enum ExitStatus { kSuccess = 0, kFailed = 1, kUsage = 2 };

// What the option reader took from the command line for one command.
struct Invocation {
    std::vector<std::string> positionals;  // in the order given (FILE, or layer's FILE N OUT/IN)
    std::string action;                     // layer: "export" or "import"
    bool json = false;                      // --json
    bool quick = false;                     // info --quick: the facts-only read
    std::string output;                     // -o/--output; empty: the file itself
    bool backup = true;                     // cleared by --no-backup
    bool force = false;                     // --force: save what would otherwise be refused
    mzq::Container container = mzq::Container::AsLoaded;  // --gzip or --plain
    std::ostream* progress = nullptr;       // where a progress line may go (a terminal), if anywhere
    // set: each edit option with its value, in the order given.
    std::vector<std::pair<std::string, std::string>> edits;
    std::string picture;                    // diff: --picture DIR
    Args arguments;                         // the command line as given, without the program's name
};

struct Command;
using CommandRun = int (*)(const Command& self, const Invocation& given, std::ostream& out, std::ostream& err);

struct Command {
    const char* name;
    const char* summary;  // one sentence: what it does
    const char* usage;    // synopsis and an example
    CommandRun run;
};

// The whole tool: argv[1..] as args. errIsTerminal allows a progress line on err for long work.
int runTool(const Args& args, std::ostream& out, std::ostream& err, bool errIsTerminal = false);

int runInfo(const Command& self, const Invocation& given, std::ostream& out, std::ostream& err);
int runLog(const Command& self, const Invocation& given, std::ostream& out, std::ostream& err);
int runSet(const Command& self, const Invocation& given, std::ostream& out, std::ostream& err);
int runLayer(const Command& self, const Invocation& given, std::ostream& out, std::ostream& err);
int runDiff(const Command& self, const Invocation& given, std::ostream& out, std::ostream& err);
int runSections(const Command& self, const Invocation& given, std::ostream& out, std::ostream& err);

// Loads file; on failure writes the model's log to err and returns false.
bool loadOrReport(mzq::TmzqSavedGame& sg, const std::string& file, std::ostream& err);
// Prints the model's log lines from line `from` on, one per line.
void printLogFrom(const mzq::TmzqSavedGame& sg, size_t from, std::ostream& out);

// An edit of a loaded game: kSuccess when it applied; else the exit status, having said why on
// err (or in the log).
using GameEdit = std::function<int(mzq::TmzqSavedGame& sg, std::ostream& err)>;
// The tail every editing command shares: loads file, refuses a game that is not whole (unless
// --force), applies edit, saves to -o (default file, whose old file is then kept as a backup unless
// --no-backup; see saveSafely; each backup is named on err) in the container the game came in or
// the one --gzip/--plain chose, and prints the log lines the edit and the save wrote. Returns the
// exit status.
int editAndSave(const Command& self, const Invocation& given, const std::string& file, const GameEdit& edit,
                std::ostream& out, std::ostream& err);

// Makes the folder DIR (with its parents) that a command writes files of its own naming into.
// False, with the reason on err after "mzqsg COMMAND: ", when it is not a folder that can be
// written to. Those files go through writeFileAtomically with LinkAtTarget::Replace: a link
// under one of their names is replaced, never written through.
bool makeOutputFolder(const char* command, const std::string& dir, std::ostream& err);

// Helpers shared by the commands.
int usageError(const Command& command, const std::string& message, std::ostream& err);
// Parses a 32-bit signed decimal number; false when text is not one.
bool parseInt32(const std::string& text, int32_t& value);
// Parses a layer number, 0 to 17; false when text is not one.
bool parseLayerNumber(const std::string& text, int32_t& layer);

}  // namespace mzqcli
