/*
 * Compares pairs of games and checks how their differences are told: as changed fields, as changed
 * cells of a layer or the bitmap, or as byte ranges of a section. Most games are built as bytes
 * from a small worked example, loaded into models and handed to compareGames, old game first. The
 * later tests check describeSections, which divides an image into sections and parts and says
 * where and why it stopped in a damaged game. Plain numbers such as 242 or 1375 are positions in
 * the worked example, so changing the sizes in that example moves them.
 */
#include <cstdlib>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "gameDiff.h"
#include "gameSections.h"
#include "testSupport.h"

using namespace mzq;
using namespace mzqtest;

namespace mzq {

// These operators and printers stand in namespace mzq so that argument-dependent lookup finds them
// from inside std::vector's comparison and gtest; in the unnamed namespace below they would not be
// found there.
bool operator==(const FieldChange& a, const FieldChange& b)
{
    return a.slot == b.slot && a.name == b.name && a.text == b.text && a.oldValue == b.oldValue &&
           a.newValue == b.newValue && a.oldPosition == b.oldPosition && a.newPosition == b.newPosition;
}

// An entry prints as {-1 End year 1900->1950 at 246/249}, old position before new; slot -1 goes
// with a fact of the game and not of a player.
void PrintTo(const FieldChange& f, std::ostream* os)
{
    *os << "{" << f.slot << " " << f.name << " " << f.oldValue << "->" << f.newValue << " at " << f.oldPosition
        << "/" << f.newPosition << "}";
}

bool operator==(const ByteRange& a, const ByteRange& b)
{
    return a.oldStart == b.oldStart && a.newStart == b.newStart && a.length == b.length;
}

void PrintTo(const ByteRange& r, std::ostream* os)
{
    *os << "{" << r.oldStart << "," << r.newStart << "," << r.length << "}";
}

}  // namespace mzq

namespace {

// What is expected of one SectionChange. A section that only grew or shrank through a known field
// is listed with its two lengths and no ranges.
struct Section {
    std::string name;
    int64_t oldStart, oldLength, newStart, newLength;
    std::vector<ByteRange> ranges;
    int64_t moreRanges = 0;
};

struct Cells {
    int layer;
    std::string summary;  // as cellSummary gives it
};

// Puts count, box and largest change into one line to compare at once. The layer number and name
// are left out, so callers check these themselves.
std::string cellSummary(const CellChange& c)
{
    auto xy = [](int32_t x, int32_t y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; };
    return std::to_string(c.cells) + " in " + xy(c.left, c.top) + "-" + xy(c.right, c.bottom) + ", largest at " +
           xy(c.largestX, c.largestY) + ": " + std::to_string(c.oldValue) + " -> " + std::to_string(c.newValue);
}

struct DiffCase {
    const char* name;
    std::function<void(SavedGameDescription&)> edit;  // turns the worked example into the new game
    std::vector<FieldChange> fields;
    std::vector<Cells> layers;
    std::vector<Section> sections;
    // False when the maps differ in width, as cells then have no partner at the same x and y.
    bool layersComparable = true;
};

void PrintTo(const DiffCase& c, std::ostream* os)
{
    *os << c.name;
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
// calling test goes on with a model that did not load.
void loadDescription(TmzqSavedGame& sg, const SavedGameDescription& d)
{
    ASSERT_TRUE(loadBytes(sg, buildSavedGame(d).bytes));
}

// Cell i of layer n in the worked example holds n x 16 + i.
void setCell(SavedGameDescription& d, int layer, int32_t x, int32_t y, uint8_t value)
{
    // The old filler is copied out and held by the new one, so the other cells keep their values
    // and calls to setCell can be stacked.
    auto fill = d.fillLayer;
    d.fillLayer = [=](int n, int32_t w, uint8_t* cells) {
        fill(n, w, cells);
        // Layer 5, x 2, y 1 at width 4 is cell 1 x 4 + 2 = 6, which held 5 x 16 + 6 = 86 before.
        if (n == layer)
            cells[y * w + x] = value;
    };
}

}  // namespace

class GameDiffTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(GameDiffTest, FindsExactlyTheDifferences)
{
    const DiffCase& c = GetParam();
    SavedGameDescription newer = workedExample();
    // The Equal case has no edit, and calling an empty std::function would throw.
    if (c.edit)
        c.edit(newer);
    TmzqSavedGame a, b;
    loadDescription(a, workedExample());
    loadDescription(b, newer);

