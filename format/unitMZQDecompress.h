// Container test and decompression: tells a gzip-wrapped saved game from a plain one, inflates it,
// and tests the game's signature and version byte. Each routine returns its outcome as a value; the
// status names below only mirror the last outcome on the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "memoryStream.h"

namespace mzq {

// Status of the last container test made on this thread. Loads run on many threads at once (a
// folder given to the command-line tool, the editor's background work), so nothing here is shared
// between threads; the model reads the returned outcome, never these.
extern thread_local int32_t statusCode;
extern thread_local std::string statusMessage;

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

// The outcome of one container test or decompression: its Boolean result, the status code and
// message, and for a decompression how the gzip stream ended.
struct ContainerOutcome {
    bool result = false;
    int32_t code = 0;
    std::string message;
    bool inflated = false;  // the image was gzip and was inflated
    bool cutShort = false;  // its stream ended before its end: the end of the data or the trailer missing
};
using InflateOutcome = ContainerOutcome;

// Which inflaters decompress uses: the fastest that gives zlib's result to the byte, or zlib alone,
// the reference (tests and fuzzing compare the two).
enum class Inflaters { fastest, zlibOnly };

// The tests and the inflate as values: nothing but the image is touched.
ContainerOutcome testGzip(TMemoryStream& image);
ContainerOutcome testSavedGame(TMemoryStream& image);
ContainerOutcome inflateGame(TMemoryStream& image, int64_t ceiling = kInflateCeiling,
                             Inflaters inflaters = Inflaters::fastest);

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
// decompress, also telling how the gzip stream ended.
bool decompress(TMemoryStream& image, int64_t ceiling, InflateOutcome& outcome);
bool decompress(TMemoryStream& image, int64_t ceiling, InflateOutcome& outcome, Inflaters inflaters);

}  // namespace mzq
