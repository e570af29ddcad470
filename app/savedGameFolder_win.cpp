// The Windows half of the folder listing, through std::filesystem.
#include "savedGameFolder.h"

#include <filesystem>
#include <system_error>

namespace mzqapp {

void forEachSavedGame(const std::string& folder, const std::function<bool(std::string_view)>& found)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(fs::path(folder), error);  // names in the 8-bit encoding of QFile::encodeName
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (hasSavedGameName(name) && it->is_regular_file(typeError) && !found(name))
            return;
    }
}

}  // namespace mzqapp