    const GameDiff d = compareGames(a, b);
    EXPECT_EQ(d.fields, c.fields);
    EXPECT_EQ(d.layersComparable, c.layersComparable);
    ASSERT_EQ(d.layers.size(), c.layers.size());
    for (size_t i = 0; i < c.layers.size(); ++i) {
        EXPECT_EQ(d.layers[i].layer, c.layers[i].layer);
        EXPECT_EQ(cellSummary(d.layers[i]), c.layers[i].summary);
    }
    ASSERT_EQ(d.sections.size(), c.sections.size());
    for (size_t i = 0; i < c.sections.size(); ++i) {
        const SectionChange& s = d.sections[i];
        EXPECT_EQ(s.name, c.sections[i].name);
        EXPECT_EQ(s.oldStart, c.sections[i].oldStart);
        EXPECT_EQ(s.oldLength, c.sections[i].oldLength);
        EXPECT_EQ(s.newStart, c.sections[i].newStart);
        EXPECT_EQ(s.newLength, c.sections[i].newLength);
        EXPECT_EQ(s.ranges, c.sections[i].ranges);
        EXPECT_EQ(s.moreRanges, c.sections[i].moreRanges);
    }
    // Cells that could not be compared also rule out equality.
    EXPECT_EQ(d.equal(), c.fields.empty() && c.layers.empty() && c.sections.empty() && c.layersComparable);
}

// Bytes of a known field are told as a field and not again as a range: a new start year gives no
// Era section. In DifferentWidths the 18 layers have 16 or 64 cells each, and with 40 other bytes
// the map section is 328 or 1192 bytes long.
INSTANTIATE_TEST_SUITE_P(
    Pairs, GameDiffTest,
    ::testing::Values(
        DiffCase{"Equal", nullptr, {}, {}, {}},
        DiffCase{"OneFact", [](SavedGameDescription& d) { d.startYear = 1840; },
                 {FieldChange{-1, "Start year", false, "1830", "1840", 242, 242}}, {}, {}},
        DiffCase{"OneCash", [](SavedGameDescription& d) { d.financials[0].cash = 260000; },
                 {FieldChange{0, "cash", false, "250000", "260000", 363, 363}}, {}, {}},
        DiffCase{"OneLayerCell", [](SavedGameDescription& d) { setCell(d, 5, 2, 1, 200); }, {},
                 {Cells{5, "1 in (2,1)-(2,1), largest at (2,1): 86 -> 200"}}, {}},
        // "Valley" to "Valleys": the scenario name section grows by one byte and every later
        // section moves by one, but only the name differs.
        DiffCase{"NameShiftsLaterPositions", [](SavedGameDescription& d) { d.scenarioName = "Valleys"; },
                 {FieldChange{-1, "Scenario name", true, "Valley", "Valleys", 141, 141}}, {},
                 {Section{"Scenario name", 137, 14, 137, 15, {}}}},
        DiffCase{"PlayerNameAndTimelineShift",
                 [](SavedGameDescription& d) {
                     // Three more letters push the end year from 246 to 249 and lengthen Players
                     // from 104 to 107 bytes. Sections that merely moved are not listed, and the
                     // name keeps its position 46 because it begins before the growth.
                     d.players[0].name = "Brandon";
                     d.endYear = 1950;
                 },
                 {FieldChange{-1, "End year", false, "1900", "1950", 246, 249},
                  FieldChange{0, "name", true, "Bram", "Brandon", 46, 46}},
                 {},
                 {Section{"Players", 33, 104, 33, 107, {}}}},
        DiffCase{"DifferentWidths", [](SavedGameDescription& d) { d.mapWidth = 8; },
                 {FieldChange{-1, "Map width", false, "4", "8", 1057, 1057}}, {},
                 {Section{"Map", 1045, 328, 1045, 1192, {}}}, false},
        DiffCase{"GoodsName", [](SavedGameDescription& d) { d.goods = {"Grail"}; }, {}, {},
                 {Section{"Goods", 151, 37, 151, 37, {ByteRange{163, 163, 1}}}}},
        // The last section grows: the bytes both have are compared, and the lengths differ.
        DiffCase{"LongerLastSection", [](SavedGameDescription& d) { d.industries = {0x01, 0x00, 0x03, 0x04}; },
                 {}, {}, {Section{"Industries and what follows", 1375, 2, 1375, 4, {ByteRange{1376, 1376, 1}}}}}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(GameDiff, RangesBeyondTheCapAreCounted)
{
    SavedGameDescription older = workedExample(), newer = workedExample();
    older.industries.assign(40, 0);
    newer.industries.assign(40, 0);
    // Even indexes 0 to 38 give 20 changed bytes, and index 1 makes 21. Bytes 0 to 2 then form one
    // range and the other 18 stand alone, so there are 19 ranges: 8 are listed and 11 counted.
    for (size_t i = 0; i < 40; i += 2)
        newer.industries[i] = 1;
    newer.industries[1] = 1;  // joins the first two ranges into one
    TmzqSavedGame a, b;
    loadDescription(a, older);
    loadDescription(b, newer);
    const GameDiff d = compareGames(a, b);
    ASSERT_EQ(d.sections.size(), 1u);
    const SectionChange& s = d.sections[0];
    EXPECT_FALSE(s.lengthsDiffer());
    EXPECT_EQ(s.differingBytes, 21);
    ASSERT_EQ(s.ranges.size(), GameDiff::kMaxRanges);
    EXPECT_EQ(s.ranges[0], (ByteRange{1375, 1375, 3}));
    EXPECT_EQ(s.ranges[1], (ByteRange{1379, 1379, 1}));
    EXPECT_EQ(s.moreRanges, 19 - 8);
}

TEST(GameDiff, LargestChangeAndBoxOfALayer)
{
    const int32_t w = 6;
    std::vector<uint8_t> a(w * w, 10), b = a;
    // Cells are stored row by row, at y x 6 + x. Changes of -10 and +10 tie by size; the one met
    // first in that order is kept, though the box still takes in all three cells.
    b[1 * w + 4] = 13;   // +3
    b[4 * w + 1] = 0;    // -10: the largest
    b[5 * w + 2] = 20;   // +10: as large, but later
    const CellChange c = compareLayerCells(a.data(), b.data(), w);
    EXPECT_EQ(cellSummary(c), "3 in (1,1)-(4,5), largest at (1,4): 10 -> 0");
}

// The row-wise comparison finds what a walk over every cell finds: count, box and the first of
// the largest changes, for changes anywhere from one cell to all of them.
TEST(GameDiff, LayerCellsAgreeWithACellByCellWalk)
{
    // An odd width leaves a remainder in each row for a comparison that takes several cells at a
    // time, and the "a column" case changes just the last cell of its rows.
    const int32_t w = 37;
    auto walk = [w](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        CellChange c;
        // Starting at 0 with a strict comparison keeps the first of equally large changes; a
        // changed cell differs by at least 1, so the first one always counts.
        int largest = 0;
        for (int32_t y = 0; y < w; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t was = a[size_t(y * w + x)], now = b[size_t(y * w + x)];
                if (was == now)
                    continue;
                // The first change sets all four sides. The top is not touched again, because rows
                // are walked downwards and no later change can lie above it.
                if (c.cells++ == 0) {
                    c.left = c.right = x;
                    c.top = c.bottom = y;
                }
                c.left = std::min(c.left, x);
                c.right = std::max(c.right, x);
                c.bottom = y;
                // The uint8_t operands are widened to int, so 10 to 0 gives 10 and not a wrapped
                // 246.
                if (std::abs(now - was) > largest) {
                    largest = std::abs(now - was);
                    c.largestX = x;
                    c.largestY = y;
                    c.oldValue = was;
                    c.newValue = now;
                }
            }
        return c;
    };
    // A fixed seed repeats the same cells in each run. The cases share this generator, so adding
    // or moving one changes the random values of those after it.
    std::mt19937 random(7);
    // Adding 1 to 255 modulo 256 can never give the old value back, so "every cell" changes all of
    // them; "scattered" may hit a cell twice or write the value it had.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"the first cell", [](std::vector<uint8_t>& b) { b.front() ^= 1; }},
        {"the last cell", [](std::vector<uint8_t>& b) { b.back() = uint8_t(b.back() + 255); }},
        {"a column", [w](std::vector<uint8_t>& b) { for (int32_t y = 3; y < 30; ++y) b[size_t(y * w + w - 1)] += 9; }},
        {"scattered", [&](std::vector<uint8_t>& b) { for (int i = 0; i < 60; ++i) b[random() % b.size()] = uint8_t(random()); }},
        {"every cell", [&](std::vector<uint8_t>& b) { for (uint8_t& v : b) v = uint8_t(v + 1 + random() % 255); }},
        {"none", [](std::vector<uint8_t>&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> a(size_t(w * w));
        for (uint8_t& v : a)
            v = uint8_t(random());
        std::vector<uint8_t> b = a;
        c.change(b);
        EXPECT_EQ(cellSummary(compareLayerCells(a.data(), b.data(), w)), cellSummary(walk(a, b)));
    }
}

TEST(GameDiff, BitmapCellsLowestBitFirstAndPaddingIgnored)
{
    // W = 3: nine cells in two bytes; the last seven bits of the second byte are padding.
    const uint8_t a[2] = {0x00, 0x00};
    const uint8_t b[2] = {0x20, 0xFE};  // bit 5: cell 5 (x 2, y 1)
    // A set bit has no size, so a bitmap change leaves the largest-change members at 0. The seven
    // bits set in 0xFE are past cell 8 and count for nothing.
    EXPECT_EQ(cellSummary(compareBitmapCells(a, b, 3)), "1 in (2,1)-(2,1), largest at (0,0): 0 -> 0");
}

TEST(GameDiff, BitmapOfTwoGames)
{
    const BuiltGame g = buildSavedGame(workedExample());
    Bytes changed = g.bytes;
    changed[static_cast<size_t>(g.at.uk1 + 1)] ^= 0x80;  // bit 15: cell 15 of 16, x 3, y 3
    TmzqSavedGame a, b;
    ASSERT_TRUE(loadBytes(a, g.bytes));
    ASSERT_TRUE(loadBytes(b, changed));
    const GameDiff d = compareGames(a, b);
    ASSERT_EQ(d.layers.size(), 1u);
    EXPECT_EQ(d.layers[0].name, "Bitmap");
    // -1 marks the bitmap, which has no layer number; its change shows here and not as a section
    // as well.
    EXPECT_EQ(d.layers[0].layer, -1);
    EXPECT_EQ(cellSummary(d.layers[0]), "1 in (3,3)-(3,3), largest at (0,0): 0 -> 0");
    EXPECT_TRUE(d.fields.empty());
    EXPECT_TRUE(d.sections.empty());
}

// A game cut inside its bitmap: only the cells both games hold are compared, the rest is told as
// not compared and why, and the game is said not to be whole.
TEST(GameDiff, ABitmapCutShortIsComparedAsFarAsBothHoldIt)
{
    const BuiltGame g = buildSavedGame(gameWithLayers(32));  // 1024 cells: 128 bytes of bitmap
    Bytes whole = g.bytes;
    for (int64_t i = g.at.uk1; i < g.at.industries; ++i)
        whole[size_t(i)] = 0xFF;  // every cell set, so that cells taken as zeros would differ
    // Copies the bytes before the given position and then applies the change, which may be left
    // out: an empty std::function tests as false.
    const auto cut = [&](int64_t at, std::function<void(Bytes&)> change = {}) {
        Bytes b(whole.begin(), whole.begin() + at);
        if (change)
            change(b);
        return b;
    };
    const int64_t uk1 = g.at.uk1;
    // Eight cells are compared per byte that both games hold: 3 bytes give 24 cells, 100 bytes
    // give 800. With both cut, the shorter one decides. The altered bit is bit 0 of byte 1, so
    // cell 8, which is x 8, y 0 at width 32.
    const struct {
        const char* what;
        Bytes oldGame, newGame;
        int64_t compared;
        std::string note;
        std::string cells;  // the bitmap's cell summary; empty: no bitmap cell differs
    } cases[] = {
        {"the new game cut", whole, cut(uk1 + 3), 24,
         "cells 24 to 1023 of 1024 not compared: the new game ends inside the bitmap (3 of its 128 bytes there)", ""},
        {"the old game cut", cut(uk1 + 100), whole, 800,
         "cells 800 to 1023 of 1024 not compared: the old game ends inside the bitmap (100 of its 128 bytes there)",
         ""},
        {"both cut", cut(uk1 + 5), cut(uk1 + 3), 24,
         "cells 24 to 1023 of 1024 not compared: both games end inside the bitmap (3 of its 128 bytes there)", ""},
        {"a change in what both hold", whole, cut(uk1 + 3, [&](Bytes& b) { b[size_t(uk1 + 1)] ^= 0x01; }), 24,
         "cells 24 to 1023 of 1024 not compared: the new game ends inside the bitmap (3 of its 128 bytes there)",
         "1 in (8,0)-(8,0), largest at (0,0): 0 -> 0"},
        {"cut where the bitmap begins", whole, cut(uk1), 0,
         "cells 0 to 1023 of 1024 not compared: the new game ends inside the bitmap (0 of its 128 bytes there)", ""},
        {"whole", whole, whole, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TmzqSavedGame a, b;
        ASSERT_TRUE(loadBytes(a, c.oldGame));
        ASSERT_TRUE(loadBytes(b, c.newGame));
        const GameDiff d = compareGames(a, b);
        EXPECT_TRUE(d.layersComparable);
        EXPECT_EQ(d.bitmapNote, c.note);
        // The count is tested only where something was left out; the 0 in the "whole" row is not
        // held against the result.
        if (!c.note.empty()) {
            EXPECT_EQ(d.bitmapCellsCompared, c.compared);
        }
        std::string cells;
        for (const CellChange& change : d.layers) {
            if (change.name == "Bitmap")
                cells = cellSummary(change);
            else
                ADD_FAILURE() << change.name << " differs";
        }
        EXPECT_EQ(cells, c.cells);
        EXPECT_EQ(d.oldComplete, c.oldGame.size() == whole.size());
        EXPECT_EQ(d.newComplete, c.newGame.size() == whole.size());
        EXPECT_EQ(d.oldIncompleteReason, a.incompleteReason());
        EXPECT_EQ(d.newIncompleteReason, b.incompleteReason());
        // A part that could not be compared rules out equality even when no differing cell was
        // found.
        EXPECT_EQ(d.equal(), c.note.empty());
    }
}

TEST(GameDiff, BytesTheToolMovesOverInsideInterpretedSections)
{
    const BuiltGame g = buildSavedGame(workedExample());
    Bytes changed = g.bytes;
    changed[10] ^= 1;                                    // header bytes after the version
    changed[static_cast<size_t>(g.at.cash[0] - 1)] ^= 1;  // last byte before the cash
    TmzqSavedGame a, b;
    ASSERT_TRUE(loadBytes(a, g.bytes));
    ASSERT_TRUE(loadBytes(b, changed));
    const GameDiff d = compareGames(a, b);
    EXPECT_TRUE(d.fields.empty());
    // The byte after the version and the one before the cash (363 - 1 = 362) belong to no field,
    // so they come back as ranges, in image order.
    ASSERT_EQ(d.sections.size(), 2u);
    EXPECT_EQ(d.sections[0].name, "Header");
    EXPECT_EQ(d.sections[0].ranges, (std::vector<ByteRange>{{10, 10, 1}}));
    EXPECT_EQ(d.sections[1].name, "Financials");
    EXPECT_EQ(d.sections[1].ranges, (std::vector<ByteRange>{{362, 362, 1}}));
}

TEST(GameDiff, LoadFailureGivesTheModelsReason)
{
    const BuiltGame g = buildSavedGame(workedExample());
    Bytes damaged = g.bytes;
    putInt32(damaged, g.at.routes, 0);
    TmzqSavedGame sg;
    EXPECT_FALSE(loadBytes(sg, damaged));
    EXPECT_EQ(loadFailureMessage(sg), "Set pointers : Fail : Could not determine route count");

    TmzqSavedGame good;
    ASSERT_TRUE(loadBytes(good, g.bytes));
    // An empty message is how a good load reads.
    EXPECT_EQ(loadFailureMessage(good), "");

    TmzqSavedGame missing;
    EXPECT_FALSE(missing.load("/nonexistent/folder/game.QuorvaleSavedGame"));
    EXPECT_EQ(loadFailureMessage(missing),
              "Load file : File not found.  Check filename : /nonexistent/folder/game.QuorvaleSavedGame");
}

// ---- sections ----

namespace {

// Checks that the sections follow each other from 0 with no gap or overlap, and that the parts do
// the same within each section. A section without parts passes only if its length is 0.
void expectBackToBack(const GameSections& s)
{
    int64_t at = 0;
    for (const LayoutSection& section : s.sections) {
        EXPECT_EQ(section.start, at) << section.name;
        int64_t partAt = section.start;
        for (const LayoutPart& p : section.parts) {
            EXPECT_EQ(p.start, partAt) << p.name;
            EXPECT_GE(p.end, p.start) << p.name;
            partAt = p.end;
        }
        EXPECT_EQ(partAt, section.end) << section.name;
        at = section.end;
    }
    // A walk that stopped early ends before the image does, so the end of the last section is held
    // against the size only when the walk is complete.
    if (s.complete) {
        EXPECT_EQ(at, s.imageSize);
    }
}

}  // namespace

TEST(GameSections, WorkedExampleGivesTheBuildersPositions)
{
    const BuiltGame g = buildSavedGame(workedExample());
    TmzqSavedGame sg;
    ASSERT_TRUE(loadBytes(sg, g.bytes));
    const GameSections s = describeSections(sg);
    EXPECT_TRUE(s.complete);
    EXPECT_TRUE(s.loaded);
    EXPECT_EQ(s.stopReason, "");
    expectBackToBack(s);

    // Most positions come from the builder that wrote the bytes, so the walk is checked against a
    // source other than itself.
    const struct {
        const char* name;
        int64_t start, end;
        const char* holds;
    } expected[] = {
        {"Header", 0, 24, "signature, version number"},
        {"Scenario file name", 24, 33, "5 bytes"},
        {"Players", g.at.players, g.at.scenarioName, "4 slots, 1 walked as occupied"},
        {"Scenario name", g.at.scenarioName, g.at.goods, "6 bytes"},
        {"Goods", g.at.goods, g.at.routes, "1 goods entry"},
        {"Routes", g.at.routes, g.at.era, "1 route, 1 level, 1 entry"},
        {"Era", g.at.era, g.at.financials, "the timeline, after a text of 0 bytes"},
        {"Financials", g.at.financials, g.at.tga, "1 record; blocks per record: 1"},
        {"Map", g.at.tga, g.at.uk1, "map width 4, 18 layers"},
        {"Bitmap", g.at.uk1, g.at.industries, "unknown section number 1"},
        {"Industries and what follows", g.at.industries, g.at.industries + 2, "not interpreted"},
    };
    ASSERT_EQ(s.sections.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(s.sections[i].name, expected[i].name);
        EXPECT_EQ(s.sections[i].start, expected[i].start) << expected[i].name;
        EXPECT_EQ(s.sections[i].end, expected[i].end) << expected[i].name;
        EXPECT_EQ(s.sections[i].holds, expected[i].holds) << expected[i].name;
    }
    // The walk's own pointers agree.
    EXPECT_EQ(s.sections[2].start, sg.pointers().players);
    EXPECT_EQ(s.sections[8].start, sg.pointers().tga);
    EXPECT_EQ(s.sections[10].start, sg.pointers().industries);

    EXPECT_EQ(s.positionOf("Start year"), g.at.startYear);
    EXPECT_EQ(s.positionOf("Current month"), g.at.currentMonth);
    EXPECT_EQ(s.positionOf("Record 0 cash"), g.at.cash[0]);
    EXPECT_EQ(s.positionOf("Map width"), g.at.mapWidth);
    EXPECT_EQ(s.positionOf("Layer 0"), g.at.layer(0));
    EXPECT_EQ(s.positionOf("Layer 17"), g.at.layer(17));
    const LayoutPart* layer = s.part("Layer 16");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->holds, "\"Vegetation\", 4 x 4 cells");
    EXPECT_EQ(layer->kind, PartKind::Layer);
    EXPECT_EQ(s.part("Slot 0 name")->holds, "\"Bram\"");
    EXPECT_EQ(s.part("Header bytes")->holds, "not interpreted");
    EXPECT_EQ(s.part("Record 0 block chain")->holds, "1 block and the tail, not interpreted");
}

TEST(GameSections, CountsOfALargerGame)
{
    SavedGameDescription d = workedExample();
    d.players[1] = PlayerSlot{1, 3, "Iron Duke", 2};
    d.goods = {"Coal", "Grain", "Steel"};
    // Three routes with only two levels leave one level missing, which still takes 8 bytes in the
    // image; the entries are 3 + 2 = 5.
    d.routeLevels = {{RouteEntry{1, 0, 3}, RouteEntry{2, 1, 2}, RouteEntry{0, 0, 0}},
                     {RouteEntry{2, 1, 0}, RouteEntry{0, 0, 0}}};
    // A copy of the first record, so what is not changed here stays valid; it goes with the second
    // occupied slot.
    FinancialRecord second = d.financials[0];
    second.blocks = {Block{{"q1"}, 2, 1.0f}, Block{{}, 0, 0.0f}};
    second.countedEntries = {"a", "bc"};
    d.financials.push_back(second);
    const BuiltGame g = buildSavedGame(d);
    TmzqSavedGame sg;
    ASSERT_TRUE(loadBytes(sg, g.bytes));
    const GameSections s = describeSections(sg);
    EXPECT_TRUE(s.complete);
    expectBackToBack(s);
    EXPECT_EQ(s.section("Players")->holds, "4 slots, 2 walked as occupied");
    EXPECT_EQ(s.section("Goods")->holds, "3 goods entries");
    EXPECT_EQ(s.section("Routes")->holds, "3 routes, 2 levels, 5 entries");
    EXPECT_EQ(s.section("Financials")->holds, "2 records; blocks per record: 1, 2");
    EXPECT_EQ(s.part("Route level 1")->holds, "2 route entries");
    EXPECT_EQ(s.part("Route bytes for missing levels")->length(), 8);
    EXPECT_EQ(s.part("Record 1 counted-entry list")->holds, "2 entries, not interpreted");
    EXPECT_EQ(s.positionOf("Record 1 cash"), g.at.cash[1]);
    EXPECT_EQ(s.section("Map")->start, g.at.tga);
}

TEST(GameSections, DamagedGamesStopWhereAndWhyTheWalkStopped)
{
    const BuiltGame g = buildSavedGame(workedExample());

    // A test of the model's walk fails: the sections before it and the model's own line.
    Bytes noGoods = g.bytes;
    putInt32(noGoods, g.at.goods, 0);
    TmzqSavedGame a;
    EXPECT_FALSE(loadBytes(a, noGoods));
    GameSections s = describeSections(a);
    EXPECT_FALSE(s.complete);
    EXPECT_FALSE(s.loaded);
    EXPECT_EQ(s.stoppedAt, g.at.goods);
    EXPECT_EQ(s.stopReason, "Set pointers : Fail : Could not determine goods count");
    EXPECT_EQ(s.loadFailure, s.stopReason);
    // Goods is listed with length 0, as its very first value, the count, was refused.
    ASSERT_EQ(s.sections.size(), 5u);
    EXPECT_EQ(s.sections.back().name, "Goods");
    EXPECT_EQ(s.sections.back().length(), 0);
    expectBackToBack(s);

    // Cut off inside layer 7: the model still loads, the walk says where the data ends.
    const int64_t cut = g.at.layer(7) + 5;
    // Layer 7 has 16 cells and only 5 are left. stoppedAt names the start of the part that did not
    // fit, the reason names the end of the data, and Layer 6 is the last part listed.
    const Bytes truncated(g.bytes.begin(), g.bytes.begin() + cut);
    TmzqSavedGame b;
    EXPECT_TRUE(loadBytes(b, truncated));
    s = describeSections(b);
    EXPECT_FALSE(s.complete);
    EXPECT_TRUE(s.loaded);
    EXPECT_EQ(s.stoppedAt, g.at.layer(7));
    EXPECT_EQ(s.stopReason, "The data ends at position " + std::to_string(cut) + ", inside Layer 7");
    EXPECT_EQ(s.sections.back().name, "Map");
    EXPECT_EQ(s.sections.back().parts.back().name, "Layer 6");
    expectBackToBack(s);

    // A negative counted-run length inside a financial record.
    Bytes negative = g.bytes;
    // A negative length would move the walk backwards, so it stops at the length itself.
    putInt32(negative, g.at.financials + 20, -8);
    TmzqSavedGame c;
    EXPECT_FALSE(loadBytes(c, negative));
    s = describeSections(c);
    EXPECT_EQ(s.stoppedAt, g.at.financials + 20);
    EXPECT_EQ(s.stopReason, "Negative length at position : " + std::to_string(g.at.financials + 20));

    // Not a saved game at all: nothing walked.
    TmzqSavedGame d;
    EXPECT_FALSE(loadBytes(d, Bytes{'N', 'O', 'P', 'E', 0, 0}));
    s = describeSections(d);
    // The signature test comes before the walk, so the reason is the load's and there is nothing
    // to lay out.
    EXPECT_TRUE(s.sections.empty());
    EXPECT_EQ(s.stopReason, "Load : Is saved game check failed : Not an MZQ saved game");
}

TEST(GameSections, LayersOfAGameWithoutFinancialRecords)
{
    SavedGameDescription d = workedExample();
    d.financials.clear();
    d.players[0].status = 1;
    const BuiltGame g = buildSavedGame(d);
    TmzqSavedGame sg;
    loadBytes(sg, g.bytes);
    const GameSections s = describeSections(sg);
    EXPECT_TRUE(s.complete);
    // A section with nothing in it is still listed, so Map begins where Financials begins.
    EXPECT_EQ(s.section("Financials")->length(), 0);
    EXPECT_EQ(s.section("Map")->start, g.at.tga);
    EXPECT_EQ(s.positionOf("Map width"), g.at.mapWidth);
    expectBackToBack(s);
}
