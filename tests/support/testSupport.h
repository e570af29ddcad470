// Helpers shared by the tests: streams and bytes, the model's log, folders and their files.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "memoryStream.h"
#include "savedGameBuilder.h"
#include "unitMZQSavedGame.h"

namespace mzqtest {

mzq::TMemoryStream streamOf(const Bytes& bytes);
Bytes bytesOf(const mzq::TMemoryStream& stream);

// A log line without its date-time prefix.
std::string withoutTimeStamp(const std::string& line);
// The log's messages without their date-time prefix.
std::vector<std::string> messages(const mzq::TmzqSavedGame& sg);
// The messages of the log lines added after the first `first`.
std::vector<std::string> messagesSince(const mzq::TmzqSavedGame& sg, size_t first);
// The messages of printed log lines, one a line, without their date-time prefix.
std::vector<std::string> printedMessages(const std::string& printed);
// True when some message equals text exactly.
bool hasMessage(const mzq::TmzqSavedGame& sg, const std::string& text);
// Loads bytes through the whole chain (no file involved).
bool loadBytes(mzq::TmzqSavedGame& sg, const Bytes& bytes);

// The worked example with a map w cells wide whose cell i (row after row) of layer n holds
// layerCell(n, i), so that neighbouring cells and layers differ.
uint8_t layerCell(int layer, int64_t i);
SavedGameDescription gameWithLayers(int32_t w);

#ifdef _WIN32
// The system's text for a Windows error code, as the file layer reports it (UTF-8, no final
// full stop or line break).
std::string windowsErrorText(unsigned long code);
std::string utf8Of(const std::wstring& wide);
#endif

// Names of everything in a folder, hidden entries included (UTF-8).
std::set<std::string> fileNames(const std::string& folder);

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return Fpath; }
    std::string file(const std::string& name) const { return Fpath + "/" + name; }

private:
    std::string Fpath;
};

}  // namespace mzqtest
