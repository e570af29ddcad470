/*
 * Turns byte vectors into streams and back, feeds them to the saved-game loader from memory, and
 * reads its log for exact texts. It also builds games with predictable layer cells and manages
 * temporary folders.
 */
#include "testSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace mzqtest {

mzq::TMemoryStream streamOf(const Bytes& bytes)
{
    mzq::TMemoryStream s;
    s.write(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing leaves the position at the end, so a reader would otherwise start past the data.
    s.setPosition(0);
    return s;
}

Bytes bytesOf(const mzq::TMemoryStream& stream)
{
    return Bytes(stream.data(), stream.data() + stream.size());
}

std::vector<std::string> messages(const mzq::TmzqSavedGame& sg)
{
    std::vector<std::string> out;
    for (const std::string& line : sg.log()) {
        const size_t bar = line.find(" | ");
        out.push_back(bar == std::string::npos ? line : line.substr(bar + 3));
    }
    return out;
}

bool hasMessage(const mzq::TmzqSavedGame& sg, const std::string& text)
{
    const auto all = messages(sg);
    return std::find(all.begin(), all.end(), text) != all.end();
}

bool loadBytes(mzq::TmzqSavedGame& sg, const Bytes& bytes)
{
    return sg.loadFromMemory(streamOf(bytes), "memory");
}

uint8_t layerCell(int layer, int64_t i)
{
    // Wraps modulo 256: layer 8, cell 10 gives 232 + 50 + 2 = 284, stored as 28.
    return uint8_t(layer * 29 + i * 5 + 2);
}

SavedGameDescription gameWithLayers(int32_t w)
{
    SavedGameDescription d = workedExample();
    d.mapWidth = w;
    d.fillLayer = [](int layer, int32_t width, uint8_t* cells) {
        for (int64_t i = 0; i < int64_t(width) * width; ++i)
            cells[i] = layerCell(layer, i);
    };
    return d;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "mzqtest-XXXXXX").string();
    // Replaces the X characters in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    Fpath = pattern;
}

TempDir::~TempDir()
{
    // With an error code, a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(Fpath, ec);
}

}  // namespace mzqtest
