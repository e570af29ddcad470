// The POSIX half of the safe save: the identity check, backups and the replace.
#include "safeSave.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileIO_posixParts.h"

namespace mzq {

using namespace posix;

namespace {

// Same identity, size and modification time.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return snapshotOf(a).sameFileAs(snapshotOf(b));
}

// CRC-32 of the first size bytes of fd, read from its start, each block handed to use as well;
// EFileError when they are not all there.
uint32_t checksumOfFile(int fd, int64_t size, const std::function<void(const uint8_t*, size_t)>& use = {})
{
    uint32_t crc = 0;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(size, 1), 1 << 20)));
    for (int64_t done = 0; done < size;) {
        const ssize_t got = ::pread(fd, buffer.data(), static_cast<size_t>(std::min<int64_t>(size - done, int64_t(buffer.size()))), done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno);
        }
        if (got == 0)
            throw EFileError(kFileShrankWhileRead);
        crc = checksumOf(buffer.data(), got, crc);
        if (use)
            use(buffer.data(), static_cast<size_t>(got));
        done += got;
    }
    return crc;
}

// The backup this save makes; removed again unless kept.
class Backup {
public:
    explicit Backup(const Folder& folder) : Ffolder(folder) {}
    ~Backup()
    {
        if (!Fname.empty() && !Fkept)
            ::unlinkat(Ffolder.fd(), Fname.c_str(), 0);
        if (!Fcopy.empty())
            ::unlinkat(Ffolder.fd(), Fcopy.c_str(), 0);
    }
    Backup(const Backup&) = delete;
    Backup& operator=(const Backup&) = delete;

    // Keeps the file now at name (open as original, status st) under the next free backup name.
    // A copy must read back as it was read, and with the checksum expected when one is given.
    void make(const std::string& name, int original, const struct stat& st, std::optional<uint32_t> expected,
              const std::vector<std::string>& names);
    void keep() { Fkept = true; }
    const std::string& name() const { return Fname; }

private:
    bool linkTo(const std::string& name, const std::string& candidate, const struct stat& st, int& error);
    void copyToTemporary(const std::string& name, int original, const struct stat& st, std::optional<uint32_t> expected);
    bool placeCopy(const std::string& candidate);

    const Folder& Ffolder;
    std::string Fname;
    std::string Fcopy;  // the hidden temporary a copy is made in, until it takes a backup's name
    bool Fkept = false;
};

void Backup::make(const std::string& name, int original, const struct stat& st, std::optional<uint32_t> expected,
                  const std::vector<std::string>& names)
{
    const size_t nameMax = Ffolder.nameMax();
    unsigned n = firstFreeBackupNumber(names, name, nameMax);
    bool copying = false;
    for (int attempt = 0; attempt < 1000; ++attempt, ++n) {
        const std::string candidate = fittedName(name, backupSuffix(n), nameMax);
        if (!copying) {
            int error = 0;
            if (linkTo(name, candidate, st, error))
                return;
            if (error == EEXIST)
                continue;  // a name taken by anything is skipped
            // No hard link here (another file system, links not supported, a full link count):
            // a copy, checked against the checksum, made whole before it takes a backup's name.
            copyToTemporary(name, original, st, expected);
            copying = true;
        }
        if (placeCopy(candidate))
            return;
    }
    throwErrno(EEXIST);
}

// A hard link to the very file that was checked. False with error set when no link was made.
bool Backup::linkTo(const std::string& name, const std::string& candidate, const struct stat& st, int& error)
{
    if (::linkat(Ffolder.fd(), name.c_str(), Ffolder.fd(), candidate.c_str(), 0) != 0) {
        error = errno;
        return false;
    }
    Fname = candidate;
    struct stat linked {};
    if (::fstatat(Ffolder.fd(), candidate.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(linked, st))
        throw EFileError(kBackupDiffers);  // the name was given another file between the check and the link
    return true;
}

// The copy goes to a hidden temporary, so that a save killed while copying leaves no backup's
// name on a part of the game: only a temporary, which the next save in the folder removes.
void Backup::copyToTemporary(const std::string& name, int original, const struct stat& st,
                             std::optional<uint32_t> expected)
{
    FileDescriptor copy;
    for (int attempt = 0; attempt < 100 && !copy.isOpen(); ++attempt) {
        const std::string candidate = temporaryNameFor(name, static_cast<unsigned long>(::getpid()), Ffolder.nameMax());
        copy = FileDescriptor(::openat(Ffolder.fd(), candidate.c_str(),
                                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, st.st_mode & 0777));
        if (copy.isOpen())
            Fcopy = candidate;
        else if (errno != EEXIST)
            throw EFileError("Could not keep a backup of " + name + ": " + std::strerror(errno));
    }
    if (!copy.isOpen())
        throwErrno(EEXIST);
    if (::fchown(copy.get(), st.st_uid, st.st_gid) != 0 &&
        ::fchown(copy.get(), static_cast<uid_t>(-1), st.st_gid) != 0) {
        // the backup keeps the saving user as owner
    }
    if (::fchmod(copy.get(), st.st_mode & 07777) != 0)
        throwErrno(errno);
    const uint32_t read = checksumOfFile(original, st.st_size, [&copy](const uint8_t* block, size_t n) {
        writeAll(copy.get(), block, n);
    });
    if (::fsync(copy.get()) != 0)
        throwErrno(errno);
    if ((expected && read != *expected) || checksumOfFile(copy.get(), st.st_size) != read)
        throw EFileError(kBackupDiffers);
    copy.close();
}

// The whole copy takes candidate, never replacing anything there; false when candidate is taken.
bool Backup::placeCopy(const std::string& candidate)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(Ffolder.fd(), Fcopy.c_str(), Ffolder.fd(), candidate.c_str(), RENAME_NOREPLACE) == 0) {
        Fname = candidate;
        Fcopy.clear();
        Ffolder.flush();
        return true;
    }
    const int error = errno;
    if (error == EEXIST)
        return false;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        throwErrno(error);
