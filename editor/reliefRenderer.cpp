/*
 * Draws a square layer of 8-bit cells as a shaded or plain colour picture, and counts its values.
 * The light is reduced to a few terms, from which shared look-up tables are built; the row loops
 * then only index those tables by a cell's value and its two height differences. Large jobs are
 * split into bands for several threads, joined before the call returns. ReliefCache sits on top:
 * it draws tiles and sampled pictures on demand from cells it does not own, so its caller has to
 * report edits through cellsChanged and a new layer through reset.
 */
#include "reliefRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

namespace mzqtools {

namespace {

// Stops must ascend by value and end at 255: reliefColour takes the first stop not below the value
// and divides by the gap to the one before it.
struct Stop {
    int value;
    int r, g, b;
};
constexpr Stop kRamp[] = {{0, 28, 84, 44},      {48, 70, 140, 62},    {104, 150, 186, 90}, {150, 226, 208, 128},
                          {196, 168, 118, 68}, {232, 132, 112, 100}, {255, 250, 250, 250}};

// The light as the dot product's terms: shade = (gx * lx + gy * ly + lz) / |(gx, gy, 1)| / flat,
// gx and gy being the height differences across two cells times the exaggeration.
// Slopes turned away from the light keep this share of their colour.
constexpr float kAmbient = 0.45f;

// Five floats without padding, which lets tablesFor compare two of them byte by byte.
struct LightTerms {
    float lx, ly, lz, scale, flat;
};

// The default light (315, 45, 2) gives lx = ly = 0.5, lz = flat = 0.707 and scale = 1. Scale
// halves the exaggeration because a height difference spans two cells. Flat is the dot product on
// level ground; it is a divisor later, so the altitude has to be above the horizon.
LightTerms termsOf(const ReliefLight& light)
{
    const double az = light.azimuthDegrees * std::numbers::pi / 180;
    const double alt = light.altitudeDegrees * std::numbers::pi / 180;
    // Towards the light, in cell coordinates (x right, y down): azimuth 0 is up.
    const double towardX = std::sin(az) * std::cos(alt), towardY = -std::cos(az) * std::cos(alt), up = std::sin(alt);
    // The surface normal of heights h is (-dh/dx, -dh/dy, 1).
    return LightTerms{float(-towardX), float(-towardY), float(up), float(light.exaggeration / 2.0), float(up)};
}

// The shades as 64 levels from 0 to 1.4 and the colour of each height at each level: a cell's
// colour is two look-ups, the first by its two height differences.
constexpr int kLevels = 64;
// Level l stands for the shade l * 1.4 / 63, so level 45 is shade 1 and level ground keeps its
// ramp colour.
constexpr float kTopShade = 1.4f;

struct ShadeTables {
    LightTerms terms{};
    std::vector<uint8_t> level;  // by (gx + 255) * 511 + (gy + 255), the raw differences
    std::vector<uint32_t> colour;  // by value * kLevels + level
};

// Takes slopes already multiplied by scale. With the default light, (0, 0) gives 1, (1, 1) faces
// the light and gives about 1.22, and (-1, -1) has a negative dot product, cut to 0, which leaves
// the ambient 0.45.
float shadeOf(float a, float b, const LightTerms& t)
{
    const float dot = (a * t.lx + b * t.ly + t.lz) / std::sqrt(a * a + b * b + 1.0f);
    return std::min(kAmbient + (1.0f - kAmbient) * std::max(dot, 0.0f) / t.flat, kTopShade);
}

// Keeps the tables of the last light only, so repeated drawing with one light builds them once.
// The lock covers the check and the building; the reference returned lasts until a call with
// another light replaces the tables.
const ShadeTables& tablesFor(const LightTerms& t)
{
    static std::mutex guard;
    static std::unique_ptr<ShadeTables> made;
    const std::lock_guard<std::mutex> lock(guard);
    if (made && std::memcmp(&made->terms, &t, sizeof t) == 0)
        return *made;
    auto tables = std::make_unique<ShadeTables>();
    tables->terms = t;
    // Two bytes differ by -255 to 255, which is 511 cases an axis. Level ground sits in the
    // middle, at 255 * 511 + 255 = 130560.
    tables->level.resize(511 * 511);
    for (int gx = -255; gx <= 255; ++gx)
        for (int gy = -255; gy <= 255; ++gy) {
            const float shade = shadeOf(float(gx) * t.scale, float(gy) * t.scale, t);
            // Rounds to the nearest level: the ambient shade 0.45 becomes 20.25 and is stored as
            // 20.
            tables->level[size_t(gx + 255) * 511 + size_t(gy + 255)] =
                uint8_t(std::lround(shade / kTopShade * (kLevels - 1)));
        }
    tables->colour.resize(256 * kLevels);
    for (int v = 0; v < 256; ++v) {
        const QRgb c = reliefColour(v);
        for (int l = 0; l < kLevels; ++l) {
            const float shade = float(l) * kTopShade / (kLevels - 1);
            // The cap at 255 keeps a bright channel from spilling into the bits of the next one:
            // 250 at shade 1.4 would be about 350.
            tables->colour[size_t(v) * kLevels + size_t(l)] =
                0xff000000u | uint32_t(std::min(255, int(float(qRed(c)) * shade))) << 16 |
                uint32_t(std::min(255, int(float(qGreen(c)) * shade))) << 8 |
                uint32_t(std::min(255, int(float(qBlue(c)) * shade)));
        }
    }
    made = std::move(tables);
    return *made;
}

// Draws the inclusive rows top to bottom and columns left to right. The bounds must already be
// clipped to the layer and picture must be w x w, as nothing is checked here. Bands with separate
// rows can run at the same time, since a call writes only its own rows.
void renderRows(const uint8_t* cells, int32_t w, int32_t top, int32_t bottom, int32_t left, int32_t right,
                QImage& picture, const ShadeTables& tables)
{
    const uint8_t* level = tables.level.data();
    const uint32_t* colour = tables.colour.data();
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t* row = cells + int64_t(y) * w;
        // The first row serves as its own upper neighbour and the last as its own lower one, so no
        // row outside the layer is read.
        const uint8_t* up = cells + int64_t(std::max(y - 1, 0)) * w;
        const uint8_t* down = cells + int64_t(std::min(y + 1, w - 1)) * w;
        auto* out = reinterpret_cast<uint32_t*>(picture.scanLine(y));
        auto at = [&](int32_t x, int32_t l, int32_t r) {
            // Adding 255 here shifts both differences to 0..510, the index range of the level
            // table.
            const int gx = int(row[r]) - int(row[l]) + 255, gy = int(down[x]) - int(up[x]) + 255;
            out[x] = colour[size_t(row[x]) * kLevels + level[size_t(gx) * 511 + size_t(gy)]];
        };
        // The edge columns repeat their own cell; the inner ones need no clamping.
        int32_t x = left;
        if (x == 0 && x <= right) {
            at(0, 0, std::min(1, w - 1));
            ++x;
        }
        // Stops at w - 2, the last column with a right neighbour. The loop after it takes column w
        // - 1 when the rectangle reaches that far.
        const int32_t inner = std::min(right, w - 2);
        for (; x <= inner; ++x)
            at(x, x - 1, x + 1);
        for (; x <= right; ++x)
            at(x, std::max(x - 1, 0), std::min(x + 1, w - 1));
    }
}

}  // namespace

