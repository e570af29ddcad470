#include "fileIO.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <limits>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mzq {

#if defined(_WIN32)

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
        image.setSizeUninitialised(size.QuadPart);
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

#else

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : Ffd(fd) {}
    ~FileDescriptor()
    {
        if (Ffd >= 0)
            ::close(Ffd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return Ffd; }

private:
    int Ffd;
};

[[noreturn]] void throwErrno(int code)
{
    throw EFileError(std::strerror(code));
}

}  // namespace

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void readWholeFile(const std::string& path, TMemoryStream& image)
{
    // Non-blocking open, so that a FIFO or device cannot stall the load before it is refused.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        throwErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throwErrno(errno);
    if (!S_ISREG(st.st_mode))
        throw EFileError("Not a regular file");
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0)
        throwErrno(errno);

    const int64_t expected = st.st_size > 0 ? static_cast<int64_t>(st.st_size) : 0;
    image.setSizeUninitialised(expected);
    int64_t done = 0;
    auto readSome = [&](uint8_t* into, int64_t want) -> int64_t {
        for (;;) {
            const ssize_t got = ::read(fd.get(), into, static_cast<size_t>(std::min<int64_t>(want, int64_t(1) << 30)));
            if (got >= 0)
                return got;
            if (errno != EINTR)
                throwErrno(errno);
        }
    };
    while (done < expected) {
        const int64_t got = readSome(image.data() + done, expected - done);
        if (got == 0)
            break;
        done += got;
    }
    if (done == expected) {
        // The file may have grown since fstat: append whatever is still there.
        uint8_t probe[64 * 1024];
        for (int64_t got; (got = readSome(probe, sizeof probe)) > 0;) {
            image.setSizeUninitialised(done + got);
            std::memcpy(image.data() + done, probe, static_cast<size_t>(got));
            done += got;
        }
    }
    image.setSizeUninitialised(done);
    image.setPosition(0);
}

#endif

}  // namespace mzq
