// mzqsg set: edits on the command line, the backup of the replaced file, and its failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "commandLine.h"
#include "savedGameBuilder.h"
#include "testSupport.h"
#include "toolRun.h"
#include "unitMZQSavedGame.h"

namespace fs = std::filesystem;
using mzqtest::Bytes;

namespace {

using mzqtest::mzqsg;
using mzqtest::ToolRun;

using mzqtest::printedMessages;

// A fresh folder holding a copy of the plain sample game.
class SetCommand : public ::testing::Test {
protected:
    // The sample itself is never edited; each test works on its own copy and keeps the starting
    // bytes in original for comparison.
    void SetUp() override
    {
        fs::copy_file(fs::path(MZQ_EXAMPLES_DIR) / "Northern Plains.QuorvaleSavedGame", file);
        original = mzqtest::readFileBytes(file);
    }
    std::string path(const std::string& name) const { return dir.file(name); }
    // Lists the whole folder, so comparing it with an exact set also catches temporary files left
    // by a save.
    std::set<std::string> entries() const { return mzqtest::fileNames(dir.path()); }

    // Must stay above file, whose initialiser uses it; members are initialised in declaration
    // order.
    mzqtest::TempDir dir;
    std::string file = dir.file("Northern Plains.QuorvaleSavedGame");
    Bytes original;
};

TEST_F(SetCommand, RoundTripChangesOnlyTheEditedFieldsAndKeepsTheOldFileAsBak)
{
    // Loaded before the edit to learn where each field lies. The positions stay valid afterwards
    // because an edit overwrites four bytes in place and moves nothing.
    mzq::TmzqSavedGame before;
    ASSERT_TRUE(before.load(file));

    // Mixes the forms the parser must take: a value as the next argument or after "=", --cash more
    // than once with a slot and an amount, a negative amount, and --start-year twice.
    const ToolRun r = mzqsg({"set", file, "--start-year", "1840", "--end-year=1925", "--current-month", "11",
                         "--current-year", "1861", "--cash", "0=2000000", "--cash", "2=-1", "--start-year", "1841"});

    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "mzqsg set: the replaced file is kept as " + file + ".bak\n");
    // Edits run in command-line order, each seeing the result of the one before: the second
    // --start-year reports 1840 as the old value, not 1835. The save messages follow once every
    // edit is done.
    EXPECT_EQ(printedMessages(r.out), (std::vector<std::string>{
                                   "Start year changed.  Was : 1835, Now : 1840",
                                   "End year changed.  Was : 1910, Now : 1925",
                                   "Current month changed.  Was : 7, Now : 11",
                                   "Current year changed.  Was : 1852, Now : 1861",
                                   "Cash balanced changed.  Player : Ada Kestrel, Was : $1250000, Now : $2000000",
                                   "Cash balanced changed.  Player : N/A, Was : $-15000, Now : $-1",
                                   "Start year changed.  Was : 1840, Now : 1841",
                                   "Save file : Start",
                                   "Save successful",
                                   "Save file : Finish",
                               }));

    // The expected file is the original with six integers patched. The start year is put in once,
    // as 1841, because the earlier 1840 was overwritten before the save.
    Bytes expected = original;
    mzqtest::putInt32(expected, before.era().startYearPointer, 1841);
    mzqtest::putInt32(expected, before.era().endYearPointer, 1925);
    mzqtest::putInt32(expected, before.era().currentMonthPointer, 11);
    mzqtest::putInt32(expected, before.era().currentYearPointer, 1861);
    mzqtest::putInt32(expected, before.player(0).cashPointer, 2000000);
    mzqtest::putInt32(expected, before.player(2).cashPointer, -1);
    EXPECT_EQ(mzqtest::readFileBytes(file), expected);
    EXPECT_EQ(mzqtest::readFileBytes(file + ".bak"), original);
    // Two entries exactly: the save leaves nothing else in the folder.
    EXPECT_EQ(entries(), (std::set<std::string>{"Northern Plains.QuorvaleSavedGame",
                                                "Northern Plains.QuorvaleSavedGame.bak"}));

