// In-place edits of the timeline and of a player's cash, and saving the image back to a file.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "savedGameBuilder.h"
#include "testSupport.h"
#include "unitMZQSavedGame.h"
#include "unitMZQSavedGame_edits.h"

namespace fs = std::filesystem;
using mzq::TmzqSavedGame;
using mzqtest::Bytes;

namespace {

using mzqtest::TempDir;

using mzqtest::messagesSince;

// Returned as a set, so a comparison covers the whole folder whatever the listing order. A stray
// temporary or backup makes it differ.
std::set<std::string> entries(const TempDir& dir)
{
    return mzqtest::fileNames(dir.path());
}

// Takes the image's bytes for comparison. The tests check the stream's position after calling
// this, so it must not move that position.
Bytes imageBytes(const TmzqSavedGame& sg)
{
    return mzqtest::bytesOf(sg.image());
}

// The worked example with a second, bot player and an 8-bit name for the human, so that cash is
// recorded for slots 0 and 1 only.
mzqtest::SavedGameDescription twoPlayerGame()
{
    // Slots 2 and 3 stay without a financial record, which the refused cash edits rely on.
    mzqtest::SavedGameDescription d = mzqtest::workedExample();
    d.players[0].name = "Zo\xEB";  // Windows-1252 e with diaeresis
    d.players[1] = mzqtest::PlayerSlot{1, 2, "Rival", 5};
    // A copy of the first record with just the cash changed. The negative amount means that slot 1
    // starts below zero.
    mzqtest::FinancialRecord second = d.financials[0];
    second.cash = -7500;
    d.financials.push_back(second);
    return d;
}

// A game written to a folder of its own and loaded from there. The order of the members matters:
// path is initialised from dir, so dir must be declared before it. The file is written in the
// constructor's body, once built is complete.
struct LoadedGame {
    TempDir dir;
    std::string path = dir.file("game.QuorvaleSavedGame");
    mzqtest::BuiltGame built;
    TmzqSavedGame sg;

    // With gzip the file on disk is compressed, but built.bytes holds the plain image in both
    // cases, so tests can compare a saved file or the model's image with it directly.
    explicit LoadedGame(const mzqtest::SavedGameDescription& d = twoPlayerGame(), bool gzip = false)
        : built(mzqtest::buildSavedGame(d))
    {
        mzqtest::writeFile(path, gzip ? mzqtest::gzipBytes(built.bytes) : built.bytes);
        // ASSERT macros return from the function and cannot be used in a constructor. The
        // exception ends the test here instead of letting it go on with a model that holds no
        // game.
        if (!sg.load(path))
            throw std::runtime_error("the test game did not load");
    }
};

// The sign comes after the dollar sign: -7500 gives "$-7500".
std::string dollars(int32_t v)
{
    return "$" + std::to_string(v);
}

// One setter with the field it changes and the text of its log line.
struct Setter {
    // Used in the trace, to tell which setter failed.
    const char* name;
    // Passes on the setter's own result, true when the edit was made.
    std::function<bool(TmzqSavedGame&, int32_t)> set;
    std::function<int32_t(const TmzqSavedGame&)> value;
    // Offset in the image of the four bytes the setter writes, as recorded by the load. It is
    // asked from the model because it depends on the game that was loaded.
    std::function<int64_t(const TmzqSavedGame&)> position;
    // The expected log text without its time stamp, built from the value before and the value
    // after the edit.
    std::function<std::string(int32_t was, int32_t now)> line;
};

// The prefix already holds the "Was : " part. With the start year prefix, 1830 and 1900 give
// "Start year changed.  Was : 1830, Now : 1900".
std::string timelineLine(const char* prefix, int32_t was, int32_t now)
{
    return prefix + std::to_string(was) + ", Now : " + std::to_string(now);
}

// The table is built at the first call and lives until the program ends, so the reference stays
// valid. The timeline entries store member function pointers directly; std::function calls them on
// the model passed as first argument. The cash entries need lambdas to fix the slot number.
const std::vector<Setter>& setters()
{
    static const std::vector<Setter> all = {
        {"startYear", &TmzqSavedGame::setStartYear, &TmzqSavedGame::startYear,
         [](const TmzqSavedGame& g) { return g.era().startYearPointer; },
         [](int32_t w, int32_t n) { return timelineLine("Start year changed.  Was : ", w, n); }},
        {"endYear", &TmzqSavedGame::setEndYear, &TmzqSavedGame::endYear,
         [](const TmzqSavedGame& g) { return g.era().endYearPointer; },
         [](int32_t w, int32_t n) { return timelineLine("End year changed.  Was : ", w, n); }},
        {"currentMonth", &TmzqSavedGame::setCurrentMonth, &TmzqSavedGame::currentMonth,
         [](const TmzqSavedGame& g) { return g.era().currentMonthPointer; },
         [](int32_t w, int32_t n) { return timelineLine("Current month changed.  Was : ", w, n); }},
        {"currentYear", &TmzqSavedGame::setCurrentYear, &TmzqSavedGame::currentYear,
         [](const TmzqSavedGame& g) { return g.era().currentYearPointer; },
         [](int32_t w, int32_t n) { return timelineLine("Current year changed.  Was : ", w, n); }},
        {"cash of slot 0", [](TmzqSavedGame& g, int32_t v) { return g.setPlayerCash(0, v); },
         [](const TmzqSavedGame& g) { return g.player(0).cash; },
         [](const TmzqSavedGame& g) { return g.player(0).cashPointer; },
         [](int32_t w, int32_t n) {
             // The name is expected as the same single byte 0xEB that the description gave, not as
             // UTF-8. The hex escape ends at the comma, because a comma is not a hex digit.
             return "Cash balanced changed.  Player : Zo\xEB, Was : " + dollars(w) + ", Now : " + dollars(n);
         }},
        {"cash of slot 1", [](TmzqSavedGame& g, int32_t v) { return g.setPlayerCash(1, v); },
         [](const TmzqSavedGame& g) { return g.player(1).cash; },
         [](const TmzqSavedGame& g) { return g.player(1).cashPointer; },
         [](int32_t w, int32_t n) {
             // The first edit in the test writes back the original value, so this line then reads
             // "Was : $-7500, Now : $-7500".
             return "Cash balanced changed.  Player : Rival, Was : " + dollars(w) + ", Now : " + dollars(n);
         }},
    };
    return all;
}

}  // namespace

