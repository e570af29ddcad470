/*
 * Builds small deflate streams bit by bit, each paired with whether zlib is expected to refuse it.
 * handMadeDeflateStreams describes a block by its code lengths and a Body of symbols; dynamicBlock
 * and fixedBlock turn these into bits through a DeflateBits of their own, so no state passes
 * between streams. A dynamic block sends only code lengths, so canonicalCodes has to number the
 * codes by the rule an inflater uses to rebuild them. The stored and reserved blocks are written
 * as plain bytes. gzipAround stands apart and wraps finished bytes in a gzip header and trailer.
 */
#include "deflateStreams.h"

#include <algorithm>

#include <zlib.h>

namespace mzqtest {

// Bits collect in Fbuffer from bit 0 up, and a full byte moves to Fbytes, so a field may straddle
// two bytes. For example put(1, 1) then put(2, 2) leaves binary 101 in the buffer. count must not
// exceed 32, the width of bits.
void DeflateBits::put(uint32_t bits, int count)
{
    for (int i = 0; i < count; ++i) {
        Fbuffer |= ((bits >> i) & 1u) << Fpending;
        if (++Fpending == 8) {
            Fbytes.push_back(static_cast<uint8_t>(Fbuffer));
            Fbuffer = 0;
            Fpending = 0;
        }
    }
}

// Sends the highest bit first, one put per bit, because an inflater walks a Huffman code from its
// top bit. A length of 0 writes nothing.
void DeflateBits::putCode(uint32_t code, int length)
{
    for (int i = length - 1; i >= 0; --i)
        put((code >> i) & 1u, 1);
}

// Pads a copy, so the writer is unchanged and can take more bits afterwards.
Bytes DeflateBits::bytes() const
{
    Bytes out = Fbytes;
    if (Fpending > 0)
        out.push_back(static_cast<uint8_t>(Fbuffer));
    return out;
}

// The stream is not inflated here: content must be what it inflates to, or the trailer will not
// match it.
Bytes gzipAround(const Bytes& deflate, const Bytes& content)
{
    Bytes b(10 + deflate.size());
    const uint8_t header[10] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 3};
    std::copy(header, header + 10, b.begin());
    std::copy(deflate.begin(), deflate.end(), b.begin() + 10);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, content.data(), static_cast<uInt>(content.size())));
    const uint32_t length = static_cast<uint32_t>(content.size());
    // gzip stores both trailer values lowest byte first, the CRC before the length.
    for (const uint32_t v : {crc, length})
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

namespace {

// The canonical codes of a set of code lengths (a length of 0: no code).
std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lengths)
{
    // Indexed by code length, so lengths must stay within deflate's limit of 15.
    uint32_t count[16] = {}, next[16] = {};
    for (const uint8_t l : lengths)
        ++count[l];
    // Symbols without a code must not count, or they would shift the first code of every length.
    count[0] = 0;
    uint32_t code = 0;
    for (int l = 1; l < 16; ++l) {
        // The first code of a length follows the last one of the length before, with a zero bit
        // added. With 13 codes of 4 bits and 6 of 5 bits, the 4-bit codes run from 0 to 12 and the
        // 5-bit codes start at 13 * 2 = 26.
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    // Codes of equal length go out in symbol order; a symbol without a code keeps 0 here and is
    // told apart by its length.
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s])
            codes[s] = next[lengths[s]]++;
    return codes;
}

// The lengths must be declared before the codes: members are initialised in that order, and the
// codes are computed from the stored lengths after the argument is moved from. A symbol outside
// the table throws, and one of length 0 writes no bits.
struct Code {
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> codes;
    explicit Code(std::vector<uint8_t> l) : lengths(std::move(l)), codes(canonicalCodes(lengths)) {}
    void put(DeflateBits& b, int symbol) const { b.putCode(codes.at(symbol), lengths.at(symbol)); }
};

// A code-length symbol and its extra bits (16: 2 bits, 17: 3, 18: 7).
struct LengthSymbol {
    int symbol;
    uint32_t extra;
};