    // Reads the result through another command. The cash of 830000 belongs to no edit, so it also
    // shows that a player who wasn't named kept his money.
    const ToolRun info = mzqsg({"info", "--json", file});
    ASSERT_EQ(info.status, 0) << info.err;
    for (const char* fact : {"\"startYear\": 1841", "\"endYear\": 1925", "\"currentMonth\": 11",
                             "\"currentYear\": 1861", "\"cash\": 2000000", "\"cash\": 830000", "\"cash\": -1"}) {
        EXPECT_NE(info.out.find(fact), std::string::npos) << fact;
    }
}

// The game goes back in the container it came in unless --gzip or --plain chooses; a fresh model
// reads the edit back, and the backup is the file as it was.
TEST_F(SetCommand, TheContainerIsKeptUnlessChosen)
{
    // The last case asks for the container the game already has, which must neither fail nor turn
    // it plain.
    const struct {
        const char* what;
        bool fromGzip;
        const char* option;  // none when empty
        bool gzipAfter;
    } cases[] = {
        {"gzip kept", true, "", true},
        {"plain kept", false, "", false},
        {"gzip made plain", true, "--plain", false},
        {"plain made gzip", false, "--gzip", true},
        {"gzip asked for again", true, "--gzip", true},
    };
    const std::string game = path("g.QuorvaleSavedGame");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(game);
        // A backup left by the previous case would push the new one to another name, and the check
        // of ".bak" would read the old file. Removing a file that isn't there is no error.
        fs::remove(game + ".bak");
        mzqtest::writeFile(game, c.fromGzip ? mzqtest::gzipBytes(original) : original);
        // These are the bytes on disk, compressed in the gzip cases, whereas original is always
        // the unpacked game. The backup is compared with these.
        const Bytes before = mzqtest::readFileBytes(game);
        mzqcli::Args args = {"set", game, "--current-month", "11"};
        if (*c.option)
            args.push_back(c.option);

        const ToolRun r = mzqsg(args);

        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes after = mzqtest::readFileBytes(game);
        // 1F 8B are the first two bytes of any gzip file. The size is tested first so that a
        // shorter file can't be indexed past its end.
        EXPECT_EQ(after.size() >= 2 && after[0] == 0x1F && after[1] == 0x8B, c.gzipAfter);
        mzq::TmzqSavedGame fresh;
        ASSERT_TRUE(fresh.load(game));
        EXPECT_EQ(fresh.loadedGzip(), c.gzipAfter);
        EXPECT_EQ(fresh.currentMonth(), 11);
        Bytes expected = original;
        // The position counts in the unpacked game, so the patch and the comparison both use
        // unpacked bytes, whatever the container.
        mzqtest::putInt32(expected, fresh.era().currentMonthPointer, 11);
        EXPECT_EQ(mzqtest::bytesOf(fresh.image()), expected);
        EXPECT_EQ(mzqtest::readFileBytes(game + ".bak"), before);
    }
}

