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

// Reads the whole file into image. The file is opened read-only with a shared, non-blocking lock,
// so a file that another program holds locked for writing fails. Raises EFileError.
void readWholeFile(const std::string& path, TMemoryStream& image);

// Replaces the file at path with size bytes of data so that it is never half-written: the bytes
// go to a temporary file in the same folder, are flushed to disk, and the temporary is then
// renamed over the target. A symbolic link is followed (the file it names is replaced, the link
// stays). An existing target keeps its permissions and, where the system allows, its owner; a
// new file gets the usual mode under the umask. A target that exists but is not a regular file
// is refused. On failure the target is untouched, the temporary is removed, and EFileError
// carries the system's message.
void writeFileAtomically(const std::string& path, const uint8_t* data, int64_t size);

// Copies source to target byte for byte in the same safe way; target takes source's permissions
// (and, where allowed, its owner). Raises EFileError.
void copyFileAtomically(const std::string& source, const std::string& target);

}  // namespace mzq