TEST(SavedGameEdits, StartYearFrom1830To1900)
{
    LoadedGame game;
    ASSERT_EQ(game.sg.startYear(), 1830);
    // Taken before the edit, so the later checks look where the value was read and not where the
    // setter might have moved the pointer.
    const int64_t at = game.sg.era().startYearPointer;
    EXPECT_EQ(at, game.built.at.startYear);

    EXPECT_TRUE(game.sg.setStartYear(1900));

    EXPECT_EQ(mzqtest::withoutTimeStamp(game.sg.lastMessage()), "Start year changed.  Was : 1830, Now : 1900");
    EXPECT_EQ(game.sg.startYear(), 1900);
    const Bytes image = imageBytes(game.sg);
    // 1900 is 0x076C, stored with the low byte first: 6C 07 00 00.
    EXPECT_EQ(Bytes(image.begin() + at, image.begin() + at + 4), (Bytes{0x6C, 0x07, 0x00, 0x00}));
    // The write leaves the stream just behind the four bytes it wrote.
    EXPECT_EQ(game.sg.image().position(), at + 4);
    // A setter does not raise the changed flag itself; code that relies on the flag must call
    // setChanged.
    EXPECT_FALSE(game.sg.changed());
    EXPECT_TRUE(game.sg.loaded());
}

