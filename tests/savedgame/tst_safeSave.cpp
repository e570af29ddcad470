// Saving over the user's file: backups that never overwrite, the check that the file is still the
// one loaded, no litter, and a save killed at any moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fileIO_posixParts.h"
#endif

#include "fileIO.h"
#include "gameSave.h"
#include "savedGameBuilder.h"
#include "testSupport.h"
#include "unitMZQDecompress.h"
#include "unitMZQSavedGame.h"

namespace fs = std::filesystem;
using mzqtest::Bytes;

namespace {

class SafeSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        game = mzqtest::buildSavedGame(mzqtest::workedExample());
        mzqtest::writeFile(file, game.bytes);
    }
    std::set<std::string> entries() const { return mzqtest::fileNames(dir.path()); }
    // Loads file, sets the start year and saves it with options.
    mzq::SaveOutcome edit(int32_t startYear, mzq::SaveOptions options = {}, const std::string& from = "")
    {
        mzq::TmzqSavedGame sg;
        EXPECT_TRUE(sg.load(from.empty() ? file : from));
        EXPECT_TRUE(sg.setStartYear(startYear));
        return mzq::saveSafely(sg, options);
    }
    Bytes withStartYear(int32_t year) const
    {
        Bytes b = game.bytes;
        mzqtest::putInt32(b, game.at.startYear, year);
        return b;
    }

    mzqtest::TempDir dir;
    std::string file = dir.file("G.QuorvaleSavedGame");
    mzqtest::BuiltGame game;
};

TEST_F(SafeSave, TwoEditsKeepBothBackupsUnderNamesThatSortByAge)
{
    const mzq::SaveOutcome first = edit(1900);
    ASSERT_TRUE(first.saved) << first.problem;
    EXPECT_EQ(first.backups, std::vector<std::string>{file + ".bak"});
    const mzq::SaveOutcome second = edit(1901);
    ASSERT_TRUE(second.saved) << second.problem;
    EXPECT_EQ(second.backups, std::vector<std::string>{file + ".bak002"});

    EXPECT_EQ(mzqtest::readFileBytes(file), withStartYear(1901));
    EXPECT_EQ(mzqtest::readFileBytes(file + ".bak"), game.bytes);
    EXPECT_EQ(mzqtest::readFileBytes(file + ".bak002"), withStartYear(1900));
    // Nothing else: no temporary is left behind.
    EXPECT_EQ(entries(), (std::set<std::string>{"G.QuorvaleSavedGame", "G.QuorvaleSavedGame.bak",
                                                "G.QuorvaleSavedGame.bak002"}));
}

// The next number follows the highest backup there, so a gap does not put a new backup among old ones.
TEST_F(SafeSave, TheNextBackupFollowsTheHighestThere)
{
    mzqtest::writeFile(file + ".bak", Bytes{'1'});
    mzqtest::writeFile(file + ".bak007", Bytes{'7'});
    const mzq::SaveOutcome saved = edit(1900);
    ASSERT_TRUE(saved.saved) << saved.problem;
    EXPECT_EQ(saved.backups, std::vector<std::string>{file + ".bak008"});
    EXPECT_EQ(mzqtest::readFileBytes(file + ".bak"), Bytes{'1'});
    EXPECT_EQ(mzqtest::readFileBytes(file + ".bak007"), Bytes{'7'});
}

