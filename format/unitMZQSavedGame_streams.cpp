// Stream helpers: little-endian values built from bytes, missing bytes counting as zero.
#include <bit>
#include <cstring>

#include "unitMZQSavedGame.h"

namespace mzq {

namespace {

// Reads up to width bytes into the low-order end of a little-endian value and applies peek.
uint32_t readLittleEndian(TMemoryStream& stream, int width, bool peek)
{
    int64_t at = stream.position();
    const uint32_t value = stream.readLittleEndianAt(at, width, peek);
    stream.setPosition(at);
    return value;
}

}  // namespace

uint8_t readByte(TMemoryStream& stream, bool peek)
{
    return static_cast<uint8_t>(readLittleEndian(stream, 1, peek));
}

int32_t readInt(TMemoryStream& stream, bool peek)
{
    return static_cast<int32_t>(readLittleEndian(stream, 4, peek));
}

float readSingle(TMemoryStream& stream, bool peek)
{
    return std::bit_cast<float>(readLittleEndian(stream, 4, peek));
}

std::string readString(TMemoryStream& stream, int32_t length, bool peek)
{
    if (length <= 0) {
        if (!peek)
            stream.skip(length);
        return {};
    }
    const int64_t position = stream.position();
    if (position < 0 || position > stream.size() || length > stream.size() - position) {
        stream.markPastEnd();
        throw EReadError("Stream read error");
    }
    std::string text(reinterpret_cast<const char*>(stream.data() + position), static_cast<size_t>(length));
    if (!peek)
        stream.skip(length);
    return text;
}

}  // namespace mzq
