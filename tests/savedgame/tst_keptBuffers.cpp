// Freed large buffers are kept for the next ones: a reused buffer holds what the promise says
// (zeros where the stream promises zeros, the bytes kept where it keeps them), the store stays
// within its bounds, and buffers taken and given on many threads at once stay each their own.
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hugeMappings.h"
#include "memoryStream.h"

using namespace mzq;

namespace {

constexpr int64_t kMiB = int64_t(1) << 20;

class KeptBuffers : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!hugeMappings::available())
            GTEST_SKIP() << "large buffers are malloc's here";
        hugeMappings::dropKept();
    }
    void TearDown() override { hugeMappings::dropKept(); }
};

TMemoryStream forFill(int64_t size)
{
    TMemoryStream s;
    s.setSizeForFill(size);
    return s;
}

// A buffer of size bytes for filling, its every byte set to fill.
TMemoryStream filledWith(int64_t size, uint8_t fill)
{
    TMemoryStream s = forFill(size);
    std::memset(s.data(), fill, static_cast<size_t>(s.size()));
    return s;
}

bool allBytesAre(const uint8_t* data, int64_t from, int64_t to, uint8_t value)
{
    for (int64_t i = from; i < to; ++i)
        if (data[i] != value)
            return false;
    return true;
}

TEST_F(KeptBuffers, AFreedBufferServesTheNextAndKeepsEveryPromiseOfZeros)
{
    const uint8_t* first = nullptr;
    {
        TMemoryStream s = filledWith(12 * kMiB, 0xAB);
        first = s.data();
        EXPECT_TRUE(s.freshPages());
    }
    EXPECT_EQ(hugeMappings::kept().count, 1);
    EXPECT_EQ(hugeMappings::kept().bytes, size_t(12 * kMiB));

    struct Case {
        const char* name;
        void (*make)(TMemoryStream&);
        int64_t zerosFrom, zerosTo;  // the bytes the stream promises to be zero
    };
    const Case cases[] = {
        {"setSize from empty", [](TMemoryStream& s) { s.setSize(12 * kMiB); }, 0, 12 * kMiB},
        {"setSize after a shorter length",
         [](TMemoryStream& s) {
             s.setSizeForFill(12 * kMiB);
             std::memset(s.data(), 1, static_cast<size_t>(kMiB));
             s.setSizeUninitialised(kMiB);
             s.setSize(12 * kMiB);
         },
         kMiB, 12 * kMiB},
        {"a write past the end",
         [](TMemoryStream& s) {
             s.setSizeForFill(12 * kMiB);
             s.setSizeUninitialised(0);
             s.setPosition(10 * kMiB);
             const uint8_t one = 1;
             s.write(&one, 1);
         },
         0, 10 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream s;
        c.make(s);
        EXPECT_EQ(s.data(), first) << "the freed buffer was not taken";
        EXPECT_FALSE(s.freshPages());
        EXPECT_TRUE(allBytesAre(s.data(), c.zerosFrom, c.zerosTo, 0));
        // Dirty it again for the next case.
        std::memset(s.data(), 0xCD, static_cast<size_t>(s.size()));
    }
}

TEST_F(KeptBuffers, AGrownBufferKeepsItsBytes)
{
    { TMemoryStream dirty = filledWith(2 * kMiB, 0x55); }
    TMemoryStream s;
    s.setSizeForFill(kMiB);
    std::memset(s.data(), 7, static_cast<size_t>(kMiB));
    s.growForFill(9 * kMiB);
    EXPECT_TRUE(allBytesAre(s.data(), 0, kMiB, 7));
    std::memset(s.data() + kMiB, 8, static_cast<size_t>(8 * kMiB));
    EXPECT_TRUE(allBytesAre(s.data(), 0, kMiB, 7));
    EXPECT_TRUE(allBytesAre(s.data(), kMiB, 9 * kMiB, 8));
}

// A small buffer takes only its part of a larger one; the rest stays kept, and the parts are
// whole again when they come back.
TEST_F(KeptBuffers, ASmallBufferTakesAPartAndThePartsJoinAgain)
{
    { TMemoryStream large = filledWith(8 * kMiB, 1); }
    {
        TMemoryStream small = filledWith(kMiB, 2);
        EXPECT_FALSE(small.freshPages());
        EXPECT_EQ(hugeMappings::kept().count, 1);
        EXPECT_EQ(hugeMappings::kept().bytes, size_t(6 * kMiB));
    }
    EXPECT_EQ(hugeMappings::kept().count, 1);
    EXPECT_EQ(hugeMappings::kept().bytes, size_t(8 * kMiB));
    TMemoryStream again = filledWith(8 * kMiB, 3);
    EXPECT_FALSE(again.freshPages());
    EXPECT_EQ(hugeMappings::kept().count, 0);
}

TEST_F(KeptBuffers, WhatIsKeptStaysWithinItsBounds)
{
    // Buffers of every size freed at once; one larger than all that may be kept is not kept.
    {
        std::vector<TMemoryStream> held;
        for (int64_t mib : {1, 30, 3, 50, 7, 70, 2, 90, 5, 11, 13, 40})
            held.push_back(forFill(mib * kMiB));
        held.push_back(forFill(int64_t(hugeMappings::kKeptBytesMost) + 1));
    }
    const hugeMappings::Kept kept = hugeMappings::kept();
    EXPECT_GT(kept.count, 0);
    EXPECT_LE(kept.count, hugeMappings::kKeptMost);
    EXPECT_LE(kept.bytes, hugeMappings::kKeptBytesMost);
    // The newest are kept: the last freed before the one too large.
    EXPECT_FALSE(forFill(13 * kMiB).freshPages());
}

// Buffers taken, filled, checked and freed on many threads at once: none shares memory with
// another, and every promise of zeros holds.
TEST_F(KeptBuffers, ManyThreadsTakeAndGiveAtOnce)
{
    constexpr int kThreads = 8, kRounds = 150;
    std::vector<std::thread> threads;
    std::vector<int> faults(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &faults] {
            const int64_t sizes[] = {300 << 10, 2 * kMiB + 1, 5 * kMiB, 9 * kMiB};
            const uint8_t mark = static_cast<uint8_t>(t + 1);
            for (int round = 0; round < kRounds; ++round) {
                const int64_t size = sizes[(round + t) % 4];
                TMemoryStream s;
                if (round % 3 == 0) {
                    s.setSize(size);
                    for (int64_t at = 0; at < size; at += 4096)
                        faults[t] += s.data()[at] != 0;
                    faults[t] += s.data()[size - 1] != 0;
                } else {
                    s.setSizeForFill(size);
                }
                for (int64_t at = 0; at < size; at += 4096)
                    s.data()[at] = mark;
                s.data()[size - 1] = mark;
                std::this_thread::yield();
                for (int64_t at = 0; at < size; at += 4096)
                    faults[t] += s.data()[at] != mark;
                faults[t] += s.data()[size - 1] != mark;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(faults[t], 0) << "thread " << t;
    EXPECT_LE(hugeMappings::kept().count, hugeMappings::kKeptMost);
    EXPECT_LE(hugeMappings::kept().bytes, hugeMappings::kKeptBytesMost);
}

}  // namespace
