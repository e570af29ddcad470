// The layer image bytes and where a layer lies in a saved game.
#include "layerImage.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "littleEndian.h"
#include "unitMZQSavedGame.h"

namespace mzq {

namespace {

std::array<uint8_t, kLayerPaletteSize> makeLayerPalette()
{
    std::array<uint8_t, kLayerPaletteSize> palette{};
    for (int i = 0; i < 256; ++i) {
        palette[size_t(i) * 3 + 0] = uint8_t(i);  // blue
        palette[size_t(i) * 3 + 1] = uint8_t(i);  // green
        palette[size_t(i) * 3 + 2] = uint8_t(i);  // red
    }
    // Byte 365 is the red of entry 121, raised from 121 to 151; its blue and green stay 121.
    palette[121 * 3 + 2] = 151;
    return palette;
}


}  // namespace

// Bytes 5 and 6 hold the entry count low byte first: 0x00, 0x01 is 256. Bytes 12 to 15 stay zero
// until a width is written into a copy.
const std::array<uint8_t, kLayerHeaderSize> layerTgaHeader = {
    0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x18, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x20,
};

const std::array<uint8_t, kLayerPaletteSize> layerPalette = makeLayerPalette();

uint8_t* buildLayerImageForFill(TMemoryStream& image, int32_t w)
{
    if (w < 0)
        throw std::invalid_argument("A layer image cannot have a negative width");
    TMemoryStream built;
    // The cells hold indeterminate bytes until the caller fills all w x w of them; the header and
    // palette are written below.
    built.setSizeUninitialised(kLayerPixelOffset + int64_t(w) * w);
    uint8_t* bytes = built.data();
    std::memcpy(bytes, layerTgaHeader.data(), kLayerHeaderSize);
    le::putU16(bytes + 12, uint16_t(w));
    le::putU16(bytes + 14, uint16_t(w));
    std::memcpy(bytes + kLayerHeaderSize, layerPalette.data(), kLayerPaletteSize);
    image.assign(std::move(built));
    // Taken from image after the assignment, because the earlier pointer was into built.
    return image.data() + kLayerPixelOffset;
}

void buildLayerImage(TMemoryStream& image, int32_t w, const uint8_t* cells)
{
    // Built aside so that a failed allocation leaves image as it was, and cells may even point
    // into image, since they are copied before it is replaced.
    TMemoryStream built;
    uint8_t* target = buildLayerImageForFill(built, w);
    const size_t cellCount = size_t(int64_t(w) * w);
    if (cells)
        std::memcpy(target, cells, cellCount);
    else
        std::memset(target, 0, cellCount);
    image.assign(std::move(built));
}

LayerPlace placeLayer(int64_t tga, int32_t w, int32_t num, int64_t imageSize)
{
    LayerPlace place;
    if (num < 0 || num >= kMapLayers) {
        place.problem = "Layer number " + std::to_string(num) + " is outside 0 to " + std::to_string(kMapLayers - 1);
        return place;
    }
    if (w <= 0) {
        place.problem = "Map width " + std::to_string(w) + " leaves no layer to take";
        return place;
    }
    // The game's offset, n x w x w as a 32-bit product, against the exact one: they differ once
    // the product wraps, and a wrapped offset would point at some other part of the game.
    const uint64_t exactLength = uint64_t(w) * uint64_t(w);
    // Multiplying unsigned makes the wrap well defined: layer 6 at width 20000 is 2400000000,
    // which becomes -1894967296 and fails the comparison below.
    const int32_t gameOffset = static_cast<int32_t>(uint32_t(num) * uint32_t(w) * uint32_t(w));
    // The length needs its own test because layer 0 has offset 0 at any width: at 50000 the
    // offsets agree, yet the layer's 2500000000 bytes exceed int32.
    if (exactLength > uint64_t(std::numeric_limits<int32_t>::max()) ||
        int64_t(gameOffset) != int64_t(num) * int64_t(exactLength)) {
        place.problem = "Layer " + std::to_string(num) + " of a map " + std::to_string(w) +
                        " cells wide lies beyond what 32-bit layer offsets reach";
        return place;
    }
    const int64_t length = layerSize(w);
    const int64_t position = tga + kFirstLayerOffset + gameOffset;
    // The order matters: once position is known not to pass imageSize, the subtraction cannot go
    // negative, and position + length is never formed. With 1000 bytes and position 900, a length
    // of 100 fits exactly and 101 is refused.
    if (tga <= 0 || position > imageSize || length > imageSize - position) {
        place.problem = "Layer " + std::to_string(num) + " (" + std::to_string(length) + " bytes from position " +
                        std::to_string(position) + ") does not lie wholly within the saved game of " +
                        std::to_string(imageSize) + " bytes";
        return place;
    }
    place.position = position;
    place.length = length;
    return place;
}

}  // namespace mzq
