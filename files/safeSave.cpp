// The platform-neutral half of the safe save: the gzip container around the file work of
// safeSave_posix.cpp or safeSave_win.cpp.
#include "safeSave.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <zlib.h>

namespace mzq {

void gzipImage(const uint8_t* data, int64_t size, TMemoryStream& out)
{
    z_stream z{};
    // Window bits 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EFileError(z.msg ? z.msg : "could not start the compressor");
    struct Ender {
        z_stream& z;
        ~Ender() { deflateEnd(&z); }
    } ender{z};

    constexpr int64_t kPiece = int64_t(1) << 30;  // zlib counts in 32 bits
    const int64_t bound = size + size / 1000 + (size / kPiece + 1) * 64 + 1024;
    out.setSizeUninitialised(bound);
    int64_t written = 0;
    int64_t consumed = 0;
    for (;;) {
        const int64_t inNow = std::min<int64_t>(size - consumed, kPiece);
        z.next_in = const_cast<Bytef*>(data + consumed);
        z.avail_in = static_cast<uInt>(inNow);
        const bool last = consumed + inNow == size;
        if (written == out.size())
            out.setSizeUninitialised(out.size() + (int64_t(1) << 20));
        z.next_out = out.data() + written;
        z.avail_out = static_cast<uInt>(std::min<int64_t>(out.size() - written, kPiece));
        const uInt outBefore = z.avail_out;
        const int result = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR)
            throw EFileError(z.msg ? z.msg : "compressor error");
        consumed += inNow - z.avail_in;
        written += outBefore - z.avail_out;
        if (result == Z_STREAM_END)
            break;
    }
    out.setSizeUninitialised(written);
    out.setPosition(0);
}

}  // namespace mzq
