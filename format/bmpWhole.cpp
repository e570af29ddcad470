#include "bmpWhole.h"

#include "littleEndian.h"

namespace mzq {

namespace {

constexpr size_t kFileHeader = 14;

std::string endsEarly(size_t size)
{
    return "the BMP ends at byte " + std::to_string(size) + ", before its pixel data does";
}

// Walks a run-length stream (8 or 4 bits a pixel) from start to its end-of-bitmap mark.
bool runLengthStreamEnds(const uint8_t* data, size_t size, size_t at, bool fourBits)
{
    while (at + 2 <= size) {
        const uint8_t count = data[at], code = data[at + 1];
        at += 2;
        if (count != 0)
            continue;  // a run of count pixels of one value
        if (code == 1)
            return true;  // end of bitmap
        if (code == 0)
            continue;  // end of line
        if (code == 2) {
            at += 2;  // a jump: two bytes of offsets
            continue;
        }
        size_t bytes = fourBits ? (size_t(code) + 1) / 2 : size_t(code);  // code pixels given one by one
        bytes += bytes & 1;  // padded to a 16-bit boundary
        at += bytes;
    }
    return false;
}

}  // namespace

std::string bmpShortfall(const uint8_t* data, size_t size)
{
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
        return {};
    if (size < kFileHeader + 4)
        return endsEarly(size);
    const uint32_t pixelsAt = le::u32(data + 10);
    const uint32_t infoSize = le::u32(data + kFileHeader);
    int64_t width = 0, height = 0;
    uint32_t bits = 0, compression = 0;
    if (infoSize == 12) {  // the old, short header
        if (size < kFileHeader + 12)
            return endsEarly(size);
        width = le::u16(data + kFileHeader + 4);
        height = le::u16(data + kFileHeader + 6);
        bits = le::u16(data + kFileHeader + 10);
    } else {
        if (size < kFileHeader + 20)
            return endsEarly(size);
        width = le::i32(data + kFileHeader + 4);
        height = le::i32(data + kFileHeader + 8);
        bits = le::u16(data + kFileHeader + 14);
        compression = le::u32(data + kFileHeader + 16);
    }
    if (width < 0)
        width = -width;
    if (height < 0)
        height = -height;
    if (compression == 1 || compression == 2)
        return runLengthStreamEnds(data, size, pixelsAt, compression == 2) ? std::string() : endsEarly(size);
    if (compression != 0 && compression != 3)
        return {};  // a kind the reader refuses on its own
    const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
    if (pixelsAt > size || (rowBytes != 0 && uint64_t(height) > (size - pixelsAt) / rowBytes))
        return endsEarly(size);
    return {};
}

}  // namespace mzq
