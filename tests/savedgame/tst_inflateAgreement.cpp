// Every gzip image inflates exactly as zlib alone would inflate it: the same bytes, the same
// outcome and the same message, whichever inflater served it. The reference here is a plain zlib
// loop that keeps the bytes of a cut-off stream, as decompress does.
#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

#if MZQ_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "deflateStreams.h"
#include "testSupport.h"
#include "deflateResume.h"
#include "unitMZQDecompress.h"

using namespace mzq;
using mzqtest::Bytes;
using mzqtest::pseudoRandomBytes;

namespace {

struct Outcome {
    bool ok = false;
    Bytes bytes;             // the image afterwards
    std::string message;     // statusMessage afterwards
    InflateOutcome inflate;  // how the stream ended, where decompress tells
};

Outcome zlibReference(const Bytes& gz)
{
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, 31), Z_OK);
    s.next_in = const_cast<Bytef*>(gz.data());
    s.avail_in = static_cast<uInt>(gz.size());
    Bytes out;
    uint8_t chunk[4096];
    int rc = Z_OK;
    do {
        s.next_out = chunk;
        s.avail_out = sizeof chunk;
        rc = inflate(&s, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - s.avail_out));
    } while (rc == Z_OK && !(s.avail_in == 0 && s.avail_out != 0));
    inflateEnd(&s);
    if (rc == Z_STREAM_END || rc == Z_OK || rc == Z_BUF_ERROR)
        return {true, out, "OK", {}};
    return {false, gz, zError(rc == Z_NEED_DICT ? Z_DATA_ERROR : rc), {}};
}

Outcome decompressed(const Bytes& gz, Inflaters inflaters = Inflaters::fastest, int64_t ceiling = kInflateCeiling)
{
    TMemoryStream s = mzqtest::streamOf(gz);
    Outcome o;
    o.ok = decompress(s, ceiling, o.inflate, inflaters);
    o.bytes = Bytes(s.data(), s.data() + s.size());
    o.message = statusMessage;
    return o;
}

// Text-like content of n bytes that deflate shrinks to a fair degree.
Bytes payload(size_t n)
{
    Bytes out;
    uint32_t seed = 12345;
    while (out.size() < n) {
        seed = seed * 1664525u + 1013904223u;
        const std::string word = "route" + std::to_string(seed >> 22) + (seed & 0x100 ? " coal " : " grain ");
        out.insert(out.end(), word.begin(), word.end());
    }
    out.resize(n);
    return out;
}

Bytes rawDeflate(const Bytes& data)
{
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&s, static_cast<uLong>(data.size())));
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

void appendLe32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Header {
    uint8_t extraFlags = 0;  // reserved bits, set on top of the fields below
    bool extra = false;
    bool name = false;
    bool comment = false;
    bool headerCrc = false;
    bool headerCrcWrong = false;
};

