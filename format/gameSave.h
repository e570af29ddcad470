// Saving a loaded game safely: the model's save around the safe file replace of the file layer.
#pragma once

#include <string>
#include <vector>

#include "safeSave.h"

namespace mzq {

class TmzqSavedGame;

struct SaveOutcome {
    bool saved = false;
    std::vector<std::string> backups;  // the backups this save kept, as paths
    std::string problem;               // why it failed
    // Refused because the loaded file was changed, replaced or removed since it was read (force
    // overrides); problem says which.
    bool changedSinceLoaded = false;
};

// Saves sg's image through the model's save (so its log lines are save's) in the safe way of
// replaceFileSafely (safeSave.h).
// Once saved, the file written stands for the game on disk: the model's loadedFile and loadedGzip
// describe it, so that the next save of the same model checks against what this one wrote.
SaveOutcome saveSafely(TmzqSavedGame& sg, const SaveOptions& options);

}  // namespace mzq
