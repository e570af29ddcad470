/*
 * Changes one map layer's bytes in place and turns each finished operation into a compact record
 * that can be replayed in both directions. The brushes, rectangle operations, paste and flood fill
 * write through LayerEditRecorder::set, which saves a cell's old value at its first write;
 * finish() compares the saved values with the layer and keeps the differences as runs, and
 * LayerEdit::apply copies either side of them back. The recorder works on the caller's buffer,
 * which must outlive its use. Neither get nor set checks coordinates, so callers clip first.
 */
#include "layerEdit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace mzqtools {

namespace {

// Takes an int so that a sum such as 250 + 8 = 258 ends at 255; narrowed to a byte first, it would
// wrap to 2.
uint8_t clampCell(int value)
{
    return uint8_t(std::clamp(value, 0, 255));
}

}  // namespace

void CellRect::add(int32_t x, int32_t y)
{
    // The first cell replaces the edges instead of being merged with them: the default left = 0
    // and top = 0 would otherwise stretch the bounds to the layer's corner.
    if (empty()) {
        left = right = x;
        top = bottom = y;
        return;
    }
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
}

void CellRect::add(const CellRect& other)
{
    if (other.empty())
        return;
    add(other.left, other.top);
    add(other.right, other.bottom);
}

CellRect CellRect::clippedTo(int32_t w) const
{
    // The layer is square, so w limits both axes. With w = 64, columns -3 to 5 become 0 to 5,
    // while 70 to 80 become 70 to 63, which is empty; empty results are returned as the default
    // rectangle so that they compare equal.
    CellRect r{std::max(left, 0), std::max(top, 0), std::min(right, w - 1), std::min(bottom, w - 1)};
    return r.empty() ? CellRect{} : r;
}

// ---- the record ----

size_t LayerEdit::memoryBytes() const
{
    return sizeof(*this) + Fruns.capacity() * sizeof(Run) + Fbefore.capacity() + Fafter.capacity();
}

// The runs hold indices already computed as y * w + x, so the cells must belong to a layer of the
// width the edit was recorded on.
void LayerEdit::apply(uint8_t* cells, int32_t w, bool forward) const
{
    (void)w;
    const std::vector<uint8_t>& values = forward ? Fafter : Fbefore;
    // A run has no offset into the values; at is the sum of the lengths before it, so the runs
    // must be walked in recorded order.
    size_t at = 0;
    for (const Run& run : Fruns) {
        std::memcpy(cells + run.index, values.data() + at, size_t(run.length));
        at += size_t(run.length);
    }
}

// Expects counts that match the layer before the step. A cell going from 10 to 18 takes one from
// counts[10] and adds one to counts[18], so the total stays the same.
void LayerEdit::shiftCounts(std::array<int64_t, 256>& counts, bool forward) const
{
    const std::vector<uint8_t>& from = forward ? Fbefore : Fafter;
    const std::vector<uint8_t>& to = forward ? Fafter : Fbefore;
    for (size_t i = 0; i < from.size(); ++i) {
        --counts[from[i]];
        ++counts[to[i]];
    }
}

// An entry of before has meaning where its touched bit is set. The 64 columns fill one 64-bit word
// exactly, so a larger tile would need a wider mask.
struct LayerEditRecorder::Tile {
    std::array<uint8_t, kTile * kTile> before;
    std::array<uint64_t, kTile> touched{};  // one word per row of the tile, bit x for column x
};

// The tile count is rounded up: w = 100 gives (100 + 63) / 64 = 2 across, so 4 slots, all null
// until a cell in them is set. Ftiles is sized from FtilesAcross, which must stay declared before
// it.
LayerEditRecorder::LayerEditRecorder(uint8_t* cells, int32_t w)
    : Fcells(cells), Fw(w), FtilesAcross((w + kTile - 1) / kTile),
      Ftiles(size_t(FtilesAcross) * size_t(FtilesAcross))
{
}

// Defaulted here because unique_ptr needs the complete Tile to delete it, and the header just
// declares that type.
LayerEditRecorder::~LayerEditRecorder() = default;

LayerEditRecorder::Tile& LayerEditRecorder::tileFor(int32_t tx, int32_t ty)
{
    std::unique_ptr<Tile>& tile = Ftiles[size_t(ty) * size_t(FtilesAcross) + size_t(tx)];
    if (!tile)
        tile = std::make_unique<Tile>();
    return *tile;
}

