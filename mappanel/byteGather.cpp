// Vector forms for x86 (SSE2 for 4-byte pixels, SSSE3 where the processor has it for 3-byte
// ones); every other case, and the tail of each row, byte by byte.
#include "byteGather.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MZQ_GATHER_X86 1
#include <immintrin.h>
#else
#define MZQ_GATHER_X86 0
#endif

namespace mzqmap {

namespace {

// A vector step reads 16 pixels' worth of bytes; it stays within the last wanted byte while
// at least 17 pixels remain.
constexpr int64_t kVectorPixels = 16, kVectorReach = 17;

void gatherScalar(const uint8_t* from, int step, int64_t count, uint8_t* to)
{
    for (int64_t i = 0; i < count; ++i)
        to[i] = from[i * step];
}

#if MZQ_GATHER_X86

// Low byte of each 32-bit lane: mask, then pack 32 → 16 → 8 bits.
int64_t gatherEveryFourthSse2(const uint8_t* from, int64_t count, uint8_t* to)
{
    const __m128i low = _mm_set1_epi32(0xFF);
    int64_t i = 0;
    for (; i + kVectorReach <= count; i += kVectorPixels) {
        const uint8_t* at = from + i * 4;
        const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), low);
        const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)), low);
        const __m128i c = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32)), low);
        const __m128i d = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 48)), low);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), packed);
    }
    return i;
}

// Bytes 0, 3, ..., 45 of 48: each of the three loaded vectors is shuffled into its lanes of the
// result (the others zero) and the three are joined.
__attribute__((target("ssse3"))) int64_t gatherEveryThirdSsse3(const uint8_t* from, int64_t count, uint8_t* to)
{
    const __m128i fromA = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i fromB = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i fromC = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    int64_t i = 0;
    for (; i + kVectorReach <= count; i += kVectorPixels) {
        const uint8_t* at = from + i * 3;
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), fromA);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)), fromB);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32)), fromC);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(_mm_or_si128(a, b), c));
    }
    return i;
}

bool haveSsse3()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

#endif

}  // namespace

void gatherBytes(const uint8_t* from, int step, int64_t count, uint8_t* to)
{
    int64_t done = 0;
#if MZQ_GATHER_X86
    if (step == 4)
        done = gatherEveryFourthSse2(from, count, to);
    else if (step == 3 && haveSsse3())
        done = gatherEveryThirdSsse3(from, count, to);
#endif
    gatherScalar(from + done * step, step, count - done, to + done);
}

}  // namespace mzqmap
