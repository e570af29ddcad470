/*
 * Builds saved games as bytes, loads them through TmzqSavedGame, and compares the resulting model
 * and its log with what the bytes should give. A typical test starts from workedExample(), changes
 * a field, turns it into bytes with buildSavedGame and loads them from a file or through
 * loadBytes. Some tests patch the built bytes with putInt32 to reach states checked only after the
 * section pointers are set. The log shows how far a load came, so failure tests look near its end:
 * the reason stands before "Load file : Fail : Not loaded", which "Load file : Finish" follows.
 */
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "testSupport.h"

using namespace mzq;
using namespace mzqtest;

namespace {

// Keeps the messages that begin with prefix, in their order. rfind with position 0 can match only
// at the very start, so a message that merely contains the prefix further on is left out.
std::vector<std::string> withPrefix(const std::vector<std::string>& all, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& m : all) {
        if (m.rfind(prefix, 0) == 0)
            out.push_back(m);
    }
    return out;
}

}  // namespace

// A model that has loaded nothing already counts one player, whereas a reset during load brings
// the count to 0 (see FailingSecondLoadKeepsWhatResetLeaves). Its log is empty, so lastMessage has
// nothing to return and throws.
TEST(Model, FreshModel)
{
    TmzqSavedGame sg;
    EXPECT_EQ(sg.playerCount(), 1);
    EXPECT_FALSE(sg.loaded());
    EXPECT_FALSE(sg.changed());
    EXPECT_EQ(sg.filename(), "");
    EXPECT_EQ(sg.difficulty(), "Train Table");
    EXPECT_TRUE(sg.log().empty());
    EXPECT_THROW(sg.lastMessage(), std::out_of_range);
    EXPECT_EQ(sg.player(0).id, 0);
    EXPECT_EQ(sg.player(7).id, -1) << "outside the four slots an empty slot";
}

