// Writes the seed corpus of every fuzz target from the saved-game builder: small valid games in
// several shapes, their gzip forms, a few damaged ones, and a gzip bomb past the fuzz ceiling.
// Usage: mzq-fuzz-seeds DIR  (writes DIR/<target>/<name>)
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "deflateStreams.h"
#include "savedGameBuilder.h"

using namespace mzqtest;
namespace fs = std::filesystem;

namespace {

struct Seed {
    std::string name;
    Bytes bytes;
};

SavedGameDescription richGame()
{
    SavedGameDescription d = workedExample();
    d.players[1] = PlayerSlot{1, 2, "Bot", 4};
    d.players[2] = PlayerSlot{0, 0, "", 0};  // walked as occupied by the scan, empty for the reader
    d.goods = {"Coal", "Iron", "Wool"};
    d.routeLevels = {{RouteEntry{2, 1, 3}, RouteEntry{1, 0, 0}}, {RouteEntry{2, 1, 0}}};
    d.eraText = "Steam";
    d.financials = {FinancialRecord{}, FinancialRecord{}};
    d.financials[0].countedEntries = {"a", "bcd"};
    d.financials[0].fixedEntries = 2;
    d.financials[0].blocks = {Block{{"x"}, 1, 2.0f}, Block{{}, 3, 0.0f}};
    d.financials[0].tailRuns = {"t", "", "uv", "", "", "w"};
    d.mapWidth = 9;
    d.fillLayer = [](int layer, int32_t w, uint8_t* cells) {
        for (int32_t i = 0; i < w * w; ++i)
            cells[i] = static_cast<uint8_t>(layer * 7 + i);
    };
    return d;
}

SavedGameDescription fourLevelRoutes()
{
    SavedGameDescription d = workedExample();
    d.routeLevels = {{RouteEntry{1, 0, 1}}, {RouteEntry{2, 1, 1}}, {RouteEntry{2, 0, 1}}, {RouteEntry{0, 0, 0}}};
    d.financials = {};
    d.recordCount = 0;
    d.players[0].status = 1;
    return d;
}

SavedGameDescription bigMap(int32_t width)
{
    SavedGameDescription d = workedExample();
    d.mapWidth = width;
    d.fillLayer = nullptr;  // zero layers: a ratio near deflate's largest
    return d;
}

std::vector<Seed> plainGames()
{
    std::vector<Seed> seeds;
    seeds.push_back({"worked-example", buildSavedGame(workedExample()).bytes});
    seeds.push_back({"rich", buildSavedGame(richGame()).bytes});
    seeds.push_back({"four-route-levels", buildSavedGame(fourLevelRoutes()).bytes});
    SavedGameDescription mismatch = workedExample();
    mismatch.recordCount = 3;
    seeds.push_back({"record-count-mismatch", buildSavedGame(mismatch).bytes});
    Bytes cut = buildSavedGame(richGame()).bytes;
    cut.resize(cut.size() / 2);
    seeds.push_back({"cut-in-half", cut});
    return seeds;
}

void putLE(Bytes& b, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A layer image: the 18-byte TGA header, a grey colour map of 256 entries and w x w cells.
Bytes layerImage(int w, uint8_t descriptor = 0x20, int entryBits = 24)
{
    Bytes b = {0, 1, 1, 0, 0, 0, 1, static_cast<uint8_t>(entryBits), 0, 0, 0, 0};
    putLE(b, static_cast<uint32_t>(w), 2);
    putLE(b, static_cast<uint32_t>(w), 2);
    b.push_back(8);
    b.push_back(descriptor);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < entryBits / 8; ++c)
            b.push_back(static_cast<uint8_t>(i == 121 && c == 2 ? 151 : i));
    for (int i = 0; i < w * w; ++i)
        b.push_back(static_cast<uint8_t>(i * 37));
    return b;
}

// The fuzz_bmp input: the layer width (2 bytes), then a BMP file of width x height pixels at
// bits per pixel, bottom row first, rows padded to 4 bytes (a grey palette for 8 bits).
Bytes bitmapInput(int layerWidth, int width, int height, int bits)
{
    Bytes b;
    putLE(b, static_cast<uint32_t>(layerWidth), 2);
    const int colours = bits == 8 ? 256 : 0;
    const uint32_t stride = (static_cast<uint32_t>(width) * bits / 8 + 3) / 4 * 4;
    const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
    const uint32_t offset = 54 + 4 * colours;
    b.push_back('B');
    b.push_back('M');
    putLE(b, offset + stride * rows, 4);
    putLE(b, 0, 4);
    putLE(b, offset, 4);
    putLE(b, 40, 4);
    putLE(b, static_cast<uint32_t>(width), 4);
    putLE(b, static_cast<uint32_t>(height), 4);
    putLE(b, 1, 2);
    putLE(b, static_cast<uint32_t>(bits), 2);
    putLE(b, 0, 4);
    putLE(b, stride * rows, 4);
    putLE(b, 2835, 4);
    putLE(b, 2835, 4);
    putLE(b, static_cast<uint32_t>(colours), 4);
    putLE(b, 0, 4);
    for (int i = 0; i < colours; ++i) {
        for (int c = 0; c < 3; ++c)
            b.push_back(static_cast<uint8_t>(i));
        b.push_back(0);
    }
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < stride; ++x)
            b.push_back(static_cast<uint8_t>(x * 3 + y * 5));
    return b;
}

