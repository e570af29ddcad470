// What the platform halves of the file layer share: the read of a file as it was opened, and the
// names given in a folder (the hidden temporary a save writes first, the backups that keep what a
// save replaced).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fileIO.h"

namespace mzq {

// Positional reads, for a large file read in parts side by side: readAt reads from offset at on
// without moving the file's position (the bytes it got, 0 at the end). parts 0: as many as pay for
// the size and the machine's cores (one below several MiB); the parts start at multiples of
// alignment, so that no two share a huge page of the image.
struct PartedRead {
    std::function<int64_t(uint8_t* into, int64_t want, int64_t at)> readAt;
    int parts = 0;
    int64_t alignment = int64_t(2) << 20;
};

// Reads a file as it was opened (status opened): its size then, refused over sizeLimit, read whole
// through readSome (the bytes it got, 0 at the end), or in parts through parted's readAt; then a
// probe that must find the end and a status (statusNow) unchanged. On failure image is left empty.
// Fills snapshot, when given. Raises EFileError.
void readAsOpened(const std::string& path, const FileSnapshot& opened, int64_t sizeLimit, TMemoryStream& image,
                  FileSnapshot* snapshot, const std::function<int64_t(uint8_t* into, int64_t want)>& readSome,
                  const std::function<FileSnapshot()>& statusNow, const PartedRead& parted = {});

// No limit on the length of a name (the caller's file system counts otherwise).
inline constexpr size_t kAnyNameLength = SIZE_MAX;

// name cut at its end (never inside a UTF-8 character) so that name + suffix has at most
// nameMax bytes, followed by suffix.
std::string fittedName(const std::string& name, const std::string& suffix, size_t nameMax);

// A fresh hidden temporary name for name: "." + name + "." + process + "-" + counter + ".mzqtmp",
// fitted to nameMax.
std::string temporaryNameFor(const std::string& name, unsigned long process, size_t nameMax);
// The process that made a temporary of ours, or 0 when the name is not one.
unsigned long temporaryOwner(const std::string& name);

// The suffix of backup number n: ".bak" for the first, ".bak002", ".bak003" ... after it.
std::string backupSuffix(unsigned n);
// The number to try first: one past the highest backup of name among names.
unsigned firstFreeBackupNumber(const std::vector<std::string>& names, const std::string& name, size_t nameMax);

}  // namespace mzq
