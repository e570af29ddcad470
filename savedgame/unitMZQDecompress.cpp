#include "unitMZQDecompress.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <zlib.h>

#if MZQ_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace mzq {

int32_t statusCode = 0;
std::string statusMessage;

const std::array<const char*, 9> statusTexts = {
    "Unknown",                                // -1
    "OK",                                     // 0
    "No file with that name was found",       // 1
    "The file had a zero byte length",        // 2
    "The file is already uncompressed",       // 3
    "The file is not in a gzip format",       // 4
    "",                                       // 5: the inflater's own message instead
    "Not an MZQ saved game",                  // 6
    "Older version.  Unsupported",            // 7
};

std::string statusText(int32_t code)
{
    if (code < -1 || code > 7)
        return {};
    return statusTexts[static_cast<size_t>(code + 1)];
}

bool isGzip(TMemoryStream& image)
{
    statusCode = 4;
    image.setPosition(0);
    uint8_t head[3] = {};
    if (image.read(head, 3) == 3 && head[0] == 0x1F && head[1] == 0x8B && head[2] == 0x08)
        statusCode = 0;
    statusMessage = statusText(statusCode);
    return statusCode == 0;
}

bool isSavedGame(TMemoryStream& image)
{
    statusCode = 6;
    image.setPosition(0);
    uint8_t head[5] = {};
    bool result = false;
    if (image.read(head, 5) == 5 && std::memcmp(head, "FIRE", 4) == 0) {
        result = head[4] == 181;
        if (head[4] == 174)
            statusCode = 7;
    }
    if (result)
        statusCode = 0;
    statusMessage = statusText(statusCode);
    return result;
}

namespace {

// Every path through an inflate ends the z_stream.
class InflateGuard {
public:
    explicit InflateGuard(z_stream& stream) : Fstream(stream) {}
    ~InflateGuard() { inflateEnd(&Fstream); }
    InflateGuard(const InflateGuard&) = delete;
    InflateGuard& operator=(const InflateGuard&) = delete;

private:
    z_stream& Fstream;
};

class InflateError {
public:
    explicit InflateError(std::string why) : message(std::move(why)) {}
    std::string message;
};

// First size to try for the inflated image: the gzip trailer's ISIZE (the length modulo 2^32) is
// only a hint, as a cut-off file's last four bytes are something else. Capped by the largest
// ratio deflate can reach and by the ceiling.
int64_t initialOutputSize(const TMemoryStream& image, int64_t ceiling)
{
    const int64_t inSize = image.size();
    int64_t hint = 0;
    if (inSize >= 18) {
        const uint8_t* t = image.data() + inSize - 4;
        hint = int64_t(t[0]) | int64_t(t[1]) << 8 | int64_t(t[2]) << 16 | int64_t(t[3]) << 24;
    }
    const int64_t maxRatio = inSize > ceiling / 1032 ? ceiling : inSize * 1032 + 65536;
    hint = std::min({hint, maxRatio, ceiling});
    return std::max<int64_t>(hint, std::min<int64_t>(maxRatio, 64 * 1024));
}

// Inflates the first gzip member of image into out in one pass; true when the stream reached its
// end, false when the input ended first (the bytes decoded so far are the result). out keeps the
// buffer it holds (the size-hint buffer the fast path leaves) or starts with one of the hinted
// size, or a small one when that much memory cannot be had, and grows as the data needs, so lack
// of memory is an error only when the data itself does not fit. Past the ceiling inflating fails
// as lack of memory does. Raises InflateError and EOutOfMemory.
bool inflateImage(const TMemoryStream& image, TMemoryStream& out, int64_t ceiling)
{
    constexpr int64_t kSmallStart = 64 * 1024;
    if (out.size() == 0) {
        try {
            out.setSizeForFill(initialOutputSize(image, ceiling));
        } catch (const EOutOfMemory&) {
            out.clear();
            out.setSizeForFill(std::min(kSmallStart, std::max<int64_t>(ceiling, 1)));
        }
    }

    z_stream stream{};
    int rc = inflateInit2(&stream, 31);
    if (rc != Z_OK)
        throw InflateError(zError(rc));
    InflateGuard guard(stream);

    constexpr int64_t kChunk = int64_t(1) << 30;  // avail_in and avail_out are 32-bit
    uint8_t probe[256];                           // takes output past the ceiling, to notice it
    const uint8_t* input = image.data();
    int64_t inputLeft = image.size();
    int64_t produced = 0;
    bool ended = false;

    for (;;) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            const int64_t n = std::min(inputLeft, kChunk);
            stream.next_in = const_cast<Bytef*>(input);
            stream.avail_in = static_cast<uInt>(n);
            input += n;
            inputLeft -= n;
        }
        if (produced == out.size() && out.size() < ceiling)
            out.growForFill(std::min(ceiling, out.size() + std::max(out.size(), kSmallStart)));
        int64_t offered = 0;
        if (produced < out.size()) {
            offered = std::min(out.size() - produced, kChunk);
            stream.next_out = out.data() + produced;
        } else {
            offered = static_cast<int64_t>(sizeof probe);
            stream.next_out = probe;
        }
        stream.avail_out = static_cast<uInt>(offered);
        rc = inflate(&stream, Z_NO_FLUSH);
        produced += offered - static_cast<int64_t>(stream.avail_out);
        if (produced > ceiling)
            throw InflateError(zError(Z_MEM_ERROR));
        if (rc == Z_STREAM_END) {
            ended = true;
            break;
        }
        const bool inputDone = stream.avail_in == 0 && inputLeft == 0;
        if (rc == Z_OK || rc == Z_BUF_ERROR) {
            if (inputDone && stream.avail_out != 0)
                break;  // cut off: keep what was decoded
            if (rc == Z_BUF_ERROR && stream.avail_out != 0 && !inputDone)
                throw InflateError(zError(rc));
            continue;
        }
        throw InflateError(zError(rc == Z_NEED_DICT ? Z_DATA_ERROR : rc));
    }
    out.setSizeUninitialised(produced);
    return ended;
}

