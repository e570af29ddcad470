// Writes saved-game images from a readable description, for tests, benchmarks, fuzz seeds and
// the samples. Every field that decides a length is written from the description, so a test can
// also describe a damaged game (and patch single fields through the recorded positions).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mzqtest {

using Bytes = std::vector<uint8_t>;

struct PlayerSlot {
    int32_t status = 2;  // 1 bot, 3 human, 2 empty; 0 and others are walked as occupied by the scan
    int32_t difficulty = 0;
    std::string name;    // written for every status but 2
    int32_t id = -1;
};

struct RouteEntry {
    uint8_t kind = 0;
    uint8_t flag = 0;
    // Next count of an entry that is not the last of its level (the last one's is the size of
    // the next level, or 0 after the last level).
    int32_t nextCount = 0;
};

struct Block {
    std::vector<std::string> countedEntries;
    int32_t fixedEntries = 0;
    float endMarker = 0.0f;  // 0.0 ends the chain; the tail follows the block that ends it
};

struct FinancialRecord {
    std::string text = "Fund";
    int32_t cash = 0;
    int32_t net = 0;
    int32_t stations = 0, trains = 0, tracks = 0, industries = 0, maintenance = 0;
    std::vector<std::string> countedEntries;
    int32_t fixedEntries = 0;
    int32_t totalExpense = 0, totalRevenue = 0, deliveries = 0, industryRevenue = 0;
    std::vector<Block> blocks{Block{}};
    std::array<std::string, 6> tailRuns{};
};

struct SavedGameDescription {
    int32_t version = 181;
    std::string scenarioXML = "Alpha.xml";
    std::array<PlayerSlot, 4> players{PlayerSlot{3, 2, "Ada", 7}, PlayerSlot{}, PlayerSlot{}, PlayerSlot{}};
    std::string scenarioName = "Alpha Valley";
    std::vector<std::string> goods{"Coal"};
    std::vector<std::vector<RouteEntry>> routeLevels{{RouteEntry{}}};
    std::optional<int32_t> routeCount;  // default: the size of the first level
    std::string eraText;
    int32_t startYear = 1830, endYear = 1900, currentMonth = 3, currentYear = 1835;
    std::vector<FinancialRecord> financials{FinancialRecord{}};
    std::optional<int32_t> recordCount;  // default: the number of records
    int32_t mapWidth = 4;
    // Fills one layer of mapWidth x mapWidth cells; default all zero.
    std::function<void(int layer, int32_t width, uint8_t* cells)> fillLayer;
    Bytes industries{0xAA, 0xBB, 0xCC, 0xDD};
};

// Where the builder put what; offsets into the image.
struct BuiltLayout {
    int64_t players = 0, scenarioName = 0, goods = 0, routes = 0, era = 0, financials = 0, tga = 0, uk1 = 0,
            industries = 0;
    int64_t firstPlayerNameLength = 0;
    std::vector<int64_t> goodsNameLengths;
    int64_t startYear = 0, endYear = 0, currentMonth = 0, currentYear = 0;
    std::vector<int64_t> cash;          // per financial record
    std::vector<int64_t> blockMarkers;  // every end marker, in file order
    int64_t mapWidth = 0;
    int64_t firstLayer = 0, layerSize = 0;  // where layer 0 starts; bytes of one layer
    int64_t layer(int n) const { return firstLayer + n * layerSize; }
};

struct BuiltGame {
    Bytes bytes;
    BuiltLayout at;
};

// The plain saved-game image of a description.
BuiltGame buildSavedGame(const SavedGameDescription& description);

// The description of the example game whose positions are pinned by the tests: players at 33,
// scenario name at 137 ... industries at 1375.
SavedGameDescription workedExample();

// A gzip member around bytes (deflate level 0 to 9).
Bytes gzipBytes(const Bytes& bytes, int level = 6);

// n bytes that deflate cannot shrink, the same for the same seed.
Bytes pseudoRandomBytes(size_t n, uint32_t seed);

// Little-endian patches of a built image.
void putInt32(Bytes& bytes, int64_t at, int32_t value);
void putFloat(Bytes& bytes, int64_t at, float value);
int32_t getInt32(const Bytes& bytes, int64_t at);

// Writes bytes to path; throws std::runtime_error on failure.
// A path given in UTF-8, as the file layer takes it, for std::filesystem and the streams.
std::filesystem::path pathOf(const std::string& utf8);
void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFileBytes(const std::string& path);

}  // namespace mzqtest
