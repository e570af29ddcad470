// The saved-game model: the whole saved game as an in-memory image, the positions of its sections,
// the facts read from them, edits written back in place, and a time-stamped log of every step.
// Free of any GUI: the two map-layer operations only name the panel type.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fileIO.h"
#include "layerImage.h"
#include "layoutWalk.h"
#include "memoryStream.h"

class TpnlMap;  // the map panel, defined by the panel library

namespace mzq {

// Start of each section: byte offsets into the image, 0 meaning "not set".
struct Tpointers {
    int64_t version = 0;
    int64_t scenarioXML = 0;
    int64_t players = 0;
    int64_t scenarioName = 0;
    int64_t goods = 0;
    int64_t routes = 0;
    int64_t era = 0;
    int64_t financials = 0;
    int64_t tga = 0;
    int64_t uk1 = 0;
    int64_t industries = 0;
    int64_t cities = 0;
};

// The timeline, each value with the position it was read from.
struct Tera {
    int32_t startYear = 0;
    int64_t startYearPointer = 0;
    int32_t endYear = 0;
    int64_t endYearPointer = 0;
    int32_t currentYear = 0;
    int64_t currentYearPointer = 0;
    int32_t currentMonth = 0;
    int64_t currentMonthPointer = 0;
};

struct Texpense {
    int32_t total = 0;
    int32_t stations = 0;
    int32_t trains = 0;
    int32_t tracks = 0;
    int32_t industries = 0;
    int32_t maintenance = 0;
};

struct Trevenue {
    int32_t total = 0;
    int32_t industries = 0;
};

// One of the four player slots.
struct Tplayer {
    int64_t pointer = 0;  // filled by no operation
    int32_t id = 0;
    bool active = false;
    bool bot = false;
    int32_t difficulty = 0;
    std::string name;  // 8-bit text, bytes as stored
    int32_t cash = 0;
    int64_t cashPointer = 0;
    int32_t net = 0;
    Texpense expense;
    Trevenue revenue;
    int32_t deliveries = 0;
};

inline constexpr int32_t kSupportedVersion = 181;
inline constexpr int kPlayerSlots = 4;
inline constexpr int kMapLayers = 18;

// The map section, as offsets from its start (the tga pointer): the map width W, an int32, at 12;
// the first of the kMapLayers layers at 40, each W x W bytes, one after another.
inline constexpr int64_t kMapWidthOffset = 12;
inline constexpr int64_t kFirstLayerOffset = 40;
// The widest map whose section length, 18 x W x W + 24 in the layout's 32-bit arithmetic, does
// not wrap; past it the walk's positions after the map no longer say where anything lies.
inline constexpr int32_t kLargestMapWidth = 10922;
// Bytes of one layer of a map w cells wide (also the pixel count of its layer image).
inline constexpr int64_t layerSize(int32_t w)
{
    return int64_t(w) * w;
}

// The file name extension of a saved game, matched without regard to case.
inline constexpr std::string_view kSavedGameExtension = ".QuorvaleSavedGame";

extern const std::array<const char*, 6> difficultyNames;
extern const std::array<const char*, kMapLayers> mapLayerNames;

// Stream helpers. Numeric reads treat bytes outside the image as zero and never raise; with peek
// set they move the position back by their full width afterwards.
uint8_t readByte(TMemoryStream& stream, bool peek = false);
int32_t readInt(TMemoryStream& stream, bool peek = false);
float readSingle(TMemoryStream& stream, bool peek = false);
// A counted 8-bit text of length bytes from the position. Raises EReadError, before allocating,
// when the bytes do not all lie within the image. Length 0 or less gives "" (and, without peek,
// moves the position by length).
std::string readString(TMemoryStream& stream, int32_t length, bool peek = false);

// Why an operation of the model failed: recorded as a value when the operation logs its failure
// line, so that no client has to take log lines apart.
struct Tfailure {
    std::string step;       // the operation, as its log lines name it ("Load file", "Set pointers" ...)
    int64_t position = -1;  // the image position where it stopped; -1 where none applies
    std::string message;    // the failure line's message, as logged after the time stamp
    std::string line;       // the whole log line, time stamp included
    bool failed() const { return !message.empty(); }
    bool empty() const { return message.empty(); }  // nothing failed
};

class TmzqSavedGame {
public:
    TmzqSavedGame();  // Create
    virtual ~TmzqSavedGame();  // Destroy
    TmzqSavedGame(const TmzqSavedGame&) = delete;
    TmzqSavedGame& operator=(const TmzqSavedGame&) = delete;

