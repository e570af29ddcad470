#include "workloads.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#if MZQ_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "layerImage.h"

namespace mzqbench {

RawBuffer::RawBuffer(size_t n) : data(static_cast<uint8_t*>(std::malloc(n ? n : 1))), size(n)
{
    if (!data)
        throw std::bad_alloc();
}

RawBuffer::~RawBuffer()
{
    std::free(data);
}

void consume(uint64_t value)
{
    static volatile uint64_t sink;
    sink = sink + value;
}

namespace {

class Fd {
public:
    explicit Fd(const std::string& path) : Ffd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (Ffd < 0)
            throw std::runtime_error(path + ": " + std::strerror(errno));
    }
    ~Fd() { ::close(Ffd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return Ffd; }
    size_t size() const
    {
        struct stat st {};
        if (::fstat(Ffd, &st) != 0)
            throw std::runtime_error(std::strerror(errno));
        return static_cast<size_t>(st.st_size);
    }

private:
    int Ffd;
};

void readAll(int fd, uint8_t* into, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(fd, into + done, n - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw std::runtime_error("short read");
        done += static_cast<size_t>(got);
    }
}

size_t trailerSize(const uint8_t* gz, size_t n)
{
    if (n < 18)
        return 0;
    const uint8_t* t = gz + n - 4;
    return size_t(t[0]) | size_t(t[1]) << 8 | size_t(t[2]) << 16 | size_t(t[3]) << 24;
}

size_t zlibInto(const uint8_t* gz, size_t gzSize, uint8_t* out, size_t outSize)
{
    z_stream s{};
    if (inflateInit2(&s, 31) != Z_OK)
        throw std::runtime_error("inflateInit2");
    s.next_in = const_cast<Bytef*>(gz);
    s.avail_in = static_cast<uInt>(gzSize);
    s.next_out = out;
    s.avail_out = static_cast<uInt>(outSize);
    const int rc = inflate(&s, Z_FINISH);
    const size_t produced = s.total_out;
    inflateEnd(&s);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("inflate did not reach the end of the stream");
    return produced;
}

}  // namespace

size_t readFileBaseline(const std::string& path)
{
    Fd fd(path);
    const size_t n = fd.size();
    RawBuffer buffer(n);
    readAll(fd.get(), buffer.data, n);
    consume(buffer.data[n / 2]);
    return n;
}

size_t zlibOneShotBaseline(const std::string& path)
{
    Fd fd(path);
    const size_t n = fd.size();
    RawBuffer gz(n);
    readAll(fd.get(), gz.data, n);
    RawBuffer out(trailerSize(gz.data, n));
    const size_t produced = zlibInto(gz.data, n, out.data, out.size);
    consume(out.data[produced / 2]);
    return produced;
}

WarmCopy::WarmCopy(const uint8_t* source, size_t n) : Fsource(source), Fdestination(n)
{
    std::memset(Fdestination.data, 0, n);
}

void WarmCopy::run()
{
    std::memcpy(Fdestination.data, Fsource, Fdestination.size);
    consume(Fdestination.data[Fdestination.size / 2]);
}

size_t bareListingBaseline(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        throw std::runtime_error(folder + ": " + std::strerror(errno));
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        names.emplace_back(e->d_name);
    ::closedir(dir);
    consume(names.size());
    return names.size();
}

size_t inflateWarmZlib(const std::vector<uint8_t>& gz, uint8_t* out, size_t outSize)
{
    return zlibInto(gz.data(), gz.size(), out, outSize);
}

bool haveLibdeflate()
{
    return MZQ_HAVE_LIBDEFLATE != 0;
}

size_t inflateWarmLibdeflate([[maybe_unused]] const std::vector<uint8_t>& gz, [[maybe_unused]] uint8_t* out,
                             [[maybe_unused]] size_t outSize)
{
#if MZQ_HAVE_LIBDEFLATE
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t produced = 0;
    const libdeflate_result r = libdeflate_gzip_decompress(d, gz.data(), gz.size(), out, outSize, &produced);
    libdeflate_free_decompressor(d);
    if (r != LIBDEFLATE_SUCCESS)
        throw std::runtime_error("libdeflate failed");
    return produced;
#else
    return 0;
#endif
}

namespace {

// A fresh anonymous mapping, so every use pays the first touch of its pages as a new process does.
class FreshMapping {
public:
    FreshMapping(size_t n, bool hugePages)
    {
        constexpr size_t kHuge = size_t(2) << 20;
        Fsize = hugePages ? (n + 2 * kHuge - 1) / kHuge * kHuge : n;
        Fbase = ::mmap(nullptr, Fsize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (Fbase == MAP_FAILED)
            throw std::bad_alloc();
        auto at = reinterpret_cast<uintptr_t>(Fbase);
        if (hugePages) {
            at = (at + kHuge - 1) / kHuge * kHuge;
            ::madvise(reinterpret_cast<void*>(at), n, MADV_HUGEPAGE);
        }
        data = reinterpret_cast<uint8_t*>(at);
    }
    ~FreshMapping() { ::munmap(Fbase, Fsize); }
    FreshMapping(const FreshMapping&) = delete;
    FreshMapping& operator=(const FreshMapping&) = delete;
    uint8_t* data = nullptr;

private:
    void* Fbase = nullptr;
    size_t Fsize = 0;
};

uint64_t sum(const uint8_t* p, size_t n)
{
    uint64_t s = 0;
    for (size_t i = 0; i < n; i += 64)
        s += p[i];
    return s;
}

}  // namespace

size_t inflateIntoFresh(const std::vector<uint8_t>& gz, size_t outSize, bool hugePages)
{
    FreshMapping out(outSize, hugePages);
    const size_t produced = zlibInto(gz.data(), gz.size(), out.data, outSize);
    consume(out.data[produced / 2]);
    return produced;
}

uint64_t readIntoFresh(const std::string& path, bool hugePages)
{
    Fd fd(path);
    const size_t n = fd.size();
    FreshMapping buffer(n, hugePages);
    readAll(fd.get(), buffer.data, n);
    return sum(buffer.data, n);
}

uint64_t mapWithPopulate(const std::string& path)
{
    Fd fd(path);
    const size_t n = fd.size();
    void* p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    const uint64_t s = sum(static_cast<uint8_t*>(p), n);
    ::munmap(p, n);
    return s;
}

// --- Stand-ins ---------------------------------------------------------------------------------

std::vector<std::string> listSavedGamesStandIn(const std::string& folder)
{
    static constexpr std::string_view extension = ".quorvalesavedgame";
    std::vector<std::string> entries;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string& path = it->path().native();
        const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
        if (name.empty() || name[0] == '.' || name.size() < extension.size())
            continue;
        const std::string_view tail = name.substr(name.size() - extension.size());
        const bool matches = std::equal(tail.begin(), tail.end(), extension.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });
        if (!matches || !it->is_regular_file(ec))  // the entry's type comes with the listing
            continue;
        entries.emplace_back(name.substr(0, name.find(".Quorva")));
    }
    return entries;
}

