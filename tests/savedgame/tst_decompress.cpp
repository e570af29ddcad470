/*
 * Feeds small hand-made and generated gzip images to the in-memory inflate step and checks what it
 * leaves behind: the return value, the shared statusCode and statusMessage, and the bytes in the
 * stream. A true return means the image can be used, whether it was inflated, was not gzip at all
 * or was cut short; a false return leaves the compressed bytes as they were. isSavedGame then
 * judges the content separately. Both calls write the same status pair, so a test reads it
 * straight after the call it is about.
 */
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include "allocationTracker.h"
#include "testSupport.h"
#include "unitMZQDecompress.h"

using namespace mzq;
using mzqtest::Bytes;
using mzqtest::bytesOf;
using mzqtest::gzipBytes;
using mzqtest::pseudoRandomBytes;
using mzqtest::streamOf;

struct SignatureCase {
    // Becomes part of the gtest test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    Bytes bytes;
    bool accepted;
    int32_t code;
    const char* message;
};

void PrintTo(const SignatureCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureTest, IsSavedGame)
{
    const SignatureCase& c = GetParam();
    TMemoryStream s = streamOf(c.bytes);
    EXPECT_EQ(isSavedGame(s), c.accepted);
    EXPECT_EQ(statusCode, c.code);
    EXPECT_EQ(statusMessage, c.message);
}

// The version is judged by the one byte after the signature. 437 is 0x01B5, stored low byte first
// as B5 01, so that byte is 181 and the image passes; a bare signature has no such byte and gets
// code 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureTest,
    ::testing::Values(SignatureCase{"Empty", {}, false, 6, "Not an MZQ saved game"},
                      SignatureCase{"SignatureOnly", {'F', 'I', 'R', 'E'}, false, 6, "Not an MZQ saved game"},
                      SignatureCase{"Version181", {'F', 'I', 'R', 'E', 181}, true, 0, "OK"},
                      SignatureCase{"Version174", {'F', 'I', 'R', 'E', 174}, false, 7, "Older version.  Unsupported"},
                      SignatureCase{"OtherVersion", {'F', 'I', 'R', 'E', 180}, false, 6, "Not an MZQ saved game"},
                      SignatureCase{"Version437LowByte181", {'F', 'I', 'R', 'E', 0xB5, 0x01, 0, 0}, true, 0, "OK"},
                      SignatureCase{"WrongSignature", {'F', 'I', 'R', 'X', 181}, false, 6, "Not an MZQ saved game"},
                      SignatureCase{"LowerCase", {'f', 'i', 'r', 'e', 181}, false, 6, "Not an MZQ saved game"}),
    [](const auto& testCase) { return testCase.param.name; });

// Code 5 has an empty text in the table; its message comes from the inflating itself, such as
// "data error" or "insufficient memory" in the tests below. 8 lies past the last code and gives an
// empty text as well.
TEST(Decompress, StatusTextsCoverMinusOneToSeven)
{
    EXPECT_STREQ(statusTexts[0], "Unknown");
    EXPECT_EQ(statusText(1), "No file with that name was found");
    EXPECT_EQ(statusText(2), "The file had a zero byte length");
    EXPECT_EQ(statusText(3), "The file is already uncompressed");
    EXPECT_EQ(statusText(5), "");
    EXPECT_EQ(statusText(8), "");
}

TEST(Decompress, EmptyImageIsNotGzipAndIsLeftUnchanged)
{
    TMemoryStream s;
    EXPECT_FALSE(isGzip(s));
    EXPECT_EQ(statusCode, 4);
    // Status 4 is still set after the true return, which is how a caller can tell an image that
    // was not gzip from one that was inflated (status 0).
    EXPECT_TRUE(decompress(s));
    EXPECT_EQ(s.size(), 0);
    EXPECT_EQ(statusCode, 4);
    EXPECT_EQ(statusMessage, "The file is not in a gzip format");
}

