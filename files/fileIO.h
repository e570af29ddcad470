// File access for the model: the existence test, the whole-file read under a shared lock, and
// writes that replace a file without ever leaving it half-written. One half per platform:
// fileIO_posix.cpp and fileIO_win.cpp, chosen by the build.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "memoryStream.h"

namespace mzq {

// Raised by the file layer; what() is the system's message.
class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when path names an existing file that is not a directory (links are followed).
bool fileExists(const std::string& path);

// What a read saw of a file, so that a later save can tell whether it is still the same file:
// its identity (device and inode, or volume and file index), its size and modification time at
// the read, and the CRC-32 of the bytes read.
struct FileSnapshot {
    bool known = false;  // false until a read filled it
    std::string path;    // as it was given to the read
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
    uint32_t crc32 = 0;

    // Same identity, size and modification time (the checksum is compared separately).
    bool sameFileAs(const FileSnapshot& other) const
    {
        return known && other.known && device == other.device && inode == other.inode && size == other.size &&
               modifiedNs == other.modifiedNs;
    }
};

// What a look at path sees now, links followed, without reading it: identity, size and time
// (crc32 stays 0). known is false when nothing can be looked at there.
FileSnapshot snapshotOfFile(const std::string& path);

// No limit on the size of a file that readWholeFile takes.
inline constexpr int64_t kAnyFileSize = INT64_MAX;

// Reads the whole file into image. The file is opened read-only with a shared, non-blocking lock,
// so a file that another program holds locked for writing fails. The file is taken as it was when
// opened: a file larger than sizeLimit is refused before anything is read, and one that grows or
// shrinks while it is read fails with that reason. When snapshot is given it is filled with what
// the read saw. Raises EFileError.
void readWholeFile(const std::string& path, TMemoryStream& image, FileSnapshot* snapshot = nullptr,
                   int64_t sizeLimit = kAnyFileSize);

// The texts of the read's own refusals.
inline constexpr const char* kFileGrewWhileRead = "The file grew while it was being read";
inline constexpr const char* kFileShrankWhileRead = "The file shrank while it was being read";
inline constexpr const char* kFileChangedWhileRead = "The file changed while it was being read";
// Followed by the limit in bytes.
inline constexpr const char* kFileTooLarge = "The file is larger than a saved game can be: more than ";

// CRC-32 (the gzip polynomial) of size bytes; running continues the checksum of earlier bytes.
uint32_t checksumOf(const uint8_t* data, int64_t size, uint32_t running = 0);
// The same value for a whole buffer, a large one taken in parts on several cores.
uint32_t checksumInParts(const uint8_t* data, int64_t size);

// What writeFileAtomically does with a symbolic link at the target's name.
enum class LinkAtTarget {
    Follow,   // the file the link names is replaced; the link stays
    Replace,  // the link itself is replaced by the new file; what it named is not touched
};

// Replaces the file at path with size bytes of data so that it is never half-written: the bytes
// go to a temporary file in the same folder, are flushed to disk, and the temporary is then
// renamed over the target. A symbolic link is followed or replaced as links says. An existing
// target keeps its permissions and, where the system allows, its owner; a new file gets the
// usual mode under the umask. A target that exists but is not a regular file is refused. On
// failure the target is untouched, the temporary is removed, and EFileError carries the
// system's message.
// On Windows the same holds with the system's terms: links (symbolic links and junctions) are
// followed to their final target or replaced as entries; ReplaceFileW keeps the target's
// attributes and security, and a new file gets the folder's inherited security; a file with the
// read-only attribute is refused. One failure differs: when the system's replace has already
// moved the old file away and the new file cannot be moved into place either, the new file is
// kept, visible, and EFileError names it.
void writeFileAtomically(const std::string& path, const uint8_t* data, int64_t size,
                         LinkAtTarget links = LinkAtTarget::Follow);

}  // namespace mzq
