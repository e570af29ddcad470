// The layout walk: finds the start of every section up to the industries section by reading
// only the lengths, counts and markers that decide how far to move. One step per section, each
// false (with its log line) when the walk cannot go on.
#include <string>

#include "unitMZQSavedGame.h"
#include "unitMZQSavedGame_walk.h"

namespace mzq {

namespace {

// From just after the map width to the end of the map section: 24 bytes, then the 18 layers of
// W x W bytes, in 32-bit signed arithmetic, wrapping as the format's own computation does.
int32_t mapSectionSkip(int32_t w)
{
    const uint32_t uw = static_cast<uint32_t>(w);
    constexpr uint32_t kAfterWidth = uint32_t(kFirstLayerOffset - kMapWidthOffset - 4);
    return static_cast<int32_t>(uint32_t(kMapLayers) * uw * uw + kAfterWidth);
}

// W x W bits in whole bytes, exact in 64-bit arithmetic.
int64_t bitmapSectionLength(int32_t w)
{
    return (int64_t(w) * w - 1) / 8 + 1;
}

}  // namespace

void TmzqSavedGame::setPointer(int64_t& field, const char* what, int64_t position)
{
    addToLog(std::string("Setting ") + what + " pointer at position : " + std::to_string(position));
    field = position;
}

bool TmzqSavedGame::walkFailed(const std::string& reason)
{
    logFailure("Set pointers", "Set pointers : Fail : " + reason, Fsaved.position());
    return false;
}

bool TmzqSavedGame::walkFinancialRecord()
{
    TMemoryStream& s = Fsaved;
    walk::Failure failure;
    if (!walk::withinImage(s, failure))
        return walkFailed(failure);
    s.skip(20);
    const bool ok = walk::countedRun(s, 72, failure) && walk::countedEntryList(s, failure) &&
                    (walk::fixedEntryList(s), s.skip(144), walk::blockChain(s, failure));
    return ok || walkFailed(failure);
}

bool TmzqSavedGame::walkScenarioFile()
{
    TMemoryStream& s = Fsaved;
    s.setPosition(Fpointers.scenarioXML);
    const int32_t length = readInt(s);
    if (length == 0) {
        logFailure("Set pointers", "Set pointers : Fail.  Could not determine scenario filename length",
                   Fsaved.position());
        return false;
    }
    s.skip(length);
    return true;
}

bool TmzqSavedGame::walkPlayers()
{
    TMemoryStream& s = Fsaved;
    setPointer(Fpointers.players, "players", s.position());
    s.skip(9);
    const int32_t firstNameLength = readInt(s);
    if (firstNameLength == 0)
        return walkFailed("Could not determine player name length");
    s.skip(int64_t(firstNameLength) + 12);
    for (int slot = 1; slot < kPlayerSlots; ++slot) {
        if (readInt(s, true) == 2) {
            s.skip(25);
        } else {
            s.skip(9);
            const int32_t nameLength = readInt(s);
            s.skip(int64_t(nameLength) + 12);
        }
    }
    return true;
}

bool TmzqSavedGame::walkScenarioName()
{
    TMemoryStream& s = Fsaved;
    setPointer(Fpointers.scenarioName, "scenario name", s.position());
    const int32_t length = readInt(s);
    if (length == 0)
        return walkFailed("Could not determine map name length");
    s.skip(int64_t(length) + 4);
    return true;
}

bool TmzqSavedGame::walkGoods()
{
    TMemoryStream& s = Fsaved;
    setPointer(Fpointers.goods, "goods", s.position());
    const int32_t goodsCount = readInt(s);
    if (goodsCount == 0)
        return walkFailed("Could not determine goods count");
    // Each accepted entry moves on by at least 25 bytes, and past the end a length reads as 0,
    // which is refused: this loop ends on its own.
    const uint8_t* data = s.data();
    const int64_t lastLength = s.size() - 4;
    for (int32_t i = 0; i < goodsCount; ++i) {
        const int64_t at = s.position();
        int32_t nameLength = 0;
        if (at >= 0 && at <= lastLength) {
            nameLength = walk::int32At(data + at);
            s.setPosition(at + 4);
        } else {
            nameLength = readInt(s);
        }
        if (nameLength < 1 || nameLength > 64)
            return walkFailed("Length of goods name incorrect");
        s.skip(int64_t(nameLength) + 24);
    }
    return true;
}

bool TmzqSavedGame::walkRoutes()
{
    TMemoryStream& s = Fsaved;
    setPointer(Fpointers.routes, "routes", s.position());
    const int32_t routeCount = readInt(s, true);
    if (routeCount == 0)
        return walkFailed("Could not determine route count");
    int32_t currentCount = routeCount;
    int64_t levelsLeft = 4;
    s.skip(16);
    // An entry: 8 bytes, the next count, the kind byte, 3 bytes, the flag byte, 3 bytes, then 0, 4
    // or 8 bytes more. Entries whose flag byte lies within the image are read straight from it.
    const uint8_t* data = s.data();
    const int64_t lastFlag = s.size() - 17;
    do {
        const int32_t entries = currentCount;
        for (int32_t i = 0; i < entries; ++i) {
            int64_t at = s.position();
            if (at >= 0 && at <= lastFlag) {
                currentCount = walk::int32At(data + at + 8);
                const uint8_t kind = data[at + 12], flag = data[at + 16];
                at += 20;
                if ((kind == 1 || kind == 2) && currentCount > 0)
                    at += 4;
                if (kind == 2 && flag == 1 && currentCount > 0)
                    at += 4;
                s.setPosition(at);
                continue;
            }
            walk::Failure failure;
            if (!walk::withinImage(s, failure))
                return walkFailed(failure);
            s.skip(8);
            currentCount = readInt(s);
            const uint8_t kind = readByte(s);
            s.skip(3);
            const uint8_t flag = readByte(s);
            s.skip(3);
            if ((kind == 1 || kind == 2) && currentCount > 0)
                s.skip(4);
            if (kind == 2 && flag == 1 && currentCount > 0)
                s.skip(4);
        }
        --levelsLeft;
    } while (currentCount > 0);
    if (levelsLeft > 0)
        s.skip(4 * levelsLeft);
    s.skip(2);
    return true;
}

void TmzqSavedGame::walkEra()
{
    TMemoryStream& s = Fsaved;
    setPointer(Fpointers.era, "era", s.position());
    const int32_t eraTextLength = readInt(s);
    s.skip(int64_t(eraTextLength) + 65);
}

bool TmzqSavedGame::walkFinancials()
{
    TMemoryStream& s = Fsaved;
    setPointer(Fpointers.financials, "financials", s.position());
    const int32_t recordCount = readInt(s, true);
    for (int32_t record = 0; record < recordCount; ++record) {
        if (!walkFinancialRecord())
            return false;
    }
    return true;
}

bool TmzqSavedGame::walkMapSection()
{
    TMemoryStream& s = Fsaved;
    setPointer(Fpointers.tga, "tga", s.position());
    s.skip(kMapWidthOffset);
    const int32_t w = readInt(s);
    if (w == 0)
        return walkFailed("Could not determine TGA dimension");
    s.skip(mapSectionSkip(w));
    setPointer(Fpointers.uk1, "unknown section number 1", s.position());
    s.skip(bitmapSectionLength(w));
    return true;
}

bool TmzqSavedGame::setPointers()
{
    addToLog("Set pointers : Start");
    setPointer(Fpointers.version, "version", 4);
    setPointer(Fpointers.scenarioXML, "scenario XML", 24);
    if (!(walkScenarioFile() && walkPlayers() && walkScenarioName() && walkGoods() && walkRoutes()))
        return false;
    walkEra();
    if (!(walkFinancials() && walkMapSection()))
        return false;
    setPointer(Fpointers.industries, "industries", Fsaved.position());
    Fpointers.cities = 0;
    addToLog("Set pointers : Finish");
    return true;
}

}  // namespace mzq
