// The editor's 3D view on an OpenGL context (Mesa's software renderer under a virtual X server):
// the surface is drawn, follows the tools' changes, and turns, zooms and moves with the mouse.
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QUndoStack>
#include <QWheelEvent>

#include "editorDialogs.h"
#include "mapTools.h"
#include "savedGameBuilder.h"
#include "terrainView.h"
#include "testSupport.h"
#include "unitEditor.h"
#include "unitMZQSavedGame.h"

using namespace mzqtest;
using mzqtools::CellRect;

namespace {

// Pixels that are not the background of the view (the clear colour), i.e. the surface.
int surfacePixels(const QImage& frame)
{
    const QRgb background = frame.pixel(0, 0);
    int count = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (frame.pixel(x, y) != background)
                ++count;
    return count;
}

}  // namespace

class TestMapTools3D : public QObject {
    Q_OBJECT
    std::unique_ptr<TempDir> dir;

private slots:
    void initTestCase()
    {
        dir = std::make_unique<TempDir>();
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir->file("settings")));
        mzqeditor::setAskHook([](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons) {
            return QMessageBox::Discard;
        });
    }

    void theSurfaceFollowsTheTools()
    {
        const QString path = QString::fromStdString(dir->file("Hills.QuorvaleSavedGame"));
        writeFile(path.toStdString(), buildSavedGame(gameWithLayers(32)).bytes);
        TfrmEditor editor(path);
        editor.resize(1400, 900);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.showLayer(0);
        TterrainView* view = editor.mapTools()->showTerrainView();
        QVERIFY(view);
        QTRY_VERIFY(view->framesDrawn() > 0);
        QCOMPARE(view->mesh().points(), 32);
        QCOMPARE(view->mesh().triangles(), int64_t(31 * 31 * 2));
        const QImage first = view->grabFramebuffer();
        QVERIFY2(surfacePixels(first) > first.width() * first.height() / 20, "no surface drawn");

        // A block raised to the top: the grid and the picture follow.
        editor.mapTools()->setSelection(CellRect::of(8, 8, 10, 10));
        editor.mapTools()->setValue(255);
        QVERIFY(editor.mapTools()->fillSelection());
        QCOMPARE(view->mesh().height(10, 10), 255.0f);
        QCOMPARE(view->mesh().height(7, 7), float(layerCell(0, 7 * 32 + 7)));
        const QImage afterFill = view->grabFramebuffer();
        QVERIFY(afterFill != first);
        // Undo brings back the first picture.
        editor.undoStack()->undo();
        QCOMPARE(view->mesh().height(10, 10), float(layerCell(0, 10 * 32 + 10)));
        QCOMPARE(view->grabFramebuffer(), first);

        // Another layer draped: the texture map's grey.
        auto* drape = editor.findChild<QComboBox*>(QStringLiteral("cmbDrape"));
        QVERIFY(drape);
        drape->setCurrentIndex(drape->findData(2));
        QCOMPARE(editor.mapTools()->drapeSource(), 2);
        QCOMPARE(editor.mapTools()->terrainDrape().pixelIndex(3, 4), int(layerCell(2, 4 * 32 + 3)));
        QVERIFY(view->grabFramebuffer() != first);

        // The mouse: a drag turns, a wheel zooms, a right drag moves; the slider exaggerates.
        const double yaw = view->yaw(), distance = view->distance();
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(50, 50));
        QMouseEvent move(QEvent::MouseMove, QPointF(90, 60), view->mapToGlobal(QPointF(90, 60)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(90, 60));
        QVERIFY(view->yaw() != yaw);
        QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), {}, QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
        QVERIFY(view->distance() < distance);
        auto* slider = editor.findChild<QSlider*>(QStringLiteral("sldExaggeration"));
        QVERIFY(slider);
        slider->setValue(40);
        QCOMPARE(view->exaggeration(), 4.0);
        const QImage turned = view->grabFramebuffer();
        QVERIFY(surfacePixels(turned) > 0);
    }

    void aBigMapIsSampledCoarser()
    {
        const QString path = QString::fromStdString(dir->file("Big.QuorvaleSavedGame"));
        writeFile(path.toStdString(), buildSavedGame(gameWithLayers(1500)).bytes);
        TfrmEditor editor(path);
        editor.show();
        editor.showLayer(0);
        TterrainView* view = editor.mapTools()->showTerrainView();
        QTRY_VERIFY(view->framesDrawn() > 0);
        QVERIFY(view->mesh().points() <= 512);
        QVERIFY(view->mesh().step() >= 3);
        // A stroke far from the sampled points' rows still reaches the grid where it covers one.
        editor.mapTools()->setSelection(CellRect::of(0, 0, 20, 20));
        editor.mapTools()->setValue(1);
        QVERIFY(editor.mapTools()->fillSelection());
        QCOMPARE(view->mesh().height(1, 1), 1.0f);
        const int frames = view->framesDrawn();
        QTRY_VERIFY(view->framesDrawn() > frames);
    }
};

QTEST_MAIN(TestMapTools3D)
#include "tst_mapTools3d.moc"
