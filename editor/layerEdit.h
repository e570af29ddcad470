// Cell edits of one map layer: what the editor's tools do to the cells (brush dabs, fills,
// rectangle operations, pastes) and the record of one operation that undo and redo replay.
// Plain C++ over a layer's W x W bytes, row after row; no toolkit.
//
// A record keeps only the cells the operation changed, as runs of neighbouring cells of a row,
// each with its values before and after: its size follows the cells changed, not the layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mzqtools {

// A rectangle of cells, edges inclusive; empty while right < left.
struct CellRect {
    int32_t left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left || bottom < top; }
    int32_t width() const { return empty() ? 0 : right - left + 1; }
    int32_t height() const { return empty() ? 0 : bottom - top + 1; }
    int64_t cells() const { return int64_t(width()) * height(); }
    bool contains(int32_t x, int32_t y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    void add(int32_t x, int32_t y);
    void add(const CellRect& other);
    // The part that lies on a layer w cells wide.
    CellRect clippedTo(int32_t w) const;
    static CellRect of(int32_t left, int32_t top, int32_t width, int32_t height)
    {
        return CellRect{left, top, left + width - 1, top + height - 1};
    }
    bool operator==(const CellRect&) const = default;
};

// The changed cells of one operation on one layer.
class LayerEdit {
public:
    int64_t cellCount() const { return int64_t(Fbefore.size()); }
    bool empty() const { return Fbefore.empty(); }
    CellRect bounds() const { return Fbounds; }
    // The smallest and largest value the changed cells took (0 and 0 when none changed).
    uint8_t lowestAfter() const { return FlowestAfter; }
    uint8_t highestAfter() const { return FhighestAfter; }
    // Bytes this record holds (its vectors' capacities and itself).
    size_t memoryBytes() const;
    // Writes the values after the operation (forward) or before it into the cells of a layer w wide.
    void apply(uint8_t* cells, int32_t w, bool forward) const;
    // Moves the changed cells in counts (cells per value) from their old values to their new ones
    // (forward) or back.
    void shiftCounts(std::array<int64_t, 256>& counts, bool forward) const;

private:
    friend class LayerEditRecorder;
    struct Run {
        int64_t index;   // y * w + x of the run's first cell
        int32_t length;  // cells
    };
    std::vector<Run> Fruns;
    std::vector<uint8_t> Fbefore, Fafter;  // the runs' cells, one after another
    CellRect Fbounds;
    uint8_t FlowestAfter = 0, FhighestAfter = 0;
};

// Changes the cells of a layer in place and remembers the first value of every cell it sets, in
// tiles of 64 x 64 cells taken as they are first touched; finish() turns that into a LayerEdit of
// the cells whose value really changed.
class LayerEditRecorder {
public:
    LayerEditRecorder(uint8_t* cells, int32_t w);
    ~LayerEditRecorder();
    LayerEditRecorder(const LayerEditRecorder&) = delete;
    LayerEditRecorder& operator=(const LayerEditRecorder&) = delete;

    int32_t width() const { return Fw; }
    uint8_t get(int32_t x, int32_t y) const { return Fcells[int64_t(y) * Fw + x]; }
    void set(int32_t x, int32_t y, uint8_t value);
    const uint8_t* cells() const { return Fcells; }
    // The cells set since the last call (their bounding rectangle), for repainting them.
    CellRect takeDirty();
    // The cells set so far, which held another value before.
    LayerEdit finish();

private:
    static constexpr int kTileShift = 6;
    static constexpr int32_t kTile = 1 << kTileShift;
    struct Tile;
    Tile& tileFor(int32_t tx, int32_t ty);

    uint8_t* Fcells;
    int32_t Fw;
    int32_t FtilesAcross;
    std::vector<std::unique_ptr<Tile>> Ftiles;
    CellRect Fdirty;
    CellRect Ftouched;
};

enum class Brush { raise, lower, smooth, flatten, setValue, noise };
enum class BrushShape { round, square };

inline constexpr int32_t kMinBrushSize = 1;
inline constexpr int32_t kMaxBrushSize = 256;

struct BrushSettings {
    Brush kind = Brush::raise;
    int32_t size = 16;         // cells across, kMinBrushSize to kMaxBrushSize
    BrushShape shape = BrushShape::round;
    int strength = 8;          // 1 to 255: the step of Raise, Lower, Flatten and Noise, Smooth's share of 255
    uint8_t value = 128;       // what Set value writes
    uint8_t flattenTo = 0;     // Flatten's target: the value under the stroke's first cell
    uint32_t seed = 0;         // Noise: the same seed gives the same noise
};

// The square of cells a dab centred on cell (cx, cy) covers: size cells across, from cx - size / 2.
CellRect dabSquare(int32_t cx, int32_t cy, int32_t size);
// Whether cell (x, y) is under a dab centred on (cx, cy): every cell of the square for a square
// brush; for a round one, those whose centre lies within size / 2 of the square's centre.
bool underDab(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t size, BrushShape shape);
// Noise's change of cell (x, y): from -strength to +strength, fixed by the seed.
int noiseAt(int32_t x, int32_t y, uint32_t seed, int strength);

// One dab of the brush at (cx, cy), clipped to the layer. Values clamp to 0..255. Smooth moves each
// cell toward the rounded mean of its 3 x 3 neighbourhood on the layer as it was before the dab,
// by strength / 255 of the way (rounded toward the cell's value).
void applyDab(LayerEditRecorder& layer, const BrushSettings& brush, int32_t cx, int32_t cy);
// The dabs of a stroke from (x0, y0) to (x1, y1), (x0, y0) itself excluded: one every
// max(1, size / 4) cells along the line, and one at (x1, y1).
void applyStrokeSegment(LayerEditRecorder& layer, const BrushSettings& brush, int32_t x0, int32_t y0, int32_t x1,
                        int32_t y1);

// The selection's operations, clipped to the layer.
void fillRect(LayerEditRecorder& layer, const CellRect& rect, uint8_t value);
// Adds amount (negative lowers) to every cell, clamped to 0..255.
void addToRect(LayerEditRecorder& layer, const CellRect& rect, int amount);
// Writes a region of width x height cells (row after row) with its top-left cell at (x, y).
void pasteCells(LayerEditRecorder& layer, int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* cells);
// The cells of rect (clipped to the layer), row after row.
std::vector<uint8_t> copyCells(const uint8_t* cells, int32_t w, const CellRect& rect);
// Sets the connected area of cells (through their four edges) that hold the value of cell (x, y).
void floodFill(LayerEditRecorder& layer, int32_t x, int32_t y, uint8_t value);

}  // namespace mzqtools
