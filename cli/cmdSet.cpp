// mzqsg set: edits a saved game's timeline and players' cash, then saves it.
#include <ostream>
#include <string>

#include "commandLine.h"
#include "editRules.h"
#include "unitMZQSavedGame.h"

namespace mzqcli {

namespace {

// Applies one edit option with its value (checked by the option reader); false when the model
// refused it (its log line then says why).
bool apply(mzq::TmzqSavedGame& sg, const std::string& option, const std::string& text)
{
    int32_t slot = 0, value = 0;
    if (option == "--cash") {
        // "0=2000000" splits at the first '=' into slot 0 and value 2000000. The results of
        // parseInt32 are not tested because kCashValue has already required the '=' and two whole
        // numbers; without an '=', eq + 1 would wrap to 0 and the whole text would be read as the
        // value.
        const size_t eq = text.find('=');
        parseInt32(text.substr(0, eq), slot);
        parseInt32(text.substr(eq + 1), value);
        return sg.setPlayerCash(slot, value);
    }
    parseInt32(text, value);
    if (option == "--start-year")
        return sg.setStartYear(value);
    if (option == "--end-year")
        return sg.setEndYear(value);
    if (option == "--current-month")
        return sg.setCurrentMonth(value);
    // Whatever is not named above ends here, so an option added to kEditOptions needs its own
    // branch or it would set the current year.
    return sg.setCurrentYear(value);
}

}  // namespace

int runSet(const Command& self, const Invocation& given, std::ostream& out, std::ostream& err)
{
    if (given.edits.empty())
        return usageError(self,
                          "nothing to set: give at least one of --start-year, --end-year, --current-month, "
                          "--current-year, --cash",
                          err);
    bool yearEdit = false;
    for (const auto& [option, value] : given.edits) {
        // A month can be judged without the game, so a bad one is refused before the file is
        // loaded.
        int32_t month = 0;
        if (option == "--current-month" && parseInt32(value, month) && !mzq::checkCurrentMonth(month).allowed &&
            !given.force)
            return usageError(self, "--current-month takes a month from 1 to 12, not " + value +
                                        " (--force sets it anyway)",
                              err);
        yearEdit = yearEdit || option == "--start-year" || option == "--end-year";
    }
    const std::string& file = given.positionals.at(0);
    const auto edit = [&](mzq::TmzqSavedGame& sg, std::ostream& problems) -> int {
        for (const auto& [option, value] : given.edits) {
            if (!apply(sg, option, value)) {
                // The edits before the refused one have changed only the game in memory; kFailed
                // makes editAndSave return before it saves.
                problems << "mzqsg set: an edit was refused; " << file << " was not saved\n";
                return kFailed;
            }
        }
        // The years are compared once, after the last edit, so the order of the options does not
        // matter to this check: moving 1830-1850 to 1860-1900 with --start-year first is judged as
        // 1860 against 1900, not against 1850. Without a year edit the check is skipped, so cash
        // can still be changed in a game whose years were already out of order.
        if (yearEdit && !mzq::checkStartYear(sg.startYear(), sg.endYear()).allowed && !given.force)
            return usageError(self,
                              "the start year " + std::to_string(sg.startYear()) + " would be after the end year " +
                                  std::to_string(sg.endYear()) + "; nothing was saved (--force sets it anyway)",
                              problems);
        return kSuccess;
    };
    return editAndSave(self, given, file, edit, out, err);
}

}  // namespace mzqcli
