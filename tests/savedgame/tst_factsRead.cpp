// The facts-only read against the full load: the same facts, positions and log lines, with one
// line more when the rest of a gzip image was left uninflated, and no claim about completeness.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "savedGameBuilder.h"
#include "testSupport.h"
#include "unitMZQSavedGame.h"

using mzq::TmzqSavedGame;
using mzqtest::Bytes;

namespace {

// Every fact and position a load leaves, as one text.
std::string factsOf(const TmzqSavedGame& sg)
{
    std::ostringstream t;
    const mzq::Tpointers& p = sg.pointers();
    const mzq::Tera& e = sg.era();
    t << sg.loaded() << "|" << sg.scenario() << "|" << sg.scenarioXML() << "|" << sg.scenarioName() << "|"
      << sg.mapWidthHeight() << "|" << sg.difficulty() << "|" << sg.playerCount() << "\n"
      << p.version << " " << p.scenarioXML << " " << p.players << " " << p.scenarioName << " " << p.goods << " "
      << p.routes << " " << p.era << " " << p.financials << " " << p.tga << " " << p.uk1 << " " << p.industries
      << " " << p.cities << "\n"
      << e.startYear << "@" << e.startYearPointer << " " << e.endYear << "@" << e.endYearPointer << " "
      << e.currentMonth << "@" << e.currentMonthPointer << " " << e.currentYear << "@" << e.currentYearPointer
      << "\n";
    for (int i = 0; i < mzq::kPlayerSlots; ++i) {
        const mzq::Tplayer s = sg.player(i);
        t << s.id << " " << s.active << " " << s.bot << " " << s.difficulty << " " << s.name << " " << s.cash << "@"
          << s.cashPointer << " " << s.net << " " << s.expense.total << " " << s.expense.stations << " "
          << s.expense.trains << " " << s.expense.tracks << " " << s.expense.industries << " "
          << s.expense.maintenance << " " << s.revenue.total << " " << s.revenue.industries << " " << s.deliveries
          << "\n";
    }
    return t.str();
}

// The full load's messages as the facts-only read gives them: the completeness judgement goes, and
// when the rest was not read, one line says so before the success line.
std::vector<std::string> asFactsOnly(std::vector<std::string> full, const std::string& factsLine)
{
    std::vector<std::string> out;
    for (const std::string& m : full) {
        if (m.rfind("Load file : Incomplete : ", 0) == 0)
            continue;
        if (m == "Load file : Successful" && !factsLine.empty())
            out.push_back(factsLine);
        out.push_back(m);
    }
    return out;
}

Bytes cut(const Bytes& bytes, size_t length)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

mzqtest::SavedGameDescription withMap(mzqtest::SavedGameDescription d, int32_t w)
{
    d.mapWidth = w;
    d.fillLayer = [](int layer, int32_t width, uint8_t* cells) {
        for (int64_t i = 0; i < int64_t(width) * width; ++i)
            cells[i] = mzqtest::layerCell(layer, i);
    };
    return d;
}

mzqtest::SavedGameDescription allFourSlots()
{
    mzqtest::SavedGameDescription d = mzqtest::workedExample();
    d.players = {mzqtest::PlayerSlot{3, 1, "Ada", 7}, mzqtest::PlayerSlot{1, 2, "Bot Bertha", 8},
                 mzqtest::PlayerSlot{3, 4, "Cyd", 9}, mzqtest::PlayerSlot{1, 5, "", 10}};
    d.financials.assign(4, mzqtest::FinancialRecord{});
    for (int k = 0; k < 4; ++k) {
        d.financials[size_t(k)].cash = 1000 * (k + 1);
        d.financials[size_t(k)].net = -50 * k;
        d.financials[size_t(k)].countedEntries = {"a", "bc"};
        d.financials[size_t(k)].fixedEntries = k;
    }
    return d;
}

// Occupied, empty, occupied with two records: the third slot gets none.
mzqtest::SavedGameDescription slotWithoutRecord()
{
    mzqtest::SavedGameDescription d = mzqtest::workedExample();
    d.players = {mzqtest::PlayerSlot{3, 1, "Ada", 7}, mzqtest::PlayerSlot{}, mzqtest::PlayerSlot{1, 3, "Rob", 9},
                 mzqtest::PlayerSlot{}};
    d.financials.assign(2, mzqtest::FinancialRecord{});
    d.financials[1].cash = 777;
    return d;
}

}  // namespace

