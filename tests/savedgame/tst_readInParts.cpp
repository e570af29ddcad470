// A large file read in parts side by side gives what the read front to back gives: the same
// bytes, the same checksum, and the same refusal of a file that shrinks, grows, changes or fails
// while it is read.
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "fileIO.h"
#include "fileIO_shared.h"
#include "testSupport.h"

using namespace mzq;
using mzqtest::Bytes;

namespace {

// A file as the read sees it: bytes (fewer than its opened size when it shrank, more when it
// grew), a read that fails where it reaches byte failAt, a status that differs after the read.
struct FakeFile {
    Bytes bytes;
    int64_t openedSize = 0;
    int64_t failAt = -1;
    bool changed = false;

    int64_t read(uint8_t* into, int64_t want, int64_t at) const
    {
        const int64_t got = std::max<int64_t>(0, std::min<int64_t>(want, int64_t(bytes.size()) - at));
        if (failAt >= at && failAt < at + got)
            throw EFileError("Input/output error");
        if (got > 0)
            std::memcpy(into, bytes.data() + at, static_cast<size_t>(got));
        return got;
    }
    FileSnapshot opened() const
    {
        FileSnapshot s;
        s.known = true;
        s.inode = 42;
        s.size = openedSize;
        s.modifiedNs = 1000;
        return s;
    }
};

struct Outcome {
    std::string error;  // empty: read
    Bytes image;
    uint32_t crc = 0;
};

// parts 0: front to back through readSome; else in that many parts through readAt.
Outcome readOf(const FakeFile& file, int parts, int64_t alignment, int64_t sizeLimit = kAnyFileSize)
{
    int64_t position = 0;
    const auto readSome = [&](uint8_t* into, int64_t want) {
        const int64_t got = file.read(into, want, position);
        position += got;
        return got;
    };
    const auto statusNow = [&] {
        FileSnapshot now = file.opened();
        now.modifiedNs += file.changed ? 1 : 0;
        return now;
    };
    PartedRead parted;
    if (parts > 0) {
        parted.readAt = [&](uint8_t* into, int64_t want, int64_t at) { return file.read(into, want, at); };
        parted.parts = parts;
        parted.alignment = alignment;
    }
    Outcome outcome;
    TMemoryStream image;
    FileSnapshot snapshot;
    try {
        readAsOpened("game", file.opened(), sizeLimit, image, &snapshot, readSome, statusNow, parted);
        outcome.crc = snapshot.crc32;
    } catch (const EFileError& e) {
        outcome.error = e.what();
        EXPECT_EQ(image.size(), 0);
    }
    outcome.image.assign(image.data(), image.data() + image.size());
    return outcome;
}

Bytes patterned(size_t n)
{
    Bytes b(n);
    uint32_t x = 12345;
    for (uint8_t& byte : b) {
        x = x * 1103515245 + 12345;
        byte = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

TEST(ReadInParts, GivesWhatTheReadFrontToBackGives)
{
    const Bytes data = patterned(40000);
    const auto cut = [&](size_t n) { return Bytes(data.begin(), data.begin() + std::ptrdiff_t(n)); };
    Bytes longer = data;
    longer.insert(longer.end(), {1, 2, 3});
    struct Case {
        const char* name;
        FakeFile file;
        std::string error;
    };
    const int64_t size = int64_t(data.size());
    const Case cases[] = {
        {"whole", {data, size}, ""},
        {"empty", {{}, 0}, ""},
        {"shrank early", {cut(10000), size}, kFileShrankWhileRead},
        {"shrank in the last part", {cut(39990), size}, kFileShrankWhileRead},
        {"grew", {longer, size}, kFileGrewWhileRead},
        {"changed", {data, size, -1, true}, kFileChangedWhileRead},
        {"a read error", {data, size, 25000}, "Input/output error"},
        {"a read error before the file ends early", {cut(30000), size, 5000}, "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome frontToBack = readOf(c.file, 0, 0);
        EXPECT_EQ(frontToBack.error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(frontToBack.image, c.file.bytes);
            EXPECT_EQ(frontToBack.crc, checksumOf(c.file.bytes.data(), int64_t(c.file.bytes.size())));
        }
        for (const int parts : {1, 2, 3, 4})
            for (const int64_t alignment : {int64_t(1), int64_t(4096)}) {
                SCOPED_TRACE(std::to_string(parts) + " parts aligned to " + std::to_string(alignment));
                const Outcome inParts = readOf(c.file, parts, alignment);
                EXPECT_EQ(inParts.error, frontToBack.error);
                EXPECT_EQ(inParts.image, frontToBack.image);
                EXPECT_EQ(inParts.crc, frontToBack.crc);
            }
    }
}

TEST(ReadInParts, AFileOverTheLimitIsRefusedBeforeReading)
{
    FakeFile file{patterned(100), 100, 0};  // any read would fail
    EXPECT_EQ(readOf(file, 3, 1, 99).error, std::string(kFileTooLarge) + "99 bytes");
}

#if !defined(_WIN32)
// A real file large enough to be read in parts.
TEST(ReadInParts, AWholeFileReadsAsItIs)
{
    mzqtest::TempDir dir;
    const std::string path = dir.file("large");
    const Bytes data = patterned(size_t(9) << 20);
    mzqtest::writeFile(path, data);
    TMemoryStream image;
    FileSnapshot seen;
    readWholeFile(path, image, &seen);
    ASSERT_EQ(image.size(), int64_t(data.size()));
    EXPECT_EQ(std::memcmp(image.data(), data.data(), data.size()), 0);
    EXPECT_EQ(seen.crc32, checksumOf(data.data(), int64_t(data.size())));
}
#endif

}  // namespace
