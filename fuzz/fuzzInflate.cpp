// The inflate on its own, with a small ceiling so that bombs reach it: the result is true with
// an image no longer than the ceiling, or false with the image as it was; and every outcome is
// zlib's own, to the byte. An input that is not gzip is also taken as raw deflate data: where
// libdeflate, which accepts more than zlib, inflates it, it is wrapped in a gzip member whose
// trailer matches libdeflate's bytes, so that the fuzzer reaches the streams only zlib refuses.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if MZQ_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "allocationTracker.h"
#include "deflateStreams.h"
#include "exerciseGame.h"
#include "unitMZQDecompress.h"

namespace {
constexpr int64_t kCeiling = int64_t(1) << 20;
// zlib's state and window; nothing else is allocated.
constexpr size_t kInflateSlack = size_t(64) << 10;

void checkAgainstZlib(const uint8_t* data, size_t size)
{
    mzqtest::startAllocationCount();
    mzq::TMemoryStream image;
    image.write(data, static_cast<int64_t>(size));
    const bool gzip = mzq::isGzip(image);
    mzq::InflateOutcome outcome;
    const bool result = mzq::decompress(image, kCeiling, outcome);
    const std::string message = mzq::statusMessage;
    const bool unchanged =
        image.size() == static_cast<int64_t>(size) && (size == 0 || std::memcmp(image.data(), data, size) == 0);
    if (result && gzip && image.size() > kCeiling)
        mzqfuzz::fail("the inflated image is longer than the ceiling");
    if (result && !gzip && !unchanged)
        mzqfuzz::fail("an image that is not gzip changed");
    if (!result && (mzq::statusCode != 5 || message.empty() || !unchanged))
        mzqfuzz::fail("a failed inflate did not report, or changed the image");
    // An output that grows past its size hint is reallocated; this build's allocator always
    // copies then, so the old buffer and the new one (up to the ceiling) are held side by side
    // for a moment.
    mzqtest::checkPeakWithin(2 * size + 2 * static_cast<size_t>(kCeiling) + kInflateSlack, "an inflate");
    // zlib alone is the reference: the faster inflaters must give its result to the byte.
    mzq::TMemoryStream reference;
    reference.write(data, static_cast<int64_t>(size));
    mzq::InflateOutcome referenceOutcome;
    const bool referenceResult = mzq::decompress(reference, kCeiling, referenceOutcome, mzq::Inflaters::zlibOnly);
    if (referenceResult != result || mzq::statusMessage != message || referenceOutcome.cutShort != outcome.cutShort ||
        reference.size() != image.size() ||
        (image.size() > 0 && std::memcmp(reference.data(), image.data(), static_cast<size_t>(image.size())) != 0))
        mzqfuzz::fail("the fast inflaters and zlib alone disagree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkAgainstZlib(data, size);
#if MZQ_HAVE_LIBDEFLATE
    if (size >= 3 && data[0] == 0x1F && data[1] == 0x8B && data[2] == 0x08)
        return 0;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> out(static_cast<size_t>(kCeiling));
    size_t produced = 0;
    const bool accepted =
        d && libdeflate_deflate_decompress(d, data, size, out.data(), out.size(), &produced) == LIBDEFLATE_SUCCESS;
    libdeflate_free_decompressor(d);
    if (accepted) {
        out.resize(produced);
        const mzqtest::Bytes gz = mzqtest::gzipAround(mzqtest::Bytes(data, data + size), out);
        out = {};
        checkAgainstZlib(gz.data(), gz.size());
    }
#endif
    return 0;
}
