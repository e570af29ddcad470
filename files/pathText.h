// Paths are UTF-8 in the library on every platform; std::filesystem takes and gives them through
// these. On Windows that goes through the wide form, never the ANSI code page (which cannot hold
// every name and whose conversion can throw); elsewhere the bytes pass unchanged.
#pragma once

#include <filesystem>
#include <string>

#ifdef _WIN32
#include "fileIOWindows.h"
#endif

namespace mzq {

inline std::filesystem::path pathFromUtf8(const std::string& utf8)
{
#ifdef _WIN32
    return std::filesystem::path(widePath(utf8));
#else
    return std::filesystem::path(utf8);
#endif
}

inline std::string utf8Of(const std::filesystem::path& path)
{
#ifdef _WIN32
    return utf8Path(path.native());
#else
    return path.string();
#endif
}

// folder and name joined by the separator the folder's name already ends with or uses last
// ('/' where it has none, or off Windows).
inline std::string pathInFolder(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    const char last = folder.back();
#ifdef _WIN32
    if (last == '/' || last == '\\' || last == ':')
        return folder + name;
    const size_t separator = folder.find_last_of("/\\");
    return folder + (separator != std::string::npos && folder[separator] == '\\' ? "\\" : "/") + name;
#else
    return last == '/' ? folder + name : folder + "/" + name;
#endif
}

}  // namespace mzq
