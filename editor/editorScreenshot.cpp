// Writes a picture of the game editor on a saved game with the height map shown in colour relief
// and a brush in use, for the documentation; with a second file, also a picture of the editor
// with its 3D view (which needs OpenGL: an X server).
// Usage: mzq-editor-screenshot SAVED-GAME OUT.png [OUT-3D.png]
#include <QApplication>
#include <QMouseEvent>
#include <QDockWidget>
#include <QPixmap>
#include <QSlider>
#include <QTest>

#include <cstdio>

#include "mapTools.h"
#include "mapViews.h"
#include "terrainView.h"
#include "unitEditor.h"
#include "unitPnlMap.h"

namespace {

bool save(QWidget& widget, const QString& path)
{
    if (!widget.grab().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3 && arguments.size() != 4) {
        std::fprintf(stderr, "usage: mzq-editor-screenshot SAVED-GAME OUT.png [OUT-3D.png]\n");
        return 2;
    }
    TfrmEditor editor(arguments.at(1));
    editor.resize(1280, 800);
    editor.showLayer(0);
    editor.show();
    if (!QTest::qWaitForWindowExposed(&editor))
        return 1;
    // A ridge raised and smoothed with the brushes, the brush left over the map.
    TmapTools* tools = editor.mapTools();
    const int32_t w = editor.savedGame().mapWidthHeight();
    tools->setBrushSize(std::max(4, w / 8));
    tools->setStrength(40);
    tools->setTool(TmapTools::Tool::raise);
    tools->pressAt(QPoint(w / 5, w / 2));
    tools->moveTo(QPoint(w * 4 / 5, w / 3));
    tools->releaseAt(QPoint(w * 4 / 5, w / 3));
    tools->setTool(TmapTools::Tool::smooth);
    tools->setStrength(200);
    tools->pressAt(QPoint(w / 5, w / 2));
    tools->moveTo(QPoint(w * 4 / 5, w / 3));
    tools->releaseAt(QPoint(w * 4 / 5, w / 3));
    tools->setTool(TmapTools::Tool::raise);
    tools->setStrength(30);
    tools->pressAt(QPoint(w * 2 / 3, w * 3 / 5));
    tools->releaseAt(QPoint(w * 2 / 3, w * 3 / 5));
    TImage* picture = editor.mapPanel()->imgMap;
    const QRect r = picture->pictureRect();
    const QPoint over(r.left() + r.width() * 2 / 3, r.top() + r.height() * 2 / 3);
    QMouseEvent move(QEvent::MouseMove, over, picture->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(picture, &move);
    tools->setSelection(mzqtools::CellRect::of(w / 10, w * 7 / 10, w / 4, w / 6));
    QTest::qWait(200);
    if (!save(editor, arguments.at(2)))
        return 1;
    if (arguments.size() == 4) {
        TterrainView* view = tools->showTerrainView();
        tools->layerDock()->hide();
        editor.resizeDocks({tools->terrainDock()}, {560}, Qt::Horizontal);
        if (auto* slider = editor.findChild<QSlider*>(QStringLiteral("sldExaggeration")))
            slider->setValue(15);
        view->orbit(-20, 0);
        QTest::qWait(200);
        for (int wait = 0; wait < 50 && view->framesDrawn() == 0; ++wait)
            QTest::qWait(100);
        QTest::qWait(200);
        if (!save(editor, arguments.at(3)))
            return 1;
    }
    return 0;
}
