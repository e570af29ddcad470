// The file layer on Windows: names in any script, devices and pipes, and the safe replace when
// the system's replace fails or the file is briefly held.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "fileIO.h"
#include "fileIOWindows.h"
#include "gameSave.h"
#include "safeSave.h"
#include "testSupport.h"
#include "unitMZQSavedGame.h"
#include "unitMZQSavedGame_edits.h"

using namespace mzq;
using namespace mzqtest;

namespace {

// A game written to a folder of its own and loaded from there.
struct LoadedGame {
    TempDir dir;
    std::string path;
    BuiltGame built = buildSavedGame(workedExample());
    TmzqSavedGame sg;

    explicit LoadedGame(const std::string& name = "game.QuorvaleSavedGame") : path(dir.file(name))
    {
        writeFile(path, built.bytes);
        if (!sg.load(path))
            throw std::runtime_error("the test game did not load");
    }
};

// Puts a replace step in for one test.
struct ReplaceStepInPlace {
    explicit ReplaceStepInPlace(ReplaceFileStep step) { setReplaceFileStep(std::move(step)); }
    ~ReplaceStepInPlace() { setReplaceFileStep(nullptr); }
};

}  // namespace

TEST(WindowsFiles, NamesInAnyScriptLoadAndSave)
{
    for (const std::string name : {"Ré€ 北 Игра.QuorvaleSavedGame", "\xF0\x9F\x9A\x82 train.QuorvaleSavedGame"}) {
        SCOPED_TRACE(name);
        LoadedGame game(name);
        EXPECT_TRUE(fileExists(game.path));
        game.sg.setEndYear(1999);
        ASSERT_TRUE(game.sg.save());
        EXPECT_EQ(bytesOf(game.sg.image()), readFileBytes(game.path));
        EXPECT_EQ(fileNames(game.dir.path()), std::set<std::string>{name});
    }
}

TEST(WindowsFiles, DevicesAndPipesAreNotRegularFiles)
{
    const std::wstring pipeName = L"\\\\.\\pipe\\mzq-test-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    for (const std::string& path : {std::string("NUL"), utf8Path(pipeName)}) {
        SCOPED_TRACE(path);
        TMemoryStream image;
        try {
            readWholeFile(path, image);
            ADD_FAILURE() << "read as a file";
        } catch (const EFileError& e) {
            EXPECT_STREQ(e.what(), "Not a regular file");
        }
        TmzqSavedGame sg;
        EXPECT_FALSE(sg.load(path));
    }
    CloseHandle(pipe);
    // Devices load as what they are, not as missing files nor as empty games.
    for (const char* device : {"NUL", "CON"}) {
        SCOPED_TRACE(device);
        TmzqSavedGame sg;
        EXPECT_FALSE(sg.load(device));
        EXPECT_TRUE(hasMessage(sg, "Load file : Failed with exception : Not a regular file"));
    }
}

// The system's replace fails after it has moved the old file away (1176): the new data is moved
// into place from the temporary.
TEST(WindowsFiles, AReplaceThatLosesTheOldFileStillSaves)
{
    LoadedGame game;
    game.sg.setEndYear(1999);
    int calls = 0;
    const ReplaceStepInPlace step([&](const std::wstring& replaced, const std::wstring&, const std::wstring&) {
        ++calls;
        DeleteFileW(replaced.c_str());
        SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
        return false;
    });

    ASSERT_TRUE(game.sg.save());

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(readFileBytes(game.path), bytesOf(game.sg.image()));
    EXPECT_EQ(fileNames(game.dir.path()), std::set<std::string>{"game.QuorvaleSavedGame"});
}

