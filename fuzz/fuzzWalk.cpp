// The layout walk and the section readers on arbitrary images: a fixed header ("FIRE" and the
// version 181) lets every input reach the walk; the fuzzer drives everything from byte 8 on.
#include <cstddef>
#include <cstdint>

#include "exerciseGame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint8_t header[8] = {'F', 'I', 'R', 'E', 181, 0, 0, 0};
    mzqtest::startAllocationCount();
    {
        mzq::TMemoryStream image;
        image.write(header, sizeof header);
        image.write(data, static_cast<int64_t>(size));
        mzq::TmzqSavedGame sg;
        const bool result = sg.loadFromMemory(std::move(image), "fuzz");
        mzqfuzz::checkAndExercise(sg, result);
    }
    mzqtest::checkPeakWithin(2 * (size + 8) + mzqtest::kBookkeepingSlack, "a walk");
    return 0;
}
