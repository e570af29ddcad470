// What the POSIX halves of the file layer and of the safe save share: descriptors, folders opened
// once and worked in by name, and new files that take a name's place in one rename.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "fileIO.h"
#include "fileIO_shared.h"

namespace mzq::posix {

// Closes the descriptor it holds.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : Ffd(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    int get() const { return Ffd; }
    bool isOpen() const { return Ffd >= 0; }
    // Closes now, raising EFileError when the close reports an error (a late write error).
    void close();

private:
    int Ffd;
};

[[noreturn]] void throwErrno(int code);

std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

struct ResolvedTarget {
    std::string path;  // the file that is to be replaced or created, after following links
    bool exists = false;
    struct stat st {};
};

// Follows symbolic links to the file they finally name, which need not exist yet. A target that
// exists but is not a regular file is refused.
ResolvedTarget resolveTarget(const std::string& path);
// The target itself: a link there is not followed (it is what a replace would replace).
ResolvedTarget targetItself(const std::string& path);

// The identity, size and time of a file's status.
FileSnapshot snapshotOf(const struct stat& st);

using mzq::fittedName;

// A folder opened once; names are looked up relative to it, so a rename of the path meanwhile
// cannot send the work elsewhere.
class Folder {
public:
    explicit Folder(const std::string& path);
    int fd() const { return Ffd.get(); }
    // The longest file name the folder takes.
    size_t nameMax() const;
    // Every name in the folder but . and ..
    std::vector<std::string> names() const;
    // Makes renames and new names in the folder lasting (where the file system allows).
    void flush() const;
    // Removes the hidden temporaries that saves killed before their end left in the folder.
    void removeStaleTemporaries(const std::vector<std::string>& names) const;

private:
    FileDescriptor Ffd;
};

// A new file that takes name's place in folder in one rename: its bytes go to an unnamed
// temporary where the system offers one (else a hidden named one), created with no more
// permission than the file will have. Until replace succeeds, nothing in the folder changes,
// and a named temporary is removed again when the object goes.
class NewFile {
public:
    // like: the file whose permissions and owner the new file takes; none: 0666 under the umask.
    NewFile(const Folder& folder, const std::string& name, const struct stat* like);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Writes all bytes and flushes them to disk. Raises EFileError.
    void write(const uint8_t* data, int64_t size);
    // Renames the new file over name. Raises EFileError.
    void replace();
    // Gives the file its name only while no file has it: one another program put there since the
    // name was seen free stays, and this raises EFileError ("File exists"). Where the file system
    // cannot rename that way the name is taken by a hard link, which refuses a taken name too;
    // only where neither works, by a plain rename.
    void takeFreeName();
    // The new file and the one at name swap places in one step, so that the caller can look at
    // what came out (its status in cameOut) and keep the swap (dropSwappedOut) or undo it
    // (swapBack); nothing is lost either way, whatever another program put at name meanwhile.
    // An undecided swap is undone when the object goes. Raises EFileError.
    enum class Swap { Done, NotSupported, NothingThere };
    Swap swapIn(struct stat& cameOut);
    // What came out goes back to name and the new file to the temporary, which is then removed
    // if it is still the new file.
    void swapBack();
    // Removes what came out (a backup's link keeps the old file) and makes the swap lasting.
    void dropSwappedOut();

private:
    void createNamed();
    void giveNameToUnnamed();
    void rememberIdentity();
    // True when the temporary's name still holds the file this object wrote.
    bool temporaryIsOurs() const;

    const Folder& Ffolder;
    std::string Fname;
    const struct stat* Flike;
    mode_t Fmode;
    FileDescriptor Ffd;
    std::string Ftemporary;  // the hidden name while it has one
    dev_t Fdevice = 0;       // the identity of the file written, once it has a name
    ino_t Finode = 0;
    bool Fswapped = false;   // swapIn done, neither kept nor undone: the temporary's name holds what came out
    bool Funnamed = false;
    const uint8_t* Fdata = nullptr;
    int64_t Fsize = 0;
};

// Writes size bytes, retrying short writes. Raises EFileError.
void writeAll(int fd, const uint8_t* data, int64_t size);

}  // namespace mzq::posix
