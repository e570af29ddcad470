// The POSIX half of the file layer.
#include "fileIO.h"
#include "fileIO_posixParts.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mzq {

namespace posix {

FileDescriptor::~FileDescriptor()
{
    if (Ffd >= 0)
        ::close(Ffd);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        if (Ffd >= 0)
            ::close(Ffd);
        Ffd = other.Ffd;
        other.Ffd = -1;
    }
    return *this;
}

void FileDescriptor::close()
{
    const int fd = Ffd;
    Ffd = -1;
    if (fd >= 0 && ::close(fd) != 0)
        throwErrno(errno);
}

void throwErrno(int code)
{
    throw EFileError(std::strerror(code));
}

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

namespace {

constexpr int kMaxLinkHops = 40;

void checkRegular(const ResolvedTarget& target)
{
    if (S_ISDIR(target.st.st_mode))
        throwErrno(EISDIR);
    if (!S_ISREG(target.st.st_mode))
        throw EFileError("Not a regular file");
}

}  // namespace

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
            checkRegular(target);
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

ResolvedTarget targetItself(const std::string& path)
{
    ResolvedTarget target;
    target.path = path;
    if (::lstat(path.c_str(), &target.st) != 0) {
        if (errno == ENOENT)
            return target;
        throwErrno(errno);
    }
    if (S_ISLNK(target.st.st_mode))
        return target;  // replaced as it stands; the file it names is not looked at
    target.exists = true;
    checkRegular(target);
    return target;
}

FileSnapshot snapshotOf(const struct stat& st)
{
    FileSnapshot s;
    s.known = true;
    s.device = static_cast<uint64_t>(st.st_dev);
    s.inode = static_cast<uint64_t>(st.st_ino);
    s.size = static_cast<int64_t>(st.st_size);
    s.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

Folder::Folder(const std::string& path) : Ffd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (!Ffd.isOpen())
        throwErrno(errno);
}

size_t Folder::nameMax() const
{
    const long n = ::fpathconf(Ffd.get(), _PC_NAME_MAX);
    return n > 0 ? static_cast<size_t>(n) : size_t(NAME_MAX);
}

std::vector<std::string> Folder::names() const
{
    std::vector<std::string> found;
    const int copy = ::openat(Ffd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return found;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return found;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name(entry->d_name);
        if (name != "." && name != "..")
            found.push_back(name);
    }
    ::closedir(dir);
    return found;
}

void Folder::flush() const
{
    // The files are already in place, so a folder that cannot be flushed (some file systems
    // refuse) does not turn the save into a failure.
    ::fsync(Ffd.get());
}

