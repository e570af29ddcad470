// The part of the file layer that is the same on every platform.
#include "fileIO.h"
#include "fileIO_shared.h"

#include <algorithm>
#include <atomic>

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

void readAsOpened(const std::string& path, const FileSnapshot& opened, int64_t sizeLimit, TMemoryStream& image,
                  FileSnapshot* snapshot, const std::function<int64_t(uint8_t*, int64_t)>& readSome,
                  const std::function<FileSnapshot()>& statusNow)
{
    const int64_t expected = std::max<int64_t>(opened.size, 0);
    if (expected > sizeLimit)
        throw EFileError(kFileTooLarge + std::to_string(sizeLimit) + " bytes");
    // The checksum is taken a part at a time right after each part is read, while its bytes are
    // still in the processor's cache: over a whole plain game afterwards it cost a quarter of the
    // load.
    constexpr int64_t kPart = int64_t(1) << 20;
    uint32_t crc = 0;
    try {
        image.setSizeForFill(expected);
        for (int64_t done = 0; done < expected;) {
            const int64_t got = readSome(image.data() + done, std::min(expected - done, kPart));
            if (got == 0)
                throw EFileError(kFileShrankWhileRead);
            if (snapshot)
                crc = checksumOf(image.data() + done, got, crc);
            done += got;
        }
        uint8_t probe = 0;
        if (readSome(&probe, 1) != 0)
            throw EFileError(kFileGrewWhileRead);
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
