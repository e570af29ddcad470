// Helpers shared by the format library's tests.
#pragma once

#include <string>
#include <vector>

#include "memoryStream.h"
#include "savedGameBuilder.h"
#include "unitMZQSavedGame.h"

namespace mzqtest {

mzq::TMemoryStream streamOf(const Bytes& bytes);
// The log's messages without their date-time prefix.
std::vector<std::string> messages(const mzq::TmzqSavedGame& sg);
// True when some message equals text exactly.
bool hasMessage(const mzq::TmzqSavedGame& sg, const std::string& text);
// Loads bytes through the whole chain (no file involved).
bool loadBytes(mzq::TmzqSavedGame& sg, const Bytes& bytes);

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
