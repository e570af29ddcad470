// The page toucher supplies a fresh buffer's pages ahead of its writer: every page it was asked
// for and none past them, their bytes unchanged, and nothing at all for memory already there.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hugeMappings.h"
#include "pageToucher.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace mzq;

namespace {

constexpr int64_t kMiB = int64_t(1) << 20;

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)

// How many of the 4 KiB pages of [from, to) of the buffer are in memory.
int64_t residentPages(const uint8_t* data, int64_t from, int64_t to)
{
    std::vector<unsigned char> in(static_cast<size_t>((to - from) / 4096));
    if (mincore(const_cast<uint8_t*>(data) + from, static_cast<size_t>(to - from), in.data()) != 0)
        return -1;
    int64_t n = 0;
    for (const unsigned char page : in)
        n += page & 1;
    return n;
}

class PageToucherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!hugeMappings::available() || std::thread::hardware_concurrency() < 3)
            GTEST_SKIP() << "no toucher here";
        hugeMappings::dropKept();
    }
    void TearDown() override { hugeMappings::dropKept(); }
};

TEST_F(PageToucherTest, SuppliesThePagesAskedForAndNoMore)
{
    TMemoryStream buffer;
    buffer.setSizeForFill(32 * kMiB);
    ASSERT_TRUE(buffer.freshPages());
    {
        PageToucher toucher(buffer, 10 * kMiB);
        ASSERT_TRUE(toucher.running());
        toucher.finish();
    }
    EXPECT_EQ(residentPages(buffer.data(), 0, 10 * kMiB), 10 * kMiB / 4096);
    EXPECT_EQ(residentPages(buffer.data(), 12 * kMiB, 32 * kMiB), 0);
    for (int64_t at = 0; at < 10 * kMiB; at += 4096)
        ASSERT_EQ(buffer.data()[at], 0) << at;
}

TEST_F(PageToucherTest, LeavesMemoryAlreadyThereAndSmallBuffersAlone)
{
    struct Case {
        const char* name;
        int64_t size;
        bool reused;
    };
    const Case cases[] = {
        {"reused memory", 16 * kMiB, true},
        {"a small buffer", PageToucher::kTouchFrom - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reused) {
            TMemoryStream before;
            before.setSizeForFill(c.size);
        }
        TMemoryStream buffer;
        buffer.setSizeForFill(c.size);
        const PageToucher toucher(buffer, c.size);
        EXPECT_FALSE(toucher.running());
    }
}

// The fill's end stops it: a toucher over a buffer far larger than is written is stopped and
// joined when it goes, whatever it has reached.
TEST_F(PageToucherTest, StopsWhenTheFillEnds)
{
    TMemoryStream buffer;
    buffer.setSizeForFill(160 * kMiB);
    {
        const PageToucher toucher(buffer, buffer.size());
        buffer.data()[0] = 1;
    }
    EXPECT_EQ(buffer.data()[0], 1);
}

#endif

}  // namespace
