// The part of the file layer that is the same on every platform.
#include "fileIO.h"

#include <algorithm>

#include <zlib.h>

namespace mzq {

uint32_t checksumOf(const uint8_t* data, int64_t size, uint32_t running)
{
    uLong crc = running;
    while (size > 0) {
        const uInt n = static_cast<uInt>(std::min<int64_t>(size, int64_t(1) << 30));
        crc = ::crc32(crc, data, n);
        data += n;
        size -= n;
    }
    return static_cast<uint32_t>(crc);
}

}  // namespace mzq
