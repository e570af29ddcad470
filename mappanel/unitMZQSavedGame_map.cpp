// The model's makeMapPanel: needs both the model and the panel, so it is built with the panel.
#include <string>

#include "layerPicture.h"
#include "unitMZQSavedGame.h"
#include "unitPnlMap.h"

namespace mzq {

// Every check runs before the panel is touched: a refused call leaves the panel as it was.
void TmzqSavedGame::makeMapPanel(TpnlMap& pnl, int32_t num)
{
    addToLog("Make map panel : Start");
    const int64_t position = layerPosition(num, "Make map panel");
    if (position < 0)
        return;
    const int32_t w = FmapWidthHeight;
    Fsaved.setPosition(position);
    addToLog("Using map data at position : " + std::to_string(Fsaved.position()));

    // The layer's first row is the top row; the picture is the layer image's, made in one copy.
    const QImage picture = mzqmap::layerPictureOf(Fsaved.data() + position, w);
    Fsaved.setPosition(position + layerSize(w));
    if (picture.isNull()) {
        addToLog("Make map panel : Fail : The layer image could not be decoded");
        return;
    }

    pnl.setMapWidth(w);
    pnl.resize(w, w + kCaptionStripHeight);  // the picture over the caption strip
    pnl.pnlMapDesc->setText(QString::fromLatin1(mapLayerNames[size_t(num)]));
    pnl.setNumber(num);
    pnl.imgMap->setPicture(picture);
    pnl.orgMap = picture;
    addToLog("Make map panel : Finish");
}

}  // namespace mzq