// Cell (70, 130) lies in tile (1, 2), at column 6 of its row 2.
void LayerEditRecorder::set(int32_t x, int32_t y, uint8_t value)
{
    uint8_t& cell = Fcells[int64_t(y) * Fw + x];
    Tile& tile = tileFor(x >> kTileShift, y >> kTileShift);
    const int32_t row = y & (kTile - 1), column = x & (kTile - 1);
    const uint64_t bit = uint64_t(1) << column;
    // Just the first write saves the old value. The dabs of a stroke overlap, and saving again
    // would make a half-painted value the one that undo restores. The save must also come before
    // the cell is overwritten below.
    if (!(tile.touched[size_t(row)] & bit)) {
        tile.touched[size_t(row)] |= bit;
        tile.before[size_t(row * kTile + column)] = cell;
        Ftouched.add(x, y);
    }
    cell = value;
    Fdirty.add(x, y);
}

CellRect LayerEditRecorder::takeDirty()
{
    const CellRect dirty = Fdirty;
    Fdirty = CellRect{};
    return dirty;
}

// Walks whole layer rows across the tiles rather than tile by tile, so that indices rise steadily
// and a run can cross a tile's edge. Afterwards the recorder is ready for another operation.
LayerEdit LayerEditRecorder::finish()
{
    LayerEdit edit;
    if (Ftouched.empty())
        return edit;
    int lowest = 255, highest = 0;
    const int32_t firstTile = Ftouched.left >> kTileShift, lastTile = Ftouched.right >> kTileShift;
    for (int32_t y = Ftouched.top; y <= Ftouched.bottom; ++y) {
        const int32_t ty = y >> kTileShift, row = y & (kTile - 1);
        for (int32_t tx = firstTile; tx <= lastTile; ++tx) {
            const Tile* tile = Ftiles[size_t(ty) * size_t(FtilesAcross) + size_t(tx)].get();
            if (!tile)
                continue;
            // Each turn clears the lowest set bit, so columns come in rising order: bits 10100
            // give column 2, then 4.
            for (uint64_t bits = tile->touched[size_t(row)]; bits != 0; bits &= bits - 1) {
                const int column = std::countr_zero(bits);
                const int32_t x = (tx << kTileShift) + column;
                const int64_t index = int64_t(y) * Fw + x;
                const uint8_t was = tile->before[size_t(row * kTile + column)], now = Fcells[index];
                // A cell painted and then brought back to its first value is left out of the
                // record.
                if (was == now)
                    continue;
                // The test is on the index alone, so a run may go on from the last cell of a row
                // into the first of the next; the cells adjoin in memory, and apply copies them in
                // one piece.
                if (!edit.Fruns.empty() && edit.Fruns.back().index + edit.Fruns.back().length == index)
                    ++edit.Fruns.back().length;
                else
                    edit.Fruns.push_back({index, 1});
                edit.Fbefore.push_back(was);
                edit.Fafter.push_back(now);
                edit.Fbounds.add(x, y);
                lowest = std::min<int>(lowest, now);
                highest = std::max<int>(highest, now);
            }
        }
    }
    // With no change the extremes are still 255 and 0, which would be a false range, so the fields
    // keep their zeros.
    if (!edit.empty()) {
        edit.FlowestAfter = uint8_t(lowest);
        edit.FhighestAfter = uint8_t(highest);
    }
    edit.Fruns.shrink_to_fit();
    edit.Fbefore.shrink_to_fit();
    edit.Fafter.shrink_to_fit();
    // Clearing first destroys the tiles; resize alone would keep them and their touched bits.
    // Fdirty is not reset here, just by takeDirty().
    Ftiles.clear();
    Ftiles.resize(size_t(FtilesAcross) * size_t(FtilesAcross));
    Ftouched = CellRect{};
    return edit;
}

// ---- brushes ----

CellRect dabSquare(int32_t cx, int32_t cy, int32_t size)
{
    // An even size reaches one cell further left and up: size 4 at cell 10 covers 8 to 11, size 5
    // covers 8 to 12.
    return CellRect::of(cx - size / 2, cy - size / 2, size, size);
}

bool underDab(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t size, BrushShape shape)
{
    const CellRect square = dabSquare(cx, cy, size);
    if (!square.contains(x, y))
        return false;
    if (shape == BrushShape::square)
        return true;
    // Twice the distance from the square's centre to the cell's centre, in whole numbers.
    const int64_t dx = 2 * int64_t(x - square.left) + 1 - size, dy = 2 * int64_t(y - square.top) + 1 - size;
    // For size 4 the corner has dx = dy = -3, and 18 > 16 leaves it out; its neighbour with -1 and
    // -3 gives 10 and is in. For size 3 the corner gives 8 <= 9, so that brush is a full square.
    return dx * dx + dy * dy <= int64_t(size) * size;
}

