// Deflate streams written bit by bit, for the streams no compressor writes: invalid symbols,
// code tables zlib refuses, repeats that run past the end. The inflate tests and the fuzz seeds
// check that every inflater refuses exactly what zlib refuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testSupport.h"

namespace mzqtest {

// Appends bits first-lowest, as deflate packs them; Huffman codes go in first bit highest.
class DeflateBits {
public:
    void put(uint32_t bits, int count);
    void putCode(uint32_t code, int length);
    Bytes bytes() const;  // the last byte padded with zero bits

private:
    Bytes Fbytes;
    uint32_t Fbuffer = 0;
    int Fpending = 0;
};

// A raw deflate stream and what it is.
struct DeflateCase {
    std::string name;
    Bytes deflate;
    bool zlibRefuses;  // zlib answers "data error"; otherwise it inflates the whole stream
};

// Hand-made raw streams of one block each: every kind of data a lenient inflater may accept and
// zlib refuses (literal/length symbols 286 and 287, distance symbols 30 and 31, an empty distance
// code used, a single distance code read with codeword 1, more than 286 literal/length or 30
// distance codes declared, code-length repeats past the end, incomplete and over-subscribed codes,
// no end-of-block code), beside valid near neighbours of each.
std::vector<DeflateCase> handMadeDeflateStreams();

// A gzip member holding the raw stream, its trailer the CRC-32 and length of content.
Bytes gzipAround(const Bytes& deflate, const Bytes& content);

}  // namespace mzqtest
