// The option reader of mzqsg: every command, its options, positionals and help text in one place.
#include "commandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>

#include "fileIO.h"
#include "gameSave.h"
#include "pathText.h"
#include "unitMZQSavedGame.h"
#include "visibleText.h"

#ifndef MZQ_VERSION
// A build that sets MZQ_VERSION must give a quoted string literal, because it is joined to the
// literals beside it in toolHelp and in the --version answer.
#define MZQ_VERSION "0"
#endif

namespace mzqcli {

namespace {

// This table drives the lookup, the help texts, the declaration of subcommands and the final call
// through run. A new row also needs a branch of the same name in declareCommands; without one its
// options and file names would be left over by the parse and refused as unknown.
const Command kCommands[] = {
    {"info", "Loads saved games and prints their facts: scenario, map size, difficulty, timeline and players.",
     "mzqsg info [--json] [--quick] FILE|FOLDER...\n"
     "  A FOLDER means its saved games, in name order. Games are read in parallel and reported in order;\n"
     "  with --json one object, or one per line (JSON Lines) for several games or a folder. In JSON a byte\n"
     "  of a file name that is not UTF-8 is written as U+FFFD.\n"
     "  --quick reads only the start of each game, where the facts lie, and checks nothing after them.\n"
     "  e.g. mzqsg info --json \"examples/Northern Plains.QuorvaleSavedGame\"\n"
     "       mzqsg info --json examples",
     runInfo},
    {"log", "Loads a saved game and prints every line of the model's log.",
     "mzqsg log FILE\n  e.g. mzqsg log \"examples/Northern Plains.QuorvaleSavedGame\"", runLog},
    {"set",
     "Changes a saved game's timeline or a player's cash and saves it as it came, gzip or plain, keeping the "
     "replaced file as FILE.bak.",
     "mzqsg set FILE [--start-year N] [--end-year N] [--current-month N] [--current-year N] [--cash SLOT=N]... "
     "[-o OUT] [--gzip | --plain] [--no-backup] [--force]\n"
     "  Edits apply in the order given; SLOT is a player slot, 0 to 3. OUT defaults to FILE. A month outside\n"
     "  1 to 12, a start year after the end year and a game that is not whole are refused unless --force.\n"
     "  The game is saved gzip-compressed if it came so and uncompressed otherwise; --gzip or --plain chooses.\n"
     "  The file replaced is kept as FILE.bak, later ones as FILE.bak002, FILE.bak003 ... (--no-backup: none).\n"
     "  e.g. mzqsg set \"examples/Northern Plains.QuorvaleSavedGame\" --current-year 1860 --cash 0=2000000 "
     "-o edited.QuorvaleSavedGame",
     runSet},
    {"diff",
     "Compares two saved games section by section: facts, timeline, player slots, map layers and the bytes the "
     "tool does not interpret.",
     "mzqsg diff A B [--json] [--picture DIR]\n"
     "  Exit status: 0 the games are equal, 1 they differ, 2 a usage error, 3 a game did not load (the reason\n"
     "  on stderr, and with --json as an object), 4 a picture could not be written. A game that is not whole\n"
     "  is said so, and only what both games hold is compared. --picture writes, for every layer that differs,\n"
     "  DIR/NN Caption.png: the new layer in grey with the changed cells in red.\n"
     "  e.g. mzqsg diff \"examples/Northern Plains.QuorvaleSavedGame\" edited.QuorvaleSavedGame --picture changes",
     runDiff},
    {"sections", "Lists every part of a saved game's layout in order: start, end, length and what it holds.",
     "mzqsg sections FILE [--json]\n"
     "  Positions count from the start of the uncompressed game. On a damaged game: the parts found so far,\n"
     "  and where and why the walk stopped (exit status 1).\n"
     "  e.g. mzqsg sections \"examples/Northern Plains.QuorvaleSavedGame\"",
     runSections},
#ifdef MZQ_WITH_LAYERS
    {"layer",
     "Exports a map layer as a layer image or a picture, or writes an edited picture over a layer and saves the "
     "game.",
     "mzqsg layer export FILE N OUT\n"
     "       mzqsg layer export FILE all DIR\n"
     "       mzqsg layer import FILE N IN [-o OUT] [--gzip | --plain] [--no-backup] [--force]\n"
     "  N is a layer number, 0 to 17. OUT ending in .tga gets the layer image byte for byte, .png the 8-bit\n"
     "  picture; 'all' writes the eighteen layers into DIR as PNGs named by number and caption. IN is a .tga\n"
     "  layer image, or a .png or .bmp picture exactly as wide and high as the map, whose blue component\n"
     "  becomes the cells. The game is saved to OUT, by default FILE (its old file then kept as FILE.bak),\n"
     "  gzip-compressed if it came so and uncompressed otherwise; --gzip or --plain chooses. A game that is\n"
     "  not whole is not saved unless --force.\n"
     "  e.g. mzqsg layer export \"examples/Northern Plains.QuorvaleSavedGame\" all layers\n"
     "       mzqsg layer import \"examples/Northern Plains.QuorvaleSavedGame\" 0 \"layers/00 Game height map.png\" "
     "-o edited.QuorvaleSavedGame",
     runLayer},
#endif
};

// The options of set that edit the game, applied in the order given.
const char* const kEditOptions[] = {"--start-year", "--end-year", "--current-month", "--current-year", "--cash"};

// The pointer leads into the static table, so it stays valid for the whole run. It is null for
// whatever is not a command name, including an option such as --version.
const Command* commandNamed(const std::string& name)
{
    for (const Command& c : kCommands) {
        if (name == c.name)
            return &c;
    }
    return nullptr;
}

std::string toolHelp()
{
    std::string text = "mzqsg " MZQ_VERSION " - inspects and edits Quorvale saved games from the command line.\n\n"
                       "Usage: mzqsg COMMAND [OPTIONS] FILE\n\nCommands:\n";
    // The padding fills the name to ten columns: "info" gets six spaces, "sections" two. A name
    // longer than ten characters would make the unsigned subtraction wrap and the string
    // constructor throw.
    for (const Command& c : kCommands)
        text += "  " + std::string(c.name) + std::string(10 - std::char_traits<char>::length(c.name), ' ') +
                c.summary + "\n";
    text += "\nRun 'mzqsg COMMAND --help' for a command's options.\n"
            "Example: mzqsg info \"examples/Northern Plains.QuorvaleSavedGame\"\n"
            "Exit status: 0 success, 1 the load, save or layer operation failed, 2 a usage error.\n";
    return text;
}

std::string commandHelp(const Command& command)
{
    return std::string(command.summary) + "\n\nUsage: " + command.usage + "\n";
}

// Help is our own texts: the tool's for mzqsg itself, the command's for a command or its actions.
class HelpTexts : public CLI::FormatterBase {
public:
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override
    {
        // Climbs until the parent is the root. For "layer import" it goes from import to layer, so
        // an action shows its command's text; the root has no parent and gets the tool's help.
        while (app->get_parent() && app->get_parent()->get_parent())
            app = app->get_parent();
        const Command* command = app->get_parent() ? commandNamed(app->get_name()) : nullptr;
        return command ? commandHelp(*command) : toolHelp();
    }
};

// CLI11 takes an empty string from the check as acceptance and any other text as the error
// message, which runCommandLine then prints with the command's usage.
CLI::Validator checked(std::function<std::string(const std::string&)> check)
{
    return CLI::Validator(std::move(check), "", "");
}

const CLI::Validator kWholeNumber = checked([](const std::string& text) -> std::string {
    int32_t value = 0;
    return parseInt32(text, value) ? "" : "takes a whole number from -2147483648 to 2147483647, not '" + text + "'";
});

const CLI::Validator kCashValue = checked([](const std::string& text) -> std::string {
    int32_t slot = 0, value = 0;
    const size_t eq = text.find('=');
    // The npos test must come first, since npos + 1 wraps to 0. "0=5" passes; "0=" fails on its
    // empty half, and "0=5=6" fails because "5=6" is not a number. The slot's range is not tested
    // here.
    const bool ok = eq != std::string::npos && parseInt32(text.substr(0, eq), slot) &&
                    parseInt32(text.substr(eq + 1), value);
    return ok ? "" : "takes SLOT=N with two whole numbers, not '" + text + "'";
});

const CLI::Validator kFileName = checked([](const std::string& text) -> std::string {
    return text.empty() ? "needs a file name" : "";
});

const CLI::Validator kLayerNumber = checked([](const std::string& text) -> std::string {
    int32_t layer = 0;
    return parseLayerNumber(text, layer) ? "" : "the layer is a number from 0 to 17, not '" + text + "'";
});

const CLI::Validator kLayerOrAll = checked([](const std::string& text) -> std::string {
    int32_t layer = 0;
    return text == "all" || parseLayerNumber(text, layer)
               ? ""
               : "the layer is a number from 0 to 17 or 'all', not '" + text + "'";
});

// A positional, taken into Invocation::positionals after the parse, in the order declared.
CLI::Option* addPositional(CLI::App& app, const char* name)
{
    // A name without dashes makes a positional in CLI11. As it is required, leaving it out is a
    // parse error, so a command's run function can read its positionals by index.
    return app.add_option(name)->required()->expected(1);
}

// -o, --gzip/--plain, --no-backup and --force of the commands that save the game.
void addSaveOptions(CLI::App& app, Invocation& given)
{
    // Refusing an empty name here lets editAndSave read an empty output as "no -o given" and save
    // over FILE.
    app.add_option("-o,--output", given.output, "where the edited game is saved")->check(kFileName);
    CLI::Option* gzip = app.add_flag_callback(
        "--gzip", [&given] { given.container = mzq::Container::Gzip; }, "save gzip-compressed");
    CLI::Option* plain = app.add_flag_callback(
        "--plain", [&given] { given.container = mzq::Container::Plain; }, "save uncompressed");
    // Excluding in one direction is enough, as CLI11 applies it to both options. The callbacks run
    // only for a flag that was given, so with neither of them container keeps the value Invocation
    // starts with.
    gzip->excludes(plain);
    app.add_flag_callback("--no-backup", [&given] { given.backup = false; }, "keep no FILE.bak");
    app.add_flag("--force", given.force, "save what would otherwise be refused, or replace FILE even when another program changed it since it was loaded");
}

// Declares every command's options and positionals on root.
void declareCommands(CLI::App& root, Invocation& given)
{
    // The variables bound here are fields of given, which the parse fills in through references.
    // Positionals and edit options are bound to nothing: their values stay in the CLI11 options
    // until positionalsOf and editsInOrder collect them.
    for (const Command& c : kCommands) {
        CLI::App& app = *root.add_subcommand(c.name, c.summary);
        app.allow_extras();  // reported by runTool in its own words
        const std::string name = c.name;
        if (name == "info") {
            app.add_flag("--json", given.json, "print the facts as one JSON object");
            app.add_flag("--quick", given.quick,
                         "read the facts only, from the start of each game; nothing after them is read or checked");
            // Replaces the single value set by addPositional: -1 means one or more, and TakeAll
            // keeps every one of them.
            addPositional(app, "FILE")->expected(-1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        } else if (name == "log") {
            addPositional(app, "FILE");
        } else if (name == "diff") {
            app.add_flag("--json", given.json, "print the comparison as one JSON object");
            app.add_option("--picture", given.picture, "write a picture of every layer that differs into DIR")
                ->check(kFileName);
            addPositional(app, "A");
            addPositional(app, "B");
        } else if (name == "sections") {
            app.add_flag("--json", given.json, "print the layout as one JSON object");
            addPositional(app, "FILE");
        } else if (name == "set") {
            addPositional(app, "FILE");
            for (const char* option : kEditOptions) {
                // TakeAll lets an option be repeated without losing the earlier values. Exactly
                // one value per occurrence keeps a FILE that follows from being swallowed as a
                // second value, and gives editsInOrder one result for each time the option appears
                // in the parse order.
                app.add_option(option)
                    ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                    ->allow_extra_args(false)
                    ->expected(1)
                    ->check(option == std::string("--cash") ? kCashValue : kWholeNumber);
            }
            addSaveOptions(app, given);
        } else if (name == "layer") {
            CLI::App& exportApp = *app.add_subcommand("export", "export layers");
            exportApp.allow_extras();
            // The order of declaration fixes the indexes that the layer command reads: FILE is 0,
            // N is 1, and OUT or IN is 2.
            addPositional(exportApp, "FILE");
            addPositional(exportApp, "N")->check(kLayerOrAll);
            addPositional(exportApp, "OUT")->check(kFileName);

            CLI::App& importApp = *app.add_subcommand("import", "import a picture over a layer");
            importApp.allow_extras();
            addPositional(importApp, "FILE");
            addPositional(importApp, "N")->check(kLayerNumber);
            addPositional(importApp, "IN")->check(kFileName);
            // The save options belong to the import action alone, so --gzip after "layer export"
            // is left over and reported as an unknown option.
            addSaveOptions(importApp, given);

        }
    }
}

// The values of app's positionals in the order declared.
std::vector<std::string> positionalsOf(const CLI::App& app)
{
    std::vector<std::string> values;
    for (const CLI::Option* option : app.get_options()) {
        // Options with dashes are skipped, the built-in help option among them. One positional can
        // add several values, as FILE does for info.
        if (option->get_positional())
            values.insert(values.end(), option->results().begin(), option->results().end());
    }
    return values;
}

// The edit options of command app with their values, in the order given.
std::vector<std::pair<std::string, std::string>> editsInOrder(const CLI::App& app)
{
    std::vector<std::pair<std::string, std::string>> edits;
    // CLI11 keeps the results grouped by option, while parse_order names an option once per
    // occurrence; the counter beside each option tells which of its results comes next. For --cash
    // 0=5 --end-year 1900 --cash 1=7 the results of --cash are [0=5, 1=7], and its counter goes
    // from 0 to 1, so the edits come out as 0=5, 1900, 1=7.
    std::vector<std::pair<const CLI::Option*, size_t>> taken;
    for (const CLI::Option* option : app.parse_order()) {
        const std::string name = option->get_name();
        // The parse order also holds positionals and the save options, which are not edits. For
        // commands other than set nothing passes this test and the list stays empty.
        if (std::find(std::begin(kEditOptions), std::end(kEditOptions), name) == std::end(kEditOptions))
            continue;
        auto it = std::find_if(taken.begin(), taken.end(), [&](const auto& t) { return t.first == option; });
        if (it == taken.end())
            it = taken.insert(taken.end(), {option, 0});
        edits.emplace_back(name, option->results().at(it->second++));
    }
    return edits;
}

}  // namespace

bool makeOutputFolder(const char* command, const std::string& dir, std::ostream& err)
{
    const std::filesystem::path folder = mzq::pathFromUtf8(dir);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The creation error is kept apart because it does not decide the outcome; it only supplies
    // the reason in the message. What counts is whether a folder is there afterwards, so one that
    // already existed is accepted, and a plain file of that name is refused.
    std::error_code typeError;
    if (std::filesystem::is_directory(folder, typeError))
        return true;
    err << "mzqsg " << command << ": " << onOneLine(dir) << " is not a folder that can be written to"
        << (ec ? ": " + ec.message() : std::string()) << "\n";
    return false;
}

// Returns kUsage so that a caller can report and leave in one statement. An edit passed to
// editAndSave may do the same.
int usageError(const Command& command, const std::string& message, std::ostream& err)
{
    err << "mzqsg " << command.name << ": " << message << "\nUsage: " << command.usage << "\n";
    return kUsage;
}

// The whole text must be one decimal number in the range of int32_t: "12x" stops before the end
// and "2147483648" overflows, and both give false. After false, value must not be relied on, since
// "12x" has already stored 12.
bool parseInt32(const std::string& text, int32_t& value)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts a minus sign but no plus sign, so a leading '+' is stepped over: "+5"
    // gives 5.
    if (first != last && *first == '+')
        ++first;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && ptr == last && first != last;
}

bool parseLayerNumber(const std::string& text, int32_t& layer)
{
    // The number is stored before its range is tested, so "18" gives false with 18 in layer; use
    // layer only after true.
    return parseInt32(text, layer) && layer >= 0 && layer < mzq::kMapLayers;
}

void printLogFrom(const mzq::TmzqSavedGame& sg, size_t from, std::ostream& out)
{
    const std::vector<std::string>& lines = sg.log();
    // The clamp makes a start beyond the end of the log print nothing instead of moving the
    // iterator out of range. With 8 lines and from 5, the lines at indexes 5, 6 and 7 are printed.
    for (auto line = lines.begin() + std::ptrdiff_t(std::min(from, lines.size())); line != lines.end(); ++line)
        out << *line << "\n";
}

bool loadOrReport(mzq::TmzqSavedGame& sg, const std::string& file, std::ostream& err)
{
    if (sg.load(file))
        return true;
    // A failed load shows the whole log, so the reason stands with the lines that led to it. After
    // a successful load nothing is printed, and the caller decides what to show.
    for (const std::string& line : sg.log())
        err << line << "\n";
    return false;
}

namespace {

// Saves sg to target in the safe way: the file replaced is first kept as a backup (unless
// --no-backup), and a file that another program changed since the load is not replaced (unless
// --force). False, with the reason on err, when the game was not saved; each backup kept is
// named on err.
bool saveKeepingBackup(mzq::TmzqSavedGame& sg, const std::string& target, const Invocation& given,
                       const Command& command, std::ostream& err)
{
    mzq::SaveOptions options;
    options.target = target;
    options.backup = given.backup;
    options.force = given.force;
    options.container = given.container;
    const mzq::SaveOutcome outcome = mzq::saveSafely(sg, options);
    // Named before the outcome is looked at, so that a backup listed by a save that then failed is
    // still told to the user.
    for (const std::string& backup : outcome.backups)
        err << "mzqsg " << command.name << ": the replaced file is kept as " << backup << "\n";
    if (!outcome.saved) {
        // The model recorded why its save failed.
        const mzq::Tfailure& failure = sg.lastFailure();
        // The model's own message comes first; the outcome's problem serves when the model has
        // recorded no failure.
        err << "mzqsg " << command.name << ": could not save " << target << ": "
            << (failure.failed() ? failure.message : outcome.problem) << "\n";
        return false;
    }
    return true;
}

}  // namespace

// The path shared by set and layer import: load, refuse a game that is not whole, edit in memory,
// save, then print the new log lines. Nothing is saved before saveKeepingBackup, so each earlier
// return leaves the saved file as it was.
int editAndSave(const Command& self, const Invocation& given, const std::string& file, const GameEdit& edit,
                std::ostream& out, std::ostream& err)
{
    mzq::TmzqSavedGame sg;
    if (!loadOrReport(sg, file, err))
        return kFailed;
    if (!sg.complete() && !given.force) {
        err << "mzqsg " << self.name << ": " << file << " is not whole: " << sg.incompleteReason()
            << "; saving it would write a game without the rest, so nothing was saved (--force saves it anyway)\n";
        return kFailed;
    }
    // Taken after the load, so that only the lines added by the edit and the save are printed
    // later.
    const size_t firstNewLine = sg.log().size();
    const int edited = edit(sg, err);
    // On a usage error the edit has already written its message to err, so no log lines follow.
    // Other failures do print them, because the log may say why an edit was refused.
    if (edited == kUsage)
        return kUsage;
    if (edited != kSuccess) {
        printLogFrom(sg, firstNewLine, out);
        return edited;
    }
    const std::string target = given.output.empty() ? file : given.output;
    // Saving comes before the printing so that the log lines of the save are included, whether it
    // succeeded or not.
    const bool saved = saveKeepingBackup(sg, target, given, self, err);
    printLogFrom(sg, firstNewLine, out);
    return saved ? kSuccess : kFailed;
}

namespace {

int runCommandLine(const Args& args, std::ostream& out, std::ostream& err, std::ostream* progress)
{
    if (args.empty()) {
        err << toolHelp();
        return kUsage;
    }
    if (args.front() == "help") {
        out << toolHelp();
        return kSuccess;
    }
    // Looked up before the parse, so that a parse error can be shown with the usage of the command
    // it belongs to. The command must be the first argument; otherwise this is null and the tool's
    // own help is shown with the error.
    const Command* command = commandNamed(args.front());

    // The options declared below hold references to this object, so it must stay in place until
    // the parse is over.
    Invocation given;
    given.progress = progress;
    given.arguments = args;
    CLI::App root("", "mzqsg");
    // Must come before declareCommands: CLI11 hands the formatter to a subcommand when it is
    // created, and one made earlier would print CLI11's own help layout.
    root.formatter(std::make_shared<HelpTexts>());
    // Unknown words are collected instead of thrown, so that the code after the parse can tell an
    // unknown command, action, option or argument apart.
    root.allow_extras();
    bool version = false;
    root.add_flag("--version", version, "print the version");
    declareCommands(root, given);

    std::vector<std::string> reversed(args.rbegin(), args.rend());  // the order the reader takes
    try {
        root.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp is itself a CLI::Error, so its handler has to stand before the general one.
        // CLI11 passes help() on to the subcommand that was selected, and HelpTexts picks the text
        // from there.
        out << root.help();
        return kSuccess;
    } catch (const CLI::Error& e) {
        if (!command) {
            err << "mzqsg: " << e.what() << "\n" << toolHelp();
            return kUsage;
        }
        return usageError(*command, e.what(), err);
    }

    // The argument true also gathers what the subcommands left over, not just the root's own
    // leftovers.
    const std::vector<std::string> extra = root.remaining(true);
    if (!command) {
        // The version is the one successful answer without a command, and only if nothing was left
        // over: "--version foo" is reported as the unknown command 'foo'.
        if (version && extra.empty()) {
            out << "mzqsg " MZQ_VERSION "\n";
            return kSuccess;
        }
        err << "mzqsg: unknown command '" << (extra.empty() ? args.front() : extra.front()) << "'\n" << toolHelp();
        return kUsage;
    }
    const CLI::App& app = *root.get_subcommand(command->name);
    const std::vector<CLI::App*> actions = app.get_subcommands();
    // Without an argument get_subcommands gives the actions that were parsed; with an empty filter
    // it gives the declared ones. The test is thus true for a command that has actions but was
    // given none, so "layer exprot" reports the unknown action 'exprot', and "layer" alone just
    // asks for a choice.
    if (actions.empty() && !app.get_subcommands({}).empty()) {
        const std::string choice = "give 'export' or 'import'";
        return usageError(*command, extra.empty() ? choice : "unknown action '" + extra.front() + "': " + choice, err);
    }
    if (!extra.empty()) {
        const std::string& first = extra.front();
        // A lone "-" counts as an argument, while "-x" counts as an option.
        const bool option = first.size() > 1 && first[0] == '-';
        return usageError(*command, (option ? "unknown option '" : "unexpected argument '") + first + "'", err);
    }
    // When an action was given, the positionals are declared on it and not on the command, so they
    // must be read from there.
    given.positionals = positionalsOf(actions.empty() ? app : *actions.front());
    // Read from the command itself, since the edit options are declared directly on set.
    given.edits = editsInOrder(app);
    if (!actions.empty())
        given.action = actions.front()->get_name();
    return command->run(*command, given, out, err);
}

}  // namespace

int runTool(const Args& args, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    // What the commands print passes through these buffers before it reaches the real streams, so
    // finish() must be called on both before the streams are used directly again.
    VisibleTextBuf visibleOut(out.rdbuf()), visibleErr(err.rdbuf());
    std::ostream shownOut(&visibleOut), shownErr(&visibleErr);
    // Progress gets the real error stream, around the buffer, and null when that stream is not a
    // terminal, so a redirected error output receives none.
    int status = runCommandLine(args, shownOut, shownErr, errIsTerminal ? &err : nullptr);
    // finish() comes before the flush so that text still held in the buffer reaches out first.
    // Testing both catches output that could not be written, such as on a full disk.
    const bool written = visibleOut.finish() && out.flush().good();
    visibleErr.finish();
    if (!written) {
        err << "mzqsg: could not write the output\n";
        err.flush();
        // Lost output turns success into a failure, but a status that already tells more is kept:
        // a diff that ended with 3 still returns 3.
        if (status == kSuccess)
            status = kFailed;
    }
    return status;
}

}  // namespace mzqcli
