#include "memoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "hugeMappings.h"
#include "littleEndian.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace mzq {

namespace {

// Large buffers are aligned to 2 MiB and asked for huge pages: the first touch of a fresh 4 KiB
// page costs more than inflating into it, so fewer, larger pages make a load faster. A buffer
// filled whole at once (a file read, an inflated image) takes them from one huge page up: reading
// the 4.9 MB compressed game into fresh 4 KiB pages took five times as long as into huge pages.
// Other buffers take them only from 8 MiB up: a transient buffer of a few MiB is served warm from
// malloc's heap when it comes again, which a fresh huge-page mapping each time would not be.
// A buffer of our own mapping is whole huge pages, its last one included: the 4 KiB pages of a
// partly used last 2 MiB cost a fault each, which on some machines cost more than all the rest of
// a small game's load. So a buffer filled whole takes them from 256 KiB up (a small game's
// compressed file too), and its peak memory holds up to one unused part of a huge page.
constexpr size_t kHugeAlign = size_t(2) << 20;
constexpr int64_t kHugeForFill = int64_t(256) << 10;
constexpr int64_t kHugeDefault = int64_t(8) << 20;
constexpr size_t kPage = 4096;

size_t roundedToPage(int64_t capacity)
{
    return (static_cast<size_t>(capacity) + kPage - 1) / kPage * kPage;
}

int64_t roundedToHugePage(int64_t capacity)
{
    return (capacity + int64_t(kHugeAlign) - 1) / int64_t(kHugeAlign) * int64_t(kHugeAlign);
}

// A buffer of at least capacity bytes; capacity becomes what it holds (whole huge pages for one of
// our own mappings), mapped tells whether it is one, and fresh whether that was newly mapped.
uint8_t* allocateBuffer(int64_t& capacity, int64_t hugeFrom, bool& mapped, bool& fresh)
{
    mapped = false;
    fresh = false;
    if (capacity <= 0)
        return nullptr;
    if (static_cast<uint64_t>(capacity) > std::numeric_limits<size_t>::max() / 2)
        return nullptr;
    void* p = nullptr;
    if (capacity >= hugeFrom) {
        if (hugeMappings::available()) {
            mapped = true;
            capacity = roundedToHugePage(capacity);
            const hugeMappings::Mapping mapping = hugeMappings::take(static_cast<size_t>(capacity));
            fresh = mapping.fresh;
            return mapping.data;
        }
#if defined(_WIN32)
        p = std::malloc(static_cast<size_t>(capacity));
#else
        const size_t rounded = roundedToPage(capacity);
        if (posix_memalign(&p, kHugeAlign, rounded) != 0)
            p = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (p)
            madvise(p, rounded, MADV_HUGEPAGE);
#endif
#endif
    } else {
        p = std::malloc(static_cast<size_t>(capacity));
    }
    return static_cast<uint8_t*>(p);
}

void releaseBuffer(uint8_t* data, int64_t capacity, bool mapped)
{
    if (mapped)
        hugeMappings::give(data, roundedToPage(capacity));
    else
        std::free(data);
}

}  // namespace

TMemoryStream::TMemoryStream(TMemoryStream&& other) noexcept
    : Fdata(other.Fdata), Fsize(other.Fsize), Fcapacity(other.Fcapacity), Fposition(other.Fposition),
      Fmapped(other.Fmapped), FfreshPages(other.FfreshPages)
{
    other.Fdata = nullptr;
    other.Fsize = other.Fcapacity = other.Fposition = 0;
    other.Fmapped = other.FfreshPages = false;
}

TMemoryStream& TMemoryStream::operator=(TMemoryStream&& other) noexcept
{
    if (this != &other) {
        releaseBuffer(Fdata, Fcapacity, Fmapped);
        Fdata = other.Fdata;
        Fsize = other.Fsize;
        Fcapacity = other.Fcapacity;
        Fposition = other.Fposition;
        Fmapped = other.Fmapped;
        FfreshPages = other.FfreshPages;
        other.Fdata = nullptr;
        other.Fsize = other.Fcapacity = other.Fposition = 0;
        other.Fmapped = other.FfreshPages = false;
    }
    return *this;
}

TMemoryStream::~TMemoryStream()
{
    releaseBuffer(Fdata, Fcapacity, Fmapped);
}

int64_t TMemoryStream::movedBy(int64_t position, int64_t delta)
{
    constexpr int64_t maxPos = std::numeric_limits<int64_t>::max();
    constexpr int64_t minPos = std::numeric_limits<int64_t>::min();
    if (delta > 0 && position > maxPos - delta)
        return maxPos;
    if (delta < 0 && position < minPos - delta)
        return minPos;
    return position + delta;
}

uint32_t TMemoryStream::readLittleEndianAt(int64_t& position, int width, bool peek) const
{
    if (position >= 0 && position <= Fsize - width) {
        // Every byte there: the value straight from the data (the walk's loops live on this).
        const uint32_t value = le::u32Prefix(Fdata + position, width);
        if (!peek)
            position += width;
        return value;
    }
    uint8_t bytes[4] = {};
    if (position < 0 || position >= Fsize) {
        FpastEnd = true;
    } else {
        const int64_t available = std::min<int64_t>(width, Fsize - position);
        if (available < width)
            FpastEnd = true;
        std::memcpy(bytes, Fdata + position, static_cast<size_t>(available));
        position += available;
    }
    if (peek)
        position = movedBy(position, -width);
    return le::u32(bytes);
}

