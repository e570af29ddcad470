// The walk reads deflate's bit stream by hand because no packaged library reports symbol
// boundaries: zlib and libdeflate only ever produce output. It accepts no more than zlib does
// (the same limits on code tables, repeats and distances); anything else ends the walk, which
// only moves the point where zlib takes over earlier.
#include "deflateResume.h"

#include "littleEndian.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace mzq {

namespace {

// Reads bits first-lowest at a bit offset; bits past the end read as zero, and overrun() tells
// when a read went past it.
class BitReader {
public:
    BitReader(const uint8_t* data, int64_t size) : Fdata(data), Fsize(size), FendBit(size * 8) {}

    // At least 57 bits from the offset on.
    uint64_t peek() const
    {
        const int64_t byte = Foffset >> 3;
        uint64_t bits = 0;
        if (byte + 8 <= Fsize) {
            bits = le::u64(Fdata + byte);
        } else {
            for (int64_t i = std::min<int64_t>(Fsize, byte + 8) - 1; i >= byte; --i)
                bits = bits << 8 | Fdata[i];
        }
        return bits >> (Foffset & 7);
    }
    void skip(int64_t count) { Foffset += count; }
    void seek(int64_t offset) { Foffset = offset; }
    void alignToByte() { Foffset = (Foffset + 7) & ~int64_t(7); }
    int64_t offset() const { return Foffset; }
    bool overrun() const { return Foffset > FendBit; }

private:
    const uint8_t* Fdata;
    int64_t Fsize;
    int64_t FendBit;
    int64_t Foffset = 0;
};

// The bits of a block's symbols kept in a register, refilled eight bytes at a time, for the
// symbol loop, where each load of BitReader would sit on the path from one symbol to the next.
// Bytes past the end read as zero, as in BitReader.
class BitBuffer {
public:
    BitBuffer(const uint8_t* data, int64_t size, int64_t offset)
        : Fdata(data), Fend(data + size), Fnext(data + (offset >> 3)), FendBit(size * 8)
    {
        refill();
        consume(static_cast<int>(offset & 7));
    }
    // At least 56 bits once refilled; a symbol with its extra bits and distance takes at most 48.
    // True when they all lie within the data, so that no symbol read from them can overrun it.
    bool refill()
    {
        if (Fend - Fnext >= 8) {
            Fbits |= le::u64(Fnext) << Favailable;
            Fnext += (63 - Favailable) >> 3;
            Favailable |= 56;
            return true;
        }
        while (Favailable <= 56) {
            Fbits |= uint64_t(Fnext < Fend ? *Fnext : 0) << Favailable;
            ++Fnext;
            Favailable += 8;
        }
        return false;
    }
    uint64_t bits() const { return Fbits; }
    void consume(int count)
    {
        Fbits >>= count;
        Favailable -= count;
    }
    int64_t offset() const { return (Fnext - Fdata) * 8 - Favailable; }
    bool overrun() const { return offset() > FendBit; }

    friend int64_t fastLane(BitBuffer& bits, const class HuffmanCode& literals, const HuffmanCode& distances,
                            int64_t produced, int64_t fastLimit);

private:
    const uint8_t* Fdata;
    const uint8_t* Fend;
    const uint8_t* Fnext;
    int64_t FendBit;
    uint64_t Fbits = 0;
    int Favailable = 0;
};

uint64_t lowBits(uint64_t bits, int count)
{
    return bits & ((uint64_t(1) << count) - 1);
}

constexpr int kMaxCodeLength = 15;

// A canonical Huffman code: codes of up to 10 bits from one table lookup, longer ones bit by bit.
// A lookup gives the symbol, the number of extra bits that follow its code, and the code's length
// in one value, so that a match's parts are found with no other table on the way.
class HuffmanCode {
public:
    enum class Built { ok, empty, refused };

