#include "unitMZQDecompress.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <zlib.h>

#include "littleEndian.h"

#if MZQ_HAVE_LIBDEFLATE
#include <libdeflate.h>

#include "deflateResume.h"
#include "fileIO.h"
#include "pageToucher.h"
#endif

namespace mzq {

thread_local int32_t statusCode = 0;
thread_local std::string statusMessage;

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

ContainerOutcome testGzip(TMemoryStream& image)
{
    ContainerOutcome outcome;
    outcome.code = 4;
    image.setPosition(0);
    uint8_t head[3] = {};
    if (image.read(head, 3) == 3 && head[0] == 0x1F && head[1] == 0x8B && head[2] == 0x08)
        outcome.code = 0;
    outcome.message = statusText(outcome.code);
    outcome.result = outcome.code == 0;
    return outcome;
}

ContainerOutcome testSavedGame(TMemoryStream& image)
{
    ContainerOutcome outcome;
    outcome.code = 6;
    image.setPosition(0);
    uint8_t head[5] = {};
    if (image.read(head, 5) == 5 && std::memcmp(head, "FIRE", 4) == 0) {
        outcome.result = head[4] == 181;
        if (head[4] == 174)
            outcome.code = 7;
    }
    if (outcome.result)
        outcome.code = 0;
    outcome.message = statusText(outcome.code);
    return outcome;
}

namespace {

// The thread's mirror of the last outcome, for the Boolean routines.
bool publish(const ContainerOutcome& outcome)
{
    statusCode = outcome.code;
    statusMessage = outcome.message;
    return outcome.result;
}

}  // namespace

bool isGzip(TMemoryStream& image)
{
    return publish(testGzip(image));
}

bool isSavedGame(TMemoryStream& image)
{
    return publish(testSavedGame(image));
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
        hint = int64_t(le::u32(t));
    }
    const int64_t maxRatio = inSize > ceiling / 1032 ? ceiling : inSize * 1032 + 65536;
    hint = std::min({hint, maxRatio, ceiling});
    return std::max<int64_t>(hint, std::min<int64_t>(maxRatio, 64 * 1024));
}

// The least an inflated image's buffer starts with or grows by.
constexpr int64_t kSmallStart = 64 * 1024;

// Runs an inflate the caller has set up over input, appending to out from produced on; true when
// the stream reached its end, false when the input ended first. inputLeft is then the input not
// yet handed to zlib (stream.avail_in holds what it was handed and did not take). out grows as the
// data needs, so lack of memory is an error only when the data itself does not fit; past the
// ceiling inflating fails as lack of memory does. Raises InflateError and EOutOfMemory.
bool runInflate(z_stream& stream, const uint8_t* input, int64_t& inputLeft, TMemoryStream& out, int64_t& produced,
                int64_t ceiling)
{
    constexpr int64_t kChunk = int64_t(1) << 30;  // avail_in and avail_out are 32-bit
    uint8_t probe[256];                           // takes output past the ceiling, to notice it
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
        const int rc = inflate(&stream, Z_NO_FLUSH);
        produced += offered - static_cast<int64_t>(stream.avail_out);
        if (produced > ceiling)
            throw InflateError(zError(Z_MEM_ERROR));
        if (rc == Z_STREAM_END)
            return true;
        const bool inputDone = stream.avail_in == 0 && inputLeft == 0;
        if (rc == Z_OK || rc == Z_BUF_ERROR) {
            if (inputDone && stream.avail_out != 0)
                return false;  // cut off: keep what was decoded
            if (rc == Z_BUF_ERROR && stream.avail_out != 0 && !inputDone)
                throw InflateError(zError(rc));
            continue;
        }
        throw InflateError(zError(rc == Z_NEED_DICT ? Z_DATA_ERROR : rc));
    }
}

// Inflates the first gzip member of image into out with zlib alone, in one pass; true when the
// stream reached its end, false when the input ended first (the bytes decoded so far are the
// result). out keeps the buffer it holds (the size-hint buffer the fast path leaves) or starts
// with one of the hinted size, or a small one when that much memory cannot be had. Raises
// InflateError and EOutOfMemory.
bool inflateImage(const TMemoryStream& image, TMemoryStream& out, int64_t ceiling)
{
    if (out.size() == 0) {
        try {
            out.setSizeForFill(initialOutputSize(image, ceiling));
        } catch (const EOutOfMemory&) {
            out.clear();
            out.setSizeForFill(std::min(kSmallStart, std::max<int64_t>(ceiling, 1)));
        }
    }

    z_stream stream{};
    const int rc = inflateInit2(&stream, 31);
    if (rc != Z_OK)
        throw InflateError(zError(rc));
    InflateGuard guard(stream);
    int64_t produced = 0;
    int64_t inputLeft = image.size();
    const bool ended = runInflate(stream, image.data(), inputLeft, out, produced, ceiling);
    out.setSizeUninitialised(produced);
    return ended;
}