void write(const fs::path& dir, const std::vector<Seed>& seeds)
{
    fs::create_directories(dir);
    for (const Seed& s : seeds)
        writeFile((dir / s.name).string(), s.bytes);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const std::vector<Seed> plain = plainGames();

    std::vector<Seed> gzipped;
    for (const Seed& s : plain)
        gzipped.push_back({s.name + ".gz", gzipBytes(s.bytes, 6)});
    Bytes cutGzip = gzipBytes(plain[1].bytes, 9);
    cutGzip.resize(cutGzip.size() - 7);
    gzipped.push_back({"cut-gzip", cutGzip});
    // A 700-cell map inflates to about 8.8 MB; 1,000 cells to 18 MB, past the fuzz build's ceiling.
    gzipped.push_back({"big-map.gz", gzipBytes(buildSavedGame(bigMap(700)).bytes, 9)});
    gzipped.push_back({"bomb.gz", gzipBytes(buildSavedGame(bigMap(1000)).bytes, 9)});

    std::vector<Seed> load = plain;
    load.insert(load.end(), gzipped.begin(), gzipped.end());
    Bytes older = plain[0].bytes;
    older[4] = 174;
    load.push_back({"older-version", older});
    write(root / "load", load);
    write(root / "load_file", load);
    // The inflate target also takes raw deflate data: the hand-made streams zlib refuses and
    // their valid neighbours.
    std::vector<Seed> inflate = gzipped;
    for (const mzqtest::DeflateCase& c : mzqtest::handMadeDeflateStreams()) {
        std::string name = "raw-" + c.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '-';
        inflate.push_back({name, c.deflate});
    }
    write(root / "inflate", inflate);

    // The walk target supplies "FIRE" and the version itself: its seeds start at byte 8.
    std::vector<Seed> walk;
    for (const Seed& s : plain)
        walk.push_back({s.name, Bytes(s.bytes.begin() + 8, s.bytes.end())});
    write(root / "walk", walk);

    write(root / "tga", {{"w1", layerImage(1)},
                         {"w16", layerImage(16)},
                         {"w100", layerImage(100)},
                         {"bottom-left", layerImage(8, 0x00)},
                         {"right-to-left", layerImage(8, 0x30)},
                         {"colour-map-32", layerImage(8, 0x20, 32)}});
    write(root / "bmp", {{"24bit-w8", bitmapInput(8, 8, 8, 24)},
                         {"24bit-w6-padded", bitmapInput(6, 6, 6, 24)},
                         {"32bit-w8", bitmapInput(8, 8, 8, 32)},
                         {"8bit-palette", bitmapInput(8, 8, 8, 8)},
                         {"wider-than-layer", bitmapInput(8, 9, 9, 24)},
                         {"not-square", bitmapInput(8, 8, 7, 24)},
                         {"top-down", bitmapInput(8, 8, -8, 24)},
                         {"w64", bitmapInput(64, 64, 64, 24)}});

    std::printf("seeds written to %s\n", root.string().c_str());
    return 0;
}
