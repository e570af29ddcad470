// What the benchmarks time: the baselines (what this machine can do at best with the same bytes)
// and the stand-ins for operations whose real code has not reached this tree yet.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "unitMZQSavedGame.h"

namespace mzqbench {

// A malloc'd buffer that is freed on scope exit; its bytes are not initialised.
struct RawBuffer {
    explicit RawBuffer(size_t n);
    ~RawBuffer();
    RawBuffer(const RawBuffer&) = delete;
    RawBuffer& operator=(const RawBuffer&) = delete;
    uint8_t* data = nullptr;
    size_t size = 0;
};

// Keeps a value alive so the optimiser cannot drop the work that made it.
void consume(uint64_t value);

// --- Baselines ---------------------------------------------------------------------------------
// Reads the whole file with read() into a fresh buffer; returns its size.
size_t readFileBaseline(const std::string& path);
// Reads the file, then one zlib inflate (window bits 31) into a buffer sized from the gzip
// trailer's ISIZE; returns the inflated size.
size_t zlibOneShotBaseline(const std::string& path);
// Copies n bytes from source into a buffer whose pages were touched before: memory bandwidth
// alone, the most any operation that produces those bytes could hope for.
class WarmCopy {
public:
    WarmCopy(const uint8_t* source, size_t n);
    void run();

private:
    const uint8_t* Fsource;
    RawBuffer Fdestination;
};
// The names of a folder's entries with readdir() and nothing else; returns their number.
size_t bareListingBaseline(const std::string& folder);

// --- Levers, measured on their own ----------------------------------------------------------------
// One inflate of a gzip member held in memory into a buffer of outSize bytes that is already
// touched, by zlib or (when built with it) libdeflate; returns the inflated size.
size_t inflateWarmZlib(const std::vector<uint8_t>& gz, uint8_t* out, size_t outSize);
size_t inflateWarmLibdeflate(const std::vector<uint8_t>& gz, uint8_t* out, size_t outSize);
bool haveLibdeflate();
// zlib one-shot of an in-memory member into a fresh mapping of 4 KiB pages or of huge pages.
size_t inflateIntoFresh(const std::vector<uint8_t>& gz, size_t outSize, bool hugePages);
// The compressed bytes of a file brought into memory, then summed as the inflater reads them all:
// read() into a fresh mapping of 4 KiB pages or of huge pages, or a private file mapping made
// with MAP_POPULATE.
uint64_t readIntoFresh(const std::string& path, bool hugePages);
uint64_t mapWithPopulate(const std::string& path);

// --- Stand-ins ---------------------------------------------------------------------------------
// Lists the saved games of a folder by the rules of the window's list: regular files only,
// hidden (dot) files skipped, the extension matched without regard to case, each entry the file
// name up to ".Quorva". Stand-in for TfrmCore::fillSavedGameList until the window is in this tree.
std::vector<std::string> listSavedGamesStandIn(const std::string& folder);

// An 8-bit picture with its palette; copies share the pixels, as toolkit images do.
struct Picture8 {
    int32_t width = 0;
    int32_t height = 0;
    std::shared_ptr<uint8_t[]> pixels;
    std::array<uint32_t, 256> palette{};
};

// A 24-bit picture as a toolkit holds it: rows top first, each rounded up to 4 bytes, RGB order.
struct Picture24 {
    int32_t width = 0;
    int32_t height = 0;
    size_t stride = 0;
    std::vector<uint8_t> bytes;
};
Picture24 greyPicture24(int32_t width, uint32_t seed);

// The pasted-bitmap conversion: the checks, the blue byte of each pixel kept as the cell value in
// a layer image, decoded. Stand-in for the panel's convertBitmap in a build without the map panel.
Picture8 convertBitmapStandIn(const Picture24& picture, int32_t mapWidth);

// A map layer cut out of a loaded game as the picture its layer image decodes to, in one copy; the
// panel's picture and its kept original share it. Stand-in for TmzqSavedGame::makeMapPanel in a
// build without the map panel.
struct PanelStandIn {
    int32_t mapWidth = 0;
    int32_t number = -1;
    std::string caption;
    Picture8 imgMap;
    Picture8 orgMap;
};
void makeMapPanelStandIn(const mzq::TmzqSavedGame& game, PanelStandIn& panel, int32_t num);

}  // namespace mzqbench
