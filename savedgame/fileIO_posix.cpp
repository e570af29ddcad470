// The POSIX half of the file layer.
#include "fileIO.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <chrono>

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mzq {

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
    image.setSizeForFill(expected);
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

namespace {

constexpr int kMaxLinkHops = 40;
// Room left in a file name for the temporary's own prefix and suffix.
constexpr size_t kTemporaryNameStem = 200;

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct ResolvedTarget {
    std::string path;  // the file that is to be replaced or created, after following links
    bool exists = false;
    struct stat st {};
};

// Follows symbolic links to the file they finally name, which need not exist yet, so that a save
// through a link replaces the linked file and leaves the link in place.
ResolvedTarget resolveTarget(const std::string& path)
{
    ResolvedTarget target;
    target.path = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        if (::lstat(target.path.c_str(), &target.st) != 0) {
            if (errno == ENOENT)
                return target;
            throwErrno(errno);
        }
        if (!S_ISLNK(target.st.st_mode)) {
            target.exists = true;
            if (S_ISDIR(target.st.st_mode))
                throwErrno(EISDIR);
            if (!S_ISREG(target.st.st_mode))
                throw EFileError("Not a regular file");
            return target;
        }
        char link[PATH_MAX];
        const ssize_t n = ::readlink(target.path.c_str(), link, sizeof link);
        if (n < 0)
            throwErrno(errno);
        if (static_cast<size_t>(n) >= sizeof link)
            throwErrno(ENAMETOOLONG);
        const std::string linked(link, static_cast<size_t>(n));
        target.path = !linked.empty() && linked[0] == '/' ? linked : folderOf(target.path) + "/" + linked;
    }
    throwErrno(ELOOP);
}

// Removes the temporary file unless it was renamed into place.
struct TemporaryFile {
    std::string path;
    int fd = -1;
    bool placed = false;
    ~TemporaryFile()
    {
        const int saved = errno;
        if (fd >= 0)
            ::close(fd);
        if (!placed && !path.empty())
            ::unlink(path.c_str());
        errno = saved;
    }
};

// Creates a new hidden file beside target, mode 0666 under the umask.
void createTemporaryBeside(const std::string& target, TemporaryFile& temp)
{
    static std::atomic<unsigned> counter{0};
    const std::string stem = folderOf(target) + "/." + nameOf(target).substr(0, kTemporaryNameStem) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::string candidate = stem + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                                      std::to_string(static_cast<unsigned long long>(ticks) & 0xFFFFFF) + ".tmp";
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            temp.path = candidate;
            temp.fd = fd;
            return;
        }
        if (errno != EEXIST)
            throwErrno(errno);
    }
    throwErrno(EEXIST);
}

void writeAll(int fd, const uint8_t* data, int64_t size)
{
    int64_t done = 0;
    while (done < size) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(size - done, int64_t(1) << 30));
        const ssize_t wrote = ::write(fd, data + done, want);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno);
        }
        if (wrote == 0)
            throwErrno(ENOSPC);
        done += wrote;
    }
}

// Makes the rename itself lasting. The file is already in place, so a folder that cannot be
// flushed (some file systems refuse) does not turn the save into a failure.
void flushFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// like: the file whose permissions and owner the result takes; none keeps the umask's mode.
void writeAtomically(const std::string& path, const uint8_t* data, int64_t size, const struct stat* like)
{
    if (path.empty())
        throwErrno(ENOENT);
    const ResolvedTarget target = resolveTarget(path);
    // Renaming needs only the folder's permission: a file its owner made read-only is refused as
    // a plain overwrite would refuse it.
    if (target.exists && ::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0)
        throwErrno(errno);
    if (!like && target.exists)
        like = &target.st;

    TemporaryFile temp;
    createTemporaryBeside(target.path, temp);
    if (like) {
        // The owner first: changing it may clear set-id bits, which the mode then restores.
        // Only a privileged process may give a file away, so a refusal there is no failure.
        if (::fchown(temp.fd, like->st_uid, like->st_gid) != 0 &&
            ::fchown(temp.fd, static_cast<uid_t>(-1), like->st_gid) != 0) {
            // the temporary keeps the creating user as owner
        }
        if (::fchmod(temp.fd, like->st_mode & 07777) != 0)
            throwErrno(errno);
    }
    writeAll(temp.fd, data, size);
    if (::fsync(temp.fd) != 0)
        throwErrno(errno);
    const int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0)
        throwErrno(errno);
    if (::rename(temp.path.c_str(), target.path.c_str()) != 0)
        throwErrno(errno);
    temp.placed = true;
    flushFolder(folderOf(target.path));
}

}  // namespace

void writeFileAtomically(const std::string& path, const uint8_t* data, int64_t size)
{
    writeAtomically(path, data, size, nullptr);
}

void copyFileAtomically(const std::string& source, const std::string& target)
{
    TMemoryStream bytes;
    readWholeFile(source, bytes);
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0)
        throwErrno(errno);
    writeAtomically(target, bytes.data(), bytes.size(), &st);
}

}  // namespace mzq
