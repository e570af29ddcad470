// Whether a BMP file holds all the pixel data its header declares. Qt's reader fills the rows a
// cut-short BMP lacks with whatever memory held, and calls the picture read; a layer taken from
// such a picture would get cells nobody drew. No Qt here, so every way a picture comes in can ask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mzq {

// Empty when data (size bytes) is not a BMP ("BM" first) or is one whose pixel data lies wholly
// in it: uncompressed rows up to the last one, or a run-length stream up to its end-of-bitmap
// mark. Otherwise the reason, e.g. "the BMP ends at byte 1000, before its pixel data does".
std::string bmpShortfall(const uint8_t* data, size_t size);

}  // namespace mzq
