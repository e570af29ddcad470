/*
 * Checks the small stream-reading functions on hand-made byte images, and the checksum functions
 * against zlib's crc32. The stream tests set a position, read, and then check the position as well
 * as the value, because the next read starts from wherever the last one ended. Integer and byte
 * reads outside the data give zero, while string reads there raise EReadError. The checksum tests
 * vary start, length and splitting, and each way of computing must give the same number as one
 * zlib pass.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <zlib.h>

#include "fileIO.h"
#include "testSupport.h"

using namespace mzq;
using mzqtest::streamOf;

TEST(StreamHelpers, ReadIntIsLittleEndianAndSigned)
{
    // The first four bytes form 0x0000076C, which is 7 * 256 + 108 = 1900. Four 0xFF bytes give -1
    // only because the result is signed.
    TMemoryStream s = streamOf({0x6C, 0x07, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(readInt(s), 1900);
    EXPECT_EQ(readInt(s), -1);
    EXPECT_EQ(s.position(), 8);
}

TEST(StreamHelpers, ReadIntWithTwoBytesLeftGivesLowHalfAndPeekMovesBackFour)
{
    TMemoryStream s = streamOf({0x00, 0x00, 0x34, 0x12});
    s.setPosition(2);
    EXPECT_EQ(readInt(s), 0x1234);
    EXPECT_EQ(s.position(), 4);

    // Two bytes are left, so the read ends at 4, and the peek then subtracts 4 rather than the 2
    // bytes read. A caller that peeks this close to the end does not get its old position back.
    s.setPosition(2);
    EXPECT_EQ(readInt(s, true), 0x1234);
    EXPECT_EQ(s.position(), 0) << "peek moves back by the full width: two bytes before the start";
}

TEST(StreamHelpers, ReadsPastTheEndOrBeforeTheStartAreZeroAndRaiseNothing)
{
    TMemoryStream s = streamOf({1, 2, 3});
    s.setPosition(10);
    EXPECT_EQ(readInt(s), 0);
    EXPECT_EQ(readByte(s), 0);
    EXPECT_EQ(s.position(), 10);
    s.setPosition(-8);
    EXPECT_EQ(readInt(s), 0);
    EXPECT_EQ(s.position(), -8);
    // The peek steps back four even though nothing was read: -8 - 4 = -12.
    EXPECT_EQ(readInt(s, true), 0);
    EXPECT_EQ(s.position(), -12);
}

TEST(StreamHelpers, ReadByteAndPeek)
{
    TMemoryStream s = streamOf({0xB5, 0x01});
    EXPECT_EQ(readByte(s, true), 0xB5);
    EXPECT_EQ(s.position(), 0);
    EXPECT_EQ(readByte(s), 0xB5);
    EXPECT_EQ(readByte(s), 0x01);
}

TEST(StreamHelpers, ReadSingleDecodesIeeeFloats)
{
    mzqtest::Bytes bytes(12);
    mzqtest::putFloat(bytes, 0, 1.0f);
    mzqtest::putFloat(bytes, 4, -0.0f);
    mzqtest::putFloat(bytes, 8, std::numeric_limits<float>::infinity());
    TMemoryStream s = streamOf(bytes);
    EXPECT_EQ(readSingle(s), 1.0f);
    // Negative zero compares equal to 0.0f, so only the sign bit shows that the stored pattern
    // survived.
    const float negativeZero = readSingle(s);
    EXPECT_EQ(negativeZero, 0.0f);
    EXPECT_TRUE(std::signbit(negativeZero));
    EXPECT_TRUE(std::isinf(readSingle(s)));
}

TEST(StreamHelpers, ReadStringCopiesBytesUnchanged)
{
    TMemoryStream s = streamOf({'A', 0xE9, 'z', 0x00, 'q'});
    // The explicit length keeps the zero byte, at which a string built from the literal alone
    // would end.
    EXPECT_EQ(readString(s, 4, true), std::string("A\xE9z\0", 4));
    EXPECT_EQ(s.position(), 0);
    EXPECT_EQ(readString(s, 5), std::string("A\xE9z\0q", 5));
    EXPECT_EQ(s.position(), 5);
}

TEST(StreamHelpers, ReadStringOfZeroOrNegativeLength)
{
    TMemoryStream s = streamOf({1, 2, 3, 4});
    s.setPosition(3);
    EXPECT_EQ(readString(s, 0), "");
    EXPECT_EQ(s.position(), 3);
    EXPECT_EQ(readString(s, -2), "");
    EXPECT_EQ(s.position(), 1) << "without peek a negative length moves the position back";
    EXPECT_EQ(readString(s, -1, true), "");
    EXPECT_EQ(s.position(), 1);
}

TEST(StreamHelpers, ReadStringOutsideTheImageRaisesBeforeAllocating)
{
    TMemoryStream s = streamOf({'a', 'b', 'c'});
    s.setPosition(1);
    // From position 1, three bytes would end at 4, past the size of 3. The read is refused whole,
    // not shortened as readInt's is, and the position stays put.
    EXPECT_THROW(readString(s, 3), EReadError);
    EXPECT_EQ(s.position(), 1);
    // A length of two billion costs nothing: it is refused before any allocation.
    EXPECT_THROW(readString(s, std::numeric_limits<int32_t>::max()), EReadError);
    s.setPosition(-1);
    EXPECT_THROW(readString(s, 1), EReadError);
    // A read may end exactly at the end of the data: 1 + 2 = 3.
    s.setPosition(1);
    EXPECT_EQ(readString(s, 2), "bc");
}

// The CRC-32 of files read and of inflated images comes from the fastest library present; it must
// be zlib's, from any start and for any length, whole or in running parts.
TEST(Checksum, SameAsZlibForAnyLengthStartAndRunningValue)
{
    const mzqtest::Bytes data = mzqtest::pseudoRandomBytes(300000, 5);
    // The largest start and length reach 4095 + 290000 = 294095, inside the 300000 bytes. The odd
    // starts shift the pointer's alignment, and the lengths sit on and beside 16 and 64.
    for (const size_t start : {size_t(0), size_t(1), size_t(3), size_t(7), size_t(64), size_t(4095)}) {
        for (const size_t length : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(63), size_t(64),
                                    size_t(65), size_t(255), size_t(4096), size_t(100003), size_t(290000)}) {
            const uint8_t* p = data.data() + start;
            const uint32_t expected = static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(length)));
            EXPECT_EQ(mzq::checksumOf(p, static_cast<int64_t>(length)), expected) << start << " " << length;
            // A third makes the parts unequal: 100003 splits into 33334 and 66669. Length 1 splits
            // into 0 and 1, so an empty first part must also leave a running value that the second
            // can continue from.
            const size_t half = length / 3;
            const uint32_t first = mzq::checksumOf(p, static_cast<int64_t>(half));
            EXPECT_EQ(mzq::checksumOf(p + half, static_cast<int64_t>(length - half), first), expected)
                << start << " " << length << " in two parts";
        }
    }
}

// A large buffer's checksum taken in parts on several threads is the one of a single pass, for
// sizes around where it splits and lengths that do not divide evenly.
TEST(Checksum, InPartsSameAsOnePass)
{
    // The last length below is the whole buffer, 40 MiB and 7 bytes, so no pass reads beyond it.
    const mzqtest::Bytes data = mzqtest::pseudoRandomBytes((40u << 20) + 7, 11);
    for (const int64_t length : {int64_t(0), int64_t(1), int64_t(8) << 20, (int64_t(16) << 20) - 1, int64_t(16) << 20,
                                 (int64_t(24) << 20) + 5, int64_t(data.size())}) {
        const uint32_t expected = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(length)));
        EXPECT_EQ(mzq::checksumInParts(data.data(), length), expected) << length;
    }
}
