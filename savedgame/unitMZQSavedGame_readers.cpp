// The section readers: the version check, the timeline, the scenario names, the player slots
// with their financial records, and the map size.
#include <exception>
#include <string>

#include "unitMZQSavedGame.h"
#include "unitMZQSavedGame_walk.h"

namespace mzq {

namespace {

std::string at(const TMemoryStream& s)
{
    return std::to_string(s.position());
}

}  // namespace

// Gives 0 when the version pointer is 0. Otherwise the position moves to just after the version,
// so a caller must set its own position before reading on.
int32_t TmzqSavedGame::getVersion()
{
    addToLog("Get version : Start");
    int32_t result = 0;
    if (Fpointers.version == 0) {
        addToLog("Get version : Fail : Nil pointer");
    } else {
        Fsaved.setPosition(Fpointers.version);
        addToLog("Reading version at position : " + at(Fsaved));
        result = readInt(Fsaved);
    }
    addToLog("Get version : Finish");
    return result;
}

// Accepts exactly one version. The 0 that getVersion gives for a nil pointer goes through the same
// comparison.
bool TmzqSavedGame::isCorrectVersion()
{
    addToLog("Is correct version : Start");
    const int32_t version = getVersion();
    const bool result = version == kSupportedVersion;
    if (!result)
        addToLog("Is correct version : Fail : Version number incorrect : " + std::to_string(version));
    addToLog("Is correct version : Finish");
    return result;
}

// Needs the era pointer from setPointers. The position of each year and month is kept beside its
// value. An exception ends the reading with false, and the fields read before it keep their new
// values.
bool TmzqSavedGame::readEraData()
{
    TMemoryStream& s = Fsaved;
    addToLog("Read era data : Start");
    bool result = false;
    try {
        s.setPosition(Fpointers.era);
        // The length is read first, which moves past its own 4 bytes, and the text is then
        // skipped. With era at 100 and a text of 10 bytes, the start year is at 114, the end year
        // at 118, the month at 151 and the current year at 155.
        s.skip(readInt(s));
        addToLog("Reading start year at position : " + at(s));
        Fera.startYearPointer = s.position();
        Fera.startYear = readInt(s);
        addToLog("Reading end year at position : " + at(s));
        Fera.endYearPointer = s.position();
        Fera.endYear = readInt(s);
        s.skip(29);
        addToLog("Reading current month at position : " + at(s));
        Fera.currentMonthPointer = s.position();
        Fera.currentMonth = readInt(s);
        addToLog("Reading current year at position : " + at(s));
        Fera.currentYearPointer = s.position();
        Fera.currentYear = readInt(s);
        result = true;
    } catch (const std::exception& e) {
        addToLog(std::string("Read era data : Failed to read all fields : ") + e.what());
    }
    addToLog("Read era data : Finish");
    return result;
}

// Reads two strings from separate sections, each after its own setPosition, so the second does not
// depend on where the first ended. If the second fails, the XML name and Fscenario stay set and
// the result is false.
bool TmzqSavedGame::readScenarioData()
{
    TMemoryStream& s = Fsaved;
    addToLog("Read scenario data : Start");
    bool result = false;
    try {
        s.setPosition(Fpointers.scenarioXML);
        int32_t length = readInt(s);
        addToLog("Reading scenario XML filename at position : " + at(s));
        FscenarioXML = readString(s, length);
        // Cuts at the first dot, not the last: "Hills.xml" gives "Hills", "a.b.xml" gives "a", and
        // a name without a dot gives an empty Fscenario.
        const size_t dot = FscenarioXML.find('.');
        Fscenario = dot == std::string::npos ? std::string() : FscenarioXML.substr(0, dot);

        s.setPosition(Fpointers.scenarioName);
        length = readInt(s);
        addToLog("Reading scenario name at position : " + at(s));
        FscenarioName = readString(s, length);
        result = true;
    } catch (const std::exception& e) {
        addToLog(std::string("Read scenario data : Failed to read string : ") + e.what());
    }
    addToLog("Read scenario data : Finish");
    return result;
}

// Works in two passes: the player slots, counting the active ones, then one financial record per
// active player. FplayerCount is added to and not reset here, so it must be 0 on entry. A record
// count that differs is logged, yet the result is still true with the money fields unread.
bool TmzqSavedGame::readPlayerInfo()
{
    TMemoryStream& s = Fsaved;
    addToLog("Read player info : Start");
    bool result = false;
    try {
        s.setPosition(Fpointers.players);
        for (int i = 0; i < kPlayerSlots; ++i) {
            Tplayer& slot = Fplayer[static_cast<size_t>(i)];
            const std::string prefix = "Reading player " + std::to_string(i);
            // Set before anything is read, so an unused slot, or one whose reading fails at the
            // status, counts as inactive with id -1.
            slot.id = -1;
            slot.active = false;
            addToLog(prefix + " status at position : " + at(s));
            const int32_t status = readInt(s);
            // Status 1 is a bot and 3 a human player; other values leave the slot inactive.
            slot.active = status == 1 || status == 3;
            slot.bot = status == 1;
            if (slot.active) {
                addToLog(prefix + " difficulty at position : " + at(s));
                slot.difficulty = readInt(s);
                s.skip(1);
                addToLog(prefix + " name at position : " + at(s));
                const int32_t nameLength = readInt(s);
                slot.name = nameLength != 0 ? readString(s, nameLength) : std::string("N/A");
                s.skip(4);
                addToLog(prefix + " id at position : " + at(s));
                slot.id = readInt(s);
                ++FplayerCount;
            } else {
                // With the status before it and the 4 bytes after it this makes 25, the size of an
                // occupied slot without the characters of its name: 4 + 4 + 1 + 4 + 4 + 4 + 4.
                s.skip(17);
            }
            s.skip(4);
        }

        s.setPosition(Fpointers.financials);
        const int32_t recordCount = readInt(s, true);
        // Equality also bounds the loop below: the first pass adds at most one per slot, so k
        // stays within Fplayer.
        if (recordCount != FplayerCount) {
            addToLog("Read player info : Player count does not match record count in file");
        } else {
            for (int32_t k = 0; k < recordCount; ++k) {
                Tplayer& slot = Fplayer[static_cast<size_t>(k)];
                const std::string prefix = "Reading player " + std::to_string(k);
                walk::Failure failure;
                s.skip(20);
                // Stops at the cash balance. From there to the entry list the fields and gaps add
                // up to 44 bytes, and 28 + 44 is the 72 that walkFinancialRecord uses. A failure
                // is thrown so that the one handler below logs it.
                if (!walk::countedRun(s, 28, failure))
                    throw EReadError(failure);
                addToLog(prefix + " cash balance at position : " + at(s));
                slot.cashPointer = s.position();
                slot.cash = readInt(s);
                addToLog(prefix + " net worth at position : " + at(s));
                slot.net = readInt(s);
                s.skip(4);
                addToLog(prefix + " station expense at position : " + at(s));
                slot.expense.stations = readInt(s);
                addToLog(prefix + " train expense at position : " + at(s));
                slot.expense.trains = readInt(s);
                addToLog(prefix + " track expense at position : " + at(s));
                slot.expense.tracks = readInt(s);
                addToLog(prefix + " industry expense at position : " + at(s));
                slot.expense.industries = readInt(s);
                s.skip(8);
                addToLog(prefix + " maintenance expense at position : " + at(s));
                slot.expense.maintenance = readInt(s);
                s.skip(4);
                if (!walk::countedEntryList(s, failure))
                    throw EReadError(failure);
                walk::fixedEntryList(s);
                addToLog(prefix + " total expense at position : " + at(s));
                slot.expense.total = readInt(s);
                addToLog(prefix + " total revenue at position : " + at(s));
                slot.revenue.total = readInt(s);
                addToLog(prefix + " delivery total at position : " + at(s));
                slot.deliveries = readInt(s);
                addToLog(prefix + " industry revenue at position : " + at(s));
                slot.revenue.industries = readInt(s);
                // Set once the last stored field is in, before the rest of the record is walked. A
                // broken block chain therefore makes the method return false but leaves this
                // record marked as read.
                FfinancialsRead[static_cast<size_t>(k)] = true;
                s.skip(128);
                // The blocks are walked for their length alone, because the next record starts
                // right after them.
                if (!walk::blockChain(s, failure))
                    throw EReadError(failure);
            }
        }
        result = true;
    } catch (const std::exception& e) {
        addToLog(std::string("Read player info : Failed to read player data : ") + e.what());
    }
    addToLog("Read player info : Finish");
    return result;
}

// One number serves as both width and height, since the map is square. When reading it throws,
// FmapWidthHeight keeps its earlier value.
bool TmzqSavedGame::readMapWidthHeight()
{
    addToLog("Read map width/height : Start");
    bool result = false;
    try {
        Fsaved.setPosition(Fpointers.tga);
        Fsaved.skip(kMapWidthOffset);
        addToLog("Reading map width/height at position : " + at(Fsaved));
        FmapWidthHeight = readInt(Fsaved);
        result = true;
    } catch (const std::exception&) {
        addToLog("Read map width height : Failed to read dimension");
    }
    addToLog("Read map width/height : Finish");
    return result;
}

}  // namespace mzq