TEST(Model, WorkedExampleFromAFile)
{
    TempDir dir;
    const std::string path = dir.file("example.QuorvaleSavedGame");
    writeFile(path, buildSavedGame(workedExample()).bytes);

    TmzqSavedGame sg;
    ASSERT_TRUE(sg.load(path));
    // The pointers are byte offsets into the image, and each section's length moves the later
    // ones. The XML name's length field sits at 24 and its 5 characters at 28, so players start at
    // 33. Slot 0 takes 25 bytes plus the 4 of "Bram" and the three empty slots 25 each, which puts
    // the scenario name at 33 + 29 + 75 = 137.
    const Tpointers& p = sg.pointers();
    EXPECT_EQ(p.version, 4);
    EXPECT_EQ(p.scenarioXML, 24);
    EXPECT_EQ(p.players, 33);
    EXPECT_EQ(p.scenarioName, 137);
    EXPECT_EQ(p.goods, 151);
    EXPECT_EQ(p.routes, 188);
    EXPECT_EQ(p.era, 238);
    EXPECT_EQ(p.financials, 307);
    EXPECT_EQ(p.tga, 1045);
    // The layers begin 40 bytes after tga and there are 18 of them, each 4 x 4 cells here: 1045 +
    // 40 + 18 * 16 = 1373.
    EXPECT_EQ(p.uk1, 1373);
    EXPECT_EQ(p.industries, 1375);
    // The load sets no cities pointer for this game, and the expected log below has no line for
    // one.
    EXPECT_EQ(p.cities, 0);

    EXPECT_TRUE(sg.loaded());
    EXPECT_EQ(sg.filename(), path);
    EXPECT_EQ(sg.scenarioXML(), "A.xml");
    EXPECT_EQ(sg.scenario(), "A");
    EXPECT_EQ(sg.scenarioName(), "Valley");
    EXPECT_EQ(sg.mapWidthHeight(), 4);
    EXPECT_EQ(sg.startYear(), 1830);
    EXPECT_EQ(sg.endYear(), 1900);
    EXPECT_EQ(sg.currentMonth(), 3);
    EXPECT_EQ(sg.currentYear(), 1835);
    // The era pointers are positions in the whole image, not offsets within the era section: the
    // start year lies 4 bytes past 238 and the end year 8 bytes past it.
    EXPECT_EQ(sg.era().startYearPointer, 242);
    EXPECT_EQ(sg.era().endYearPointer, 246);
    EXPECT_EQ(sg.era().currentMonthPointer, 279);
    EXPECT_EQ(sg.era().currentYearPointer, 283);
    EXPECT_EQ(sg.playerCount(), 1);
    EXPECT_EQ(sg.difficulty(), "Investor");

    const Tplayer p0 = sg.player(0);
    EXPECT_TRUE(p0.active);
    EXPECT_FALSE(p0.bot);
    EXPECT_EQ(p0.name, "Bram");
    EXPECT_EQ(p0.id, 0);
    EXPECT_EQ(p0.cash, 250000);
    // The first financial record's cash lies 56 bytes into the section at 307. The pointer is
    // absolute, like those of the era.
    EXPECT_EQ(p0.cashPointer, 363);
    EXPECT_EQ(p0.net, 400000);
    EXPECT_EQ(p0.expense.stations, 1000);
    EXPECT_EQ(p0.expense.trains, 2000);
    EXPECT_EQ(p0.expense.tracks, 3000);
    EXPECT_EQ(p0.expense.industries, 4000);
    EXPECT_EQ(p0.expense.maintenance, 500);
    EXPECT_EQ(p0.expense.total, 10500);
    EXPECT_EQ(p0.revenue.total, 22000);
    EXPECT_EQ(p0.deliveries, 42);
    EXPECT_EQ(p0.revenue.industries, 1200);
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(sg.player(i).active);
        EXPECT_EQ(sg.player(i).id, -1);
    }

    // The full log pins the order of the steps. Pointers are set first because the readers take
    // their positions from them, and the version is checked before any section is read. Player
    // slots are read in full before the financial values, which need the number of active players.
    const std::vector<std::string> expectedLog = {
        "Reset object : Start",
        "Reset object : Finish",
        "Load file : Start",
        "Load file : Attempting to load " + path,
        "Load file : Check for compression and decompress if so",
        "Load file : Check saved game header to determine if it is an actual MZQ Saved Game",
        "Set pointers : Start",
        "Setting version pointer at position : 4",
        "Setting scenario XML pointer at position : 24",
        "Setting players pointer at position : 33",
        "Setting scenario name pointer at position : 137",
        "Setting goods pointer at position : 151",
        "Setting routes pointer at position : 188",
        "Setting era pointer at position : 238",
        "Setting financials pointer at position : 307",
        "Setting tga pointer at position : 1045",
        "Setting unknown section number 1 pointer at position : 1373",
        "Setting industries pointer at position : 1375",
        "Set pointers : Finish",
        "Is correct version : Start",
        "Get version : Start",
        "Reading version at position : 4",
        "Get version : Finish",
        "Is correct version : Finish",
        "Read era data : Start",
        "Reading start year at position : 242",
        "Reading end year at position : 246",
        "Reading current month at position : 279",
        "Reading current year at position : 283",
        "Read era data : Finish",
        "Read scenario data : Start",
        "Reading scenario XML filename at position : 28",
        "Reading scenario name at position : 141",
        "Read scenario data : Finish",
        "Read player info : Start",
        "Reading player 0 status at position : 33",
        "Reading player 0 difficulty at position : 37",
        "Reading player 0 name at position : 42",
        "Reading player 0 id at position : 54",
        "Reading player 1 status at position : 62",
        "Reading player 2 status at position : 87",
        "Reading player 3 status at position : 112",
        "Reading player 0 cash balance at position : 363",
        "Reading player 0 net worth at position : 367",
        "Reading player 0 station expense at position : 375",
        "Reading player 0 train expense at position : 379",
        "Reading player 0 track expense at position : 383",
        "Reading player 0 industry expense at position : 387",
        "Reading player 0 maintenance expense at position : 399",
        "Reading player 0 total expense at position : 415",
        "Reading player 0 total revenue at position : 419",
        "Reading player 0 delivery total at position : 423",
        "Reading player 0 industry revenue at position : 427",
        "Read player info : Finish",
        "Read map width/height : Start",
        "Reading map width/height at position : 1057",
        "Read map width/height : Finish",
        "Load file : Successful",
        "Load file : Finish",
    };
    EXPECT_EQ(messages(sg), expectedLog);

    // Every line is the date-time prefix, " | ", then the message.
    const std::string last = sg.lastMessage();
    ASSERT_GT(last.size(), std::string(" | Load file : Finish").size());
    // The expected tail is 21 characters long, 3 for the separator and 18 for the message.
    // Comparing only the tail keeps the test independent of the clock.
    EXPECT_EQ(last.substr(last.size() - 21), " | Load file : Finish");
    EXPECT_NE(last.find_first_of("0123456789"), std::string::npos);
}

