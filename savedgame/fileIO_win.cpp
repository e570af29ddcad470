// The Windows half of the file layer: wide-character paths, ReplaceFileW for the safe replace.
#include "fileIO.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <windows.h>

#include "fileIOWindows.h"
#include "fileIO_winParts.h"

namespace mzq {

std::wstring widePath(const std::string& utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? size_t(n - 1) : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w.data(), n);
    return w;
}

std::string utf8Path(const std::wstring& wide)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? size_t(n - 1) : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

namespace {

// The system's text for code, in UTF-8 like every other text of the library.
std::string systemMessage(DWORD code)
{
    wchar_t buffer[512] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                   buffer, sizeof buffer / sizeof buffer[0], nullptr);
    std::wstring message(buffer, n);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    return utf8Path(message);
}

// Closes a handle when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE h) : Fh(h) {}
    ~Handle()
    {
        if (valid())
            CloseHandle(Fh);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return Fh != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return Fh; }

private:
    HANDLE Fh;
};

// Devices (NUL, CON, COM1, ...) and pipes open like files but are none.
void requireDiskFile(HANDLE h)
{
    if (GetFileType(h) != FILE_TYPE_DISK)
        throw EFileError("Not a regular file");
}

}  // namespace

bool fileExists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

FileSnapshot snapshotOfFile(const std::string& path)
{
    const Handle h(CreateFileW(widePath(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h.valid() || !GetFileInformationByHandle(h.get(), &info))
        return {};
    FileSnapshot snapshot = win::snapshotOf(info);
    snapshot.path = path;
    return snapshot;
}

void readWholeFile(const std::string& path, TMemoryStream& image)
{
    // Other readers may share the file; writers are locked out.
    const Handle h(CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid())
        throw EFileError(systemMessage(GetLastError()));
    requireDiskFile(h.get());
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size))
        throw EFileError(systemMessage(GetLastError()));
    image.setSizeForFill(size.QuadPart);
    int64_t done = 0;
    while (done < size.QuadPart) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<int64_t>(size.QuadPart - done, 1 << 30));
        if (!ReadFile(h.get(), image.data() + done, want, &got, nullptr))
            throw EFileError(systemMessage(GetLastError()));
        if (got == 0)
            break;
        done += got;
    }
    image.setSizeUninitialised(done);
    image.setPosition(0);
}

namespace {

bool systemReplaceFile(const std::wstring& replaced, const std::wstring& replacement)
{
    return ReplaceFileW(replaced.c_str(), replacement.c_str(), nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr);
}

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

// Removes the temporary file unless it was moved into place or must be kept.
struct TemporaryFile {
    std::wstring path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool keep = false;
    ~TemporaryFile()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        if (!keep && !path.empty())
            DeleteFileW(path.c_str());
    }
};

std::wstring temporaryNameBeside(const std::wstring& target)
{
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L"-" +
           std::to_wstring(static_cast<unsigned long long>(ticks) & 0xFFFFFF) + L".tmp";
}

