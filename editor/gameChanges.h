// What saving would change: the facts and the map layers of the edited image against the image
// of the file as it was loaded, and whether it may be saved at all. Plain C++ over the model, so
// benchmarks and tests need no window.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "unitMZQSavedGame.h"

namespace mzqeditor {

// The editable facts of a game, as they stood when it was loaded or last saved.
struct GameFacts {
    int32_t startYear = 0;
    int32_t endYear = 0;
    int32_t currentMonth = 0;
    int32_t currentYear = 0;
    std::array<int32_t, mzq::kPlayerSlots> cash{};
    std::array<bool, mzq::kPlayerSlots> hasCash{};  // the slot has a financial record
    std::array<std::string, mzq::kPlayerSlots> names{};
};
GameFacts factsOf(const mzq::TmzqSavedGame& sg);
// Whether the last load read a financial record for slot (and so recorded where its cash lies).
bool hasFinancialRecord(const mzq::TmzqSavedGame& sg, int slot);
// Whether the model holds a whole game that may be saved; why not, otherwise.
bool gameCanBeSaved(const mzq::TmzqSavedGame& sg, std::string& why);

struct FactChange {
    std::string what;  // "Start year", "Cash of Ada (slot 0)"
    int32_t was = 0;
    int32_t now = 0;
};

// The cells of one layer that differ, with the smallest rectangle that holds them all.
struct LayerChange {
    int layer = 0;
    int64_t cells = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // inclusive
};

struct GameChanges {
    std::vector<FactChange> facts;
    std::vector<LayerChange> layers;
    // Bytes that differ outside the facts and the layers (none when only the editor wrote).
    int64_t otherBytes = 0;
    bool sizeDiffers = false;
    bool empty() const { return facts.empty() && layers.empty() && otherBytes == 0 && !sizeDiffers; }
};

// Compares the edited game with the image and facts it had on disk, in one pass over the images:
// unchanged bytes and layer rows cost a memcmp, a changed row one more pass.
GameChanges compareWithBaseline(const mzq::TmzqSavedGame& sg, const uint8_t* baseline, int64_t baselineSize,
                                const GameFacts& baselineFacts);

// How the cells of layer num of width w differ between two layer-sized buffers.
LayerChange compareLayer(int num, const uint8_t* was, const uint8_t* now, int32_t w);

// One line per change: "Start year: 1830 → 1850", "Layer 0 Game height map: 12 cells changed
// in x 3 to 9, y 0 to 4".
std::vector<std::string> describeChanges(const GameChanges& changes);

// Saving over a file another program changed since it was loaded. theirs: the file as loaded
// against the file on disk now; overDisk: the file on disk now against the edited game, which is
// what the save writes. One line for each of the other program's changes that the save puts back:
// "Current year on disk 1890 → 1883", "Layer 3 Original texture map on disk: 12 cells put
// back in x 0 to 5, y 1 to 2", "4 other bytes on disk put back".
std::vector<std::string> describeUndoneOnDisk(const GameChanges& theirs, const GameChanges& overDisk);

// Whether two sets of changes touch the same fact or the same layer (other bytes of both count
// as the same place).
bool changesOverlap(const GameChanges& a, const GameChanges& b);

}  // namespace mzqeditor
