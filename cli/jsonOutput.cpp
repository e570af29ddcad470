/*
 * Prints through nlohmann's dump, where an indent of -1 means one line.
 */
#include "jsonOutput.h"

#include <ostream>

namespace mzqcli {

void printJson(std::ostream& out, const Json& value, bool oneLine)
{
    out << value.dump(oneLine ? -1 : 2, ' ', false, Json::error_handler_t::replace) << "\n";
}

}  // namespace mzqcli
