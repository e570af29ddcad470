// Saving a game over the user's file without ever losing one: the file is replaced only while it
// is still the one that was loaded, the old content is kept as a backup that never overwrites
// anything, and a failed or killed save leaves the game as it was and no litter behind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fileIO.h"

namespace mzq {

// The container a game is written in.
enum class Container {
    AsLoaded,  // the one the game came in: gzip for a gzip file, plain otherwise
    Plain,
    Gzip,
};

struct SaveOptions {
    std::string target;  // the file to write; empty: the file the game was loaded from
    bool backup = true;  // keep what the save replaces (the loaded file, or an existing target)
    // Replace the loaded file even when another program changed it since it was read.
    bool force = false;
    Container container = Container::AsLoaded;
    // Runs once the new bytes are on disk, just before the file is replaced (a seam for tests).
    std::function<void()> beforeReplace;
};

// The refusal to replace a file that is no longer the one loaded.
class EChangedSinceLoaded : public EFileError {
public:
    using EFileError::EFileError;
};

// The same for any bytes: source and loaded say which file the bytes were read from and what
// that read saw (loaded.known false: no file was read). Writing to target:
// - When target is the loaded file (the same folder entry, links followed) it is replaced only
//   if it still is the file that was read: same identity, size, modification time and checksum;
//   otherwise the save is refused with the reason, unless options.force.
// - Backups: before target is replaced its old content is kept, as a hard link to the unchanged
//   file where the file system allows it, else as a copy checked against its checksum. The first
//   backup of NAME is NAME.bak; later ones NAME.bak002, NAME.bak003 ... (one past the highest
//   there), so that they sort by age and never end in the saved-game extension. A backup is
//   created exclusively and never through a link; a name already taken by anything is skipped.
//   Names near the file system's limit are shortened at the front of the suffix so they fit.
// - The new bytes go to an unnamed temporary where the system offers one (else a hidden named
//   one) created with no more permission than the file will have, are flushed, then take the
//   target's place in one rename. Named temporaries a killed save left behind are removed by the
//   next save in that folder.
// - On failure nothing is replaced and the backup made for this save is removed again.
// Raises EFileError with the reason (EChangedSinceLoaded for the identity check); returns the paths
// of the backups kept.
std::vector<std::string> replaceFileSafely(const std::string& source, const FileSnapshot& loaded,
                                           const std::string& target, const uint8_t* data, int64_t size,
                                           const SaveOptions& options);

// A gzip member around size bytes (one pass, default level). Raises EFileError.
void gzipImage(const uint8_t* data, int64_t size, TMemoryStream& out);

// The texts of the safe save's own refusals (the path is put in front of some).
inline constexpr const char* kChangedSinceLoaded =
    " was changed by another program since it was loaded; not replaced (force overrides)";
inline constexpr const char* kRemovedSinceLoaded =
    " was removed or replaced since it was loaded; not replaced (force overrides)";
inline constexpr const char* kBackupDiffers = "The backup does not hold the bytes that were loaded";

}  // namespace mzq