// Every setter logs one line (also when the value does not change), writes the four bytes
// little-endian where the value was read, and touches nothing else in the image or the model.
TEST(SavedGameEdits, EachSetterLogsWritesAndKeepsTheRest)
{
    // Each setter gets a freshly loaded game, so edits by one cannot hide a wrong write by
    // another.
    for (const Setter& setter : setters()) {
        LoadedGame game;
        // The flag starts as true here to show that a setter does not clear it either.
        game.sg.setChanged(true);
        const int32_t original = setter.value(game.sg);
        // The original value comes first, to cover an edit that changes nothing. The extremes and
        // -1 show that no range is imposed on the value.
        const int32_t values[] = {original, -1, std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max(), 1861};
        for (const int32_t v : values) {
            SCOPED_TRACE(std::string(setter.name) + " = " + std::to_string(v));
            // Read again in each round, since the model carries the previous round's value. For
            // the start year the rounds log 1830 to 1830, 1830 to -1, -1 to -2147483648 and so on.
            const int32_t was = setter.value(game.sg);
            const int64_t at = setter.position(game.sg);
            // The expected image is the one before the edit with four bytes replaced. Comparing it
            // whole catches a write to any other place as well as a wrong value.
            Bytes expected = imageBytes(game.sg);
            mzqtest::putInt32(expected, at, v);
            const size_t lines = game.sg.log().size();

            EXPECT_TRUE(setter.set(game.sg, v));

            // Comparing the whole list, not just its last entry, proves that exactly one line was
            // added.
            EXPECT_EQ(messagesSince(game.sg, lines), std::vector<std::string>{setter.line(was, v)});
            EXPECT_EQ(setter.value(game.sg), v);
            EXPECT_EQ(imageBytes(game.sg), expected);
            EXPECT_EQ(game.sg.image().position(), at + 4);
            EXPECT_TRUE(game.sg.changed());
            EXPECT_TRUE(game.sg.loaded());
        }
    }
}

