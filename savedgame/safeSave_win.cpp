// The Windows half of the safe save: the identity check, backups by hard link or checked copy,
// and ReplaceFileW for the replace.
#include "safeSave.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include <windows.h>

#include "fileIO_winParts.h"

namespace mzq {

using namespace win;

namespace {

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : Fh(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return Fh; }
    bool isOpen() const { return Fh != INVALID_HANDLE_VALUE; }
    // Closes what is held before taking h. With nothing held it makes no system call, so in
    // fresh.reset(CreateFileW(...)) the error of a failed open is still there for GetLastError.
    void reset(HANDLE h = INVALID_HANDLE_VALUE)
    {
        if (Fh != INVALID_HANDLE_VALUE)
            CloseHandle(Fh);
        Fh = h;
    }

private:
    HANDLE Fh;
};

[[noreturn]] void throwLastError()
{
    throw EFileError(systemMessage(GetLastError()));
}

// 1 gives ".bak", 2 gives ".bak002", 999 gives ".bak999" and 1000 gives ".bak1000": padding sets a
// least width of three digits, not a limit.
std::wstring backupSuffix(unsigned n)
{
    if (n <= 1)
        return L".bak";
    std::wstring digits = std::to_wstring(n);
    if (digits.size() < 3)
        digits.insert(0, 3 - digits.size(), L'0');
    return L".bak" + digits;
}

// CRC-32 of an open file from its start.
uint32_t checksumOfFile(HANDLE h, int64_t size)
{
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN))
        throwLastError();
    std::vector<uint8_t> buffer(1 << 20);
    uint32_t crc = 0;
    // Each piece continues the running CRC, so 2,500,000 bytes go through as two of 1,048,576 and
    // one of 402,848. A size of 0 reads nothing and gives 0.
    for (int64_t done = 0; done < size;) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<int64_t>(size - done, int64_t(buffer.size())));
        if (!ReadFile(h, buffer.data(), want, &got, nullptr))
            throwLastError();
        if (got == 0)
            throw EFileError(kFileShrankWhileRead);
        crc = checksumOf(buffer.data(), got, crc);
        done += got;
    }
    return crc;
}

std::wstring fullPath(const std::wstring& path)
{
    // The first call counts the closing null, the second does not: "C:\g\a.sav" gives n = 11 and
    // used = 10, and the resize drops the null. A path that cannot be expanded is compared as
    // given.
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return path;
    std::wstring full(n, L'\0');
    const DWORD used = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(used);
    return full;
}

// The backup made for this save; removed again unless kept.
struct Backup {
    // Filled in only once this save has created the file, so the destructor cannot delete a backup
    // that was there before.
    std::wstring path;
    bool kept = false;
    ~Backup()
    {
        if (!path.empty() && !kept)
            DeleteFileW(path.c_str());
    }
};

}  // namespace

