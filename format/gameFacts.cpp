/*
 * Builds display lines by plain concatenation, without checking ranges.
 */
#include "gameFacts.h"

#include <cmath>

namespace mzq {

std::string mapSizeText(int32_t w)
{
    // Subtracting in double cannot overflow, even for the lowest int32. A width of 481 gives 480 /
    // 60 = 8; 0 gives -1 / 60, truncated to 0.
    const auto n = static_cast<int64_t>(std::trunc((static_cast<double>(w) - 1.0) / 60.0));
    const std::string side = std::to_string(w);
    return side + "px X " + side + "px (" + std::to_string(n) + ")";
}

std::string startYearText(int32_t year)
{
    return "Start year : " + std::to_string(year);
}

std::string endYearText(int32_t year)
{
    return "End year : " + std::to_string(year);
}

std::string progressText(int32_t month, int32_t year)
{
    return "Progress : " + std::to_string(month) + "/" + std::to_string(year);
}

}  // namespace mzq