void Folder::removeStaleTemporaries(const std::vector<std::string>& names) const
{
    for (const std::string& name : names) {
        const pid_t owner = static_cast<pid_t>(temporaryOwner(name));
        if (owner <= 0 || owner == ::getpid())
            continue;
        // Only a temporary whose process is gone: a save that is running keeps its own.
        if (::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        if (::fstatat(Ffd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(Ffd.get(), name.c_str(), 0);
    }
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

NewFile::NewFile(const Folder& folder, const std::string& name, const struct stat* like)
    : Ffolder(folder), Fname(name), Flike(like), Fmode(like ? (like->st_mode & 0777) : 0666)
{
#ifdef O_TMPFILE
    Ffd = FileDescriptor(::openat(folder.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, Fmode));
    Funnamed = Ffd.isOpen();
#endif
    if (!Funnamed)
        createNamed();
    if (Flike) {
        // The owner first: changing it may clear set-id bits, which the mode then restores.
        // Only a privileged process may give a file away, so a refusal there is no failure.
        if (::fchown(Ffd.get(), Flike->st_uid, Flike->st_gid) != 0 &&
            ::fchown(Ffd.get(), static_cast<uid_t>(-1), Flike->st_gid) != 0) {
            // the new file keeps the saving user as owner
        }
        if (::fchmod(Ffd.get(), Flike->st_mode & 07777) != 0)
            throwErrno(errno);
    }
}

NewFile::~NewFile()
{
    if (Fswapped) {
        try {
            swapBack();
        } catch (const EFileError&) {
            return;  // what came out keeps the temporary's name rather than be lost
        }
    }
    if (!Ftemporary.empty() && temporaryIsOurs())
        ::unlinkat(Ffolder.fd(), Ftemporary.c_str(), 0);
}

void NewFile::rememberIdentity()
{
    struct stat st {};
    if (::fstat(Ffd.get(), &st) != 0)
        throwErrno(errno);
    Fdevice = st.st_dev;
    Finode = st.st_ino;
}

bool NewFile::temporaryIsOurs() const
{
    struct stat st {};
    return ::fstatat(Ffolder.fd(), Ftemporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == Fdevice &&
           st.st_ino == Finode;
}

void NewFile::createNamed()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = temporaryNameFor(Fname, static_cast<unsigned long>(::getpid()), Ffolder.nameMax());
        const int fd = ::openat(Ffolder.fd(), candidate.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, Fmode);
        if (fd >= 0) {
            Ffd = FileDescriptor(fd);
            Ftemporary = candidate;
            rememberIdentity();
            return;
        }
        if (errno != EEXIST)
            throwErrno(errno);
    }
    throwErrno(EEXIST);
}

void NewFile::write(const uint8_t* data, int64_t size)
{
    Fdata = data;
    Fsize = size;
    writeAll(Ffd.get(), data, size);
    if (::fsync(Ffd.get()) != 0)
        throwErrno(errno);
}

// The unnamed temporary gets a hidden name, the one step a rename needs.
void NewFile::giveNameToUnnamed()
{
    const std::string self = "/proc/self/fd/" + std::to_string(Ffd.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = temporaryNameFor(Fname, static_cast<unsigned long>(::getpid()), Ffolder.nameMax());
        if (::linkat(AT_FDCWD, self.c_str(), Ffolder.fd(), candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            Ftemporary = candidate;
            Funnamed = false;
            rememberIdentity();
            return;
        }
        if (errno != EEXIST)
            break;
    }
    // No way to name it (no /proc): write the bytes again to a named temporary.
    Ffd = FileDescriptor();
    Funnamed = false;
    createNamed();
    if (Flike && ::fchmod(Ffd.get(), Flike->st_mode & 07777) != 0)
        throwErrno(errno);
    write(Fdata, Fsize);
}

void NewFile::replace()
{
    if (Funnamed)
        giveNameToUnnamed();
    Ffd.close();
    if (::renameat(Ffolder.fd(), Ftemporary.c_str(), Ffolder.fd(), Fname.c_str()) != 0)
        throwErrno(errno);
    Ftemporary.clear();
    Ffolder.flush();
}

void NewFile::takeFreeName()
{
    if (Funnamed)
        giveNameToUnnamed();
    Ffd.close();
#ifdef RENAME_NOREPLACE
    if (::renameat2(Ffolder.fd(), Ftemporary.c_str(), Ffolder.fd(), Fname.c_str(), RENAME_NOREPLACE) == 0) {
        Ftemporary.clear();
        Ffolder.flush();
        return;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        throwErrno(errno);
#endif
    if (::linkat(Ffolder.fd(), Ftemporary.c_str(), Ffolder.fd(), Fname.c_str(), 0) == 0) {
        ::unlinkat(Ffolder.fd(), Ftemporary.c_str(), 0);
        Ftemporary.clear();
        Ffolder.flush();
        return;
    }
    if (errno == EEXIST)
        throwErrno(EEXIST);
    replace();
}

NewFile::Swap NewFile::swapIn(struct stat& cameOut)
{
#ifdef RENAME_EXCHANGE
    if (Funnamed)
        giveNameToUnnamed();
    Ffd.close();
    if (::renameat2(Ffolder.fd(), Ftemporary.c_str(), Ffolder.fd(), Fname.c_str(), RENAME_EXCHANGE) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return Swap::NothingThere;
        if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
            return Swap::NotSupported;  // a file system that cannot swap two names
        throwErrno(error);
    }
    Fswapped = true;
    if (::fstatat(Ffolder.fd(), Ftemporary.c_str(), &cameOut, AT_SYMLINK_NOFOLLOW) != 0)
        cameOut = {};  // nothing to compare: taken as not the file seen
    return Swap::Done;
#else
    (void)cameOut;
    return Swap::NotSupported;
#endif
}

void NewFile::swapBack()
{
#ifdef RENAME_EXCHANGE
    Fswapped = false;
    if (::renameat2(Ffolder.fd(), Ftemporary.c_str(), Ffolder.fd(), Fname.c_str(), RENAME_EXCHANGE) == 0) {
        Ffolder.flush();
        return;
    }
    // The name was removed meanwhile: what came out takes it again, unless something else has.
    if (errno != ENOENT ||
        ::renameat2(Ffolder.fd(), Ftemporary.c_str(), Ffolder.fd(), Fname.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        Fswapped = true;
        throw EFileError(std::string(std::strerror(error)) + "; the replaced file is kept as " + Ftemporary);
    }
    Ftemporary.clear();
    Ffolder.flush();
#endif
}

void NewFile::dropSwappedOut()
{
    Fswapped = false;
    ::unlinkat(Ffolder.fd(), Ftemporary.c_str(), 0);
    Ftemporary.clear();
    Ffolder.flush();
}

}  // namespace posix

using namespace posix;

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

FileSnapshot snapshotOfFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    FileSnapshot snapshot = snapshotOf(st);
    snapshot.path = path;
    return snapshot;
}

void readWholeFile(const std::string& path, TMemoryStream& image, FileSnapshot* snapshot, int64_t sizeLimit)
{
    // Non-blocking open, so that a FIFO or device cannot stall the load before it is refused.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.isOpen())
        throwErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throwErrno(errno);
    if (!S_ISREG(st.st_mode))
        throw EFileError("Not a regular file");
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0)
        throwErrno(errno);

    // The file as it was when opened: its size then is all that is read.
    const auto readSome = [&](uint8_t* into, int64_t want) -> int64_t {
        for (;;) {
            const ssize_t got = ::read(fd.get(), into, static_cast<size_t>(std::min<int64_t>(want, int64_t(1) << 30)));
            if (got >= 0)
                return got;
            if (errno != EINTR)
                throwErrno(errno);
        }
    };
    const auto statusNow = [&] {
        struct stat after {};
        if (::fstat(fd.get(), &after) != 0)
            throwErrno(errno);
        return snapshotOf(after);
    };
    PartedRead parted;
    parted.readAt = [&](uint8_t* into, int64_t want, int64_t at) -> int64_t {
        for (;;) {
            const ssize_t got =
                ::pread(fd.get(), into, static_cast<size_t>(std::min<int64_t>(want, int64_t(1) << 30)), at);
            if (got >= 0)
                return got;
            if (errno != EINTR)
                throwErrno(errno);
        }
    };
    readAsOpened(path, snapshotOf(st), sizeLimit, image, snapshot, readSome, statusNow, parted);
}

void writeFileAtomically(const std::string& path, const uint8_t* data, int64_t size, LinkAtTarget links)
{
    if (path.empty())
        throwErrno(ENOENT);
    const ResolvedTarget target = links == LinkAtTarget::Follow ? resolveTarget(path) : targetItself(path);
    // Renaming needs only the folder's permission: a file its owner made read-only is refused as
    // a plain overwrite would refuse it.
    if (target.exists && ::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0)
        throwErrno(errno);
    // The new file takes the permissions and owner of the one it replaces.
    const struct stat* like = target.exists ? &target.st : nullptr;

    const Folder folder(folderOf(target.path));
    folder.removeStaleTemporaries(folder.names());
    NewFile fresh(folder, nameOf(target.path), like);
    fresh.write(data, size);
    fresh.replace();
}

}  // namespace mzq