TEST(SavedGameEdits, NegativeValueIsTwosComplementAndLoggedWithItsSign)
{
    LoadedGame game;
    // The months are not checked against a calendar range, so -1 is accepted and written like any
    // other value.
    game.sg.setCurrentMonth(-1);
    const int64_t at = game.sg.era().currentMonthPointer;
    const Bytes image = imageBytes(game.sg);
    EXPECT_EQ(Bytes(image.begin() + at, image.begin() + at + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(mzqtest::withoutTimeStamp(game.sg.lastMessage()), "Current month changed.  Was : 3, Now : -1");
}

// A refused edit logs one line saying why and changes nothing: not the image, not its position,
// not the model's values.
TEST(SavedGameEdits, RefusedEditsLogOneLineAndChangeNothing)
{
    // kFresh has never loaded anything, kFailedReload loaded a game and then failed on a second
    // file, and kLoaded holds the two-player game.
    enum Scenario { kFresh, kFailedReload, kLoaded };
    struct Case {
        Scenario scenario;
        std::function<bool(TmzqSavedGame&)> edit;
        // The complete log line, so a refusal for the wrong reason fails the test too.
        std::string line;
    };
    const std::string notLoaded = "No saved game is loaded";
    const std::string cash = "Set player cash : Fail : ";
    // Slots 2 and 3 are within range but have no record, while 4 and -1 are outside the range; the
    // two kinds are refused with different texts. The smallest int32_t checks that the range test
    // and the message cope with an extreme slot number.
    const std::vector<Case> cases = {
        {kFresh, [](TmzqSavedGame& g) { return g.setStartYear(1900); }, "Set start year : Fail : " + notLoaded},
        {kFresh, [](TmzqSavedGame& g) { return g.setPlayerCash(0, 5); }, cash + notLoaded},
        {kFailedReload, [](TmzqSavedGame& g) { return g.setStartYear(1900); }, "Set start year : Fail : " + notLoaded},
        {kFailedReload, [](TmzqSavedGame& g) { return g.setEndYear(1950); }, "Set end year : Fail : " + notLoaded},
        {kFailedReload, [](TmzqSavedGame& g) { return g.setCurrentMonth(4); }, "Set current month : Fail : " + notLoaded},
        {kFailedReload, [](TmzqSavedGame& g) { return g.setCurrentYear(1840); }, "Set current year : Fail : " + notLoaded},
        {kFailedReload, [](TmzqSavedGame& g) { return g.setPlayerCash(0, 5); }, cash + notLoaded},
        {kLoaded, [](TmzqSavedGame& g) { return g.setPlayerCash(2, 5); }, cash + "No financial record was read for player slot 2"},
        {kLoaded, [](TmzqSavedGame& g) { return g.setPlayerCash(3, 5); }, cash + "No financial record was read for player slot 3"},
        {kLoaded, [](TmzqSavedGame& g) { return g.setPlayerCash(4, 5); }, cash + "Player slot 4 is outside 0 to 3"},
        {kLoaded, [](TmzqSavedGame& g) { return g.setPlayerCash(-1, 5); }, cash + "Player slot -1 is outside 0 to 3"},
        {kLoaded, [](TmzqSavedGame& g) { return g.setPlayerCash(std::numeric_limits<int32_t>::min(), 5); },
         cash + "Player slot -2147483648 is outside 0 to 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LoadedGame game;
        TmzqSavedGame freshModel;
        // Both models exist in every case, and the reference picks the one under test.
        TmzqSavedGame& sg = c.scenario == kFresh ? freshModel : game.sg;
        if (c.scenario == kFailedReload) {
            // The failed load leaves the earlier game's positions and cash pointers in the model.
            mzqtest::writeFile(game.path + ".bad", Bytes{'F', 'I', 'R', 'E', 174, 0, 0, 0});
            // The file ends after eight bytes, so the load fails although the file begins with the
            // same four letters as a real game.
            ASSERT_FALSE(sg.load(game.path + ".bad"));
            // Proves that the old pointer is still there. Without this, the cash edit might be
            // refused for want of a record and the check for a loaded game would go untested.
            ASSERT_NE(sg.player(0).cashPointer, 0);
        }
        const Bytes image = imageBytes(sg);
        const int64_t position = sg.image().position();
        // A copy, not a reference: the comparisons below need the values from before the edit.
        const mzq::Tera era = sg.era();
        std::vector<int32_t> cashBefore;
        for (int i = 0; i < mzq::kPlayerSlots; ++i)
            cashBefore.push_back(sg.player(i).cash);
        const size_t lines = sg.log().size();

        EXPECT_FALSE(c.edit(sg));

        EXPECT_EQ(messagesSince(sg, lines), std::vector<std::string>{c.line});
        EXPECT_EQ(imageBytes(sg), image);
        EXPECT_EQ(sg.image().position(), position);
        EXPECT_EQ(sg.startYear(), era.startYear);
        EXPECT_EQ(sg.endYear(), era.endYear);
        EXPECT_EQ(sg.currentMonth(), era.currentMonth);
        EXPECT_EQ(sg.currentYear(), era.currentYear);
        for (int i = 0; i < mzq::kPlayerSlots; ++i)
            EXPECT_EQ(sg.player(i).cash, cashBefore[static_cast<size_t>(i)]) << "slot " << i;
        // A refused edit must not mark the model as changed, or a caller would think there is
        // something to save.
        EXPECT_FALSE(sg.changed());
    }
}

// A load cannot record a position outside the image without failing later in the walk, so the
// bounds of the write under the edits are checked on their own.
TEST(SavedGameEdits, WriteOnlyWhereAllFourBytesLieWithinTheImage)
{
    // Both extremes would break a careless check: big + 4 and big - 3 + 4 overflow int64_t, so a
    // test of the form position + 4 <= size cannot be relied on.
    const int64_t big = std::numeric_limits<int64_t>::max();
    const int64_t small = std::numeric_limits<int64_t>::min();
    // With 8 bytes, position 4 is the last that fits, covering bytes 4 to 7; position 5 would need
    // byte 8. An image of 3 bytes has no room at all, even at position 0.
    const struct {
        int64_t size, position;
        bool written;
    } cases[] = {
        {8, 0, true}, {8, 4, true}, {8, 5, false}, {8, 8, false},     {8, -1, false},
        {8, big, false}, {8, big - 3, false}, {8, small, false}, {0, 0, false}, {3, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", position " + std::to_string(c.position));
        mzq::TMemoryStream image;
        image.setSize(c.size);
        // No accepted write here ends at position 2, as they end at 4 or 8. A refused write that
        // moved the position would therefore show.
        image.setPosition(2);
        // Four different bytes make the order visible: 04 must come first and 01 last.
        EXPECT_EQ(mzq::writeInt32Within(image, c.position, 0x01020304), c.written);
        EXPECT_EQ(image.size(), c.size);
        if (c.written) {
            EXPECT_EQ(image.data()[c.position], 0x04);
            EXPECT_EQ(image.data()[c.position + 3], 0x01);
            EXPECT_EQ(image.position(), c.position + 4);
        } else {
            // setSize is expected to give zeroed bytes, so any byte that is not 0 comes from a
            // write that should have been refused.
            for (int64_t i = 0; i < c.size; ++i)
                EXPECT_EQ(image.data()[i], 0);
            EXPECT_EQ(image.position(), 2);
        }
    }
}

TEST(SavedGameSave, GzipGameSavedWithoutANameBecomesTheUncompressedImage)
{
    LoadedGame game(twoPlayerGame(), true);
    // Measured before the save, which replaces this file.
    const auto gzipSize = mzqtest::readFileBytes(game.path).size();
    const size_t lines = game.sg.log().size();

    // Without a name, save writes to the file the model was loaded from.
    EXPECT_TRUE(game.sg.save());

    EXPECT_EQ(messagesSince(game.sg, lines),
              (std::vector<std::string>{"Save file : Start", "Save successful", "Save file : Finish"}));
    const Bytes saved = mzqtest::readFileBytes(game.path);
    // The plain image is larger than its gzip form, so a file left as it was would fail here.
    EXPECT_GT(saved.size(), gzipSize);
    EXPECT_EQ(saved, game.built.bytes);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "FIRE");
    EXPECT_EQ(game.sg.filename(), game.path);
    EXPECT_TRUE(game.sg.loaded());
    EXPECT_FALSE(game.sg.changed());
    // This way of saving makes no backup, and its temporary must be gone.
    EXPECT_EQ(entries(game.dir), (std::set<std::string>{"game.QuorvaleSavedGame"}));
}

TEST(SavedGameSave, SavedRightAfterSetCurrentYearDiffersOnlyInThoseFourBytes)
{
    LoadedGame game(twoPlayerGame(), true);
    game.sg.setCurrentYear(1899);
    const std::string other = game.dir.file("other.QuorvaleSavedGame");
    ASSERT_TRUE(game.sg.save(other));

    const Bytes saved = mzqtest::readFileBytes(other);
    // The loop below indexes both arrays with the same counter, so a difference in length has to
    // end the test here.
    ASSERT_EQ(saved.size(), game.built.bytes.size());
    std::vector<int64_t> differing;
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i] != game.built.bytes[i])
            differing.push_back(static_cast<int64_t>(i));
    }
    const int64_t at = game.sg.era().currentYearPointer;
    // 1835 and 1899 differ in the low byte only (0x2B and 0x6B, high byte 0x07 in both).
    EXPECT_EQ(differing, std::vector<int64_t>{at});
    // The pointer recorded in the loaded image is also the offset in the saved file, because that
    // file is the plain image.
    EXPECT_EQ(mzqtest::getInt32(saved, at), 1899);
    EXPECT_EQ(game.sg.filename(), game.path);  // saving under another name keeps the model's name
}