// When the move fails too, the temporary is the only copy: it stays, and the failure names it.
TEST(WindowsFiles, WhenNothingCanBePutInPlaceTheNewDataIsKeptAndNamed)
{
    for (const DWORD code : {DWORD(ERROR_UNABLE_TO_MOVE_REPLACEMENT), DWORD(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)}) {
        SCOPED_TRACE(code);
        LoadedGame game;
        game.sg.setEndYear(1999);
        const ReplaceStepInPlace step([&](const std::wstring& replaced, const std::wstring&, const std::wstring&) {
            DeleteFileW(replaced.c_str());
            CreateDirectoryW(replaced.c_str(), nullptr);  // nothing can be moved onto a folder
            SetLastError(code);
            return false;
        });
        const size_t lines = game.sg.log().size();

        EXPECT_FALSE(game.sg.save());

        const auto added = messagesSince(game.sg, lines);
        ASSERT_GE(added.size(), 2u);
        const std::string failure = added.end()[-2];
        const std::string marker = "; the new data is kept in ";
        const size_t at = failure.find(marker);
        ASSERT_NE(at, std::string::npos) << failure;
        EXPECT_EQ(failure.rfind("Save : Failed with exception : ", 0), 0u) << failure;
        const std::string kept = failure.substr(at + marker.size());
        EXPECT_EQ(readFileBytes(kept), bytesOf(game.sg.image()));
        EXPECT_EQ(GetFileAttributesW(widePath(kept).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u) << "the user can see it";
        EXPECT_EQ(fileNames(game.dir.path()).size(), 2u);  // the folder in the game's place and the kept file

        // A later save in the folder leaves it alone, even once this process is gone.
        ASSERT_TRUE(game.sg.save(game.dir.file("other.QuorvaleSavedGame")));
        EXPECT_EQ(readFileBytes(kept), bytesOf(game.sg.image()));
    }
}

// The same in a safe save with a backup: the backup, now the old game's only copy, stays too.
TEST(WindowsFiles, ASafeSaveThatLosesTheOldFileKeepsTheNewDataAndTheBackup)
{
    LoadedGame game;
    game.sg.setEndYear(1999);
    const ReplaceStepInPlace step([&](const std::wstring& replaced, const std::wstring&, const std::wstring&) {
        DeleteFileW(replaced.c_str());
        CreateDirectoryW(replaced.c_str(), nullptr);
        SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
        return false;
    });

    const SaveOutcome outcome = saveSafely(game.sg, SaveOptions{});

    EXPECT_FALSE(outcome.saved);
    const std::string marker = "; the new data is kept in ";
    const size_t at = outcome.problem.find(marker);
    ASSERT_NE(at, std::string::npos) << outcome.problem;
    EXPECT_EQ(readFileBytes(outcome.problem.substr(at + marker.size())), bytesOf(game.sg.image()));
    EXPECT_EQ(readFileBytes(game.path + ".bak"), game.built.bytes);
}

// Another program puts its game at the name just before the system's replace: what the replace
// moved out is not the file checked, so it goes back to its name and the save is refused.
TEST(WindowsFiles, AGamePutThereJustBeforeTheReplaceGoesBackAndTheSaveIsRefused)
{
    LoadedGame game;
    game.sg.setEndYear(1999);
    Bytes theirs = game.built.bytes;
    putInt32(theirs, game.built.at.endYear, 1666);
    int calls = 0;
    const ReplaceStepInPlace step([&](const std::wstring& replaced, const std::wstring& replacement,
                                      const std::wstring& backup) {
        if (++calls == 1) {
            writeFile(game.dir.file("theirs.tmp"), theirs);
            MoveFileExW(widePath(game.dir.file("theirs.tmp")).c_str(), replaced.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
        return systemReplaceFile(replaced, replacement, backup);
    });

    const SaveOutcome outcome = saveSafely(game.sg, SaveOptions{});

    EXPECT_FALSE(outcome.saved);
    EXPECT_TRUE(outcome.changedSinceLoaded);
    EXPECT_EQ(outcome.problem, game.path + kRemovedSinceLoaded);
    EXPECT_EQ(calls, 2);  // the replace, and the one that put their game back
    EXPECT_EQ(readFileBytes(game.path), theirs);
    EXPECT_EQ(fileNames(game.dir.path()), std::set<std::string>{"game.QuorvaleSavedGame"});
}

// Temporaries that killed saves left are removed by the next save in the folder; those of a
// process still running, and files that are not ours or not hidden, stay.
TEST(WindowsFiles, TheNextSaveRemovesTemporariesOfKilledSaves)
{
    // A process that has ended: this test program, run to do nothing.
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=None.None";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &child));
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);

    LoadedGame game;
    const std::string stale = ".game.QuorvaleSavedGame." + std::to_string(child.dwProcessId) + "-3.mzqtmp";
    const std::string running = ".game.QuorvaleSavedGame." + std::to_string(GetCurrentProcessId()) + "-900.mzqtmp";
    const std::string shown = ".other.QuorvaleSavedGame." + std::to_string(child.dwProcessId) + "-4.mzqtmp";
    const std::vector<std::string> notOurs = {".game.QuorvaleSavedGame.tmp", ".x.12-y.mzqtmp", "a.1-2.mzqtmp"};
    for (const std::string& name : notOurs)
        writeFile(game.dir.file(name), Bytes{1});
    for (const std::string& name : {stale, running, shown}) {
        writeFile(game.dir.file(name), Bytes{1});
        if (name != shown)
            SetFileAttributesW(widePath(game.dir.file(name)).c_str(), FILE_ATTRIBUTE_HIDDEN);
    }

    game.sg.setEndYear(1999);
    ASSERT_TRUE(game.sg.save());

    const std::set<std::string> left = fileNames(game.dir.path());
    EXPECT_EQ(left.count(stale), 0u);
    EXPECT_EQ(left.count(running), 1u);
    EXPECT_EQ(left.count(shown), 1u);
    for (const std::string& name : notOurs)
        EXPECT_EQ(left.count(name), 1u) << name;
}

// The read takes the file as it was opened: a size limit, and what it saw for the later save.
TEST(WindowsFiles, TheReadKnowsTheFileItRead)
{
    TempDir dir;
    const std::string path = dir.file("small \xC3\xA9");
    writeFile(path, Bytes(11, 7));
    TMemoryStream image;
    try {
        readWholeFile(path, image, nullptr, 10);
        ADD_FAILURE() << "a file over the limit was read";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.what(), std::string(kFileTooLarge) + "10 bytes");
    }

    FileSnapshot seen;
    readWholeFile(path, image, &seen, 11);
    const HANDLE h = CreateFileW(widePath(path).c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));
    CloseHandle(h);
    EXPECT_TRUE(seen.known);
    EXPECT_EQ(seen.path, path);
    EXPECT_EQ(seen.inode, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
    EXPECT_EQ(seen.device, uint64_t(info.dwVolumeSerialNumber));
    EXPECT_EQ(seen.size, 11);
    EXPECT_EQ(seen.crc32, checksumOf(Bytes(11, 7).data(), 11));
}

// A file held for a moment (a scanner, an indexer) is waited for; one held on fails with the
// system's message and leaves the game and the folder as they were.
TEST(WindowsFiles, ABriefHoldIsWaitedForALongOneFails)
{
    for (const DWORD code : {DWORD(ERROR_SHARING_VIOLATION), DWORD(ERROR_ACCESS_DENIED)}) {
        SCOPED_TRACE(code);
        LoadedGame game;
        game.sg.setEndYear(1999);
        int calls = 0;
        {
            const ReplaceStepInPlace step([&](const std::wstring& replaced, const std::wstring& replacement, const std::wstring& backup) {
                if (++calls <= 2) {
                    SetLastError(code);
                    return false;
                }
                return systemReplaceFile(replaced, replacement, backup);
            });
            ASSERT_TRUE(game.sg.save());
        }
        EXPECT_EQ(calls, 3);
        EXPECT_EQ(readFileBytes(game.path), bytesOf(game.sg.image()));

        LoadedGame held;
        held.sg.setEndYear(1999);
        const ReplaceStepInPlace step([&](const std::wstring&, const std::wstring&, const std::wstring&) {
            SetLastError(code);
            return false;
        });
        const size_t lines = held.sg.log().size();
        EXPECT_FALSE(held.sg.save());
        EXPECT_EQ(messagesSince(held.sg, lines).end()[-2], "Save : Failed with exception : " + windowsErrorText(code));
        EXPECT_EQ(readFileBytes(held.path), held.built.bytes);
        EXPECT_EQ(fileNames(held.dir.path()), std::set<std::string>{"game.QuorvaleSavedGame"});
    }
}

// Attributes stay with the game; a read-only game is refused as a plain overwrite would be.
TEST(WindowsFiles, AttributesAreKeptAndReadOnlyIsRefused)
{
    LoadedGame game;
    const std::wstring wide = widePath(game.path);
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    game.sg.setEndYear(1999);
    ASSERT_TRUE(game.sg.save());
    EXPECT_EQ(GetFileAttributesW(wide.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), DWORD(FILE_ATTRIBUTE_HIDDEN));

    const std::string fresh = game.dir.file("new.QuorvaleSavedGame");
    ASSERT_TRUE(game.sg.save(fresh));
    EXPECT_EQ(GetFileAttributesW(widePath(fresh).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u) << "the temporary's flag goes";

    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
    const Bytes before = readFileBytes(game.path);
    game.sg.setEndYear(1901);
    const size_t lines = game.sg.log().size();
    EXPECT_FALSE(game.sg.save());
    EXPECT_EQ(messagesSince(game.sg, lines).end()[-2],
              "Save : Failed with exception : " + windowsErrorText(ERROR_ACCESS_DENIED));
    EXPECT_EQ(readFileBytes(game.path), before);
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
}
