// The whole layout of a loaded (or half-loaded) saved game: every section in file order with its
// parts, so that a reader can find what any byte of the uncompressed image holds. Bytes the tool
// moves over without giving them a meaning are listed as such.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layoutWalk.h"

namespace mzq {

class TmzqSavedGame;

struct GameSections {
    int64_t imageSize = 0;
    std::vector<LayoutSection> sections;  // back to back from position 0
    // True when the walk reached the end of the data; otherwise where and why it stopped.
    bool complete = false;
    int64_t stoppedAt = 0;
    std::string stopReason;
    // The model's own verdict: whether its load succeeded, and its failure line when not.
    bool loaded = false;
    std::string loadFailure;

    const LayoutSection* section(const std::string& name) const;
    const LayoutPart* part(const std::string& name) const;
    // Start of the named part, or -1 when the walk did not reach it.
    int64_t positionOf(const std::string& name) const;
};

// The listing of the one layout walk (layoutWalk.h) over the image the model holds (the inflated
// one for a gzip game). It stops at the first test the model's own walk fails, at a negative
// length, at a map width the layout's 32-bit sizes cannot hold, or where a part would reach past
// the end of the data. When the model never got as far as the walk, no section is listed and the
// reason is the model's failure line.
GameSections describeSections(const TmzqSavedGame& game);

// The line of the model's log that says why its last load failed (without the time stamp);
// empty when the load succeeded.
std::string loadFailureMessage(const TmzqSavedGame& game);

}  // namespace mzq
