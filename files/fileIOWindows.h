// The Windows half of the file layer beyond fileIO.h: path conversions, and the seam around the
// system's replace that lets tests force its failures.
#pragma once

#include <functional>
#include <string>

namespace mzq {

// Paths are UTF-8 in the library and wide for the system; these convert without failing (what
// does not convert becomes U+FFFD).
std::wstring widePath(const std::string& utf8);
std::string utf8Path(const std::wstring& wide);

// The step that puts a written temporary in place of an existing file: ReplaceFileW with
// REPLACEFILE_WRITE_THROUGH, given full paths, the replaced file moved to backup unless that is
// empty; false with the reason in GetLastError(). Tests put their own in to force its failures or
// to act just before it; an empty step restores the system's.
using ReplaceFileStep = std::function<bool(const std::wstring& replaced, const std::wstring& replacement,
                                           const std::wstring& backup)>;
// The system's step, for a test's own step to end in.
bool systemReplaceFile(const std::wstring& replaced, const std::wstring& replacement, const std::wstring& backup);
void setReplaceFileStep(ReplaceFileStep step);

}  // namespace mzq