// A gzip member around data with the optional header fields asked for.
Bytes member(const Bytes& data, const Header& h = {})
{
    const uint8_t flags = static_cast<uint8_t>((h.headerCrc ? 0x02 : 0) | (h.extra ? 0x04 : 0) | (h.name ? 0x08 : 0) |
                                               (h.comment ? 0x10 : 0) | h.extraFlags);
    Bytes b;
    auto append = [&b](std::initializer_list<uint8_t> bytes) {
        for (const uint8_t v : bytes)
            b.push_back(v);
    };
    auto appendText = [&b](const std::string& text) {  // with its terminating zero
        for (const char c : text)
            b.push_back(static_cast<uint8_t>(c));
        b.push_back(0);
    };
    append({0x1F, 0x8B, 0x08, flags, 0, 0, 0, 0, 0, 3});
    if (h.extra)
        append({6, 0, 'M', 'Z', 2, 0, 1, 2});  // XLEN 6: one subfield with 2 bytes of data
    if (h.name)
        appendText("Frontier.QuorvaleSavedGame");
    if (h.comment)
        appendText("saved by the game");
    if (h.headerCrc) {
        uint32_t crc = static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
        if (h.headerCrcWrong)
            crc ^= 0x5A5A;
        b.push_back(static_cast<uint8_t>(crc));
        b.push_back(static_cast<uint8_t>(crc >> 8));
    }
    const Bytes body = rawDeflate(data);
    b.insert(b.end(), body.begin(), body.end());
    appendLe32(b, static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
    appendLe32(b, static_cast<uint32_t>(data.size()));
    return b;
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes cut(Bytes b, size_t keep)
{
    b.resize(std::min(keep, b.size()));
    return b;
}

Bytes patched(Bytes b, size_t fromEnd, uint8_t mask)
{
    b.at(b.size() - fromEnd) ^= mask;
    return b;
}

struct AgreementCase {
    const char* name;
    Bytes gz;
};

void PrintTo(const AgreementCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<AgreementCase> agreementCases()
{
    const Bytes data = payload(300000);
    const Bytes small = payload(700);
    const Bytes whole = member(data);
    return {
        {"Whole", whole},
        {"NameExtraAndComment", member(data, {0, true, true, true, false, false})},
        {"HeaderCrcRight", member(data, {0, false, true, false, true, false})},
        {"HeaderCrcWrong", member(data, {0, false, true, false, true, true})},
        {"ReservedFlagBit", member(data, {0x20, false, false, false, false, false})},
        {"ExtraFieldRunsPastTheEnd", Bytes{0x1F, 0x8B, 0x08, 0x04, 0, 0, 0, 0, 0, 3, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"TrailingGarbage", concat(whole, Bytes{'x', 'y', 'z', 0, 1})},
        {"SmallerSecondMember", concat(whole, member(small))},
        {"LargerSecondMember", concat(member(small), whole)},
        {"DataCrcWrong", patched(whole, 8, 0x01)},
        {"LengthTooLarge", patched(whole, 2, 0x01)},
        {"CutInTheMiddle", cut(whole, whole.size() / 2)},
        {"CutBeforeTheTrailer", cut(whole, whole.size() - 8)},
        {"CutInsideTheTrailer", cut(whole, whole.size() - 3)},
        {"EmptyPayload", member({})},
    };
}

}  // namespace

class InflateAgreementTest : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(InflateAgreementTest, SameOutcomeAsZlibAlone)
{
    const Outcome expected = zlibReference(GetParam().gz);
    const Outcome actual = decompressed(GetParam().gz);
    EXPECT_EQ(actual.ok, expected.ok);
    EXPECT_EQ(actual.message, expected.message);
    EXPECT_EQ(actual.bytes.size(), expected.bytes.size());
    EXPECT_TRUE(actual.bytes == expected.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, InflateAgreementTest, ::testing::ValuesIn(agreementCases()),
                         [](const auto& testCase) {
                             std::string name = testCase.param.name;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

// --- The fast inflaters against zlib alone -----------------------------------------------------
// Every image libdeflate does not answer (cut off, damaged, a junk size hint) is decoded by
// libdeflate up to a symbol boundary and by zlib from there; the result must be zlib's own, to
// the byte, whatever the block types and wherever the stream stops or breaks.

namespace {

// A gzip member made with a chosen strategy, flushing every `flushEvery` bytes (0: never) so that
// the stream holds empty stored blocks and blocks of every kind; optionally with a file name.
Bytes gzipWith(const Bytes& data, int level, int strategy, size_t flushEvery, bool named)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 31, 8, strategy);
    gz_header header{};
    char name[] = "game.QuorvaleSavedGame";
    if (named) {
        header.name = reinterpret_cast<Bytef*>(name);
        deflateSetHeader(&z, &header);
    }
    Bytes out(deflateBound(&z, data.size()) + 64 + data.size() / 100);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    size_t at = 0;
    do {
        const size_t n = flushEvery ? std::min(flushEvery, data.size() - at) : data.size() - at;
        z.next_in = const_cast<Bytef*>(data.data() + at);
        z.avail_in = static_cast<uInt>(n);
        at += n;
        deflate(&z, at == data.size() ? Z_FINISH : (at / flushEvery) % 2 ? Z_SYNC_FLUSH : Z_FULL_FLUSH);
    } while (at < data.size());
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Text-like data: runs, repeats at every distance, and noise.
Bytes mixedData(size_t n, uint32_t seed)
{
    Bytes out;
    out.reserve(n);
    const Bytes noise = pseudoRandomBytes(4096, seed);
    size_t i = 0;
    while (out.size() < n) {
        const uint8_t kind = noise[i++ % noise.size()] % 4;
        const size_t len = 1 + noise[i++ % noise.size()] % 300;
        for (size_t k = 0; k < len && out.size() < n; ++k) {
            if (kind == 0)
                out.push_back(noise[(i + k) % noise.size()]);
            else if (kind == 1)
                out.push_back(0);
            else if (kind == 2 && out.size() > 40000)
                out.push_back(out[out.size() - 1 - noise[i % noise.size()] * 128]);
            else
                out.push_back(static_cast<uint8_t>('a' + (k * 7 + i) % 26));
        }
    }
    return out;
}

// Against zlib alone through decompress (which applies the ceiling), and without a ceiling against
// the plain zlib loop above.
void expectSameAsZlib(const Bytes& gz, const std::string& what, int64_t ceiling = kInflateCeiling)
{
    const Outcome fast = decompressed(gz, Inflaters::fastest, ceiling);
    const Outcome reference = decompressed(gz, Inflaters::zlibOnly, ceiling);
    if (ceiling == kInflateCeiling) {
        const Outcome plain = zlibReference(gz);
        EXPECT_EQ(fast.ok, plain.ok) << what;
        EXPECT_EQ(fast.message, plain.message) << what;
        EXPECT_TRUE(fast.bytes == plain.bytes) << what;
    }
    EXPECT_EQ(fast.ok, reference.ok) << what;
    EXPECT_EQ(fast.message, reference.message) << what;
    EXPECT_EQ(fast.inflate.cutShort, reference.inflate.cutShort) << what;
    EXPECT_EQ(fast.bytes.size(), reference.bytes.size()) << what;
    EXPECT_TRUE(fast.bytes == reference.bytes) << what;
}

}  // namespace

TEST(DecompressAgainstZlib, CutAnywhereOrDamagedGivesZlibsResult)
{
    const Bytes data = mixedData(600000, 21);
    struct Stream {
        const char* name;
        Bytes gz;
    };
    const Stream streams[] = {
        {"dynamic", gzipWith(data, 6, Z_DEFAULT_STRATEGY, 0, false)},
        {"dynamic, flushed, named", gzipWith(data, 9, Z_DEFAULT_STRATEGY, 70000, true)},
        {"fixed", gzipWith(data, 6, Z_FIXED, 0, false)},
        {"runs", gzipWith(data, 6, Z_RLE, 0, false)},
        {"literals only", gzipWith(data, 1, Z_HUFFMAN_ONLY, 0, false)},
        {"stored", gzipWith(data, 0, Z_DEFAULT_STRATEGY, 100000, false)},
    };
    uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.name);
        expectSameAsZlib(s.gz, "whole");
        // Cut at spread-out points, and at every length within the last 24 bytes (in the last
        // block and in the trailer).
        for (size_t cut = 11; cut < s.gz.size(); cut += s.gz.size() / 37 + next() % 97)
            expectSameAsZlib(Bytes(s.gz.begin(), s.gz.begin() + cut), "cut at " + std::to_string(cut));
        for (size_t back = 1; back <= 24; ++back)
            expectSameAsZlib(Bytes(s.gz.begin(), s.gz.end() - back), "cut " + std::to_string(back) + " short");
        // One damaged byte anywhere, the trailer included, whole and cut.
        for (int k = 0; k < 40; ++k) {
            Bytes damaged = s.gz;
            const size_t at = 10 + next() % (damaged.size() - 10);
            damaged[at] ^= static_cast<uint8_t>(1 + next() % 255);
            expectSameAsZlib(damaged, "damaged at " + std::to_string(at));
            damaged.resize(at + (damaged.size() - at) / 2);
            expectSameAsZlib(damaged, "damaged at " + std::to_string(at) + ", cut");
        }
    }
}

TEST(DecompressAgainstZlib, JunkSizeHintsAndTheCeiling)
{
    // Long runs of one byte, as a hostile file holds, with the size hint wrong or cut away.
    Bytes data(3u << 20, 0);
    for (size_t i = 0; i < data.size(); i += 65537)
        data[i] = static_cast<uint8_t>(i);
    const Bytes gz = gzipWith(data, 9, Z_DEFAULT_STRATEGY, 0, false);
    Bytes wrongHint = gz;
    mzqtest::putInt32(wrongHint, static_cast<int64_t>(wrongHint.size()) - 4, 1000);
    expectSameAsZlib(wrongHint, "hint too small");
    expectSameAsZlib(Bytes(gz.begin(), gz.end() - 3), "hint cut");
    expectSameAsZlib(Bytes(gz.begin(), gz.begin() + gz.size() / 2), "cut in the middle");
    for (const int64_t ceiling : {int64_t(1) << 20, int64_t(data.size()) - 1, int64_t(data.size())})
        expectSameAsZlib(Bytes(gz.begin(), gz.end() - 3), "ceiling " + std::to_string(ceiling), ceiling);
}

// --- Streams zlib refuses and a lenient inflater accepts --------------------------------------
// libdeflate inflates some streams zlib refuses (invalid symbols, code tables deflate does not
// allow, code-length repeats past the end). With a trailer that matches what it produced, such a
// stream must still be refused as zlib refuses it, and a valid near neighbour still accepted.

namespace {

// Room for what a raw stream of these tests inflates to, allocated once.
uint8_t* scratch()
{
    static Bytes buffer(size_t(256) << 10);
    return buffer.data();
}
constexpr size_t kScratchSize = size_t(256) << 10;

// What zlib makes of a raw deflate stream: true when it inflates it to its end (within 256 KiB);
// out the bytes it decoded either way.
bool zlibRaw(const Bytes& deflate, Bytes& out)
{
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
    s.next_in = const_cast<Bytef*>(deflate.data());
    s.avail_in = static_cast<uInt>(deflate.size());
    s.next_out = scratch();
    s.avail_out = static_cast<uInt>(kScratchSize);
    const int rc = inflate(&s, Z_FINISH);
    out.assign(scratch(), scratch() + s.total_out);
    inflateEnd(&s);
    return rc == Z_STREAM_END;
}

// The contents a trailer may be made to match: what zlib decoded, and what libdeflate decoded
// where it accepts the stream.
std::vector<Bytes> trailerContents(const Bytes& deflate)
{
    std::vector<Bytes> contents(1);
    zlibRaw(deflate, contents[0]);
#if MZQ_HAVE_LIBDEFLATE
    static libdeflate_decompressor* const d = libdeflate_alloc_decompressor();
    size_t produced = 0;
    if (libdeflate_deflate_decompress(d, deflate.data(), deflate.size(), scratch(), kScratchSize, &produced) ==
        LIBDEFLATE_SUCCESS) {
        Bytes out(scratch(), scratch() + produced);
        if (out != contents[0])
            contents.push_back(std::move(out));
    }
#endif
    return contents;
}

}  // namespace

TEST(DecompressAgainstZlib, HandMadeStreamsZlibRefusesStayRefused)
{
    for (const mzqtest::DeflateCase& c : mzqtest::handMadeDeflateStreams()) {
        SCOPED_TRACE(c.name);
        Bytes decoded;
        ASSERT_EQ(zlibRaw(c.deflate, decoded), !c.zlibRefuses) << "the stream is not what its name says";
        for (const Bytes& content : trailerContents(c.deflate)) {
            const Bytes gz = mzqtest::gzipAround(c.deflate, content);
            expectSameAsZlib(gz, "trailer of " + std::to_string(content.size()) + " bytes");
            if (c.zlibRefuses) {
                EXPECT_FALSE(decompressed(gz).ok);
            }
            // Cut in the trailer, and followed by more data.
            expectSameAsZlib(Bytes(gz.begin(), gz.end() - 2), "cut in the trailer");
            expectSameAsZlib(concat(gz, Bytes{1, 2, 3}), "followed by more bytes");
        }
    }
}

TEST(DecompressAgainstZlib, EveryBitFlipOfRealStreamsWithAMatchingTrailer)
{
    // Long runs (length symbol 285 in a fixed-code block turns into 287 with one flipped bit),
    // repeats at many distances, and noise, in fixed-code and dynamic blocks.
    const Bytes data = mixedData(3000, 7);
    const Bytes streams[] = {
        gzipWith(data, 6, Z_FIXED, 0, false),
        gzipWith(data, 9, Z_DEFAULT_STRATEGY, 0, false),
        gzipWith(data, 6, Z_RLE, 0, false),
    };
    int lenientAccepted = 0;
    for (const Bytes& gz : streams) {
        const Bytes deflate(gz.begin() + 10, gz.end() - 8);
        for (size_t bit = 0; bit < deflate.size() * 8; ++bit) {
            Bytes damaged = deflate;
            damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            Bytes byZlib;
            const bool zlibAccepts = zlibRaw(damaged, byZlib);
            const std::vector<Bytes> contents = trailerContents(damaged);
            for (size_t k = zlibAccepts ? 0 : 1; k < contents.size(); ++k) {
                lenientAccepted += !zlibAccepts;
                expectSameAsZlib(mzqtest::gzipAround(damaged, contents[k]), "bit " + std::to_string(bit) + " flipped");
            }
        }
    }
#if MZQ_HAVE_LIBDEFLATE
    // The corpus holds what it is meant to: damage libdeflate accepts and zlib refuses.
    EXPECT_GT(lenientAccepted, 0);
#endif
}

// The walk's fast lane takes the symbols every rule allows and leaves every decision to the
// careful lane: wherever a stream stops, breaks or reaches the output limit, both find the same
// point, field for field.
TEST(DeflateWalk, TheFastLaneStopsWhereTheCarefulLaneStops)
{
    const Bytes data = mixedData(200000, 5);
    std::vector<std::pair<std::string, Bytes>> streams = {
        {"dynamic", gzipWith(data, 6, Z_DEFAULT_STRATEGY, 0, false)},
        {"dynamic, flushed", gzipWith(data, 9, Z_DEFAULT_STRATEGY, 30000, false)},
        {"fixed", gzipWith(data, 6, Z_FIXED, 0, false)},
        {"runs", gzipWith(data, 6, Z_RLE, 0, false)},
        {"literals only", gzipWith(data, 1, Z_HUFFMAN_ONLY, 0, false)},
    };
    for (auto& [name, gz] : streams)
        gz = Bytes(gz.begin() + 10, gz.end() - 8);
    for (const mzqtest::DeflateCase& c : mzqtest::handMadeDeflateStreams())
        streams.emplace_back(c.name, c.deflate);
    // A fixed-code block of literals and then a match whose distance reaches just before the
    // start, or just to it; zero bytes after it, so that the fast lane has its bits.
    for (const int reach : {0, 1}) {
        mzqtest::DeflateBits bits;
        bits.put(1, 1);  // the last block
        bits.put(1, 2);  // fixed codes
        for (int i = 0; i < 5; ++i)
            bits.putCode(0x30 + 'a' + i, 8);
        bits.putCode(1, 7);                 // length 3
        bits.putCode(4, 5);                 // distance symbol 4: 5 or 6, with one extra bit
        bits.put(static_cast<uint32_t>(reach), 1);
        bits.putCode(0, 7);                 // end of block
        Bytes deflate = bits.bytes();
        deflate.resize(deflate.size() + 16, 0);
        streams.emplace_back(reach ? "a distance before the start" : "a distance to the start", deflate);
    }

    auto expectSamePoint = [](const Bytes& deflate, int64_t limit, const std::string& what) {
        const auto size = static_cast<int64_t>(deflate.size());
        const DeflateResumePoint fast = findResumePoint(deflate.data(), size, limit);
        const DeflateResumePoint careful = findResumePoint(deflate.data(), size, limit, WalkLanes::carefulOnly);
        EXPECT_EQ(fast.blockStart, careful.blockStart) << what;
        EXPECT_EQ(fast.symbolsStart, careful.symbolsStart) << what;
        EXPECT_EQ(fast.resumeAt, careful.resumeAt) << what;
        EXPECT_EQ(fast.produced, careful.produced) << what;
        EXPECT_EQ(fast.scanned, careful.scanned) << what;
        EXPECT_EQ(fast.finalBlock, careful.finalBlock) << what;
        EXPECT_EQ(fast.endOfBlockCode, careful.endOfBlockCode) << what;
        EXPECT_EQ(fast.endOfBlockLength, careful.endOfBlockLength) << what;
        EXPECT_EQ(fast.streamEnded, careful.streamEnded) << what;
        EXPECT_EQ(fast.endBit, careful.endBit) << what;
    };
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (const auto& [name, deflate] : streams) {
        SCOPED_TRACE(name);
        const int64_t whole = static_cast<int64_t>(data.size());
        for (const int64_t limit : {int64_t(40000), whole / 2, whole - 1, whole, kInflateCeiling})
            expectSamePoint(deflate, limit, "limit " + std::to_string(limit));
        for (int64_t limit = 0; limit < 3000; ++limit)  // a match of any length may meet any limit
            expectSamePoint(deflate, limit, "limit " + std::to_string(limit));
        for (size_t cut = 1; cut < deflate.size(); cut += deflate.size() / 23 + next() % 31)
            expectSamePoint(Bytes(deflate.begin(), deflate.begin() + cut), kInflateCeiling,
                            "cut at " + std::to_string(cut));
        for (size_t back = 1; back <= 12 && back < deflate.size(); ++back)
            expectSamePoint(Bytes(deflate.begin(), deflate.end() - back), kInflateCeiling,
                            "cut " + std::to_string(back) + " short");
        // Every bit of the first bytes (where a distance can reach before the start), then spread out.
        for (size_t bit = 0; bit < std::min<size_t>(deflate.size(), 40) * 8; ++bit) {
            Bytes damaged = deflate;
            damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            expectSamePoint(damaged, kInflateCeiling, "bit " + std::to_string(bit) + " flipped");
        }
        for (int k = 0; k < 60; ++k) {
            Bytes damaged = deflate;
            const size_t at = next() % damaged.size();
            damaged[at] ^= static_cast<uint8_t>(1u << (next() % 8));
            expectSamePoint(damaged, kInflateCeiling, "bit flipped in byte " + std::to_string(at));
        }
    }
}
