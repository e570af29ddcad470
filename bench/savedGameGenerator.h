// Realistic saved games for the benchmarks: terrain-like map layers (smooth height fields, large
// patches of texture ids, sparse vegetation and decoration, a few all-zero layers), four players
// with long financial histories, and many routes over several levels.
#pragma once

#include <cstdint>
#include <string>

#include "savedGameBuilder.h"

namespace mzqbench {

// The description of a game on a W x W map. The same seed gives the same bytes. Everything but
// the map is the same for every W, so that the cost of the walk can be compared across sizes.
mzqtest::SavedGameDescription realisticGame(int32_t width, uint32_t seed = 1);

// The plain image of realisticGame(width, seed).
mzqtest::Bytes realisticImage(int32_t width, uint32_t seed = 1);

}  // namespace mzqbench