int noiseAt(int32_t x, int32_t y, uint32_t seed, int strength)
{
    uint64_t h = (uint64_t(uint32_t(x)) << 32 | uint32_t(y)) ^ (uint64_t(seed) * 0x9E3779B97F4A7C15ull);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    // The result depends on nothing but the arguments, so overlapping dabs with one seed push a
    // cell the same way each time. Strength 8 takes the remainder by 17, 0 to 16, and shifts it to
    // -8 to 8.
    return int(h % uint64_t(2 * strength + 1)) - strength;
}

void applyDab(LayerEditRecorder& layer, const BrushSettings& brush, int32_t cx, int32_t cy)
{
    const int32_t w = layer.width();
    const int32_t size = std::clamp(brush.size, kMinBrushSize, kMaxBrushSize);
    const int strength = std::clamp(brush.strength, 1, 255);
    const CellRect square = dabSquare(cx, cy, size).clippedTo(w);
    if (square.empty())
        return;
    // Smooth reads the layer as it was before this dab: a copy of the square and its border.
    std::vector<uint8_t> before;
    CellRect around;
    if (brush.kind == Brush::smooth) {
        around = CellRect{square.left - 1, square.top - 1, square.right + 1, square.bottom + 1}.clippedTo(w);
        // copyCells clips again, which changes nothing here, so its row length equals
        // around.width(), the stride beforeAt uses.
        before = copyCells(layer.cells(), w, around);
    }
    auto beforeAt = [&](int32_t x, int32_t y) {
        return int(before[size_t(y - around.top) * size_t(around.width()) + size_t(x - around.left)]);
    };
    for (int32_t y = square.top; y <= square.bottom; ++y) {
        for (int32_t x = square.left; x <= square.right; ++x) {
            // Tested against the unclipped centre and size, so a dab over the layer's edge keeps
            // its shape.
            if (!underDab(x, y, cx, cy, size, brush.shape))
                continue;
            const int v = layer.get(x, y);
            int now = v;
            switch (brush.kind) {
            case Brush::raise: now = v + strength; break;
            case Brush::lower: now = v - strength; break;
            case Brush::setValue: now = brush.value; break;
            case Brush::flatten:
                // Stops at the target instead of stepping past it: 100 toward 105 with strength 8
                // gives 105, not 108.
                now = v < brush.flattenTo ? std::min<int>(brush.flattenTo, v + strength)
                                          : std::max<int>(brush.flattenTo, v - strength);
                break;
            case Brush::noise: now = v + noiseAt(x, y, brush.seed, strength); break;
            case Brush::smooth: {
                int sum = 0, count = 0;
                for (int32_t ny = std::max(y - 1, around.top); ny <= std::min(y + 1, around.bottom); ++ny)
                    for (int32_t nx = std::max(x - 1, around.left); nx <= std::min(x + 1, around.right); ++nx) {
                        sum += beforeAt(nx, ny);
                        ++count;
                    }
                // Adding half the count rounds to nearest: 14 over 9 cells gives 18 / 9 = 2. At a
                // corner of the layer the count is 4, along an edge 6.
                const int mean = (sum + count / 2) / count;
                // The division cuts toward zero, so at strength 8 a difference of 31 moves nothing
                // (248 / 255) and one of 32 moves the cell by 1.
                now = beforeAt(x, y) + (mean - beforeAt(x, y)) * strength / 255;
                break;
            }
            }
            const uint8_t value = clampCell(now);
            if (value != v)
                layer.set(x, y, value);
        }
    }
}

