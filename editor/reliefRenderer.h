// Readable pictures of a layer: the colour relief of a height layer (a hypsometric colour ramp,
// shaded by the light falling on each cell's slope) and the counts of the values of a layer.
#pragma once

#include <QColor>
#include <QImage>

#include <array>
#include <cstdint>
#include <vector>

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

// The relief of one layer drawn as far as it is needed: at full resolution in tiles, each drawn
// when first asked for, and point-sampled at a step for views that show several cells a screen
// pixel (pixel (i, j) of the sampled picture is the full picture's pixel (i * step, j * step)).
class ReliefCache {
public:
    // Forgets what was drawn; nothing is drawn until asked for. cells stay the caller's.
    void reset(const uint8_t* cells, int32_t w);
    void clear() { reset(nullptr, 0); }
    bool valid() const { return Fcells && Fw > 0; }
    int32_t width() const { return Fw; }
    // The full picture with (at least) the cells in rect drawn.
    const QImage& full(const CellRect& rect);
    const QImage& full() { return full(CellRect::of(0, 0, Fw, Fw)); }
    // Every step-th cell, drawn whole: ceil(w / step) pixels a side.
    const QImage& sampled(int32_t step);
    // The cells in rect changed: what was drawn of them (and of their neighbours) is drawn again.
    void cellsChanged(const CellRect& rect);

private:
    static constexpr int32_t kTile = 128;
    const uint8_t* Fcells = nullptr;
    int32_t Fw = 0;
    int32_t FtilesAcross = 0;
    QImage Ffull;
    std::vector<bool> Fdrawn;  // tile by tile
    struct Sampled {
        int32_t step;
        QImage picture;
    };
    std::vector<Sampled> Fsampled;  // the few steps asked for lately
    ReliefLight Flight;
};

// The sampled relief of the pixels in rect (in sampled pixels) into picture, made ceil(w / step)
// a side when it has another size.
void renderReliefSampled(const uint8_t* cells, int32_t w, int32_t step, const CellRect& rect, QImage& picture,
                         const ReliefLight& light = {});

// How many cells hold each value.
using ValueCounts = std::array<int64_t, 256>;
ValueCounts countValues(const uint8_t* cells, int64_t count);

}  // namespace mzqtools
