// A saved game's 8-bit texts as the system shows them.
#pragma once

#include <QString>

#include <string>

namespace mzqplatform {

// bytes decoded from the ANSI code page: on Windows the system's own (GetACP: 1252 on a Western
// system, 1251 on a Russian one, ...), as every program there shows such texts; elsewhere
// Windows-1252, the Western default. The bytes themselves are never changed.
QString ansiText(const std::string& bytes);

}  // namespace mzqplatform
