// Damaged and crafted images: every load ends with its Boolean result and its log lines.
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "testSupport.h"

using namespace mzq;
using namespace mzqtest;

namespace {

const int32_t kHostileInts[] = {0, -1, 1, 2, 3, 64, 65, -64, 255, 0x7FFF, 10923, -10923, 46341,
                                std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                                0x7FC00000 /* NaN */, 0x00000001 /* subnormal */, 0x3F800000 /* 1.0f */};

Bytes mutate(const Bytes& original, std::mt19937& rng)
{
    Bytes b = original;
    std::uniform_int_distribution<int> kind(0, 4);
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !b.empty(); ++e) {
        const size_t at = rng() % b.size();
        switch (kind(rng)) {
        case 0: b[at] = static_cast<uint8_t>(rng()); break;
        case 1:
            if (at + 4 <= b.size())
                putInt32(b, static_cast<int64_t>(at), kHostileInts[rng() % std::size(kHostileInts)]);
            break;
        case 2: b.resize(at); break;
        case 3: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng())); break;
        default: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
        }
    }
    return b;
}

// Every load frames its work and reports a result that matches its last lines.
void expectOrderlyEnd(const TmzqSavedGame& sg, bool result)
{
    const auto all = messages(sg);
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all.back(), "Load file : Finish");
    EXPECT_EQ(all[all.size() - 2], result ? "Load file : Successful" : "Load file : Fail : Not loaded");
    EXPECT_EQ(sg.loaded(), result);
}

}  // namespace

TEST(HostileInput, RandomlyMutatedImagesLoadOrFailInOrder)
{
    SavedGameDescription rich = workedExample();
    rich.players[1] = PlayerSlot{1, 2, "Bot", 4};
    rich.goods = {"Coal", "Iron", "Wool"};
    rich.routeLevels = {{RouteEntry{2, 1, 3}, RouteEntry{1, 0, 0}}, {RouteEntry{2, 1, 0}}};
    rich.financials = {FinancialRecord{}, FinancialRecord{}};
    rich.financials[0].countedEntries = {"a", "bcd"};
    rich.financials[0].fixedEntries = 2;
    rich.financials[0].blocks = {Block{{"x"}, 1, 2.0f}, Block{{}, 3, 0.0f}};
    const Bytes seeds[] = {buildSavedGame(workedExample()).bytes, buildSavedGame(rich).bytes};

    std::mt19937 rng(20261215);
    int loaded = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes image = mutate(seeds[round % 2], rng);
        if (round % 5 == 0)
            image = gzipBytes(image, 1);
        if (round % 11 == 0 && image.size() > 20)
            image.resize(image.size() - 1 - rng() % 20);  // a cut-off gzip stream or image
        TmzqSavedGame sg;
        const bool result = loadBytes(sg, image);
        loaded += result;
        expectOrderlyEnd(sg, result);
        if (::testing::Test::HasFailure())
            FAIL() << "round " << round;
    }
    EXPECT_GT(loaded, 100) << "the mutations leave many images loadable";
}

TEST(HostileInput, CraftedImages)
{
    std::vector<Bytes> images;
    // Signature and version only; then every length field the maximum.
    images.push_back({'F', 'I', 'R', 'E', 181, 0, 0, 0});
    Bytes maxed = {'F', 'I', 'R', 'E', 181, 0, 0, 0};
    maxed.resize(400, 0xFF);
    for (size_t i = 8; i + 4 <= maxed.size(); i += 4)
        putInt32(maxed, static_cast<int64_t>(i), std::numeric_limits<int32_t>::max());
    images.push_back(maxed);
    // Every int32 the minimum: lengths that walk backwards.
    Bytes minimum = maxed;
    for (size_t i = 8; i + 4 <= minimum.size(); i += 4)
        putInt32(minimum, static_cast<int64_t>(i), std::numeric_limits<int32_t>::min());
    images.push_back(minimum);
    // All ones from position 8: status, counts and lengths of 1, markers that are subnormal.
    Bytes ones = maxed;
    for (size_t i = 8; i + 4 <= ones.size(); i += 4)
        putInt32(ones, static_cast<int64_t>(i), 1);
    images.push_back(ones);
    // A NaN end marker in every block of a long chain that runs off the end.
    SavedGameDescription d = workedExample();
    d.financials[0].blocks.assign(50, Block{{}, 0, std::numeric_limits<float>::quiet_NaN()});
    Bytes nan = buildSavedGame(d).bytes;
    nan.resize(nan.size() / 2);
    images.push_back(nan);

    for (const Bytes& image : images) {
        TmzqSavedGame sg;
        const bool result = loadBytes(sg, image);
        expectOrderlyEnd(sg, result);
    }
}
