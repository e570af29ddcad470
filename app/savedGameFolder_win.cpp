// The Windows half of the folder listing, through std::filesystem. Paths and names are UTF-8,
// as the window hands them over: the ANSI code page cannot hold every name, and a conversion to it
// could throw.
#include "savedGameFolder.h"

#include <filesystem>
#include <system_error>

#include <windows.h>

namespace mzqapp {

namespace {

// Never fails: what does not convert becomes U+FFFD.
std::string utf8Of(const std::wstring& wide)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? size_t(n - 1) : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

}  // namespace

void forEachSavedGame(const std::string& folder, const std::function<bool(std::string_view)>& found)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(fs::path(std::u8string(folder.begin(), folder.end())), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = utf8Of(it->path().filename().native());
        std::error_code typeError;
        if (hasSavedGameName(name) && it->is_regular_file(typeError) && !found(name))
            return;
    }
}

}  // namespace mzqapp
