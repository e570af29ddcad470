// Readable pictures of a layer: the colour relief of a height layer (a hypsometric colour ramp,
// shaded by the light falling on each cell's slope) and the counts of the values of a layer.
#pragma once

#include <QColor>
#include <QImage>

#include <array>
#include <cstdint>

#include "layerEdit.h"

namespace mzqtools {

// The colour of each height before shading: deep green lowlands through yellow and brown to
// white peaks.
QRgb reliefColour(int value);

struct ReliefLight {
    double azimuthDegrees = 315;  // where the light comes from: 0 north (up), clockwise; 315 is the top left
    double altitudeDegrees = 45;  // above the horizon
    double exaggeration = 2;      // height units per cell width for the slopes
};

// The relief of the cells of layer (w x w) in rect into picture, a Format_RGB32 picture of w x w
// (made when it has another size or format). Each cell takes its ramp colour times the shade of
// its slope, taken from the neighbouring cells (the layer's edge repeats its last cell). A
// picture of the whole layer is shared out among the processor's cores.
void renderRelief(const uint8_t* cells, int32_t w, const CellRect& rect, QImage& picture, const ReliefLight& light = {});

// The ramp's colours of the cells in rect, unshaded (for a surface lit on its own), into picture
// as renderRelief does.
void renderRamp(const uint8_t* cells, int32_t w, const CellRect& rect, QImage& picture);

// The shade of a slope: 1 for level ground, up to 1.4 when it faces the light, down to 0.45 when
// turned away from it.
float reliefShade(int gradientX, int gradientY, const ReliefLight& light);

// How many cells hold each value.
using ValueCounts = std::array<int64_t, 256>;
ValueCounts countValues(const uint8_t* cells, int64_t count);

}  // namespace mzqtools
