// Writes a picture of the game editor on a saved game with the height map shown, for the
// documentation. Usage: mzq-editor-screenshot SAVED-GAME OUT.png
#include <QApplication>
#include <QPixmap>
#include <QTest>

#include <cstdio>

#include "unitEditor.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: mzq-editor-screenshot SAVED-GAME OUT.png\n");
        return 2;
    }
    TfrmEditor editor(arguments.at(1));
    editor.resize(1100, 720);
    editor.showLayer(0);
    editor.show();
    if (!QTest::qWaitForWindowExposed(&editor))
        return 1;
    QTest::qWait(200);
    if (!editor.grab().save(arguments.at(2), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(arguments.at(2)));
        return 1;
    }
    return 0;
}
