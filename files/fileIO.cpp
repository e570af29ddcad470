// The part of the file layer that is the same on every platform.
#include "fileIO.h"
#include "fileIO_shared.h"
#include "sideBySide.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include <zlib.h>

#if MZQ_HAVE_ISAL
#include <isa-l/crc.h>
#elif MZQ_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace mzq {

// CRC-32 as zlib and gzip define it, taken over every file read and every inflated image. ISA-L's
// and libdeflate's, where present, use the processor's carry-less multiply; ISA-L's is the
// fastest here (about 2.5 times libdeflate's, which is several times zlib's).
uint32_t checksumOf(const uint8_t* data, int64_t size, uint32_t running)
{
#if MZQ_HAVE_ISAL
    return crc32_gzip_refl(running, data, static_cast<uint64_t>(std::max<int64_t>(size, 0)));
#elif MZQ_HAVE_LIBDEFLATE
    return libdeflate_crc32(running, data, static_cast<size_t>(std::max<int64_t>(size, 0)));
#else
    uLong crc = running;
    while (size > 0) {
        const uInt n = static_cast<uInt>(std::min<int64_t>(size, int64_t(1) << 30));
        crc = ::crc32(crc, data, n);
        data += n;
        size -= n;
    }
    return static_cast<uint32_t>(crc);
#endif
}

namespace {

// The checksum of a whole taken in parts: crcs[i] is that of [starts[i], starts[i + 1]), joined
// as zlib joins two checksums (the value of one pass over the whole).
uint32_t joinedChecksum(const std::vector<uint32_t>& crcs, const std::vector<int64_t>& starts)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < crcs.size(); ++i)
        crc = static_cast<uint32_t>(crc32_combine(crc, crcs[i], static_cast<z_off_t>(starts[i + 1] - starts[i])));
    return crc;
}

}  // namespace

// A large buffer's checksum in up to four parts side by side, joined into one value as zlib
// joins them: the CRC-32 of an inflated image took a tenth of a big game's load on one core.
uint32_t checksumInParts(const uint8_t* data, int64_t size)
{
    constexpr int64_t kPartLeast = int64_t(8) << 20;
    const int64_t parts = std::clamp<int64_t>(size / kPartLeast, 1, std::min(4, machineCores()));
    if (parts == 1)
        return checksumOf(data, size);
    std::vector<int64_t> starts(static_cast<size_t>(parts) + 1, size);
    for (int64_t i = 0; i < parts; ++i)
        starts[static_cast<size_t>(i)] = size / parts * i;
    std::vector<uint32_t> crcs(static_cast<size_t>(parts), 0);
    runSideBySide(static_cast<size_t>(parts), [&](size_t i) {
        crcs[i] = checksumOf(data + starts[i], starts[i + 1] - starts[i]);
    });
    return joinedChecksum(crcs, starts);
}

