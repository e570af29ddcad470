/*
 * Runs the command line tool through mzqsg and checks exit status, standard output and standard
 * error for its info, log, help and version calls. Each test gets a fresh fixture, which builds
 * one saved game, compresses it and writes it to a temporary directory. The tests then compare
 * what the tool prints with the values put into that game and with the offsets recorded while it
 * was built. Status 0 means success, 1 a file that did not load and 2 a bad command line.
 */
#include <gtest/gtest.h>

#include "commandLine.h"
#include "testSupport.h"
#include "toolRun.h"

using namespace mzqtest;

namespace {

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SavedGameDescription d = workedExample();
        // The single byte E9 must come out as the two UTF-8 bytes C3 A9, and the quotes must be
        // escaped in JSON, so this one name covers both conversions.
        d.scenarioName = "Caf\xE9 \"Valley\"";  // Windows-1252 e-acute and quotes
        d.players[1] = PlayerSlot{1, 0, "Bot", 3};
        d.financials = {FinancialRecord{}, FinancialRecord{}};
        d.financials[1].cash = -5;
        path = dir.file("game.QuorvaleSavedGame");
        // Kept as a member because InfoJsonHasEveryKey needs the offsets in game.at, which come
        // from the build step, before compression.
        game = buildSavedGame(d);
        writeFile(path, gzipBytes(game.bytes));
    }
    // Gives the exact text searched for in the JSON, with one space after the colon: pair("goods",
    // 12) yields "goods": 12 with the key in quotes.
    std::string pair(const char* key, int64_t value) const
    {
        return "\"" + std::string(key) + "\": " + std::to_string(value);
    }
    TempDir dir;
    BuiltGame game;
    std::string path;
};

}  // namespace

// Looks for substrings and does not parse the JSON, so a change of spacing fails the test while a
// change of key order or nesting does not.
TEST_F(CliTest, InfoJsonHasEveryKey)
{
    const ToolRun r = mzqsg({"info", "--json", path});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* key :
         {"\"filename\"", "\"loaded\": true", "\"scenario\": \"A\"", "\"scenarioXML\": \"A.xml\"",
          "\"scenarioName\": \"Caf\xC3\xA9 \\\"Valley\\\"\"", "\"mapWidthHeight\": 4", "\"difficulty\": \"Investor\"",
          "\"startYear\": 1830", "\"endYear\": 1900", "\"currentMonth\": 3", "\"currentYear\": 1835",
          "\"playerCount\": 2", "\"pointers\": {", "\"version\": 4", "\"players\": 33", "\"cities\": 0",
          "\"era\": {", "\"id\": 3", "\"active\": true", "\"bot\": true", "\"name\": \"Bot\"",
          "\"cash\": -5", "\"net\"", "\"expense\": {", "\"stations\"", "\"trains\"",
          "\"tracks\"", "\"maintenance\"", "\"revenue\": {", "\"deliveries\""}) {
        EXPECT_NE(r.out.find(key), std::string::npos) << key;
    }
    const BuiltLayout& at = game.at;
    for (const std::string& key :
         {pair("goods", at.goods), pair("routes", at.routes), pair("financials", at.financials), pair("tga", at.tga),
          pair("uk1", at.uk1), pair("industries", at.industries), pair("startYearPointer", at.startYear),
          pair("endYearPointer", at.endYear), pair("currentMonthPointer", at.currentMonth),
          pair("currentYearPointer", at.currentYear), pair("cashPointer", at.cash[1])}) {
        EXPECT_NE(r.out.find(key), std::string::npos) << key;
    }
    size_t players = 0;
    // Restarting at found + 1 steps past the current match; restarting at found would return the
    // same position forever.
    for (size_t found = r.out.find("\"deliveries\""); found != std::string::npos;
         found = r.out.find("\"deliveries\"", found + 1))
        ++players;
    EXPECT_EQ(players, 4u) << "exactly four player objects";
}

TEST_F(CliTest, InfoPlainShowsTheFacts)
{
    const ToolRun r = mzqsg({"info", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Map Size: 4px X 4px (0)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Start year : 1830"), std::string::npos);
    EXPECT_NE(r.out.find("Progress : 3/1835"), std::string::npos);
    EXPECT_NE(r.out.find("Caf\xC3\xA9"), std::string::npos);
}

TEST_F(CliTest, LogPrintsTheWholeLog)
{
    const ToolRun r = mzqsg({"log", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(" | Reset object : Start\n"), std::string::npos);
    EXPECT_NE(r.out.find(" | Reading player 1 cash balance at position : "), std::string::npos);
    // The expected ending is 22 characters long, newline included, so the number must change with
    // the text.
    EXPECT_EQ(r.out.substr(r.out.size() - 22), " | Load file : Finish\n");
}

TEST_F(CliTest, FailedLoadExitsOneWithTheLogOnStderr)
{
    const std::string missing = dir.file("missing.QuorvaleSavedGame");
    const ToolRun info = mzqsg({"info", "--json", missing});
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.out, "");
    EXPECT_NE(info.err.find("Load file : File not found.  Check filename : " + missing), std::string::npos);

    // Unlike info, which leaves standard output empty on failure, log still prints the log there
    // and signals the failure by status.
    const ToolRun log = mzqsg({"log", missing});
    EXPECT_EQ(log.status, 1);
    EXPECT_NE(log.out.find("Load file : Fail : Not loaded"), std::string::npos);
}

TEST_F(CliTest, UsageErrorsExitTwo)
{
    // The cases are no command, an unknown command, a missing file, a misspelled option and
    // surplus arguments. Those using path name a file that exists, so the status comes from the
    // arguments and not from loading.
    for (const mzqcli::Args& args : std::vector<mzqcli::Args>{
             {}, {"frobnicate"}, {"info"}, {"info", "--jsno", path}, {"info", path, path}, {"log"}, {"log", "a", "b"}}) {
        const ToolRun r = mzqsg(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_FALSE(r.err.empty());
    }
}

TEST_F(CliTest, HelpAndVersion)
{
    for (const mzqcli::Args& args : std::vector<mzqcli::Args>{{"--help"}, {"info", "--help"}, {"log", "--help"}}) {
        const ToolRun r = mzqsg(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("mzqsg"), std::string::npos);
        // Accepts either "e.g." or "Example": when "e.g." is found the expression gives 0, which
        // differs from npos and passes.
        EXPECT_NE(r.out.find("e.g.") == std::string::npos ? r.out.find("Example") : 0, std::string::npos);
    }
    const ToolRun v = mzqsg({"--version"});
    EXPECT_EQ(v.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(v.out.rfind("mzqsg ", 0), 0u);
}
