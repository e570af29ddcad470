// The least a process can do to load a gzip saved game: read the file into huge pages, inflate it
// with libdeflate into huge pages sized from the gzip trailer, exit. The whole-process baseline.
// Usage: mzq-minimal-loader FILE
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kHuge = size_t(2) << 20;

uint8_t* hugePages(size_t n)
{
    const size_t size = (n + 2 * kHuge - 1) / kHuge * kHuge;
    void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(base) + kHuge - 1) / kHuge * kHuge);
    ::madvise(aligned, (n + kHuge - 1) / kHuge * kHuge, MADV_HUGEPAGE);  // whole huge pages, the last one too
    return aligned;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < 18)
        return 1;
    const auto n = static_cast<size_t>(st.st_size);
    uint8_t* gz = hugePages(n);
    for (size_t done = 0; gz && done < n;) {
        const ssize_t got = ::read(fd, gz + done, n - done);
        if (got <= 0)
            return 1;
        done += static_cast<size_t>(got);
    }
    const uint8_t* t = gz + n - 4;
    const size_t inflated = size_t(t[0]) | size_t(t[1]) << 8 | size_t(t[2]) << 16 | size_t(t[3]) << 24;
    uint8_t* out = hugePages(inflated);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t produced = 0;
    if (!out || !d || libdeflate_gzip_decompress(d, gz, n, out, inflated, &produced) != LIBDEFLATE_SUCCESS)
        return 1;
    return produced == inflated ? 0 : 1;
}
