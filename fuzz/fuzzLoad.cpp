// The whole load from bytes: container test, inflate, signature, layout walk and readers, then
// the edits on what loaded.
#include <cstddef>
#include <cstdint>

#include "exerciseGame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mzqtest::startAllocationCount();
    {
        mzq::TMemoryStream image;
        image.write(data, static_cast<int64_t>(size));
        mzq::TmzqSavedGame sg;
        const bool result = sg.loadFromMemory(std::move(image), "fuzz");
        mzqfuzz::checkAndExercise(sg, result);
    }
    mzqtest::checkPeakWithin(mzqfuzz::loadBound(data, size), "a load from memory");
    return 0;
}
