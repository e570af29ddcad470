// What every load target does with a model after its load: the edits write only where a
// successful load recorded a position, and a second walk over the edited image ends as well.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "allocationTracker.h"
#include "unitMZQDecompress.h"
#include "layerImage.h"
#include "unitMZQSavedGame.h"

namespace mzqfuzz {

inline void fail(const char* why)
{
    std::fprintf(stderr, "==mzqfuzz== %s\n", why);
    std::abort();
}

inline bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A load ends with its Boolean result and the log lines that frame it.
inline void checkLoadEnded(const mzq::TmzqSavedGame& sg, bool result)
{
    const auto& log = sg.log();
    if (log.size() < 4 || !endsWith(log.back(), " | Load file : Finish"))
        fail("the load did not end with its Finish line");
    const char* const verdict = result ? " | Load file : Successful" : " | Load file : Fail : Not loaded";
    if (!endsWith(log[log.size() - 2], verdict) || sg.loaded() != result)
        fail("the load's result and its log disagree");
}

inline void exerciseLoadedGame(mzq::TmzqSavedGame& sg)
{
    const int64_t size = sg.image().size();
    (void)sg.difficulty();
    for (int slot = -1; slot <= mzq::kPlayerSlots; ++slot)
        (void)sg.player(slot);
    sg.setStartYear(1801);
    sg.setEndYear(1999);
    sg.setCurrentMonth(12);
    sg.setCurrentYear(1850);
    for (int slot = -1; slot <= mzq::kPlayerSlots; ++slot)
        sg.setPlayerCash(slot, -5);
    // Writing a layer back: only where a whole layer lies within the image, and never growing it.
    const int32_t w = sg.mapWidthHeight();
    mzq::TMemoryStream layer;
    if (w > 0 && w <= 512)
        mzq::buildLayerImage(layer, w);
    for (const int32_t num : {-1, 0, 17, 18})
        (void)sg.saveMap(num, layer);
    if (sg.image().size() != size)
        fail("an edit changed the length of the image");
    (void)sg.parseImage();
}

// After a load: it ended in order, then the edits and a second walk on what it left.
inline void checkAndExercise(mzq::TmzqSavedGame& sg, bool result)
{
    checkLoadEnded(sg, result);
    exerciseLoadedGame(sg);
}

// What a load of these bytes may hold at its peak: its input twice over, twice the inflate
// ceiling when the input is gzip, and room for the bookkeeping.
inline size_t loadBound(const uint8_t* data, size_t size)
{
    const bool gzip = size >= 3 && data[0] == 0x1F && data[1] == 0x8B && data[2] == 0x08;
    // A growing inflate holds its old and new output side by side under this build's copying allocator.
    return 2 * size + (gzip ? 2 * static_cast<size_t>(mzq::kInflateCeiling) : 0) + mzqtest::kBookkeepingSlack;
}

}  // namespace mzqfuzz