    // zlib's rules: an over-subscribed set is refused, and so is an incomplete one, except a
    // single code of one bit in a literal/length or distance code. extraBits: per symbol, the
    // extra bits after its code (nothing for the code-length code).
    Built build(const uint8_t* lengths, int symbols, bool codeLengthCode, const uint8_t* extraBits = nullptr,
                const uint16_t* bases = nullptr, int literalsBelow = 0)
    {
        FextraBits = extraBits;
        std::memset(Fcount, 0, sizeof Fcount);
        std::memset(Ffast, 0, sizeof Ffast);
        std::memset(Fquick, 0, sizeof Fquick);
        for (int s = 0; s < symbols; ++s)
            ++Fcount[lengths[s]];
        Fcount[0] = 0;
        int longest = kMaxCodeLength;
        while (longest > 0 && Fcount[longest] == 0)
            --longest;
        if (longest == 0)
            return Built::empty;
        int left = 1;
        for (int length = 1; length <= kMaxCodeLength; ++length) {
            left = (left << 1) - Fcount[length];
            if (left < 0)
                return Built::refused;
        }
        if (left > 0 && (codeLengthCode || longest != 1))
            return Built::refused;

        uint16_t offsets[kMaxCodeLength + 2] = {};
        uint32_t nextCode[kMaxCodeLength + 1] = {};
        uint32_t code = 0;
        for (int length = 1; length <= kMaxCodeLength; ++length) {
            offsets[length + 1] = static_cast<uint16_t>(offsets[length] + Fcount[length]);
            code = (code + Fcount[length - 1]) << 1;
            nextCode[length] = code;
        }
        for (int s = 0; s < symbols; ++s) {
            const int length = lengths[s];
            if (length == 0)
                continue;
            Fsymbols[offsets[length]++] = static_cast<uint16_t>(s);
            const uint32_t reversed = reverse(nextCode[length]++, length);
            if (s == 256) {
                FendOfBlockCode = reversed;
                FendOfBlockLength = length;
            }
            if (length <= kFastBits) {
                const uint32_t packed = pack(s, length);
                const uint32_t quick = bases ? quickEntry(s, length, bases, literalsBelow) : 0;
                for (uint32_t r = reversed; r < (1u << kFastBits); r += 1u << length) {
                    Ffast[r] = packed;
                    Fquick[r] = quick;
                }
            }
        }
        return Built::ok;
    }

    // The symbol the bits start with, its extra bits and its code's length as symbol << 8 |
    // extra << 4 | length, or 0 when no code matches.
    uint32_t entry(uint64_t bits) const
    {
        const uint32_t fast = Ffast[bits & ((1u << kFastBits) - 1)];
        if (fast != 0)
            return fast;
        int length = 0;
        const int symbol = decode(bits, length);
        return symbol < 0 ? 0 : pack(symbol, length);
    }

