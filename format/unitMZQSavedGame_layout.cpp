// The model's pointer setting: the one walk of the layout (layoutWalk.h), its section starts
// recorded in Fpointers and logged as the walk reached them.
#include <string>

#include "layoutWalk.h"
#include "unitMZQSavedGame.h"

namespace mzq {

bool TmzqSavedGame::setPointers()
{
    addToLog("Set pointers : Start");
    const LayoutWalk walk = walkLayout(Fsaved, false);
    for (const PointerSet& set : walk.pointers)
        addToLog(std::string("Setting ") + set.what + " pointer at position : " + std::to_string(set.position));
    walk.recordIn(Fpointers);
    Fspans = walk.spans;
    Fsaved.setPosition(walk.position);
    if (!walk.finished) {
        logFailure("Set pointers", walk.failure, walk.failedAt);
        return false;
    }
    addToLog("Set pointers : Finish");
    return true;
}

}  // namespace mzq
