/*
 * Compares two loaded games and collects what differs as facts, slot values, map cells and byte
 * ranges. compareGames returns early when the images are identical; otherwise it describes both as
 * named sections and parts, and the compare functions append to one GameDiff, taking values from
 * the games and positions from the layouts. Bytes without a meaning here are compared by their
 * offset within a section or part. If the result would still read as equal, a last pass over the
 * whole images reports where they differ.
 */
#include "gameDiff.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gameSections.h"
#include "unitMZQSavedGame.h"

namespace mzq {

namespace {

// Sections the tool does not interpret at all: compared as one run of bytes each.
bool wholeBytes(const std::string& section)
{
    return section == "Goods" || section == "Routes" || section == "Industries and what follows";
}

// Collects differing bytes as merged ranges, keeping the first few and counting the rest.
class RangeCollector {
public:
    // Results go straight into change, which must outlive the collector.
    explicit RangeCollector(SectionChange& change) : Fchange(change) {}

    // Expects runs in ascending order. A run that starts where the last one ended, in both images,
    // continues it, so a difference cut by a chunk border stays one range: 250 to 256 and then 256
    // to 260 give one range of length 10.
    void add(int64_t oldAt, int64_t newAt, int64_t length)
    {
        Fchange.differingBytes += length;
        if (oldAt == FoldEnd && newAt == FnewEnd) {
            // The continuation of a range that was only counted must not lengthen the last range
            // kept.
            if (FlastKept)
                Fchange.ranges.back().length += length;
        } else if (Fchange.ranges.size() < GameDiff::kMaxRanges) {
            Fchange.ranges.push_back(ByteRange{oldAt, newAt, length});
            FlastKept = true;
        } else {
            ++Fchange.moreRanges;
            FlastKept = false;
        }
        // Moved on for ranges that are only counted too, or their continuations would be counted
        // again.
        FoldEnd = oldAt + length;
        FnewEnd = newAt + length;
    }