std::wstring fullPath(const std::wstring& path)
{
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        throw EFileError(systemMessage(GetLastError()));
    std::wstring full(n, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (written == 0 || written >= n)
        throw EFileError(systemMessage(written == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW));
    full.resize(written);
    return full;
}

struct ResolvedTarget {
    std::wstring path;  // the file that is to be replaced or created, full and after following links
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    bool exists() const { return attributes != INVALID_FILE_ATTRIBUTES; }
};

// The full path of the file that path names. A symbolic link is followed to the file it names,
// which is then replaced while the link stays; a device, a pipe or a folder is refused.
ResolvedTarget resolveTarget(const std::wstring& path)
{
    ResolvedTarget target;
    target.path = fullPath(path);
    target.attributes = GetFileAttributesW(target.path.c_str());
    if (!target.exists())
        return target;
    if (target.attributes & FILE_ATTRIBUTE_DIRECTORY)
        throw EFileError(systemMessage(ERROR_DIRECTORY));
    const Handle h(CreateFileW(target.path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid())
        throw EFileError(systemMessage(GetLastError()));
    requireDiskFile(h.get());
    if (target.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        std::wstring linked(32768, L'\0');
        const DWORD n = GetFinalPathNameByHandleW(h.get(), linked.data(), DWORD(linked.size()), FILE_NAME_NORMALIZED);
        if (n == 0 || n >= linked.size())
            throw EFileError(systemMessage(n == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW));
        linked.resize(n);
        target.path = linked;
        target.attributes = GetFileAttributesW(linked.c_str());
    }
    return target;
}

// Puts the written temporary in place of the existing target. ReplaceFileW keeps the target's
// attributes and security. When it fails having moved the old file away (1176, 1177) the
// temporary is the only copy of the game, so it is moved into place itself, and if that fails
// too it is kept and named.
void replaceExisting(const std::wstring& target, TemporaryFile& temp)
{
    for (int attempt = 1;; ++attempt) {
        if (replaceFileStep()(target, temp.path))
            return;
        const DWORD code = GetLastError();
        if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
            if (MoveFileExW(temp.path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return;
            const DWORD moveCode = GetLastError();
            temp.keep = true;
            throw EFileError(systemMessage(moveCode) + "; the new data is kept in " + utf8Path(temp.path));
        }
        if (!isBriefHold(code) || attempt == kReplaceTries)
            throw EFileError(systemMessage(code));
        Sleep(kReplacePauseMs);
    }
}

void writeAtomically(const std::wstring& path, const uint8_t* data, int64_t size, DWORD likeAttributes)
{
    const ResolvedTarget target = resolveTarget(path);
    // Replacing needs only the folder's permission: a file made read-only is refused, as a plain
    // overwrite would refuse it.
    if (target.exists() && (target.attributes & FILE_ATTRIBUTE_READONLY))
        throw EFileError(systemMessage(ERROR_ACCESS_DENIED));
    TemporaryFile temp;
    for (int attempt = 0; attempt < 100 && temp.handle == INVALID_HANDLE_VALUE; ++attempt) {
        temp.path = temporaryNameBeside(target.path);
        temp.handle = CreateFileW(temp.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN,
                                  nullptr);
        if (temp.handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            const DWORD code = GetLastError();
            temp.path.clear();
            throw EFileError(systemMessage(code));
        }
    }
    if (temp.handle == INVALID_HANDLE_VALUE) {
        temp.path.clear();
        throw EFileError(systemMessage(ERROR_FILE_EXISTS));
    }
    for (int64_t done = 0; done < size;) {
        DWORD wrote = 0;
        const DWORD want = static_cast<DWORD>(std::min<int64_t>(size - done, 1 << 30));
        if (!WriteFile(temp.handle, data + done, want, &wrote, nullptr))
            throw EFileError(systemMessage(GetLastError()));
        done += wrote;
    }
    if (!FlushFileBuffers(temp.handle))
        throw EFileError(systemMessage(GetLastError()));
    CloseHandle(temp.handle);
    temp.handle = INVALID_HANDLE_VALUE;
    if (target.exists()) {
        replaceExisting(target.path, temp);
    } else if (!MoveFileExW(temp.path.c_str(), target.path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        throw EFileError(systemMessage(GetLastError()));
    }
    temp.keep = true;  // it is the target now
    // The target's own attributes, or those asked for; the temporary's hidden flag never stays.
    const DWORD attributes = likeAttributes != INVALID_FILE_ATTRIBUTES ? likeAttributes
                             : target.exists()                         ? target.attributes
                                                                       : FILE_ATTRIBUTE_NORMAL;
    SetFileAttributesW(target.path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_REPARSE_POINT));
}

}  // namespace

void setReplaceFileStep(ReplaceFileStep step)
{
    replaceFileStep() = step ? std::move(step) : ReplaceFileStep(systemReplaceFile);
}

void writeFileAtomically(const std::string& path, const uint8_t* data, int64_t size)
{
    if (path.empty())
        throw EFileError(systemMessage(ERROR_PATH_NOT_FOUND));
    writeAtomically(widePath(path), data, size, INVALID_FILE_ATTRIBUTES);
}

void copyFileAtomically(const std::string& source, const std::string& target)
{
    TMemoryStream bytes;
    readWholeFile(source, bytes);
    if (target.empty())
        throw EFileError(systemMessage(ERROR_PATH_NOT_FOUND));
    const DWORD attributes = GetFileAttributesW(widePath(source).c_str());
    writeAtomically(widePath(target), bytes.data(), bytes.size(), attributes);
}

}  // namespace mzq