// Writes each length as its own symbol, without repeats. Literal and distance lengths form one
// sequence in the header, so either list may be left empty and other symbols appended.
std::vector<LengthSymbol> plainSymbols(const std::vector<uint8_t>& literals, const std::vector<uint8_t>& distances)
{
    std::vector<LengthSymbol> out;
    for (const uint8_t l : literals)
        out.push_back({l, 0});
    for (const uint8_t l : distances)
        out.push_back({l, 0});
    return out;
}

// A final dynamic block's header declaring `literalCount` and `distanceCount` codes, the code
// lengths written as the given code-length symbols.
void dynamicHeader(DeflateBits& b, int literalCount, int distanceCount, const std::vector<LengthSymbol>& symbols)
{
    b.put(1, 1);
    b.put(2, 2);
    // Five bits hold 0 to 31, so 257 to 288 codes can be declared, including the 287 and 288 that
    // zlib refuses.
    b.put(static_cast<uint32_t>(literalCount - 257), 5);
    b.put(static_cast<uint32_t>(distanceCount - 1), 5);
    b.put(19 - 4, 4);
    // The code-length code: symbols 0 to 12 in 4 bits, 13 to 18 in 5 (complete).
    std::vector<uint8_t> lengths(19, 4);
    // 13/16 + 6/32 = 1, so no codeword is left over.
    for (int s = 13; s < 19; ++s)
        lengths[s] = 5;
    // Deflate fixes this order for sending the code-length code; all 19 lengths are sent, so the
    // count field above is 15.
    static constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (const int s : kOrder)
        b.put(lengths[s], 3);
    const Code code(lengths);
    for (const LengthSymbol& s : symbols) {
        code.put(b, s.symbol);
        // The extra bits add to a base: 16 repeats the previous length 3 times or more, 17 writes
        // 3 or more zeros, 18 writes 11 or more.
        if (s.symbol >= 16)
            b.put(s.extra, s.symbol == 16 ? 2 : s.symbol == 17 ? 3 : 7);
    }
}

// A symbol at or past count throws, so a table cannot set a length it does not declare.
std::vector<uint8_t> lengthsOf(size_t count, std::initializer_list<std::pair<int, uint8_t>> set)
{
    std::vector<uint8_t> lengths(count, 0);
    for (const auto& [symbol, length] : set)
        lengths.at(symbol) = length;
    return lengths;
}

// A dynamic block's body: each entry a literal/length symbol, or -1-d for a distance symbol d,
// or -100-bit for one raw bit (a distance codeword no code holds).
using Body = std::vector<int>;

// The sizes of the two vectors are the declared counts, and their lengths give the codes for the
// body. symbols replaces only the lengths written in the header, which lets a header repeat past
// its end while the body stays the same.
Bytes dynamicBlock(const std::vector<uint8_t>& literals, const std::vector<uint8_t>& distances, const Body& body,
                   const std::vector<LengthSymbol>* symbols = nullptr)
{
    DeflateBits b;
    dynamicHeader(b, static_cast<int>(literals.size()), static_cast<int>(distances.size()),
                  symbols ? *symbols : plainSymbols(literals, distances));
    const Code lit(literals), dist(distances);
    for (const int s : body) {
        if (s >= 0)
            lit.put(b, s);
        else if (s <= -100)
            b.put(static_cast<uint32_t>(-100 - s), 1);
        else
            dist.put(b, -1 - s);
    }
    return b.bytes();
}

// A final block of fixed codes; entries as for Body, distances in 5 bits.
Bytes fixedBlock(const Body& body)
{
    // There are no raw bits here: a negative entry is a distance symbol. Five bits reach 31, so
    // the invalid 30 and 31 can be written.
    DeflateBits b;
    b.put(1, 1);
    b.put(1, 2);
    for (const int s : body) {
        if (s < 0)
            b.putCode(static_cast<uint32_t>(-1 - s), 5);
        else if (s < 144)
            b.putCode(0x30 + s, 8);
        else if (s < 256)
            b.putCode(0x190 + (s - 144), 9);
        else if (s < 280)
            b.putCode(s - 256, 7);
        else
            b.putCode(0xC0 + (s - 280), 8);
    }
    return b.bytes();
}

}  // namespace

