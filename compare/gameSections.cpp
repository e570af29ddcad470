// The layout listing: the one walk's sections and parts, with the model's verdict on its load.
#include "gameSections.h"

#include "unitMZQSavedGame.h"

namespace mzq {

const LayoutSection* GameSections::section(const std::string& name) const
{
    for (const LayoutSection& s : sections) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

const LayoutPart* GameSections::part(const std::string& name) const
{
    for (const LayoutSection& s : sections) {
        for (const LayoutPart& p : s.parts) {
            if (p.name == name)
                return &p;
        }
    }
    return nullptr;
}

int64_t GameSections::positionOf(const std::string& name) const
{
    const LayoutPart* p = part(name);
    return p ? p->start : -1;
}

std::string loadFailureMessage(const TmzqSavedGame& game)
{
    if (game.loaded())
        return {};
    const Tfailure& failure = game.loadFailure();
    return failure.failed() ? failure.message : "Not loaded";
}

GameSections describeSections(const TmzqSavedGame& game)
{
    GameSections out;
    out.imageSize = game.image().size();
    out.loaded = game.loaded();
    out.loadFailure = loadFailureMessage(game);
    if (game.pointers().version == 0) {
        // The load stopped before the walk: the image may not even be a saved game.
        out.stopReason = out.loadFailure;
        return out;
    }
    LayoutWalk walk = walkLayout(game.image(), true);
    out.sections = std::move(walk.sections);
    out.complete = walk.complete;
    out.stoppedAt = walk.stoppedAt;
    out.stopReason = std::move(walk.stopReason);
    return out;
}

}  // namespace mzq