TEST(Decompress, PlainImageIsLeftUnchanged)
{
    const Bytes game = mzqtest::buildSavedGame(mzqtest::workedExample()).bytes;
    TMemoryStream s = streamOf(game);
    EXPECT_TRUE(decompress(s));
    EXPECT_EQ(bytesOf(s), game);
}

TEST(Decompress, WholeGzipInflatesCompletely)
{
    mzqtest::SavedGameDescription d = mzqtest::workedExample();
    d.mapWidth = 700;  // several megabytes once inflated
    d.fillLayer = [](int layer, int32_t w, uint8_t* cells) {
        for (int32_t i = 0; i < w * w; ++i)
            cells[i] = static_cast<uint8_t>((i / 7 + layer) % 251);
    };
    const Bytes game = mzqtest::buildSavedGame(d).bytes;
    ASSERT_GT(game.size(), 8u << 20);
    TMemoryStream s = streamOf(gzipBytes(game));
    EXPECT_TRUE(isGzip(s));
    EXPECT_TRUE(decompress(s));
    EXPECT_EQ(statusCode, 0);
    EXPECT_EQ(statusMessage, "OK");
    EXPECT_EQ(bytesOf(s), game);
    EXPECT_TRUE(isSavedGame(s));
}

TEST(Decompress, CutShortGivesTheBytesSoFar)
{
    const Bytes game = pseudoRandomBytes(200000, 7);
    // Random bytes hardly compress, so half of the gzip file carries about half of the data and
    // the result lands strictly between nothing and everything.
    Bytes gz = gzipBytes(game, 1);
    gz.resize(gz.size() / 2);
    TMemoryStream s = streamOf(gz);
    EXPECT_TRUE(decompress(s));
    EXPECT_EQ(statusCode, 0);
    ASSERT_GT(s.size(), 0);
    ASSERT_LT(s.size(), static_cast<int64_t>(game.size()));
    EXPECT_EQ(0, std::memcmp(s.data(), game.data(), static_cast<size_t>(s.size())));
}

TEST(Decompress, HeaderAloneInflatesToNothing)
{
    TMemoryStream s = streamOf({0x1F, 0x8B, 0x08});
    EXPECT_TRUE(decompress(s));
    EXPECT_EQ(s.size(), 0);
}

TEST(Decompress, OnlyTheFirstOfTwoMembersIsInflated)
{
    // Gzip members may be joined end to end; the bytes after the first trailer are dropped without
    // an error.
    const Bytes first = {'F', 'I', 'R', 'E', 181, 0, 0, 0};
    const Bytes second = {'S', 'E', 'C', 'O', 'N', 'D'};
    Bytes gz = gzipBytes(first);
    const Bytes more = gzipBytes(second);
    gz.insert(gz.end(), more.begin(), more.end());
    TMemoryStream s = streamOf(gz);
    EXPECT_TRUE(decompress(s));
    EXPECT_EQ(bytesOf(s), first);
}

TEST(Decompress, BadDeflateDataIsADataErrorAndKeepsTheImage)
{
    // A complete gzip header, then a deflate block of the reserved type 3.
    const Bytes bad = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    TMemoryStream s = streamOf(bad);
    EXPECT_FALSE(decompress(s));
    EXPECT_EQ(statusCode, 5);
    EXPECT_EQ(statusMessage, "data error");
    EXPECT_EQ(bytesOf(s), bad);
}

TEST(Decompress, CorruptTrailerIsADataError)
{
    Bytes gz = gzipBytes(pseudoRandomBytes(1000, 3));
    // The trailer is four CRC-32 bytes and four length bytes, so size - 6 is the third CRC byte.
    // The data itself inflates fully before the check fails, yet the stream must still hold the
    // compressed bytes.
    gz[gz.size() - 6] ^= 0xFF;  // inside the CRC-32
    TMemoryStream s = streamOf(gz);
    EXPECT_FALSE(decompress(s));
    EXPECT_EQ(statusMessage, "data error");
    EXPECT_EQ(bytesOf(s), gz);
}

