#include "hugeMappings.h"

#include <array>
#include <cstring>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MZQ_MAPPINGS_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MZQ_MAPPINGS_UNDER_ASAN 1
#endif

#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(MZQ_MAPPINGS_UNDER_ASAN)
#define MZQ_OWN_MAPPINGS 1
#endif

namespace mzq::hugeMappings {

#if MZQ_OWN_MAPPINGS

namespace {

struct Piece {
    uint8_t* data = nullptr;
    size_t length = 0;
};

uint8_t* mapFresh(size_t length)
{
    const size_t span = length + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t first = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (first + kHugePage - 1) / kHugePage * kHugePage;
    const uintptr_t end = start + length;
    if (start > first)
        munmap(raw, start - first);
    if (first + span > end)
        munmap(reinterpret_cast<void*>(end), first + span - end);
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<uint8_t*>(start);
}

// The kept mappings, oldest first. Pieces of one mapping that meet again are joined, so that a
// large buffer lent in parts to smaller ones is whole again when they come back.
class Store {
public:
    // The smallest piece of at least length bytes, its rest kept in its place; null when none.
    uint8_t* takeFitting(size_t length)
    {
        const std::lock_guard<std::mutex> lock(Fmutex);
        int best = -1;
        for (int i = 0; i < Fcount; ++i)
            if (Fpieces[i].length >= length && (best < 0 || Fpieces[i].length < Fpieces[best].length))
                best = i;
        if (best < 0)
            return nullptr;
        Piece& piece = Fpieces[best];
        uint8_t* taken = piece.data;
        Fbytes -= length;
        if (piece.length > length) {
            piece.data += length;
            piece.length -= length;
        } else {
            removeAt(best);
        }
        return taken;
    }

    // Keeps a piece; out gets the pieces that must go back to the system (it among them when it is
    // larger than all that may be kept). Returns how many.
    int keep(Piece given, std::array<Piece, kKeptMost + 1>& out)
    {
        int leaving = 0;
        if (given.length > kKeptBytesMost) {
            out[leaving++] = given;
            return leaving;
        }
        const std::lock_guard<std::mutex> lock(Fmutex);
        given = joinedWithNeighbours(given);
        if (given.length > kKeptBytesMost) {
            out[leaving++] = given;
            return leaving;
        }
        while (Fcount == kKeptMost || Fbytes + given.length > kKeptBytesMost) {
            out[leaving++] = Fpieces[0];
            Fbytes -= Fpieces[0].length;
            removeAt(0);
        }
        Fpieces[Fcount++] = given;
        Fbytes += given.length;
        return leaving;
    }

    Kept kept()
    {
        const std::lock_guard<std::mutex> lock(Fmutex);
        return {Fcount, Fbytes};
    }

    // Everything kept, emptied out into out; returns how many.
    int takeAll(std::array<Piece, kKeptMost + 1>& out)
    {
        const std::lock_guard<std::mutex> lock(Fmutex);
        const int n = Fcount;
        for (int i = 0; i < n; ++i)
            out[i] = Fpieces[i];
        Fcount = 0;
        Fbytes = 0;
        return n;
    }

private:
    // The given piece with the kept ones right before and after it, which leave the store.
    Piece joinedWithNeighbours(Piece given)
    {
        for (int i = 0; i < Fcount;) {
            Piece& other = Fpieces[i];
            if (other.data + other.length == given.data) {
                given = {other.data, other.length + given.length};
            } else if (given.data + given.length == other.data) {
                given.length += other.length;
            } else {
                ++i;
                continue;
            }
            Fbytes -= other.length;
            removeAt(i);
        }
        return given;
    }

    void removeAt(int at)
    {
        for (int i = at; i + 1 < Fcount; ++i)
            Fpieces[i] = Fpieces[i + 1];
        --Fcount;
    }

    std::mutex Fmutex;
    std::array<Piece, kKeptMost> Fpieces{};
    int Fcount = 0;
    size_t Fbytes = 0;
};

// Never destroyed: buffers of static objects may come back while the process ends.
Store& store()
{
    static Store* const kept = new Store;
    return *kept;
}

void unmapAll(const std::array<Piece, kKeptMost + 1>& pieces, int count)
{
    for (int i = 0; i < count; ++i)
        munmap(pieces[i].data, pieces[i].length);
}

}  // namespace

bool available()
{
    return true;
}

Mapping take(size_t length)
{
    if (uint8_t* kept = store().takeFitting(length))
        return {kept, false};
    return {mapFresh(length), true};
}

uint8_t* grow(uint8_t* data, size_t oldLength, size_t newLength)
{
    void* moved = mremap(data, oldLength, newLength, MREMAP_MAYMOVE);
    if (moved != MAP_FAILED)
        return static_cast<uint8_t*>(moved);
    // Joined pieces of two mappings cannot be remapped as one: copied into a mapping of its own.
    const Mapping fresh = take(newLength);
    if (!fresh.data)
        return nullptr;
    std::memcpy(fresh.data, data, oldLength);
    give(data, oldLength);
    return fresh.data;
}

void give(uint8_t* data, size_t length)
{
    if (!data || length == 0)
        return;
    std::array<Piece, kKeptMost + 1> leaving;
    unmapAll(leaving, store().keep({data, length}, leaving));
}

Kept kept()
{
    return store().kept();
}

void dropKept()
{
    std::array<Piece, kKeptMost + 1> leaving;
    unmapAll(leaving, store().takeAll(leaving));
}

#else

bool available()
{
    return false;
}

Mapping take(size_t)
{
    return {};
}

uint8_t* grow(uint8_t*, size_t, size_t)
{
    return nullptr;
}

void give(uint8_t*, size_t) {}

Kept kept()
{
    return {};
}

void dropKept() {}

#endif

}  // namespace mzq::hugeMappings
