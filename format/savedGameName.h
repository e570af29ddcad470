// Which file names are saved games, the rule the window's list and mzqsg share.
#pragma once

#include <string_view>

namespace mzq {

// True for a name that ends with the saved-game extension in any ASCII letter case and is not
// hidden (begins with no dot). Names are tested as bytes, whatever their encoding.
bool isSavedGameName(std::string_view fileName);

}  // namespace mzq
