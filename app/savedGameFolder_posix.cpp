// The POSIX half of the folder listing: readdir's entries carry their type, so only links and
// entries of unknown type cost a stat.
#include "savedGameFolder.h"

#include <dirent.h>
#include <sys/stat.h>

namespace mzqapp {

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

}  // namespace mzqapp