// The failures the system reports with its own message; none leaves anything behind.
TEST(SavedGameSave, FailuresReportTheSystemsMessageAndLeaveNothingBehind)
{
    const struct {
        const char* scenario;
        // A function rather than a fixed string, because the name lies in the case's own folder
        // and some cases must first create something there or clear the model's filename.
        std::function<std::string(LoadedGame&)> target;  // the name given to save
        std::string message;
    } cases[] = {
#ifdef _WIN32
        {"empty name and empty filename",
         [](LoadedGame& g) {
             // An empty name makes save fall back on the model's filename, so both must be empty
             // to leave it without a target.
             g.sg.setFilename("");
             return std::string();
         },
         mzqtest::windowsErrorText(ERROR_PATH_NOT_FOUND)},
        {"missing folder", [](LoadedGame& g) { return g.dir.file("none/x.QuorvaleSavedGame"); },
         mzqtest::windowsErrorText(ERROR_PATH_NOT_FOUND)},
        {"a folder", [](LoadedGame& g) {
             fs::create_directory(mzqtest::pathOf(g.dir.file("folder")));
             return g.dir.file("folder");
         },
         mzqtest::windowsErrorText(ERROR_DIRECTORY)},
#else
        {"empty name and empty filename",
         [](LoadedGame& g) {
             g.sg.setFilename("");
             return std::string();
         },
         std::strerror(ENOENT)},
        {"missing folder", [](LoadedGame& g) { return g.dir.file("none/x.QuorvaleSavedGame"); }, std::strerror(ENOENT)},
        {"a folder", [](LoadedGame& g) {
             fs::create_directory(g.dir.file("folder"));
             return g.dir.file("folder");
         },
         std::strerror(EISDIR)},
        {"a named pipe", [](LoadedGame& g) {
             ::mkfifo(g.dir.file("pipe").c_str(), 0600);
             // The one text here that is not taken from the system's error table.
             return g.dir.file("pipe");
         },
         "Not a regular file"},
        {"a link loop", [](LoadedGame& g) {
             // The link names itself, so following it never reaches a file and the system gives up
             // with ELOOP.
             fs::create_symlink("loop", g.dir.file("loop"));
             return g.dir.file("loop");
         },
         std::strerror(ELOOP)},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        // A new game for each case, since one of them clears the filename and others add entries
        // to the folder.
        LoadedGame game;
        const std::string target = c.target(game);
        // Listed after the target function has run, so the folder, pipe or link it planted counts
        // as already there.
        const auto before = entries(game.dir);
        const size_t lines = game.sg.log().size();

        EXPECT_FALSE(game.sg.save(target));

        const auto added = messagesSince(game.sg, lines);
        // Guards the access to the second-last line below.
        ASSERT_GE(added.size(), 2u);
        // The reason comes just before the closing line, which is logged for a failed save too.
        EXPECT_EQ(added.end()[-2], "Save : Failed with exception : " + c.message);
        EXPECT_EQ(added.back(), "Save file : Finish");
        EXPECT_EQ(entries(game.dir), before);
        EXPECT_EQ(mzqtest::readFileBytes(game.path), game.built.bytes);
    }
}

