// The inflate on its own, with a small ceiling so that bombs reach it: the result is true with
// an image no longer than the ceiling, or false with the image as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "exerciseGame.h"
#include "allocationTracker.h"
#include "unitMZQDecompress.h"

namespace {
constexpr int64_t kCeiling = int64_t(1) << 20;
// zlib's state and window; nothing else is allocated.
constexpr size_t kInflateSlack = size_t(64) << 10;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mzqtest::startAllocationCount();
    {
        mzq::TMemoryStream image;
        image.write(data, static_cast<int64_t>(size));
        const bool gzip = mzq::isGzip(image);
        mzq::InflateOutcome outcome;
        const bool result = mzq::decompress(image, kCeiling, outcome);
        const std::string message = mzq::statusMessage;
        const bool unchanged = image.size() == static_cast<int64_t>(size) &&
                               (size == 0 || std::memcmp(image.data(), data, size) == 0);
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
        if (referenceResult != result || mzq::statusMessage != message ||
            referenceOutcome.cutShort != outcome.cutShort || reference.size() != image.size() ||
            (image.size() > 0 && std::memcmp(reference.data(), image.data(), static_cast<size_t>(image.size())) != 0))
            mzqfuzz::fail("the fast inflaters and zlib alone disagree");
    }
    return 0;
}
