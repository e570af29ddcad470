// The whole load from bytes: container test, inflate, signature, layout walk and readers, then
// the edits on what loaded; and the facts-only read of the same bytes, which must find the same
// facts wherever the full load found them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "exerciseGame.h"

namespace {

// What the comparison looks at of a read.
struct Facts {
    bool loaded = false;
    int64_t tga = 0;
    int32_t width = 0, year = 0, cash = 0;
    std::string scenarioName;
    bool operator==(const Facts&) const = default;
};

Facts factsOf(const mzq::TmzqSavedGame& sg, bool loaded)
{
    return {loaded, sg.pointers().tga, sg.mapWidthHeight(), sg.currentYear(), sg.player(0).cash, sg.scenarioName()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mzqtest::startAllocationCount();
    Facts quick;
    {
        mzq::TMemoryStream file;
        file.write(data, static_cast<int64_t>(size));
        mzq::TmzqSavedGame sg;
        const bool result = sg.loadFactsFromMemory(std::move(file), "fuzz");
        quick = factsOf(sg, result);
    }
    {
        mzq::TMemoryStream image;
        image.write(data, static_cast<int64_t>(size));
        mzq::TmzqSavedGame sg;
        const bool result = sg.loadFromMemory(std::move(image), "fuzz");
        if (result && !(quick == factsOf(sg, result)))
            std::abort();  // the facts-only read lost or changed a fact the full load found
        mzqfuzz::checkAndExercise(sg, result);
    }
    mzqtest::checkPeakWithin(mzqfuzz::loadBound(data, size), "a load from memory");
    return 0;
}