#if MZQ_HAVE_LIBDEFLATE

// Flags of the gzip header (byte 3): the header CRC-16, and the reserved bits zlib refuses.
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

// Where the deflate data of a gzip member starts, or -1 when zlib alone is as fast: its header is
// cut off, carries reserved flags, or has a header CRC that does not match (zlib refuses these
// before it inflates anything). A matching header CRC is checked here as zlib checks it: the low
// 16 bits of the CRC-32 of the header bytes before it.
int64_t deflateDataStart(const TMemoryStream& image)
{
    const uint8_t* p = image.data();
    const int64_t size = image.size();
    constexpr uint8_t kFlagExtra = 0x04, kFlagName = 0x08, kFlagComment = 0x10;
    if (size < 10 || (p[3] & kFlagsReserved) != 0)
        return -1;
    int64_t at = 10;
    if (p[3] & kFlagExtra) {
        if (at + 2 > size)
            return -1;
        at += 2 + int64_t(le::u16(p + at));
    }
    for (const uint8_t flag : {kFlagName, kFlagComment}) {
        if ((p[3] & flag) == 0 || at >= size)
            continue;
        const void* end = std::memchr(p + at, 0, static_cast<size_t>(size - at));
        if (!end)
            return -1;
        at = static_cast<const uint8_t*>(end) - p + 1;
    }
    if (p[3] & kFlagHeaderCrc) {
        if (at + 2 > size)
            return -1;
        const uint32_t crc = checksumOf(p, at);
        if ((crc & 0xFFFF) != (uint32_t(p[at]) | uint32_t(p[at + 1]) << 8))
            return -1;
        at += 2;
    }
    return at < size ? at : -1;
}

// What libdeflate answered for a whole member: the bytes of deflate data it took and the bytes
// it produced.
struct WholeAnswer {
    int64_t consumed = 0;
    int64_t produced = 0;
};

// The most a saved game's deflate data inflates to, as far as it is worth touching pages ahead of
// the inflate: games compress 7 to 16 times, and the size hint it bounds comes from the file. Past
// it the inflate touches its own pages, so a junk hint commits no more than this.
constexpr int64_t kPlausibleRatio = 32;

int64_t plausiblyInflated(int64_t deflateSize)
{
    return deflateSize * kPlausibleRatio;
}

// The fast path: libdeflate inflates the whole member several times faster than zlib, into a
// buffer sized from ISIZE; nothing when it does not answer success (a wrong size hint, a cut-off
// stream, bad data). out keeps its buffer either way.
std::optional<WholeAnswer> inflateWhole(const TMemoryStream& image, int64_t start, TMemoryStream& out, int64_t ceiling)
{
    try {
        out.setSizeForFill(initialOutputSize(image, ceiling));
    } catch (const EOutOfMemory&) {
        out.clear();  // a junk size hint: zlib starts small and grows
        return std::nullopt;
    }
    const LibdeflateDecompressor decompressor;
    if (!decompressor.get())
        return std::nullopt;
    const PageToucher toucher(out, plausiblyInflated(image.size() - start));
    size_t consumed = 0, produced = 0;
    const libdeflate_result result = libdeflate_deflate_decompress_ex(
        decompressor.get(), image.data() + start, static_cast<size_t>(image.size() - start), out.data(),
        static_cast<size_t>(out.size()), &consumed, &produced);
    if (result != LIBDEFLATE_SUCCESS)
        return std::nullopt;
    return WholeAnswer{static_cast<int64_t>(consumed), static_cast<int64_t>(produced)};
}

// libdeflate accepts some streams zlib refuses (symbols and code tables outside what deflate
// allows, repeats past the end of the code lengths), so its answer counts only where the trailer's
// CRC-32 and length match it and the walk, which reads the stream by zlib's rules, read it to the
// end of its last block with the same length in and out: then zlib gives the same bytes. The
// trailer is checked while the walk may still be running on its own thread.
bool trailerMatches(const TMemoryStream& image, int64_t start, const WholeAnswer& answer, const TMemoryStream& out)
{
    const int64_t end = start + answer.consumed;
    if (end + 8 > image.size())
        return false;
    const uint8_t* trailer = image.data() + end;
    return le::u32(trailer + 4) == static_cast<uint32_t>(answer.produced) &&
           le::u32(trailer) == checksumInParts(out.data(), answer.produced);
}

