// The whole load from bytes: container test, inflate, signature, layout walk and readers, then
// the edits on what loaded.
#include <cstddef>
#include <cstdint>

#include "exerciseGame.h"
#include "allocationTracker.h"
#include "unitMZQDecompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mzqfuzz::startAllocationCount();
    {
        mzq::TMemoryStream image;
        image.write(data, static_cast<int64_t>(size));
        mzq::TmzqSavedGame sg;
        const bool result = sg.loadFromMemory(std::move(image), "fuzz");
        mzqfuzz::checkLoadEnded(sg, result);
        mzqfuzz::exerciseLoadedGame(sg);
    }
    const bool gzip = size >= 3 && data[0] == 0x1F && data[1] == 0x8B && data[2] == 0x08;
    const size_t ceiling = gzip ? static_cast<size_t>(mzq::kInflateCeiling) : 0;
    mzqfuzz::checkPeakWithin(2 * size + ceiling + mzqfuzz::kBookkeepingSlack, "a load from memory");
    return 0;
}