// Blends linearly in whole numbers between the two stops around value. Value 24 lies halfway from
// 0 to 48, so (28, 84, 44) and (70, 140, 62) give (49, 112, 53).
QRgb reliefColour(int value)
{
    // After this clamp the loop finds a stop for whatever was passed in, as the last one is 255.
    value = std::clamp(value, 0, 255);
    for (size_t i = 1; i < std::size(kRamp); ++i) {
        const Stop& a = kRamp[i - 1];
        const Stop& b = kRamp[i];
        if (value <= b.value) {
            const int span = b.value - a.value, at = value - a.value;
            return qRgb((a.r * (span - at) + b.r * at) / span, (a.g * (span - at) + b.g * at) / span,
                        (a.b * (span - at) + b.b * at) / span);
        }
    }
    return qRgb(kRamp[std::size(kRamp) - 1].r, kRamp[std::size(kRamp) - 1].g, kRamp[std::size(kRamp) - 1].b);
}

// Works the shade out directly, without the tables, so it is not rounded to one of the 64 levels.
// The gradients are raw height differences across two cells.
float reliefShade(int gradientX, int gradientY, const ReliefLight& light)
{
    const LightTerms t = termsOf(light);
    return shadeOf(float(gradientX) * t.scale, float(gradientY) * t.scale, t);
}

