// The edit rules the command-line tool and the editor share.
#include <gtest/gtest.h>

#include "editRules.h"

using namespace mzq;

TEST(EditRules, SayWhetherAValueIsAllowedAndWhy)
{
    struct Case {
        const char* name;
        EditVerdict verdict;
        bool allowed;
        const char* reason;
    };
    // Both year rules take the edited year first and the year it is held against second; the
    // reason quotes the second. checkEndYear(1829, 1830) is refused and names 1830, while a start
    // year of 1900 against an end year of 1900 passes.
    const Case cases[] = {
        {"month 1", checkCurrentMonth(1), true, ""},
        {"month 12", checkCurrentMonth(12), true, ""},
        {"month 0", checkCurrentMonth(0), false, "The month must be from 1 to 12"},
        {"month 13", checkCurrentMonth(13), false, "The month must be from 1 to 12"},
        {"month -1", checkCurrentMonth(-1), false, "The month must be from 1 to 12"},
        {"start year equal to the end", checkStartYear(1900, 1900), true, ""},
        {"start year after the end", checkStartYear(1901, 1900), false,
         "The start year must not be after the end year (1900)"},
        {"end year before the start", checkEndYear(1829, 1830), false,
         "The end year must not be before the start year (1830)"},
        {"end year after the start", checkEndYear(2000, 1830), true, ""},
    };
    for (const Case& c : cases) {
        // EXPECT failures do not stop the loop, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.verdict.allowed, c.allowed);
        EXPECT_EQ(c.verdict.reason, c.reason);
    }
}
