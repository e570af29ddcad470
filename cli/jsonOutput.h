// JSON output of the commands: objects keep their keys in the order they were added, and the
// text written is always valid UTF-8: a byte that is not part of valid UTF-8 (as a file name may
// hold) is written as U+FFFD, the replacement character.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>

namespace mzqcli {

using Json = nlohmann::ordered_json;

// Writes value indented by two spaces per level, or on one line (JSON Lines), and a newline.
void printJson(std::ostream& out, const Json& value, bool oneLine = false);

}  // namespace mzqcli