// Checks the target, makes the backup, writes a temporary beside the target, checks again and
// swaps the names. The target keeps its old content until that swap. Returns the backup's path, or
// an empty list when none was made.
std::vector<std::string> replaceFileSafely(const std::string& source, const FileSnapshot& loaded,
                                           const std::string& target, const uint8_t* data, int64_t size,
                                           const SaveOptions& options)
{
    if (target.empty())
        throw EFileError(systemMessage(ERROR_PATH_NOT_FOUND));
    const std::wstring to = widen(target);
    // Compared as full paths without regard to case, so a relative and an absolute spelling of one
    // file match. Saving under another name skips the identity check, as there is no loaded state
    // to hold that file to.
    const bool inPlace = !source.empty() && CompareStringOrdinal(fullPath(widen(source)).c_str(), -1,
                                                                  fullPath(to).c_str(), -1, TRUE) == CSTR_EQUAL;
    const bool checkIdentity = inPlace && loaded.known && !options.force;

    // Writers are not shared, so the content cannot change between the checksum and the backup
    // while this handle is open.
    Handle current(CreateFileW(to.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!current.isOpen() && GetLastError() != ERROR_FILE_NOT_FOUND)
        throwLastError();
    if (!current.isOpen() && checkIdentity)
        throw EChangedSinceLoaded(target + kRemovedSinceLoaded);
    BY_HANDLE_FILE_INFORMATION info{};
    FileSnapshot seen;
    uint32_t crc = 0;
    if (current.isOpen()) {
        if (!GetFileInformationByHandle(current.get(), &info))
            throwLastError();
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            throw EFileError(systemMessage(ERROR_DIRECTORY));
        seen = snapshotOf(info);
        if (checkIdentity) {
            // A different file under the same name means the loaded one is gone, so this is
            // reported as removed, not changed.
            if (seen.device != loaded.device || seen.inode != loaded.inode)
                throw EChangedSinceLoaded(target + kRemovedSinceLoaded);
            // The cheap comparison goes first; the whole file is read only when it passes, to find
            // edits that left those fields alike.
            if (!seen.sameFileAs(loaded) || checksumOfFile(current.get(), seen.size) != loaded.crc32)
                throw EChangedSinceLoaded(target + kChangedSinceLoaded);
            crc = loaded.crc32;
        } else if (options.backup) {
            crc = checksumOfFile(current.get(), seen.size);
        }
    }

    Backup backup;
    if (options.backup && current.isOpen()) {
        for (unsigned n = 1; n < 100000 && backup.path.empty(); ++n) {
            const std::wstring candidate = to + backupSuffix(n);
            // A link costs no copying and keeps the old data, because the later replace gives the
            // name to another file and does not write into this one.
            if (CreateHardLinkW(candidate.c_str(), to.c_str(), nullptr)) {
                backup.path = candidate;
                break;
            }
            if (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS)
                continue;
            if (!CopyFileW(to.c_str(), candidate.c_str(), TRUE)) {
                if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)
                    continue;
                throwLastError();
            }
            // Recorded before the check, so a copy that fails it is deleted. The handle below is
            // closed first during unwinding, which lets that deletion through.
            backup.path = candidate;
            Handle copy(CreateFileW(candidate.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!copy.isOpen())
                throwLastError();
            if (checksumOfFile(copy.get(), seen.size) != crc)
                throw EFileError(kBackupDiffers);
        }
        if (backup.path.empty())
            throw EFileError(systemMessage(ERROR_FILE_EXISTS));
    }
    // From here others may write to the target again, hence the second check just before the
    // replace.
    current.reset();

    static std::atomic<unsigned> counter{0};
    std::wstring temporary;
    Handle fresh;
    for (int attempt = 0; attempt < 100 && !fresh.isOpen(); ++attempt) {
        // In the target's folder, so the swap stays on one volume. The process id separates
        // programs and the counter separates saves within one; CREATE_NEW refuses a name already
        // taken.
        temporary = to + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L".mzqtmp";
        fresh.reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (!fresh.isOpen() && GetLastError() != ERROR_FILE_EXISTS)
            throwLastError();
    }
    if (!fresh.isOpen())
        throw EFileError(systemMessage(ERROR_FILE_EXISTS));
    struct Remover {
        const std::wstring& path;
        bool placed = false;
        ~Remover()
        {
            if (!placed)
                DeleteFileW(path.c_str());
        }
    } remover{temporary};
    for (int64_t done = 0; done < size;) {
        DWORD wrote = 0;
        const DWORD want = static_cast<DWORD>(std::min<int64_t>(size - done, 1 << 30));
        if (!WriteFile(fresh.get(), data + done, want, &wrote, nullptr))
            throwLastError();
        done += wrote;
    }
    // The data must reach the disk before the target's name points to it.
    if (!FlushFileBuffers(fresh.get()))
        throwLastError();
    // Opened without sharing, the temporary could not be renamed while this handle is open.
    fresh.reset();
    if (options.beforeReplace)
        options.beforeReplace();
    // Compares with what was seen at the first check, without reading the content again. Asking
    // for no access and sharing everything keeps this open from clashing with other programs.
    if (checkIdentity) {
        Handle again(CreateFileW(to.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        BY_HANDLE_FILE_INFORMATION now{};
        if (!again.isOpen() || !GetFileInformationByHandle(again.get(), &now) || !snapshotOf(now).sameFileAs(seen))
            throw EChangedSinceLoaded(target + kChangedSinceLoaded);
    }
    // ReplaceFileW needs an existing target. The move has no replace flag, so it fails if a file
    // has appeared under that name meanwhile.
    const bool replaced = seen.known ? ReplaceFileW(to.c_str(), temporary.c_str(), nullptr,
                                                    REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                                     : MoveFileExW(temporary.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!replaced)
        throwLastError();
    // Takes off the temporary's hidden flag. The result is not checked, as the new data is already
    // in place.
    SetFileAttributesW(to.c_str(), seen.known ? info.dwFileAttributes : FILE_ATTRIBUTE_NORMAL);
    remover.placed = true;
    // Set only after the replace succeeded; an earlier throw withdraws the backup.
    backup.kept = true;

    std::vector<std::string> kept;
    if (!backup.path.empty())
        kept.push_back(target + std::string(backup.path.begin() + to.size(), backup.path.end()));  // the suffix is ASCII
    return kept;
}

}  // namespace mzq
