// The Windows half of the file layer: wide-character paths throughout, ReplaceFileW for the safe
// replace.
#include "fileIO.h"
#include "fileIO_winParts.h"

#include <algorithm>

namespace mzq {

std::wstring widePath(const std::string& utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(std::max(n, 0)), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
    return wide;
}

std::string utf8Path(const std::wstring& wide)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(std::max(n, 0)), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

namespace win {

void Handle::reset(HANDLE h)
{
    if (Fh != INVALID_HANDLE_VALUE)
        CloseHandle(Fh);
    Fh = h;
}

std::string systemMessage(DWORD code)
{
    wchar_t buffer[512] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                   buffer, sizeof buffer / sizeof buffer[0], nullptr);
    std::wstring message(buffer, n);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    return message.empty() ? "Windows error " + std::to_string(code) : utf8Path(message);
}

void throwError(DWORD code)
{
    throw EFileError(systemMessage(code));
}

void throwLastError()
{
    throwError(GetLastError());
}

FileSnapshot snapshotOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    // FILETIME counts 100 ns from 1601; the Unix epoch is 11644473600 s later.
    constexpr int64_t kEpochIn100Ns = 116444736000000000;
    const int64_t written = int64_t((uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime);
    FileSnapshot s;
    s.known = true;
    s.device = info.dwVolumeSerialNumber;
    s.inode = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.size = int64_t((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    s.modifiedNs = (written - kEpochIn100Ns) * 100;
    return s;
}

HANDLE openForStatus(const std::wstring& path, bool followLinks)
{
    // Backup semantics open folders too, so that they can be told apart.
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

std::wstring fullPath(const std::wstring& path)
{
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        throwLastError();
    std::wstring full(n, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (written == 0 || written >= n)
        throwError(written == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW);
    full.resize(written);
    return full;
}

bool isDevicePath(const std::wstring& path)
{
    // The system gives device names (NUL, CON, COM1, also with a folder or an extension) and
    // pipes a full path in the device namespace.
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return false;
    std::wstring full(n, L'\0');
    full.resize(GetFullPathNameW(path.c_str(), n, full.data(), nullptr));
    return full.rfind(L"\\\\.\\", 0) == 0;
}

std::wstring folderOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring nameOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

namespace {

// The status of what stands at target.path, or exists false when nothing does.
void lookAt(ResolvedTarget& target, bool followLinks)
{
    if (isDevicePath(target.path))
        throw EFileError(kNotRegular);
    const Handle h(openForStatus(target.path, followLinks));
    if (!h.isOpen()) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return;
        throwLastError();
    }
    if (GetFileType(h.get()) != FILE_TYPE_DISK)
        throw EFileError(kNotRegular);
    if (!GetFileInformationByHandle(h.get(), &target.info))
        throwLastError();
    if (target.info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        throwError(ERROR_DIRECTORY);
    target.exists = true;
    target.isLink = !followLinks && (target.info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (followLinks && (GetFileAttributesW(target.path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::wstring linked(32768, L'\0');
        const DWORD n = GetFinalPathNameByHandleW(h.get(), linked.data(), DWORD(linked.size()), FILE_NAME_NORMALIZED);
        if (n == 0 || n >= linked.size())
            throwError(n == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW);
        linked.resize(n);
        if (linked.rfind(L"\\\\?\\", 0) == 0 && linked.rfind(L"\\\\?\\UNC\\", 0) != 0)
            linked.erase(0, 4);
        target.path = linked;
        target.followed = true;
    }
}

}  // namespace

ResolvedTarget resolveTarget(const std::wstring& path)
{
    ResolvedTarget target;
    target.path = fullPath(path);
    lookAt(target, true);
    return target;
}

ResolvedTarget targetItself(const std::wstring& path)
{
    ResolvedTarget target;
    target.path = fullPath(path);
    lookAt(target, false);
    return target;
}

std::vector<std::string> namesIn(const std::wstring& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    const HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                         nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(utf8Path(name));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

void removeStaleTemporaries(const std::wstring& folder, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const unsigned long owner = temporaryOwner(name);
        if (owner == 0 || owner == GetCurrentProcessId())
            continue;
        // Only a temporary whose process is gone: a save that is running keeps its own.
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(owner));
        if (process) {
            DWORD status = 0;
            const bool running = !GetExitCodeProcess(process, &status) || status == STILL_ACTIVE;
            CloseHandle(process);
            if (running)
                continue;
        } else if (GetLastError() != ERROR_INVALID_PARAMETER) {
            continue;  // a process we may not look at is not known to be gone
        }
        // Hidden, as every temporary is while it is one; a kept one was made visible.
        const std::wstring path = folder + L"\\" + widePath(name);
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) &&
            !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            DeleteFileW(path.c_str());
    }
}

namespace {

ReplaceFileStep& replaceFileStep()
{
    static ReplaceFileStep step = systemReplaceFile;
    return step;
}

// A scanner or an indexer may hold a file that was just written; such a hold is brief.
constexpr int kReplaceTries = 20;
constexpr DWORD kReplacePauseMs = 50;

bool isBriefHold(DWORD code)
{
    return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION;
}

// The attributes a placed file keeps; none at all is written as "normal".
DWORD keptAttributes(DWORD attributes)
{
    attributes &= FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace

std::wstring temporaryBeside(const std::wstring& target)
{
    return folderOf(target) + L"\\" +
           widePath(temporaryNameFor(utf8Path(nameOf(target)), GetCurrentProcessId(), kAnyNameLength));
}

FileSnapshot snapshotAt(const std::wstring& path)
{
    const Handle h(openForStatus(path, false));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h.isOpen() || !GetFileInformationByHandle(h.get(), &info))
        return {};
    return snapshotOf(info);
}

NewFile::NewFile(const std::wstring& target) : Ftarget(target)
{
    for (int attempt = 0; attempt < 100 && !Fh.isOpen(); ++attempt) {
        Ftemporary = temporaryBeside(target);
        Fh.reset(CreateFileW(Ftemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (!Fh.isOpen() && GetLastError() != ERROR_FILE_EXISTS) {
            Ftemporary.clear();
            throwLastError();
        }
    }
    if (!Fh.isOpen()) {
        Ftemporary.clear();
        throwError(ERROR_FILE_EXISTS);
    }
}

NewFile::~NewFile()
{
    Fh.reset();
    if (!FcameOut.empty()) {
        try {
            putBack();  // an undecided replace is undone
        } catch (const EFileError&) {
            // what came out keeps its temporary name rather than be lost
        }
    }
    if (!Fdone && !Ftemporary.empty())
        DeleteFileW(Ftemporary.c_str());
}

void NewFile::write(const uint8_t* data, int64_t size)
{
    for (int64_t done = 0; done < size;) {
        DWORD wrote = 0;
        const DWORD want = static_cast<DWORD>(std::min<int64_t>(size - done, int64_t(1) << 30));
        if (!WriteFile(Fh.get(), data + done, want, &wrote, nullptr))
            throwLastError();
        if (wrote == 0)
            throwError(ERROR_DISK_FULL);
        done += wrote;
    }
    if (!FlushFileBuffers(Fh.get()))
        throwLastError();
    Fh.reset();
}

void NewFile::replace(At how, DWORD attributes, std::wstring* cameOut)
{
    const std::wstring backup = cameOut && how == At::File ? temporaryBeside(Ftarget) : std::wstring();
    if (how == At::Nothing || how == At::Link) {
        // A link is replaced as an entry; a free name is simply taken.
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (how == At::Link ? MOVEFILE_REPLACE_EXISTING : 0);
        if (!MoveFileExW(Ftemporary.c_str(), Ftarget.c_str(), flags))
            throwLastError();
    } else {
        for (int attempt = 1;; ++attempt) {
            if (replaceFileStep()(Ftarget, Ftemporary, backup))
                break;
            const DWORD code = GetLastError();
            if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
                // The old file may be gone already, and then the temporary is the only copy of the
                // game: it is moved into place itself, and never removed. When the old file was
                // moved out to backup, the name is free unless another program took it meanwhile,
                // and that program's file is not replaced.
                const bool movedOut = !backup.empty() && GetFileAttributesW(backup.c_str()) != INVALID_FILE_ATTRIBUTES;
                if (MoveFileExW(Ftemporary.c_str(), Ftarget.c_str(),
                                MOVEFILE_WRITE_THROUGH | (movedOut ? 0 : MOVEFILE_REPLACE_EXISTING)))
                    break;
                const DWORD moveCode = GetLastError();
                Fdone = Fkept = true;
                SetFileAttributesW(Ftemporary.c_str(), FILE_ATTRIBUTE_NORMAL);  // visible, and no stale temporary
                if (!backup.empty())
                    SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_NORMAL);  // the old file, if it was moved there
                throw EFileError(systemMessage(moveCode) + "; the new data is kept in " + utf8Path(Ftemporary));
            }
            if (!isBriefHold(code) || attempt == kReplaceTries)
                throwError(code);
            Sleep(kReplacePauseMs);
        }
    }
    Fdone = true;
    SetFileAttributesW(Ftarget.c_str(), keptAttributes(attributes));
    if (cameOut) {
        FcameOut = !backup.empty() && GetFileAttributesW(backup.c_str()) != INVALID_FILE_ATTRIBUTES ? backup : L"";
        *cameOut = FcameOut;
    }
}

void NewFile::dropCameOut()
{
    if (!FcameOut.empty()) {
        SetFileAttributesW(FcameOut.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(FcameOut.c_str());
    }
    FcameOut.clear();
}

void NewFile::putBack()
{
    const std::wstring out = FcameOut;
    FcameOut.clear();
    if (out.empty())
        return;
    // The system's replace again, the other way round: what came out takes the name, and the
    // file now there (the new one, unless another program put one there meanwhile) moves out.
    const FileSnapshot placed = snapshotAt(Ftarget);
    const std::wstring ours = temporaryBeside(Ftarget);
    if (!replaceFileStep()(Ftarget, out, ours)) {
        const DWORD code = GetLastError();
        SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);  // visible, and no stale temporary
        throw EFileError(systemMessage(code) + "; the replaced file is kept in " + utf8Path(out));
    }
    const FileSnapshot movedOut = snapshotAt(ours);
    if (placed.known && movedOut.known && movedOut.device == placed.device && movedOut.inode == placed.inode) {
        SetFileAttributesW(ours.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(ours.c_str());
    } else {
        SetFileAttributesW(ours.c_str(), FILE_ATTRIBUTE_NORMAL);  // another program's: kept, visible
    }
}

}  // namespace win

using namespace win;

bool systemReplaceFile(const std::wstring& replaced, const std::wstring& replacement, const std::wstring& backup)
{
    return ReplaceFileW(replaced.c_str(), replacement.c_str(), backup.empty() ? nullptr : backup.c_str(),
                        REPLACEFILE_WRITE_THROUGH, nullptr, nullptr);
}

void setReplaceFileStep(ReplaceFileStep step)
{
    replaceFileStep() = step ? std::move(step) : ReplaceFileStep(systemReplaceFile);
}

bool fileExists(const std::string& path)
{
    // As stat does: a device or a pipe exists too (the read then refuses it). A console does
    // even where it cannot be opened, as in a program without one.
    if (isDevicePath(widePath(path)))
        return true;
    const Handle h(openForStatus(widePath(path), true));
    if (!h.isOpen())
        return false;
    if (GetFileType(h.get()) != FILE_TYPE_DISK)
        return true;
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(h.get(), &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

FileSnapshot snapshotOfFile(const std::string& path)
{
    const Handle h(openForStatus(widePath(path), true));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h.isOpen() || !GetFileInformationByHandle(h.get(), &info))
        return {};
    FileSnapshot snapshot = snapshotOf(info);
    snapshot.path = path;
    return snapshot;
}

void readWholeFile(const std::string& path, TMemoryStream& image, FileSnapshot* snapshot, int64_t sizeLimit)
{
    if (isDevicePath(widePath(path)))
        throw EFileError(kNotRegular);
    // Other readers may share the file; writers are locked out.
    const Handle h(CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h.isOpen())
        throwLastError();
    // Devices (NUL, CON, COM1, ...) and pipes open like files but are none.
    if (GetFileType(h.get()) != FILE_TYPE_DISK)
        throw EFileError(kNotRegular);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info))
        throwLastError();
    const auto readSome = [&](uint8_t* into, int64_t want) -> int64_t {
        DWORD got = 0;
        if (!ReadFile(h.get(), into, static_cast<DWORD>(std::min<int64_t>(want, int64_t(1) << 30)), &got, nullptr))
            throwLastError();
        return got;
    };
    const auto statusNow = [&] {
        BY_HANDLE_FILE_INFORMATION after{};
        if (!GetFileInformationByHandle(h.get(), &after))
            throwLastError();
        return snapshotOf(after);
    };
    readAsOpened(path, snapshotOf(info), sizeLimit, image, snapshot, readSome, statusNow);
}

void writeFileAtomically(const std::string& path, const uint8_t* data, int64_t size, LinkAtTarget links)
{
    if (path.empty())
        throwError(ERROR_PATH_NOT_FOUND);
    const ResolvedTarget target =
        links == LinkAtTarget::Follow ? resolveTarget(widePath(path)) : targetItself(widePath(path));
    // Replacing needs only the folder's permission: a file made read-only is refused, as a plain
    // overwrite would refuse it.
    if (target.exists && !target.isLink && (target.info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        throwError(ERROR_ACCESS_DENIED);
    const std::wstring folder = folderOf(target.path);
    removeStaleTemporaries(folder, namesIn(folder));
    NewFile fresh(target.path);
    fresh.write(data, size);
    // The new file keeps the attributes of the one it replaces.
    const NewFile::At at = !target.exists ? NewFile::At::Nothing : target.isLink ? NewFile::At::Link : NewFile::At::File;
    fresh.replace(at, at == NewFile::At::File ? target.info.dwFileAttributes : FILE_ATTRIBUTE_NORMAL);
}

}  // namespace mzq