// When is the old file kept: only when the file that was loaded is the one replaced.
TEST_F(SetCommand, BackupOnlyWhenTheLoadedFileIsReplaced)
{
    // The third case adds "/./" to the path, so comparing the two names as text would miss that
    // they are one file. There the backup must still be made.
    const struct {
        const char* scenario;
        std::vector<std::string> extra;
        std::string saved;  // the file that must hold the edit
        bool backup;
    } cases[] = {
        {"no -o", {}, file, true},
        {"-o the same file", {"-o", file}, file, true},
        {"-o the same file spelled otherwise", {"-o", dir.path() + "/./Northern Plains.QuorvaleSavedGame"},
         file, true},
        {"--no-backup", {"--no-backup"}, file, false},
        {"-o another file", {"-o", path("out.QuorvaleSavedGame")}, path("out.QuorvaleSavedGame"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        // Each case starts from the same state: the game restored, and neither a backup nor an
        // output from the case before, either of which could make a check pass or fail wrongly.
        mzqtest::writeFile(file, original);
        fs::remove(file + ".bak");
        fs::remove(path("out.QuorvaleSavedGame"));
        mzqcli::Args args{"set", file, "--current-year", "1900"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());

        const ToolRun r = mzqsg(args);

        ASSERT_EQ(r.status, 0) << r.err;
        mzq::TmzqSavedGame check;
        ASSERT_TRUE(check.load(c.saved));
        EXPECT_EQ(check.currentYear(), 1900);
        // Checked in both directions, so an unwanted backup fails the case as well as a missing
        // one.
        EXPECT_EQ(fs::exists(file + ".bak"), c.backup);
        if (c.backup) {
            EXPECT_EQ(mzqtest::readFileBytes(file + ".bak"), original);
        }
        // With another output the edit must be there alone, and the loaded game must keep its
        // bytes.
        if (c.saved != file) {
            EXPECT_EQ(mzqtest::readFileBytes(file), original);
        }
    }
}

#ifndef _WIN32
// An older backup is kept, the new one goes under the next name, and it takes the game's
// permissions.
TEST_F(SetCommand, KeepsAnOlderBackupAndTakesTheGamesPermissions)
{
    mzqtest::writeFile(file + ".bak", Bytes{'o', 'l', 'd'});
    // The old backup gets 0644 and the game 0600, so the mode found on the new backup shows which
    // file it was taken from.
    ASSERT_EQ(::chmod((file + ".bak").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);

    const ToolRun r = mzqsg({"set", file, "--end-year", "1950"});
    ASSERT_EQ(r.status, 0) << r.err;

    // The message must name the file really used. With ".bak" taken, the next name is ".bak002".
    EXPECT_EQ(r.err, "mzqsg set: the replaced file is kept as " + file + ".bak002\n");
    EXPECT_EQ(mzqtest::readFileBytes(file + ".bak"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(mzqtest::readFileBytes(file + ".bak002"), original);
    struct stat st {};
    ASSERT_EQ(::stat((file + ".bak002").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The game was replaced by the save, so its own permissions are checked too: the new file must
    // be as private as the old one.
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}
#endif

// A folder at the backup's name is left alone; the backup takes the next name.
TEST_F(SetCommand, ABackupNameTakenByAFolderIsSkipped)
{
    fs::create_directory(file + ".bak");

    const ToolRun r = mzqsg({"set", file, "--start-year", "1850"});

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_directory(file + ".bak"));
    // A copy or move aimed at a folder's name can end up inside the folder; being empty rules that
    // out.
    EXPECT_TRUE(fs::is_empty(file + ".bak"));
    EXPECT_EQ(mzqtest::readFileBytes(file + ".bak002"), original);
}

TEST_F(SetCommand, ARefusedEditSavesNothing)
{
    // Slot 3 of the sample is empty: no financial record, so no recorded cash position.
    for (const std::string slot : {"3", "4", "-1"}) {
        SCOPED_TRACE(slot);
        // The bad edit stands between two good ones, to show what happens on either side of it.
        const ToolRun r = mzqsg({"set", file, "--start-year", "1850", "--cash", slot + "=5", "--end-year", "1999"});

        EXPECT_EQ(r.status, 1);
        const auto lines = printedMessages(r.out);
        // Two lines: the first edit was made in memory and reported, the second failed, and the
        // run stopped there. The end year isn't mentioned and no save is started.
        ASSERT_EQ(lines.size(), 2u) << r.out;
        EXPECT_EQ(lines[0], "Start year changed.  Was : 1835, Now : 1850");
        EXPECT_EQ(lines[1].rfind("Set player cash : Fail : ", 0), 0u) << lines[1];
        EXPECT_NE(r.err, "");
        // The start year had already changed in memory, so this shows that an early edit doesn't
        // reach the disk when a later one is refused.
        EXPECT_EQ(mzqtest::readFileBytes(file), original);
        EXPECT_EQ(entries(), std::set<std::string>{"Northern Plains.QuorvaleSavedGame"});
    }
}

TEST_F(SetCommand, FailuresToLoadOrSaveExitWithOne)
{
    // Here the load fails, so no edit is tried; below, the load and the edit succeed and the save
    // fails. Both end with status 1.
    const ToolRun missing = mzqsg({"set", path("none.QuorvaleSavedGame"), "--start-year", "1850"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Load file : Fail : Not loaded"), std::string::npos) << missing.err;

    const ToolRun unsaved = mzqsg({"set", file, "--start-year", "1850", "-o", path("no/such/folder/x")});
    EXPECT_EQ(unsaved.status, 1);
    const auto lines = printedMessages(unsaved.out);
    // Guards the end()[-2] below, which would reach before the start of a shorter list.
    ASSERT_GE(lines.size(), 2u);
#ifdef _WIN32
    const std::string noSuchFolder = mzqtest::windowsErrorText(ERROR_PATH_NOT_FOUND);
#else
    const std::string noSuchFolder = std::strerror(ENOENT);
#endif
    // The reason is the next to last line, as the closing message still follows a failed save. Its
    // text comes from the system, so the expected wording is fetched from there rather than
    // spelled out.
    EXPECT_EQ(lines.end()[-2], "Save : Failed with exception : " + noSuchFolder);
    EXPECT_EQ(mzqtest::readFileBytes(file), original);
}

TEST_F(SetCommand, UsageErrorsExitWithTwoAndTouchNothing)
{
    // Covers a missing file or edit, missing or malformed values, an unknown option, a second
    // file, -o without a value or twice, and both containers at once in either order. 2147483648
    // is one more than a 32-bit signed integer can hold, so it must be refused rather than wrapped
    // to a negative year.
    const std::vector<mzqcli::Args> cases = {
        {"set"},
        {"set", "--start-year", "1850"},
        {"set", file},
        {"set", file, "--no-backup"},
        {"set", file, "--start-year"},
        {"set", file, "--start-year", "abc"},
        {"set", file, "--start-year", "18x0"},
        {"set", file, "--start-year", "2147483648"},
        {"set", file, "--current-month", ""},
        {"set", file, "--cash", "5"},
        {"set", file, "--cash", "a=1"},
        {"set", file, "--cash", "0="},
        {"set", file, "--cash", "0=1=2"},
        {"set", file, "--bogus", "1"},
        {"set", file, "--start-year", "1850", "-o"},
        {"set", file, "--start-year", "1850", "-o", "a", "-o", "b"},
        {"set", file, file, "--start-year", "1850"},
        {"set", file, "--start-year", "1850", "--gzip", "--plain"},
        {"set", file, "--plain", "--start-year", "1850", "--gzip"},
    };
    for (const mzqcli::Args& args : cases) {
        std::string shown;
        // The brackets make an empty argument visible in a failure: --current-month with "" shows
        // as "[--current-month] []".
        for (const std::string& a : args)
            shown += "[" + a + "] ";
        SCOPED_TRACE(shown);
        const ToolRun r = mzqsg(args);
        EXPECT_EQ(r.status, 2);
        // No edit may be reported, even where a valid --start-year comes before the mistake, so
        // the whole command line has to be parsed before the first edit runs.
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: mzqsg set"), std::string::npos) << r.err;
    }
    EXPECT_EQ(mzqtest::readFileBytes(file), original);
    EXPECT_EQ(entries(), std::set<std::string>{"Northern Plains.QuorvaleSavedGame"});
}

// Values that cannot be right are refused with the reason, unless --force.
TEST_F(SetCommand, ImpossibleTimelinesNeedForce)
{
    // A null reason marks a case that must be accepted. There 1800 alone would fall before the
    // start year 1835, but the start year becomes 1700 in the same command. The years must
    // therefore be judged as they stand after every edit, not one at a time.
    const struct {
        std::vector<std::string> edits;
        const char* reason;
    } cases[] = {
        {{"--current-month", "13"}, "--current-month takes a month from 1 to 12, not 13"},
        {{"--current-month", "0"}, "--current-month takes a month from 1 to 12, not 0"},
        {{"--start-year", "1911"}, "the start year 1911 would be after the end year 1910"},
        {{"--end-year", "1800"}, "the start year 1835 would be after the end year 1800"},
        {{"--end-year", "1800", "--start-year", "1700", "--current-month", "12"}, nullptr},  // fine at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edits[1]);
        mzqtest::writeFile(file, original);
        // The forced run of the previous case leaves a backup, which would upset the folder
        // listing checked below.
        fs::remove(file + ".bak");
        mzqcli::Args args{"set", file};
        args.insert(args.end(), c.edits.begin(), c.edits.end());

        const ToolRun refused = mzqsg(args);

        if (!c.reason) {
            EXPECT_EQ(refused.status, 0) << refused.err;
            // An accepted command has nothing to force, so the rest of the loop is for refusals.
            continue;
        }
        // Refused with the usage status and no output, so the check comes before any edit is made,
        // unlike a bad cash slot, which is found while editing.
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find(c.reason), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
        EXPECT_EQ(mzqtest::readFileBytes(file), original);
        EXPECT_EQ(entries(), std::set<std::string>{"Northern Plains.QuorvaleSavedGame"});

        // The same command again with one option added, so --force alone accounts for the
        // different result.
        args.push_back("--force");
        ASSERT_EQ(mzqsg(args).status, 0);
        mzq::TmzqSavedGame forced;
        ASSERT_TRUE(forced.load(file));
        // Shows that the forced values were written; the load above shows that the game can still
        // be read with them in it.
        EXPECT_NE(mzqtest::readFileBytes(file), original);
    }
}

// A game cut short is shown but not saved: that would write a game without the rest.
TEST_F(SetCommand, AGameThatIsNotWholeIsNotSavedUnlessForced)
{
    const std::string cut = path("cut.QuorvaleSavedGame");
    mzq::TmzqSavedGame whole;
    ASSERT_TRUE(whole.load(file));
    // The whole game is loaded just to find a position to cut at. The cut lies 100 bytes past it,
    // so the start of the game, with the current year, is still there to be edited.
    const Bytes shortened(original.begin(), original.begin() + whole.pointers().uk1 + 100);
    mzqtest::writeFile(cut, shortened);

    const ToolRun refused = mzqsg({"set", cut, "--current-year", "1860"});

    // Status 1, not 2: the command is correct, and it is the loaded game that stands in the way.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("mzqsg set: " + cut + " is not whole: The saved game ends at position "),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(mzqtest::readFileBytes(cut), shortened);
    // Refused before the save, so not even a backup appears.
    EXPECT_FALSE(fs::exists(cut + ".bak"));

    // With --force the cut game is saved as it is, and the load below must still accept it and
    // give the new year.
    EXPECT_EQ(mzqsg({"set", cut, "--current-year", "1860", "--force"}).status, 0);
    mzq::TmzqSavedGame forced;
    ASSERT_TRUE(forced.load(cut));
    EXPECT_EQ(forced.currentYear(), 1860);
}

TEST_F(SetCommand, AFailedSaveSaysWhyOnStderr)
{
    // The same failing save as in FailuresToLoadOrSaveExitWithOne, which looks at standard output.
    // This test looks at standard error, where the line must name the output path as well as the
    // reason, so that a script that discards the normal output still learns both.
    const ToolRun r = mzqsg({"set", file, "--start-year", "1850", "-o", path("no/such/folder/x")});
    EXPECT_EQ(r.status, 1);
#ifdef _WIN32
    EXPECT_NE(r.err.find("mzqsg set: could not save " + path("no/such/folder/x") + ": Save : Failed with exception : " +
                         mzqtest::windowsErrorText(ERROR_PATH_NOT_FOUND) + "\n"),
              std::string::npos)
        << r.err;
#else
    // The path is the one given to -o, not the loaded game, and the expected reason is the
    // system's own text for a folder that doesn't exist.
    EXPECT_NE(r.err.find("mzqsg set: could not save " + path("no/such/folder/x") +
                         ": Save : Failed with exception : " + std::strerror(ENOENT) + "\n"),
              std::string::npos)
        << r.err;
#endif
}

}  // namespace