// Makes picture a 32-bit picture of w x w when it is not one; the part of rect to draw, empty
// when there is nothing to draw.
CellRect pictureFor(int32_t w, const CellRect& rect, QImage& picture)
{
    if (w <= 0)
        return {};
    // A new QImage starts with undefined pixels, so after a change of size only the part in rect
    // holds meaningful colours.
    if (picture.width() != w || picture.height() != w || picture.format() != QImage::Format_RGB32)
        picture = QImage(w, w, QImage::Format_RGB32);
    // A picture that could not be allocated is null and yields an empty rectangle, which makes the
    // callers return before they touch a scan line.
    return picture.isNull() ? CellRect{} : rect.clippedTo(w);
}

void renderRelief(const uint8_t* cells, int32_t w, const CellRect& rect, QImage& picture, const ReliefLight& light)
{
    const CellRect r = pictureFor(w, rect, picture);
    if (r.empty())
        return;
    const ShadeTables& t = tablesFor(termsOf(light));
    // Small rectangles (a brush's) on this thread; large ones in bands, one per core.
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    const int64_t perBand = 1 << 18;
    // One band for each full 262144 cells, at most one per core: a 2048 x 2048 layer allows 16
    // bands, so 8 cores get 8. Below two full bands it stays on this thread.
    const int32_t bands = int32_t(std::min<int64_t>(cores, std::max<int64_t>(1, r.cells() / perBand)));
    if (bands <= 1) {
        renderRows(cells, w, r.top, r.bottom, r.left, r.right, picture, t);
        return;
    }
    // scanLine detaches: do it once here, not in the workers.
    (void)picture.bits();
    std::vector<std::thread> workers;
    const int32_t rows = r.height();
    for (int32_t band = 1; band < bands; ++band) {
        // A band ends just before the next one starts, without gap or overlap: 10 rows in 3 bands
        // are rows 0-2, 3-5 and 6-9. The 64-bit product cannot overflow.
        const int32_t top = r.top + int32_t(int64_t(rows) * band / bands);
        const int32_t bottom = r.top + int32_t(int64_t(rows) * (band + 1) / bands) - 1;
        workers.emplace_back([=, &picture, &t] { renderRows(cells, w, top, bottom, r.left, r.right, picture, t); });
    }
    // Band 0 runs on the calling thread. The joins below must come before the return, because the
    // workers hold references to picture and to the tables.
    renderRows(cells, w, r.top, r.top + rows / bands - 1, r.left, r.right, picture, t);
    for (std::thread& worker : workers)
        worker.join();
}

void renderRamp(const uint8_t* cells, int32_t w, const CellRect& rect, QImage& picture)
{
    const CellRect r = pictureFor(w, rect, picture);
    if (r.empty())
        return;
    // The ramp is worked out once per value, which leaves one look-up per pixel.
    std::array<QRgb, 256> colours;
    for (int v = 0; v < 256; ++v)
        colours[size_t(v)] = reliefColour(v);
    for (int32_t y = r.top; y <= r.bottom; ++y) {
        const uint8_t* row = cells + int64_t(y) * w;
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int32_t x = r.left; x <= r.right; ++x)
            out[x] = colours[row[x]];
    }
}

// Slopes come from the cells directly beside the sampled one, not from the next sample, so a pixel
// has the same colour as in the full picture. Here rect counts sampled pixels, not cells.
void renderReliefSampled(const uint8_t* cells, int32_t w, int32_t step, const CellRect& rect, QImage& picture,
                         const ReliefLight& light)
{
    if (w <= 0 || step < 1)
        return;
    // Rounded up so the last partial step gets a pixel: w = 10 and step = 4 give 3 pixels, for
    // cells 0, 4 and 8. The last index times step therefore stays below w.
    const int32_t side = (w + step - 1) / step;
    if (picture.width() != side || picture.height() != side || picture.format() != QImage::Format_RGB32)
        picture = QImage(side, side, QImage::Format_RGB32);
    const CellRect r = rect.clippedTo(side);
    if (r.empty() || picture.isNull())
        return;
    const ShadeTables& t = tablesFor(termsOf(light));
    for (int32_t j = r.top; j <= r.bottom; ++j) {
        const int32_t y = j * step;
        const uint8_t* row = cells + int64_t(y) * w;
        const uint8_t* up = cells + int64_t(std::max(y - 1, 0)) * w;
        const uint8_t* down = cells + int64_t(std::min(y + 1, w - 1)) * w;
        auto* out = reinterpret_cast<uint32_t*>(picture.scanLine(j));
        for (int32_t i = r.left; i <= r.right; ++i) {
            const int32_t x = i * step;
            const int gx = int(row[std::min(x + 1, w - 1)]) - int(row[std::max(x - 1, 0)]) + 255;
            const int gy = int(down[x]) - int(up[x]) + 255;
            out[i] = t.colour[size_t(row[x]) * kLevels + t.level[size_t(gx) * 511 + size_t(gy)]];
        }
    }
}