std::vector<DeflateCase> handMadeDeflateStreams()
{
    constexpr int a = 'a', b = 'b', c = 'c', eob = 256;
    // The usual block: 'a', 'b', end of block and length 3 in two bits each, two distance codes
    // of one bit; "ab" then a copy of three from two back: "ababa".
    const auto literals = [](size_t count, int lengthSymbol = 257) {
        // Four codes of two bits fill the code exactly, so only the declared count or the chosen
        // length symbol can be at fault.
        return lengthsOf(count, {{'a', 2}, {'b', 2}, {256, 2}, {lengthSymbol, 2}});
    };
    const std::vector<uint8_t> twoDistances = lengthsOf(2, {{0, 1}, {1, 1}});
    // 257 means length 3 and -2 is distance symbol 1, which means two back.
    const Body ababa = {a, b, 257, -2, eob};

    std::vector<DeflateCase> cases = {
        {"fixed, valid", fixedBlock({a, b, c, 257, -3, 285, -1, eob}), false},
        {"fixed, length symbol 286", fixedBlock({a, b, c, 286, -1, eob}), true},
        {"fixed, length symbol 287", fixedBlock({a, b, c, 287, -1, eob}), true},
        {"fixed, distance symbol 30", fixedBlock({a, b, c, 257, -31, eob}), true},
        {"fixed, distance symbol 31", fixedBlock({a, b, c, 257, -32, eob}), true},
        {"dynamic, valid", dynamicBlock(literals(258), twoDistances, ababa), false},
        {"dynamic, 286 literal/length codes", dynamicBlock(literals(286), twoDistances, ababa), false},
        {"dynamic, 287 literal/length codes", dynamicBlock(literals(287), twoDistances, ababa), true},
        {"dynamic, 288 literal/length codes", dynamicBlock(literals(288), twoDistances, ababa), true},
        {"dynamic, length symbol 286 used", dynamicBlock(literals(288, 286), twoDistances, {a, b, 286, -2, eob}),
         true},
        {"dynamic, length symbol 287 used", dynamicBlock(literals(288, 287), twoDistances, {a, b, 287, -2, eob}),
         true},
        {"dynamic, 30 distance codes", dynamicBlock(literals(258), lengthsOf(30, {{0, 1}, {1, 1}}), ababa), false},
        {"dynamic, 31 distance codes", dynamicBlock(literals(258), lengthsOf(31, {{0, 1}, {1, 1}}), ababa), true},
        {"dynamic, 32 distance codes", dynamicBlock(literals(258), lengthsOf(32, {{0, 1}, {1, 1}}), ababa), true},
        {"dynamic, distance symbol 30 used", dynamicBlock(literals(258), lengthsOf(31, {{0, 1}, {30, 1}}),
                                                          {a, b, 257, -31, eob}),
         true},
        {"dynamic, distance symbol 31 used", dynamicBlock(literals(258), lengthsOf(32, {{0, 1}, {31, 1}}),
                                                          {a, b, 257, -32, eob}),
         true},
        {"dynamic, empty distance code unused", dynamicBlock(literals(258), {0}, {a, b, a, eob}), false},
        {"dynamic, empty distance code used", dynamicBlock(literals(258), {0}, {a, b, 257, -100, eob}), true},
        {"dynamic, empty distance code used, bits 1",
         dynamicBlock(literals(258), {0}, {a, b, 257, -101, -101, -101, -101, -101, eob}), true},
        {"dynamic, single distance code read with codeword 0",
         dynamicBlock(literals(258), {1}, {a, b, 257, -100, eob}), false},
        {"dynamic, single distance code read with codeword 1",
         dynamicBlock(literals(258), {1}, {a, b, 257, -101, eob}), true},
        {"dynamic, single distance code of symbol 1 read with codeword 1",
         dynamicBlock(literals(258), {0, 1}, {a, b, 257, -101, eob}), true},
        {"dynamic, only an end-of-block code, read with codeword 0",
         dynamicBlock(lengthsOf(257, {{256, 1}}), {0}, {-100}), false},
        {"dynamic, only an end-of-block code, read with codeword 1",
         dynamicBlock(lengthsOf(257, {{256, 1}}), {0}, {-101, -100}), true},
        {"dynamic, incomplete distance code", dynamicBlock(literals(258), lengthsOf(2, {{0, 2}, {1, 2}}),
                                                           {a, b, 257, -2, eob}),
         true},
        {"dynamic, incomplete literal/length code",
         dynamicBlock(lengthsOf(257, {{'a', 2}, {'b', 2}, {256, 2}}), {0}, {a, b, eob}), true},
        {"dynamic, over-subscribed literal/length code",
         dynamicBlock(lengthsOf(258, {{'a', 2}, {'b', 2}, {'c', 2}, {256, 2}, {257, 2}}), twoDistances, {a, eob}),
         true},
        {"dynamic, no end-of-block code", dynamicBlock(lengthsOf(257, {{'a', 2}, {'b', 2}, {'c', 2}, {'d', 2}}), {0},
                                                       {a, b, c}),
         true},
    };

    // Code-length repeats among the distance lengths: ones that end at the last length, and ones
    // that run past it or have no length before them.
    const std::vector<uint8_t> lit = literals(258);
    struct Repeat {
        const char* name;
        int distanceCount;                    // declared
        std::vector<LengthSymbol> distances;  // the symbols that write the distance lengths
        bool refused;
    };
    // With extra bits 0, symbol 17 adds three zeros: 2 + 3 = 5 lengths fit 5 declared codes but
    // overrun 4. Symbol 18 adds eleven, 2 + 11 = 13, and symbol 16 repeats the last 0 three times,
    // 3 + 3 = 6.
    const Repeat repeats[] = {
        {"dynamic, zeros repeated to the end (17)", 5, {{1, 0}, {1, 0}, {17, 0}}, false},
        {"dynamic, zeros repeated past the end (17)", 4, {{1, 0}, {1, 0}, {17, 0}}, true},
        {"dynamic, zeros repeated to the end (18)", 13, {{1, 0}, {1, 0}, {18, 0}}, false},
        {"dynamic, zeros repeated past the end (18)", 4, {{1, 0}, {1, 0}, {18, 0}}, true},
        {"dynamic, previous length repeated to the end", 6, {{1, 0}, {1, 0}, {0, 0}, {16, 0}}, false},
        {"dynamic, previous length repeated past the end", 5, {{1, 0}, {1, 0}, {0, 0}, {16, 0}}, true},
    };
    for (const Repeat& r : repeats) {
        std::vector<LengthSymbol> symbols = plainSymbols(lit, {});
        symbols.insert(symbols.end(), r.distances.begin(), r.distances.end());
        // The body needs only the two one-bit codes; the rest of the vector sets the declared
        // count.
        cases.push_back({r.name, dynamicBlock(lit, lengthsOf(static_cast<size_t>(r.distanceCount), {{0, 1}, {1, 1}}),
                                              ababa, &symbols),
                         r.refused});
    }
    {
        // A repeat of the previous length as the very first code length.
        std::vector<LengthSymbol> symbols = {{16, 0}};
        const std::vector<LengthSymbol> rest = plainSymbols(lit, twoDistances);
        // Symbol 16 stands for three lengths, so three are dropped and the total still matches the
        // declared counts.
        symbols.insert(symbols.end(), rest.begin() + 3, rest.end());
        cases.push_back({"dynamic, previous length repeated with none before",
                         dynamicBlock(lit, twoDistances, ababa, &symbols), true});
    }

    // Stored blocks and the reserved block type.
    cases.push_back({"stored, valid", Bytes{0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, false});
    // The complement of 3 is 0xFFFC, sent low byte first; 0xFD differs from it in one bit.
    cases.push_back({"stored, length and its complement differ", Bytes{0x01, 0x03, 0x00, 0xFD, 0xFF, 'a', 'b', 'c'},
                     true});
    // The low three bits are all set: the final flag and block type 3.
    cases.push_back({"reserved block type", Bytes{0x07, 0x00}, true});
    return cases;
}

}  // namespace mzqtest
