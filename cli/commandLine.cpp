#include "commandLine.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <ostream>

#include "fileIO.h"
#include "unitMZQSavedGame.h"

#ifndef MZQ_VERSION
#define MZQ_VERSION "0"
#endif

namespace mzqcli {

namespace {

const Command kCommands[] = {
    {"info", "Loads a saved game and prints its facts: scenario, map size, difficulty, timeline and players.",
     "mzqsg info [--json] FILE\n  e.g. mzqsg info --json \"examples/Northern Plains.QuorvaleSavedGame\"", runInfo},
    {"log", "Loads a saved game and prints every line of the model's log.",
     "mzqsg log FILE\n  e.g. mzqsg log \"examples/Northern Plains.QuorvaleSavedGame\"", runLog},
    {"set",
     "Changes a saved game's timeline or a player's cash and saves it uncompressed, keeping the replaced file "
     "as FILE.bak.",
     "mzqsg set FILE [--start-year N] [--end-year N] [--current-month N] [--current-year N] [--cash SLOT=N]... "
     "[-o OUT] [--no-backup]\n"
     "  Edits apply in the order given; SLOT is a player slot, 0 to 3. OUT defaults to FILE.\n"
     "  e.g. mzqsg set \"examples/Northern Plains.QuorvaleSavedGame\" --current-year 1860 --cash 0=2000000 "
     "-o edited.QuorvaleSavedGame",
     runSet},
#ifdef MZQ_WITH_LAYERS
    {"layer",
     "Exports a map layer as a layer image or a picture, or writes an edited picture over a layer and saves the "
     "game.",
     "mzqsg layer export FILE N OUT\n"
     "       mzqsg layer export FILE all DIR\n"
     "       mzqsg layer import FILE N IN [-o OUT] [--no-backup]\n"
     "  N is a layer number, 0 to 17. OUT ending in .tga gets the layer image byte for byte, .png the 8-bit\n"
     "  picture; 'all' writes the eighteen layers into DIR as PNGs named by number and caption. IN is a .tga\n"
     "  layer image, or a .png or .bmp picture exactly as wide and high as the map, whose blue component\n"
     "  becomes the cells. The game is saved uncompressed to OUT, by default FILE, whose old file is then kept\n"
     "  as FILE.bak.\n"
     "  e.g. mzqsg layer export \"examples/Northern Plains.QuorvaleSavedGame\" all layers\n"
     "       mzqsg layer import \"examples/Northern Plains.QuorvaleSavedGame\" 0 \"layers/00 Game height map.png\" "
     "-o edited.QuorvaleSavedGame",
     runLayer},
#endif
};

void printToolHelp(std::ostream& out)
{
    out << "mzqsg " MZQ_VERSION " - inspects and edits Quorvale saved games from the command line.\n\n"
           "Usage: mzqsg COMMAND [OPTIONS] FILE\n\nCommands:\n";
    for (const Command& c : kCommands)
        out << "  " << c.name << std::string(8 - std::char_traits<char>::length(c.name), ' ') << c.summary << "\n";
    out << "\nRun 'mzqsg COMMAND --help' for a command's options.\n"
           "Example: mzqsg info \"examples/Northern Plains.QuorvaleSavedGame\"\n"
           "Exit status: 0 success, 1 the load, save or layer operation failed, 2 a usage error.\n";
}

}  // namespace

bool wantsHelp(const Args& args)
{
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h")
            return true;
    }
    return false;
}

void printCommandHelp(const Command& command, std::ostream& out)
{
    out << command.summary << "\n\nUsage: " << command.usage << "\n";
}

int usageError(const Command& command, const std::string& message, std::ostream& err)
{
    err << "mzqsg " << command.name << ": " << message << "\nUsage: " << command.usage << "\n";
    return kUsage;
}

const Command& commandNamed(const std::string& name)
{
    for (const Command& c : kCommands) {
        if (name == c.name)
            return c;
    }
    return kCommands[0];
}

bool parseInt32(const std::string& text, int32_t& value)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && ptr == last && first != last;
}

void printLogFrom(const mzq::TmzqSavedGame& sg, size_t from, std::ostream& out)
{
    for (size_t i = from; i < sg.log().size(); ++i)
        out << sg.log()[i] << "\n";
}

bool saveKeepingBackup(mzq::TmzqSavedGame& sg, const std::string& file, const std::string& target, bool backup,
                       const Command& command, std::ostream& err)
{
    std::error_code ec;
    if (backup && (file == target || std::filesystem::equivalent(file, target, ec))) {
        const std::string kept = file + ".bak";
        try {
            mzq::copyFileAtomically(file, kept);
        } catch (const std::exception& e) {
            err << "mzqsg " << command.name << ": could not keep the old file as " << kept << ": " << e.what()
                << "; " << file << " was not replaced\n";
            return false;
        }
    }
    if (!sg.save(target)) {
        err << "mzqsg " << command.name << ": could not save " << target << "\n";
        return false;
    }
    return true;
}

int runTool(const Args& args, std::ostream& out, std::ostream& err)
{
    if (args.empty()) {
        printToolHelp(err);
        return kUsage;
    }
    const std::string& name = args.front();
    if (name == "--help" || name == "-h" || name == "help") {
        printToolHelp(out);
        return kSuccess;
    }
    if (name == "--version") {
        out << "mzqsg " MZQ_VERSION "\n";
        return kSuccess;
    }
    for (const Command& c : kCommands) {
        if (name == c.name) {
            const Args rest(args.begin() + 1, args.end());
            if (wantsHelp(rest)) {
                printCommandHelp(c, out);
                return kSuccess;
            }
            return c.run(rest, out, err);
        }
    }
    err << "mzqsg: unknown command '" << name << "'\n";
    printToolHelp(err);
    return kUsage;
}

}  // namespace mzqcli