bool walkAgrees(const WholeAnswer& answer, const DeflateResumePoint& walked)
{
    return walked.streamEnded && walked.scanned == answer.produced && (walked.endBit + 7) / 8 == answer.consumed;
}

// Below this much deflate data the walk runs before libdeflate rather than beside it: starting a
// thread (some 30 µs, and it runs some 70 µs later) costs more than walking it (some 0.1 µs per
// byte of deflate data).
constexpr int64_t kWalkBesideFrom = 32 * 1024;

// The walk over the stream by zlib's rules, on a second thread while libdeflate inflates and the
// trailer is checked on the loading thread, or on the loading thread first for a small stream or
// when no thread can be had. libdeflate writes the whole image: on the loading thread it finds the
// deflate data just read, and the buffer the last load freed, in this core's caches, where on a
// fresh thread it took 1.0 ms instead of 0.75 at W = 256; the walk reads only the deflate data.
class WalkBeside {
public:
    WalkBeside(const uint8_t* deflate, int64_t size, int64_t ceiling)
    {
        auto walk = [this, deflate, size, ceiling] {
            Fpoint = findResumePoint(deflate, size, ceiling);
            Fdone.store(true, std::memory_order_release);
        };
        if (size >= kWalkBesideFrom) {
            try {
                Fthread = std::thread(walk);
                return;
            } catch (const std::system_error&) {
            }
        }
        walk();
    }
    ~WalkBeside() { wait(); }
    WalkBeside(const WalkBeside&) = delete;
    WalkBeside& operator=(const WalkBeside&) = delete;
    const DeflateResumePoint& point()
    {
        wait();
        return Fpoint;
    }

private:
    // A thread that sleeps until another ends may wake only tens of microseconds later on a
    // virtual machine, a tenth of a small game's load; so the loader watches for the walk's end
    // a little while before it sleeps in the join.
    void wait()
    {
        if (!Fthread.joinable())
            return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
        while (!Fdone.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        Fthread.join();
    }

    DeflateResumePoint Fpoint;
    std::atomic<bool> Fdone{false};
    std::thread Fthread;
};

// The slow path made fast for streams that libdeflate does not answer, or answers where zlib
// would not (cut off, damaged, or with a junk size hint), with zlib's result to the byte:
// libdeflate decodes up to the last symbol zlib would still decode (the walk's point), the stream
// closed there by an end-of-block code and an empty last block, and zlib decodes the rest from
// that symbol, given the block's code tables again and the bytes before it as its window; the
// trailer is checked as zlib checks it. Returns the stream's end as inflateImage does, or nothing
// when it cannot help. out keeps the size-hint buffer the fast path leaves where that holds the
// bytes before the point, else gets one sized from the walk; either way zlib alone may reuse it.
std::optional<bool> inflateResumed(const TMemoryStream& image, int64_t start, const DeflateResumePoint& point,
                                   TMemoryStream& out, int64_t ceiling)
{
    const uint8_t* deflate = image.data() + start;
    const int64_t deflateSize = image.size() - start;
    if (point.produced == 0)
        return std::nullopt;
    const LibdeflateDecompressor decompressor;
    if (!decompressor.get())
        return std::nullopt;

    if (out.size() < point.produced) {
        out.clear();
        try {
            out.setSizeForFill(std::min(ceiling, point.scanned + kSmallStart));
        } catch (const EOutOfMemory&) {
            out.clear();
            out.setSizeForFill(point.produced);
        }
    }
    {
        BitWriter prefix;
        prefix.copy(deflate, deflateSize, 0, point.resumeAt);
        if (point.endOfBlockLength > 0)
            prefix.put(point.endOfBlockCode, point.endOfBlockLength);
        if (!(point.finalBlock && point.endOfBlockLength > 0))
            prefix.put(0b011, 10);  // a last block of fixed codes holding only its end code
        const std::vector<uint8_t> bytes = prefix.finish();
        size_t produced = 0;
        const libdeflate_result result = libdeflate_deflate_decompress_ex(
            decompressor.get(), bytes.data(), bytes.size(), out.data(), static_cast<size_t>(point.produced), nullptr,
            &produced);
        if (result != LIBDEFLATE_SUCCESS || produced != static_cast<size_t>(point.produced))
            return std::nullopt;
    }

    // The rest as zlib sees it: the block's header, then the stream from the point on. Its first
    // bits (fewer than eight) go in through inflatePrime so that the bytes after them keep the
    // original's byte boundaries, which stored blocks and the trailer are aligned to.
    BitWriter restBits;
    restBits.copy(deflate, deflateSize, point.blockStart, point.symbolsStart);
    restBits.copy(deflate, deflateSize, point.resumeAt, deflateSize * 8);
    const int64_t restLength = restBits.bitCount();
    const int primed = static_cast<int>(restLength % 8);
    std::vector<uint8_t> rest = restBits.finish();
    z_stream stream{};
    const int rc = inflateInit2(&stream, -15);
    if (rc != Z_OK)
        throw InflateError(zError(rc));
    InflateGuard guard(stream);
    const int64_t window = std::min<int64_t>(point.produced, 32768);
    inflateSetDictionary(&stream, out.data() + point.produced - window, static_cast<uInt>(window));
    if (primed > 0) {
        inflatePrime(&stream, primed, rest[0] & ((1 << primed) - 1));
        BitWriter shifted;
        shifted.copy(rest.data(), static_cast<int64_t>(rest.size()), primed, restLength);
        rest = shifted.finish();
    }
    int64_t produced = point.produced;
    int64_t restLeft = static_cast<int64_t>(rest.size());
    const bool streamEnded = runInflate(stream, rest.data(), restLeft, out, produced, ceiling);
    out.setSizeUninitialised(produced);
    if (!streamEnded)
        return false;

    // The trailer: the bytes zlib has not taken, in the original's alignment.
    const int64_t left = restLeft + int64_t(stream.avail_in) + (stream.data_type & 63) / 8;
    const uint8_t* trailer = image.data() + image.size() - left;
    if (left < 4)
        return false;
    if (le::u32(trailer) != checksumOf(out.data(), produced))
        throw InflateError(zError(Z_DATA_ERROR));
    if (left < 8)
        return false;
    if (le::u32(trailer + 4) != static_cast<uint32_t>(produced))
        throw InflateError(zError(Z_DATA_ERROR));
    return true;
}

// The fastest inflaters: libdeflate for the whole member where the walk confirms zlib would
// accept it, else libdeflate and zlib resumed; nothing when zlib alone must do the work (a header
// zlib refuses or that is cut off, or the resumed inflate cannot help).
std::optional<bool> inflateFastest(const TMemoryStream& image, TMemoryStream& out, int64_t ceiling)
{
    const int64_t start = deflateDataStart(image);
    if (start < 0)
        return std::nullopt;
    WalkBeside walk(image.data() + start, image.size() - start, ceiling);
    std::optional<WholeAnswer> answer = inflateWhole(image, start, out, ceiling);
    if (answer && !trailerMatches(image, start, *answer, out))
        answer.reset();
    const DeflateResumePoint& point = walk.point();
    if (answer && walkAgrees(*answer, point)) {
        out.setSizeUninitialised(answer->produced);  // libdeflate's bytes are the image
        return true;
    }
    return inflateResumed(image, start, point, out, ceiling);
}

#else

std::optional<bool> inflateFastest(const TMemoryStream&, TMemoryStream&, int64_t)
{
    return std::nullopt;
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
    return decompress(image, ceiling, outcome, Inflaters::fastest);
}

bool decompress(TMemoryStream& image, int64_t ceiling, InflateOutcome& outcome, Inflaters inflaters)
{
    outcome = inflateGame(image, ceiling, inflaters);
    return publish(outcome);
}

ContainerOutcome inflateGame(TMemoryStream& image, int64_t ceiling, Inflaters inflaters)
{
    ContainerOutcome outcome = testGzip(image);
    if (!outcome.result) {
        // Not gzip: nothing to do, and the test's status (4) stays, as the Boolean routine leaves it.
        outcome.result = true;
        return outcome;
    }
    image.setPosition(0);
    try {
        TMemoryStream inflated;
        bool ended = true;
        if (inflaters == Inflaters::zlibOnly) {
            ended = inflateImage(image, inflated, ceiling);
        } else {
            const std::optional<bool> fastest = inflateFastest(image, inflated, ceiling);
            ended = fastest ? *fastest : inflateImage(image, inflated, ceiling);
        }
        image.assign(std::move(inflated));
        outcome.inflated = true;
        outcome.cutShort = !ended;
        return outcome;
    } catch (const InflateError& e) {
        outcome.message = e.message;
    } catch (const EOutOfMemory&) {
        outcome.message = zError(Z_MEM_ERROR);
    } catch (const std::bad_alloc&) {
        outcome.message = zError(Z_MEM_ERROR);
    }
    outcome.result = false;
    outcome.code = 5;
    return outcome;
}

}  // namespace mzq
