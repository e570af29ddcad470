// Paths the system names for the user.
#pragma once

#include <QString>

namespace mzqplatform {

// text with every %NAME% replaced by the environment variable NAME, as Windows' shell expands it:
// names are matched without regard to letter case there; a name that is not set, and a lone %,
// stay as written.
QString expandEnvironmentText(const QString& text);

}  // namespace mzqplatform