int64_t TMemoryStream::read(void* destination, int64_t count)
{
    if (count <= 0)
        return 0;
    if (Fposition < 0 || Fposition >= Fsize) {
        FpastEnd = true;
        return 0;
    }
    const int64_t available = std::min(count, Fsize - Fposition);
    if (available < count)
        FpastEnd = true;
    std::memcpy(destination, Fdata + Fposition, static_cast<size_t>(available));
    Fposition += available;
    return available;
}

void TMemoryStream::write(const void* source, int64_t count)
{
    if (count <= 0)
        return;
    if (Fposition < 0)
        throw EOutOfMemory("Stream write error");
    if (Fposition > std::numeric_limits<int64_t>::max() - count)
        throw EOutOfMemory("Out of memory");
    const int64_t end = Fposition + count;
    if (end > Fsize)
        setSize(end);
    std::memcpy(Fdata + Fposition, source, static_cast<size_t>(count));
    Fposition = end;
}

void TMemoryStream::growTo(int64_t wanted, int64_t hugeFrom)
{
    if (wanted <= Fcapacity)
        return;
    int64_t newCapacity = std::max<int64_t>(wanted, 64);
    // Grow geometrically so that many small writes stay linear.
    if (Fcapacity > 0 && Fcapacity < std::numeric_limits<int64_t>::max() / 2)
        newCapacity = std::max(newCapacity, Fcapacity + Fcapacity / 2);
    bool mapped = false, freshPages = false;
    uint8_t* grown = allocateBuffer(newCapacity, hugeFrom, mapped, freshPages);
    if (!grown && newCapacity > wanted) {
        newCapacity = wanted;
        grown = allocateBuffer(newCapacity, hugeFrom, mapped, freshPages);
    }
    if (!grown)
        throw EOutOfMemory("Out of memory");
    if (Fsize > 0)
        std::memcpy(grown, Fdata, static_cast<size_t>(Fsize));
    releaseBuffer(Fdata, Fcapacity, Fmapped);
    Fdata = grown;
    Fcapacity = newCapacity;
    Fmapped = mapped;
    FfreshPages = freshPages && Fsize == 0;
}

void TMemoryStream::reserve(int64_t capacity)
{
    growTo(capacity, kHugeDefault);
}

void TMemoryStream::setSizeUninitialised(int64_t newSize)
{
    if (newSize < 0)
        newSize = 0;
    growTo(newSize, kHugeDefault);
    Fsize = newSize;
}

void TMemoryStream::setSizeForFill(int64_t newSize)
{
    if (newSize < 0)
        newSize = 0;
    growTo(newSize, kHugeForFill);
    Fsize = newSize;
}

void TMemoryStream::growForFill(int64_t newSize)
{
    if (newSize <= Fcapacity) {
        Fsize = std::max<int64_t>(newSize, 0);
        return;
    }
    if (static_cast<uint64_t>(newSize) > std::numeric_limits<size_t>::max() / 2)
        throw EOutOfMemory("Out of memory");
    if (Fmapped) {
        // Our own mapping keeps its advice and moves its pages; it stays whole huge pages.
        const int64_t mappedLength = roundedToHugePage(newSize);
        uint8_t* moved = hugeMappings::grow(Fdata, roundedToPage(Fcapacity), static_cast<size_t>(mappedLength));
        if (!moved)
            throw EOutOfMemory("Out of memory");
        Fdata = moved;
        FfreshPages = false;
        Fcapacity = mappedLength;
        Fsize = newSize;
        return;
    }
    if (hugeMappings::available() && newSize >= kHugeForFill) {
        growTo(newSize, kHugeForFill);  // from malloc's heap into a mapping: copied once, while small
        Fsize = newSize;
        return;
    }
    void* grown = std::realloc(Fdata, static_cast<size_t>(newSize));
    if (!grown)
        throw EOutOfMemory("Out of memory");
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (newSize >= kHugeForFill) {
        // The whole huge pages inside the buffer.
        const uintptr_t from = (reinterpret_cast<uintptr_t>(grown) + kHugeAlign - 1) / kHugeAlign * kHugeAlign;
        const uintptr_t to = (reinterpret_cast<uintptr_t>(grown) + static_cast<size_t>(newSize)) / kHugeAlign * kHugeAlign;
        if (to > from)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
#endif
    Fdata = static_cast<uint8_t*>(grown);
    Fcapacity = newSize;
    Fsize = newSize;
}

void TMemoryStream::setSize(int64_t newSize)
{
    const int64_t oldSize = Fsize;
    setSizeUninitialised(newSize);
    if (newSize > oldSize)
        std::memset(Fdata + oldSize, 0, static_cast<size_t>(newSize - oldSize));
}

void TMemoryStream::clear()
{
    releaseBuffer(Fdata, Fcapacity, Fmapped);
    Fdata = nullptr;
    Fsize = Fcapacity = Fposition = 0;
    Fmapped = FfreshPages = false;
}

void TMemoryStream::assign(TMemoryStream&& other)
{
    *this = std::move(other);
    Fposition = 0;
}

}  // namespace mzq
