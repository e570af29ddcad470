#include "testSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace mzqtest {

mzq::TMemoryStream streamOf(const Bytes& bytes)
{
    mzq::TMemoryStream s;
    s.write(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.setPosition(0);
    return s;
}

Bytes bytesOf(const mzq::TMemoryStream& stream)
{
    return Bytes(stream.data(), stream.data() + stream.size());
}

std::string withoutTimeStamp(const std::string& line)
{
    const size_t bar = line.find(" | ");
    return bar == std::string::npos ? line : line.substr(bar + 3);
}

std::vector<std::string> messages(const mzq::TmzqSavedGame& sg)
{
    std::vector<std::string> out;
    for (const std::string& line : sg.log())
        out.push_back(withoutTimeStamp(line));
    return out;
}

std::vector<std::string> messagesSince(const mzq::TmzqSavedGame& sg, size_t first)
{
    const std::vector<std::string> all = messages(sg);
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
}

std::vector<std::string> printedMessages(const std::string& printed)
{
    std::vector<std::string> out;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);)
        out.push_back(withoutTimeStamp(line));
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

std::set<std::string> fileNames(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "mzqtest-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    Fpath = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(Fpath, ec);
}

}  // namespace mzqtest
