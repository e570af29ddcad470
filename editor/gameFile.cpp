/*
 * Stamps, recognises, packs and saves game files. saveGameFile ties the pieces together: it asks
 * gameCanBeSaved first, copies an existing target to the name freeBackupName finds, then writes
 * the output of gzipImage or lets the model save itself. Standard exceptions thrown on the way end
 * up as text in the outcome's problem.
 */
#include "gameFile.h"

#include <zlib.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "fileIO.h"

namespace mzqeditor {

FileStamp stampOf(const std::string& path)
{
    FileStamp stamp;
    struct stat st {};
    // A path that stat cannot read gives the default stamp: exists false and the rest zero.
    if (::stat(path.c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = int64_t(st.st_size);
#ifdef _WIN32
    stamp.modifiedNs = int64_t(st.st_mtime) * 1000000000;
#else
    stamp.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.inode = uint64_t(st.st_ino);
#endif
    return stamp;
}

bool fileIsGzip(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[2] = {0, 0};
    in.read(reinterpret_cast<char*>(head), 2);
    // gcount is 0 when the file did not open and 1 for a one-byte file, so both answer false.
    return in.gcount() == 2 && head[0] == 0x1F && head[1] == 0x8B;
}

std::string freeBackupName(const std::string& path)
{
    std::error_code ec;
    std::string name = path + ".bak";
    // symlink_status looks at the link itself, so a dangling link also counts as a taken name.
    // With game.bak and game.bak.2 present the result is game.bak.3.
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(name, ec)); ++n)
        name = path + ".bak." + std::to_string(n);
    return name;
}

std::string gzipImage(const uint8_t* data, int64_t size)
{
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out;
    out.resize(deflateBound(&z, uLong(size)));
    z.next_in = const_cast<Bytef*>(data);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    // Fed in pieces that fit zlib's 32-bit counters; the output has room for the whole.
    int64_t left = size;
    int flush = Z_NO_FLUSH;
    int result = Z_OK;
    do {
        // An image of 2.5 GiB goes in as 1, 1 and 0.5 GiB, and only the last piece carries
        // Z_FINISH. Size 0 still makes one call, with Z_FINISH.
        const uInt piece = uInt(std::min<int64_t>(left, int64_t(1) << 30));
        z.avail_in = piece;
        left -= piece;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        result = deflate(&z, flush);
    } while (flush != Z_FINISH && result == Z_OK);
    const bool ok = result == Z_STREAM_END;
    out.resize(ok ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

namespace {

// The reason in the model's "Save : Failed with exception : " line.
std::string saveFailure(const mzq::TmzqSavedGame& sg)
{
    static const std::string marker = "Save : Failed with exception : ";
    // Searched from the newest line back, so an earlier failed save does not supply the reason.
    for (auto line = sg.log().rbegin(); line != sg.log().rend(); ++line) {
        const size_t at = line->find(marker);
        if (at != std::string::npos)
            return line->substr(at + marker.size());
    }
    return "the file could not be written";
}

}  // namespace

bool gameCanBeSaved(const mzq::TmzqSavedGame& sg, std::string& why)
{
    if (!sg.loaded()) {
        why = "it did not load";
        return false;
    }
    if (!sg.complete()) {
        why = "it is not whole (" + sg.incompleteReason() + "), and saving it would write a game without the rest";
        return false;
    }
    return true;
}

SaveOutcome saveGameFile(mzq::TmzqSavedGame& sg, const std::string& target, bool gzip)
{
    SaveOutcome outcome;
    if (!gameCanBeSaved(sg, outcome.problem))
        return outcome;
    try {
        // The backup comes before the write: if the copy throws, the target has not been touched.
        if (stampOf(target).exists) {
            outcome.backup = freeBackupName(target);
            mzq::copyFileAtomically(target, outcome.backup);
        }
        if (gzip) {
            const std::string packed = gzipImage(sg.image().data(), sg.image().size());
            // Even an empty image packs to a gzip header and trailer, so an empty result can only
            // mean failure.
            if (packed.empty())
                throw std::runtime_error("the image could not be compressed");
            mzq::writeFileAtomically(target, reinterpret_cast<const uint8_t*>(packed.data()), int64_t(packed.size()));
        } else if (!sg.save(target)) {
            throw std::runtime_error(saveFailure(sg));
        }
    } catch (const std::exception& e) {
        outcome.problem = e.what();
        return outcome;
    }
    outcome.saved = true;
    return outcome;
}

}  // namespace mzqeditor
