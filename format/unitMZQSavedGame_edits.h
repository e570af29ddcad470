// The write under the model's in-place edits.
#pragma once

#include <cstdint>

#include "memoryStream.h"

namespace mzq {

// Writes value as four bytes, little-endian two's complement, at position and leaves the position
// just after them; only when all four bytes lie within the image, which never grows. False, with
// nothing changed (the position neither), otherwise.
bool writeInt32Within(TMemoryStream& image, int64_t position, int32_t value);

}  // namespace mzq