// Pointers and image size must match the plain game, which shows that the model keeps the
// decompressed bytes and that positions count from their start, not from that of the gzip file.
TEST(Model, GzipWrappedGameLoadsLikeThePlainOne)
{
    TempDir dir;
    const std::string path = dir.file("example.QuorvaleSavedGame");
    const Bytes plain = buildSavedGame(workedExample()).bytes;
    writeFile(path, gzipBytes(plain));
    TmzqSavedGame sg;
    ASSERT_TRUE(sg.load(path));
    EXPECT_EQ(sg.pointers().industries, 1375);
    EXPECT_EQ(sg.image().size(), static_cast<int64_t>(plain.size()));
}

// A directory is reported as a file not found, just like a missing path. The load stops before the
// "Attempting to load" line, so neither case reaches the decompress or signature steps.
TEST(Model, MissingFileAndDirectoryGiveTheSameSequence)
{
    TempDir dir;
    for (const std::string& name : {dir.file("missing.QuorvaleSavedGame"), dir.path()}) {
        TmzqSavedGame sg;
        EXPECT_FALSE(sg.load(name));
        const std::vector<std::string> expected = {
            "Reset object : Start",
            "Reset object : Finish",
            "Load file : Start",
            "Load file : File not found.  Check filename : " + name,
            "Load file : Fail : Not loaded",
            "Load file : Finish",
        };
        EXPECT_EQ(messages(sg), expected) << name;
    }
}

