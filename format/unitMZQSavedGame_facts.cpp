// The facts-only read: the same steps and log lines as load, but a gzip image is inflated only as
// far as the facts need. Every fact lies before the first map layer, a few tens of kilobytes into
// an image of up to tens of megabytes.
//
// How far that is, is known only once the walk has run, so the image is inflated in growing steps
// and the walk and the readers run again on each longer start until none of their reads wanted a
// byte past its end. Such a run read only bytes that the whole image holds alike, so its facts,
// positions and log lines are those of the full load.
#include <algorithm>
#include <string>

#include <zlib.h>

#include "unitMZQDecompress.h"
#include "unitMZQSavedGame.h"

namespace mzq {

namespace {

// The first step inflates this much: the facts of most games, however large the map, lie within it.
constexpr int64_t kFirstStep = int64_t(128) << 10;
constexpr int64_t kStepGrowth = 2;

bool startsAsGzip(const TMemoryStream& file)
{
    return file.size() >= 3 && file.data()[0] == 0x1F && file.data()[1] == 0x8B && file.data()[2] == 0x08;
}

// The signature test's text when it refuses the image, else empty. The test reads through the
// stream, so a start too short to hold its five bytes counts as a read past its end.
std::string signatureProblem(TMemoryStream& image)
{
    const ContainerOutcome signature = testSavedGame(image);
    return signature.result ? std::string() : signature.message;
}

// A gzip member inflated with zlib a step at a time into a growing image, with the rules of the
// full inflate: the first member only, input that ends early is the end of the data, and zlib's
// own text for an error.
class SteppedInflate {
public:
    explicit SteppedInflate(const TMemoryStream& file) : Finput(file.data()), FinputLeft(file.size())
    {
        Fready = inflateInit2(&Fz, 31) == Z_OK;
    }
    ~SteppedInflate()
    {
        if (Fready)
            inflateEnd(&Fz);
    }
    SteppedInflate(const SteppedInflate&) = delete;
    SteppedInflate& operator=(const SteppedInflate&) = delete;

    // Inflates on until out holds at least upTo bytes (or ceiling) or the data ended. False, with
    // error set, when zlib refuses the data. Raises EOutOfMemory.
    bool inflateTo(int64_t upTo, TMemoryStream& out, std::string& error)
    {
        if (!Fready) {
            error = zError(Z_MEM_ERROR);
            return false;
        }
        constexpr int64_t kChunk = int64_t(1) << 30;  // avail_in and avail_out are 32-bit
        upTo = std::min(upTo, kInflateCeiling);
        int64_t produced = out.size();
        out.growForFill(std::max(upTo, produced));
        while (!Fended && produced < upTo) {
            if (Fz.avail_in == 0 && FinputLeft > 0) {
                const int64_t n = std::min(FinputLeft, kChunk);
                Fz.next_in = const_cast<Bytef*>(Finput);
                Fz.avail_in = static_cast<uInt>(n);
                Finput += n;
                FinputLeft -= n;
            }
            const int64_t offered = std::min(upTo - produced, kChunk);
            Fz.next_out = out.data() + produced;
            Fz.avail_out = static_cast<uInt>(offered);
            const int rc = inflate(&Fz, Z_NO_FLUSH);
            produced += offered - static_cast<int64_t>(Fz.avail_out);
            const bool inputDone = Fz.avail_in == 0 && FinputLeft == 0;
            if (rc == Z_STREAM_END) {
                Fended = true;
            } else if (rc == Z_OK || rc == Z_BUF_ERROR) {
                if (inputDone && Fz.avail_out != 0) {
                    Fended = FcutShort = true;  // cut off: what was decoded is the image
                } else if (rc == Z_BUF_ERROR && Fz.avail_out != 0) {
                    error = zError(rc);
                    return false;
                }
            } else {
                error = zError(rc == Z_NEED_DICT ? Z_DATA_ERROR : rc);
                return false;
            }
        }
        out.setSizeUninitialised(produced);
        if (!Fended && produced >= kInflateCeiling) {
            error = zError(Z_MEM_ERROR);  // as the full inflate fails past its ceiling
            return false;
        }
        return true;
    }
    // The stream reached its end, or the data ended before it did.
    bool ended() const { return Fended; }
    bool cutShort() const { return FcutShort; }

private:
    z_stream Fz{};
    bool Fready = false;
    const uint8_t* Finput;
    int64_t FinputLeft;
    bool Fended = false;
    bool FcutShort = false;
};

}  // namespace

bool TmzqSavedGame::checkAndParseFacts()
{
    // A plain image is all there already: the full load's steps, completeness included.
    if (!startsAsGzip(Fsaved))
        return checkAndParse();
    addToLog("Load file : Check for compression and decompress if so");
    const size_t logMark = Flog.size();

    TMemoryStream file;
    file.assign(std::move(Fsaved));
    SteppedInflate inflater(file);
    for (int64_t step = kFirstStep;; step = step > kInflateCeiling / kStepGrowth ? kInflateCeiling : step * kStepGrowth) {
        std::string error;
        bool inflated = false;
        try {
            inflated = inflater.inflateTo(step, Fsaved, error);
        } catch (const EOutOfMemory&) {
            error = zError(Z_MEM_ERROR);
        }
        Flog.resize(logMark);  // an earlier, shorter try's lines go
        if (!inflated) {
            // As the full load: the image keeps the bytes that were read.
            Fsaved.assign(std::move(file));
            logFailure("Load file", "Load file : Decompress check failed : Could not decompress : " + error);
            return false;
        }
        const bool whole = inflater.ended();
        FgzipCutShort = inflater.cutShort();
        clearFoundFacts();
        Fsaved.clearPastEnd();
        addToLog("Load file : Check saved game header to determine if it is an actual MZQ Saved Game");
        const std::string problem = signatureProblem(Fsaved);
        if (problem.empty() && whole)
            return walkAndRead();
        const bool read = problem.empty() && readSections();
        if (Fsaved.readPastEnd() && !whole)
            continue;  // the facts reach further than this start
        if (!problem.empty()) {
            logFailure("Load", "Load : Is saved game check failed : " + problem, 0);
            return false;
        }
        if (read) {
            FfactsOnly = true;
            FfactsEnd = Fsaved.size();
            Fincomplete = "Only the facts were read: nothing after position " + std::to_string(FfactsEnd) +
                          " was read or checked";
            addToLog("Load file : Facts only : Nothing after position " + std::to_string(FfactsEnd) +
                     " was read or checked");
        }
        return read;
    }
}

}  // namespace mzq
