// The whole load through load() on a file: the file read under its lock, then the same chain.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "exerciseGame.h"

namespace {

std::string gPath;

void removeFile()
{
    if (!gPath.empty())
        std::remove(gPath.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mzq-fuzz-XXXXXX.QuorvaleSavedGame";
    // The 18 is the length of ".QuorvaleSavedGame": mkstemps expects the six X's directly before
    // that suffix, so a changed extension needs a changed count. It writes the chosen name back
    // into pattern.
    const int fd = mkstemps(pattern.data(), 18);
    if (fd < 0) {
        std::perror("mkstemps");
        std::abort();
    }
    close(fd);
    gPath = pattern;
    std::atexit(removeFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(gPath.c_str(), "wb");
    // Opening with "wb" drops the previous input's bytes. Buffered bytes may reach the file only
    // at fclose, so its result counts too.
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        mzqfuzz::fail("could not write the input file");

    // Counting begins once the input is on disk, leaving the writing above out of the load's peak.
    mzqtest::startAllocationCount();
    {
        mzq::TmzqSavedGame sg;
        const bool result = sg.load(gPath);
        mzqfuzz::checkAndExercise(sg, result);
    }
    mzqtest::checkPeakWithin(mzqfuzz::loadBound(data, size), "a load from a file");
    return 0;
}
