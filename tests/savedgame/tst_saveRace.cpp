// A save paused at each of its system calls in turn: another program saving the same game at that
// moment never loses its game, and a save killed there never leaves a backup that is not whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "gameSave.h"
#include "savedGameBuilder.h"
#include "systemCallPause.h"
#include "testSupport.h"
#include "unitMZQSavedGame.h"

namespace fs = std::filesystem;
using mzqtest::Bytes;
using mzqtest::CallAction;
using mzqtest::SystemCall;

namespace {

class SaveRace : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!mzqtest::systemCallPausesAvailable())
            GTEST_SKIP() << "no pause at system calls here";
        game = mzqtest::buildSavedGame(mzqtest::workedExample());
    }
    Bytes withStartYear(int32_t year) const
    {
        Bytes b = game.bytes;
        mzqtest::putInt32(b, game.at.startYear, year);
        return b;
    }
    // A folder holding the game alone, loaded and edited in sg.
    void freshGame()
    {
        for (const std::string& name : mzqtest::fileNames(dir.path()))
            fs::remove_all(dir.file(name));
        mzqtest::writeFile(file, game.bytes);
        sg = std::make_unique<mzq::TmzqSavedGame>();
        ASSERT_TRUE(sg->load(file));
        ASSERT_TRUE(sg->setStartYear(1900));
    }
    // The save of sg in a child paused at each call; its result is 0 when it saved.
    mzqtest::PausedRun save(const std::function<CallAction(const SystemCall&)>& atCall, mzq::SaveOptions options = {})
    {
        return mzqtest::runPausedAtEveryCall([&] { return mzq::saveSafely(*sg, options).saved ? 0 : 1; }, atCall);
    }
    int temporaries() const
    {
        int n = 0;
        for (const std::string& name : mzqtest::fileNames(dir.path()))
            n += name.size() > 7 && name.compare(name.size() - 7, 7, ".mzqtmp") == 0;
        return n;
    }

    mzqtest::TempDir dir;
    std::string file = dir.file("G.QuorvaleSavedGame");
    mzqtest::BuiltGame game;
    std::unique_ptr<mzq::TmzqSavedGame> sg;
};

// Another program saves the game while ours is stopped at one of its calls, for every call in
// turn: its game is what the name holds afterwards, whether ours was refused or came first.
TEST_F(SaveRace, AnotherProgramsSaveAtAnyCallIsNeverLost)
{
    ASSERT_NO_FATAL_FAILURE(freshGame());
    const mzqtest::PausedRun whole = save([](const SystemCall&) { return CallAction::run(); });
    ASSERT_EQ(whole.status, 0);

    const Bytes theirs = withStartYear(1666);
    const struct {
        const char* what;
        std::function<void()> save;
    } others[] = {
        {"a new file renamed over the name",
         [&] {
             mzqtest::writeFile(dir.file("theirs.tmp"), theirs);
             fs::rename(dir.file("theirs.tmp"), file);
         }},
        {"the file rewritten in place", [&] { mzqtest::writeFile(file, theirs); }},
    };
    for (const auto& other : others) {
        // Until a save ends before the call: how many calls a save makes varies a little.
        for (int at = 0;; ++at) {
            SCOPED_TRACE(std::string(other.what) + " at call " + std::to_string(at));
            ASSERT_NO_FATAL_FAILURE(freshGame());
            long number = -1;
            const mzqtest::PausedRun run = save([&](const SystemCall& call) {
                if (call.index == at) {
                    number = call.number;
                    other.save();
                }
                return CallAction::run();
            });
            ASSERT_FALSE(run.killed);
            if (number < 0)
                break;
            EXPECT_EQ(mzqtest::readFileBytes(file), theirs) << "lost at system call " << number << ", save "
                                                             << (run.status == 0 ? "reported done" : "refused");
            EXPECT_EQ(temporaries(), 0);
            if (run.status != 0) {
                EXPECT_EQ(mzqtest::fileNames(dir.path()), std::set<std::string>{"G.QuorvaleSavedGame"});
            }
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// Where no hard link can be made the backup is a copy; a save killed at any of its calls leaves
// no backup that is not the whole old game, and the next save clears what it left.
TEST_F(SaveRace, ACopiedBackupHasItsNameOnlyWhenWhole)
{
    const auto noHardLinks = [](const SystemCall& call) {
        return call.number == SYS_linkat || call.number == SYS_link ? CallAction::fail(EPERM) : CallAction::run();
    };
    ASSERT_NO_FATAL_FAILURE(freshGame());
    const mzqtest::PausedRun whole = save(noHardLinks);
    ASSERT_EQ(whole.status, 0);
    EXPECT_EQ(mzqtest::fileNames(dir.path()),
              (std::set<std::string>{"G.QuorvaleSavedGame", "G.QuorvaleSavedGame.bak"}));
    EXPECT_EQ(mzqtest::readFileBytes(file + ".bak"), game.bytes);
    EXPECT_EQ(mzqtest::readFileBytes(file), withStartYear(1900));

    for (int at = 0;; ++at) {
        SCOPED_TRACE("killed at call " + std::to_string(at));
        ASSERT_NO_FATAL_FAILURE(freshGame());
        const mzqtest::PausedRun run =
            save([&](const SystemCall& call) { return call.index == at ? CallAction::kill() : noHardLinks(call); });
        if (!run.killed)
            break;  // the save ended before that call
        const Bytes now = mzqtest::readFileBytes(file);
        EXPECT_TRUE(now == game.bytes || now == withStartYear(1900));
        for (const std::string& name : mzqtest::fileNames(dir.path())) {
            if (name.rfind("G.QuorvaleSavedGame.bak", 0) == 0) {
                EXPECT_EQ(mzqtest::readFileBytes(dir.file(name)), game.bytes) << name;
            }
        }
        mzq::SaveOptions again;
        again.force = true;  // the killed save may have replaced the game already
        ASSERT_TRUE(mzq::saveSafely(*sg, again).saved);
        EXPECT_EQ(temporaries(), 0);
        if (::testing::Test::HasFailure())
            return;
    }
}

}  // namespace
