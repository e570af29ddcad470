// The layout walk: finds the start of every section up to the industries section by reading
// only the lengths, counts and markers that decide how far to move.
#include <string>

#include "unitMZQSavedGame.h"
#include "unitMZQSavedGame_walk.h"

namespace mzq {

namespace {

std::string at(const TMemoryStream& s)
{
    return std::to_string(s.position());
}

// From just after the map width to the end of the map section: 24 bytes, then the 18 layers of
// W x W bytes, in 32-bit signed arithmetic, wrapping as the format's own computation does.
int32_t mapSectionSkip(int32_t w)
{
    // Unsigned arithmetic wraps by definition, where signed overflow would be undefined behaviour.
    // For w = 64 the sum is 18 * 4096 + 24 = 73752.
    const uint32_t uw = static_cast<uint32_t>(w);
    constexpr uint32_t kAfterWidth = uint32_t(kFirstLayerOffset - kMapWidthOffset - 4);
    return static_cast<int32_t>(uint32_t(kMapLayers) * uw * uw + kAfterWidth);
}

// W x W bits in whole bytes, exact in 64-bit arithmetic.
int64_t bitmapSectionLength(int32_t w)
{
    // Widened before multiplying so that W x W cannot overflow 32 bits, then rounded up: w = 3
    // gives 9 bits, (9 - 1) / 8 + 1 = 2 bytes.
    return (int64_t(w) * w - 1) / 8 + 1;
}

}  // namespace

// Moves over one financial record and stops where the next one starts. On failure the reason is
// logged and setPointers gives up at once.
bool TmzqSavedGame::walkFinancialRecord()
{
    TMemoryStream& s = Fsaved;
    walk::Failure failure;
    if (!walk::withinImage(s, failure)) {
        addToLog("Set pointers : Fail : " + failure);
        return false;
    }
    s.skip(20);
    // Each step starts where the previous one stopped, so the order is fixed. The comma operator
    // drops the results of the middle two moves and lets blockChain decide. The sizes agree with
    // readPlayerInfo: 72 is its 28 plus 44 bytes of money fields, 144 its four totals plus 128.
    const bool ok = walk::countedRun(s, 72, failure) && walk::countedEntryList(s, failure) &&
                    (walk::fixedEntryList(s), s.skip(144), walk::blockChain(s, failure));
    if (!ok) {
        addToLog("Set pointers : Fail : " + failure);
        return false;
    }
    return true;
}

// Walks front to back, because the start of a later section depends on the lengths before it.
// Pointers are stored as they are found, so a false return leaves the earlier ones set.
bool TmzqSavedGame::setPointers()
{
    TMemoryStream& s = Fsaved;
    addToLog("Set pointers : Start");

    addToLog("Setting version pointer at position : 4");
    Fpointers.version = 4;
    addToLog("Setting scenario XML pointer at position : 24");
    Fpointers.scenarioXML = 24;

    s.setPosition(24);
    const int32_t scenarioFileLength = readInt(s);
    if (scenarioFileLength == 0) {
        addToLog("Set pointers : Fail.  Could not determine scenario filename length");
        return false;
    }
    s.skip(scenarioFileLength);

    addToLog("Setting players pointer at position : " + at(s));
    Fpointers.players = s.position();
    s.skip(9);
    const int32_t firstNameLength = readInt(s);
    if (firstNameLength == 0) {
        addToLog("Set pointers : Fail : Could not determine player name length");
        return false;
    }
    s.skip(int64_t(firstNameLength) + 12);
    for (int slot = 1; slot < kPlayerSlots; ++slot) {
        // Passing true leaves the position in place, so the 25 bytes include the status just
        // looked at: 4 + 17 + 4, as in readPlayerInfo.
        if (readInt(s, true) == 2) {
            s.skip(25);
        } else {
            s.skip(9);
            const int32_t nameLength = readInt(s);
            s.skip(int64_t(nameLength) + 12);
        }
    }

    addToLog("Setting scenario name pointer at position : " + at(s));
    Fpointers.scenarioName = s.position();
    const int32_t scenarioNameLength = readInt(s);
    if (scenarioNameLength == 0) {
        addToLog("Set pointers : Fail : Could not determine map name length");
        return false;
    }
    s.skip(int64_t(scenarioNameLength) + 4);

    addToLog("Setting goods pointer at position : " + at(s));
    Fpointers.goods = s.position();
    const int32_t goodsCount = readInt(s);
    if (goodsCount == 0) {
        addToLog("Set pointers : Fail : Could not determine goods count");
        return false;
    }
    // Each accepted entry moves on by at least 25 bytes, and past the end a length reads as 0,
    // which is refused: this loop ends on its own.
    for (int32_t i = 0; i < goodsCount; ++i) {
        const int32_t nameLength = readInt(s);
        if (nameLength < 1 || nameLength > 64) {
            addToLog("Set pointers : Fail : Length of goods name incorrect");
            return false;
        }
        s.skip(int64_t(nameLength) + 24);
    }

    addToLog("Setting routes pointer at position : " + at(s));
    Fpointers.routes = s.position();
    const int32_t routeCount = readInt(s, true);
    if (routeCount == 0) {
        addToLog("Set pointers : Fail : Could not determine route count");
        return false;
    }
    int32_t currentCount = routeCount;
    int64_t levelsLeft = 4;
    s.skip(16);
    do {
        // Fixed here because each entry overwrites currentCount. The value left by the last entry
        // of a level sizes the next level, and 0 or less ends the walk.
        const int32_t entries = currentCount;
        for (int32_t i = 0; i < entries; ++i) {
            walk::Failure failure;
            if (!walk::withinImage(s, failure)) {
                addToLog("Set pointers : Fail : " + failure);
                return false;
            }
            s.skip(8);
            currentCount = readInt(s);
            const uint8_t kind = readByte(s);
            s.skip(3);
            const uint8_t flag = readByte(s);
            s.skip(3);
            // An entry takes 20 bytes, 24 with the first extra field and 28 with both, which needs
            // kind 2, flag 1 and a positive count.
            if ((kind == 1 || kind == 2) && currentCount > 0)
                s.skip(4);
            if (kind == 2 && flag == 1 && currentCount > 0)
                s.skip(4);
        }
        --levelsLeft;
    } while (currentCount > 0);
    // Levels not reached still take 4 bytes each: a walk that ends after two passes has levelsLeft
    // 2 and skips 8.
    if (levelsLeft > 0)
        s.skip(4 * levelsLeft);
    s.skip(2);

    addToLog("Setting era pointer at position : " + at(s));
    Fpointers.era = s.position();
    const int32_t eraTextLength = readInt(s);
    // Of these 65 bytes readEraData goes through the first 45, up to the end of the current year.
    s.skip(int64_t(eraTextLength) + 65);

    addToLog("Setting financials pointer at position : " + at(s));
    Fpointers.financials = s.position();
    // The count is read without moving, since the 20 bytes skipped at the start of the first
    // record include it.
    const int32_t recordCount = readInt(s, true);
    for (int32_t record = 0; record < recordCount; ++record) {
        if (!walkFinancialRecord())
            return false;
    }

    addToLog("Setting tga pointer at position : " + at(s));
    Fpointers.tga = s.position();
    s.skip(kMapWidthOffset);
    const int32_t w = readInt(s);
    if (w == 0) {
        addToLog("Set pointers : Fail : Could not determine TGA dimension");
        return false;
    }
    s.skip(mapSectionSkip(w));

    addToLog("Setting unknown section number 1 pointer at position : " + at(s));
    Fpointers.uk1 = s.position();
    s.skip(bitmapSectionLength(w));

    addToLog("Setting industries pointer at position : " + at(s));
    Fpointers.industries = s.position();
    Fpointers.cities = 0;
    addToLog("Set pointers : Finish");
    return true;
}

}  // namespace mzq
