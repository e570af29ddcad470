// The large buffers' own memory on Linux: mappings of whole huge pages apart from malloc's heap, so
// that a buffer grows by moving its pages (mremap) and goes back to the system whole; and a small
// process-wide store of freed ones. The first touch of a fresh page (the kernel clearing it) costs
// more than filling it, so a load that follows another (the window moving through a folder, the
// folder details, mzqsg info over several games) fills memory that is already there instead.
// Elsewhere (Windows, the address sanitizer's build, which checks malloc's buffers) nothing here
// is used: available() is false and take gives nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mzq::hugeMappings {

inline constexpr size_t kHugePage = size_t(2) << 20;

// At most this many freed mappings of at most this many bytes together are kept. The buffers a
// load of a W = 2048 game frees (a 76 MB image, its 5 MB compressed file, layer pictures of 4 MiB)
// fit twice over, so the next load of such a game maps nothing fresh even while the last one is
// still held; bigger games (a W = 4096 image is some 300 MB) map fresh memory as before. An idle
// process holds no more than this beyond what it uses.
inline constexpr int kKeptMost = 8;
inline constexpr size_t kKeptBytesMost = size_t(160) << 20;

// Whether large buffers are mappings of our own here.
bool available();

struct Mapping {
    uint8_t* data = nullptr;  // null when the system has no memory for it
    bool fresh = false;       // newly mapped: its pages are yet to be supplied (and zero); else reused, not zero
};

// A mapping of length bytes (a multiple of kHugePage), aligned to a huge page and asked for huge
// pages: the smallest kept one that is large enough (the rest of it stays kept), else a fresh one.
Mapping take(size_t length);
// The mapping moved or grown to newLength (its bytes kept, the new ones uninitialised); null when the
// system cannot, the old mapping then unchanged.
uint8_t* grow(uint8_t* data, size_t oldLength, size_t newLength);
// Hands a mapping of take's back: kept within the bounds above (the oldest kept go first to make
// room), else returned to the system.
void give(uint8_t* data, size_t length);

// What is kept now.
struct Kept {
    int count = 0;
    size_t bytes = 0;
};
Kept kept();
// Returns everything kept to the system.
void dropKept();

}  // namespace mzq::hugeMappings
