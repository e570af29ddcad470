// Finds where zlib can take over a deflate stream that a faster inflater decoded up to some point.
//
// zlib copies long runs of a repeated byte one byte at a time, so a small hostile stream that
// inflates to gigabytes takes it many seconds; libdeflate is several times faster but answers
// only for a whole stream, and zlib's result on a cut-off or damaged stream (the bytes so far, or
// its error) is the reference. The walk below reads the stream symbol by symbol without producing
// any output, by zlib's own rules, and stops where zlib would stop or fail; the caller lets
// libdeflate decode up to the last symbol before that point and zlib decode the rest.
#pragma once

#include <cstdint>
#include <vector>

namespace mzq {

// A point between two symbols of a deflate stream, with what zlib needs to resume there: the
// header of the block holding it (its code tables), from which zlib rebuilds its state.
struct DeflateResumePoint {
    int64_t blockStart = 0;    // bit offset of the block's three-bit header
    int64_t symbolsStart = 0;  // bit offset of its first symbol (after its code tables)
    int64_t resumeAt = 0;      // bit offset of the point: a symbol's start, or blockStart
    int64_t produced = 0;      // bytes the stream produces before the point
    int64_t scanned = 0;       // bytes the walk counted in all (a size for the output buffer)
    bool finalBlock = false;   // the block is the stream's last
    uint32_t endOfBlockCode = 0;  // the block's end-of-block code, first bit lowest
    int endOfBlockLength = 0;     // its length in bits; 0 when the point is the block's start
    bool streamEnded = false;     // the walk reached the end of the last block: zlib accepts the whole stream
    int64_t endBit = 0;           // then the bit offset just past that end
};

// Walks the raw deflate stream data[0, size) until its input ends, it holds data zlib refuses,
// its last block ends, or it produces more than outputLimit bytes, and returns the last symbol
// boundary before that point. A stream the walk reads to the end of its last block is one zlib
// inflates whole (the trailer aside), which is how a faster but more lenient inflater's answer
// is confirmed.
// The symbol loop has a fast lane for the symbols every rule allows and a careful lane that
// decides everything else; carefulOnly, the reference the fast lane must agree with, takes every
// symbol through the careful one.
enum class WalkLanes { fastAndCareful, carefulOnly };
DeflateResumePoint findResumePoint(const uint8_t* data, int64_t size, int64_t outputLimit,
                                   WalkLanes lanes = WalkLanes::fastAndCareful);

// Appends bits, first bit lowest, as deflate packs them.
class BitWriter {
public:
    void put(uint64_t bits, int count);  // count <= 56
    // Appends the bits [from, to) of data (bit offsets); bits past size*8 read as zero.
    void copy(const uint8_t* data, int64_t size, int64_t from, int64_t to);
    // The bytes written, the last one padded with zero bits.
    std::vector<uint8_t> finish();
    int64_t bitCount() const { return int64_t(Fbytes.size()) * 8 + Fpending; }

private:
    std::vector<uint8_t> Fbytes;
    uint64_t Fbuffer = 0;
    int Fpending = 0;
};

}  // namespace mzq
