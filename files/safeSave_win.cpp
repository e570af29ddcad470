// The Windows half of the safe save: the identity check, backups by hard link or checked copy,
// and the replace of fileIO_win.cpp.
#include "safeSave.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "fileIO_winParts.h"

namespace mzq {

using namespace win;

namespace {

// Reads size bytes of h from offset at; false when the file ends first.
bool readAt(HANDLE h, int64_t at, uint8_t* into, DWORD size, DWORD& got)
{
    OVERLAPPED where{};
    where.Offset = DWORD(uint64_t(at) & 0xFFFFFFFF);
    where.OffsetHigh = DWORD(uint64_t(at) >> 32);
    if (ReadFile(h, into, size, &got, &where))
        return got > 0;
    if (GetLastError() == ERROR_HANDLE_EOF)
        return false;
    throwLastError();
}

// CRC-32 of the first size bytes of h, each block handed to use as well; EFileError when they
// are not all there.
uint32_t checksumOfFile(HANDLE h, int64_t size, const std::function<void(const uint8_t*, DWORD)>& use = {})
{
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(size, 1), 1 << 20)));
    uint32_t crc = 0;
    for (int64_t done = 0; done < size;) {
        DWORD got = 0;
        if (!readAt(h, done, buffer.data(), DWORD(std::min<int64_t>(size - done, int64_t(buffer.size()))), got))
            throw EFileError(kFileShrankWhileRead);
        crc = checksumOf(buffer.data(), got, crc);
        if (use)
            use(buffer.data(), got);
        done += got;
    }
    return crc;
}

bool sameIdentity(const FileSnapshot& a, const FileSnapshot& b)
{
    return a.device == b.device && a.inode == b.inode;
}

// The backup this save makes; removed again unless kept.
class Backup {
public:
    explicit Backup(const std::wstring& folder) : Ffolder(folder) {}
    ~Backup()
    {
        if (!Fpath.empty() && !Fkept)
            DeleteFileW(Fpath.c_str());
        if (!Fcopy.empty())
            DeleteFileW(Fcopy.c_str());
    }
    Backup(const Backup&) = delete;
    Backup& operator=(const Backup&) = delete;

    // Keeps the file now at name (open as original, status now) under the next free backup name.
    // A copy must read back as it was read, and with the checksum expected when one is given.
    void make(const std::string& name, HANDLE original, const BY_HANDLE_FILE_INFORMATION& now,
              std::optional<uint32_t> expected, const std::vector<std::string>& names)
    {
        const std::wstring from = Ffolder + L"\\" + widePath(name);
        unsigned n = firstFreeBackupNumber(names, name, kAnyNameLength);
        bool copying = false;
        for (int attempt = 0; attempt < 1000; ++attempt, ++n) {
            Fsuffix = backupSuffix(n);
            const std::wstring candidate = from + widePath(Fsuffix);
            if (copying) {
                if (placeCopy(candidate, now))
                    return;
                continue;
            }
            if (CreateHardLinkW(candidate.c_str(), from.c_str(), nullptr)) {
                Fpath = candidate;
                // The name may have been given another file between the check and the link.
                const Handle linked(openForStatus(candidate, false));
                BY_HANDLE_FILE_INFORMATION info{};
                if (!linked.isOpen() || !GetFileInformationByHandle(linked.get(), &info) ||
                    !sameIdentity(snapshotOf(info), snapshotOf(now)))
                    throw EFileError(kBackupDiffers);
                return;
            }
            const DWORD code = GetLastError();
            if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
                continue;  // a name taken by anything is skipped
            // No hard link here (a file system without them, a full link count): a checked copy,
            // made whole before it takes a backup's name.
            copyToTemporary(from, original, now, expected);
            copying = true;
            if (placeCopy(candidate, now))
                return;
        }
        throwError(ERROR_FILE_EXISTS);
    }
    void keep() { Fkept = true; }
    const std::string& suffix() const { return Fsuffix; }
    bool made() const { return !Fpath.empty(); }

private:
    // The copy goes to a hidden temporary, so that a save killed while copying leaves no
    // backup's name on a part of the game: only a temporary, which the next save removes.
    void copyToTemporary(const std::wstring& from, HANDLE original, const BY_HANDLE_FILE_INFORMATION& now,
                         std::optional<uint32_t> expected)
    {
        Handle copy;
        for (int attempt = 0; attempt < 100 && !copy.isOpen(); ++attempt) {
            Fcopy = temporaryBeside(from);
            copy.reset(CreateFileW(Fcopy.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_HIDDEN, nullptr));
            if (!copy.isOpen() && GetLastError() != ERROR_FILE_EXISTS) {
                Fcopy.clear();
                throw EFileError("Could not keep a backup of " + utf8Path(from) + ": " + systemMessage(GetLastError()));
            }
        }
        if (!copy.isOpen()) {
            Fcopy.clear();
            throwError(ERROR_FILE_EXISTS);
        }
        const int64_t size = snapshotOf(now).size;
        const uint32_t read = checksumOfFile(original, size, [&copy](const uint8_t* block, DWORD n) {
            DWORD wrote = 0;
            if (!WriteFile(copy.get(), block, n, &wrote, nullptr) || wrote != n)
                throwLastError();
        });
        if (!FlushFileBuffers(copy.get()))
            throwLastError();
        if ((expected && read != *expected) || checksumOfFile(copy.get(), size) != read)
            throw EFileError(kBackupDiffers);
    }

