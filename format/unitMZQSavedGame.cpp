// The model's lifecycle, log, load sequence and accessors.
#include "unitMZQSavedGame.h"

#include <ctime>
#include <stdexcept>

#include "fileIO.h"
#include "unitMZQDecompress.h"

namespace mzq {

// Indexed by the difficulty number held in a player slot, 0 for "Train Table" to 5 for "Robber
// Baron". The order is part of the format; difficulty() takes its upper bound from this array's
// size.
const std::array<const char*, 6> difficultyNames = {
    "Train Table", "Investor", "Financier", "Mogul", "Tycoon", "Robber Baron",
};

// Indexed by layer number, 0 to 17, so the order must follow that of the layers in the map
// section.
const std::array<const char*, kMapLayers> mapLayerNames = {
    "Game height map", "Original height map", "Game texture map", "Original texture map",
    "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown",
    "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown",
    "Vegetation", "Decoration",
};

namespace {

// Local date and time in the user's regional formats: the short date, a blank, the long time;
// the time is left out at exactly midnight. Formatting is cached per second.
std::string logTimestamp()
{
    // Thread-local, so loads running side by side need no lock. The start value -1 matches no
    // current clock reading, so the first call on a thread formats the text.
    static thread_local std::time_t cachedSecond = -1;
    static thread_local std::string cachedText;
    const std::time_t now = std::time(nullptr);
    if (now == cachedSecond)
        return cachedText;
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char buffer[128];
    const bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
    const size_t n = std::strftime(buffer, sizeof buffer, midnight ? "%x" : "%x %X", &local);
    cachedText.assign(buffer, n);
    cachedSecond = now;
    return cachedText;
}

}  // namespace

TmzqSavedGame::TmzqSavedGame() = default;

TmzqSavedGame::~TmzqSavedGame()
{
    Flog.clear();
    Fsaved.clear();
}

void TmzqSavedGame::addToLog(const std::string& message)
{
    std::string line = logTimestamp();
    line += " | ";
    line += message;
    Flog.push_back(std::move(line));
}

// The line must be logged first: Flog.back() is then this failure's own line, time stamp included,
// and is copied into the record.
void TmzqSavedGame::logFailure(const char* step, const std::string& message, int64_t position)
{
    addToLog(message);
    FlastFailure = Tfailure{step, position, message, Flog.back()};
}

void TmzqSavedGame::shareLog(std::vector<std::string>& lines) const
{
    lines.insert(lines.end(), Flog.begin(), Flog.end());
}

std::string TmzqSavedGame::lastMessage() const
{
    if (Flog.empty())
        throw std::out_of_range("List index out of bounds (-1)");
    return Flog.back();
}

std::string TmzqSavedGame::difficulty() const
{
    const int32_t level = Fplayer[0].difficulty;
    if (level < 0 || level >= static_cast<int32_t>(difficultyNames.size()))
        return "Unknown";
    return difficultyNames[static_cast<size_t>(level)];
}

Tplayer TmzqSavedGame::getPlayer(int32_t index) const
{
    // A default Tplayer has id 0, which could pass for a real slot, so the empty one is marked
    // with -1.
    if (index < 0 || index >= kPlayerSlots) {
        Tplayer empty;
        empty.id = -1;
        return empty;
    }
    return Fplayer[static_cast<size_t>(index)];
}

void TmzqSavedGame::setFilename(const std::string& value)
{
    addToLog("Setting filename to " + value);
    Ffilename = value;
}

// Of each slot only id and active are reset; its name, cash and other fields keep their old values
// until a reader overwrites them. Clearing FlastFailure matters to finishLoad, which would
// otherwise report an earlier operation's failure as the reason for this load's.
void TmzqSavedGame::clearFoundFacts()
{
    FplayerCount = 0;
    for (Tplayer& slot : Fplayer) {
        slot.id = -1;
        slot.active = false;
    }
    FfinancialsRead.fill(false);
    Fincomplete.clear();
    FloadFailure = Tfailure{};
    FlastFailure = Tfailure{};
    Fpointers = Tpointers{};
    Fspans.clear();
    Fera = Tera{};
}

// Flog is left alone, so the log runs on across successive loads of the same object.
bool TmzqSavedGame::resetObject()
{
    addToLog("Reset object : Start");
    try {
        Fsaved.clear();
        Ffilename.clear();
        FloadedFile = FileSnapshot{};
        FloadedGzip = false;
        Fchanged = false;
        Floaded = false;
        FgzipCutShort = false;
        FfactsOnly = false;
        FfactsEnd = 0;
        clearFoundFacts();
    } catch (const std::exception& e) {
        logFailure("Reset object", std::string("Reset object : Failed to reset object data") + e.what());
        // A load stops here without reaching finishLoad, so the load failure has to be recorded on
        // the spot.
        FloadFailure = FlastFailure;
        return false;
    }
    addToLog("Reset object : Finish");
    return true;
}

bool TmzqSavedGame::readFile(const std::string& filename)
{
    if (!fileExists(filename)) {
        logFailure("Load file", "Load file : File not found.  Check filename : " + filename);
        return false;
    }
    addToLog("Load file : Attempting to load " + filename);
    try {
        // A file larger than the inflate ceiling cannot hold a game that loads: refused unread.
        readWholeFile(filename, Fsaved, &FloadedFile, kInflateCeiling);
        // Taken from the raw bytes now, because inflateGame later replaces them in place and the
        // gzip header is gone. The size test comes first so that a file under three bytes is never
        // indexed past its end.
        FloadedGzip = Fsaved.size() >= 3 && Fsaved.data()[0] == 0x1F && Fsaved.data()[1] == 0x8B &&
                      Fsaved.data()[2] == 0x08;
    } catch (const std::exception& e) {
        Fsaved.clear();
        logFailure("Load file", std::string("Load file : Failed with exception : ") + e.what());
        return false;
    }
    return true;
}

// Steps after the file read: inflate, signature, walk and readers.
bool TmzqSavedGame::checkAndParse()
{
    addToLog("Load file : Check for compression and decompress if so");
    // A plain image also gives a true result here, so both kinds of file go on to the signature
    // test. A cut-off gzip stream may still succeed; cutShort carries that on to
    // judgeCompleteness.
    const ContainerOutcome inflate = inflateGame(Fsaved);
    FgzipCutShort = inflate.cutShort;
    if (!inflate.result) {
        logFailure("Load file", "Load file : Decompress check failed : Could not decompress : " + inflate.message);
        return false;
    }
    addToLog("Load file : Check saved game header to determine if it is an actual MZQ Saved Game");
    const ContainerOutcome signature = testSavedGame(Fsaved);
    if (!signature.result) {
        logFailure("Load", "Load : Is saved game check failed : " + signature.message, 0);
        return false;
    }
    return walkAndRead();
}

// The walk comes first because it sets the section positions. The && chain stops at the first step
// that fails, so later readers do not run.
bool TmzqSavedGame::readSections()
{
    return setPointers() && isCorrectVersion() && readEraData() && readScenarioData() && readPlayerInfo() &&
           readMapWidthHeight();
}

bool TmzqSavedGame::walkAndRead()
{
    const bool read = readSections();
    // Completeness is judged only after every reader succeeded, and its verdict never turns the
    // load into a failure.
    if (read)
        judgeCompleteness();
    return read;
}

void TmzqSavedGame::judgeCompleteness()
{
    // The stretches of the layout the walk found, in file order.
    const bool mapPlaced = FmapWidthHeight >= -kLargestMapWidth && FmapWidthHeight <= kLargestMapWidth;
    // The width limit above applies to both signs because the width is squared: 18 x 10922 x 10922
    // + 24 is 2147221536, which fits an int32, while 10923 gives 2147614746, which does not.
    const std::vector<LayoutSpan>& parts = Fspans;
    const int64_t imageEnd = Fsaved.size();
    std::string where, missing;
    for (const auto& part : parts) {
        // A part is missing when it reaches past the data, or when it cannot be placed at all.
        if (part.placed && part.end <= imageEnd)
            continue;
        // Only the first missing part explains where the data stops; later ones just add their
        // names. With an image of 1000 bytes, A at 900 to 1200 and B at 1200 to 1500, the text is
        // "the saved game ends at position 1000, inside A (positions 900 to 1200); missing: A, B".
        if (missing.empty()) {
            if (!part.placed) {
                where = "the map width " + std::to_string(FmapWidthHeight) +
                        " needs larger map layers than the layout's 32-bit sizes hold (a width of at most " +
                        std::to_string(kLargestMapWidth) + " cells), so " + part.name + " from position " +
                        std::to_string(part.start) + " on cannot be placed";
            } else {
                where = "the saved game ends at position " + std::to_string(imageEnd) +
                        (part.start < imageEnd ? ", inside " : ", before ") + part.name;
                // A walk that went backwards (a negative length) leaves a part no range to name.
                if (part.start >= 0 && part.start <= part.end)
                    where += " (positions " + std::to_string(part.start) + " to " + std::to_string(part.end) + ")";
            }
        } else {
            missing += ", ";
        }
        missing += part.name;
    }
    if (!missing.empty()) {
        missing = "; missing: " + missing;
        // The industries position is named only when the map width is in range, since positions
        // after a wrapped map length mean nothing.
        if (mapPlaced && Fpointers.industries > imageEnd)
            missing += " up to position " + std::to_string(Fpointers.industries);
        where += missing;
    }
    std::string reason;
    if (FgzipCutShort)
        reason = "the gzip stream ends before its end, after " + std::to_string(imageEnd) + " inflated bytes";
    if (!where.empty())
        reason += (reason.empty() ? "" : "; ") + where;
    // Both possible openings start with a lower-case ASCII letter, so this shift is valid: "the
    // saved game" becomes "The saved game".
    if (!reason.empty())
        reason[0] = char(reason[0] - 'a' + 'A');
    Fincomplete = reason;
    if (!Fincomplete.empty())
        addToLog("Load file : Incomplete : " + Fincomplete);
}

bool TmzqSavedGame::finishLoad(bool stepsSucceeded, const std::string& filename)
{
    if (stepsSucceeded) {
        Floaded = true;
        Ffilename = filename;  // stored directly: no "Setting filename to" line
        addToLog("Load file : Successful");
    }
    // resetObject cleared Floaded, so this branch runs exactly when a step failed. The generic
    // "Not loaded" covers a step that returned false without recording a failure.
    if (!Floaded) {
        // The step that failed has recorded why.
        FloadFailure = FlastFailure.failed() ? FlastFailure : Tfailure{"Load file", -1, "Not loaded", {}};
        addToLog("Load file : Fail : Not loaded");
    }
    addToLog("Load file : Finish");
    return stepsSucceeded;
}

bool TmzqSavedGame::loadFile(const std::string& filename, bool factsOnly)
{
    if (!resetObject())
        return false;
    addToLog("Load file : Start");
    // The parse is skipped when the read fails, and finishLoad still runs to log the outcome.
    return finishLoad(readFile(filename) && (factsOnly ? checkAndParseFacts() : checkAndParse()), filename);
}

bool TmzqSavedGame::loadImage(TMemoryStream image, const std::string& filename, bool factsOnly)
{
    if (!resetObject())
        return false;
    addToLog("Load file : Start");
    // With no file read, FloadedFile and FloadedGzip keep the values resetObject gave them, even
    // when the bytes are gzip.
    Fsaved.assign(std::move(image));
    return finishLoad(factsOnly ? checkAndParseFacts() : checkAndParse(), filename);
}

bool TmzqSavedGame::load(const std::string& filename)
{
    return loadFile(filename, false);
}

bool TmzqSavedGame::loadFromMemory(TMemoryStream image, const std::string& filename)
{
    return loadImage(std::move(image), filename, false);
}

bool TmzqSavedGame::loadFacts(const std::string& filename)
{
    return loadFile(filename, true);
}

bool TmzqSavedGame::loadFactsFromMemory(TMemoryStream file, const std::string& filename)
{
    return loadImage(std::move(file), filename, true);
}

// Works on the image as it stands, with no inflating or signature test. FgzipCutShort is kept from
// the load, so an image from a cut-off stream is still judged incomplete.
bool TmzqSavedGame::parseImage()
{
    clearFoundFacts();
    Floaded = walkAndRead();  // the edits trust only positions of a walk that succeeded
    return Floaded;
}

}  // namespace mzq
