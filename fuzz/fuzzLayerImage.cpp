// The layer-image (TGA) reader on arbitrary bytes: it yields a null picture, or an 8-bit indexed
// picture of the size the header gives, with a colour table of 256 entries.
#include <cstddef>
#include <cstdint>

#include <QImage>

#include "exerciseGame.h"
#include "allocationTracker.h"
#include "layerPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mzqtest::startAllocationCount();
    {
        const QImage picture = mzqmap::decodeLayerImage(data, static_cast<int64_t>(size));
        if (!picture.isNull()) {
            const int width = data[12] | data[13] << 8, height = data[14] | data[15] << 8;
            if (picture.format() != QImage::Format_Indexed8 || picture.colorCount() != 256 ||
                picture.width() != width || picture.height() != height)
                mzqfuzz::fail("a decoded layer image is not the 8-bit picture its header gives");
            if (static_cast<size_t>(width) * static_cast<size_t>(height) > size)
                mzqfuzz::fail("a layer image decoded more pixels than its bytes hold");
        }
    }
    // The picture's rows are padded to 4 bytes and it carries a colour table.
    mzqtest::checkPeakWithin(2 * size + 4 * 65536 + mzqtest::kBookkeepingSlack, "a layer-image decode");
    return 0;
}
