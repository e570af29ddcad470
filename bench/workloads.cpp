#include "workloads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "unitMZQSavedGame.h"

#if MZQ_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#if MZQ_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include "deflateResume.h"
#include "memoryStream.h"
#include "unitMZQDecompress.h"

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

size_t inflateRawWarm([[maybe_unused]] const std::vector<uint8_t>& gz, [[maybe_unused]] uint8_t* out,
                      [[maybe_unused]] size_t outSize)
{
#if MZQ_HAVE_LIBDEFLATE
    // The generated games have a plain header of 10 bytes and the trailer of 8.
    if (gz.size() < 18 || gz[3] != 0)
        throw std::runtime_error("a gzip header with optional fields");
    static libdeflate_decompressor* const d = libdeflate_alloc_decompressor();
    size_t produced = 0;
    if (libdeflate_deflate_decompress(d, gz.data() + 10, gz.size() - 18, out, outSize, &produced) !=
        LIBDEFLATE_SUCCESS)
        throw std::runtime_error("libdeflate failed");
    return produced;
#else
    return 0;
#endif
}

bool haveIsal()
{
#if MZQ_HAVE_ISAL
    return true;
#else
    return false;
#endif
}

size_t inflateWarmIsal([[maybe_unused]] const std::vector<uint8_t>& gz, [[maybe_unused]] uint8_t* out,
                       [[maybe_unused]] size_t outSize)
{
#if MZQ_HAVE_ISAL
    static inflate_state state;  // 200 KB: kept out of the stack
    isal_inflate_init(&state);
    state.next_in = const_cast<uint8_t*>(gz.data());
    state.avail_in = static_cast<uint32_t>(gz.size());
    state.next_out = out;
    state.avail_out = static_cast<uint32_t>(outSize);
    state.crc_flag = ISAL_GZIP;
    if (isal_inflate(&state) != ISAL_DECOMP_OK || state.block_state != ISAL_BLOCK_FINISH)
        throw std::runtime_error("ISA-L's inflate failed");
    return state.total_out;
#else
    return 0;
#endif
}

namespace {

mzq::TMemoryStream imageOf(const std::vector<uint8_t>& gz)
{
    mzq::TMemoryStream image;
    image.setSizeForFill(static_cast<int64_t>(gz.size()));
    std::memcpy(image.data(), gz.data(), gz.size());
    return image;
}

}  // namespace

size_t inflateUncheckedLibdeflate(const std::vector<uint8_t>& gz)
{
    const mzq::TMemoryStream image = imageOf(gz);
    mzq::TMemoryStream out;
    out.setSizeForFill(static_cast<int64_t>(trailerSize(gz.data(), gz.size())));
    size_t produced = 0;
#if MZQ_HAVE_LIBDEFLATE
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    const libdeflate_result r = libdeflate_gzip_decompress(d, image.data(), static_cast<size_t>(image.size()),
                                                           out.data(), static_cast<size_t>(out.size()), &produced);
    libdeflate_free_decompressor(d);
    if (r != LIBDEFLATE_SUCCESS)
        throw std::runtime_error("libdeflate failed");
#endif
    consume(out.data()[produced / 2]);
    return produced;
}

size_t inflateProduct(const std::vector<uint8_t>& gz)
{
    mzq::TMemoryStream image = imageOf(gz);
    if (!mzq::inflateGame(image).result)
        throw std::runtime_error("the inflate failed");
    consume(image.data()[image.size() / 2]);
    return static_cast<size_t>(image.size());
}

size_t walkDeflate(const std::vector<uint8_t>& gz)
{
    const mzq::DeflateResumePoint point =
        mzq::findResumePoint(gz.data() + 10, static_cast<int64_t>(gz.size()) - 10, mzq::kInflateCeiling);
    if (!point.streamEnded)
        throw std::runtime_error("the walk did not reach the end of the stream");
    return static_cast<size_t>(point.scanned);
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
            // Whole huge pages, the last one included, as the product's buffers are.
            at = (at + kHuge - 1) / kHuge * kHuge;
            ::madvise(reinterpret_cast<void*>(at), (n + kHuge - 1) / kHuge * kHuge, MADV_HUGEPAGE);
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

double firstTouchMicroseconds(bool hugePages)
{
    constexpr size_t kBytes = size_t(64) << 20;
    FreshMapping memory(kBytes, hugePages);
    if (!hugePages)
        ::madvise(memory.data, kBytes, MADV_NOHUGEPAGE);
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kBytes; i += 4096)
        memory.data[i] = 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    consume(sum(memory.data, kBytes));
    return seconds * 1e6 / double(kBytes / 4096);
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

size_t sameMethodBaseline([[maybe_unused]] const std::string& path)
{
#if MZQ_HAVE_LIBDEFLATE
    Fd fd(path);
    const size_t n = fd.size();
    FreshMapping gz(n, true);
    readAll(fd.get(), gz.data, n);
    const size_t outSize = trailerSize(gz.data, n);
    FreshMapping out(outSize, true);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t produced = 0;
    const libdeflate_result r = libdeflate_gzip_decompress(d, gz.data, n, out.data, outSize, &produced);
    libdeflate_free_decompressor(d);
    if (r != LIBDEFLATE_SUCCESS)
        throw std::runtime_error("libdeflate failed");
    consume(out.data[produced / 2]);
    return produced;
#else
    return 0;
#endif
}

void readOnEveryCore(const std::vector<std::string>& files, bool factsOnly)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    const size_t threads = std::min<size_t>(files.size(), std::max(1u, std::thread::hardware_concurrency()));
    for (size_t t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < files.size(); i = next++) {
                mzq::TmzqSavedGame sg;
                if (!(factsOnly ? sg.loadFacts(files[i]) : sg.load(files[i])))
                    failed = true;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    if (failed)
        throw std::runtime_error("a game of the folder failed to load");
}

}  // namespace mzqbench