    // Reads the file, inflates it when gzip, tests it, walks its layout and reads its sections.
    bool load(const std::string& filename);
    // The same chain on an image already in memory (no file is read); filename is only recorded.
    bool loadFromMemory(TMemoryStream image, const std::string& filename);
    // Facts only: the file is read as load reads it, but a gzip image is inflated only as far as
    // the facts need (the walk up to the map width and the readers). The facts, the section
    // positions and the log lines are those load gives, and one line more says that nothing after
    // factsEnd was read or checked. Such a model makes no claim about completeness (factsOnly;
    // complete is false) and refuses to save. A game whose facts reach to the end of its image is
    // read whole, as load would read it.
    bool loadFacts(const std::string& filename);
    // The same on a file's bytes already in memory; filename is only recorded.
    bool loadFactsFromMemory(TMemoryStream file, const std::string& filename);
    bool factsOnly() const { return FfactsOnly; }
    // Bytes of the image a facts-only read held (inflated) when the facts were read.
    int64_t factsEnd() const { return FfactsEnd; }

    // Walks the layout and reads the sections of the image held now, after clearing what a load
    // finds; true when every step succeeded. For measuring and checking the walk on its own.
    bool parseImage();

    // Appends every log line, oldest first, to lines.
    void shareLog(std::vector<std::string>& lines) const;
    const std::vector<std::string>& log() const { return Flog; }

    // In-place edits of a loaded game and saving. Each setter returns whether the edit applied
    // (value written and stored); a refused edit changes nothing and logs why.
    bool setStartYear(int32_t startYear);
    bool setEndYear(int32_t endYear);
    bool setCurrentMonth(int32_t currentMonth);
    bool setCurrentYear(int32_t currentYear);
    bool setPlayerCash(int32_t pn, int32_t cash);
    bool save(const std::string& filename = std::string());
    // The same with the file work done by writer, which raises on failure (the safe save).
    using SaveWriter = std::function<void(const std::string& path, const TMemoryStream& image)>;
    bool save(const std::string& filename, const SaveWriter& writer);
    // What the last load's read saw of its file (known is false after loadFromMemory), and
    // whether that file was gzip.
    const FileSnapshot& loadedFile() const { return FloadedFile; }
    bool loadedGzip() const { return FloadedGzip; }
    // After a save: file (gzip or not) now holds the game as the image stands, and takes the
    // place of the file loaded in loadedFile and loadedGzip.
    void rememberSavedFile(const FileSnapshot& file, bool gzip);

    // Map layers. makeMapPanel fills a panel with layer num (0 to 17) and is defined by the panel
    // library, which links both sides. saveMap writes the pixels of the layer image ms over layer
    // pos; false, with nothing written, when it refuses.
    void makeMapPanel(TpnlMap& pnl, int32_t num);
    bool saveMap(int32_t pos, TMemoryStream& ms);
    // Where layer num lies in the image: position and length (layerSize of the map width) when it
    // lies wholly within the image; otherwise problem says why it has no place (no map section,
    // with noMapSection set; a number outside 0 to 17; a width that leaves no layer; a layer past
    // the end of the image or beyond what 32-bit layer offsets reach). Logs nothing.
    LayerPlace layerPlace(int32_t num) const;
    // The cells of layer num in the image (W x W, row after row) for changing some of them in
    // place, as the editor's tools do; null when the layer has no place. Logs nothing: whoever
    // writes through it keeps its own record of what changed.
    uint8_t* layerCellsForEdit(int32_t num);

    const std::string& filename() const { return Ffilename; }
    void setFilename(const std::string& value);
    bool loaded() const { return Floaded; }
    bool changed() const { return Fchanged; }
    void setChanged(bool value) { Fchanged = value; }
    int32_t startYear() const { return Fera.startYear; }
    int32_t endYear() const { return Fera.endYear; }
    int32_t currentMonth() const { return Fera.currentMonth; }
    int32_t currentYear() const { return Fera.currentYear; }
    const std::string& scenario() const { return Fscenario; }
    const std::string& scenarioXML() const { return FscenarioXML; }
    const std::string& scenarioName() const { return FscenarioName; }
    int32_t mapWidthHeight() const { return FmapWidthHeight; }
    // The last log line, whole. Raises std::out_of_range on an empty log.
    std::string lastMessage() const;
    int32_t playerCount() const { return FplayerCount; }
    // Name of slot 0's difficulty; "Unknown" outside 0..5.
    std::string difficulty() const;
    // A copy of slot index; outside 0..3 an empty slot (id -1, not active).
    Tplayer player(int32_t index) const { return getPlayer(index); }

