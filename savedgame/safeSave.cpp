// The platform-neutral half of the safe save: the container and the model's save around the
// file work of safeSave_posix.cpp or safeSave_win.cpp.
#include "safeSave.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <zlib.h>

#include "unitMZQSavedGame.h"

namespace mzq {

void gzipImage(const uint8_t* data, int64_t size, TMemoryStream& out)
{
    z_stream z{};
    // Window bits 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EFileError(z.msg ? z.msg : "could not start the compressor");
    struct Ender {
        z_stream& z;
        ~Ender() { deflateEnd(&z); }
    } ender{z};

    constexpr int64_t kPiece = int64_t(1) << 30;  // zlib counts in 32 bits
    const int64_t bound = size + size / 1000 + (size / kPiece + 1) * 64 + 1024;
    out.setSizeUninitialised(bound);
    int64_t written = 0;
    int64_t consumed = 0;
    for (;;) {
        const int64_t inNow = std::min<int64_t>(size - consumed, kPiece);
        z.next_in = const_cast<Bytef*>(data + consumed);
        z.avail_in = static_cast<uInt>(inNow);
        const bool last = consumed + inNow == size;
        if (written == out.size())
            out.setSizeUninitialised(out.size() + (int64_t(1) << 20));
        z.next_out = out.data() + written;
        z.avail_out = static_cast<uInt>(std::min<int64_t>(out.size() - written, kPiece));
        const uInt outBefore = z.avail_out;
        const int result = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR)
            throw EFileError(z.msg ? z.msg : "compressor error");
        consumed += inNow - z.avail_in;
        written += outBefore - z.avail_out;
        if (result == Z_STREAM_END)
            break;
    }
    out.setSizeUninitialised(written);
    out.setPosition(0);
}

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
