// Saved games cut short: the load still succeeds, but the model says the image is not whole,
// where it ends and what lies beyond it, in one log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "savedGameBuilder.h"
#include "testSupport.h"
#include "unitMZQSavedGame.h"

using mzq::TmzqSavedGame;
using mzqtest::Bytes;

namespace {

constexpr int32_t kW = 32;

// The messages that begin "Load file : Incomplete : ".
std::vector<std::string> incompleteLines(const TmzqSavedGame& sg)
{
    std::vector<std::string> lines;
    for (const std::string& m : mzqtest::messages(sg)) {
        if (m.rfind("Load file : Incomplete : ", 0) == 0)
            lines.push_back(m);
    }
    return lines;
}

Bytes prefix(const Bytes& bytes, int64_t length)
{
    return Bytes(bytes.begin(), bytes.begin() + length);
}

}  // namespace

TEST(Completeness, CutShortGamesLoadButAreNotWhole)
{
    const mzqtest::BuiltGame game = mzqtest::buildSavedGame(mzqtest::gameWithLayers(kW));
    const mzqtest::BuiltLayout& at = game.at;
    const int64_t insideLayer5 = at.layer(5) + 10;
    const int64_t insideBitmap = at.uk1 + 3;
    const std::string layersThenBitmap = "; missing: the map layers, the bitmap section up to position " +
                                         std::to_string(at.industries);
    // A stored (level 0) gzip member inflates to exactly the bytes that are there: its 10-byte
    // header and 5-byte block header come first.
    const Bytes stored = mzqtest::gzipBytes(game.bytes, 0);
    const Bytes packed = mzqtest::gzipBytes(game.bytes);
    const struct {
        const char* scenario;
        Bytes file;
        std::string reason;  // empty: complete
    } cases[] = {
        {"the whole game, gzip", packed, ""},
        {"the whole game, plain", game.bytes, ""},
        {"gzip cut inside layer 5", prefix(stored, 15 + insideLayer5),
         "The gzip stream ends before its end, after " + std::to_string(insideLayer5) +
             " inflated bytes; the saved game ends at position " + std::to_string(insideLayer5) +
             ", inside the map layers (positions " + std::to_string(at.layer(0)) + " to " + std::to_string(at.uk1) +
             ")" + layersThenBitmap},
        {"plain game cut inside the bitmap section", prefix(game.bytes, insideBitmap),
         "The saved game ends at position " + std::to_string(insideBitmap) + ", inside the bitmap section (positions " +
             std::to_string(at.uk1) + " to " + std::to_string(at.industries) +
             "); missing: the bitmap section up to position " + std::to_string(at.industries)},
        {"plain game cut where the layers end", prefix(game.bytes, at.uk1),
         "The saved game ends at position " + std::to_string(at.uk1) + ", before the bitmap section (positions " +
             std::to_string(at.uk1) + " to " + std::to_string(at.industries) +
             "); missing: the bitmap section up to position " + std::to_string(at.industries)},
        {"gzip without its trailer", prefix(packed, int64_t(packed.size()) - 8),
         "The gzip stream ends before its end, after " + std::to_string(game.bytes.size()) + " inflated bytes"},
        {"gzip with half its trailer", prefix(packed, int64_t(packed.size()) - 4),
         "The gzip stream ends before its end, after " + std::to_string(game.bytes.size()) + " inflated bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        TmzqSavedGame sg;
        ASSERT_TRUE(mzqtest::loadBytes(sg, c.file)) << "the facts are still there";
        EXPECT_EQ(sg.complete(), c.reason.empty());
        EXPECT_EQ(sg.incompleteReason(), c.reason);
        const std::vector<std::string> lines = incompleteLines(sg);
        if (c.reason.empty()) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines, std::vector<std::string>{"Load file : Incomplete : " + c.reason});
        const std::vector<std::string> all = mzqtest::messages(sg);
        const auto line = std::find(all.begin(), all.end(), lines[0]);
        ASSERT_NE(line + 1, all.end());
        EXPECT_EQ(line[1], "Load file : Successful");
    }
}

// A map width whose section length wraps in the layout's 32-bit sizes leaves the layers and the
// bitmap no place: the game is not whole, and the reason names no position the walk made up.
TEST(Completeness, AMapWidthPastTheLayoutsSizesIsNotWhole)
{
    const mzqtest::BuiltGame game = mzqtest::buildSavedGame(mzqtest::gameWithLayers(kW));
    for (const int32_t width : {int32_t(0xEEEEEEEE), 10923, -10923, 20000, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(width);
        Bytes patched = game.bytes;
        mzqtest::putInt32(patched, game.at.mapWidth, width);
        TmzqSavedGame sg;
        ASSERT_TRUE(mzqtest::loadBytes(sg, patched));
        EXPECT_FALSE(sg.complete());
        EXPECT_EQ(sg.incompleteReason(),
                  "The map width " + std::to_string(width) +
                      " needs larger map layers than the layout's 32-bit sizes hold (a width of at most 10922 cells), so "
                      "the map layers from position " +
                      std::to_string(game.at.layer(0)) + " on cannot be placed; missing: the map layers, the bitmap section");
    }
    // The widest map that still fits is judged as any other.
    Bytes widest = game.bytes;
    mzqtest::putInt32(widest, game.at.mapWidth, 10922);
    TmzqSavedGame sg;
    ASSERT_TRUE(mzqtest::loadBytes(sg, widest));
    EXPECT_EQ(sg.incompleteReason().rfind("The saved game ends at position " + std::to_string(widest.size()) +
                                              ", inside the map layers (positions " + std::to_string(game.at.layer(0)) +
                                              " to " + std::to_string(game.at.layer(0) + 18 * int64_t(10922) * 10922) + ")",
                                          0),
              0u)
        << sg.incompleteReason();
}

// A compressed game cut at 90 % of its file, as a download or a full disk leaves it.
TEST(Completeness, GzipCutAtNinetyPercent)
{
    const mzqtest::BuiltGame game = mzqtest::buildSavedGame(mzqtest::gameWithLayers(kW));
    const Bytes packed = mzqtest::gzipBytes(game.bytes);
    TmzqSavedGame sg;
    ASSERT_TRUE(mzqtest::loadBytes(sg, prefix(packed, int64_t(packed.size()) * 9 / 10)));
    EXPECT_FALSE(sg.complete());
    EXPECT_LT(sg.image().size(), int64_t(game.bytes.size()));
    EXPECT_EQ(sg.incompleteReason().rfind("The gzip stream ends before its end, after " +
                                              std::to_string(sg.image().size()) + " inflated bytes; the saved game ends at position ",
                                          0),
              0u)
        << sg.incompleteReason();
}

// A new load starts whole again.
TEST(Completeness, ALaterLoadForgetsAnEarlierCut)
{
    const mzqtest::BuiltGame game = mzqtest::buildSavedGame(mzqtest::gameWithLayers(kW));
    TmzqSavedGame sg;
    ASSERT_TRUE(mzqtest::loadBytes(sg, prefix(mzqtest::gzipBytes(game.bytes, 0), 15 + game.at.layer(9))));
    ASSERT_FALSE(sg.complete());
    ASSERT_TRUE(mzqtest::loadBytes(sg, mzqtest::gzipBytes(game.bytes)));
    EXPECT_TRUE(sg.complete());
    EXPECT_EQ(sg.incompleteReason(), "");
}