#endif
    // No rename that refuses to replace: a free name is looked for just before the rename.
    struct stat taken {};
    if (::fstatat(Ffolder.fd(), candidate.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
        return false;
    if (errno != ENOENT)
        throwErrno(errno);
    if (::renameat(Ffolder.fd(), Fcopy.c_str(), Ffolder.fd(), candidate.c_str()) != 0)
        throwErrno(errno);
    Fname = candidate;
    Fcopy.clear();
    Ffolder.flush();
    return true;
}

// Refuses with the reason when st is not the file seen: another identity, or another size or time.
void checkStill(const struct stat& st, const struct stat& seen, const std::string& target)
{
    if (st.st_dev != seen.st_dev || st.st_ino != seen.st_ino)
        throw EChangedSinceLoaded(target + kRemovedSinceLoaded);
    if (!sameFile(st, seen))
        throw EChangedSinceLoaded(target + kChangedSinceLoaded);
}

// The same folder entry: the same name in the same folder.
bool sameEntry(const std::string& a, const std::string& b)
{
    if (nameOf(a) != nameOf(b))
        return false;
    struct stat fa {}, fb {};
    return ::stat(folderOf(a).c_str(), &fa) == 0 && ::stat(folderOf(b).c_str(), &fb) == 0 && fa.st_dev == fb.st_dev &&
           fa.st_ino == fb.st_ino;
}

}  // namespace

std::vector<std::string> replaceFileSafely(const std::string& source, const FileSnapshot& loaded,
                                           const std::string& target, const uint8_t* data, int64_t size,
                                           const SaveOptions& options)
{
    if (target.empty())
        throwErrno(ENOENT);
    const ResolvedTarget to = resolveTarget(target);
    // Renaming needs only the folder's permission: a file its owner made read-only is refused as
    // a plain overwrite would refuse it.
    if (to.exists && ::faccessat(AT_FDCWD, to.path.c_str(), W_OK, AT_EACCESS) != 0)
        throwErrno(errno);
    const Folder folder(folderOf(to.path));
    const std::string name = nameOf(to.path);
    const std::vector<std::string> names = folder.names();
    folder.removeStaleTemporaries(names);

    const bool inPlace = !source.empty() && sameEntry(resolveTarget(source).path, to.path);
    const bool checkIdentity = inPlace && loaded.known && !options.force;

    // What stands at the name now, opened without following a link.
    FileDescriptor current;
    struct stat now {};
    if (to.exists) {
        current = FileDescriptor(::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!current.isOpen() || ::fstat(current.get(), &now) != 0)
            throwErrno(errno);
        if (!S_ISREG(now.st_mode))
            throw EFileError("Not a regular file");
    } else if (checkIdentity) {
        throw EChangedSinceLoaded(target + kRemovedSinceLoaded);
    }

    std::optional<uint32_t> expected;
    if (current.isOpen() && checkIdentity) {
        const FileSnapshot seen = snapshotOf(now);
        if (seen.device != loaded.device || seen.inode != loaded.inode)
            throw EChangedSinceLoaded(target + kRemovedSinceLoaded);
        if (!seen.sameFileAs(loaded) || checksumOfFile(current.get(), now.st_size) != loaded.crc32)
            throw EChangedSinceLoaded(target + kChangedSinceLoaded);
        expected = loaded.crc32;
    }

    Backup backup(folder);
    if (options.backup && current.isOpen())
        backup.make(name, current.get(), now, expected, names);

    NewFile fresh(folder, name, current.isOpen() ? &now : nullptr);
    fresh.write(data, size);
    if (options.beforeReplace)
        options.beforeReplace();
    if (checkIdentity) {
        // A last look just before the replace: still the file that was checked.
        struct stat again {};
        if (::fstatat(folder.fd(), name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0)
            throw EChangedSinceLoaded(target + kRemovedSinceLoaded);
        checkStill(again, now, target);
        // The replace itself swaps the two files and looks at what came out: a file another
        // program put there after the last look goes back to its name, and the save is refused.
        struct stat out {};
        switch (fresh.swapIn(out)) {
        case NewFile::Swap::Done:
            try {
                checkStill(out, now, target);
            } catch (const EChangedSinceLoaded&) {
                fresh.swapBack();
                throw;
            }
            fresh.dropSwappedOut();
            break;
        case NewFile::Swap::NothingThere:
            throw EChangedSinceLoaded(target + kRemovedSinceLoaded);
        case NewFile::Swap::NotSupported:
            // No swap on this file system: the last look above is the last check.
            fresh.replace();
            break;
        }
    } else if (current.isOpen()) {
        fresh.replace();
    } else {
        fresh.takeFreeName();  // a file another program put at the free name meanwhile is not replaced
    }
    backup.keep();

    std::vector<std::string> kept;
    if (!backup.name().empty()) {
        const size_t slash = to.path.find_last_of('/');
        kept.push_back(slash == std::string::npos ? backup.name() : to.path.substr(0, slash + 1) + backup.name());
    }
    return kept;
}

}  // namespace mzq
