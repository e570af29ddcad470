// The one walk of the saved-game layout. It moves from section to section by the lengths, counts
// and markers that decide how far, exactly as the model's load does (bytes past the end read as
// zero, skips may carry the position past the end), and yields what it found: the start of every
// section, the failure that ended it, and, when asked, every section with its parts as far as
// they lie wholly within the data. The model's pointer setting, its completeness check, the layout
// listing (mzqsg sections) and the comparison of two games all take their layout from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "memoryStream.h"

namespace mzq {

struct Tpointers;

enum class PartKind {
    Field,   // a value the tool reads: a count, a length, a year, an amount
    Text,    // an 8-bit text the tool reads
    Bytes,   // bytes the tool moves over (their lengths may be read, their content is not)
    Layer,   // one map layer, W x W cells of one byte
    Bitmap,  // W x W bits, one per map cell
};

// [start, end) in the uncompressed image.
struct LayoutPart {
    std::string name;   // unique within the layout where a value lives ("Slot 0 name", "Record 1 cash")
    int64_t start = 0;
    int64_t end = 0;
    PartKind kind = PartKind::Bytes;
    std::string holds;  // what it holds, as UTF-8 text: a value, a count, a caption
    int64_t length() const { return end - start; }
};

struct LayoutSection {
    std::string name;
    int64_t start = 0;
    int64_t end = 0;
    std::string holds;  // the counts the walk read
    std::vector<LayoutPart> parts;  // back to back, covering [start, end)
    int64_t length() const { return end - start; }
};

// A stretch of the walked layout as the completeness check names it, from one recorded position
// to the next; placed is false where the map width leaves the positions no meaning.
struct LayoutSpan {
    const char* name;
    int64_t start = 0;
    int64_t end = 0;
    bool placed = true;
};

// A section start the walk recorded, in the order it recorded them (the model logs each).
struct PointerSet {
    const char* what;  // "players", "scenario name" ... as the log line names it
    int64_t position = 0;
};

struct LayoutWalk {
    // The model's side: the starts recorded, the failure line that ended the walk (empty when it
    // reached the industries section), and where the position was left.
    std::vector<PointerSet> pointers;
    bool finished = false;
    std::string failure;
    int64_t failedAt = 0;  // the position when it failed
    int64_t position = 0;
    int32_t mapWidth = 0;  // as the walk read it (0 when it never got there)
    // After a finished walk: the stretches from the scenario file name to the industries section.
    std::vector<LayoutSpan> spans;

    // The listing, when asked for: sections back to back from position 0, each part wholly within
    // the data. complete: the listing reached the end of the data; otherwise where and why it
    // stopped (the data ends inside a part, a negative length, a map width the layout's 32-bit
    // sizes cannot hold, or the failure that ended the walk).
    std::vector<LayoutSection> sections;
    bool complete = false;
    int64_t stoppedAt = 0;
    std::string stopReason;

    // Stores the recorded starts in p (the others stay as they are; cities is 0).
    void recordIn(Tpointers& p) const;
};

// Walks image from its start. listing: also list every section and part. The walk reads through
// the image's past-the-end mark as the stream helpers do, and changes nothing else.
LayoutWalk walkLayout(const TMemoryStream& image, bool listing);

// The repeating shapes of a financial record from position on, as the walk moves over them; the
// player reader walks them again. Each returns false with failure set ("Negative length at
// position : N", "Walk passed the end of the data at position : N") when the walk cannot go on,
// and leaves position where it stopped.
bool walkCountedRun(const TMemoryStream& image, int64_t& position, int64_t extra, std::string& failure);
bool walkCountedEntryList(const TMemoryStream& image, int64_t& position, std::string& failure);
void walkFixedEntryList(const TMemoryStream& image, int64_t& position);
bool walkBlockChain(const TMemoryStream& image, int64_t& position, std::string& failure);

}  // namespace mzq