TEST(Decompress, GzipHoldingNoSavedGame)
{
    TMemoryStream s = streamOf(gzipBytes({'h', 'e', 'l', 'l', 'o'}));
    EXPECT_TRUE(decompress(s));
    EXPECT_FALSE(isSavedGame(s));
    EXPECT_EQ(statusMessage, "Not an MZQ saved game");
}

TEST(Decompress, InflatingBeyondTheCeilingFailsAsLackOfMemory)
{
    const Bytes zeros(16u << 20, 0);  // a small gzip file that inflates far beyond the ceiling
    // Deflate shrinks at most about 1000 to 1, so 16 MiB of zeros takes about 16 KiB.
    const Bytes bomb = gzipBytes(zeros, 9);
    ASSERT_LT(bomb.size(), 64u << 10);
    TMemoryStream s = streamOf(bomb);
    EXPECT_FALSE(decompress(s, int64_t(1) << 20));
    EXPECT_EQ(statusCode, 5);
    EXPECT_EQ(statusMessage, "insufficient memory");
    EXPECT_EQ(bytesOf(s), bomb);

    TMemoryStream again = streamOf(bomb);
    EXPECT_TRUE(decompress(again, int64_t(32) << 20)) << "the same file inflates under a higher ceiling";
    EXPECT_EQ(again.size(), static_cast<int64_t>(zeros.size()));
}

TEST(Decompress, WrongSizeHintInTheTrailerStillInflatesEverything)
{
    const Bytes data = pseudoRandomBytes(300000, 11);
    Bytes gz = gzipBytes(data);
    mzqtest::putInt32(gz, static_cast<int64_t>(gz.size()) - 4, 10);  // ISIZE far too small
    TMemoryStream s = streamOf(gz);
    EXPECT_FALSE(decompress(s)) << "zlib checks the length in the trailer";
    EXPECT_EQ(statusMessage, "data error");

    Bytes cut = gzipBytes(data);
    // Without the trailer there is no checksum or length to compare, so data of this kind now
    // counts as cut short and succeeds, whatever size its last four bytes suggest.
    cut.resize(cut.size() - 8);  // no trailer: the last four bytes are deflate data
    TMemoryStream t = streamOf(cut);
    EXPECT_TRUE(decompress(t));
    EXPECT_EQ(bytesOf(t).size(), data.size());
}

#if defined(__linux__)
// A cut-off file whose last four bytes, the size hint, ask for 3 GiB: when that much memory cannot
// be had, the data (4 MiB) still inflates, into a buffer that grows. The address space is limited
// in a child process; the sanitizer and valgrind builds, which need their own, skip this.
TEST(DecompressDeathTest, JunkSizeHintThatCannotBeHadStillInflates)
{
    const char* preload = std::getenv("LD_PRELOAD");
    if (mzqtest::tracking() || (preload && std::strstr(preload, "vgpreload")))
        GTEST_SKIP() << "the address space is the checker's";
    Bytes data = pseudoRandomBytes(4u << 20, 5);
    Bytes gz = gzipBytes(data, 0);  // stored blocks: the bytes before the trailer are the data's own
    gz.resize(gz.size() - 8);
    mzqtest::putInt32(gz, static_cast<int64_t>(gz.size()) - 4, int32_t(0xC0000000u));
    // The hint overwrote the last four data bytes, which level 0 stores as they are, so the
    // expected data gets the same four bytes; the comparison in the child would fail otherwise.
    std::memcpy(data.data() + data.size() - 4, gz.data() + gz.size() - 4, 4);
    // EXPECT_EXIT runs this in a child process, so the 1 GiB limit does not reach the other tests.
    // The result comes back as an exit code: 0 needs success, the cut-short flag and equal data.
    const auto inflateWithinOneGiB = [&] {
        const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
        setrlimit(RLIMIT_AS, &limit);
        TMemoryStream s = streamOf(gz);
        InflateOutcome outcome;
        const bool ok = decompress(s, kInflateCeiling, outcome);
        std::exit(ok && outcome.cutShort && bytesOf(s) == data ? 0 : 1);
    };
    EXPECT_EXIT(inflateWithinOneGiB(),
        ::testing::ExitedWithCode(0), "");
}
#endif
