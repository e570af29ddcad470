// The saved games in a folder, found the way the window's list shows them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "unitMZQSavedGame.h"

namespace mzqapp {

using mzq::kSavedGameExtension;

// True when a file name is a saved game's: it ends with the saved-game extension in any ASCII
// letter case and is not hidden (no leading dot).
bool hasSavedGameName(std::string_view name);

// Calls found with the file name of every saved game in folder, in the order the file system
// returns them: plain files (links followed) whose name ends with the saved-game extension in
// any letter case; hidden (dot) files are skipped. Stops as soon as found returns false. A folder
// that cannot be read gives nothing. Names are tested as bytes, so only the names kept are
// converted by the caller. One half per platform (savedGameFolder_posix.cpp, _win.cpp).
void forEachSavedGame(const std::string& folder, const std::function<bool(std::string_view fileName)>& found);

}  // namespace mzqapp
