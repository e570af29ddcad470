// Map layers on the model's side that need no panel: finding a layer and writing one back.
// makeMapPanel, which fills a panel, lives with the panel library.
#include <string>

#include "layerImage.h"
#include "unitMZQSavedGame.h"

namespace mzq {

LayerPlace TmzqSavedGame::layerPlace(int32_t num) const
{
    if (Fpointers.tga == 0) {
        LayerPlace none;
        none.problem = kNoMapSection;
        none.noMapSection = true;
        return none;
    }
    return placeLayer(Fpointers.tga, FmapWidthHeight, num, Fsaved.size());
}

uint8_t* TmzqSavedGame::layerCellsForEdit(int32_t num)
{
    const LayerPlace place = layerPlace(num);
    return place.found() ? Fsaved.data() + place.position : nullptr;
}

int64_t TmzqSavedGame::layerPosition(int32_t num, const char* operation)
{
    const LayerPlace place = layerPlace(num);
    if (place.noMapSection) {
        logFailure(operation, std::string(operation) + " : Pointer to TGA is zero");
        return -1;
    }
    if (!place.found()) {
        logFailure(operation, std::string(operation) + " : Fail : " + place.problem);
        return -1;
    }
    return place.position;
}

// Only the pixel bytes of ms are used; its header is not examined. Every check runs before the
// first byte is written, so a refused call leaves the image (and ms) as they were.
bool TmzqSavedGame::saveMap(int32_t pos, TMemoryStream& ms)
{
    addToLog("Save map : Start");
    const int64_t position = layerPosition(pos, "Save map");
    if (position < 0)
        return false;
    const int64_t length = layerSize(FmapWidthHeight);
    if (ms.size() - kLayerPixelOffset < length) {
        logFailure("Save map", "Save map : Fail : The layer image holds " + std::to_string(ms.size()) +
                                   " bytes, fewer than the " + std::to_string(kLayerPixelOffset + length) +
                                   " a layer of this map needs",
                   position);
        return false;
    }
    ms.setPosition(kLayerPixelOffset);
    Fsaved.setPosition(position);
    addToLog("Saving map to position : " + std::to_string(Fsaved.position()));
    Fsaved.write(ms.data() + kLayerPixelOffset, length);
    ms.setPosition(kLayerPixelOffset + length);
    addToLog("Save map : Finish");
    return true;
}

}  // namespace mzq