    // Compares the bytes both runs have, offset by offset from their starts.
    void compare(const uint8_t* oldImage, int64_t oldStart, int64_t oldLength, const uint8_t* newImage,
                 int64_t newStart, int64_t newLength)
    {
        constexpr int64_t kChunk = 256;
        // What the longer run has beyond this is not counted as differing; compareSections tests
        // the lengths separately.
        const int64_t n = std::min(oldLength, newLength);
        const uint8_t* a = oldImage + oldStart;
        const uint8_t* b = newImage + newStart;
        for (int64_t chunk = 0; chunk < n; chunk += kChunk) {
            const int64_t end = std::min(n, chunk + kChunk);
            // memcmp passes over equal chunks quickly; only a chunk with a difference is searched
            // byte by byte.
            if (std::memcmp(a + chunk, b + chunk, static_cast<size_t>(end - chunk)) == 0)
                continue;
            for (int64_t i = chunk; i < end;) {
                if (a[i] == b[i]) {
                    ++i;
                    continue;
                }
                const int64_t first = i;
                while (i < end && a[i] != b[i])
                    ++i;
                add(oldStart + first, newStart + first, i - first);
            }
        }
    }

private:
    SectionChange& Fchange;
    // Runs start at 0 or later, so -1 makes sure that the first one continues nothing.
    int64_t FoldEnd = -1, FnewEnd = -1;
    bool FlastKept = false;
};

// Either pointer may be null: the side without the section keeps the default start and length, and
// presentInBoth becomes false.
SectionChange sectionChange(const std::string& name, const LayoutSection* a, const LayoutSection* b)
{
    SectionChange c;
    c.name = name;
    if (a) {
        c.oldStart = a->start;
        c.oldLength = a->length();
    }
    if (b) {
        c.newStart = b->start;
        c.newLength = b->length();
    }
    c.presentInBoth = a && b;
    return c;
}

// Parts pair up when both sections were walked through the same shapes.
bool partsPair(const LayoutSection& a, const LayoutSection& b)
{
    if (a.parts.size() != b.parts.size())
        return false;
    // Order counts as well as names and kinds; positions and lengths may differ, since a longer
    // text moves what follows it.
    for (size_t i = 0; i < a.parts.size(); ++i) {
        if (a.parts[i].name != b.parts[i].name || a.parts[i].kind != b.parts[i].kind)
            return false;
    }
    return true;
}

// la and a belong to the old game, lb and b to the new one. Sections are reported in the old
// game's order, followed by those that only the new game has.
void compareSections(const GameSections& la, const uint8_t* a, const GameSections& lb, const uint8_t* b,
                     GameDiff& out)
{
    for (const LayoutSection& sa : la.sections) {
        const LayoutSection* sb = lb.section(sa.name);
        // A bitmap that only the old game has goes on from here and is reported as a section not
        // present in both.
        if (sa.name == "Bitmap" && sb)
            continue;  // compared cell by cell with the layers
        SectionChange c = sectionChange(sa.name, &sa, sb);
        if (sb) {
            RangeCollector ranges(c);
            // Without matching parts there is no telling which bytes belong together, so the whole
            // section is compared from its start, fields included.
            if (wholeBytes(sa.name) || !partsPair(sa, *sb)) {
                ranges.compare(a, sa.start, sa.length(), b, sb->start, sb->length());
            } else {
                // Fields are compared as values; here only the bytes the tool moves over.
                for (size_t i = 0; i < sa.parts.size(); ++i) {
                    const LayoutPart& pa = sa.parts[i];
                    const LayoutPart& pb = sb->parts[i];
                    if (pa.kind == PartKind::Bytes)
                        ranges.compare(a, pa.start, pa.length(), b, pb.start, pb.length());
                }
            }
        }
        // Differing bytes alone are not enough: a section that only grew at its end has none, yet
        // its length changed.
        if (!c.presentInBoth || c.differingBytes > 0 || c.lengthsDiffer())
            out.sections.push_back(std::move(c));
    }
    for (const LayoutSection& sb : lb.sections) {
        if (!la.section(sb.name))
            out.sections.push_back(sectionChange(sb.name, nullptr, &sb));
    }
}

// Ties a game to its layout, so that a value and its position come from the same side. It holds
// references, so both objects must outlive it.
struct Values {
    const TmzqSavedGame& game;
    const GameSections& layout;
};

// Values are compared in the text form in which they are reported, and equal ones leave no entry.
void addField(GameDiff& out, int slot, const std::string& name, bool text, const std::string& oldValue,
              const std::string& newValue, int64_t oldPosition, int64_t newPosition)
{
    if (oldValue != newValue)
        out.fields.push_back(FieldChange{slot, name, text, oldValue, newValue, oldPosition, newPosition});
}

void compareFacts(const Values& a, const Values& b, GameDiff& out)
{
    struct Fact {
        const char* name;
        const char* part;  // where the value lies; nullptr when it has no one place
        bool text;
        std::string (*get)(const TmzqSavedGame&);
    };
    // The lambdas capture nothing, so each converts to the plain function pointer in Fact.
    static const Fact facts[] = {
        {"Scenario file name", "Scenario file name", true, [](const TmzqSavedGame& g) { return g.scenarioXML(); }},
        {"Scenario name", "Scenario name", true, [](const TmzqSavedGame& g) { return g.scenarioName(); }},
        {"Map width", "Map width", false,
         [](const TmzqSavedGame& g) { return std::to_string(g.mapWidthHeight()); }},
        {"Player count", nullptr, false, [](const TmzqSavedGame& g) { return std::to_string(g.playerCount()); }},
        {"Start year", "Start year", false, [](const TmzqSavedGame& g) { return std::to_string(g.startYear()); }},
        {"End year", "End year", false, [](const TmzqSavedGame& g) { return std::to_string(g.endYear()); }},
        {"Current month", "Current month", false,
         [](const TmzqSavedGame& g) { return std::to_string(g.currentMonth()); }},
        {"Current year", "Current year", false,
         [](const TmzqSavedGame& g) { return std::to_string(g.currentYear()); }},
    };
    for (const Fact& f : facts) {
        // As a slot, -1 marks a fact of the whole game; as a position, a value that has no one
        // place.
        addField(out, -1, f.name, f.text, f.get(a.game), f.get(b.game), f.part ? a.layout.positionOf(f.part) : -1,
                 f.part ? b.layout.positionOf(f.part) : -1);
    }
}

std::string slotStatus(const Tplayer& p)
{
    // active is tested first, so the bot flag of an inactive slot has no effect.
    return !p.active ? "empty" : p.bot ? "bot" : "human";
}

// The status is compared for every slot, but name, difficulty and id only when the slot is active
// in both games. A slot that was filled or emptied thus shows up by its status, without a change
// for each of those fields.
void compareSlot(int slot, const Values& a, const Values& b, GameDiff& out)
{
    const Tplayer pa = a.game.player(slot);
    const Tplayer pb = b.game.player(slot);
    // The start of the part names looked up in the layout: for slot 3 the name lies in "Slot 3
    // name".
    const std::string slotPart = "Slot " + std::to_string(slot) + " ";
    auto at = [&](const Values& v, const std::string& part) { return v.layout.positionOf(part); };

    addField(out, slot, "status", true, slotStatus(pa), slotStatus(pb), at(a, slotPart + "status"),
             at(b, slotPart + "status"));
    if (pa.active && pb.active) {
        addField(out, slot, "name", true, pa.name, pb.name, at(a, slotPart + "name"), at(b, slotPart + "name"));
        addField(out, slot, "difficulty", false, std::to_string(pa.difficulty), std::to_string(pb.difficulty),
                 at(a, slotPart + "difficulty"), at(b, slotPart + "difficulty"));
        addField(out, slot, "id", false, std::to_string(pa.id), std::to_string(pb.id), at(a, slotPart + "id"),
                 at(b, slotPart + "id"));
    }

    // The financial values of a slot exist only when its load read a record for it.
    struct Money {
        const char* name;  // also the part's name after "Record k "
        int32_t (*get)(const Tplayer&);
    };
    static const Money money[] = {
        {"cash", [](const Tplayer& p) { return p.cash; }},
        {"net worth", [](const Tplayer& p) { return p.net; }},
        {"station expense", [](const Tplayer& p) { return p.expense.stations; }},
        {"train expense", [](const Tplayer& p) { return p.expense.trains; }},
        {"track expense", [](const Tplayer& p) { return p.expense.tracks; }},
        {"industry expense", [](const Tplayer& p) { return p.expense.industries; }},
        {"maintenance expense", [](const Tplayer& p) { return p.expense.maintenance; }},
        {"total expense", [](const Tplayer& p) { return p.expense.total; }},
        {"total revenue", [](const Tplayer& p) { return p.revenue.total; }},
        {"delivery total", [](const Tplayer& p) { return p.deliveries; }},
        {"industry revenue", [](const Tplayer& p) { return p.revenue.industries; }},
    };
    // With a record in only one game, each value below is reported as a change from or to "not
    // read", since that text never equals a number. With no record in either game there is nothing
    // to compare.
    const bool readA = pa.cashPointer != 0, readB = pb.cashPointer != 0;
    if (!readA && !readB)
        return;
    const std::string recordPart = "Record " + std::to_string(slot) + " ";
    for (const Money& m : money) {
        const std::string part = recordPart + m.name;
        addField(out, slot, m.name, false, readA ? std::to_string(m.get(pa)) : "not read",
                 readB ? std::to_string(m.get(pb)) : "not read", readA ? at(a, part) : -1, readB ? at(b, part) : -1);
    }
}

// Cells can be matched only when both maps have the same width and both layouts have a Bitmap
// section; otherwise a note in out says why the layers were left out. Layers and bitmap are added
// only where at least one cell differs.
void compareMaps(const Values& a, const Values& b, GameDiff& out)
{
    const int32_t w = a.game.mapWidthHeight();
    if (w != b.game.mapWidthHeight()) {
        out.layersComparable = false;
        out.layersNote = "Map widths differ (" + std::to_string(w) + " and " +
                         std::to_string(b.game.mapWidthHeight()) + "): layers not comparable";
        return;
    }
    const LayoutSection* bitsA = a.layout.section("Bitmap");
    const LayoutSection* bitsB = b.layout.section("Bitmap");
    // This test must come before the layer loop, which adds the layer positions directly to the
    // image pointers and so relies on the layers lying in the data.
    if (!bitsA || !bitsB) {
        out.layersComparable = false;
        out.layersNote = std::string("The map of the ") + (bitsA ? "new" : "old") +
                         " game does not lie whole in its data: layers not compared";
        return;
    }
    const uint8_t* imageA = a.game.image().data();
    const uint8_t* imageB = b.game.image().data();
    for (int n = 0; n < kMapLayers; ++n) {
        const std::string name = "Layer " + std::to_string(n);
        CellChange c = compareLayerCells(imageA + a.layout.positionOf(name), imageB + b.layout.positionOf(name), w);
        if (c.cells > 0) {
            c.name = name;
            c.caption = mapLayerNames[static_cast<size_t>(n)];
            c.layer = n;
            out.layers.push_back(std::move(c));
        }
    }
    // Only what both games hold: a game cut inside its bitmap has fewer bytes of it than W x W bits.
    const int64_t cells = layerSize(w);
    // Rounds up to whole bytes: 81 cells need (81 - 1) / 8 + 1 = 11.
    const int64_t bytes = cells > 0 ? (cells - 1) / 8 + 1 : 0;
    // The bytes from the start of the bitmap to the end of the image, kept between 0 and the full
    // bitmap size.
    const int64_t heldA = std::clamp<int64_t>(a.game.image().size() - bitsA->start, 0, bytes);
    const int64_t heldB = std::clamp<int64_t>(b.game.image().size() - bitsB->start, 0, bytes);
    const int64_t held = std::min(heldA, heldB);
    // The last byte may be used only in part: 11 bytes hold 88 bits, but with 81 cells the count
    // stays 81.
    out.bitmapCellsCompared = std::min(cells, held * 8);
    if (held < bytes) {
        const char* which = heldA < bytes && heldB < bytes ? "both games end" : heldA < bytes ? "the old game ends"
                                                                                              : "the new game ends";
        out.bitmapNote = "cells " + std::to_string(out.bitmapCellsCompared) + " to " + std::to_string(cells - 1) +
                         " of " + std::to_string(cells) + " not compared: " + which + " inside the bitmap (" +
                         std::to_string(std::min(heldA, heldB)) + " of its " + std::to_string(bytes) + " bytes there)";
    }
    // held keeps the comparison to bytes that both images contain.
    CellChange bits = compareBitmapCells(imageA + bitsA->start, imageB + bitsB->start, w, held);
    if (bits.cells > 0) {
        bits.name = "Bitmap";
        out.layers.push_back(std::move(bits));
    }
}

// Counts differing cells and widens a bounding box around them, both kept in the CellChange it
// refers to. A count of zero means that the box is not set yet, so the CellChange must arrive with
// none counted.
class BoxTracker {
public:
    explicit BoxTracker(CellChange& c) : Fc(c) {}
    void add(int32_t x, int32_t y)
    {
        if (Fc.cells == 0) {
            Fc.left = Fc.right = x;
            Fc.top = Fc.bottom = y;
        } else {
            Fc.left = std::min(Fc.left, x);
            Fc.right = std::max(Fc.right, x);
            Fc.top = std::min(Fc.top, y);
            Fc.bottom = std::max(Fc.bottom, y);
        }
        ++Fc.cells;
    }
    // count cells of row y differ, the first at x first and the last at x last.
    void addRow(int32_t y, int32_t first, int32_t last, int64_t count)
    {
        // Only the two ends can widen the box, so the cells between them need no visit.
        add(first, y);
        if (last != first)
            add(last, y);
        // add has already counted the ends: for 5 differing cells between x 3 and x 9 it counted
        // two, and 3 are added here.
        Fc.cells += count - (last != first ? 2 : 1);
    }

private:
    CellChange& Fc;
};

// How many of n cells differ, and the largest change among them. In blocks of 64 counted in bytes,
// a loop of fixed length the compiler turns into vector instructions: ten times the speed of a
// loop over the whole row.
int64_t countChangedCells(const uint8_t* a, const uint8_t* b, size_t n, unsigned& largest)
{
    int64_t count = 0;
    uint8_t most = 0;
    size_t x = 0;
    for (; x + 64 <= n; x += 64) {
        // A block has at most 64 changes, so its count fits in a byte and the inner loop can work
        // on bytes throughout.
        uint8_t blockCount = 0;
        uint8_t blockMost = 0;
        for (size_t i = 0; i < 64; ++i) {
            const uint8_t was = a[x + i], now = b[x + i];  // values, not references: vectorised
            // Larger minus smaller gives the size of the change without wrapping: 3 and 250 give
            // 247 in either order.
            const uint8_t change = uint8_t(std::max(was, now) - std::min(was, now));
            blockCount = uint8_t(blockCount + (change != 0));
            blockMost = std::max(blockMost, change);
        }
        count += blockCount;
        most = std::max(most, blockMost);
    }
    // The cells left after the last full block: of 200, the blocks take 192 and this loop 8.
    for (; x < n; ++x) {
        const uint8_t change = uint8_t(std::max(a[x], b[x]) - std::min(a[x], b[x]));
        count += change != 0;
        most = std::max(most, change);
    }
    largest = most;
    return count;
}

}  // namespace

// Both pointers must lead to width times width bytes, stored row by row. Equal rows cost one
// memcmp each. A width of zero or less reads nothing and returns the default CellChange.
CellChange compareLayerCells(const uint8_t* oldCells, const uint8_t* newCells, int32_t width)
{
    CellChange c;
    BoxTracker box(c);
    unsigned largest = 0;
    const size_t row = width > 0 ? static_cast<size_t>(width) : 0;
    for (int32_t y = 0; y < width; ++y) {
        const uint8_t* a = oldCells + row * static_cast<size_t>(y);
        const uint8_t* b = newCells + row * static_cast<size_t>(y);
        if (std::memcmp(a, b, row) == 0)
            continue;
        // A row that differs: one pass for the count and the largest change, then its ends and
        // the cell of a new largest change looked for directly.
        unsigned rowLargest = 0;
        const int64_t count = countChangedCells(a, b, row, rowLargest);
        int32_t first = 0, last = width - 1;
        // Neither search needs a bound: memcmp found a difference in this row, so both stop at a
        // differing cell, possibly the same one.
        while (a[first] == b[first])
            ++first;
        while (a[last] == b[last])
            --last;
        box.addRow(y, first, last, count);
        // Strictly greater, so among equal largest changes the one in the topmost row is kept, and
        // within that row the leftmost.
        if (rowLargest > largest) {
            int32_t x = first;
            // The pass above found this value in the row, so the search ends; the cells before
            // first are equal and cannot hold it.
            while (unsigned(std::abs(int(b[x]) - int(a[x]))) != rowLargest)
                ++x;
            largest = rowLargest;
            c.largestX = x;
            c.largestY = y;
            c.oldValue = a[x];
            c.newValue = b[x];
        }
    }
    return c;
}

// A negative heldBytes means that the whole bitmap can be read; otherwise no byte from heldBytes
// on is touched. The cells found give a count and a box, but no largest change, as a bit can only
// flip.
CellChange compareBitmapCells(const uint8_t* oldBits, const uint8_t* newBits, int32_t width, int64_t heldBytes)
{
    CellChange c;
    BoxTracker box(c);
    if (width <= 0)
        return c;
    const int64_t cells = int64_t(width) * width;
    const int64_t whole = (cells - 1) / 8 + 1;
    const int64_t bytes = heldBytes < 0 ? whole : std::min(heldBytes, whole);
    for (int64_t i = 0; i < bytes; ++i) {
        // XOR leaves a 1 for each cell whose bit differs, so a zero byte skips eight cells at
        // once.
        const unsigned changed = unsigned(oldBits[i] ^ newBits[i]);
        if (changed == 0)
            continue;
        for (int bit = 0; bit < 8; ++bit) {
            // Cells fill each byte from its lowest bit: with width 10, bit 3 of byte 2 is cell 19,
            // which lies at x 9, y 1.
            const int64_t cell = i * 8 + bit;
            // The spare high bits of the last byte belong to no cell, so differences in them are
            // not counted here.
            if ((changed >> bit & 1u) && cell < cells)
                box.add(static_cast<int32_t>(cell % width), static_cast<int32_t>(cell / width));
        }
    }
    return c;
}

GameDiff compareGames(const TmzqSavedGame& oldGame, const TmzqSavedGame& newGame)
{
    GameDiff out;
    // Filled in before the early return, so that the result for two identical images also tells
    // whether the games are complete.
    out.oldComplete = oldGame.complete();
    out.newComplete = newGame.complete();
    out.oldIncompleteReason = oldGame.incompleteReason();
    out.newIncompleteReason = newGame.incompleteReason();
    const TMemoryStream& imageA = oldGame.image();
    const TMemoryStream& imageB = newGame.image();
    // Sizes are compared first, so memcmp never reads past the shorter image, and two empty images
    // count as identical without a call to it.
    if (imageA.size() == imageB.size() &&
        (imageA.size() == 0 || std::memcmp(imageA.data(), imageB.data(), static_cast<size_t>(imageA.size())) == 0))
        return out;

    // The layouts must stay alive until the last comparison, since a and b only refer to them.
    const GameSections la = describeSections(oldGame);
    const GameSections lb = describeSections(newGame);
    const Values a{oldGame, la}, b{newGame, lb};
    compareFacts(a, b, out);
    for (int slot = 0; slot < kPlayerSlots; ++slot)
        compareSlot(slot, a, b, out);
    compareMaps(a, b, out);
    compareSections(la, imageA.data(), lb, imageB.data(), out);

    if (out.equal()) {
        // The images differ somewhere no comparison above looks: say where.
        SectionChange c;
        c.name = "Image";
        c.oldLength = imageA.size();
        c.newLength = imageB.size();
        // Images that differ only in length yield no range here; the two lengths set above then
        // carry the difference.
        RangeCollector(c).compare(imageA.data(), 0, c.oldLength, imageB.data(), 0, c.newLength);
        out.sections.push_back(std::move(c));
    }
    return out;
}

}  // namespace mzq