    // The whole copy takes candidate, never replacing anything there; false when it is taken.
    bool placeCopy(const std::wstring& candidate, const BY_HANDLE_FILE_INFORMATION& now)
    {
        if (!MoveFileExW(Fcopy.c_str(), candidate.c_str(), MOVEFILE_WRITE_THROUGH)) {
            const DWORD code = GetLastError();
            if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
                return false;
            throwError(code);
        }
        Fpath = candidate;
        Fcopy.clear();
        SetFileAttributesW(candidate.c_str(), keptBackupAttributes(now.dwFileAttributes));
        return true;
    }

    static DWORD keptBackupAttributes(DWORD attributes)
    {
        attributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
        return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    }

    std::wstring Ffolder;
    std::wstring Fcopy;  // the hidden temporary a copy is made in, until it takes a backup's name
    std::wstring Fpath;
    std::string Fsuffix;
    bool Fkept = false;
};

// The same folder entry; names are compared as the file system does, without regard to case.
bool sameEntry(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::vector<std::string> replaceFileSafely(const std::string& source, const FileSnapshot& loaded,
                                           const std::string& target, const uint8_t* data, int64_t size,
                                           const SaveOptions& options)
{
    if (target.empty())
        throwError(ERROR_PATH_NOT_FOUND);
    const ResolvedTarget to = resolveTarget(widePath(target));
    // Replacing needs only the folder's permission: a file made read-only is refused, as a plain
    // overwrite would refuse it.
    if (to.exists && (to.info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        throwError(ERROR_ACCESS_DENIED);
    const std::wstring folder = folderOf(to.path);
    const std::string name = utf8Path(nameOf(to.path));
    const std::vector<std::string> names = namesIn(folder);
    removeStaleTemporaries(folder, names);

    const bool inPlace = !source.empty() && sameEntry(resolveTarget(widePath(source)).path, to.path);
    const bool checkIdentity = inPlace && loaded.known && !options.force;

    // What stands at the name now. Other readers may share it while it is looked at; a writer
    // holding it makes the save fail with the system's message.
    Handle current;
    BY_HANDLE_FILE_INFORMATION now{};
    if (to.exists) {
        current.reset(CreateFileW(to.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!current.isOpen() || !GetFileInformationByHandle(current.get(), &now))
            throwLastError();
    } else if (checkIdentity) {
        throw EChangedSinceLoaded(target + kRemovedSinceLoaded);
    }
    const FileSnapshot seen = to.exists ? snapshotOf(now) : FileSnapshot{};

    std::optional<uint32_t> expected;
    if (current.isOpen() && checkIdentity) {
        if (!sameIdentity(seen, loaded))
            throw EChangedSinceLoaded(target + kRemovedSinceLoaded);
        if (!seen.sameFileAs(loaded) || checksumOfFile(current.get(), seen.size) != loaded.crc32)
            throw EChangedSinceLoaded(target + kChangedSinceLoaded);
        expected = loaded.crc32;
    }

    Backup backup(folder);
    if (options.backup && current.isOpen())
        backup.make(name, current.get(), now, expected, names);
    current.reset();  // the system's replace opens the file itself

    NewFile fresh(to.path);
    fresh.write(data, size);
    if (options.beforeReplace)
        options.beforeReplace();
    if (checkIdentity) {
        // A last look just before the replace: still the file that was checked.
        const Handle again(openForStatus(to.path, false));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!again.isOpen() || !GetFileInformationByHandle(again.get(), &info) || !sameIdentity(snapshotOf(info), seen))
            throw EChangedSinceLoaded(target + kRemovedSinceLoaded);
        if (!snapshotOf(info).sameFileAs(seen))
            throw EChangedSinceLoaded(target + kChangedSinceLoaded);
    }
    std::wstring cameOut;
    try {
        fresh.replace(to.exists ? NewFile::At::File : NewFile::At::Nothing,
                      to.exists ? now.dwFileAttributes : FILE_ATTRIBUTE_NORMAL, checkIdentity ? &cameOut : nullptr);
    } catch (...) {
        // The old file is gone and the new one kept elsewhere: the backup is the old game's only copy.
        if (fresh.keptAfterFailure())
            backup.keep();
        throw;
    }
    if (checkIdentity && !cameOut.empty()) {
        // The replaced file was moved out: when it is not the one checked, another program put its
        // file there after the last look, and it goes back to its name. (Nothing comes out only
        // when the system's replace lost the old file itself, and there is nothing to put back.)
        const FileSnapshot out = snapshotAt(cameOut);
        const char* why = !out.known || !sameIdentity(out, seen) ? kRemovedSinceLoaded
                          : !out.sameFileAs(seen)                ? kChangedSinceLoaded
                                                                 : nullptr;
        if (why) {
            fresh.putBack();
            throw EChangedSinceLoaded(target + why);
        }
        fresh.dropCameOut();
    }
    backup.keep();

    std::vector<std::string> kept;
    if (backup.made())
        kept.push_back((to.followed ? utf8Path(to.path) : target) + backup.suffix());
    return kept;
}

}  // namespace mzq
