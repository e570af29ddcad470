// Container test and decompression: tells a gzip-wrapped saved game from a plain one, inflates it,
// and tests the game's signature and version byte. The status of the last test is process-wide.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "memoryStream.h"

namespace mzq {

// Status of the last container test, shared by the whole process (not one per model).
extern int32_t statusCode;
extern std::string statusMessage;

// Texts indexed from -1 to 7: statusTexts[code + 1].
extern const std::array<const char*, 9> statusTexts;
// The text of a status code, or "" outside -1..7.
std::string statusText(int32_t code);

// Largest inflated image accepted; beyond it inflating fails as lack of memory does. The fuzz
// build defines MZQ_INFLATE_CEILING to a few MiB so that bombs reach the ceiling within the
// fuzzer's memory limit; every other build keeps 4 GiB.
#ifdef MZQ_INFLATE_CEILING
inline constexpr int64_t kInflateCeiling = MZQ_INFLATE_CEILING;
#else
inline constexpr int64_t kInflateCeiling = int64_t(4) << 30;
#endif

// True when the image starts with 0x1F 0x8B 0x08. Leaves statusCode at 0 or 4.
bool isGzip(TMemoryStream& image);
// True when the image starts with "FIRE" and the version byte 181. Leaves statusCode at 0, 6 or 7.
bool isSavedGame(TMemoryStream& image);
// Inflates a gzip image in place (first member only; a cut-off stream gives the bytes so far).
// True when the image was not gzip or was inflated; false with statusCode 5 on failure, the image
// then unchanged.
bool decompress(TMemoryStream& image);
// The same with another ceiling for the inflated image (tests use a small one).
bool decompress(TMemoryStream& image, int64_t ceiling);

// How the gzip stream of an inflated image ended.
struct InflateOutcome {
    bool inflated = false;  // the image was gzip and was inflated
    bool cutShort = false;  // its stream ended before its end: the end of the data or the trailer missing
};
// decompress, also telling how the gzip stream ended.
bool decompress(TMemoryStream& image, int64_t ceiling, InflateOutcome& outcome);
// Which inflaters decompress uses: the fastest that gives zlib's result to the byte, or zlib alone,
// the reference (tests and fuzzing compare the two).
enum class Inflaters { fastest, zlibOnly };
bool decompress(TMemoryStream& image, int64_t ceiling, InflateOutcome& outcome, Inflaters inflaters);

}  // namespace mzq
