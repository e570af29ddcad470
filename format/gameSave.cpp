// The model's save through the safe replace, in the container the game came in or the one asked for.
#include "gameSave.h"

#include <exception>

#include "unitMZQSavedGame.h"

namespace mzq {

SaveOutcome saveSafely(TmzqSavedGame& sg, const SaveOptions& options)
{
    SaveOutcome outcome;
    const bool gzip =
        options.container == Container::Gzip || (options.container == Container::AsLoaded && sg.loadedGzip());
    FileSnapshot written;
    outcome.saved = sg.save(options.target, [&](const std::string& path, const TMemoryStream& image) {
        try {
            TMemoryStream packed;
            if (gzip)
                gzipImage(image.data(), image.size(), packed);
            const TMemoryStream& bytes = gzip ? packed : image;
            outcome.backups =
                replaceFileSafely(sg.loadedFile().path, sg.loadedFile(), path, bytes.data(), bytes.size(), options);
            // Looked at after the replace: a change made in between shows as a checksum that
            // does not match, so the next save refuses rather than overwrites it.
            written = snapshotOfFile(path);
            written.crc32 = checksumOf(bytes.data(), bytes.size());
        } catch (const EChangedSinceLoaded& e) {
            outcome.problem = e.what();
            outcome.changedSinceLoaded = true;
            throw;
        } catch (const std::exception& e) {
            outcome.problem = e.what();
            throw;
        }
    });
    if (outcome.saved)
        sg.rememberSavedFile(written, gzip);
    if (!outcome.saved && outcome.problem.empty())
        outcome.problem = "no saved game is loaded";
    return outcome;
}

}  // namespace mzq