void applyStrokeSegment(LayerEditRecorder& layer, const BrushSettings& brush, int32_t x0, int32_t y0, int32_t x1,
                        int32_t y1)
{
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    const int64_t distance = std::max(std::llabs(dx), std::llabs(dy));
    // A move within the same cell adds no dab, so a pointer that hardly moves does not build up
    // the effect.
    if (distance == 0)
        return;
    const int64_t spacing = std::max<int64_t>(1, std::clamp(brush.size, kMinBrushSize, kMaxBrushSize) / 4);
    // Rounded up so that the last step lands on the end. Size 16 gives spacing 4; a distance of 10
    // then takes 3 steps, with dabs at 3, 7 and 10.
    const int64_t steps = (distance + spacing - 1) / spacing;
    for (int64_t i = 1; i <= steps; ++i) {
        // Rounded to the nearest cell, halves away from the start.
        auto along = [&](int64_t d) {
            const int64_t scaled = 2 * d * i;
            return scaled >= 0 ? (scaled + steps) / (2 * steps) : -((-scaled + steps) / (2 * steps));
        };
        applyDab(layer, brush, int32_t(x0 + along(dx)), int32_t(y0 + along(dy)));
    }
}

// ---- the selection ----

void fillRect(LayerEditRecorder& layer, const CellRect& rect, uint8_t value)
{
    // A rectangle off the layer comes back with bottom = -1, so the loops do not run.
    const CellRect r = rect.clippedTo(layer.width());
    for (int32_t y = r.top; y <= r.bottom; ++y)
        for (int32_t x = r.left; x <= r.right; ++x)
            if (layer.get(x, y) != value)
                layer.set(x, y, value);
}

void addToRect(LayerEditRecorder& layer, const CellRect& rect, int amount)
{
    const CellRect r = rect.clippedTo(layer.width());
    for (int32_t y = r.top; y <= r.bottom; ++y)
        for (int32_t x = r.left; x <= r.right; ++x) {
            // Clamping loses differences: 250 and 252 raised by 8 both become 255, and lowering by
            // 8 gives 247 for both. The record is what brings the old values back.
            const uint8_t now = clampCell(layer.get(x, y) + amount);
            if (now != layer.get(x, y))
                layer.set(x, y, now);
        }
}

void pasteCells(LayerEditRecorder& layer, int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* cells)
{
    const CellRect r = CellRect::of(x, y, width, height).clippedTo(layer.width());
    for (int32_t cy = r.top; cy <= r.bottom; ++cy)
        for (int32_t cx = r.left; cx <= r.right; ++cx) {
            // Indexed from the unclipped corner and width, so a region pasted at x = -2 starts
            // with its column 2. The buffer must hold width * height bytes.
            const uint8_t value = cells[size_t(cy - y) * size_t(width) + size_t(cx - x)];
            if (layer.get(cx, cy) != value)
                layer.set(cx, cy, value);
        }
}

std::vector<uint8_t> copyCells(const uint8_t* cells, int32_t w, const CellRect& rect)
{
    const CellRect r = rect.clippedTo(w);
    std::vector<uint8_t> out(size_t(r.cells()));
    for (int32_t y = r.top; y <= r.bottom; ++y)
        std::memcpy(out.data() + size_t(y - r.top) * size_t(r.width()), cells + int64_t(y) * w + r.left,
                    size_t(r.width()));
    return out;
}

void floodFill(LayerEditRecorder& layer, int32_t x, int32_t y, uint8_t value)
{
    const int32_t w = layer.width();
    if (x < 0 || y < 0 || x >= w || y >= w)
        return;
    const uint8_t from = layer.get(x, y);
    // Without this return the fill would not end: cells it had set would still match from and be
    // pushed again.
    if (from == value)
        return;
    // Spans of a row: each popped seed is widened to its whole run of equal cells, which is set
    // (so it is never seen again), and the rows above and below are searched along it.
    std::vector<std::pair<int32_t, int32_t>> seeds{{x, y}};
    while (!seeds.empty()) {
        const auto [sx, sy] = seeds.back();
        seeds.pop_back();
        // A cell can be pushed from the row above and the row below before it is filled; the later
        // seed is dropped here.
        if (layer.get(sx, sy) != from)
            continue;
        int32_t left = sx, right = sx;
        while (left > 0 && layer.get(left - 1, sy) == from)
            --left;
        while (right < w - 1 && layer.get(right + 1, sy) == from)
            ++right;
        for (int32_t cx = left; cx <= right; ++cx)
            layer.set(cx, sy, value);
        for (const int32_t ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= w)
                continue;
            bool inRun = false;
            for (int32_t cx = left; cx <= right; ++cx) {
                const bool same = layer.get(cx, ny) == from;
                // One seed for each run is enough, since the seed is widened when popped: matching
                // cells at 2 to 5 and 8 push 2 and 8.
                if (same && !inRun)
                    seeds.emplace_back(cx, ny);
                inRun = same;
            }
        }
    }
}

}  // namespace mzqtools
