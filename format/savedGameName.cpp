/*
 * Compares a name's last bytes with kSavedGameExtension, folding both sides to lower case, so the
 * constant's own case does not matter.
 */
#include "savedGameName.h"

#include "unitMZQSavedGame.h"

namespace mzq {

namespace {

// ASCII letter case only, whatever the locale says.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

bool isSavedGameName(std::string_view name)
{
    // The size check keeps the unsigned subtraction below from wrapping round, which would make
    // substr throw.
    if (name.empty() || name.front() == '.' || name.size() < kSavedGameExtension.size())
        return false;
    const std::string_view tail = name.substr(name.size() - kSavedGameExtension.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        if (asciiLower(tail[i]) != asciiLower(kSavedGameExtension[i]))
            return false;
    }
    return true;
}

}  // namespace mzq
