// mzqsg diff and mzqsg sections: the comparison of two games and the layout listing of one,
// as text or as one JSON object. Free of any GUI.
#pragma once

#include <iosfwd>
#include <string>

#include "gameDiff.h"
#include "gameSections.h"
#include "jsonOutput.h"

namespace mzqcli {

// "1 byte", "2 bytes".
std::string plural(int64_t n, const char* one, const char* many);

// Exit status of diff: 0 equal, 1 they differ, 2 usage, 3 a game failed to load, 4 a picture
// could not be written.
enum DiffStatus { kDiffEqual = 0, kDiffDiffer = 1, kDiffUsage = 2, kDiffLoadFailed = 3, kDiffPictureFailed = 4 };

void printDiff(const mzq::GameDiff& d, const std::string& oldFile, const std::string& newFile, std::ostream& out);
void printDiffJson(const mzq::GameDiff& d, const std::string& oldFile, const std::string& newFile,
                   std::ostream& out);

void printSections(const mzq::GameSections& s, const std::string& file, std::ostream& out);
void printSectionsJson(const mzq::GameSections& s, const std::string& file, std::ostream& out);

// Writes, for every layer that differs, DIR/"NN Caption.png": the new layer in grey with the
// changed cells in red. Creates DIR. False, with the reason on err, when a picture was not written.
bool writeDiffPictures(const mzq::TmzqSavedGame& oldGame, const mzq::TmzqSavedGame& newGame, const mzq::GameDiff& d,
                       const std::string& dir, std::ostream& err);

// An RGB picture of width x height pixels (3 bytes each, rows top down) as PNG file bytes.
std::string encodePng(const uint8_t* rgb, int32_t width, int32_t height);

}  // namespace mzqcli
