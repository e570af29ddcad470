// The rules of the model's in-place edits: which values make sense for a game. The setters
// themselves write any value (a caller may force one); clients ask these first.
#pragma once

#include <cstdint>
#include <string>

namespace mzq {

// Whether a value is allowed, and when not, why (one sentence).
struct EditVerdict {
    bool allowed = true;
    std::string reason;
};

// A month from 1 to 12.
EditVerdict checkCurrentMonth(int32_t month);
// A start year not after the game's end year.
EditVerdict checkStartYear(int32_t startYear, int32_t endYear);
// An end year not before the game's start year.
EditVerdict checkEndYear(int32_t endYear, int32_t startYear);

}  // namespace mzq