// Without a successfully loaded game there is nothing to save: no file is created or replaced.
TEST(SavedGameSave, RefusesAModelWithoutALoadedGame)
{
    TempDir dir;
    const std::string existing = dir.file("keep.QuorvaleSavedGame");
    const Bytes garbage{'n', 'o', 't', ' ', 'a', ' ', 'g', 'a', 'm', 'e'};
    mzqtest::writeFile(existing, garbage);

    TmzqSavedGame fresh;
    TmzqSavedGame failed;
    ASSERT_FALSE(failed.load(existing));
    // A model that never loaded and one whose load failed must refuse alike, for a name in use, a
    // free name and no name at all.
    for (TmzqSavedGame* sg : {&fresh, &failed}) {
        for (const std::string& name : {existing, dir.file("new.QuorvaleSavedGame"), std::string()}) {
            const size_t lines = sg->log().size();
            EXPECT_FALSE(sg->save(name));
            EXPECT_EQ(messagesSince(*sg, lines),
                      (std::vector<std::string>{"Save file : Start",
                                                "Save : Failed with exception : No saved game is loaded",
                                                "Save file : Finish"}));
        }
    }
    // Checked once after all six attempts, as a write by any of them would still show.
    EXPECT_EQ(mzqtest::readFileBytes(existing), garbage);
    EXPECT_EQ(entries(dir), std::set<std::string>{"keep.QuorvaleSavedGame"});
}

#ifndef _WIN32
// Modes, links, file-size limits and users as POSIX has them.

TEST(SavedGameSave, KeepsTheTargetsPermissionsAndGivesANewFileTheUmasksMode)
{
    LoadedGame game;
    ASSERT_EQ(::chmod(game.path.c_str(), 0640), 0);
    ASSERT_TRUE(game.sg.save());
    struct stat st {};
    ASSERT_EQ(::stat(game.path.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Mask 022 must give 0644 and mask 077 must give 0600. The file names carry the masks in
    // decimal, new-18 and new-63, so each save meets a name that is free.
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        // The umask belongs to the whole process. It is put back before the assertions, since a
        // failed one returns at once and would leave the mask set for later tests.
        const mode_t old = ::umask(mask);
        const std::string fresh = game.dir.file("new-" + std::to_string(mask));
        const bool saved = game.sg.save(fresh);
        ::umask(old);
        ASSERT_TRUE(saved);
        ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
    }
}

// Saving through a symbolic link replaces the file it names; the link stays a link.
TEST(SavedGameSave, ThroughALinkReplacesTheLinkedFile)
{
    LoadedGame game(twoPlayerGame(), true);
    const std::string link = game.dir.file("link.QuorvaleSavedGame");
    // The link's target is relative, so it is resolved from the folder that holds the link and not
    // from the working directory.
    fs::create_symlink("game.QuorvaleSavedGame", link);
    game.sg.setEndYear(1999);

    ASSERT_TRUE(game.sg.save(link));

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "game.QuorvaleSavedGame");
    // The new year is looked for in the game file under its own name, which proves that the write
    // went past the link.
    EXPECT_EQ(mzqtest::getInt32(mzqtest::readFileBytes(game.path), game.sg.era().endYearPointer), 1999);
    EXPECT_EQ(entries(game.dir), (std::set<std::string>{"game.QuorvaleSavedGame", "link.QuorvaleSavedGame"}));
}

