#include "libraryWindows.h"

namespace mzqlib {

void showBackups(const QString&, QWidget*) {}
void compareWithChosen(const QString&, QWidget*) {}
TfrmCompare* openComparison(const QString&, const QString&)
{
    return nullptr;
}

}  // namespace mzqlib