Picture24 greyPicture24(int32_t width, uint32_t seed)
{
    Picture24 p;
    p.width = p.height = width;
    p.stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    p.bytes.resize(p.stride * static_cast<size_t>(width));
    for (int32_t y = 0; y < width; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t v = static_cast<uint8_t>((x / 16 + y / 16 + seed) * 37 % 256);
            uint8_t* px = &p.bytes[static_cast<size_t>(y) * p.stride + static_cast<size_t>(x) * 3];
            px[0] = px[1] = px[2] = v;
        }
    return p;
}

namespace {

constexpr size_t kLayerHeaderSize = 786;

void putLayerHeader(uint8_t* image, int32_t width)
{
    static const uint8_t header[18] = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0x20};
    std::memcpy(image, header, sizeof header);
    image[12] = image[14] = static_cast<uint8_t>(width);
    image[13] = image[15] = static_cast<uint8_t>(width >> 8);
    for (int i = 0; i < 256; ++i) {
        uint8_t* entry = image + 18 + 3 * i;
        entry[0] = entry[1] = static_cast<uint8_t>(i);
        entry[2] = static_cast<uint8_t>(i == 121 ? 151 : i);
    }
}

// Decodes an uncompressed 8-bit colour-mapped image with top-left origin.
Picture8 decodeLayerImage(const uint8_t* image, int32_t width)
{
    Picture8 p;
    p.width = p.height = width;
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = image + 18 + 3 * i;
        p.palette[static_cast<size_t>(i)] = 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(width);
    p.pixels = std::make_shared_for_overwrite<uint8_t[]>(n);
    std::memcpy(p.pixels.get(), image + kLayerHeaderSize, n);
    return p;
}

}  // namespace

Picture8 convertBitmapStandIn(const Picture24& picture, int32_t mapWidth)
{
    // The checks on what the picture's BMP file would hold, then the blue byte of every pixel
    // (the third of red, green, blue) into a layer image, top row first, and the image decoded.
    if (picture.width != mapWidth || mapWidth <= 0 || picture.height != picture.width)
        return Picture8{};
    const size_t w = static_cast<size_t>(mapWidth);
    mzq::TMemoryStream layer;
    layer.setSizeUninitialised(static_cast<int64_t>(kLayerHeaderSize + w * w));
    putLayerHeader(layer.data(), mapWidth);
    for (size_t y = 0; y < w; ++y) {
        const uint8_t* row = &picture.bytes[y * picture.stride] + 2;
        uint8_t* to = layer.data() + kLayerHeaderSize + y * w;
        for (size_t x = 0; x < w; ++x)
            to[x] = row[3 * x];
    }
    return decodeLayerImage(layer.data(), mapWidth);
}

void makeMapPanelStandIn(const mzq::TmzqSavedGame& game, PanelStandIn& panel, int32_t num)
{
    const mzq::LayerPlace place = game.layerPlace(num);
    if (place.noMapSection)
        return;
    if (!place.found())
        throw mzq::EReadError("Stream read error");
    const int32_t w = game.mapWidthHeight();
    const int64_t cells = place.length;
    const int64_t at = place.position;
    panel.mapWidth = w;
    panel.number = num;
    panel.caption = mzq::mapLayerNames[static_cast<size_t>(num)];
    // The picture the layer image would decode to, made from the cells in one copy.
    Picture8 decoded;
    decoded.width = decoded.height = w;
    for (size_t i = 0; i < 256; ++i) {
        const uint8_t* e = mzq::layerPalette.data() + 3 * i;  // blue, green, red
        decoded.palette[i] = 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
    decoded.pixels = std::make_shared_for_overwrite<uint8_t[]>(static_cast<size_t>(cells));
    std::memcpy(decoded.pixels.get(), game.image().data() + at, static_cast<size_t>(cells));
    panel.imgMap = decoded;
    panel.orgMap = decoded;
}

}  // namespace mzqbench
