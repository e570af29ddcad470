// The inflate's memory when the size hint in the gzip trailer is short: the output must never be
// held twice, so a load takes no more than its input twice over plus the inflated image.
#include <cstring>

#include <gtest/gtest.h>

#include "allocationTracker.h"
#include "memoryStream.h"
#include "savedGameBuilder.h"
#include "testSupport.h"
#include "unitMZQDecompress.h"

using namespace mzq;
using namespace mzqtest;

namespace {

constexpr int64_t kCeiling = int64_t(1) << 20;
constexpr size_t kZlibSlack = size_t(64) << 10;  // the inflater's state and window
// The output grows in place where the allocator can (glibc remaps large blocks); the checking
// allocator that counts here always copies, so while the output grows it holds the buffer before
// its last growth too, which is never larger than the buffer after it.

// A first member of firstLength compressible bytes followed by a second member whose trailer,
// the last four bytes of the file, gives hint as the size: the first member is what inflates.
Bytes twoMembers(size_t firstLength, size_t hint, Bytes* firstData)
{
    Bytes data(firstLength);
    for (size_t i = 0; i < firstLength; ++i)
        data[i] = static_cast<uint8_t>(i % 251 < 3 ? i / 251 : 0);
    Bytes file = gzipBytes(data, 9);
    const Bytes second = gzipBytes(Bytes(hint, 0), 9);
    file.insert(file.end(), second.begin(), second.end());
    if (firstData)
        *firstData = std::move(data);
    return file;
}

struct Outcome {
    bool result = false;
    Bytes image;
    size_t peak = 0;
};

Outcome inflateCounted(const Bytes& file, int64_t ceiling)
{
    TMemoryStream s = streamOf(file);
    mzqtest::startAllocationCount();
    Outcome o;
    o.result = decompress(s, ceiling);
    o.peak = mzqtest::peakAllocated();
    o.image = bytesOf(s);
    return o;
}

}  // namespace

// Found by fuzz_inflate: a short hint made the output grow by copying, holding the old buffer
// beside the new one (up to half again the ceiling on top of the image).
TEST(InflateMemory, ShortSizeHintInflatesWithoutHoldingTheOutputTwice)
{
    Bytes first;
    const Bytes file = twoMembers(900000, 600000, &first);
    const Outcome o = inflateCounted(file, kCeiling);
    ASSERT_TRUE(o.result);
    EXPECT_EQ(o.image, first) << "only the first member inflates, whatever the hint";
    if (mzqtest::tracking()) {
        EXPECT_LE(o.peak, 2 * file.size() + 2 * first.size() + kZlibSlack);
    }
}

TEST(InflateMemory, ShortSizeHintPastTheCeilingFailsWithinTheCeiling)
{
    const Bytes file = twoMembers(1500000, 600000, nullptr);
    const Outcome o = inflateCounted(file, kCeiling);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(statusCode, 5);
    EXPECT_EQ(statusMessage, "insufficient memory");
    EXPECT_EQ(o.image, file);
    if (mzqtest::tracking()) {
        EXPECT_LE(o.peak, 2 * file.size() + 2 * static_cast<size_t>(kCeiling) + kZlibSlack);
    }
}

TEST(InflateMemory, AnImageOfExactlyTheCeilingInflatesAndOneByteMoreDoesNot)
{
    const Bytes exact = gzipBytes(Bytes(static_cast<size_t>(kCeiling), 7), 9);
    const Outcome fits = inflateCounted(exact, kCeiling);
    EXPECT_TRUE(fits.result);
    EXPECT_EQ(fits.image.size(), static_cast<size_t>(kCeiling));

    const Bytes over = gzipBytes(Bytes(static_cast<size_t>(kCeiling) + 1, 7), 9);
    const Outcome refused = inflateCounted(over, kCeiling);
    EXPECT_FALSE(refused.result);
    EXPECT_EQ(statusMessage, "insufficient memory");
}
