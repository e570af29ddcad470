// What the Windows halves of the file layer and of the safe save share.
#pragma once

#include <string>

#include <windows.h>

#include "fileIO.h"

namespace mzq::win {

// UTF-8 to the system's wide characters.
std::wstring widen(const std::string& utf8);
// The system's text for an error code, without its closing full stop.
std::string systemMessage(DWORD code);
// The identity, size and time of an open file.
FileSnapshot snapshotOf(const BY_HANDLE_FILE_INFORMATION& info);

}  // namespace mzq::win
