// The repeating shapes of the financial records, walked alike by the layout walk and the player
// reader. Every data-driven loop stops when the position has left the image, and every length
// must be zero or more, so the walk always moves forward and ends on any input.
#pragma once

#include <cstdint>
#include <string>

#include "littleEndian.h"
#include "memoryStream.h"

namespace mzq::walk {

// Why a walk stopped; empty while it goes on.
using Failure = std::string;

// The little-endian int32 at p (all four bytes there).
inline int32_t int32At(const uint8_t* p)
{
    return le::i32(p);
}
// Fails when the position lies beyond the end of the image.
bool withinImage(const TMemoryStream& s, Failure& failure);
// Reads a length n and skips n + extra; fails on a negative n.
bool countedRun(TMemoryStream& s, int64_t extra, Failure& failure);
// An int32 count K, then K entries of an int32 length m, m bytes and 4 more.
bool countedEntryList(TMemoryStream& s, Failure& failure);
// An int32 count J, then J entries of 8 bytes.
void fixedEntryList(TMemoryStream& s);
// One or more blocks, the last (end marker 0.0) followed by its tail.
bool blockChain(TMemoryStream& s, Failure& failure);

}  // namespace mzq::walk
