// The baselines the benchmarks time beside the product: what this machine can do at best with the
// same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Reads every file on every core, its facts only or in full; throws when one fails.
void readOnEveryCore(const std::vector<std::string>& files, bool factsOnly);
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
// The load's own method without the model: the file read into fresh huge pages, inflated with
// libdeflate into fresh huge pages sized from the trailer; returns the inflated size (0 without
// libdeflate).
size_t sameMethodBaseline(const std::string& path);

// One inflate of a gzip member held in memory into a buffer of outSize bytes that is already
// touched, by zlib or (when built with it) libdeflate; returns the inflated size.
size_t inflateWarmZlib(const std::vector<uint8_t>& gz, uint8_t* out, size_t outSize);
size_t inflateWarmLibdeflate(const std::vector<uint8_t>& gz, uint8_t* out, size_t outSize);
bool haveLibdeflate();
// ISA-L's inflate of a gzip member into memory already touched (0 without ISA-L); haveIsal tells.
size_t inflateWarmIsal(const std::vector<uint8_t>& gz, uint8_t* out, size_t outSize);
bool haveIsal();
// libdeflate's inflate of a gzip member's raw deflate data (no CRC-32) into memory already touched.
size_t inflateRawWarm(const std::vector<uint8_t>& gz, uint8_t* out, size_t outSize);
// The first touch of 64 MiB of fresh pages, 4 KiB or 2 MiB ones: microseconds per 4 KiB.
double firstTouchMicroseconds(bool hugePages);
// The inflate as it was before its answer was checked by the walk: the gzip member copied into a
// fresh image, libdeflate into a buffer sized from ISIZE, as the product allocates it.
size_t inflateUncheckedLibdeflate(const std::vector<uint8_t>& gz);
// The product's inflate of the same copy.
size_t inflateProduct(const std::vector<uint8_t>& gz);
// The product's walk over the member's deflate data alone (the gzip header of 10 bytes skipped).
size_t walkDeflate(const std::vector<uint8_t>& gz);
// zlib one-shot of an in-memory member into a fresh mapping of 4 KiB pages or of huge pages.
size_t inflateIntoFresh(const std::vector<uint8_t>& gz, size_t outSize, bool hugePages);
// The compressed bytes of a file brought into memory, then summed as the inflater reads them all:
// read() into a fresh mapping of 4 KiB pages or of huge pages, or a private file mapping made
// with MAP_POPULATE.
uint64_t readIntoFresh(const std::string& path, bool hugePages);
uint64_t mapWithPopulate(const std::string& path);

}  // namespace mzqbench