TEST(FactsRead, SameFactsAndLogLinesAsTheFullLoad)
{
    constexpr int32_t kW = 128;  // 18 layers of 16 KiB: the facts end long before the image does
    const mzqtest::BuiltGame example = mzqtest::buildSavedGame(mzqtest::workedExample());
    const mzqtest::BuiltGame big = mzqtest::buildSavedGame(withMap(mzqtest::workedExample(), kW));
    const mzqtest::BuiltGame four = mzqtest::buildSavedGame(withMap(allFourSlots(), kW));
    const mzqtest::BuiltGame noRecord = mzqtest::buildSavedGame(withMap(slotWithoutRecord(), kW));
    mzqtest::SavedGameDescription longEra = withMap(mzqtest::workedExample(), kW);
    longEra.eraText = std::string(300000, 'e');  // the facts lie beyond the first inflate step
    const mzqtest::BuiltGame farFacts = mzqtest::buildSavedGame(longEra);
    // A financial record whose list entry runs past the first inflate step: the walk moves over it
    // without reading it and next finds itself beyond the data held.
    mzqtest::SavedGameDescription longEntry = withMap(mzqtest::workedExample(), kW);
    longEntry.financials[0].countedEntries = {"a", std::string(200000, 'x'), "b"};
    const mzqtest::BuiltGame entryFacts = mzqtest::buildSavedGame(longEntry);

    const Bytes bigGzip = mzqtest::gzipBytes(big.bytes);
    Bytes badTrailer = bigGzip;  // the CRC-32 of the gzip trailer, checked only at the stream's end
    badTrailer[badTrailer.size() - 8] ^= 0xFF;
    Bytes badGoods = big.bytes;
    mzqtest::putInt32(badGoods, big.at.goodsNameLengths.at(0), 0);
    Bytes badDeflate = mzqtest::gzipBytes(example.bytes);
    badDeflate[10] = 0xFF;  // the first block header: a reserved block type
    Bytes notAGame = big.bytes;
    notAGame[3] = 'X';

    enum Expect { same, factsOnly };
    const struct {
        const char* scenario;
        Bytes file;
        Bytes reference;  // loaded in full for the comparison; empty: file itself
        Expect expect;
    } cases[] = {
        {"worked example, plain", example.bytes, {}, same},
        {"worked example, gzip: the whole image is the facts' start", mzqtest::gzipBytes(example.bytes), {}, same},
        {"all four slots, gzip", mzqtest::gzipBytes(four.bytes), {}, factsOnly},
        {"a slot without a financial record, gzip", mzqtest::gzipBytes(noRecord.bytes), {}, factsOnly},
        {"a large map, plain", big.bytes, {}, same},
        {"a large map, gzip", bigGzip, {}, factsOnly},
        {"facts past the first inflate step, gzip", mzqtest::gzipBytes(farFacts.bytes), {}, factsOnly},
        {"a list entry across the first inflate step, gzip", mzqtest::gzipBytes(entryFacts.bytes), {}, factsOnly},
        {"damaged after the facts: the gzip trailer", badTrailer, bigGzip, factsOnly},
        {"damaged after the facts: gzip cut in the layers", cut(mzqtest::gzipBytes(big.bytes, 0), size_t(big.at.layer(9))),
         {}, factsOnly},
        {"damaged after the facts: plain cut in the layers", cut(big.bytes, size_t(big.at.layer(3) + 5)), {}, same},
        {"damaged inside the facts: a goods name of length 0, gzip", mzqtest::gzipBytes(badGoods), {}, same},
        {"damaged inside the facts: deflate data", badDeflate, {}, same},
        {"damaged inside the facts: not a saved game, gzip", mzqtest::gzipBytes(notAGame), {}, same},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        TmzqSavedGame full, quick;
        const bool fullLoaded = mzqtest::loadBytes(full, c.reference.empty() ? c.file : c.reference);
        const bool quickLoaded = quick.loadFactsFromMemory(mzqtest::streamOf(c.file), "");
        EXPECT_EQ(quickLoaded, fullLoaded);
        EXPECT_EQ(factsOf(quick), factsOf(full));
        EXPECT_EQ(quick.factsOnly(), c.expect == factsOnly);
        if (c.expect == same) {
            EXPECT_EQ(mzqtest::messages(quick), mzqtest::messages(full));
            EXPECT_EQ(quick.complete(), full.complete());
            EXPECT_EQ(quick.loadFailure().empty(), full.loadFailure().empty());
        } else {
            const std::string line =
                "Load file : Facts only : Nothing after position " + std::to_string(quick.factsEnd()) +
                " was read or checked";
            EXPECT_EQ(mzqtest::messages(quick), asFactsOnly(mzqtest::messages(full), line));
            EXPECT_FALSE(quick.complete()) << "no claim that the rest is there";
            EXPECT_LT(quick.factsEnd(), full.image().size());
            EXPECT_GE(quick.factsEnd(), quick.pointers().tga + 16);
        }
    }
    // The trailer's damage is what the full load meets; the facts-only read never reaches it.
    TmzqSavedGame damaged;
    EXPECT_FALSE(mzqtest::loadBytes(damaged, badTrailer));
}

TEST(FactsRead, FromAFileAndNeverSaved)
{
    const mzqtest::BuiltGame big = mzqtest::buildSavedGame(withMap(allFourSlots(), 128));
    mzqtest::TempDir dir;
    const std::string path = dir.file("Four.QuorvaleSavedGame");
    const Bytes file = mzqtest::gzipBytes(big.bytes);
    mzqtest::writeFile(path, file);

    TmzqSavedGame full, quick;
    ASSERT_TRUE(full.load(path));
    ASSERT_TRUE(quick.loadFacts(path));
    EXPECT_EQ(quick.filename(), path);
    EXPECT_EQ(factsOf(quick), factsOf(full));
    EXPECT_TRUE(quick.factsOnly());

    // Only the start of the image is held: saving it would write a game without the rest.
    EXPECT_FALSE(quick.save(dir.file("Copy.QuorvaleSavedGame")));
    EXPECT_TRUE(mzqtest::hasMessage(quick, "Save : Failed with exception : Only the facts of this saved game were read"));
    EXPECT_EQ(mzqtest::readFileBytes(path), file);
    EXPECT_EQ(mzqtest::fileNames(dir.path()).count("Copy.QuorvaleSavedGame"), 0u);

    // A missing file fails as the full load does.
    TmzqSavedGame missingFull, missingQuick;
    EXPECT_FALSE(missingFull.load(dir.file("Gone.QuorvaleSavedGame")));
    EXPECT_FALSE(missingQuick.loadFacts(dir.file("Gone.QuorvaleSavedGame")));
    EXPECT_EQ(mzqtest::messages(missingQuick), mzqtest::messages(missingFull));
}
