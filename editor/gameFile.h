// The editor's side of the file on disk: what it looked like when loaded (to notice a change made
// by someone else), which container it came in, and the safe save: a backup of the file it
// replaces that never overwrites an earlier backup, an atomic replace, plain or gzip.
#pragma once

#include <cstdint>
#include <string>

#include "unitMZQSavedGame.h"

namespace mzqeditor {

// Enough of a file's state to tell that it was replaced or rewritten.
struct FileStamp {
    bool exists = false;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp stampOf(const std::string& path);

// True when the file starts with the gzip signature 1F 8B.
bool fileIsGzip(const std::string& path);

// The first free name of FILE.bak, FILE.bak.2, FILE.bak.3, ...
std::string freeBackupName(const std::string& path);

// The image deflated into one gzip member. Empty when zlib refuses.
std::string gzipImage(const uint8_t* data, int64_t size);

struct SaveOutcome {
    bool saved = false;
    std::string backup;   // the backup made of the replaced file, if any
    std::string problem;  // why it was not saved
};
// Writes the model's image to target, gzip-wrapped or plain. An existing target is first copied to
// a backup name that is not in use; the target is replaced atomically, so it is never left
// half-written. The image itself is never changed.
SaveOutcome saveGameFile(mzq::TmzqSavedGame& sg, const std::string& target, bool gzip);

// Whether the model holds a whole game that may be saved; why not, otherwise.
bool gameCanBeSaved(const mzq::TmzqSavedGame& sg, std::string& why);

}  // namespace mzqeditor