// Keeps the pointer, not a copy: cells must stay alive until the next reset or clear. Ffull may
// keep old pixels, but clearing the flags means a tile is redrawn before it counts as drawn.
void ReliefCache::reset(const uint8_t* cells, int32_t w)
{
    Fcells = cells;
    Fw = cells ? w : 0;
    // Rounded up: a width of 300 needs 3 tiles, the last one partly outside the layer.
    FtilesAcross = (Fw + kTile - 1) / kTile;
    Fdrawn.assign(size_t(FtilesAcross) * size_t(FtilesAcross), false);
    Fsampled.clear();
}

const QImage& ReliefCache::full(const CellRect& rect)
{
    if (!valid())
        return Ffull;
    // Width changes only in reset, which also clears the flags, so a picture made here has no tile
    // marked as drawn.
    if (Ffull.width() != Fw || Ffull.height() != Fw || Ffull.format() != QImage::Format_RGB32)
        Ffull = QImage(Fw, Fw, QImage::Format_RGB32);
    const CellRect r = rect.clippedTo(Fw);
    if (r.empty())
        return Ffull;
    const CellRect tiles{r.left / kTile, r.top / kTile, r.right / kTile, r.bottom / kTile};
    bool noneDrawn = true;
    for (int32_t ty = tiles.top; ty <= tiles.bottom && noneDrawn; ++ty)
        for (int32_t tx = tiles.left; tx <= tiles.right && noneDrawn; ++tx)
            noneDrawn = !Fdrawn[size_t(ty) * size_t(FtilesAcross) + size_t(tx)];
    // Tiles at the right and bottom edge may reach past the layer; renderRelief clips them.
    if (noneDrawn) {
        // All at once, shared out among the cores.
        renderRelief(Fcells, Fw,
                     CellRect{tiles.left * kTile, tiles.top * kTile, tiles.right * kTile + kTile - 1,
                              tiles.bottom * kTile + kTile - 1},
                     Ffull, Flight);
        for (int32_t ty = tiles.top; ty <= tiles.bottom; ++ty)
            for (int32_t tx = tiles.left; tx <= tiles.right; ++tx)
                Fdrawn[size_t(ty) * size_t(FtilesAcross) + size_t(tx)] = true;
        return Ffull;
    }
    // The tiles not yet drawn, as runs of tiles along a row, in one call each.
    for (int32_t ty = r.top / kTile; ty <= r.bottom / kTile; ++ty) {
        int32_t tx = r.left / kTile;
        while (tx <= r.right / kTile) {
            if (Fdrawn[size_t(ty) * size_t(FtilesAcross) + size_t(tx)]) {
                ++tx;
                continue;
            }
            const int32_t first = tx;
            // Marks the run while walking it and leaves tx one past its end. A run of tiles 1 and
            // 2 ends with tx = 3 and draws columns 128 to 383.
            while (tx <= r.right / kTile && !Fdrawn[size_t(ty) * size_t(FtilesAcross) + size_t(tx)])
                Fdrawn[size_t(ty) * size_t(FtilesAcross) + size_t(tx++)] = true;
            renderRelief(Fcells, Fw, CellRect{first * kTile, ty * kTile, tx * kTile - 1, ty * kTile + kTile - 1}, Ffull,
                         Flight);
        }
    }
    return Ffull;
}

