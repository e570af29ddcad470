/*
 * Finds what differs between a saved game in memory and an earlier image of it, and puts the
 * result into lines of text. factsOf copies the dates and cash out of a game; compareWithBaseline
 * sets such a copy against the present values, then compares the two images by layer and by byte.
 * The GameChanges it returns feed describeChanges, or go in pairs to changesOverlap and
 * describeUndoneOnDisk, which look for places that both sets touch.
 */
#include "gameChanges.h"

#include <algorithm>
#include <cstring>

#include "ansiText.h"
#include "gameDiff.h"
#include "layerImage.h"

namespace mzqeditor {

// The slot is tested before sg.player is called, so a number outside 0 to kPlayerSlots - 1 gives
// false and never reaches the lookup.
bool hasFinancialRecord(const mzq::TmzqSavedGame& sg, int slot)
{
    // Only a financial record that the load read gives the slot a recorded cash position.
    return sg.loaded() && slot >= 0 && slot < mzq::kPlayerSlots && sg.player(slot).cashPointer > 0;
}

// Fills why only when the answer is false; on true the caller's text is left as it was. A game can
// be loaded and still be incomplete, so both tests are needed.
bool gameCanBeSaved(const mzq::TmzqSavedGame& sg, std::string& why)
{
    if (!sg.loaded()) {
        why = "it did not load";
        return false;
    }
    if (!sg.complete()) {
        why = "it is not whole (" + sg.incompleteReason() + "), and saving it would write a game without the rest";
        return false;
    }
    return true;
}

// The values are copies, so they stay as they were when sg is edited later and can serve as was in
// compareWithBaseline. Cash is copied for every slot, and hasCash tells whether the slot has a
// record behind it.
GameFacts factsOf(const mzq::TmzqSavedGame& sg)
{
    GameFacts f;
    f.startYear = sg.startYear();
    f.endYear = sg.endYear();
    f.currentMonth = sg.currentMonth();
    f.currentYear = sg.currentYear();
    for (int i = 0; i < mzq::kPlayerSlots; ++i) {
        const mzq::Tplayer p = sg.player(i);
        f.cash[size_t(i)] = p.cash;
        f.hasCash[size_t(i)] = hasFinancialRecord(sg, i);
        f.names[size_t(i)] = p.name;
    }
    return f;
}

LayerChange compareLayer(int num, const uint8_t* was, const uint8_t* now, int32_t w)
{
    const mzq::CellChange cells = mzq::compareLayerCells(was, now, w);
    return LayerChange{num, cells.cells, cells.left, cells.top, cells.right, cells.bottom};
}

namespace {

// Counts from up to, but not including, to. An empty or reversed range gives 0, and
// differingBytesBesides relies on that when skipped positions touch or overlap. The memcmp settles
// equal ranges before the slower count starts.
int64_t differingBytes(const uint8_t* a, const uint8_t* b, int64_t from, int64_t to)
{
    if (to <= from || std::memcmp(a + from, b + from, size_t(to - from)) == 0)
        return 0;
    int64_t count = 0;
    for (int64_t i = from; i < to; ++i)
        count += a[i] != b[i];
    return count;
}

// The same, leaving out the four bytes at each of the sorted positions skip.
int64_t differingBytesBesides(const uint8_t* a, const uint8_t* b, int64_t from, int64_t to,
                              const std::vector<int64_t>& skip)
{
    int64_t count = 0;
    // From 0 to 20 with skip 4 and 10, this counts bytes 0 to 3 and 8 to 9, and the return adds 14
    // to 19. The positions must be sorted, because from only moves forward.
    for (int64_t at : skip) {
        if (at + 4 <= from || at >= to)
            continue;
        count += differingBytes(a, b, from, at);
        from = at + 4;
    }
    return count + differingBytes(a, b, from, to);
}

}  // namespace

// The facts in was must come from the same game as baseline, since the values are compared through
// was and their bytes are then left out of the image comparison.
GameChanges compareWithBaseline(const mzq::TmzqSavedGame& sg, const uint8_t* baseline, int64_t baselineSize,
                                const GameFacts& was)
{
    GameChanges changes;
    const GameFacts now = factsOf(sg);
    auto fact = [&](const std::string& what, int32_t a, int32_t b) {
        if (a != b)
            changes.facts.push_back({what, a, b});
    };
    fact("Start year", was.startYear, now.startYear);
    fact("End year", was.endYear, now.endYear);
    fact("Current month", was.currentMonth, now.currentMonth);
    fact("Current year", was.currentYear, now.currentYear);
    for (size_t i = 0; i < now.cash.size(); ++i) {
        if (now.hasCash[i])
            fact("Cash of " + mzq::ansiToUtf8(now.names[i]) + " (slot " + std::to_string(i) + ")", was.cash[i],
                 now.cash[i]);
    }

    // One pass over the two images: the layers row by row (an unchanged row costs one memcmp),
    // everything else as bytes, less the four bytes of each fact.
    const mzq::TMemoryStream& image = sg.image();
    // Only the length that both images have is compared, so neither is read past its end; a tail
    // on one side shows up as sizeDiffers alone.
    const int64_t size = std::min(image.size(), baselineSize);
    changes.sizeDiffers = image.size() != baselineSize;
    const uint8_t* current = image.data();
    const int32_t w = sg.mapWidthHeight();
    // With both bounds at size, a game whose layers cannot be placed has its whole image counted
    // as other bytes: the first range below is then 0 to size and the second is empty.
    int64_t layersFrom = size, layersTo = size;
    if (w > 0) {
        const mzq::LayerPlace first = sg.layerPlace(0);
        const mzq::LayerPlace last = sg.layerPlace(mzq::kMapLayers - 1);
        // The end of the last layer must lie within the shared length, or the row comparison would
        // read beyond the shorter image. The loop steps by layerSize(w) from the first layer, so
        // it depends on the layers lying one after another in number order.
        if (first.found() && last.found() && last.position + last.length <= size) {
            layersFrom = first.position;
            layersTo = last.position + last.length;
            for (int n = 0; n < mzq::kMapLayers; ++n) {
                const int64_t at = layersFrom + int64_t(n) * mzq::layerSize(w);
                const LayerChange layer = compareLayer(n, baseline + at, current + at, w);
                if (layer.cells > 0)
                    changes.layers.push_back(layer);
            }
        }
    }
    std::vector<int64_t> factPositions{sg.era().startYearPointer, sg.era().endYearPointer,
                                       sg.era().currentMonthPointer, sg.era().currentYearPointer};
    for (int i = 0; i < mzq::kPlayerSlots; ++i) {
        if (now.hasCash[size_t(i)])
            factPositions.push_back(sg.player(i).cashPointer);
    }
    std::sort(factPositions.begin(), factPositions.end());
    // A position of 0 or less marks no place in the image; kept, a 0 would hide the first four
    // bytes from the count.
    factPositions.erase(std::remove_if(factPositions.begin(), factPositions.end(), [](int64_t at) { return at <= 0; }),
                        factPositions.end());
    changes.otherBytes = differingBytesBesides(baseline, current, 0, layersFrom, factPositions) +
                         differingBytesBesides(baseline, current, layersTo, size, factPositions);
    return changes;
}

namespace {

// The label is the key, so a value matches between two sets only if compareWithBaseline built the
// same text for it, slot number and player name included.
bool hasFact(const GameChanges& changes, const std::string& what)
{
    return std::any_of(changes.facts.begin(), changes.facts.end(), [&](const FactChange& f) { return f.what == what; });
}

bool hasLayer(const GameChanges& changes, int layer)
{
    return std::any_of(changes.layers.begin(), changes.layers.end(),
                       [&](const LayerChange& l) { return l.layer == layer; });
}

std::string cellsText(const LayerChange& l)
{
    return std::to_string(l.cells) + (l.cells == 1 ? " cell" : " cells");
}

std::string placeText(const LayerChange& l)
{
    return "in x " + std::to_string(l.left) + " to " + std::to_string(l.right) + ", y " + std::to_string(l.top) +
           " to " + std::to_string(l.bottom);
}

std::string layerTitle(int layer)
{
    return "Layer " + std::to_string(layer) + " " + mzq::mapLayerNames[size_t(layer)];
}

}  // namespace

// Lists the entries of overDisk whose value or layer also appears in theirs; the numbers and the
// cell range come from overDisk. Other bytes have no positions here, so a count above 0 on both
// sides is enough, and a size difference on either side adds its line.
std::vector<std::string> describeUndoneOnDisk(const GameChanges& theirs, const GameChanges& overDisk)
{
    std::vector<std::string> lines;
    for (const FactChange& f : overDisk.facts)
        if (hasFact(theirs, f.what))
            lines.push_back(f.what + " on disk " + std::to_string(f.was) + " \u2192 " + std::to_string(f.now));
    for (const LayerChange& l : overDisk.layers)
        if (hasLayer(theirs, l.layer))
            lines.push_back(layerTitle(l.layer) + " on disk: " + cellsText(l) + " put back " + placeText(l));
    if (theirs.otherBytes > 0 && overDisk.otherBytes > 0)
        lines.push_back(std::to_string(overDisk.otherBytes) + " other bytes on disk put back");
    if (theirs.sizeDiffers || overDisk.sizeDiffers)
        lines.push_back("The file on disk is not as long as this game; it is replaced whole");
    return lines;
}

bool changesOverlap(const GameChanges& a, const GameChanges& b)
{
    for (const FactChange& f : a.facts)
        if (hasFact(b, f.what))
            return true;
    for (const LayerChange& l : a.layers)
        if (hasLayer(b, l.layer))
            return true;
    // Other bytes and size count as one place: 3 other bytes in a and only a different size in b
    // already overlap, wherever those bytes lie.
    return (a.otherBytes > 0 || a.sizeDiffers) && (b.otherBytes > 0 || b.sizeDiffers);
}

// Gives one line for each value and layer, then up to two for the rest; an empty list means that
// no difference was recorded.
std::vector<std::string> describeChanges(const GameChanges& changes)
{
    std::vector<std::string> lines;
    for (const FactChange& f : changes.facts)
        lines.push_back(f.what + ": " + std::to_string(f.was) + " \u2192 " + std::to_string(f.now));
    for (const LayerChange& l : changes.layers)
        lines.push_back(layerTitle(l.layer) + ": " + cellsText(l) + " changed " + placeText(l));
    if (changes.otherBytes > 0)
        lines.push_back(std::to_string(changes.otherBytes) + " other bytes differ from the file");
    if (changes.sizeDiffers)
        lines.push_back("The image is not as long as the file was");
    return lines;
}

}  // namespace mzqeditor
