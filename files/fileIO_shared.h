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

// Reads a file as it was opened (status opened): its size then, refused over sizeLimit, read whole
// through readSome (the bytes it got, 0 at the end); then a probe that must find the end and a
// status (statusNow) unchanged. On failure image is left empty. Fills snapshot, when given.
// Raises EFileError.
void readAsOpened(const std::string& path, const FileSnapshot& opened, int64_t sizeLimit, TMemoryStream& image,
                  FileSnapshot* snapshot, const std::function<int64_t(uint8_t* into, int64_t want)>& readSome,
                  const std::function<FileSnapshot()>& statusNow);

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
