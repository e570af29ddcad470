// The window from start to shown: makes the main window with the given arguments (a saved game, or
// none), shows it, waits until it is on the screen and has processed what is pending, and exits.
// Timed as a whole process by mzq-bench. Usage: mzq-window-startup [SAVED-GAME]
#include <QApplication>
#include <QTest>

#include "unitCore.h"
#include "unitMZQSavedGame.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    TfrmCore frmCore(QApplication::arguments().mid(1, 1));
    frmCore.show();
    if (!QTest::qWaitForWindowExposed(&frmCore))
        return 1;
    QApplication::processEvents();
    return frmCore.savedGame().loaded() || QApplication::arguments().size() < 2 ? 0 : 1;
}
