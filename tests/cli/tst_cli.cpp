/*
 * Runs the mzqsg commands in-process on saved games built for the purpose and checks exit status,
 * standard output and standard error together. The fixture writes one gzip-compressed game into a
 * temporary folder before each test, and many tests then overwrite that file or add others next to
 * it, so what a run reports depends on the last write before it. Statuses follow one scheme here:
 * 0 for success, 1 for a game or output that failed, 2 for wrong usage. The filter that makes
 * control characters visible is also tested alone, without a game.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <sstream>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "visibleText.h"

#include "commandLine.h"
#include "testSupport.h"
#include "toolRun.h"

using namespace mzqtest;

namespace {

// The game and its file are shared by the tests below. GoogleTest makes a new fixture object for
// each test, so a test may overwrite path or add files to dir without affecting the next one.
class CliTest : public ::testing::Test {
protected:
    // Changes the worked example so that awkward values reach the output: a byte above 0x7F,
    // quotation marks, a bot and a negative balance.
    void SetUp() override
    {
        SavedGameDescription d = workedExample();
        // The JSON test expects this name converted and escaped: byte E9 becomes C3 A9, and each
        // quotation mark gets a backslash.
        d.scenarioName = "Caf\xE9 \"Valley\"";  // Windows-1252 e-acute and quotes
        d.players[1] = PlayerSlot{1, 0, "Bot", 3};
        // Two records for two players. With another count the cash lines would be absent, so the
        // -5 below could not be checked.
        d.financials = {FinancialRecord{}, FinancialRecord{}};
        d.financials[1].cash = -5;
        path = dir.file("game.QuorvaleSavedGame");
        game = buildSavedGame(d);
        writeFile(path, gzipBytes(game.bytes));
    }
    // Gives a key and number as the JSON output spells them, with one space after the colon:
    // pair("goods", 151) gives "goods": 151 with the key in quotes. A change of the writer's
    // spacing breaks these searches.
    std::string pair(const char* key, int64_t value) const
    {
        return "\"" + std::string(key) + "\": " + std::to_string(value);
    }
    TempDir dir;
    BuiltGame game;
    std::string path;
};

}  // namespace

TEST_F(CliTest, InfoJsonHasEveryKey)
{
    // The output is searched as text, not parsed, so this test also pins spelling, spacing and
    // escapes.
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
    // The builder noted where it put each part, so the positions reported by the tool are compared
    // with known ones instead of with numbers typed here.
    const BuiltLayout& at = game.at;
    for (const std::string& key :
         {pair("goods", at.goods), pair("routes", at.routes), pair("financials", at.financials), pair("tga", at.tga),
          pair("uk1", at.uk1), pair("industries", at.industries), pair("startYearPointer", at.startYear),
          pair("endYearPointer", at.endYear), pair("currentMonthPointer", at.currentMonth),
          pair("currentYearPointer", at.currentYear), pair("cashPointer", at.cash[1])}) {
        EXPECT_NE(r.out.find(key), std::string::npos) << key;
    }
    // Counts the objects by a key that each holds once. The search restarts one character after
    // the last hit, which keeps it from finding the same one again.
    size_t players = 0;
    for (size_t found = r.out.find("\"deliveries\""); found != std::string::npos;
         found = r.out.find("\"deliveries\"", found + 1))
        ++players;
    // Four objects are expected although playerCount is 2, so the list does not shrink to the
    // number of players.
    EXPECT_EQ(players, 4u) << "exactly four player objects";
}

TEST_F(CliTest, InfoPlainShowsTheFacts)
{
    const ToolRun r = mzqsg({"info", path});
    ASSERT_EQ(r.status, 0) << r.err;
    // Plain output goes through the same game but has its own wording; the month and year 3 and
    // 1835 are joined as 3/1835 here.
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
    // The expected ending is 22 characters long, line feed included, so this proves that nothing
    // follows the finish line. Change the number together with the text.
    EXPECT_EQ(r.out.substr(r.out.size() - 22), " | Load file : Finish\n");
}

// A failed load is told twice by info: as a JSON object on standard output for programs, and as a
// message on standard error for people. For log, the log itself stays on standard output.
TEST_F(CliTest, FailedLoadExitsOneWithTheLogOnStderr)
{
    const std::string missing = dir.file("missing.QuorvaleSavedGame");
    const ToolRun info = mzqsg({"info", "--json", missing});
    EXPECT_EQ(info.status, 1);
    const nlohmann::json failure = nlohmann::json::parse(info.out);
    // Exactly filename, loaded and error, so a reader can't mistake a failure for a game with
    // empty facts.
    EXPECT_EQ(failure.size(), 3u) << info.out;
    EXPECT_EQ(failure.at("filename"), missing);
    EXPECT_EQ(failure.at("loaded"), false);
    // The error is compared whole once withoutTimeStamp has been applied, as a time differs from
    // run to run. The check on standard error searches for the text instead.
    EXPECT_EQ(mzqtest::withoutTimeStamp(failure.at("error")), "Load file : File not found.  Check filename : " + missing);
    EXPECT_NE(info.err.find("Load file : File not found.  Check filename : " + missing), std::string::npos);

    const ToolRun log = mzqsg({"log", missing});
    EXPECT_EQ(log.status, 1);
    EXPECT_NE(log.out.find("Load file : Fail : Not loaded"), std::string::npos);
}

TEST_F(CliTest, UsageErrorsExitTwo)
{
    // The cases are no command, an unknown command, a file left out, a misspelt option with a
    // valid file, and for log both too few and too many files. Each must also say something on
    // standard error.
    for (const mzqcli::Args& args : std::vector<mzqcli::Args>{
             {}, {"frobnicate"}, {"info"}, {"info", "--jsno", path}, {"log"}, {"log", "a", "b"}}) {
        const ToolRun r = mzqsg(args);
        // The empty argument list has no args[0] to print, hence the test before it is used.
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
        // Passes if the help holds either "e.g." or "Example". When "e.g." is found the expression
        // yields 0, which merely has to differ from npos.
        EXPECT_NE(r.out.find("e.g.") == std::string::npos ? r.out.find("Example") : 0, std::string::npos);
    }
    const ToolRun v = mzqsg({"--version"});
    EXPECT_EQ(v.status, 0);
    // With position 0, rfind tries a match at the start alone, so this is a test for a prefix.
    EXPECT_EQ(v.out.rfind("mzqsg ", 0), 0u);
}

// Each command's description reads as sentences: a line after a full stop starts a new one, so
// a sentence added in the middle of another shows.
TEST_F(CliTest, HelpTextsReadAsSentences)
{
    for (const char* command : {"info", "log", "set", "diff", "sections", "layer"}) {
        SCOPED_TRACE(command);
        const ToolRun r = mzqsg({command, "--help"});
        ASSERT_EQ(r.status, 0);
        // Starts at the usage line, and the getline after it drops that line, so the comparison
        // begins with the description. Without "Usage:" in the text, substr would throw and the
        // test would fail.
        std::istringstream lines(r.out.substr(r.out.find("Usage:")));
        std::string line, previous;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            // Strips the indent. A blank line makes find_first_not_of return npos, which min turns
            // into the line's length, so text becomes empty instead of substr throwing.
            const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
            // The examples are commands rather than sentences, so reading ends there.
            if (text.rfind("e.g.", 0) == 0)
                break;
            // On an empty line text[0] is the terminating zero, which is not lower case. The cast
            // is needed because islower is undefined for negative values. A line that begins with
            // the tool's name may follow a full stop although it is in lower case.
            if (!previous.empty() && previous.back() == '.' && std::islower(static_cast<unsigned char>(text[0])) &&
                text.rfind("mzqsg", 0) != 0)
                ADD_FAILURE() << "'" << previous << "' is followed by '" << text << "'";
            previous = text;
        }
    }
}

// A slot without a financial record has no cash to show. The records are read only when their
// count matches the players'.
TEST_F(CliTest, InfoPlainSaysWhenASlotHasNoFinancialRecord)
{
    const ToolRun withRecords = mzqsg({"info", path});
    ASSERT_EQ(withRecords.status, 0) << withRecords.err;
    EXPECT_NE(withRecords.out.find("  Player 1: Bot (bot, id 3, difficulty 0)\n    cash -5, net worth 0"),
              std::string::npos)
        << withRecords.out;

    SavedGameDescription d = workedExample();
    d.players[1] = PlayerSlot{1, 0, "Bot", 3};
    // One record for two players: neither gets it, so player 0 is expected without a record as
    // well.
    d.financials = {FinancialRecord{}};
    // Written without gzip, unlike the fixture's game; the tool reads both forms.
    writeFile(path, buildSavedGame(d).bytes);

    const ToolRun r = mzqsg({"info", path});

    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  Player 0: Bram (human, id 0, difficulty 1)\n    no financial record\n"
                         "  Player 1: Bot (bot, id 3, difficulty 0)\n    no financial record\n  Player 2: (empty)\n"),
              std::string::npos)
        << r.out;
}

// Text that came from a game cannot drive the terminal: control characters are shown, not sent.
TEST(VisibleText, ControlCharactersAndBrokenBytesAreShown)
{
    // Each case is one text sent in one or more writes. Literals such as "\xC2\x9B" "31m" are
    // split because a hex escape takes in every hex digit that follows, and the 3 and 1 would join
    // it.
    const struct {
        const char* scenario;
        std::vector<std::string> writes;  // written one after the other
        std::string shown;
    } cases[] = {
        {"plain text, line feeds and tabs pass", {"Ada\tKestrel\n"}, "Ada\tKestrel\n"},
        {"escape sequence", {"\x1b[2J\x1b]0;title\x07"}, "\\u001B[2J\\u001B]0;title\\u0007"},
        {"carriage return, backspace, DEL", {"a\rb\bc\x7f"}, "a\\u000Db\\u0008c\\u007F"},
        {"UTF-8 passes, even split between writes", {"Caf\xC3", "\xA9 \xE2\x82", "\xAC"}, "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"C1 control written as UTF-8", {"\xC2\x9B" "31m"}, "\\u009B31m"},
        {"bytes that are not UTF-8", {"caf\xE9 \x9B\xC0\xAF"}, "caf\\xE9 \\x9B\\xC0\\xAF"},
        {"a sequence cut by the end", {"ab\xE2\x82"}, "ab\\xE2\\x82"},
        {"surrogate and overlong forms", {"\xED\xA0\x80\xE0\x80\x80"},
         "\\xED\\xA0\\x80\\xE0\\x80\\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        std::ostringstream target;
        {
            // The inner block destroys the filter before target is read. In the case cut by the
            // end, the bytes E2 82 might still have become a character, so they can be shown as
            // broken only once no more input can come.
            mzqcli::VisibleTextBuf filter(target.rdbuf());
            std::ostream shown(&filter);
            for (const std::string& w : c.writes)
                shown << w;
        }
        EXPECT_EQ(target.str(), c.shown);
    }
}

TEST_F(CliTest, NamesWithEscapeSequencesArePrintedInert)
{
    SavedGameDescription d = workedExample();
    d.scenarioName = "Evil\x1b]0;pwned\x07\x1b[2J";
    // The literal is split so that the 0 does not become part of the hex escape.
    d.players[0].name = "Ada\x9d" "0;t";  // Windows-1252 leaves 0x9D as the C1 control U+009D
    writeFile(path, buildSavedGame(d).bytes);

    for (const mzqcli::Args& args : std::vector<mzqcli::Args>{{"info", path}, {"log", path}, {"info", "--json", path}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const ToolRun r = mzqsg(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The search is for bytes, so it would also catch U+009D written in UTF-8, which is C2 9D.
        for (const char control : {'\x1b', '\x07', '\x9d'})
            EXPECT_EQ(r.out.find(control), std::string::npos);
    }
    const ToolRun info = mzqsg({"info", path});
    EXPECT_NE(info.out.find("Scenario Name: Evil\\u001B]0;pwned\\u0007\\u001B[2J\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Player 0: Ada\\u009D0;t ("), std::string::npos) << info.out;
    // The same text is escaped in the JSON, so parsing gives back the original control characters
    // while none stood in the output as raw bytes.
    const nlohmann::json facts = nlohmann::json::parse(mzqsg({"info", "--json", path}).out);
    EXPECT_EQ(facts.at("scenarioName"), "Evil\x1b]0;pwned\x07\x1b[2J") << "JSON keeps the text";
}

#ifndef _WIN32
// File names as bytes are POSIX's; on Windows they are UTF-16 and reach the tool as UTF-8.

// File names may hold any bytes; JSON stays valid UTF-8 (U+FFFD for a byte that is not), and the
// file still opens.
TEST_F(CliTest, NonUtf8FileNamesOpenAndGiveValidJson)
{
    // E9 followed by a full stop is not valid UTF-8, so the name has to be opened as bytes yet
    // shown in another form.
    const std::string latin1 = dir.file("caf\xE9.QuorvaleSavedGame");
    writeFile(latin1, game.bytes);
    // EF BF BD is U+FFFD in UTF-8. Plain output below shows the same byte as \xE9 instead, which
    // keeps its value readable.
    const std::string shownName = dir.file("caf\xEF\xBF\xBD.QuorvaleSavedGame");

    const ToolRun json = mzqsg({"info", "--json", latin1});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out).at("filename"), shownName);

    const ToolRun plain = mzqsg({"info", latin1});
    EXPECT_NE(plain.out.find("File: " + dir.path() + "/caf\\xE9.QuorvaleSavedGame\n"), std::string::npos);

    const ToolRun missing = mzqsg({"info", "--json", dir.file("gone\xFF")});
    EXPECT_EQ(missing.status, 1);
    const nlohmann::json failure = nlohmann::json::parse(missing.out);
    EXPECT_EQ(failure.at("filename"), dir.file("gone\xEF\xBF\xBD"));
    EXPECT_EQ(failure.at("loaded"), false);
}

#endif

// A cut-short game is shown, with a warning, and says so in JSON.
TEST_F(CliTest, InfoWarnsOfAGameThatIsNotWhole)
{
    // Keeps one byte of the part that starts at uk1. What lies before it is whole, so the facts
    // can still be shown and the status stays 0.
    writeFile(path, Bytes(game.bytes.begin(), game.bytes.begin() + game.at.uk1 + 1));

    const ToolRun plain = mzqsg({"info", path});
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.err.find("mzqsg info: warning: " + path + " is not whole: The saved game ends at position "),
              std::string::npos)
        << plain.err;
    EXPECT_NE(plain.out.find("Scenario Name: "), std::string::npos);

    const ToolRun json = mzqsg({"info", "--json", path});
    EXPECT_EQ(json.status, 0);
    // The ordered type keeps the keys as written, while the ordinary one sorts them; the check
    // that "complete" is the third key needs the written order.
    const nlohmann::ordered_json facts = nlohmann::ordered_json::parse(json.out);
    EXPECT_EQ(facts.at("complete"), false);
    EXPECT_EQ(facts.at("incompleteReason").get<std::string>().rfind("The saved game ends at position ", 0), 0u);
    EXPECT_EQ(std::next(facts.begin(), 2).key(), "complete");

    // A game that did not load makes no claim about completeness: its object keeps its three keys.
    EXPECT_EQ(nlohmann::json::parse(mzqsg({"info", "--json", dir.file("none")}).out).size(), 3u);
    writeFile(path, game.bytes);
    const nlohmann::json whole = nlohmann::json::parse(mzqsg({"info", "--json", path}).out);
    EXPECT_EQ(whole.at("complete"), true);
    EXPECT_FALSE(whole.contains("incompleteReason"));
}

namespace {

// A stream buffer that takes nothing, as a full disk does.
class FullDevice : public std::streambuf {
protected:
    // Returning eof, or 0 from xsputn, tells the ostream that nothing was taken, and it then sets
    // its error state, which is what the tool can notice.
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

}  // namespace

TEST_F(CliTest, AnOutputThatCannotBeWrittenExitsOne)
{
    FullDevice full;
    std::ostream out(&full);
    std::ostringstream err;
    // Calls runTool directly, since the mzqsg helper writes to string streams that accept
    // everything. The error stream still works, so the message can arrive.
    EXPECT_EQ(mzqcli::runTool({"info", path}, out, err), 1);
    EXPECT_NE(err.str().find("mzqsg: could not write the output"), std::string::npos) << err.str();

#ifndef _WIN32
    // The same through the tool itself, whose standard output is a full device.
    const std::string command = "'" MZQSG_TOOL "' info '" + path + "' > /dev/full 2>/dev/null";
    // On POSIX, system returns a wait status, not the exit code, so WIFEXITED must hold before
    // WEXITSTATUS is read.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
#endif
}

// Many games at once: files and folders, read in parallel, reported in the order given as JSON
// Lines; a game that does not load is reported and the others still are.
TEST_F(CliTest, InfoOnManyGamesAndFolders)
{
    // Five files, three of them reported: the extension matches in either case, while the hidden
    // game and the one named notes.txt are passed over whatever they contain.
    TempDir folder;
    writeFile(folder.file("b.QuorvaleSavedGame"), game.bytes);
    writeFile(folder.file("a.quorvalesavedgame"), game.bytes);
    writeFile(folder.file("c.QuorvaleSavedGame"), Bytes{1, 2, 3});  // damaged
    writeFile(folder.file(".hidden.QuorvaleSavedGame"), game.bytes);
    writeFile(folder.file("notes.txt"), game.bytes);

    // One game, a folder and a name that does not exist give 1 + 3 + 1 = 5 lines. The folder's
    // games come sorted by name, though b was written before a.
    const ToolRun r = mzqsg({"info", "--json", path, folder.path(), dir.file("missing.QuorvaleSavedGame")});

    EXPECT_EQ(r.status, 1);
    std::vector<nlohmann::json> lines;
    std::istringstream text(r.out);
    // Each line is parsed alone, so an object spread over several lines would throw here.
    for (std::string line; std::getline(text, line);)
        lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 5u) << r.out;
    const std::string expected[] = {path, folder.file("a.quorvalesavedgame"), folder.file("b.QuorvaleSavedGame"),
                                    folder.file("c.QuorvaleSavedGame"), dir.file("missing.QuorvaleSavedGame")};
    const bool loaded[] = {true, true, true, false, false};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i].at("filename"), expected[i]);
        EXPECT_EQ(lines[i].at("loaded"), loaded[i]);
    }
    EXPECT_EQ(lines[1].at("scenarioName"), "Caf\xC3\xA9 \"Valley\"");
    EXPECT_NE(r.err.find("mzqsg info: " + folder.file("c.QuorvaleSavedGame") + ": "), std::string::npos) << r.err;

    const ToolRun plain = mzqsg({"info", folder.path()});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.out.find("File: " + folder.file("a.quorvalesavedgame") + "\n"), std::string::npos);
    // The damaged c makes the status 1, but a and b are printed all the same.
    EXPECT_LT(plain.out.find("a.quorvalesavedgame"), plain.out.find("b.QuorvaleSavedGame"));
}

TEST_F(CliTest, InfoQuickGivesTheSameFactsWithoutACompletenessClaim)
{
    // A game cut in its map layers: the full read warns, the quick one never gets there.
    SavedGameDescription d = gameWithLayers(64);
    const BuiltGame big = buildSavedGame(d);
    const std::string cutGame = dir.file("cut.QuorvaleSavedGame");
    // Level 0 stores the data without compressing it, so positions in the file lie only slightly
    // after those in the game. Cutting at the start of layer 12 therefore ends the data within the
    // map layers.
    const Bytes stored = gzipBytes(big.bytes, 0);
    writeFile(cutGame, Bytes(stored.begin(), stored.begin() + big.at.layer(12)));

    // For the whole game and the cut one alike, the quick facts must equal the full ones once the
    // keys about completeness are set aside.
    for (const std::string& file : {path, cutGame}) {
        SCOPED_TRACE(file);
        const ToolRun full = mzqsg({"info", "--json", file});
        const ToolRun quick = mzqsg({"info", "--json", "--quick", file});
        ASSERT_EQ(quick.status, 0) << quick.err;
        EXPECT_EQ(quick.err, "");
        nlohmann::ordered_json expected = nlohmann::ordered_json::parse(full.out);
        // Null says that completeness was not checked, which differs from false. Assigning
        // replaces the value in place, so the key order still matches, and erasing a reason that
        // isn't there does nothing.
        expected["complete"] = nullptr;
        expected.erase("incompleteReason");
        nlohmann::ordered_json facts = nlohmann::ordered_json::parse(quick.out);
        EXPECT_EQ(facts.at("quick"), true);
        facts.erase("quick");
        EXPECT_EQ(facts, expected);
    }
    const ToolRun plain = mzqsg({"info", "--quick", cutGame});
    EXPECT_EQ(plain.status, 0);
    // The standard output is the same; what the full read adds for this cut game is a warning on
    // standard error.
    EXPECT_EQ(plain.out, mzqsg({"info", cutGame}).out);

    // Failures and folders as without --quick.
    const ToolRun missing = mzqsg({"info", "--quick", "--json", dir.file("none")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(nlohmann::json::parse(missing.out).at("loaded"), false);
    // The folder holds the fixture's game and the cut one, hence two lines and status 0.
    const ToolRun folder = mzqsg({"info", "--quick", "--json", dir.path()});
    EXPECT_EQ(folder.status, 0) << folder.err;
    std::istringstream lines(folder.out);
    int games = 0;
    for (std::string line; std::getline(lines, line); ++games)
        EXPECT_EQ(nlohmann::json::parse(line).at("complete"), nullptr);
    EXPECT_EQ(games, 2);
}

// A folder that holds no saved game is a failure that is told, alone or among games that load.
TEST_F(CliTest, InfoOnAFolderWithoutSavedGamesSaysSo)
{
    TempDir empty;
    // Both files contain a real game, so it is their names that exclude them.
    writeFile(empty.file("notes.txt"), game.bytes);
    writeFile(empty.file(".hidden.QuorvaleSavedGame"), game.bytes);
    const std::string told = "mzqsg info: the folder " + empty.path() + " holds no saved games\n";
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "plain");
        mzqcli::Args alone = {"info", empty.path()};
        // Puts the option after the command name: info, --json, folder.
        if (json)
            alone.insert(alone.begin() + 1, "--json");
        const ToolRun r = mzqsg(alone);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, told);

        // The game comes after the folder, so this shows that the run goes on past the failure,
        // with the same message and status 1.
        mzqcli::Args among = alone;
        among.push_back(path);
        const ToolRun both = mzqsg(among);
        EXPECT_EQ(both.status, 1);
        EXPECT_EQ(both.err, told);
        EXPECT_NE(both.out.find(json ? "\"filename\":" : "File: " + path), std::string::npos) << both.out;
    }
}
