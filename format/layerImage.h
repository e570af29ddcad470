// The layer image: one map layer wrapped as an in-memory TGA file. 18 bytes of header, a colour
// map of 256 entries (3 bytes each, blue, green, red), then W x W cell values, one byte per
// pixel, rows top to bottom. No footer. All header fields are little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "memoryStream.h"

namespace mzq {

inline constexpr int64_t kLayerHeaderSize = 18;
inline constexpr int64_t kLayerPaletteSize = 768;
inline constexpr int64_t kLayerPixelOffset = kLayerHeaderSize + kLayerPaletteSize;  // 786

// The header with width and height 0: colour-mapped, uncompressed, 256 entries of 24 bits,
// 8 bits per pixel, top-left origin.
extern const std::array<uint8_t, kLayerHeaderSize> layerTgaHeader;
// Entry i is grey i, except 121, which shows slightly reddish (red 151).
extern const std::array<uint8_t, kLayerPaletteSize> layerPalette;

// Makes image a layer image for width w (786 + w x w bytes, position 0): the header with the low
// 16 bits of w at offsets 12 and 14, the palette, and the cells copied from cells (w x w bytes,
// top row first) or zeros when cells is null. Raises std::invalid_argument for a negative w and
// EOutOfMemory when the memory cannot be had.
void buildLayerImage(TMemoryStream& image, int32_t w, const uint8_t* cells = nullptr);
// The same layer image with its w x w cells left for the caller to fill: returns where they start.
uint8_t* buildLayerImageForFill(TMemoryStream& image, int32_t w);

// Where layer num of a map w cells wide lies in an image of imageSize bytes whose map section
// starts at tga. The offset of layer n from the first layer is n x w x w in 32-bit arithmetic, as
// the game computes it; a layer whose offset wrapped, or that does not lie wholly within the
// image, is refused. Either position and length are set, or problem says why not.
struct LayerPlace {
    int64_t position = -1;
    int64_t length = 0;
    std::string problem;  // empty when the layer has its place
    bool noMapSection = false;  // refused because the game has no map section at all
    bool found() const { return problem.empty(); }
};
// The reason given for a game without a map section.
inline constexpr const char* kNoMapSection = "the saved game has no map section";
LayerPlace placeLayer(int64_t tga, int32_t w, int32_t num, int64_t imageSize);

}  // namespace mzq
