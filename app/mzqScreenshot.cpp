// Writes a picture of the main window with a saved game loaded, for the documentation.
// Usage: mzq-screenshot SAVED-GAME OUT.png
#include <QApplication>
#include <QPixmap>
#include <QTest>

#include <cstdio>

#include "unitCore.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: mzq-screenshot SAVED-GAME OUT.png\n");
        return 2;
    }
    TfrmCore frmCore(arguments.mid(1, 1));
    frmCore.show();
    if (!QTest::qWaitForWindowExposed(&frmCore))
        return 1;
    QApplication::processEvents();
    if (!frmCore.grab().save(arguments.at(2), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(arguments.at(2)));
        return 1;
    }
    return 0;
}
