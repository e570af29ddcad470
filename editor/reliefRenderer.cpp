#include "reliefRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace mzqtools {

namespace {

struct Stop {
    int value;
    int r, g, b;
};
constexpr Stop kRamp[] = {{0, 28, 84, 44},      {48, 70, 140, 62},    {104, 150, 186, 90}, {150, 226, 208, 128},
                          {196, 168, 118, 68}, {232, 132, 112, 100}, {255, 250, 250, 250}};

struct Ramp {
    std::array<float, 256> r{}, g{}, b{};
    Ramp()
    {
        for (int v = 0; v < 256; ++v) {
            const QRgb c = reliefColour(v);
            r[size_t(v)] = float(qRed(c));
            g[size_t(v)] = float(qGreen(c));
            b[size_t(v)] = float(qBlue(c));
        }
    }
};

const Ramp& ramp()
{
    static const Ramp made;
    return made;
}

// The light as the dot product's terms: shade = (gx * lx + gy * ly + lz) / |(gx, gy, 1)| / flat,
// gx and gy being the height differences across two cells times the exaggeration.
// Slopes turned away from the light keep this share of their colour.
constexpr float kAmbient = 0.45f;

struct LightTerms {
    float lx, ly, lz, scale, flat;
};

LightTerms termsOf(const ReliefLight& light)
{
    const double az = light.azimuthDegrees * std::numbers::pi / 180;
    const double alt = light.altitudeDegrees * std::numbers::pi / 180;
    // Towards the light, in cell coordinates (x right, y down): azimuth 0 is up.
    const double towardX = std::sin(az) * std::cos(alt), towardY = -std::cos(az) * std::cos(alt), up = std::sin(alt);
    // The surface normal of heights h is (-dh/dx, -dh/dy, 1).
    return LightTerms{float(-towardX), float(-towardY), float(up), float(light.exaggeration / 2.0), float(up)};
}

void renderRows(const uint8_t* cells, int32_t w, int32_t top, int32_t bottom, int32_t left, int32_t right,
                QImage& picture, const LightTerms& t)
{
    const Ramp& colours = ramp();
    const int32_t width = right - left + 1;
    std::vector<float> gx(static_cast<size_t>(width)), gy(static_cast<size_t>(width));
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t* row = cells + int64_t(y) * w;
        const uint8_t* up = cells + int64_t(std::max(y - 1, 0)) * w;
        const uint8_t* down = cells + int64_t(std::min(y + 1, w - 1)) * w;
        for (int32_t x = left; x <= right; ++x) {
            const int32_t l = std::max(x - 1, 0), r = std::min(x + 1, w - 1);
            gx[size_t(x - left)] = float(int(row[r]) - int(row[l])) * t.scale;
            gy[size_t(x - left)] = float(int(down[x]) - int(up[x])) * t.scale;
        }
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y)) + left;
        for (int32_t i = 0; i < width; ++i) {
            const float a = gx[size_t(i)], b = gy[size_t(i)];
            const float dot = (a * t.lx + b * t.ly + t.lz) / std::sqrt(a * a + b * b + 1.0f);
            const float shade = std::min(kAmbient + (1.0f - kAmbient) * std::max(dot, 0.0f) / t.flat, 1.4f);
            const size_t v = row[left + i];
            const int red = std::min(255, int(colours.r[v] * shade));
            const int green = std::min(255, int(colours.g[v] * shade));
            const int blue = std::min(255, int(colours.b[v] * shade));
            out[i] = 0xff000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
        }
    }
}

}  // namespace

QRgb reliefColour(int value)
{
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

float reliefShade(int gradientX, int gradientY, const ReliefLight& light)
{
    const LightTerms t = termsOf(light);
    const float a = float(gradientX) * t.scale, b = float(gradientY) * t.scale;
    const float dot = (a * t.lx + b * t.ly + t.lz) / std::sqrt(a * a + b * b + 1.0f);
    return std::min(kAmbient + (1.0f - kAmbient) * std::max(dot, 0.0f) / t.flat, 1.4f);
}

void renderRelief(const uint8_t* cells, int32_t w, const CellRect& rect, QImage& picture, const ReliefLight& light)
{
    if (w <= 0)
        return;
    if (picture.width() != w || picture.height() != w || picture.format() != QImage::Format_RGB32)
        picture = QImage(w, w, QImage::Format_RGB32);
    const CellRect r = rect.clippedTo(w);
    if (r.empty() || picture.isNull())
        return;
    const LightTerms t = termsOf(light);
    // Small rectangles (a brush's) on this thread; large ones in bands, one per core.
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    const int64_t perBand = 1 << 18;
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
        const int32_t top = r.top + int32_t(int64_t(rows) * band / bands);
        const int32_t bottom = r.top + int32_t(int64_t(rows) * (band + 1) / bands) - 1;
        workers.emplace_back([=, &picture] { renderRows(cells, w, top, bottom, r.left, r.right, picture, t); });
    }
    renderRows(cells, w, r.top, r.top + rows / bands - 1, r.left, r.right, picture, t);
    for (std::thread& worker : workers)
        worker.join();
}

ValueCounts countValues(const uint8_t* cells, int64_t count)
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
    for (; i < count; ++i)
        ++part[0][cells[i]];
    ValueCounts counts{};
    for (size_t v = 0; v < 256; ++v)
        counts[v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
    return counts;
}

}  // namespace mzqtools
