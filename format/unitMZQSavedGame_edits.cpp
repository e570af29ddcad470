// In-place edits of a loaded game's timeline and cash, and writing the image back to a file.
#include "unitMZQSavedGame_edits.h"

#include <exception>
#include <string>

#include "fileIO.h"
#include "littleEndian.h"
#include "unitMZQSavedGame.h"

namespace mzq {

namespace {

const char* const kNotLoaded = "No saved game is loaded";

std::string changeLine(const char* prefix, int32_t was, int32_t now)
{
    return prefix + std::to_string(was) + ", Now : " + std::to_string(now);
}

}  // namespace

bool writeInt32Within(TMemoryStream& image, int64_t position, int32_t value)
{
    if (position < 0 || image.size() < 4 || position > image.size() - 4)
        return false;
    uint8_t bytes[4];
    le::putU32(bytes, static_cast<uint32_t>(value));
    image.setPosition(position);
    image.write(bytes, 4);
    return true;
}

// Only a successful load records positions; every load (also a failed one) clears that mark, while
// the positions themselves may still hold an earlier game's values. A position that a damaged file
// put at or near the end of the image is refused rather than letting the image grow.
bool TmzqSavedGame::writeRecordedInt(int32_t& field, int64_t position, int32_t value, const char* what,
                                     const std::string& change)
{
    std::string why;
    if (!Floaded)
        why = kNotLoaded;
    else if (!writeInt32Within(Fsaved, position, value))
        why = "Position " + std::to_string(position) + " does not lie within the saved game";
    if (!why.empty()) {
        logFailure(what, std::string(what) + " : Fail : " + why, position);
        return false;
    }
    addToLog(change);
    field = value;
    return true;
}

bool TmzqSavedGame::setStartYear(int32_t startYear)
{
    return writeRecordedInt(Fera.startYear, Fera.startYearPointer, startYear, "Set start year",
                     changeLine("Start year changed.  Was : ", Fera.startYear, startYear));
}

bool TmzqSavedGame::setEndYear(int32_t endYear)
{
    return writeRecordedInt(Fera.endYear, Fera.endYearPointer, endYear, "Set end year",
                     changeLine("End year changed.  Was : ", Fera.endYear, endYear));
}

bool TmzqSavedGame::setCurrentMonth(int32_t currentMonth)
{
    return writeRecordedInt(Fera.currentMonth, Fera.currentMonthPointer, currentMonth, "Set current month",
                     changeLine("Current month changed.  Was : ", Fera.currentMonth, currentMonth));
}

bool TmzqSavedGame::setCurrentYear(int32_t currentYear)
{
    return writeRecordedInt(Fera.currentYear, Fera.currentYearPointer, currentYear, "Set current year",
                     changeLine("Current year changed.  Was : ", Fera.currentYear, currentYear));
}

// Only the slots whose financial record the last load read have a recorded cash position.
bool TmzqSavedGame::setPlayerCash(int32_t pn, int32_t cash)
{
    const char* const what = "Set player cash";
    std::string why;
    if (!Floaded)
        why = kNotLoaded;
    else if (pn < 0 || pn >= kPlayerSlots)
        why = "Player slot " + std::to_string(pn) + " is outside 0 to 3";
    else if (!FfinancialsRead[static_cast<size_t>(pn)])
        why = "No financial record was read for player slot " + std::to_string(pn);
    if (!why.empty()) {
        logFailure(what, std::string(what) + " : Fail : " + why);
        return false;
    }
    Tplayer& slot = Fplayer[static_cast<size_t>(pn)];
    const std::string change = "Cash balanced changed.  Player : " + slot.name + ", Was : $" +
                               std::to_string(slot.cash) + ", Now : $" + std::to_string(cash);
    return writeRecordedInt(slot.cash, slot.cashPointer, cash, what, change);
}

// The image goes out whole and uncompressed. The file is replaced safely (see
// writeFileAtomically), and a model without a loaded game never replaces anything.
bool TmzqSavedGame::save(const std::string& filename)
{
    return save(filename, [](const std::string& path, const TMemoryStream& image) {
        writeFileAtomically(path, image.data(), image.size());
    });
}

void TmzqSavedGame::rememberSavedFile(const FileSnapshot& file, bool gzip)
{
    FloadedFile = file;
    FloadedGzip = gzip;
}

bool TmzqSavedGame::save(const std::string& filename, const SaveWriter& writer)
{
    addToLog("Save file : Start");
    bool result = false;
    try {
        if (!Floaded)
            throw EFileError(kNotLoaded);
        if (FfactsOnly)
            throw EFileError("Only the facts of this saved game were read");
        writer(filename.empty() ? Ffilename : filename, Fsaved);
        result = true;
        addToLog("Save successful");
    } catch (const std::exception& e) {
        logFailure("Save", std::string("Save : Failed with exception : ") + e.what());
    }
    addToLog("Save file : Finish");
    return result;
}

}  // namespace mzq
