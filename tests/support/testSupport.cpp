/*
 * Gives the tests short ways to feed bytes to the saved-game model, read its log without time
 * stamps, build maps with telling cell values and work in a temporary folder. The log helpers all
 * cut lines through withoutTimeStamp, so model logs and printed output can be compared directly.
 * TempDir creates its folder on construction and removes it on destruction, with a separate
 * constructor for Windows.
 */
#include "testSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace mzqtest {

mzq::TMemoryStream streamOf(const Bytes& bytes)
{
    mzq::TMemoryStream s;
    s.write(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Back to the start, so that whoever takes the stream reads from the first byte.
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
    // Only the first separator counts: "12:00 | a | b" becomes "a | b". A line without one is
    // returned whole.
    return bar == std::string::npos ? line : line.substr(bar + 3);
}

std::vector<std::string> messages(const mzq::TmzqSavedGame& sg)
{
    std::vector<std::string> out;
    for (const std::string& line : sg.log())
        out.push_back(withoutTimeStamp(line));
    return out;
}

// first is the number of log lines before the step under test and must not exceed the present
// number; when equal, the result is empty.
std::vector<std::string> messagesSince(const mzq::TmzqSavedGame& sg, size_t first)
{
    const std::vector<std::string> all = messages(sg);
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
}

std::vector<std::string> printedMessages(const std::string& printed)
{
    std::vector<std::string> out;
    std::istringstream in(printed);
    // A final line break adds no empty message, but a blank line in between does.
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
    // Kept modulo 256: cell 10 of layer 3 holds 139, while cell 15 of layer 17 comes to 570 and
    // holds 58. Along a row the values repeat after 256 cells.
    return uint8_t(layer * 29 + i * 5 + 2);
}

// Positions up to the first layer stay those of the worked example; later ones move with w. For w
// = 5 the layers take 18 * 25 = 450 bytes, so uk1 is at 1535 and industries at 1539.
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
    // Lists one level only, so a subfolder appears by name but its contents do not.
    for (const auto& e : std::filesystem::directory_iterator(pathOf(folder))) {
        const auto name = e.path().filename().u8string();
        names.insert(std::string(name.begin(), name.end()));
    }
    return names;
}

#ifdef _WIN32

std::string windowsErrorText(unsigned long code)
{
    wchar_t buffer[512] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                   sizeof buffer / sizeof buffer[0], nullptr);
    std::wstring wide(buffer, n);
    // System messages usually end in a full stop and a line break, hence the loop. An unknown code
    // gives n = 0 and an empty text.
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.'))
        wide.pop_back();
    return utf8Of(wide);
}

std::string utf8Of(const std::wstring& wide)
{
    const auto u8 = std::filesystem::path(wide).u8string();
    return std::string(u8.begin(), u8.end());
}

TempDir::TempDir()
{
    // No mkdtemp here: a random name, created only if it is new.
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / ("mzqtest-" + std::to_string(random()));
        // Returns false for a folder that already exists, which leads to another name; other
        // errors throw.
        if (std::filesystem::create_directory(candidate)) {
            // With '/' as the tests join names to it, so that a path the tool builds the same way
            // reads the same.
            Fpath = utf8Of(candidate.generic_wstring());
            return;
        }
    }
    throw std::runtime_error("no new temporary folder");
}

#else

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "mzqtest-XXXXXX").string();
    // Replaces the X's in place and creates the folder in the same step, so pattern then holds the
    // real name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    Fpath = pattern;
}

#endif

TempDir::~TempDir()
{
    // The error_code form does not throw for file system errors, which a destructor must not let
    // out; a folder that can't be removed stays behind.
    std::error_code ec;
    std::filesystem::remove_all(pathOf(Fpath), ec);
}

}  // namespace mzqtest