namespace {

// The checksum is taken a piece at a time right after each piece is read, while its bytes are
// still in the processor's cache: over a whole plain game afterwards it cost a quarter of the load.
constexpr int64_t kPiece = int64_t(1) << 20;

// A read of a few MiB or more goes in parts side by side where positional reads are offered: the
// first touch of the image's fresh pages, the copy and the checksum of each part on a core of its
// own (of a plain game's load the kernel clearing fresh pages took three quarters, the copy most of
// the rest). Each part has at least kPartLeast bytes: the 4.9 MB compressed W = 2048 game read in
// two parts made `mzqsg info` on it faster in the median (41 against 54 ms on a busy machine).
constexpr int64_t kPartedFrom = int64_t(4) << 20;
constexpr int64_t kPartLeast = int64_t(2) << 20;
constexpr int kPartsMost = 4;

int partsFor(int64_t size, const PartedRead& parted)
{
    if (!parted.readAt)
        return 1;
    if (parted.parts > 0)
        return parted.parts;
    if (size < kPartedFrom)
        return 1;
    return static_cast<int>(std::clamp<int64_t>(size / kPartLeast, 1, std::min(kPartsMost, machineCores())));
}

// Reads [from, to) of the file into data through read(into, want, at), the checksum of the bytes
// taken on the way when wanted. Raises EFileError, with kFileShrankWhileRead when the file ends
// first.
template <class Read>
uint32_t readRange(uint8_t* data, int64_t from, int64_t to, bool checksum, const Read& read)
{
    uint32_t crc = 0;
    for (int64_t done = from; done < to;) {
        const int64_t got = read(data + done, std::min(to - done, kPiece), done);
        if (got == 0)
            throw EFileError(kFileShrankWhileRead);
        if (checksum)
            crc = checksumOf(data + done, got, crc);
        done += got;
    }
    return crc;
}

// The file's first size bytes read into data in parts, each on a thread of its own (the first on
// this one), whose checksums are then joined into that of the whole. The failure of the first part
// to fail, in the file's order, is raised, as a read front to back would meet it first.
uint32_t readInParts(uint8_t* data, int64_t size, bool checksum, int parts, const PartedRead& parted)
{
    std::vector<int64_t> starts(static_cast<size_t>(parts) + 1, size);
    for (int i = 0; i < parts; ++i) {
        const int64_t at = size / parts * i;
        starts[static_cast<size_t>(i)] = std::min(size, at / parted.alignment * parted.alignment);
    }
    std::vector<uint32_t> crcs(static_cast<size_t>(parts), 0);
    std::vector<std::exception_ptr> failures(static_cast<size_t>(parts));
    const auto readPart = [&](size_t i) {
        try {
            crcs[i] = readRange(data, starts[i], starts[i + 1], checksum, parted.readAt);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    runSideBySide(static_cast<size_t>(parts), readPart);
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return joinedChecksum(crcs, starts);
}

}  // namespace

void readAsOpened(const std::string& path, const FileSnapshot& opened, int64_t sizeLimit, TMemoryStream& image,
                  FileSnapshot* snapshot, const std::function<int64_t(uint8_t*, int64_t)>& readSome,
                  const std::function<FileSnapshot()>& statusNow, const PartedRead& parted)
{
    const int64_t expected = std::max<int64_t>(opened.size, 0);
    if (expected > sizeLimit)
        throw EFileError(kFileTooLarge + std::to_string(sizeLimit) + " bytes");
    uint32_t crc = 0;
    try {
        image.setSizeForFill(expected);
        const int parts = partsFor(expected, parted);
        uint8_t probe = 0;
        if (parts > 1) {
            crc = readInParts(image.data(), expected, snapshot != nullptr, parts, parted);
            if (parted.readAt(&probe, 1, expected) != 0)
                throw EFileError(kFileGrewWhileRead);
        } else {
            const auto readOn = [&](uint8_t* into, int64_t want, int64_t) { return readSome(into, want); };
            crc = readRange(image.data(), 0, expected, snapshot != nullptr, readOn);
            if (readSome(&probe, 1) != 0)
                throw EFileError(kFileGrewWhileRead);
        }
        if (!statusNow().sameFileAs(opened))
            throw EFileError(kFileChangedWhileRead);
    } catch (...) {
        image.clear();
        throw;
    }
    image.setPosition(0);
    if (snapshot) {
        *snapshot = opened;
        snapshot->path = path;
        snapshot->crc32 = crc;
    }
}

std::string fittedName(const std::string& name, const std::string& suffix, size_t nameMax)
{
    if (name.size() + suffix.size() <= nameMax)
        return name + suffix;
    size_t keep = nameMax > suffix.size() ? nameMax - suffix.size() : 0;
    // Back off over UTF-8 continuation bytes so that no character is cut in two.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return name.substr(0, keep) + suffix;
}

namespace {

constexpr const char* kTemporaryEnd = ".mzqtmp";

bool allDigits(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string temporaryNameFor(const std::string& name, unsigned long process, size_t nameMax)
{
    static std::atomic<unsigned> counter{0};
    return fittedName("." + name, "." + std::to_string(process) + "-" + std::to_string(counter++) + kTemporaryEnd,
                      nameMax);
}

unsigned long temporaryOwner(const std::string& name)
{
    const std::string end(kTemporaryEnd);
    if (name.size() <= end.size() + 1 || name[0] != '.' || name.compare(name.size() - end.size(), end.size(), end) != 0)
        return 0;
    const std::string stem = name.substr(0, name.size() - end.size());
    const size_t dash = stem.find_last_of('-');
    const size_t dot = stem.find_last_of('.', dash == std::string::npos ? 0 : dash);
    if (dash == std::string::npos || dot == std::string::npos || dot == 0 || dash == dot + 1 ||
        dash + 1 == stem.size())
        return 0;
    const std::string digits = stem.substr(dot + 1, dash - dot - 1);
    const std::string counter = stem.substr(dash + 1);
    if (digits.size() > 9 || !allDigits(digits) || counter.size() > 10 || !allDigits(counter))
        return 0;
    return std::stoul(digits);
}

std::string backupSuffix(unsigned n)
{
    if (n <= 1)
        return ".bak";
    std::string digits = std::to_string(n);
    if (digits.size() < 3)
        digits.insert(0, 3 - digits.size(), '0');
    return ".bak" + digits;
}

unsigned firstFreeBackupNumber(const std::vector<std::string>& names, const std::string& name, size_t nameMax)
{
    unsigned highest = 0;
    for (const std::string& entry : names) {
        const size_t bak = entry.rfind(".bak");
        if (bak == std::string::npos)
            continue;
        const std::string digits = entry.substr(bak + 4);
        if (digits.size() > 9 || !allDigits(digits))
            continue;
        const unsigned n = digits.empty() ? 1 : static_cast<unsigned>(std::stoul(digits));
        if (n > highest && entry == fittedName(name, backupSuffix(n), nameMax))
            highest = n;
    }
    return highest + 1;
}

}  // namespace mzq
