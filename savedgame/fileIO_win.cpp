// The Windows half of the file layer: wide-character paths, ReplaceFileW for the safe replace.
#include "fileIO.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <windows.h>

namespace mzq {

namespace {
std::wstring widen(const std::string& utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w.data(), n);
    return w;
}

std::string systemMessage(DWORD code)
{
    char buffer[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                   buffer, sizeof buffer, nullptr);
    std::string message(buffer, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}
}  // namespace

bool fileExists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void readWholeFile(const std::string& path, TMemoryStream& image)
{
    // Other readers may share the file; writers are locked out.
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw EFileError(systemMessage(GetLastError()));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        throw EFileError(systemMessage(code));
    }
    try {
        image.setSizeForFill(size.QuadPart);
        int64_t done = 0;
        while (done < size.QuadPart) {
            DWORD got = 0;
            const DWORD want = static_cast<DWORD>(std::min<int64_t>(size.QuadPart - done, 1 << 30));
            if (!ReadFile(h, image.data() + done, want, &got, nullptr))
                throw EFileError(systemMessage(GetLastError()));
            if (got == 0)
                break;
            done += got;
        }
        image.setSizeUninitialised(done);
    } catch (...) {
        CloseHandle(h);
        throw;
    }
    CloseHandle(h);
    image.setPosition(0);
}

namespace {

// Removes the temporary file unless it was renamed into place.
struct TemporaryFile {
    std::wstring path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool placed = false;
    ~TemporaryFile()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        if (!placed && !path.empty())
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

void writeAtomically(const std::wstring& target, const uint8_t* data, int64_t size)
{
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw EFileError(systemMessage(ERROR_DIRECTORY));
    TemporaryFile temp;
    for (int attempt = 0; attempt < 100 && temp.handle == INVALID_HANDLE_VALUE; ++attempt) {
        temp.path = temporaryNameBeside(target);
        temp.handle = CreateFileW(temp.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr);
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
    // ReplaceFile keeps the target's attributes and security; a new target is simply moved in.
    const bool replaced = attributes != INVALID_FILE_ATTRIBUTES
                              ? ReplaceFileW(target.c_str(), temp.path.c_str(), nullptr, 0, nullptr, nullptr)
                              : MoveFileExW(temp.path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!replaced)
        throw EFileError(systemMessage(GetLastError()));
    SetFileAttributesW(target.c_str(), attributes != INVALID_FILE_ATTRIBUTES ? attributes : FILE_ATTRIBUTE_NORMAL);
    temp.placed = true;
}

}  // namespace

void writeFileAtomically(const std::string& path, const uint8_t* data, int64_t size)
{
    if (path.empty())
        throw EFileError(systemMessage(ERROR_PATH_NOT_FOUND));
    writeAtomically(widen(path), data, size);
}

void copyFileAtomically(const std::string& source, const std::string& target)
{
    TMemoryStream bytes;
    readWholeFile(source, bytes);
    writeFileAtomically(target, bytes.data(), bytes.size());
}

}  // namespace mzq
