// Texts the window and the command-line tool show for a saved game's facts.
#pragma once

#include <cstdint>
#include <string>

namespace mzq {

// "W" "px X " "W" "px (" N ")", N = (W - 1) / 60 in floating point, truncated toward zero.
std::string mapSizeText(int32_t w);
std::string startYearText(int32_t year);             // "Start year : " + year
std::string endYearText(int32_t year);               // "End year : " + year
std::string progressText(int32_t month, int32_t year);  // "Progress : " + month + "/" + year

}  // namespace mzq
