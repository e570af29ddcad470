// What the Windows halves of the file layer and of the safe save share: handles, the status of a
// name, folder listings, and new files that take a name's place through the system's replace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "fileIO.h"
#include "fileIOWindows.h"
#include "fileIO_shared.h"

namespace mzq::win {

// Closes the handle it holds.
class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : Fh(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return Fh; }
    bool isOpen() const { return Fh != INVALID_HANDLE_VALUE; }
    void reset(HANDLE h = INVALID_HANDLE_VALUE);

private:
    HANDLE Fh;
};

// The system's text for code, in UTF-8, without its closing full stop.
std::string systemMessage(DWORD code);
[[noreturn]] void throwError(DWORD code);
[[noreturn]] void throwLastError();
inline constexpr const char* kNotRegular = "Not a regular file";

// The identity (volume and file index), size and modification time of an open file.
FileSnapshot snapshotOf(const BY_HANDLE_FILE_INFORMATION& info);

// Opens path for its status alone (no data access, every sharing allowed); a link is followed
// or not. INVALID_HANDLE_VALUE with the reason in GetLastError().
HANDLE openForStatus(const std::wstring& path, bool followLinks);

// True for a device (NUL, CON, COM1, ...) or a pipe, which open like files but are none.
bool isDevicePath(const std::wstring& path);
// Full path of path, with backslashes.
std::wstring fullPath(const std::wstring& path);
// The folder part of a path without its last separator (a drive's root gives "C:"), so that
// folder + L"\\" + name names an entry in it.
std::wstring folderOf(const std::wstring& path);
std::wstring nameOf(const std::wstring& path);

struct ResolvedTarget {
    std::wstring path;  // full, after following links when they are followed
    bool followed = false;  // path is a link's final target, not the name given
    bool exists = false;
    bool isLink = false;    // the entry itself is a link (only when links are not followed)
    BY_HANDLE_FILE_INFORMATION info{};
};

// The file path names, links followed; a folder, a device or a pipe is refused.
ResolvedTarget resolveTarget(const std::wstring& path);
// The entry at path itself: a link there is what a replace replaces.
ResolvedTarget targetItself(const std::wstring& path);

// The names in folder (UTF-8), or none when it cannot be listed.
std::vector<std::string> namesIn(const std::wstring& folder);
// Removes the hidden temporaries that saves killed before their end left in folder.
void removeStaleTemporaries(const std::wstring& folder, const std::vector<std::string>& names);

// A new file that takes target's place: its bytes go to a hidden temporary beside it, are
// flushed, and the temporary then replaces the target (ReplaceFileW, retried while the file is
// briefly held) or takes the free name. The temporary is removed when the object goes unless it
// was placed, or kept because the old file was already gone.
class NewFile {
public:
    explicit NewFile(const std::wstring& target);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Writes all bytes and flushes them to disk. Raises EFileError.
    void write(const uint8_t* data, int64_t size);
    // Puts the file at the target's name and gives it attributes. how: what stands at the name.
    // With cameOut, a file replaced is moved out to a hidden temporary beside it, whose name
    // cameOut receives (empty when nothing came out), for the caller to look at and then keep
    // the replace (dropCameOut) or undo it (putBack).
    enum class At { Nothing, File, Link };
    void replace(At how, DWORD attributes, std::wstring* cameOut = nullptr);
    // Removes the file that came out.
    void dropCameOut();
    // What came out takes the target's name again, and the new file is removed.
    void putBack();
    // The replace failed after the old file was gone, and the new one was kept under its
    // temporary name.
    bool keptAfterFailure() const { return Fkept; }

private:
    std::wstring Ftarget;
    std::wstring Ftemporary;
    std::wstring FcameOut;  // where the replaced file was moved, until kept or put back
    Handle Fh;
    bool Fdone = false;
    bool Fkept = false;
};

// A fresh hidden temporary name beside target.
std::wstring temporaryBeside(const std::wstring& target);
// The identity, size and time of the file at path (links not followed); known false when none.
FileSnapshot snapshotAt(const std::wstring& path);

}  // namespace mzq::win