#if MZQ_HAVE_LIBDEFLATE

// Flags of the gzip header (byte 3) that only zlib checks: the header CRC-16 and the reserved bits.
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagsReserved = 0xE0;

class LibdeflateDecompressor {
public:
    LibdeflateDecompressor() : Fd(libdeflate_alloc_decompressor()) {}
    ~LibdeflateDecompressor() { libdeflate_free_decompressor(Fd); }
    LibdeflateDecompressor(const LibdeflateDecompressor&) = delete;
    LibdeflateDecompressor& operator=(const LibdeflateDecompressor&) = delete;
    libdeflate_decompressor* get() const { return Fd; }

private:
    libdeflate_decompressor* Fd;
};

// The fast path: libdeflate inflates a whole member several times faster than zlib, into a buffer
// sized from ISIZE. It answers only when it decoded the first member completely and the trailer's
// CRC-32 and length matched; on any other outcome (a wrong size hint, a cut-off stream, bad data)
// it returns false and zlib does the work from the start, so that zlib's results and messages stay
// the reference. out keeps its buffer for zlib to reuse.
bool inflateFast(const TMemoryStream& image, TMemoryStream& out, int64_t ceiling)
{
    if (image.size() < 18 || (image.data()[3] & (kFlagHeaderCrc | kFlagsReserved)) != 0)
        return false;
    try {
        out.setSizeForFill(initialOutputSize(image, ceiling));
    } catch (const EOutOfMemory&) {
        out.clear();  // a junk size hint: zlib starts small and grows
        return false;
    }
    const LibdeflateDecompressor decompressor;
    if (!decompressor.get())
        return false;
    size_t consumed = 0, produced = 0;
    const libdeflate_result result =
        libdeflate_gzip_decompress_ex(decompressor.get(), image.data(), static_cast<size_t>(image.size()), out.data(),
                                      static_cast<size_t>(out.size()), &consumed, &produced);
    if (result != LIBDEFLATE_SUCCESS)
        return false;
    out.setSizeUninitialised(static_cast<int64_t>(produced));
    return true;
}

#else

bool inflateFast(const TMemoryStream&, TMemoryStream&, int64_t)
{
    return false;
}

#endif

}  // namespace

bool decompress(TMemoryStream& image)
{
    return decompress(image, kInflateCeiling);
}

bool decompress(TMemoryStream& image, int64_t ceiling)
{
    InflateOutcome outcome;
    return decompress(image, ceiling, outcome);
}

bool decompress(TMemoryStream& image, int64_t ceiling, InflateOutcome& outcome)
{
    outcome = InflateOutcome{};
    statusCode = 0;
    statusMessage = "OK";
    if (!isGzip(image))
        return true;
    image.setPosition(0);
    try {
        TMemoryStream inflated;
        bool ended = true;
        if (!inflateFast(image, inflated, ceiling))
            ended = inflateImage(image, inflated, ceiling);
        image.assign(std::move(inflated));
        outcome.inflated = true;
        outcome.cutShort = !ended;
        return true;
    } catch (const InflateError& e) {
        statusCode = 5;
        statusMessage = e.message;
    } catch (const EOutOfMemory&) {
        statusCode = 5;
        statusMessage = zError(Z_MEM_ERROR);
    } catch (const std::bad_alloc&) {
        statusCode = 5;
        statusMessage = zError(Z_MEM_ERROR);
    }
    return false;
}

}  // namespace mzq
