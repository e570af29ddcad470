// The name rule both halves of the folder listing share: the library's, which mzqsg uses too.
#include "savedGameFolder.h"

#include "savedGameName.h"

namespace mzqapp {

bool hasSavedGameName(std::string_view name)
{
    return mzq::isSavedGameName(name);
}

}  // namespace mzqapp
