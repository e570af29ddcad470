// The section readers: the version check, the timeline, the scenario names, the player slots
// with their financial records, and the map size.
#include <exception>
#include <string>

#include "unitMZQSavedGame.h"
#include "layoutWalk.h"

namespace mzq {

void TmzqSavedGame::logReading(const std::string& what)
{
    addToLog("Reading " + what + " at position : " + std::to_string(Fsaved.position()));
}

// The position is logged and stored in where before the read, because readInt moves the stream
// past the four bytes. Bytes missing at the end of the image count as zero, so a short image
// yields a value here and not an error.
int32_t TmzqSavedGame::readLogged(const std::string& what, int64_t* where)
{
    logReading(what);
    if (where)
        *where = Fsaved.position();
    return readInt(Fsaved);
}

// Gives 0 when no version position was recorded, logging that case without reading. Otherwise it
// moves the stream, so callers cannot rely on the old position.
int32_t TmzqSavedGame::getVersion()
{
    addToLog("Get version : Start");
    int32_t result = 0;
    if (Fpointers.version == 0) {
        addToLog("Get version : Fail : Nil pointer");
    } else {
        Fsaved.setPosition(Fpointers.version);
        result = readLogged("version");
    }
    addToLog("Get version : Finish");
    return result;
}

bool TmzqSavedGame::isCorrectVersion()
{
    addToLog("Is correct version : Start");
    const int32_t version = getVersion();
    const bool result = version == kSupportedVersion;
    if (!result)
        logFailure("Is correct version", "Is correct version : Fail : Version number incorrect : " + std::to_string(version),
                   Fpointers.version);
    addToLog("Is correct version : Finish");
    return result;
}

// Besides the values, this records where each of the four lies. writeRecordedInt later overwrites
// the image at exactly those positions, so a wrong skip here would make an edit damage other data.
bool TmzqSavedGame::readEraData()
{
    TMemoryStream& s = Fsaved;
    addToLog("Read era data : Start");
    bool result = false;
    try {
        s.setPosition(Fpointers.era);
        // The inner readInt runs first and moves past the length, so the skip counts from just
        // after it. With the era section at 100 and a length of 12, the start year lies at 116,
        // the end year at 120, and after the 29 skipped bytes the current month at 153 and the
        // current year at 157.
        s.skip(readInt(s));
        Fera.startYear = readLogged("start year", &Fera.startYearPointer);
        Fera.endYear = readLogged("end year", &Fera.endYearPointer);
        s.skip(29);
        Fera.currentMonth = readLogged("current month", &Fera.currentMonthPointer);
        Fera.currentYear = readLogged("current year", &Fera.currentYearPointer);
        result = true;
    } catch (const std::exception& e) {
        logFailure("Read era data", std::string("Read era data : Failed to read all fields : ") + e.what(), s.position());
    }
    addToLog("Read era data : Finish");
    return result;
}

bool TmzqSavedGame::readScenarioData()
{
    TMemoryStream& s = Fsaved;
    addToLog("Read scenario data : Start");
    bool result = false;
    try {
        s.setPosition(Fpointers.scenarioXML);
        int32_t length = readInt(s);
        logReading("scenario XML filename");
        FscenarioXML = readString(s, length);
        const size_t dot = FscenarioXML.find('.');
        // Cuts at the first dot, not the last: "a.b.xml" gives "a". A name without a dot gives an
        // empty scenario.
        Fscenario = dot == std::string::npos ? std::string() : FscenarioXML.substr(0, dot);

        // The name has its own recorded start, so it does not matter where the filename read left
        // the stream. If this second read throws, the filename fields keep their new values
        // although the result is false.
        s.setPosition(Fpointers.scenarioName);
        length = readInt(s);
        logReading("scenario name");
        FscenarioName = readString(s, length);
        result = true;
    } catch (const std::exception& e) {
        logFailure("Read scenario data", std::string("Read scenario data : Failed to read string : ") + e.what(), s.position());
    }
    addToLog("Read scenario data : Finish");
    return result;
}

void TmzqSavedGame::readPlayerSlot(int i)
{
    TMemoryStream& s = Fsaved;
    Tplayer& slot = Fplayer[static_cast<size_t>(i)];
    const std::string player = "player " + std::to_string(i);
    // Set before the status is read, so an unused slot ends up with id -1 and inactive whatever it
    // held before.
    slot.id = -1;
    slot.active = false;
    const int32_t status = readLogged(player + " status");
    // Status 1 and 3 both make the slot active, and only 1 marks it as a bot. Any other value
    // takes the short branch below.
    slot.active = status == 1 || status == 3;
    slot.bot = status == 1;
    if (slot.active) {
        slot.difficulty = readLogged(player + " difficulty");
        s.skip(1);
        const int32_t nameLength = readLogged(player + " name");
        slot.name = nameLength != 0 ? readString(s, nameLength) : std::string("N/A");
        s.skip(4);
        slot.id = readLogged(player + " id");
        // This only adds, so the count must be zero before the slots are read. readPlayerInfo
        // compares it with the record count.
        ++FplayerCount;
    } else {
        // Matches the active branch with an empty name: 4 + 1 + 4 + 4 + 4 = 17 bytes. With the
        // status and the closing four, a slot takes 25 bytes plus its name, so a five-letter name
        // makes 30.
        s.skip(17);
    }
    s.skip(4);
}

// Records have varying length and follow one another, so each part must be stepped over exactly,
// including those whose values are not kept. An error here shifts every later record.
void TmzqSavedGame::readFinancialRecord(int32_t k)
{
    TMemoryStream& s = Fsaved;
    Tplayer& slot = Fplayer[static_cast<size_t>(k)];
    const std::string player = "player " + std::to_string(k);
    std::string failure;
    int64_t at = 0;
    // The lists and the block chain are walked as the layout walk walks them.
    const auto walked = [&](auto shape) {
        at = s.position();
        const bool ok = shape();
        s.setPosition(at);
        if (!ok)
            throw EReadError(failure);
    };
    s.skip(20);
    walked([&] { return walkCountedRun(s, at, 28, failure); });
    slot.cash = readLogged(player + " cash balance", &slot.cashPointer);
    slot.net = readLogged(player + " net worth");
    s.skip(4);
    slot.expense.stations = readLogged(player + " station expense");
    slot.expense.trains = readLogged(player + " train expense");
    slot.expense.tracks = readLogged(player + " track expense");
    slot.expense.industries = readLogged(player + " industry expense");
    s.skip(8);
    slot.expense.maintenance = readLogged(player + " maintenance expense");
    s.skip(4);
    walked([&] { return walkCountedEntryList(s, at, failure); });
    // This walk reports no failure, so the comma expression supplies the true that walked expects.
    walked([&] { return walkFixedEntryList(s, at), true; });
    slot.expense.total = readLogged(player + " total expense");
    slot.revenue.total = readLogged(player + " total revenue");
    slot.deliveries = readLogged(player + " delivery total");
    slot.revenue.industries = readLogged(player + " industry revenue");
    // Set once the cash position and the totals are known but before the block chain is walked. If
    // the chain then fails, setPlayerCash still accepts this slot.
    FfinancialsRead[static_cast<size_t>(k)] = true;
    s.skip(128);
    walked([&] { return walkBlockChain(s, at, failure); });
}

bool TmzqSavedGame::readPlayerInfo()
{
    TMemoryStream& s = Fsaved;
    addToLog("Read player info : Start");
    bool result = false;
    try {
        s.setPosition(Fpointers.players);
        for (int i = 0; i < kPlayerSlots; ++i)
            readPlayerSlot(i);

        s.setPosition(Fpointers.financials);
        // Peeks, so the stream stays on the count. Its four bytes are part of the 20 that
        // readFinancialRecord skips first; consuming them here would put the whole first record
        // four bytes off.
        const int32_t recordCount = readInt(s, true);
        // Equality with the number of active slots also keeps k inside Fplayer. A mismatch is
        // logged but does not fail the read: the slots stay known and no financial record is read.
        if (recordCount != FplayerCount) {
            addToLog("Read player info : Player count does not match record count in file");
        } else {
            for (int32_t k = 0; k < recordCount; ++k)
                readFinancialRecord(k);
        }
        result = true;
    } catch (const std::exception& e) {
        logFailure("Read player info", std::string("Read player info : Failed to read player data : ") + e.what(), s.position());
    }
    addToLog("Read player info : Finish");
    return result;
}

bool TmzqSavedGame::readMapWidthHeight()
{
    addToLog("Read map width/height : Start");
    bool result = false;
    try {
        Fsaved.setPosition(Fpointers.tga);
        Fsaved.skip(kMapWidthOffset);
        // One number serves as both width and height, and the layer sizes and positions are
        // computed from it.
        FmapWidthHeight = readLogged("map width/height");
        result = true;
    } catch (const std::exception&) {
        logFailure("Read map width/height", "Read map width height : Failed to read dimension", Fsaved.position());
    }
    addToLog("Read map width/height : Finish");
    return result;
}

}  // namespace mzq
