/*
 * Judges proposed values without changing anything: each check returns a default verdict, meaning
 * allowed, or a refusal whose reason names the limit.
 */
#include "editRules.h"

namespace mzq {

namespace {

EditVerdict refused(std::string reason)
{
    return EditVerdict{false, std::move(reason)};
}

}  // namespace

EditVerdict checkCurrentMonth(int32_t month)
{
    if (month < 1 || month > 12)
        return refused("The month must be from 1 to 12");
    return {};
}

EditVerdict checkStartYear(int32_t startYear, int32_t endYear)
{
    // Equal years pass: 1900 against 1900 is allowed, 1901 against 1900 refused.
    if (startYear > endYear)
        return refused("The start year must not be after the end year (" + std::to_string(endYear) + ")");
    return {};
}

EditVerdict checkEndYear(int32_t endYear, int32_t startYear)
{
    if (endYear < startYear)
        return refused("The end year must not be before the start year (" + std::to_string(startYear) + ")");
    return {};
}

}  // namespace mzq