// A save whose write is cut short (the file-size limit) fails with the system's message and leaves
// the original file byte for byte as it was, with no temporary file behind. The limit is set in a
// child process so that the test runner keeps its own.
TEST(SavedGameSave, AWriteCutShortLeavesTheOriginalUntouched)
{
    LoadedGame game(twoPlayerGame(), true);
    const Bytes original = mzqtest::readFileBytes(game.path);
    // The save writes the plain image, which is twice this limit, so the write must fail part of
    // the way through.
    const rlim_t limit = game.built.bytes.size() / 2;

    // The exit code carries the verdict to the parent, because a gtest failure recorded in the
    // child would not reach the runner.
    enum ChildResult { kFailedAsExpected = 0, kSaved = 1, kOtherMessage = 2, kNoLoad = 3 };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills a process that writes past the limit. Once it is ignored,
        // the write fails with EFBIG and the save can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        TmzqSavedGame sg;
        // The child leaves through _exit on each path, so the destructors and exit handlers it
        // shares with the parent since the fork do not run twice.
        if (!sg.load(game.path))
            ::_exit(kNoLoad);
        sg.setCurrentYear(1870);
        if (sg.save())
            ::_exit(kSaved);
        const auto& log = sg.log();
        const bool expected = mzqtest::withoutTimeStamp(log.end()[-2]) == std::string("Save : Failed with exception : ") +
                                                            std::strerror(EFBIG);
        ::_exit(expected ? kFailedAsExpected : kOtherMessage);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this must hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kFailedAsExpected);
    EXPECT_EQ(mzqtest::readFileBytes(game.path), original);
    EXPECT_EQ(entries(game.dir), std::set<std::string>{"game.QuorvaleSavedGame"});
}

// Replacing a file needs only the folder's permission; a game its owner made read-only is still
// refused, as a plain overwrite would refuse it. Run as an unprivileged user in a child process
// (root may write anything).
TEST(SavedGameSave, RefusesAReadOnlyGameInAWritableFolder)
{
    LoadedGame game;
    ASSERT_EQ(::chmod(game.path.c_str(), 0444), 0);
    // The child may run as another user, who needs the right to create and rename files in this
    // folder. The refusal can then come only from the file's own mode.
    ASSERT_EQ(::chmod(game.dir.path().c_str(), 0777), 0);

    enum ChildResult { kRefused = 0, kSaved = 1, kOtherMessage = 2, kNoLoad = 3, kNoUser = 4 };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is given up first, because the process loses the right to change it once it is
        // no longer root. When the tests do not run as root the user stays the same, and mode 0444
        // denies writing to the owner as well.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(kNoUser);
        TmzqSavedGame sg;
        // Mode 0444 still lets the other user read the game, so the load is expected to work.
        if (!sg.load(game.path))
            ::_exit(kNoLoad);
        if (sg.save())
            ::_exit(kSaved);
        const bool expected =
            mzqtest::withoutTimeStamp(sg.log().end()[-2]) == std::string("Save : Failed with exception : ") + std::strerror(EACCES);
        ::_exit(expected ? kRefused : kOtherMessage);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Comes before the check of the result, so a system where the user cannot be changed skips the
    // test instead of failing it.
    if (WEXITSTATUS(status) == kNoUser)
        GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_EQ(WEXITSTATUS(status), kRefused);
    EXPECT_EQ(mzqtest::readFileBytes(game.path), game.built.bytes);
    // The folder would have allowed a temporary, so this shows that the refused save left none.
    EXPECT_EQ(entries(game.dir), std::set<std::string>{"game.QuorvaleSavedGame"});
}

#endif
