// POSIX reads the folder with readdir, whose entries carry their type, so only links and entries
// of unknown type cost a stat; elsewhere std::filesystem does the same job.
#include "savedGameFolder.h"

#ifdef _WIN32
#include <filesystem>
#include <system_error>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace mzqapp {

namespace {

// ASCII letter case only, whatever the locale says.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool hasSavedGameName(std::string_view name)
{
    if (name.empty() || name.front() == '.' || name.size() < kSavedGameExtension.size())
        return false;
    const std::string_view tail = name.substr(name.size() - kSavedGameExtension.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        if (asciiLower(tail[i]) != asciiLower(kSavedGameExtension[i]))
            return false;
    }
    return true;
}

}  // namespace

#ifdef _WIN32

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

#else

namespace {

// The entry's type from the listing; links and unknown types are looked up (links followed).
bool isRegularFile(DIR* dir, const dirent& entry)
{
    if (entry.d_type == DT_REG)
        return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat status {};
    return ::fstatat(::dirfd(dir), entry.d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

void forEachSavedGame(const std::string& folder, const std::function<bool(std::string_view)>& found)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (hasSavedGameName(name) && isRegularFile(dir, *entry) && !found(name))
            break;
    }
    ::closedir(dir);
}

#endif

}  // namespace mzqapp
