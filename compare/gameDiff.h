// A structure-aware comparison of two loaded saved games, in the layout's own terms: facts and
// timeline values, player slots, map layers and the bitmap cell by cell, and the sections the
// tool does not interpret as byte ranges. Time linear in the images' size; memory independent of
// the number of differences (counts, boxes and a capped list of ranges, never lists of cells).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mzq {

class TmzqSavedGame;

// One value that differs: a fact, a timeline value or a field of a player slot.
struct FieldChange {
    int slot = -1;            // player slot 0 to 3, or -1 for a fact of the game
    std::string name;         // "Start year", "cash", ...
    bool text = false;        // 8-bit texts (as stored) rather than numbers
    std::string oldValue;     // a number in decimal, or the text's bytes
    std::string newValue;
    int64_t oldPosition = -1;  // where the value lies in each image; -1 when it has none
    int64_t newPosition = -1;
};

// The cells of one layer (or of the bitmap) that differ.
struct CellChange {
    std::string name;        // "Layer 3" or "Bitmap"
    std::string caption;     // the layer's caption; empty for the bitmap
    int layer = -1;          // 0 to 17, -1 for the bitmap
    int64_t cells = 0;       // number of cells that differ
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // their bounding box, inclusive
    // The largest change (absolute difference; the first such cell in row order). Layers only.
    int32_t largestX = 0, largestY = 0;
    int oldValue = 0, newValue = 0;
};

// Differing bytes at the same offset from the start of a section in each image.
struct ByteRange {
    int64_t oldStart = 0;
    int64_t newStart = 0;
    int64_t length = 0;
};

// A section whose bytes (those the tool does not interpret) differ, or whose length differs.
struct SectionChange {
    std::string name;
    int64_t oldStart = 0, oldLength = 0;
    int64_t newStart = 0, newLength = 0;
    std::vector<ByteRange> ranges;  // merged, the first kMaxRanges of them
    int64_t moreRanges = 0;         // how many more there are
    int64_t differingBytes = 0;     // within the bytes both sections have
    bool lengthsDiffer() const { return oldLength != newLength; }
    bool presentInBoth = true;      // false: one walk stopped before reaching it
};

struct GameDiff {
    static constexpr size_t kMaxRanges = 8;

    // Whether each game is whole (the model's verdict), and why not.
    bool oldComplete = true, newComplete = true;
    std::string oldIncompleteReason, newIncompleteReason;
    std::vector<FieldChange> fields;
    // Layers and bitmap are compared only when both maps have the same width and lie whole in
    // their data; otherwise layersNote says why not.
    bool layersComparable = true;
    std::string layersNote;
    // The bitmap is compared as far as both games hold it: bitmapNote says which cells were not
    // compared and why (empty when all were).
    int64_t bitmapCellsCompared = 0;
    std::string bitmapNote;
    std::vector<CellChange> layers;  // the layers that differ, in layer order, then the bitmap
    std::vector<SectionChange> sections;  // in file order

    bool equal() const
    {
        return fields.empty() && layers.empty() && sections.empty() && layersComparable && bitmapNote.empty();
    }
};

// Compares two games that both loaded.
GameDiff compareGames(const TmzqSavedGame& oldGame, const TmzqSavedGame& newGame);

// Cells of a W x W layer that differ, with their box and largest change; cells 0 when equal.
CellChange compareLayerCells(const uint8_t* oldCells, const uint8_t* newCells, int32_t width);
// The bits of a W x W bitmap (bit i of the section is cell i, lowest bit of each byte first),
// the first cells of them only: those that lie in the first heldBytes bytes (all when negative).
CellChange compareBitmapCells(const uint8_t* oldBits, const uint8_t* newBits, int32_t width, int64_t heldBytes = -1);

}  // namespace mzq