    // Whether the image holds every byte the layout of the last load needs. False when a recorded
    // section, the map layers or the bitmap section ends past the image's end, or when the gzip
    // stream ended before its end (cut short, its trailer missing). Such a game still loads and
    // its facts are shown, but it is not whole: saving it would write a game without the rest.
    // The load logs one "Load file : Incomplete : " line then.
    bool complete() const { return Fincomplete.empty(); }
    // Where the image ends and what lies beyond it, as a sentence; empty when complete.
    const std::string& incompleteReason() const { return Fincomplete; }
    // Why the last load failed; not failed() after a load that succeeded.
    const Tfailure& loadFailure() const { return FloadFailure; }
    // The failure of the latest operation that failed (a load, a refused edit, a save, a layer
    // write); read it right after an operation returned false.
    const Tfailure& lastFailure() const { return FlastFailure; }

    const Tpointers& pointers() const { return Fpointers; }
    const Tera& era() const { return Fera; }
    const TMemoryStream& image() const { return Fsaved; }

private:
    Tplayer getPlayer(int32_t index) const;
    void addToLog(const std::string& message);
    // Logs message as the failure of step and records it, with the position, in FlastFailure.
    void logFailure(const char* step, const std::string& message, int64_t position = -1);
    bool resetObject();
    bool readFile(const std::string& filename);
    bool checkAndParse();
    bool walkAndRead();
    // The walk and the readers, without the judgement of completeness.
    bool readSections();
    bool finishLoad(bool stepsSucceeded, const std::string& filename);
    // load and loadFacts, from a file or from its bytes in memory.
    bool loadFile(const std::string& filename, bool factsOnly);
    bool loadImage(TMemoryStream image, const std::string& filename, bool factsOnly);
    // Inflates and reads the file's bytes held in Fsaved until the facts are read (see loadFacts).
    bool checkAndParseFacts();
    void clearFoundFacts();
    // Sets Fincomplete from the walked layout, the image's size and how the gzip stream ended.
    void judgeCompleteness();

    // The layout walk (layoutWalk.h): records and logs the section starts; false, with the
    // walk's failure line, when it cannot reach the industries section.
    bool setPointers();

    // The section readers.
    int32_t getVersion();
    bool isCorrectVersion();
    bool readEraData();
    bool readScenarioData();
    bool readPlayerInfo();
    void readPlayerSlot(int i);
    void readFinancialRecord(int32_t k);
    bool readMapWidthHeight();
    // Logs "Reading <what> at position : N" for the current position N.
    void logReading(const std::string& what);
    // The same, then reads the int32 at N; where, when given, records N for the edits.
    int32_t readLogged(const std::string& what, int64_t* where = nullptr);

    // Logs change, writes value at a position the last load recorded and stores it in field; when
    // the edit cannot be made, logs one line "what : Fail : " and the reason instead. True when written.
    bool writeRecordedInt(int32_t& field, int64_t position, int32_t value, const char* what,
                          const std::string& change);
    // layerPlace's position, or -1 with a log line from operation when the layer has no place.
    int64_t layerPosition(int32_t num, const char* operation);

    std::string Ffilename;
    TMemoryStream Fsaved;
    FileSnapshot FloadedFile;
    bool FloadedGzip = false;
    std::vector<std::string> Flog;
    bool Floaded = false;
    bool Fchanged = false;
    std::string Fscenario;
    std::string FscenarioXML;
    std::string FscenarioName;
    int32_t FmapWidthHeight = 0;
    Tpointers Fpointers;
    int32_t FplayerCount = 1;
    std::array<Tplayer, kPlayerSlots> Fplayer;
    Tera Fera;
    // Which slots the last load gave a financial record (and so a recorded cash position).
    std::array<bool, kPlayerSlots> FfinancialsRead{};
    // The gzip stream of the last load ended before its end; why the image is not whole.
    bool FgzipCutShort = false;
    std::string Fincomplete;
    // The stretches of the walked layout, for the completeness check.
    std::vector<LayoutSpan> Fspans;
    Tfailure FloadFailure;
    Tfailure FlastFailure;
    bool FfactsOnly = false;
    int64_t FfactsEnd = 0;
};

}  // namespace mzq
