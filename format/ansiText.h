// 8-bit texts of a saved game are in the Windows ANSI code page; shown, they are decoded as
// Windows-1252 (the Western default). The bytes in the model stay as stored.
#pragma once

#include <string>

namespace mzq {

// Decodes Windows-1252 bytes into UTF-8. The five bytes that code page leaves undefined map to
// the C1 control characters of the same value.
std::string ansiToUtf8(const std::string& bytes);

}  // namespace mzq
