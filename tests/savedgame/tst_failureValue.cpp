// The model records why an operation failed as a value next to its log line: the step, where in
// the image it stopped, and the line's message, so that clients never take log lines apart.
#include <gtest/gtest.h>

#include "testSupport.h"

using namespace mzq;
using namespace mzqtest;

namespace {

struct FailureCase {
    const char* name;
    // A function, so that an image is built only when its case runs.
    std::function<Bytes()> bytes;
    const char* step;
    // Byte offset in the image, or -1 when the failure has no place there, as when the gzip data
    // cannot be inflated.
    int64_t position;
    std::string message;
};

// 437 has the low byte 181 and so passes the saved game check; it fails only later, when the whole
// number at position 4 is tested.
Bytes withVersion(int32_t version)
{
    SavedGameDescription d = workedExample();
    d.version = version;
    return buildSavedGame(d).bytes;
}

Bytes withoutGoods()
{
    SavedGameDescription d = workedExample();
    d.goods.clear();
    return buildSavedGame(d).bytes;
}

}  // namespace

TEST(FailureValue, ALoadFailureIsRecordedWithItsStepPositionAndMessage)
{
    // The goods count is the int32 at 151, so 155 is the place just after it was read as 0.
    const FailureCase cases[] = {
        {"not a saved game", [] { return Bytes{'a', 'b', 'c'}; }, "Load", 0,
         "Load : Is saved game check failed : Not an MZQ saved game"},
        {"bad deflate data", [] { return Bytes{0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}; },
         "Load file", -1, "Load file : Decompress check failed : Could not decompress : data error"},
        {"no goods", withoutGoods, "Set pointers", 155, "Set pointers : Fail : Could not determine goods count"},
        {"version 437", [] { return withVersion(437); }, "Is correct version", 4,
         "Is correct version : Fail : Version number incorrect : 437"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TmzqSavedGame sg;
        ASSERT_FALSE(loadBytes(sg, c.bytes()));
        const Tfailure& f = sg.loadFailure();
        EXPECT_TRUE(f.failed());
        EXPECT_EQ(f.step, c.step);
        EXPECT_EQ(f.position, c.position);
        EXPECT_EQ(f.message, c.message);
        // The value stands next to the log, which keeps its own lines as they were.
        EXPECT_NE(std::find(sg.log().begin(), sg.log().end(), f.line), sg.log().end());
        // The line is the log entry with its time stamp, the message the same text without it.
        EXPECT_EQ(withoutTimeStamp(f.line), c.message);
        // The log goes on after the failure, so its last line is not the reason.
        EXPECT_EQ(messages(sg).back(), "Load file : Finish");
    }
}

TEST(FailureValue, AFileThatIsNotThereFailsTheFileStep)
{
    TempDir dir;
    TmzqSavedGame sg;
    ASSERT_FALSE(sg.load(dir.file("missing.QuorvaleSavedGame")));
    EXPECT_EQ(sg.loadFailure().step, "Load file");
    EXPECT_EQ(sg.loadFailure().message, "Load file : File not found.  Check filename : " + dir.file("missing.QuorvaleSavedGame"));
}

TEST(FailureValue, ASuccessfulLoadClearsAnEarlierFailure)
{
    TmzqSavedGame sg;
    ASSERT_FALSE(loadBytes(sg, withoutGoods()));
    ASSERT_TRUE(sg.loadFailure().failed());
    // Loading into the same object must wipe both records, or a client would report the old reason
    // for a good game.
    ASSERT_TRUE(loadBytes(sg, buildSavedGame(workedExample()).bytes));
    EXPECT_FALSE(sg.loadFailure().failed());
    EXPECT_FALSE(sg.lastFailure().failed());
}

TEST(FailureValue, ARefusedEditAndAFailedSaveAreTheLastFailure)
{
    TmzqSavedGame sg;
    ASSERT_TRUE(loadBytes(sg, buildSavedGame(workedExample()).bytes));
    EXPECT_FALSE(sg.setPlayerCash(5, 100));
    EXPECT_EQ(sg.lastFailure().step, "Set player cash");
    EXPECT_EQ(sg.lastFailure().message, "Set player cash : Fail : Player slot 5 is outside 0 to 3");
    EXPECT_FALSE(sg.loadFailure().failed()) << "an edit leaves the load's outcome alone";

    // The writer passed to save throws; save catches it, returns false and puts the exception's
    // text after its own prefix. lastFailure now holds this in place of the refused edit.
    EXPECT_FALSE(sg.save("", [](const std::string&, const TMemoryStream&) { throw EFileError("disk full"); }));
    EXPECT_EQ(sg.lastFailure().step, "Save");
    EXPECT_EQ(sg.lastFailure().message, "Save : Failed with exception : disk full");
    EXPECT_EQ(messages(sg).back(), "Save file : Finish");
}

TEST(FailureValue, TheFactsOnlyReadRecordsWhatTheFullLoadRecords)
{
    const Bytes games[] = {withoutGoods(), withVersion(437), Bytes{'F', 'I', 'R', 'E', 174, 0, 0, 0},
                           Bytes{0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}};
    for (const Bytes& plain : games) {
        // The last image is already gzip and goes in as it is: wrapped once more it would inflate
        // without error and fail as no saved game instead. The size test guards the read of the
        // first byte.
        const Bytes gz = plain.size() > 3 && plain[0] == 0x1F ? plain : gzipBytes(plain);
        TmzqSavedGame full, quick;
        ASSERT_FALSE(loadBytes(full, gz));
        ASSERT_FALSE(quick.loadFactsFromMemory(streamOf(gz), "memory"));
        EXPECT_EQ(quick.loadFailure().step, full.loadFailure().step);
        EXPECT_EQ(quick.loadFailure().position, full.loadFailure().position);
        EXPECT_EQ(quick.loadFailure().message, full.loadFailure().message);
    }
}
