// Taking one byte of every pixel out of a row of 3- or 4-byte pixels, fast: the pasted-picture
// conversion reads a whole picture this way.
#pragma once

#include <cstdint>

namespace mzqmap {

// to[i] = from[i * step] for i in [0, count); step is 3 or 4. Reads no byte past
// from[(count - 1) * step].
void gatherBytes(const uint8_t* from, int step, int64_t count, uint8_t* to);

}  // namespace mzqmap