// Whatever holds the backup's name is left alone and the next name taken; nothing is written
// through a link.
TEST_F(SafeSave, ANameTakenByAnythingIsSkippedAndNoLinkIsFollowed)
{
    const std::string victim = dir.file("elsewhere.txt");
    const struct {
        const char* what;
        std::function<void(const std::string& at)> plant;
    } cases[] = {
#ifndef _WIN32
        {"a link to another file", [&](const std::string& at) { fs::create_symlink(victim, at); }},
        {"a dangling link", [&](const std::string& at) { fs::create_symlink(dir.file("nothing"), at); }},
#endif
        {"a folder", [](const std::string& at) { fs::create_directory(at); }},
        {"a hard link to another file", [&](const std::string& at) { fs::create_hard_link(victim, at); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : mzqtest::fileNames(dir.path()))
            fs::remove_all(dir.file(name));
        mzqtest::writeFile(file, game.bytes);
        mzqtest::writeFile(victim, Bytes{'k', 'e', 'e', 'p'});
        c.plant(file + ".bak");
        const fs::file_status planted = fs::symlink_status(file + ".bak");

        const mzq::SaveOutcome saved = edit(1900);

        ASSERT_TRUE(saved.saved) << saved.problem;
        EXPECT_EQ(saved.backups, std::vector<std::string>{file + ".bak002"});
        EXPECT_EQ(mzqtest::readFileBytes(file + ".bak002"), game.bytes);
        EXPECT_EQ(mzqtest::readFileBytes(victim), (Bytes{'k', 'e', 'e', 'p'}));
        EXPECT_EQ(fs::symlink_status(file + ".bak").type(), planted.type());
    }
}

TEST_F(SafeSave, OutputOntoAnotherGameKeepsThatGameFirst)
{
    const std::string other = dir.file("Other.QuorvaleSavedGame");
    const Bytes otherBytes = withStartYear(1777);
    mzqtest::writeFile(other, otherBytes);

    mzq::SaveOptions options;
    options.target = other;
    const mzq::SaveOutcome saved = edit(1900, options);

    ASSERT_TRUE(saved.saved) << saved.problem;
    EXPECT_EQ(saved.backups, std::vector<std::string>{other + ".bak"});
    EXPECT_EQ(mzqtest::readFileBytes(other + ".bak"), otherBytes);
    EXPECT_EQ(mzqtest::readFileBytes(other), withStartYear(1900));
    EXPECT_EQ(mzqtest::readFileBytes(file), game.bytes);
    EXPECT_FALSE(fs::exists(file + ".bak"));
}

// Saving to a name that is free: another program's file that appears there before the new one
// takes the name is not replaced, and nothing is left behind.
TEST_F(SafeSave, AFileThatAppearsAtAFreeNameIsNotReplaced)
{
    const std::string other = dir.file("New.QuorvaleSavedGame");
    const Bytes theirs = withStartYear(1777);
    mzq::SaveOptions options;
    options.target = other;
    options.beforeReplace = [&] { mzqtest::writeFile(other, theirs); };
    const mzq::SaveOutcome failed = edit(1900, options);
    EXPECT_FALSE(failed.saved);
    EXPECT_FALSE(failed.problem.empty());
    EXPECT_EQ(mzqtest::readFileBytes(other), theirs);
    EXPECT_EQ(mzqtest::readFileBytes(file), game.bytes);
    EXPECT_EQ(entries(), (std::set<std::string>{"G.QuorvaleSavedGame", "New.QuorvaleSavedGame"}));

    options.beforeReplace = nullptr;  // the name is taken now: the next save keeps it as a backup
    const mzq::SaveOutcome saved = edit(1900, options);
    ASSERT_TRUE(saved.saved) << saved.problem;
    EXPECT_EQ(mzqtest::readFileBytes(other + ".bak"), theirs);
    EXPECT_EQ(mzqtest::readFileBytes(other), withStartYear(1900));
}

// Another program writes the game between the load and the save: the save refuses, keeps no
// backup, and the other program's game stays; with force it is saved and the other game kept.
TEST_F(SafeSave, AFileChangedSinceTheLoadIsNotReplaced)
{
    const Bytes theirs = withStartYear(1666);
    Bytes sameSizeOtherBytes = game.bytes;
    sameSizeOtherBytes.back() ^= 0xFF;
    const struct {
        const char* what;
        std::function<void()> change;
        Bytes after;      // the file once the other program is done
        const char* why;  // the end of the refusal
        bool seenLate;    // also seen when it happens just before the replace (the last look
                          // compares identity, size and time only)
    } cases[] = {
        {"replaced by a new file",
         [&] {
             mzqtest::writeFile(dir.file("new"), theirs);
             fs::rename(dir.file("new"), file);
         },
         theirs, mzq::kRemovedSinceLoaded, true},
        {"rewritten in place", [&] { mzqtest::writeFile(file, theirs); }, theirs, mzq::kChangedSinceLoaded, true},
        {"same size and time, other bytes",
         [&] {
#ifdef _WIN32
             const fs::file_time_type modified = fs::last_write_time(mzqtest::pathOf(file));
             mzqtest::writeFile(file, sameSizeOtherBytes);
             fs::last_write_time(mzqtest::pathOf(file), modified);
#else
             struct stat st {};
             ::stat(file.c_str(), &st);
             mzqtest::writeFile(file, sameSizeOtherBytes);
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             ::utimensat(AT_FDCWD, file.c_str(), times, 0);
#endif
         },
         sameSizeOtherBytes, mzq::kChangedSinceLoaded, false},
        {"removed", [&] { fs::remove(file); }, Bytes{}, mzq::kRemovedSinceLoaded, true},
    };
    for (const bool seam : {false, true}) {
        for (const auto& c : cases) {
            if (seam && !c.seenLate)
                continue;
            SCOPED_TRACE(std::string(c.what) + (seam ? ", just before the replace" : ", before the save"));
            for (const std::string& name : mzqtest::fileNames(dir.path()))
                fs::remove_all(dir.file(name));
            mzqtest::writeFile(file, game.bytes);
            mzq::TmzqSavedGame sg;
            ASSERT_TRUE(sg.load(file));
            ASSERT_TRUE(sg.setStartYear(1900));
            mzq::SaveOptions options;
            if (seam)
                options.beforeReplace = c.change;
            else
                c.change();

            const mzq::SaveOutcome refused = mzq::saveSafely(sg, options);

            EXPECT_FALSE(refused.saved);
            EXPECT_TRUE(refused.changedSinceLoaded);
            EXPECT_EQ(refused.problem, file + c.why);
            EXPECT_TRUE(refused.backups.empty());
            EXPECT_EQ(mzqtest::messagesSince(sg, sg.log().size() - 2).front(),
                      "Save : Failed with exception : " + file + c.why);
            const std::set<std::string> left = entries();
            EXPECT_EQ(left.count("G.QuorvaleSavedGame"), c.after.empty() ? 0u : 1u);
            EXPECT_EQ(left.size(), c.after.empty() ? 0u : 1u) << "a backup or temporary was left";
            if (!c.after.empty()) {
                EXPECT_EQ(mzqtest::readFileBytes(file), c.after);
            }

            options.force = true;
            options.beforeReplace = nullptr;
            const mzq::SaveOutcome forced = mzq::saveSafely(sg, options);
            ASSERT_TRUE(forced.saved) << forced.problem;
            EXPECT_EQ(mzqtest::readFileBytes(file), withStartYear(1900));
            if (!c.after.empty()) {
                EXPECT_EQ(mzqtest::readFileBytes(file + ".bak"), c.after);
            }
        }
    }
}

// A model that saved goes on from the file it wrote: the next save replaces that file without
// force, in the container it was written in, and a change another program makes to it after the
// save is still refused.
TEST_F(SafeSave, TheNextSaveOfTheSameModelChecksAgainstWhatItWrote)
{
    mzqtest::writeFile(file, mzqtest::gzipBytes(game.bytes));
    mzq::TmzqSavedGame sg;
    ASSERT_TRUE(sg.load(file));
    ASSERT_TRUE(sg.loadedGzip());
    ASSERT_TRUE(sg.setStartYear(1900));
    mzq::SaveOptions plain;
    plain.container = mzq::Container::Plain;
    const mzq::SaveOutcome first = mzq::saveSafely(sg, plain);
    ASSERT_TRUE(first.saved) << first.problem;
    EXPECT_FALSE(sg.loadedGzip());
    EXPECT_TRUE(sg.loadedFile().sameFileAs(mzq::snapshotOfFile(file)));
    const Bytes firstBytes = mzqtest::readFileBytes(file);
    EXPECT_EQ(sg.loadedFile().crc32, mzq::checksumOf(firstBytes.data(), int64_t(firstBytes.size())));

    ASSERT_TRUE(sg.setStartYear(1901));
    const mzq::SaveOutcome second = mzq::saveSafely(sg, {});
    ASSERT_TRUE(second.saved) << second.problem;
    EXPECT_EQ(second.backups, std::vector<std::string>{file + ".bak002"});
    EXPECT_EQ(mzqtest::readFileBytes(file), withStartYear(1901));  // plain, as last written
    EXPECT_EQ(mzqtest::readFileBytes(file + ".bak002"), withStartYear(1900));

    mzqtest::writeFile(file, withStartYear(1666));
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE(sg.setStartYear(1902));
    const mzq::SaveOutcome third = mzq::saveSafely(sg, {});
    EXPECT_FALSE(third.saved);
    EXPECT_TRUE(third.changedSinceLoaded);
    EXPECT_EQ(mzqtest::readFileBytes(file), withStartYear(1666));
}

TEST(SnapshotOfFile, SeesWhatTheReadSawWithoutReading)
{
    mzqtest::TempDir dir;
    const std::string file = dir.file("F");
    mzqtest::writeFile(file, Bytes{1, 2, 3});
    mzq::TMemoryStream image;
    mzq::FileSnapshot read;
    mzq::readWholeFile(file, image, &read);
    const mzq::FileSnapshot looked = mzq::snapshotOfFile(file);
    EXPECT_TRUE(looked.sameFileAs(read));
    EXPECT_EQ(looked.path, file);
    EXPECT_EQ(looked.size, 3);
    EXPECT_FALSE(mzq::snapshotOfFile(dir.file("missing")).known);
}

// A save that fails after its backup was made removes that backup and leaves the game as it was.
TEST_F(SafeSave, AFailedSaveLeavesTheGameAndNoBackup)
{
    mzq::SaveOptions options;
    options.beforeReplace = [] { throw mzq::EFileError("No space left on device"); };
    const mzq::SaveOutcome failed = edit(1900, options);
    EXPECT_FALSE(failed.saved);
    EXPECT_FALSE(failed.changedSinceLoaded);
    EXPECT_EQ(failed.problem, "No space left on device");
    EXPECT_EQ(mzqtest::readFileBytes(file), game.bytes);
    EXPECT_EQ(entries(), std::set<std::string>{"G.QuorvaleSavedGame"});
}

// The game comes back in the container it came in unless another is asked for.
TEST_F(SafeSave, TheContainerIsKeptOrChosen)
{
    const std::string gz = dir.file("Z.QuorvaleSavedGame");
    const struct {
        const char* what;
        bool fromGzip;
        mzq::Container container;
        bool gzipAfter;
    } cases[] = {
        {"gzip as loaded", true, mzq::Container::AsLoaded, true},
        {"plain as loaded", false, mzq::Container::AsLoaded, false},
        {"gzip made plain", true, mzq::Container::Plain, false},
        {"plain made gzip", false, mzq::Container::Gzip, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mzqtest::writeFile(gz, c.fromGzip ? mzqtest::gzipBytes(game.bytes) : game.bytes);
        mzq::SaveOptions options;
        options.container = c.container;
        options.backup = false;
        const mzq::SaveOutcome saved = edit(1900, options, gz);
        ASSERT_TRUE(saved.saved) << saved.problem;

        mzq::TMemoryStream back = mzqtest::streamOf(mzqtest::readFileBytes(gz));
        EXPECT_EQ(mzq::isGzip(back), c.gzipAfter);
        ASSERT_TRUE(mzq::decompress(back));
        EXPECT_EQ(mzqtest::bytesOf(back), withStartYear(1900));
    }
}

#ifndef _WIN32
// Name limits, processes killed mid-save and reads of files that are not as they seem, as POSIX
// has them (the Windows forms are in tst_windowsFile.cpp).

// A game whose name fills the file system's limit can still be edited: backup and temporary
// names are shortened to fit and still never end in the saved-game extension.
TEST_F(SafeSave, NamesAtTheLimitStillSave)
{
    const std::string extension = ".QuorvaleSavedGame";
    const long nameMax = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, long(extension.size()) + 8);
    const std::string name = std::string(size_t(nameMax) - extension.size(), 'x') + extension;
    ASSERT_EQ(name.size(), size_t(nameMax));
    const std::string longFile = dir.file(name);
    mzqtest::writeFile(longFile, game.bytes);

    for (const int32_t year : {1900, 1901}) {
        const mzq::SaveOutcome saved = edit(year, {}, longFile);
        ASSERT_TRUE(saved.saved) << saved.problem;
        ASSERT_EQ(saved.backups.size(), 1u);
        const std::string backup = fs::path(saved.backups[0]).filename().string();
        EXPECT_LE(backup.size(), size_t(nameMax));
        EXPECT_EQ(backup.compare(0, 100, name, 0, 100), 0) << backup;
        EXPECT_NE(backup.substr(backup.size() - extension.size()), extension);
        EXPECT_EQ(mzqtest::readFileBytes(saved.backups[0]), year == 1900 ? game.bytes : withStartYear(1900));
    }
    EXPECT_EQ(mzqtest::readFileBytes(longFile), withStartYear(1901));
    EXPECT_EQ(entries().size(), 4u);  // the game, its two backups, and G
}

// Names are cut at their end to fit, never inside a character.
TEST(FittedName, CutsAtTheEndOnACharacterBoundary)
{
    const struct {
        std::string name, suffix;
        size_t nameMax;
        std::string fitted;
    } cases[] = {
        {"game", ".bak", 255, "game.bak"},
        {"abcdef", ".bak", 8, "abcd.bak"},
        {"ab\xC3\xA9", ".bak", 7, "ab.bak"},      // the cut would split the two-byte character
        {"ab\xC3\xA9", ".bak", 8, "ab\xC3\xA9.bak"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mzq::posix::fittedName(c.name, c.suffix, c.nameMax), c.fitted) << c.name << " " << c.nameMax;
}

// Temporaries a killed save left are removed by the next save in the folder; those of a save
// still running and files that are not ours stay.
TEST_F(SafeSave, TheNextSaveRemovesTemporariesOfKilledSaves)
{
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const std::string stale = ".G.QuorvaleSavedGame." + std::to_string(gone) + "-3.mzqtmp";
    const std::string running = ".G.QuorvaleSavedGame." + std::to_string(::getppid()) + "-0.mzqtmp";
    const std::vector<std::string> notOurs = {".G.QuorvaleSavedGame.tmp", ".x.12-y.mzqtmp", "a.1-2.mzqtmp"};
    for (const std::string& name : notOurs)
        mzqtest::writeFile(dir.file(name), Bytes{1});
    mzqtest::writeFile(dir.file(stale), Bytes{1});
    mzqtest::writeFile(dir.file(running), Bytes{1});

    mzq::SaveOptions options;
    options.backup = false;
    ASSERT_TRUE(edit(1900, options).saved);

    const std::set<std::string> left = entries();
    EXPECT_EQ(left.count(stale), 0u);
    EXPECT_EQ(left.count(running), 1u);
    for (const std::string& name : notOurs)
        EXPECT_EQ(left.count(name), 1u) << name;
}

// SIGKILL at any moment of a save of a big game: the file is the old or the new game, whole, and
// at most one temporary is left, which the next save removes.
TEST_F(SafeSave, ASaveKilledAtAnyMomentLeavesAWholeGame)
{
    const mzqtest::BuiltGame big = mzqtest::buildSavedGame(mzqtest::gameWithLayers(2048));
    mzqtest::writeFile(file, big.bytes);
    mzq::TmzqSavedGame sg;
    ASSERT_TRUE(sg.load(file));
    std::set<uint32_t> whole{mzq::checksumOf(big.bytes.data(), int64_t(big.bytes.size()))};
    auto saveInChild = [&](int32_t year) -> pid_t {
        const pid_t child = ::fork();
        if (child == 0) {
            sg.setStartYear(year);
            mzq::SaveOptions options;
            options.force = true;  // each round replaces the last round's game
            ::_exit(mzq::saveSafely(sg, options).saved ? 0 : 1);
        }
        return child;
    };
    auto wholeAfterEdit = [&](int32_t year) {
        Bytes b = big.bytes;
        mzqtest::putInt32(b, big.at.startYear, year);
        return mzq::checksumOf(b.data(), int64_t(b.size()));
    };
    auto temporaries = [&] {
        int n = 0;
        for (const std::string& name : entries())
            n += name.size() > 7 && name.compare(name.size() - 7, 7, ".mzqtmp") == 0;
        return n;
    };

    // One save to its end gives the span over which the kills are spread.
    const auto start = std::chrono::steady_clock::now();
    const pid_t first = saveInChild(1901);
    int status = 0;
    ::waitpid(first, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    whole.insert(wholeAfterEdit(1901));

    std::mt19937 random(2048);
    for (int round = 0; round < 50; ++round) {
        const int32_t year = 1902 + round;
        whole.insert(wholeAfterEdit(year));
        const pid_t child = saveInChild(year);
        ::usleep(useconds_t(std::uniform_int_distribution<int64_t>(0, span.count())(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        const Bytes now = mzqtest::readFileBytes(file);
        ASSERT_EQ(whole.count(mzq::checksumOf(now.data(), int64_t(now.size()))), 1u) << "round " << round;
        ASSERT_LE(temporaries(), 1) << "round " << round;
    }
    const pid_t last = saveInChild(1999);
    ::waitpid(last, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(temporaries(), 0);
}

// The read takes the file as it was opened.
TEST(ReadWholeFile, TakesTheFileAsItWasOpened)
{
    mzq::TMemoryStream image;
    // A file whose size reads as 0 but that gives bytes: it grows while being read.
    try {
        mzq::readWholeFile("/proc/self/status", image);
        ADD_FAILURE() << "a growing file was read";
    } catch (const mzq::EFileError& e) {
        EXPECT_STREQ(e.what(), mzq::kFileGrewWhileRead);
    }
    EXPECT_EQ(image.size(), 0);

    mzqtest::TempDir dir;
    const std::string path = dir.file("small");
    mzqtest::writeFile(path, Bytes(11, 7));
    try {
        mzq::readWholeFile(path, image, nullptr, 10);
        ADD_FAILURE() << "a file over the limit was read";
    } catch (const mzq::EFileError& e) {
        EXPECT_EQ(e.what(), std::string(mzq::kFileTooLarge) + "10 bytes");
    }

    mzq::FileSnapshot seen;
    mzq::readWholeFile(path, image, &seen, 11);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(seen.known);
    EXPECT_EQ(seen.path, path);
    EXPECT_EQ(seen.inode, uint64_t(st.st_ino));
    EXPECT_EQ(seen.size, 11);
    EXPECT_EQ(seen.crc32, mzq::checksumOf(Bytes(11, 7).data(), 11));
}

// A plain file larger than the inflate ceiling is refused before anything is read (a sparse file).
TEST(ReadWholeFile, AFileOverTheCeilingIsRefusedBeforeReading)
{
    mzqtest::TempDir dir;
    const std::string path = dir.file("huge.QuorvaleSavedGame");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, mzq::kInflateCeiling + 1), 0);
    ::close(fd);

    mzq::TmzqSavedGame sg;
    EXPECT_FALSE(sg.load(path));
    EXPECT_TRUE(mzqtest::hasMessage(sg, "Load file : Failed with exception : " + std::string(mzq::kFileTooLarge) +
                                            std::to_string(mzq::kInflateCeiling) + " bytes"));
}

#endif

}  // namespace