// The third case is a gzip stream of only five bytes, so the signature check has to work on the
// decompressed data and must not need more than the four letters and the byte after them.
TEST(Model, EmptyFileAndOlderVersionFailTheSignatureCheck)
{
    TempDir dir;
    const struct {
        Bytes bytes;
        const char* line;
    } cases[] = {
        {{}, "Load : Is saved game check failed : Not an MZQ saved game"},
        {{'F', 'I', 'R', 'E', 174, 0, 0, 0}, "Load : Is saved game check failed : Older version.  Unsupported"},
        {gzipBytes({'F', 'I', 'R', 'E', 174}), "Load : Is saved game check failed : Older version.  Unsupported"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("game");
        writeFile(path, c.bytes);
        TmzqSavedGame sg;
        EXPECT_FALSE(sg.load(path));
        const auto all = messages(sg);
        // The size is unsigned, so subtracting 3 from a shorter log would wrap to a huge index.
        // The fatal assertion ends the test before that can happen.
        ASSERT_GE(all.size(), 3u);
        EXPECT_EQ(all[all.size() - 3], c.line);
        EXPECT_EQ(all[all.size() - 2], "Load file : Fail : Not loaded");
    }
}

TEST(Model, BadDeflateDataFailsTheDecompressStep)
{
    TmzqSavedGame sg;
    // The first ten bytes form a complete gzip header, so the data is taken for compressed. The
    // deflate stream then starts with 0xFF, whose block type bits are both set, a reserved value
    // that zlib answers with a data error.
    EXPECT_FALSE(loadBytes(sg, {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(hasMessage(sg, "Load file : Decompress check failed : Could not decompress : data error"));
}

// The signature step looks at one byte of the version, while the later version check compares the
// whole number. 437 is 256 + 181, so it passes the first and fails the second, after the pointers
// are set but before any era data is read.
TEST(Model, VersionMustMatchInFull)
{
    Bytes game = buildSavedGame(workedExample()).bytes;
    putInt32(game, 4, 437);  // low byte 181 passes the signature test
    TmzqSavedGame sg;
    EXPECT_FALSE(loadBytes(sg, game));
    const auto all = messages(sg);
    EXPECT_TRUE(hasMessage(sg, "Set pointers : Finish"));
    EXPECT_TRUE(hasMessage(sg, "Is correct version : Fail : Version number incorrect : 437"));
    EXPECT_FALSE(hasMessage(sg, "Read era data : Start"));
    EXPECT_EQ(all[all.size() - 3], "Is correct version : Finish");
}

#ifdef _WIN32
// Another handle open for writing (no sharing) keeps readers out with the system's message.
TEST(Model, FileLockedForWritingByAnotherProgramFails)
{
    TempDir dir;
    const std::string path = dir.file("locked.QuorvaleSavedGame");
    writeFile(path, buildSavedGame(workedExample()).bytes);
    // A share mode of 0 refuses every other open of the file while this handle lives, even from
    // the same process, so the load's own open fails with a sharing violation.
    const HANDLE writer = CreateFileW(pathOf(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);

    TmzqSavedGame sg;
    EXPECT_FALSE(sg.load(path));
    const auto all = messages(sg);
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[all.size() - 3], "Load file : Failed with exception : " + windowsErrorText(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(all[all.size() - 2], "Load file : Fail : Not loaded");
    // The handle must be closed before the second load, which uses the same model and shows that a
    // failed load doesn't prevent a later one.
    CloseHandle(writer);
    EXPECT_TRUE(sg.load(path)) << "readers share the file once the writer is gone";
}
#else
TEST(Model, FileLockedForWritingByAnotherProgramFails)
{
    TempDir dir;
    const std::string path = dir.file("locked.QuorvaleSavedGame");
    writeFile(path, buildSavedGame(workedExample()).bytes);
    const int writer = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    // flock is advisory and would not stop a plain read, so the load fails only because it asks
    // for a lock of its own. The lock belongs to this open file, not to the process, so both sides
    // can conflict within one test. Closing the descriptor releases it.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    TmzqSavedGame sg;
    EXPECT_FALSE(sg.load(path));
    const auto all = messages(sg);
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[all.size() - 3], "Load file : Failed with exception : Resource temporarily unavailable");
    EXPECT_EQ(all[all.size() - 2], "Load file : Fail : Not loaded");
    ::close(writer);
    EXPECT_TRUE(sg.load(path)) << "readers share the file once the writer is gone";
}
#endif

// A load sets the filename without the "Setting filename to" line, so that line in a log points to
// a call of setFilename.
TEST(Model, FilenameSetterLogsAndLoadDoesNot)
{
    TmzqSavedGame sg;
    ASSERT_TRUE(loadBytes(sg, buildSavedGame(workedExample()).bytes));
    EXPECT_EQ(withPrefix(messages(sg), "Setting filename to").size(), 0u);
    sg.setFilename("other.QuorvaleSavedGame");
    EXPECT_EQ(messages(sg).back(), "Setting filename to other.QuorvaleSavedGame");
    EXPECT_EQ(sg.filename(), "other.QuorvaleSavedGame");
}

// shareLog adds the whole log behind what the list already holds and doesn't remember what it
// handed over before. With n log lines, two calls give 1 + 2n entries, and the second copy starts
// at index 1 + n.
TEST(Model, ShareLogAppends)
{
    TmzqSavedGame sg;
    sg.load("/nonexistent/x");
    std::vector<std::string> lines = {"earlier"};
    sg.shareLog(lines);
    sg.shareLog(lines);
    ASSERT_EQ(lines.size(), 1 + 2 * sg.log().size());
    EXPECT_EQ(lines[0], "earlier");
    EXPECT_EQ(lines[1], sg.log()[0]);
    EXPECT_EQ(lines[1 + sg.log().size()], sg.log()[0]);
}

// The reset at the start of a load clears the loaded flag, filename, pointers, player count and
// each slot's active flag and id. Scenario name, map width and player names stay from the previous
// game, so after a failed load a caller has to look at loaded() before using them.
TEST(Model, FailingSecondLoadKeepsWhatResetLeaves)
{
    TmzqSavedGame sg;
    ASSERT_TRUE(loadBytes(sg, buildSavedGame(workedExample()).bytes));
    EXPECT_FALSE(sg.load("/nonexistent/game"));
    EXPECT_FALSE(sg.loaded());
    EXPECT_EQ(sg.filename(), "");
    EXPECT_EQ(sg.playerCount(), 0);
    EXPECT_EQ(sg.scenarioName(), "Valley");
    EXPECT_EQ(sg.mapWidthHeight(), 4);
    EXPECT_EQ(sg.player(0).name, "Bram");
    EXPECT_FALSE(sg.player(0).active);
    EXPECT_EQ(sg.player(0).id, -1);
    EXPECT_EQ(sg.pointers().tga, 0);
}

// "Big.Map.xml" gives "Big", because the first full stop counts and not the last. Without a full
// stop the result is empty rather than the whole name, the same as for a name that begins with
// one.
TEST(Model, ScenarioIsTheFileNameUpToItsFirstFullStop)
{
    const struct {
        const char* xml;
        const char* scenario;
    } cases[] = {{"Big.Map.xml", "Big"}, {"NoDot", ""}, {".hidden.xml", ""}, {"x.", "x"}};
    for (const auto& c : cases) {
        SavedGameDescription d = workedExample();
        d.scenarioXML = c.xml;
        TmzqSavedGame sg;
        ASSERT_TRUE(loadBytes(sg, buildSavedGame(d).bytes)) << c.xml;
        EXPECT_EQ(sg.scenario(), c.scenario) << c.xml;
        EXPECT_EQ(sg.scenarioXML(), c.xml);
    }
}

// Status 1 is an active bot and 3 an active human, while 0 and 2 leave the slot inactive with id
// -1, even though the record with status 0 carries id 13. Cash 77 comes from the second record and
// lands in slot 1.
TEST(Model, SlotStatusDecidesActiveAndBot)
{
    SavedGameDescription d = workedExample();
    d.players = {PlayerSlot{1, 4, "Bot", 11}, PlayerSlot{3, 0, "Human", 12}, PlayerSlot{0, 0, "Zero", 13},
                 PlayerSlot{2, 0, "", 0}};
    // Status 0 is walked as occupied but not counted: two records for two active slots.
    d.financials = {FinancialRecord{}, FinancialRecord{}};
    d.financials[1].cash = 77;
    TmzqSavedGame sg;
    ASSERT_TRUE(loadBytes(sg, buildSavedGame(d).bytes));
    const struct {
        bool active, bot;
        int32_t id;
    } expected[] = {{true, true, 11}, {true, false, 12}, {false, false, -1}, {false, false, -1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sg.player(i).active, expected[i].active) << i;
        EXPECT_EQ(sg.player(i).bot, expected[i].bot) << i;
        EXPECT_EQ(sg.player(i).id, expected[i].id) << i;
    }
    EXPECT_EQ(sg.playerCount(), 2);
    EXPECT_EQ(sg.difficulty(), "Tycoon");
    EXPECT_EQ(sg.player(1).cash, 77);
}

// Two occupied slots match two records, so the count check passes, and record i then goes to slot
// i without regard to who sits there. Cash 200 therefore ends up in empty slot 1 and not with
// "Third" in slot 2.
TEST(Model, RecordsFillSlotsByOrderAlone)
{
    SavedGameDescription d = workedExample();
    d.players = {PlayerSlot{3, 0, "First", 1}, PlayerSlot{2, 0, "", 0}, PlayerSlot{3, 0, "Third", 3}, PlayerSlot{}};
    d.financials = {FinancialRecord{}, FinancialRecord{}};
    d.financials[0].cash = 100;
    d.financials[1].cash = 200;
    TmzqSavedGame sg;
    ASSERT_TRUE(loadBytes(sg, buildSavedGame(d).bytes));
    EXPECT_EQ(sg.playerCount(), 2);
    EXPECT_EQ(sg.player(0).cash, 100);
    EXPECT_EQ(sg.player(1).cash, 200) << "record 1 fills slot 1, although slot 1 is empty";
    EXPECT_EQ(sg.player(2).cash, 0) << "the occupied slot at the end receives none";
}

// Two active players face three records. The financial values are then skipped altogether, not
// read as far as they match: no cash line is logged and cash stays 0 instead of 999.
TEST(Model, RecordCountMismatchIsLoggedAndTheLoadSucceeds)
{
    SavedGameDescription d = workedExample();
    d.players[1] = PlayerSlot{3, 0, "Second", 2};
    d.financials = {FinancialRecord{}, FinancialRecord{}, FinancialRecord{}};
    for (auto& r : d.financials)
        r.cash = 999;
    TmzqSavedGame sg;
    ASSERT_TRUE(loadBytes(sg, buildSavedGame(d).bytes));
    EXPECT_TRUE(hasMessage(sg, "Read player info : Player count does not match record count in file"));
    EXPECT_EQ(withPrefix(messages(sg), "Reading player 0 cash").size(), 0u);
    EXPECT_EQ(sg.player(0).cash, 0);
    EXPECT_EQ(sg.playerCount(), 2);
}

TEST(Model, EmptyNameOfAnOccupiedSlotReadsNA)
{
    SavedGameDescription d = workedExample();
    d.players[2] = PlayerSlot{1, 0, "", 5};
    d.financials = {FinancialRecord{}, FinancialRecord{}};
    const BuiltGame game = buildSavedGame(d);
    TmzqSavedGame sg;
    ASSERT_TRUE(loadBytes(sg, game.bytes));
    EXPECT_EQ(sg.player(2).name, "N/A");
    EXPECT_EQ(sg.player(2).id, 5);
    // An occupied slot with an empty name takes 25 bytes, as an empty slot does, so only slot 0
    // with its four letters is longer.
    EXPECT_EQ(sg.pointers().scenarioName - sg.pointers().players, 29 + 25 + 25 + 25);
}

TEST(Model, PlayerNameOutsideTheImageFailsThePlayerReader)
{
    // Status 0 is occupied for the walk (30 bytes with a 5-byte name) and empty for the reader
    // (25 bytes), so the reader meets slot 2 five bytes early, inside slot 1's id and filler.
    SavedGameDescription d = workedExample();
    d.players[1] = PlayerSlot{0, 0, "ABCDE", 0};
    const BuiltGame g = buildSavedGame(d);
    Bytes patched = g.bytes;
    // Slot 0 takes 29 bytes, 25 plus the four letters of "Bram". The two patches below leave the
    // pointer walk alone: the first ends within slot 1's 30 bytes, and the second begins 4 bytes
    // into the real slot 2, just past the status the walk reads there.
    const int64_t slot1 = g.at.players + 29;
    putInt32(patched, slot1 + 25, 1);             // the reader's slot 2 status: a bot
    putInt32(patched, slot1 + 34, 0x7FFFFFFF);    // and its name length, far past the end
    TmzqSavedGame sg;
    EXPECT_FALSE(loadBytes(sg, patched));
    const auto all = messages(sg);
    ASSERT_GE(all.size(), 4u);
    // The reason is fourth from the end here because the player reader still logs its own Finish
    // line after failing.
    EXPECT_EQ(all[all.size() - 4], "Read player info : Failed to read player data : Stream read error");
    EXPECT_EQ(all[all.size() - 3], "Read player info : Finish");
    EXPECT_EQ(all[all.size() - 2], "Load file : Fail : Not loaded");
}
