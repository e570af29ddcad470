/*
 * Saved games are built in memory, bent in one place, and loaded, to pin down where the layout
 * walk puts each section pointer or which line it logs when it gives up. A test edits the
 * description from workedExample() before buildSavedGame() when bytes and counts should agree, and
 * patches the built bytes afterwards when a count should contradict what follows it. The builder
 * also returns the offsets it wrote to (g.at), which tell the patches where to land. loadBytes()
 * then fills a TmzqSavedGame, whose pointers() and messages are checked. The last test calls
 * walkLayout() directly, with and without its listing.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "layoutWalk.h"
#include "testSupport.h"

using namespace mzq;
using namespace mzqtest;

namespace {

// The message logged right before "Load file : Fail : Not loaded".
std::string failureLine(const TmzqSavedGame& sg)
{
    // The wanted line is third from the end, so a failed load must log exactly one more message
    // after "Not loaded". With fewer than three messages the result is empty, and the comparison
    // in the test fails instead of reading out of range.
    const auto all = messages(sg);
    return all.size() >= 3 ? all[all.size() - 3] : std::string();
}

}  // namespace

// One way to break the walk: the int32 to overwrite, the value to put there, and the line that
// must be logged. The offset is a pointer to member because it is known only once the game has
// been built.
struct ScanFailure {
    const char* name;
    int64_t BuiltLayout::*field;  // where the patched int32 lies (nullptr: scenario file name length)
    int32_t value;
    const char* line;
};

// Found by googletest through its argument type; without it a failing case would be printed as raw
// bytes.
void PrintTo(const ScanFailure& c, std::ostream* os)
{
    *os << c.name;
}

class ScanFailureTest : public ::testing::TestWithParam<ScanFailure> {};

// Besides the logged line, this checks how far the load got: neither the walk's finish nor the
// start of the version check may be logged. The version and scenarioXML pointers are still set,
// even when the file name length at 24 is itself the bad value.
TEST_P(ScanFailureTest, EndsTheWalkWithItsLine)
{
    const ScanFailure& c = GetParam();
    const BuiltGame g = buildSavedGame(workedExample());
    Bytes patched = g.bytes;
    putInt32(patched, c.field ? g.at.*c.field : 24, c.value);
    TmzqSavedGame sg;
    EXPECT_FALSE(loadBytes(sg, patched));
    EXPECT_EQ(failureLine(sg), c.line);
    EXPECT_FALSE(hasMessage(sg, "Set pointers : Finish"));
    EXPECT_FALSE(hasMessage(sg, "Is correct version : Start"));
    EXPECT_EQ(sg.pointers().version, 4);
    EXPECT_EQ(sg.pointers().scenarioXML, 24);
}

// Every case writes 0, which none of these fields accepts. The case name becomes part of the test
// name, so it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    SevenTests, ScanFailureTest,
    ::testing::Values(
        ScanFailure{"ScenarioFilename", nullptr, 0, "Set pointers : Fail.  Could not determine scenario filename length"},
        ScanFailure{"FirstPlayerName", &BuiltLayout::firstPlayerNameLength, 0,
                    "Set pointers : Fail : Could not determine player name length"},
        ScanFailure{"ScenarioName", &BuiltLayout::scenarioName, 0, "Set pointers : Fail : Could not determine map name length"},
        ScanFailure{"GoodsCount", &BuiltLayout::goods, 0, "Set pointers : Fail : Could not determine goods count"},
        ScanFailure{"RouteCount", &BuiltLayout::routes, 0, "Set pointers : Fail : Could not determine route count"},
        ScanFailure{"MapDimension", &BuiltLayout::mapWidth, 0, "Set pointers : Fail : Could not determine TGA dimension"}),
    [](const auto& testCase) { return testCase.param.name; });

// The route count is rejected, yet the routes pointer is already 188: a position is recorded
// before the value there is judged. Sections after it stay at 0.
TEST(LayoutWalk, PointersBeforeTheFailingStepKeepTheirValues)
{
    const BuiltGame g = buildSavedGame(workedExample());
    Bytes patched = g.bytes;
    putInt32(patched, g.at.routes, 0);
    TmzqSavedGame sg;
    EXPECT_FALSE(loadBytes(sg, patched));
    EXPECT_EQ(sg.pointers().goods, 151);
    EXPECT_EQ(sg.pointers().routes, 188);
    EXPECT_EQ(sg.pointers().era, 0);
    EXPECT_EQ(sg.pointers().tga, 0);
}

// Both edges of the range are tried from each side: 1 and 64 pass, 0 and 65 fail.
TEST(LayoutWalk, GoodsNameLengthMustLieInOneTo64)
{
    const struct {
        int length;
        bool accepted;
    } cases[] = {{1, true}, {64, true}, {0, false}, {65, false}, {-1, false}};
    for (const auto& c : cases) {
        SavedGameDescription d = workedExample();
        // For 1, 64 and 65 the name really has that many characters, so 65 is refused for its
        // range and not for missing bytes. No string can have length 0 or -1 here and still leave
        // bytes to misread, so those cases use five characters and rely on the patch below.
        const std::string name(static_cast<size_t>(c.length > 0 ? c.length : 5), 'g');
        d.goods = {"Coal", name};
        const BuiltGame g = buildSavedGame(d);
        Bytes patched = g.bytes;
        putInt32(patched, g.at.goodsNameLengths[1], c.length);
        TmzqSavedGame sg;
        EXPECT_EQ(loadBytes(sg, patched), c.accepted) << c.length;
        if (!c.accepted) {
            EXPECT_EQ(failureLine(sg), "Set pointers : Fail : Length of goods name incorrect") << c.length;
        }
    }
}

// With -3 as the count, only the count's own 4 bytes are stepped over, so routes lies at goods +
// 4. The goods are cleared first so that the route section really begins there.
TEST(LayoutWalk, NegativeGoodsCountWalksNoEntries)
{
    SavedGameDescription d = workedExample();
    d.goods.clear();
    const BuiltGame g = buildSavedGame(d);
    Bytes patched = g.bytes;
    putInt32(patched, g.at.goods, -3);
    TmzqSavedGame sg;
    ASSERT_TRUE(loadBytes(sg, patched));
    EXPECT_EQ(sg.pointers().routes, sg.pointers().goods + 4);
}

TEST(LayoutWalk, RouteEntrySizes)
{
    // A first entry of the given kind and flag and next count, then a last entry of kind 0.
    const struct {
        // Kind 1 adds 4 bytes to the basic 20 whatever its flag. Kind 2 adds 4, and 4 more only
        // when the flag is exactly 1, so flag 7 still gives 24. Other kinds add nothing, nor does
        // any kind whose next count is zero or negative.
        uint8_t kind, flag;
        int32_t next;
        int64_t size;
    } cases[] = {
        {1, 0, 5, 24}, {1, 1, 5, 24}, {2, 1, 5, 28}, {2, 0, 5, 24}, {2, 7, 5, 24}, {0, 1, 5, 20}, {3, 1, 5, 20},
        {1, 0, 0, 20}, {2, 1, 0, 20}, {2, 1, -4, 20},
    };
    for (const auto& c : cases) {
        SavedGameDescription d = workedExample();
        d.routeLevels = {{RouteEntry{c.kind, c.flag, c.next}, RouteEntry{}}};
        TmzqSavedGame sg;
        ASSERT_TRUE(loadBytes(sg, buildSavedGame(d).bytes));
        // 16 bytes come first, then the two entries, 4 bytes for each of the three missing levels,
        // and 2 at the end. Kind 2 with flag 1 gives 16 + 28 + 20 + 12 + 2 = 78.
        EXPECT_EQ(sg.pointers().era - sg.pointers().routes, 16 + c.size + 20 + 12 + 2)
            << int(c.kind) << "/" << int(c.flag) << "/" << c.next;
    }
}

TEST(LayoutWalk, RouteLevelsArePaddedToFour)
{
    // Each level holds one 20-byte entry, and each level short of four costs 4 bytes: two levels
    // give 16 + 40 + 8 + 2 = 66. From four levels on there is no padding, so six give 138.
    const struct {
        int levels;
        int64_t length;
    } cases[] = {{1, 16 + 20 + 12 + 2}, {2, 16 + 40 + 8 + 2}, {4, 16 + 80 + 2}, {6, 16 + 120 + 2}};
    for (const auto& c : cases) {
        SavedGameDescription d = workedExample();
        d.routeLevels.assign(static_cast<size_t>(c.levels), {RouteEntry{}});
        TmzqSavedGame sg;
        ASSERT_TRUE(loadBytes(sg, buildSavedGame(d).bytes)) << c.levels;
        EXPECT_EQ(sg.pointers().era - sg.pointers().routes, c.length) << c.levels;
    }
}

TEST(LayoutWalk, NegativeRouteCountGivesOneEmptyLevel)
{
    SavedGameDescription d = workedExample();
    d.routeLevels.clear();
    d.routeCount = -2;
    TmzqSavedGame sg;
    // 16 bytes, no entries, three missing levels, then 2 bytes; the builder pads four.
    const BuiltGame g = buildSavedGame(d);
    Bytes bytes = g.bytes;
    // Drops one of the builder's four 4-byte pads, because the walk counts one level as present
    // but empty and expects only three.
    bytes.erase(bytes.begin() + g.at.routes + 16, bytes.begin() + g.at.routes + 20);
    ASSERT_TRUE(loadBytes(sg, bytes));
    EXPECT_EQ(sg.pointers().era - sg.pointers().routes, 16 + 12 + 2);
}

// With a record count of 0 the walk does not step past the count, so tga and financials are the
// same position. The mismatch with the players is only logged; the load still succeeds.
TEST(LayoutWalk, NoFinancialRecordsPutsTheMapAtTheCount)
{
    SavedGameDescription d = workedExample();
    d.financials.clear();
    d.recordCount = 0;
    TmzqSavedGame sg;
    ASSERT_TRUE(loadBytes(sg, buildSavedGame(d).bytes));
    EXPECT_EQ(sg.pointers().tga, sg.pointers().financials);
    EXPECT_EQ(sg.mapWidthHeight(), 4);
    EXPECT_TRUE(hasMessage(sg, "Read player info : Player count does not match record count in file"));
}

TEST(LayoutWalk, EndMarkerZeroOfEitherSignEndsTheChain)
{
    // Anything that is not zero must continue the chain, including the values a careless test gets
    // wrong: negative, infinite, the smallest denormal, and NaN, which compares unequal to
    // everything.
    const float markers[] = {1.0f, -2.5f, std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN()};
    // -0.0f equals 0.0f but has its sign bit set, so comparing the raw bits with 0 would miss it.
    for (const float zero : {0.0f, -0.0f}) {
        SavedGameDescription d = workedExample();
        d.financials[0].blocks = {Block{{}, 0, zero}};
        TmzqSavedGame sg;
        ASSERT_TRUE(loadBytes(sg, buildSavedGame(d).bytes));
        EXPECT_EQ(sg.pointers().tga, 1045);
    }
    for (const float marker : markers) {
        SavedGameDescription d = workedExample();
        d.financials[0].blocks = {Block{{"xy"}, 2, marker}, Block{{}, 0, 0.0f}};
        const BuiltGame g = buildSavedGame(d);
        TmzqSavedGame sg;
        ASSERT_TRUE(loadBytes(sg, g.bytes)) << marker;
        EXPECT_EQ(sg.pointers().tga, g.at.tga) << "another block follows " << marker;
        EXPECT_EQ(sg.player(0).cash, 250000);
    }
}

TEST(LayoutWalk, ImageEndingInsideTheBlockChainEndsIt)
{
    const BuiltGame g = buildSavedGame(workedExample());
    // The cut falls 10 bytes before the first marker, so that marker cannot be read. The chain
    // ends there without a line of its own, and the failure shows up at the next step, the map
    // dimension.
    Bytes cut(g.bytes.begin(), g.bytes.begin() + g.at.blockMarkers[0] - 10);
    TmzqSavedGame sg;
    EXPECT_FALSE(loadBytes(sg, cut));
    EXPECT_EQ(failureLine(sg), "Set pointers : Fail : Could not determine TGA dimension");
}

TEST(LayoutWalk, MapSectionAndBitmapSectionLengths)
{
    for (const int32_t w : {1, 2, 3, 4, 9, 512}) {
        SavedGameDescription d = workedExample();
        d.mapWidth = w;
        d.fillLayer = nullptr;
        TmzqSavedGame sg;
        ASSERT_TRUE(loadBytes(sg, buildSavedGame(d).bytes)) << w;
        // The bitmap takes one bit per tile, rounded up to whole bytes: width 3 has 9 tiles and
        // needs (9 - 1) / 8 + 1 = 2 bytes. For width 4 the map section is 40 + 18 x 16 = 328.
        const int64_t ww = int64_t(w) * w;
        EXPECT_EQ(sg.pointers().uk1 - sg.pointers().tga, 40 + 18 * ww) << w;
        EXPECT_EQ(sg.pointers().industries - sg.pointers().uk1, (ww - 1) / 8 + 1) << w;
    }
    TmzqSavedGame sg;
    ASSERT_TRUE(loadBytes(sg, buildSavedGame(workedExample()).bytes));
    EXPECT_EQ(sg.pointers().uk1 - sg.pointers().tga, 328);
    EXPECT_EQ(sg.pointers().industries - sg.pointers().uk1, 2);
}

TEST(LayoutWalk, MapSectionLengthWrapsIn32Bits)
{
    const BuiltGame g = buildSavedGame(workedExample());
    Bytes patched = g.bytes;
    // 10923 is the smallest width that overflows: 10922 gives 2147221536, which still fits, while
    // 10923 gives 2147614746, which wraps to -2147352550.
    putInt32(patched, g.at.mapWidth, 10923);  // 18 x W x W + 24 no longer fits in 32 bits
    TmzqSavedGame sg;
    ASSERT_TRUE(loadBytes(sg, patched));
    const int64_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(18u * 10923u * 10923u + 24u));
    EXPECT_EQ(wrapped, -2147352550);
    // Only the 18 x W x W + 24 part wraps; the 16 bytes before it are added in 64 bits. The bitmap
    // length below is not wrapped either.
    EXPECT_EQ(sg.pointers().uk1, g.at.tga + 16 + wrapped);
    EXPECT_EQ(sg.pointers().industries, sg.pointers().uk1 + (int64_t(10923) * 10923 - 1) / 8 + 1);
}

TEST(LayoutWalk, SecondSlotWithStatusTwoIs25BytesWhateverItsNameLengthHolds)
{
    const BuiltGame g = buildSavedGame(workedExample());
    Bytes patched = g.bytes;
    // The second slot starts 29 bytes into the players, and its name length lies 9 bytes into the
    // slot. If the walk used that length, scenarioName could not come out at 137.
    putInt32(patched, g.at.players + 29 + 9, 0x7FFFFFFF);
    TmzqSavedGame sg;
    ASSERT_TRUE(loadBytes(sg, patched));
    EXPECT_EQ(sg.pointers().scenarioName, 137);
}

TEST(LayoutWalk, NegativeLengthInsideTheFinancialRecordsFails)
{
    SavedGameDescription d = workedExample();
    d.financials[0].blocks = {Block{{"abcd"}, 0, 1.0f}, Block{}};
    const BuiltGame g = buildSavedGame(d);
    // The block's one counted entry: its length, 4 bytes, 4 more; then the fixed-entry count
    // and 16 bytes before the marker. A length of -64 would walk back and meet the marker again.
    const int64_t entryLength = g.at.blockMarkers[0] - 16 - 4 - 4 - 4 - 4;
    // Guards the offset arithmetic above: if the block layout changes, the test stops here instead
    // of patching some other field.
    ASSERT_EQ(getInt32(g.bytes, entryLength), 4);
    Bytes patched = g.bytes;
    putInt32(patched, entryLength, -64);
    TmzqSavedGame sg;
    EXPECT_FALSE(loadBytes(sg, patched));
    EXPECT_EQ(failureLine(sg), "Set pointers : Fail : Negative length at position : " + std::to_string(entryLength));
}

TEST(LayoutWalk, HugeCountsPastTheEndStopTheWalk)
{
    const BuiltGame g = buildSavedGame(workedExample());
    // A counted-entry list of two billion entries in a record whose bytes end right after it.
    const int64_t listCount = g.at.cash[0] + 44;
    ASSERT_EQ(getInt32(g.bytes, listCount), 0);
    // The image ends right after the count, so the count can be read but not one entry. The walk
    // has to notice the end by itself and not trust the count.
    Bytes patched(g.bytes.begin(), g.bytes.begin() + listCount + 4);
    putInt32(patched, listCount, std::numeric_limits<int32_t>::max());
    TmzqSavedGame sg;
    EXPECT_FALSE(loadBytes(sg, patched));
    // rfind with start 0 matches only at the beginning, so the position after the prefix is left
    // open.
    EXPECT_EQ(failureLine(sg).rfind("Set pointers : Fail : Walk passed the end of the data at position : ", 0), 0u)
        << failureLine(sg);

    // Two billion financial records.
    Bytes records = g.bytes;
    putInt32(records, g.at.financials, std::numeric_limits<int32_t>::max());
    TmzqSavedGame sg2;
    EXPECT_FALSE(loadBytes(sg2, records));
    EXPECT_EQ(failureLine(sg2).rfind("Set pointers : Fail : Walk passed the end of the data", 0), 0u)
        << failureLine(sg2);
}

// The listing rides on the walk: asking for it never changes where the walk goes, and every
// section it lists starts where the walk recorded that section.
TEST(OneWalk, TheListingNeverChangesTheWalk)
{
    const Bytes whole = buildSavedGame(workedExample()).bytes;
    // Every prefix is walked, from the empty image to the whole one, so the end of the data falls
    // once at each byte of the layout.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const TMemoryStream image = streamOf(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
        const LayoutWalk plain = walkLayout(image, false);
        const LayoutWalk listed = walkLayout(image, true);
        // Must be an ASSERT, since the loop below indexes both lists by the size of the first.
        ASSERT_EQ(plain.pointers.size(), listed.pointers.size());
        for (size_t i = 0; i < plain.pointers.size(); ++i)
            EXPECT_EQ(plain.pointers[i].position, listed.pointers[i].position);
        EXPECT_EQ(plain.failure, listed.failure);
        EXPECT_EQ(plain.position, listed.position);
        // Nothing after the start of the industries section is walked.
        EXPECT_EQ(listed.complete, cut >= 1375);
        Tpointers p;
        listed.recordIn(p);
        const std::pair<const char*, int64_t> starts[] = {{"Players", p.players}, {"Goods", p.goods},
                                                          {"Era", p.era},         {"Map", p.tga},
                                                          {"Bitmap", p.uk1}};
        for (const auto& [name, start] : starts) {
            // Only sections that were listed are compared, so a name missing from the listing is
            // not an error here.
            for (const LayoutSection& s : listed.sections) {
                if (s.name == name) {
                    EXPECT_EQ(s.start, start) << name;
                }
            }
        }
    }
}