    // The symbol the bits start with and its code's length, or -1 when no code matches.
    int decode(uint64_t bits, int& length) const
    {
        const uint32_t fast = Ffast[bits & ((1u << kFastBits) - 1)];
        if (fast != 0) {
            length = fast & 15;
            return static_cast<int>(fast >> 8);
        }
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxCodeLength; ++len) {
            code |= static_cast<int>(bits & 1);
            bits >>= 1;
            const int count = Fcount[len];
            if (code - count < first) {
                length = len;
                return Fsymbols[index + (code - first)];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

    uint32_t endOfBlockCode() const { return FendOfBlockCode; }
    int endOfBlockLength() const { return FendOfBlockLength; }

    // The symbol loop's fast lane: a literal, or a length or distance with its value, that every
    // rule allows wherever it stands; 0 for anything else (end of block, invalid symbols, codes
    // longer than the table), which the careful lane decodes. An entry holds the bits to consume
    // (code and extra bits) in bits 0-7, the code's length in 8-11, the extra bits in 12-15, the
    // literal flag in 16 and the base value of a length or distance in 17-31.
    static constexpr uint32_t kQuickLiteral = 1u << 16;
    uint32_t quick(uint64_t bits) const { return Fquick[bits & ((1u << kFastBits) - 1)]; }
    static int quickBits(uint32_t entry) { return static_cast<int>(entry & 0xFF); }
    static int64_t quickValue(uint32_t entry, uint64_t bits)
    {
        const int codeLength = static_cast<int>(entry >> 8 & 15);
        const int extra = static_cast<int>(entry >> 12 & 15);
        return int64_t(entry >> 17) + static_cast<int64_t>((bits >> codeLength) & ((uint64_t(1) << extra) - 1));
    }

private:
    static constexpr int kFastBits = 10;

    // bases: the base value of each symbol from literalsBelow on (length or distance symbols);
    // symbols below literalsBelow are literals; a base of 0 marks a symbol the fast lane leaves.
    uint32_t quickEntry(int symbol, int length, const uint16_t* bases, int literalsBelow) const
    {
        if (symbol < literalsBelow)
            return 1u << 17 | kQuickLiteral | uint32_t(length) << 8 | uint32_t(length);  // one byte
        const uint32_t base = bases[symbol - literalsBelow];
        if (base == 0)
            return 0;
        const uint32_t extra = FextraBits ? FextraBits[symbol] : 0;
        return base << 17 | extra << 12 | uint32_t(length) << 8 | (uint32_t(length) + extra);
    }

    uint32_t pack(int symbol, int length) const
    {
        const uint32_t extra = FextraBits ? FextraBits[symbol] : 0;
        return uint32_t(symbol) << 8 | extra << 4 | uint32_t(length);
    }

    static uint32_t reverse(uint32_t code, int length)
    {
        uint32_t reversed = 0;
        for (int i = 0; i < length; ++i, code >>= 1)
            reversed = reversed << 1 | (code & 1);
        return reversed;
    }

    uint16_t Fcount[kMaxCodeLength + 1] = {};
    uint16_t Fsymbols[288] = {};
    uint32_t Ffast[1u << kFastBits] = {};
    uint32_t Fquick[1u << kFastBits] = {};
    const uint8_t* FextraBits = nullptr;
    uint32_t FendOfBlockCode = 0;
    int FendOfBlockLength = 0;
};

// The symbol loop's fast lane: literals and matches every rule allows, each with all its bits
// within the data, while produced stays at most fastLimit (from where no match can pass the
// limit). It records no resume point, as nothing stops here: it returns the bytes
// produced at the first symbol that needs the careful lane (an end of block, a symbol the fast
// tables leave, a distance reaching before the start, the data's last bytes). The bit buffer's
// state is kept in locals, as a member kept in memory would sit on the path between symbols.
int64_t fastLane(BitBuffer& bits, const HuffmanCode& literals, const HuffmanCode& distances, int64_t produced,
                 int64_t fastLimit)
{
    uint64_t buffer = bits.Fbits;
    int available = bits.Favailable;
    const uint8_t* next = bits.Fnext;
    const uint8_t* const lastWord = bits.Fend - 8;
    // Each symbol's entry is looked up before the buffer is refilled: its code lies in the bits
    // left (at least 18 of the 56, as a symbol here takes at most 38), so the refill's load stays
    // off the path from one symbol to the next.
    uint32_t literal = literals.quick(buffer);
    for (;;) {
        const uint64_t word = buffer;
        if (literal & HuffmanCode::kQuickLiteral) {
            buffer >>= HuffmanCode::quickBits(literal);
            available -= HuffmanCode::quickBits(literal);
            ++produced;
        } else {
            if (literal == 0)
                break;
            const int lengthBits = HuffmanCode::quickBits(literal);
            const uint64_t rest = word >> lengthBits;
            const uint32_t distanceEntry = distances.quick(rest);
            if (distanceEntry == 0 || HuffmanCode::quickValue(distanceEntry, rest) > produced)
                break;
            buffer = rest >> HuffmanCode::quickBits(distanceEntry);
            available -= lengthBits + HuffmanCode::quickBits(distanceEntry);
            produced += HuffmanCode::quickValue(literal, word);
        }
        if (next > lastWord || produced > fastLimit)
            break;
        literal = literals.quick(buffer);
        buffer |= le::u64(next) << available;
        next += (63 - available) >> 3;
        available |= 56;
    }
    bits.Fbits = buffer;
    bits.Favailable = available;
    bits.Fnext = next;
    return produced;
}

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513,   769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// values placed at [from, from + M) of an array of N, zero elsewhere.
template <class T, size_t N, size_t M>
constexpr std::array<T, N> placedAt(const T (&values)[M], size_t from)
{
    std::array<T, N> placed{};
    for (size_t i = 0; i < M; ++i)
        placed[from + i] = values[i];
    return placed;
}
// The extra bits after each literal/length symbol (the invalid 286 and 287 none) and after each
// distance symbol (the invalid 30 and 31 none).
constexpr std::array<uint8_t, 288> kLiteralExtraBits = placedAt<uint8_t, 288>(kLengthExtra, 257);
constexpr std::array<uint8_t, 32> kDistanceExtraBits = placedAt<uint8_t, 32>(kDistanceExtra, 0);
// The base values the fast lane reads from a length symbol (from 256 on; 0 for the end of block
// and the invalid 286 and 287) and from a distance symbol (0 for the invalid 30 and 31).
constexpr std::array<uint16_t, 32> kQuickLengthBases = placedAt<uint16_t, 32>(kLengthBase, 1);
constexpr std::array<uint16_t, 32> kQuickDistanceBases = placedAt<uint16_t, 32>(kDistanceBase, 0);
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Reads a dynamic block's code tables; false where zlib would refuse them or the input ends.
bool readCodeTables(BitReader& in, HuffmanCode& literals, HuffmanCode& distances)
{
    const uint64_t head = in.peek();
    const int literalCount = static_cast<int>(lowBits(head, 5)) + 257;
    const int distanceCount = static_cast<int>(lowBits(head >> 5, 5)) + 1;
    const int codeLengthCount = static_cast<int>(lowBits(head >> 10, 4)) + 4;
    in.skip(14);
    if (literalCount > 286 || distanceCount > 30)
        return false;
    uint8_t codeLengthLengths[19] = {};
    for (int i = 0; i < codeLengthCount; ++i) {
        codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(lowBits(in.peek(), 3));
        in.skip(3);
    }
    HuffmanCode codeLengths;
    if (in.overrun() || codeLengths.build(codeLengthLengths, 19, true) != HuffmanCode::Built::ok)
        return false;

    uint8_t lengths[286 + 30] = {};
    const int total = literalCount + distanceCount;
    int have = 0;
    while (have < total) {
        const uint64_t bits = in.peek();
        int used = 0;
        const int symbol = codeLengths.decode(bits, used);
        if (symbol < 0)
            return false;
        if (symbol < 16) {
            in.skip(used);
            lengths[have++] = static_cast<uint8_t>(symbol);
        } else {
            uint8_t repeated = 0;
            int times = 0;
            if (symbol == 16) {
                if (have == 0)
                    return false;
                repeated = lengths[have - 1];
                times = 3 + static_cast<int>(lowBits(bits >> used, 2));
                in.skip(used + 2);
            } else if (symbol == 17) {
                times = 3 + static_cast<int>(lowBits(bits >> used, 3));
                in.skip(used + 3);
            } else {
                times = 11 + static_cast<int>(lowBits(bits >> used, 7));
                in.skip(used + 7);
            }
            if (have + times > total)
                return false;
            std::fill(lengths + have, lengths + have + times, repeated);
            have += times;
        }
        if (in.overrun())
            return false;
    }
    if (lengths[256] == 0)
        return false;
    return literals.build(lengths, literalCount, false, kLiteralExtraBits.data(), kQuickLengthBases.data(), 256) ==
               HuffmanCode::Built::ok &&
           distances.build(lengths + literalCount, distanceCount, false, kDistanceExtraBits.data(),
                           kQuickDistanceBases.data(), 0) != HuffmanCode::Built::refused;
}

// The fixed codes: literal/length symbols 286 and 287 and distance symbols 30 and 31 have codes
// but are invalid, as the symbol loop checks.
void buildFixedCodes(HuffmanCode& literals, HuffmanCode& distances)
{
    uint8_t lengths[288];
    std::fill(lengths, lengths + 144, uint8_t(8));
    std::fill(lengths + 144, lengths + 256, uint8_t(9));
    std::fill(lengths + 256, lengths + 280, uint8_t(7));
    std::fill(lengths + 280, lengths + 288, uint8_t(8));
    literals.build(lengths, 288, false, kLiteralExtraBits.data(), kQuickLengthBases.data(), 256);
    std::fill(lengths, lengths + 32, uint8_t(5));
    distances.build(lengths, 32, false, kDistanceExtraBits.data(), kQuickDistanceBases.data(), 0);
}

}  // namespace

DeflateResumePoint findResumePoint(const uint8_t* data, int64_t size, int64_t outputLimit, WalkLanes lanes)
{
    BitReader in(data, size);
    DeflateResumePoint point;
    int64_t produced = 0;
    auto stop = [&] {
        point.scanned = produced;
        return point;
    };
    HuffmanCode fixedLiterals, fixedDistances, dynamicLiterals, dynamicDistances;
    buildFixedCodes(fixedLiterals, fixedDistances);

    for (;;) {
        point = DeflateResumePoint{};
        point.blockStart = point.symbolsStart = point.resumeAt = in.offset();
        point.produced = produced;
        const uint64_t head = in.peek();
        in.skip(3);
        const bool finalBlock = (head & 1) != 0;
        const int type = static_cast<int>(lowBits(head >> 1, 2));
        if (in.overrun() || type == 3)
            return stop();

        if (type == 0) {
            in.alignToByte();
            const uint64_t lengths = in.peek();
            in.skip(32);
            const int64_t length = static_cast<int64_t>(lowBits(lengths, 16));
            if (in.overrun() || length != static_cast<int64_t>(lowBits(~(lengths >> 16), 16)))
                return stop();
            in.skip(length * 8);
            if (in.overrun() || produced + length > outputLimit)
                return stop();
            produced += length;
            if (finalBlock) {
                point.streamEnded = true;
                point.endBit = in.offset();
                return stop();
            }
            continue;
        }

        const HuffmanCode* literals = &fixedLiterals;
        const HuffmanCode* distances = &fixedDistances;
        if (type == 2) {
            if (!readCodeTables(in, dynamicLiterals, dynamicDistances))
                return stop();
            literals = &dynamicLiterals;
            distances = &dynamicDistances;
        }
        point.symbolsStart = in.offset();
        point.finalBlock = finalBlock;
        point.endOfBlockCode = literals->endOfBlockCode();
        point.endOfBlockLength = literals->endOfBlockLength();

        // At most this before a symbol, the fast lane's next match cannot pass the limit.
        const int64_t fastLimit = lanes == WalkLanes::fastAndCareful ? outputLimit - 258 : -1;
        BitBuffer bits(data, size, in.offset());
        for (;;) {
            if (bits.refill() && produced <= fastLimit)
                produced = fastLane(bits, *literals, *distances, produced, fastLimit);
            bits.refill();
            point.resumeAt = bits.offset();
            point.produced = produced;
            uint64_t word = bits.bits();
            const uint32_t literal = literals->entry(word);
            const int symbol = static_cast<int>(literal >> 8);
            int used = static_cast<int>(literal & 15);
            if (literal == 0 || symbol > 285)
                return stop();
            if (symbol < 256) {
                bits.consume(used);
                if (bits.overrun() || produced >= outputLimit)
                    return stop();
                ++produced;
                continue;
            }
            if (symbol == 256) {
                bits.consume(used);
                if (bits.overrun())
                    return stop();
                if (finalBlock) {
                    point.streamEnded = true;
                    point.endBit = bits.offset();
                    return stop();
                }
                break;
            }
            const int lengthExtra = static_cast<int>(literal >> 4 & 15);
            const int64_t length = kLengthBase[symbol - 257] + static_cast<int64_t>(lowBits(word >> used, lengthExtra));
            used += lengthExtra;
            word >>= used;
            const uint32_t distanceEntry = distances->entry(word);
            const int distanceSymbol = static_cast<int>(distanceEntry >> 8);
            if (distanceEntry == 0 || distanceSymbol > 29)
                return stop();
            const int distanceUsed = static_cast<int>(distanceEntry & 15);
            const int distanceExtra = static_cast<int>(distanceEntry >> 4 & 15);
            const int64_t distance =
                kDistanceBase[distanceSymbol] + static_cast<int64_t>(lowBits(word >> distanceUsed, distanceExtra));
            bits.consume(used + distanceUsed + distanceExtra);
            if (bits.overrun() || distance > produced || produced + length > outputLimit)
                return stop();
            produced += length;
        }
        in.seek(bits.offset());
    }
}

void BitWriter::put(uint64_t bits, int count)
{
    Fbuffer |= lowBits(bits, count) << Fpending;
    Fpending += count;
    while (Fpending >= 8) {
        Fbytes.push_back(static_cast<uint8_t>(Fbuffer));
        Fbuffer >>= 8;
        Fpending -= 8;
    }
}

void BitWriter::copy(const uint8_t* data, int64_t size, int64_t from, int64_t to)
{
    if (to <= from)
        return;
    Fbytes.reserve(Fbytes.size() + static_cast<size_t>((to - from) / 8 + 16));
    if (Fpending == 0 && (from & 7) == 0) {
        const int64_t first = from / 8;
        const int64_t whole = std::min((to - from) / 8, std::max<int64_t>(0, size - first));
        Fbytes.insert(Fbytes.end(), data + first, data + first + whole);
        from += whole * 8;
    }
    BitReader in(data, size);
    in.skip(from);
    while (to - in.offset() >= 32) {
        put(in.peek(), 32);
        in.skip(32);
    }
    if (to > in.offset())
        put(in.peek(), static_cast<int>(to - in.offset()));
}

std::vector<uint8_t> BitWriter::finish()
{
    if (Fpending > 0)
        Fbytes.push_back(static_cast<uint8_t>(Fbuffer));
    Fbuffer = 0;
    Fpending = 0;
    return std::move(Fbytes);
}

}  // namespace mzq