// The reference points into Fsampled, so it lasts only until a call with a new step or a reset.
// Without a valid layer the picture is null.
const QImage& ReliefCache::sampled(int32_t step)
{
    step = std::max(step, 1);
    for (const Sampled& s : Fsampled)
        if (s.step == step)
            return s.picture;
    // Keeps at most three steps and drops the one made first, however recently it was used.
    if (Fsampled.size() >= 3)
        Fsampled.erase(Fsampled.begin());
    Fsampled.push_back({step, QImage()});
    if (valid()) {
        const int32_t side = (Fw + step - 1) / step;
        renderReliefSampled(Fcells, Fw, step, CellRect::of(0, 0, side, side), Fsampled.back().picture, Flight);
    }
    return Fsampled.back().picture;
}

// Call it after the cells have been written, since it redraws from them at once. Tiles not yet
// drawn are skipped: they read the current cells when first asked for.
void ReliefCache::cellsChanged(const CellRect& rect)
{
    if (!valid())
        return;
    // A cell's shade follows its neighbours: one more cell around.
    const CellRect around = CellRect{rect.left - 1, rect.top - 1, rect.right + 1, rect.bottom + 1}.clippedTo(Fw);
    if (around.empty())
        return;
    for (int32_t ty = around.top / kTile; ty <= around.bottom / kTile; ++ty)
        for (int32_t tx = around.left / kTile; tx <= around.right / kTile; ++tx)
            if (Fdrawn[size_t(ty) * size_t(FtilesAcross) + size_t(tx)]) {
                const CellRect tile = CellRect::of(tx * kTile, ty * kTile, kTile, kTile);
                renderRelief(Fcells, Fw,
                             CellRect{std::max(tile.left, around.left), std::max(tile.top, around.top),
                                      std::min(tile.right, around.right), std::min(tile.bottom, around.bottom)},
                             Ffull, Flight);
            }
    for (Sampled& s : Fsampled) {
        const int32_t k = s.step;
        // The first pixel is rounded up and the last down, to take only samples inside the area.
        // With k = 4, cells 7 to 9 give pixel 2 (cell 8), while cells 5 to 7 give 2 to 1, which is
        // empty.
        const CellRect pixels{(around.left + k - 1) / k, (around.top + k - 1) / k, around.right / k, around.bottom / k};
        if (!pixels.empty())
            renderReliefSampled(Fcells, Fw, k, pixels, s.picture, Flight);
    }
}

namespace {

ValueCounts countPart(const uint8_t* cells, int64_t count)
{
    // Four tables side by side, so that runs of one value do not wait on one counter.
    std::array<std::array<int64_t, 256>, 4> part{};
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        ++part[0][cells[i]];
        ++part[1][cells[i + 1]];
        ++part[2][cells[i + 2]];
        ++part[3][cells[i + 3]];
    }
    // The up to three cells left over go to the first table; a count of 10 leaves two.
    for (; i < count; ++i)
        ++part[0][cells[i]];
    ValueCounts counts{};
    for (size_t v = 0; v < 256; ++v)
        counts[v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
    return counts;
}

}  // namespace

ValueCounts countValues(const uint8_t* cells, int64_t count)
{
    // A large layer in parts, one per core (a W = 2048 layer took several times longer to count
    // on one core than to show); a small one on this thread.
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    const int64_t perPart = 1 << 19;
    // One part for each full 524288 cells, at most one per core: 2048 x 2048 cells make up to 8
    // parts.
    const int64_t parts = std::min<int64_t>(cores, std::max<int64_t>(1, count / perPart));
    if (parts <= 1)
        return countPart(cells, count);
    // Sized before the threads start, so it never reallocates under them, and a worker writes only
    // its own element.
    std::vector<ValueCounts> counted(static_cast<size_t>(parts));
    std::vector<std::thread> workers;
    for (int64_t p = 1; p < parts; ++p) {
        const int64_t from = count * p / parts, to = count * (p + 1) / parts;
        workers.emplace_back([=, &counted] { counted[size_t(p)] = countPart(cells + from, to - from); });
    }
    // Ends at count / parts, exactly where part 1 begins.
    counted[0] = countPart(cells, count / parts);
    for (std::thread& worker : workers)
        worker.join();
    ValueCounts counts{};
    for (const ValueCounts& c : counted)
        for (size_t v = 0; v < 256; ++v)
            counts[v] += c[v];
    return counts;
}

}  // namespace mzqtools
