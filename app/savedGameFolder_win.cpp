// The Windows half of the folder listing, through std::filesystem. Paths and names are UTF-8,
// as the window hands them over: the ANSI code page cannot hold every name, and a conversion to it
// could throw.
#include "savedGameFolder.h"

#include <filesystem>
#include <system_error>

#include "fileIOWindows.h"

namespace mzqapp {

void forEachSavedGame(const std::string& folder, const std::function<bool(std::string_view)>& found)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(fs::path(std::u8string(folder.begin(), folder.end())), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = mzq::utf8Path(it->path().filename().native());
        std::error_code typeError;
        if (hasSavedGameName(name) && it->is_regular_file(typeError) && !found(name))
            return;
    }
}

}  // namespace mzqapp
