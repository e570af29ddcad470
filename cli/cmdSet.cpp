// mzqsg set: edits a saved game's timeline and players' cash, then saves it.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "commandLine.h"
#include "unitMZQSavedGame.h"

namespace mzqcli {

namespace {

enum class Field { StartYear, EndYear, CurrentMonth, CurrentYear, Cash };

struct Edit {
    Field field;
    int32_t slot = 0;
    int32_t value = 0;
};

struct Option {
    const char* name;
    Field field;
    const char* applied;  // how the model's log line of an applied edit begins
};

const Option kOptions[] = {
    {"--start-year", Field::StartYear, "Start year changed.  Was : "},
    {"--end-year", Field::EndYear, "End year changed.  Was : "},
    {"--current-month", Field::CurrentMonth, "Current month changed.  Was : "},
    {"--current-year", Field::CurrentYear, "Current year changed.  Was : "},
    {"--cash", Field::Cash, "Cash balanced changed.  Player : "},
};

const Option& optionFor(Field field)
{
    for (const Option& o : kOptions) {
        if (o.field == field)
            return o;
    }
    return kOptions[0];
}

struct Request {
    std::string file;
    std::string out;
    bool backup = true;
    std::vector<Edit> edits;
};

// Parses "SLOT=N" of --cash.
bool parseCash(const std::string& text, Edit& edit)
{
    const size_t eq = text.find('=');
    return eq != std::string::npos && parseInt32(text.substr(0, eq), edit.slot) &&
           parseInt32(text.substr(eq + 1), edit.value);
}

// Empty on success, else what is wrong with the command line.
std::string parse(const Args& args, Request& request)
{
    bool haveOut = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string attached;  // the value of --option=value
        bool hasAttached = false;
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                attached = arg.substr(eq + 1);
                arg.resize(eq);
                hasAttached = true;
            }
        }
        auto takeValue = [&](std::string& value) -> bool {
            if (hasAttached) {
                value = attached;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };

        if (arg == "--no-backup" && !hasAttached) {
            request.backup = false;
            continue;
        }
        if (arg == "-o" || arg == "--output") {
            if (haveOut)
                return "-o is given twice";
            if (!takeValue(request.out) || request.out.empty())
                return "-o needs a file name";
            haveOut = true;
            continue;
        }
        const Option* option = nullptr;
        for (const Option& o : kOptions) {
            if (arg == o.name)
                option = &o;
        }
        if (option) {
            std::string value;
            if (!takeValue(value))
                return std::string(option->name) + " needs a value";
            Edit edit{option->field};
            if (option->field == Field::Cash) {
                if (!parseCash(value, edit))
                    return "--cash takes SLOT=N with two whole numbers, not '" + value + "'";
            } else if (!parseInt32(value, edit.value)) {
                return std::string(option->name) + " takes a whole number from -2147483648 to 2147483647, not '" +
                       value + "'";
            }
            request.edits.push_back(edit);
            continue;
        }
        if (args[i].size() > 1 && args[i][0] == '-')
            return "unknown option '" + args[i] + "'";
        if (!request.file.empty())
            return "only one FILE is taken";
        request.file = args[i];
    }
    if (request.file.empty())
        return "FILE is missing";
    if (request.edits.empty())
        return "nothing to set: give at least one of --start-year, --end-year, --current-month, "
               "--current-year, --cash";
    return std::string();
}

// Applies one edit; false when the model refused it (its log line then says why).
bool apply(mzq::TmzqSavedGame& sg, const Edit& edit)
{
    switch (edit.field) {
    case Field::StartYear: sg.setStartYear(edit.value); break;
    case Field::EndYear: sg.setEndYear(edit.value); break;
    case Field::CurrentMonth: sg.setCurrentMonth(edit.value); break;
    case Field::CurrentYear: sg.setCurrentYear(edit.value); break;
    case Field::Cash: sg.setPlayerCash(edit.slot, edit.value); break;
    }
    // Each setter adds exactly one line: the change it made, or why it made none.
    const std::string& line = sg.log().back();
    const std::string_view applied = optionFor(edit.field).applied;
    const size_t bar = line.find(" | ");
    return bar != std::string::npos && line.compare(bar + 3, applied.size(), applied) == 0;
}

}  // namespace

int runSet(const Args& args, std::ostream& out, std::ostream& err)
{
    const Command& self = commandNamed("set");
    Request request;
    const std::string problem = parse(args, request);
    if (!problem.empty())
        return usageError(self, problem, err);

    mzq::TmzqSavedGame sg;
    if (!loadOrReport(sg, request.file, err))
        return kFailed;
    const size_t firstNewLine = sg.log().size();
    for (const Edit& edit : request.edits) {
        if (!apply(sg, edit)) {
            printLogFrom(sg, firstNewLine, out);
            err << "mzqsg set: an edit was refused; " << request.file << " was not saved\n";
            return kFailed;
        }
    }

    const std::string target = request.out.empty() ? request.file : request.out;
    const bool saved = saveKeepingBackup(sg, request.file, target, request.backup, self, err);
    printLogFrom(sg, firstNewLine, out);
    return saved ? kSuccess : kFailed;
}

}  // namespace mzqcli
