// File access for the model: the existence test and the whole-file read under a shared lock.
#pragma once

#include <stdexcept>
#include <string>

#include "memoryStream.h"

namespace mzq {

// Raised by the file layer; what() is the system's message.
class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when path names an existing file that is not a directory (links are followed).
bool fileExists(const std::string& path);

// Reads the whole file into image. The file is opened read-only with a shared, non-blocking lock,
// so a file that another program holds locked for writing fails. Raises EFileError.
void readWholeFile(const std::string& path, TMemoryStream& image);

}  // namespace mzq
