// The editor's map tools on a small game: each brush, the eyedropper, the selection's operations,
// the fill of an area, pastes and pictures, each against a reference worked out here from the
// tool's rule on a copy of the layer; undo and redo of each; the undo memory of a stroke; a save
// and a fresh load finding exactly the painted cells; the readable views (relief, legend, second
// layer, grid, minimap) kept up to date.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QScrollArea>
#include <QSettings>
#include <QScrollBar>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

#include "editorDialogs.h"
#include "gameDiff.h"
#include "layerPicture.h"
#include "mapTools.h"
#include "mapViews.h"
#include "reliefRenderer.h"
#include "savedGameBuilder.h"
#include "terrainView.h"
#include "testSupport.h"
#include "unitEditor.h"
#include "unitMZQSavedGame.h"
#include "unitPnlMap.h"

using namespace mzqtest;
using mzqtools::CellRect;
using Tool = TmapTools::Tool;

namespace {

// A layer of this map has 256 cells, few enough to work out the full result by hand rule for each
// dab.
constexpr int32_t kW = 16;

using Cells = std::vector<uint8_t>;

// Cells lie row after row: 5, 7 is 7 * 16 + 5 = 117. For a map of another width the width must be
// passed, or the index lands in the wrong row.
int at(int x, int y, int32_t w = kW)
{
    return y * w + x;
}

// The reference rules, worked out on a copy of the layer.
struct Reference {
    // Being first in an aggregate, the cells are what Reference{before} fills in, as a copy; the
    // width then keeps its default, so such a reference fits the 16-cell game.
    Cells cells;
    int32_t w = kW;

    // A round brush covers the cells whose centre lies within size / 2 of the centre of the
    // size x size square that starts size / 2 cells up and left of the dab's cell.
    bool covered(int x, int y, int cx, int cy, int size, bool round) const
    {
        // Integer halves put an odd size evenly around the cell and an even one further up and
        // left. At cell 4, size 5 covers 2 to 6 and size 6 covers 1 to 6.
        const int left = cx - size / 2, top = cy - size / 2;
        if (x < left || y < top || x >= left + size || y >= top + size)
            return false;
        if (!round)
            return true;
        // Distances run between centres, hence the 0.5. For size 5 at 4, 4 the middle is 4.5, 4.5:
        // the corner cell 2, 2 gives 4 + 4 = 8, more than 6.25, and is left out; 2, 3 gives 4 + 1
        // = 5 and is in.
        const double dx = x + 0.5 - (left + size / 2.0), dy = y + 0.5 - (top + size / 2.0);
        return dx * dx + dy * dy <= size * size / 4.0;
    }

    void dab(Tool tool, int cx, int cy, int size, bool round, int strength, int value, int flatTo, uint32_t seed)
    {
        // Values are read from this copy and written to the layer, so smoothing sees the
        // neighbours as they were before the dab, whatever the order of the loops. The next dab
        // starts from the result, so overlapping dabs add up.
        const Cells before = cells;
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x) {
                if (!covered(x, y, cx, cy, size, round))
                    continue;
                const int v = before[size_t(at(x, y, w))];
                int now = v;
                switch (tool) {
                case Tool::raise: now = v + strength; break;
                case Tool::lower: now = v - strength; break;
                case Tool::setValue: now = value; break;
                // The value moves toward the target by at most the strength and does not pass it.
                // With target 120 and strength 60, 100 becomes 120 and 200 becomes 140.
                case Tool::flatten: now = v < flatTo ? std::min(flatTo, v + strength) : std::max(flatTo, v - strength); break;
                // The offset comes from the tools' own noiseAt, which takes the cell, the seed and
                // the strength. The comparison therefore tests where, how often and with which
                // seed the noise is applied.
                case Tool::noise: now = v + mzqtools::noiseAt(x, y, seed, strength); break;
                case Tool::smooth: {
                    int sum = 0, n = 0;
                    // The mean includes the cell itself and leaves out what lies beyond the map,
                    // so a corner averages 4 cells, an edge cell 6 and an inner one 9.
                    for (int ny = y - 1; ny <= y + 1; ++ny)
                        for (int nx = x - 1; nx <= x + 1; ++nx)
                            if (nx >= 0 && ny >= 0 && nx < w && ny < w) {
                                sum += before[size_t(at(nx, ny, w))];
                                ++n;
                            }
                    // Halves round up: a sum of 10 over 4 cells is 2.5 and gives 3.
                    const int mean = int(std::floor(double(sum) / n + 0.5));
                    // The cell goes strength / 255 of the way to the mean, cut toward zero. From
                    // 100 with mean 110 and strength 60 that is 2.35, so 102. A difference of 4
                    // gives 0.94 and changes nothing; strength 255 lands on the mean.
                    now = v + int(std::trunc(double(mean - v) * strength / 255.0));
                    break;
                }
                default: break;
                }
                // The clamp has to come before the cast: 250 + 60 is 310, which as a byte would
                // wrap to 54 and not stop at 255.
                cells[size_t(at(x, y, w))] = uint8_t(std::clamp(now, 0, 255));
            }
    }

    // The dabs along a drag: every max(1, size / 4) cells, rounded to the nearest cell.
    std::vector<QPoint> dabsAlong(QPoint from, QPoint to, int size) const
    {
        std::vector<QPoint> points;
        const int dx = to.x() - from.x(), dy = to.y() - from.y();
        // The longer axis sets the number of dabs, so a diagonal drag has no wider gaps along
        // either axis than a straight one.
        const int distance = std::max(std::abs(dx), std::abs(dy));
        const int spacing = std::max(1, size / 4);
        // Rounded up, so the last dab falls on the end point and no gap is wider than the spacing.
        // From 4, 4 to 13, 6 the distance is 9: size 5 gives spacing 1 and 9 dabs, size 8 gives
        // spacing 2 and 5 dabs. A drag that stays in its cell has none.
        const int steps = (distance + spacing - 1) / spacing;
        // Starts at 1 because the dab at the starting cell belongs to the press, and callers apply
        // that one themselves.
        for (int i = 1; i <= steps; ++i)
            points.emplace_back(from.x() + int(std::lround(double(dx) * i / steps)),
                                from.y() + int(std::lround(double(dy) * i / steps)));
        return points;
    }

    void floodFill(int x, int y, uint8_t value)
    {
        const uint8_t from = cells[size_t(at(x, y, w))];
        // Without this return the filled cells would still match the value looked for, and the
        // loop would queue them without end.
        if (from == value)
            return;
        std::deque<QPoint> open{QPoint(x, y)};
        // A cell gets its new value when it is queued, not when it is taken out, so no cell enters
        // the queue twice.
        cells[size_t(at(x, y, w))] = value;
        while (!open.empty()) {
            const QPoint p = open.front();
            open.pop_front();
            // Only the four side neighbours connect; cells that touch at a corner are separate
            // areas.
            for (const QPoint& n : {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1)})
                if (n.x() >= 0 && n.y() >= 0 && n.x() < w && n.y() < w && cells[size_t(at(n.x(), n.y(), w))] == from) {
                    cells[size_t(at(n.x(), n.y(), w))] = value;
                    open.push_back(n);
                }
        }
    }
};

}  // namespace

// The game file and the editor are made new for each test and data row, while the temporary folder
// and the settings in it are shared by the whole run. A test that needs a bigger map replaces the
// editor itself.
class TestMapTools : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir;
    QString gamePath;
    std::unique_ptr<TfrmEditor> editor;

    // Asked from the current editor at each call, because some tests replace the editor and a
    // pointer kept from before would dangle.
    TmapTools* tools() const { return editor->mapTools(); }

    Cells layer(int n) const
    {
        // The access for editing is used here just to read, and the cast is needed because
        // savedGame() is const. The result is a copy, so a layer kept as "before" does not follow
        // later edits.
        const uint8_t* cells = const_cast<mzq::TmzqSavedGame&>(editor->savedGame()).layerCellsForEdit(n);
        const int32_t w = editor->savedGame().mapWidthHeight();
        return Cells(cells, cells + int64_t(w) * w);
    }

    // A single move goes straight to the end point; the dabs in between have to come from the
    // tool. The release at the same cell should add none.
    void drag(QPoint from, QPoint to)
    {
        tools()->pressAt(from);
        tools()->moveTo(to);
        tools()->releaseAt(to);
    }

    // Undo gives back before, redo after, and the tools' last command is the only one added.
    void checkUndoRedo(int layerNumber, const Cells& before, const Cells& after)
    {
        // Leaves the stack redone, so a caller goes on with the changed cells. A failing check
        // returns from this helper and not from the test, which then runs on but is still reported
        // as failed.
        QUndoStack* undo = editor->undoStack();
        QVERIFY(undo->canUndo());
        undo->undo();
        QCOMPARE(layer(layerNumber), before);
        undo->redo();
        QCOMPARE(layer(layerNumber), after);
    }

    QString writeGame(const QString& name, int32_t w)
    {
        const QString path = QString::fromStdString(dir->file(name.toStdString()));
        writeFile(path.toStdString(), buildSavedGame(gameWithLayers(w)).bytes);
        return path;
    }

private slots:
    void initTestCase()
    {
        dir = std::make_unique<TempDir>();
        // Settings go to an INI file in the temporary folder, so the run neither reads nor changes
        // the user's own. This has to happen before the first editor is made.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir->file("settings")));
        mzqeditor::setAskHook([](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons buttons) {
            // The first button of this list that the question offers is the answer, so Save wins
            // over Discard where both are there. A question with none of the three gets Cancel.
            for (QMessageBox::StandardButton b : {QMessageBox::Save, QMessageBox::Discard, QMessageBox::Ok})
                if (buttons & b)
                    return b;
            return QMessageBox::Cancel;
        });
    }

    void init()
    {
        // Written anew each time, since some tests save into this file or replace it.
        gamePath = writeGame(QStringLiteral("Tools.QuorvaleSavedGame"), kW);
        editor = std::make_unique<TfrmEditor>(gamePath);
        // In a window this large the fitted 16-cell map has many screen pixels to a cell, which
        // the mouse, grid and drawing tests need.
        editor->resize(1500, 1000);
        editor->show();
        // Until the window is exposed, its layout and the rectangles the tests compute from it are
        // not settled.
        QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
        QVERIFY(editor->gameLoaded());
        editor->showLayer(0);
    }

    void cleanup() { editor.reset(); }

    void brushesFollowTheirRule_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<bool>("round");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("strength");
        // Six brushes in two shapes make twelve rows with size 5 and strength 60. The three rows
        // after them add a single cell at full strength, an even size and a brush whose dabs lie
        // more than one cell apart.
        for (Tool tool : {Tool::raise, Tool::lower, Tool::smooth, Tool::flatten, Tool::setValue, Tool::noise})
            for (bool round : {true, false}) {
                const QByteArray name = QByteArray::number(int(tool)) + (round ? " round" : " square");
                QTest::newRow(name.constData()) << int(tool) << round << 5 << 60;
            }
        QTest::newRow("raise, one cell") << int(Tool::raise) << true << 1 << 255;
        QTest::newRow("smooth, full strength, even size") << int(Tool::smooth) << true << 6 << 255;
        QTest::newRow("noise, size 8 square") << int(Tool::noise) << false << 8 << 30;
    }
    void brushesFollowTheirRule()
    {
        QFETCH(int, tool);
        QFETCH(bool, round);
        QFETCH(int, size);
        QFETCH(int, strength);
        const Cells before = layer(0);
        // The brush is set up in full before the press, because the press already makes the first
        // dab.
        tools()->setTool(Tool(tool));
        tools()->setBrushSize(size);
        tools()->setStrength(strength);
        tools()->setBrushShape(round ? mzqtools::BrushShape::round : mzqtools::BrushShape::square);
        // Matters to the setValue rows; the other brushes are to ignore it.
        tools()->setValue(77);
        const QPoint from(4, 4), to(13, 6);
        drag(from, to);

        Reference ref{before};
        // Flattening aims at the value the pressed cell had before the stroke, here index 4 * 16 +
        // 4 = 68, and keeps that target for the whole drag.
        const int flatTo = before[size_t(at(from.x(), from.y()))];
        // Read after the drag, when it is the seed of the stroke just made. One seed serves all
        // dabs of a stroke.
        const uint32_t seed = tools()->brush().seed;
        ref.dab(Tool(tool), from.x(), from.y(), size, round, strength, 77, flatTo, seed);
        // The order counts: the dabs overlap, and each one works on what the last one left.
        for (const QPoint& p : ref.dabsAlong(from, to, size))
            ref.dab(Tool(tool), p.x(), p.y(), size, round, strength, 77, flatTo, seed);
        const Cells after = layer(0);
        QCOMPARE(after, ref.cells);
        // Without this, a brush and a reference that both do nothing would pass.
        QVERIFY(after != before);
        // The limits start reversed so that the first changed cell sets both. A cell that was
        // dabbed but ended at its old value is not counted, nor does it enter the range.
        int changed = 0, low = 255, high = 0;
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] != before[i]) {
                ++changed;
                low = std::min<int>(low, after[i]);
                high = std::max<int>(high, after[i]);
            }
        QVERIFY2(editor->statusText().contains(QStringLiteral("%1 cells changed").arg(changed)),
                 qPrintable(editor->statusText()));
        QVERIFY2(editor->statusText().contains(QStringLiteral("now %1 to %2").arg(low).arg(high)),
                 qPrintable(editor->statusText()));
        // The panel shows the cells now in the layer, and the layer is marked as changed.
        const QImage& shown = editor->mapPanel()->imgMap->picture();
        // Compared row by row because QImage may pad its lines to a multiple of four bytes; the
        // rows of the layer follow each other without a gap.
        for (int y = 0; y < kW; ++y)
            QCOMPARE(Cells(shown.constScanLine(y), shown.constScanLine(y) + kW),
                     Cells(after.begin() + y * kW, after.begin() + (y + 1) * kW));
        QVERIFY(editor->layerList()->item(0)->text().endsWith(QStringLiteral("*")));
        checkUndoRedo(0, before, after);
        // The press, the move and the release together make one undo step.
        QCOMPARE(editor->undoStack()->count(), 1);
    }

    void theMouseDrivesTheBrush()
    {
        // The panel shows the 16-cell layer in a large view: a cell is many screen pixels.
        tools()->setTool(Tool::raise);
        tools()->setBrushSize(3);
        tools()->setStrength(10);
        tools()->setBrushShape(mzqtools::BrushShape::square);
        const Cells before = layer(0);
        TImage* picture = editor->mapPanel()->imgMap;
        // The picture need not fill the widget, so positions start from the rectangle it is drawn
        // in.
        const QRect r = picture->pictureRect();
        auto centreOf = [&](int x, int y) {
            // Multiplied before dividing, so the integer division loses less than a pixel. With a
            // picture 800 wide, cell 2 is 5 * 800 / 32 = 125, the middle of the pixels 100 to 149.
            return QPoint(r.left() + (2 * x + 1) * r.width() / (2 * kW), r.top() + (2 * y + 1) * r.height() / (2 * kW));
        };
        QTest::mousePress(picture, Qt::LeftButton, {}, centreOf(2, 2));
        // Made by hand to say what a drag says: no button caused the event, and the left one is
        // held down.
        QMouseEvent move(QEvent::MouseMove, centreOf(3, 2), picture->mapToGlobal(centreOf(3, 2)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(picture, &move);
        QTest::mouseRelease(picture, Qt::LeftButton, {}, centreOf(3, 2));
        Reference ref{before};
        // Size 3 covers columns 1 to 3 and then 2 to 4, so columns 2 and 3 are raised twice, by
        // 20. Target and seed are 0 because raising uses neither.
        ref.dab(Tool::raise, 2, 2, 3, false, 10, 0, 0, 0);
        ref.dab(Tool::raise, 3, 2, 3, false, 10, 0, 0, 0);
        QCOMPARE(layer(0), ref.cells);
        QCOMPARE(editor->undoStack()->count(), 1);
    }

    void undoInTheMiddleOfADragTakesTheStrokeBack()
    {
        tools()->setSelection(CellRect::of(0, 0, 4, 4));
        tools()->setValue(1);
        // Gives the stack one finished step before the stroke begins.
        QVERIFY(tools()->fillSelection());
        tools()->setSelection({});
        const Cells afterFill = layer(0);
        tools()->setTool(Tool::raise);
        tools()->setBrushSize(6);
        // The stroke stays open: there is no release until after the undo, though its cells are
        // already in the layer.
        tools()->pressAt(QPoint(3, 3));
        tools()->moveTo(QPoint(10, 3));
        QVERIFY(layer(0) != afterFill);
        editor->undoStack()->undo();  // the fill, with the stroke taken back first
        // The builder's own pattern, worked out again, so the check does not rest on anything read
        // from the editor.
        Cells original(size_t(kW * kW));
        for (int i = 0; i < kW * kW; ++i)
            original[size_t(i)] = layerCell(0, i);
        QCOMPARE(layer(0), original);
        // The stroke is gone by now, so this release must not turn into a step.
        tools()->releaseAt(QPoint(10, 3));
        QCOMPARE(editor->undoStack()->count(), 1);
        // The count alone would not tell. A step pushed by the release would have replaced the
        // undone fill, leaving a count of 1 as well but an index of 1. At index 0 the fill can
        // still be redone.
        QCOMPARE(editor->undoStack()->index(), 0);
    }

    void eyedropperTakesTheValue()
    {
        tools()->setTool(Tool::eyedropper);
        tools()->pressAt(QPoint(5, 7));
        tools()->releaseAt(QPoint(5, 7));
        // Index 7 * 16 + 5 = 117 of the builder's pattern; the file is not needed to know the
        // value.
        const int value = layerCell(0, at(5, 7));
        QCOMPARE(tools()->value(), value);
        QVERIFY(editor->statusText().contains(QStringLiteral("value %1").arg(value)));
        QCOMPARE(editor->undoStack()->count(), 0);
    }

    void selectionOperations_data()
    {
        QTest::addColumn<QString>("operation");
        for (const char* op : {"fill", "raise", "lower"})
            QTest::newRow(op) << QString::fromLatin1(op);
    }
    void selectionOperations()
    {
        QFETCH(QString, operation);
        const Cells otherLayer = layer(0);
        // Layer 2 is used so that an operation going to layer 0, the one shown at first, would be
        // noticed.
        editor->showLayer(2);
        const Cells before = layer(2);
        tools()->setTool(Tool::select);
        drag(QPoint(7, 9), QPoint(2, 3));  // dragged up and left
        // The corners come out sorted whichever way the drag went. In this form the right and
        // bottom cells are included: columns 2 to 7 and rows 3 to 9 are 42 cells, and the loops
        // below run up to and including them.
        QCOMPARE(tools()->selection(), (CellRect{2, 3, 7, 9}));
        tools()->setValue(33);
        tools()->setStrength(100);
        Reference ref{before};
        for (int y = 3; y <= 9; ++y)
            for (int x = 2; x <= 7; ++x) {
                // The sums are made as int and limited before they become a byte: 200 + 100 gives
                // 255, and 60 - 100 gives 0.
                uint8_t& c = ref.cells[size_t(at(x, y))];
                c = operation == QStringLiteral("fill")    ? 33
                    : operation == QStringLiteral("raise") ? uint8_t(std::min(255, c + 100))
                                                           : uint8_t(std::max(0, c - 100));
            }
        if (operation == QStringLiteral("fill"))
            QVERIFY(tools()->fillSelection());
        else
            QVERIFY(tools()->raiseSelection(operation == QStringLiteral("raise") ? 100 : -100));
        QCOMPARE(layer(2), ref.cells);
        QCOMPARE(layer(0), otherLayer);  // another layer is untouched
        QVERIFY(editor->statusText().contains(QStringLiteral("cells changed")));
        checkUndoRedo(2, before, ref.cells);
    }

    void fillAreaSetsTheConnectedCells()
    {
        // A block of one value, then a fill from inside it.
        tools()->setSelection(CellRect{3, 3, 8, 6});
        tools()->setValue(200);
        QVERIFY(tools()->fillSelection());
        // Taken after the block is set, so the undo checked below must bring back the block and
        // not the original layer.
        const Cells before = layer(0);
        tools()->setSelection({});
        tools()->setTool(Tool::fill);
        tools()->setValue(9);
        tools()->pressAt(QPoint(5, 5));
        tools()->releaseAt(QPoint(5, 5));
        Reference ref{before};
        // The reference would also run into any neighbour that happened to hold 200. The 24 in the
        // status text shows that there is none.
        ref.floodFill(5, 5, 9);
        QCOMPARE(layer(0), ref.cells);
        QVERIFY(editor->statusText().contains(QStringLiteral("24 cells changed")));
        checkUndoRedo(0, before, ref.cells);
        // The same value again changes nothing and adds no undo step.
        const int steps = editor->undoStack()->count();
        // The undo and redo before left the area at 9, so it already holds the value to fill with.
        tools()->pressAt(QPoint(5, 5));
        QCOMPARE(editor->undoStack()->count(), steps);
        QVERIFY(editor->statusText().contains(QStringLiteral("no cell changed")));
    }

    void copyAndPasteRegions()
    {
        // From layer 0 to layer 3 of the same game, then into another game.
        tools()->setSelection(CellRect::of(1, 2, 4, 3));
        QVERIFY(tools()->copySelection());
        // Kept before the switch to layer 3, as the source of the expected cells.
        const Cells source = layer(0);
        editor->showLayer(3);
        const Cells before = layer(3);
        // The target has the size of the copy, 4 by 3, at another place, so a paste that reused
        // the source's position would fail.
        tools()->setSelection(CellRect::of(10, 11, 4, 3));
        QVERIFY(tools()->pasteClipboard());
        Reference ref{before};
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                ref.cells[size_t(at(10 + x, 11 + y))] = source[size_t(at(1 + x, 2 + y))];
        QCOMPARE(layer(3), ref.cells);
        checkUndoRedo(3, before, ref.cells);

        // A selection of another size refuses the picture and changes nothing.
        tools()->setSelection(CellRect::of(0, 0, 5, 3));
        QVERIFY(!tools()->pasteClipboard());
        QVERIFY(editor->statusText().contains(QStringLiteral("Expected width 5px")));
        tools()->setSelection(CellRect::of(0, 0, 4, 2));
        QVERIFY(!tools()->pasteClipboard());
        QVERIFY(editor->statusText().contains(QStringLiteral("Expected height 2px")));
        QCOMPARE(layer(3), ref.cells);

        // A true-colour picture gives the blue of each pixel; without a selection it lands at 0, 0.
        QImage colour(3, 2, QImage::Format_RGB32);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                colour.setPixel(x, y, qRgb(250, 1, 10 * x + 100 * y));
        tools()->setSelection({});
        QVERIFY(tools()->pastePicture(colour, QStringLiteral("Paste")));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                QCOMPARE(int(layer(3)[size_t(at(x, y))]), 10 * x + 100 * y);
        // The paste selects what it has set, although nothing was selected before.
        QCOMPARE(tools()->selection(), CellRect::of(0, 0, 3, 2));

        // Another game's editor takes the copied cells through the clipboard.
        tools()->setSelection(CellRect::of(10, 11, 4, 3));
        QVERIFY(tools()->copySelection());
        TfrmEditor other(writeGame(QStringLiteral("Other.QuorvaleSavedGame"), 12));
        other.showLayer(5);
        // 8 + 4 and 9 + 3 both end at 12, so the region fills the bottom right corner of the
        // smaller map exactly.
        other.mapTools()->setSelection(CellRect::of(8, 9, 4, 3));
        QVERIFY(other.mapTools()->pasteClipboard());
        // Read directly, because layer() looks at the main editor. Rows are 12 cells apart here,
        // not 16.
        const uint8_t* pasted = const_cast<mzq::TmzqSavedGame&>(other.savedGame()).layerCellsForEdit(5);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                QCOMPARE(pasted[(9 + y) * 12 + 8 + x], ref.cells[size_t(at(10 + x, 11 + y))]);
    }

    void regionPicturesGoOutAndComeBack()
    {
        const QString file = QString::fromStdString(dir->file("region.png"));
        tools()->setSelection(CellRect::of(2, 5, 6, 4));
        QVERIFY(tools()->exportSelection(file));
        QImage picture(file);
        QCOMPARE(picture.size(), QSize(6, 4));
        // An indexed picture carries the cell's value as its index, so a region can go out and
        // come back without a change.
        QCOMPARE(picture.format(), QImage::Format_Indexed8);
        const Cells before = layer(0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                QCOMPARE(int(picture.pixelIndex(x, y)), int(before[size_t(at(2 + x, 5 + y))]));
        // Changed outside and imported into another place of the same size.
        picture.setPixel(0, 0, 250);
        QVERIFY(picture.save(file));
        tools()->setSelection(CellRect::of(9, 0, 6, 4));
        QVERIFY(tools()->importSelection(file));
        QCOMPARE(int(layer(0)[size_t(at(9, 0))]), 250);
        // The far corner of the target, 9 + 5 and 0 + 3, matches the far corner of the source, 2 +
        // 5 and 5 + 3. The two regions do not overlap, so the old copy of the layer still tells
        // the value.
        QCOMPARE(int(layer(0)[size_t(at(14, 3))]), int(before[size_t(at(7, 8))]));
        // A file that is no picture is refused.
        QFile junk(QString::fromStdString(dir->file("junk.png")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture");
        // Closed before the import, so the text is in the file when it is read.
        junk.close();
        QVERIFY(!tools()->importSelection(junk.fileName()));
        QVERIFY(editor->statusText().contains(QStringLiteral("Doesn't appear to be a bitmap")));
    }

    void allLayersAsTheCommandLineWritesThem()
    {
        const QString mine = QString::fromStdString(dir->file("mine")), cli = QString::fromStdString(dir->file("cli"));
        // Leftover pictures would enter the lists of names compared below.
        QDir(mine).removeRecursively();
        QDir(cli).removeRecursively();
        QVERIFY(tools()->exportAllLayers(mine));
        QProcess mzqsg;
        // The tool reads the game from disk while the editor exports from memory. They agree
        // because nothing has been edited yet.
        mzqsg.start(QStringLiteral(MZQSG_PATH), {QStringLiteral("layer"), QStringLiteral("export"), gamePath,
                                                  QStringLiteral("all"), cli});
        QVERIFY(mzqsg.waitForFinished(30000));
        QCOMPARE(mzqsg.exitCode(), 0);
        const QStringList names = QDir(cli).entryList(QDir::Files, QDir::Name);
        QCOMPARE(names.size(), mzq::kMapLayers);
        // Both lists are sorted by name, so they can be compared as they are.
        QCOMPARE(QDir(mine).entryList(QDir::Files, QDir::Name), names);
        for (const QString& name : names) {
            QFile a(mine + QLatin1Char('/') + name), b(cli + QLatin1Char('/') + name);
            QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            // The files are compared byte for byte, which asks for the same picture format and
            // encoding and not just the same cells.
            QCOMPARE(a.readAll(), b.readAll());
        }

        // Back in: one picture changed, one undo step for the whole import.
        QImage changed(mine + QStringLiteral("/02 Game texture map.png"));
        changed.setPixel(3, 4, 17);
        QVERIFY(changed.save(mine + QStringLiteral("/02 Game texture map.png")));
        // Taken before the import; the folder holds the changed pixel, the editor does not yet.
        const Cells before = layer(2);
        QVERIFY(tools()->importAllLayers(mine));
        QCOMPARE(int(layer(2)[size_t(at(3, 4))]), 17);
        QCOMPARE(editor->undoStack()->count(), 1);
        editor->undoStack()->undo();
        QCOMPARE(layer(2), before);

        // A folder with a picture that does not fit changes nothing.
        QImage small(kW - 1, kW - 1, QImage::Format_Grayscale8);
        small.fill(1);
        // The folder still holds the changed picture of layer 2, which fits. That layer staying as
        // it was shows that no picture is applied before all have been accepted.
        QVERIFY(small.save(mine + QStringLiteral("/05 Unknown.png")));
        QVERIFY(!tools()->importAllLayers(mine));
        QVERIFY(editor->statusText().contains(QStringLiteral("Expected width %1px").arg(kW)));
        QCOMPARE(layer(2), before);
    }

    void aStrokeKeepsOnlyItsCells()
    {
        // A bigger map: the stroke's record must follow its cells, not the layer.
        editor.reset();
        // A layer has 1,048,576 cells here, and a stroke touches a small part of them.
        const int32_t w = 1024;
        editor = std::make_unique<TfrmEditor>(writeGame(QStringLiteral("Big.QuorvaleSavedGame"), w));
        editor->show();
        editor->showLayer(0);
        tools()->setTool(Tool::raise);
        tools()->setBrushSize(8);
        tools()->setStrength(3);
        drag(QPoint(100, 100), QPoint(300, 180));
        // The stack is new, so the stroke is command 0.
        const mzqtools::LayerEdit* edit = TmapTools::editOf(editor->undoStack()->command(0));
        QVERIFY(edit);
        QVERIFY(edit->cellCount() > 1000);
        // The limit allows two bytes for each changed cell, 128 bytes for each row the stroke
        // spans and 256 besides. With brush size 8 and centres from y 100 to 180 the stroke spans
        // at most the rows 96 to 183, so the row part is at most 88 * 128 = 11264 bytes.
        QVERIFY2(edit->memoryBytes() <= size_t(edit->cellCount()) * 2 + size_t(edit->bounds().height()) * 8 * 16 + 256,
                 qPrintable(QStringLiteral("%1 bytes for %2 cells").arg(edit->memoryBytes()).arg(edit->cellCount())));
        QVERIFY(edit->memoryBytes() < size_t(mzq::layerSize(w)) / 50);
    }

    void savedGameHoldsExactlyThePaintedCells()
    {
        const mzq::TmzqSavedGame& sg = editor->savedGame();
        mzq::TmzqSavedGame original;
        // Loaded before the editor saves over the same file, to keep the old bytes for the
        // comparison.
        QVERIFY(original.load(gamePath.toStdString()));
        tools()->setTool(Tool::setValue);
        tools()->setValue(3);
        tools()->setBrushSize(4);
        drag(QPoint(2, 12), QPoint(12, 12));
        const mzqtools::LayerEdit* edit = TmapTools::editOf(editor->undoStack()->command(0));
        QVERIFY(edit);
        // Copied before the save, so the expected cells are those on the screen and not those read
        // back.
        const Cells painted = layer(0);
        QVERIFY(editor->save());

        mzq::TmzqSavedGame fresh;
        QVERIFY(fresh.load(gamePath.toStdString()));
        std::set<int64_t> differing;
        // The shorter image sets the range, so the loop stays inside both; that the sizes are
        // equal is checked on its own below.
        for (int64_t i = 0; i < std::min(original.image().size(), fresh.image().size()); ++i)
            if (original.image().data()[i] != fresh.image().data()[i])
                differing.insert(i);
        std::set<int64_t> expected;
        const int64_t first = sg.layerPlace(0).position;
        // A cell that already held 3 has been painted but not changed, so it is not expected to
        // differ. The sets hold offsets into the game's bytes, hence the layer's position is
        // added.
        for (int i = 0; i < kW * kW; ++i)
            if (painted[size_t(i)] != layerCell(0, i))
                expected.insert(first + i);
        QCOMPARE(original.image().size(), fresh.image().size());
        // Equal sets mean that the save has changed no byte outside the painted cells.
        QCOMPARE(differing, expected);
        // The edit's count, too, is of changed cells and not of cells the brush went over.
        QCOMPARE(int64_t(expected.size()), edit->cellCount());

        const mzq::GameDiff diff = mzq::compareGames(original, fresh);
        QVERIFY(diff.fields.empty());
        QVERIFY(diff.sections.empty());
        QCOMPARE(diff.layers.size(), size_t(1));
        QCOMPARE(diff.layers[0].layer, 0);
        QCOMPARE(diff.layers[0].cells, edit->cellCount());
        const CellRect b = edit->bounds();
        // The bounds are the smallest rectangle around the changed cells, with the last column and
        // row included, in both the diff and the edit.
        QCOMPARE((CellRect{diff.layers[0].left, diff.layers[0].top, diff.layers[0].right, diff.layers[0].bottom}), b);
    }

    void reliefLegendAndCounts()
    {
        // Height layers: the relief is drawn and the legend shows the ramp.
        QVERIFY(tools()->reliefShown());
        const QImage& relief = tools()->reliefPicture();
        QCOMPARE(relief.size(), QSize(kW, kW));
        QImage expected;
        const Cells heights = layer(0);
        // Drawn in one go straight from the cells, to check the picture that the tools keep.
        mzqtools::renderRelief(heights.data(), kW, CellRect::of(0, 0, kW, kW), expected);
        QCOMPARE(relief, expected);
        QVERIFY(tools()->legend()->list()->count() > 0);
        // Eight characters are the whole of "0 to 15:", so the text that follows on the row does
        // not matter here.
        QCOMPARE(tools()->legend()->list()->item(0)->text().left(8), QStringLiteral("0 to 15:"));
        // Level ground in the light's neither toward nor away gets the ramp's own colour.
        QCOMPARE(mzqtools::reliefShade(0, 0, {}), 1.0f);
        QVERIFY(mzqtools::reliefShade(40, 40, {}) > 1.0f);  // rising toward the bottom right faces the top left
        QVERIFY(mzqtools::reliefShade(-40, -40, {}) < 1.0f);

        // Grey: no relief over the panel.
        tools()->setReliefWanted(false);
        QVERIFY(!tools()->reliefShown());
        // In grey the rows stand for single values, so no row text gives a range.
        QVERIFY(!tools()->legend()->list()->item(0)->text().contains(QStringLiteral(" to ")));
        // Relief is wanted again before the switch to layer 4, so its absence there comes from the
        // layer and not from the setting.
        tools()->setReliefWanted(true);

        // Another layer: every value present with its count, kept up to date by the tools.
        editor->showLayer(4);
        QVERIFY(!tools()->reliefShown());
        tools()->setSelection(CellRect::of(0, 0, 4, 4));
        tools()->setValue(7);
        QVERIFY(tools()->fillSelection());
        const Cells cells = layer(4);
        // The braces set all counts to zero before the cells are added up.
        mzqtools::ValueCounts counts{};
        for (uint8_t v : cells)
            ++counts[v];
        QCOMPARE(tools()->valueCounts(), counts);
        // Rows are not numbered by value, since values without cells have none; rowOf finds the
        // row.
        QCOMPARE(tools()->legend()->list()->item(tools()->legend()->rowOf(7))->text(),
                 QStringLiteral("7: %1 cells").arg(counts[7]));
        editor->undoStack()->undo();
        mzqtools::ValueCounts back{};
        for (uint8_t v : layer(4))
            ++back[v];
        QCOMPARE(tools()->valueCounts(), back);
        // The layer may hold a 7 of its own. If it does not, the row has to go with the last cell
        // and not stay with a count of zero.
        if (back[7] == 0)
            QCOMPARE(tools()->legend()->rowOf(7), -1);
    }

    // The counts of a layer, counted on several cores when it is large, are those of a count by
    // hand, whatever the length (the parts' ends and the last few cells included).
    void valueCountsAgreeWithACountByHand_data()
    {
        QTest::addColumn<qint64>("cells");
        // Besides none and very few, the lengths are 4099, 2621443 and 8912897, none of them a
        // multiple of four or more, so cells are left over after any even split.
        for (qint64 n : {qint64(0), qint64(3), qint64(4099), qint64(1 << 19) * 5 + 3, qint64(1 << 19) * 17 + 1})
            QTest::newRow(QByteArray::number(n).constData()) << n;
    }
    void valueCountsAgreeWithACountByHand()
    {
        QFETCH(qint64, cells);
        std::vector<uint8_t> values(static_cast<size_t>(cells));
        uint32_t x = 12345;
        for (uint8_t& c : values) {
            // A fixed start gives the same cells in each run. The unsigned product wraps by the
            // rules of the language, and the top byte cut to six bits gives values from 0 to 63,
            // so the counts from 64 on must be zero.
            x = x * 1103515245u + 12345u;
            c = uint8_t(x >> 24 & 0x3f);  // runs and repeats, as a layer has
        }
        mzqtools::ValueCounts byHand{};
        for (uint8_t v : values)
            ++byHand[v];
        QCOMPARE(mzqtools::countValues(values.data(), cells), byHand);
    }

    // A layer shown again shows the counts of its cells as they are now, however they changed
    // while another layer was shown: an undo, a whole picture, the file read again.
    void countsFollowTheCellsAcrossLayerSwitches()
    {
        // Counts the cells as they are in the game at this moment, without the tools' own counts.
        auto countsNow = [this](int n) {
            mzqtools::ValueCounts counts{};
            for (uint8_t v : layer(n))
                ++counts[v];
            return counts;
        };
        // Showing the layer comes first, because valueCounts belongs to the layer shown.
        auto checkShown = [&](int n) {
            editor->showLayer(n);
            QCOMPARE(tools()->valueCounts(), countsNow(n));
        };
        editor->showLayer(4);
        tools()->setSelection(CellRect::of(0, 0, 4, 4));
        tools()->setValue(7);
        QVERIFY(tools()->fillSelection());
        checkShown(5);
        checkShown(4);
        editor->showLayer(5);
        // No view of layer 4 is there to follow this change, so its counts must not be taken over
        // from the last time it was shown.
        editor->undoStack()->undo();  // the fill of layer 4, undone while layer 5 is shown
        checkShown(4);
        editor->showLayer(5);
        editor->undoStack()->redo();
        checkShown(4);

        editor->showLayer(0);
        QImage picture(kW, kW, QImage::Format_Grayscale8);
        picture.fill(3);
        QVERIFY(editor->takeLayerPicture(4, picture, QStringLiteral("test")));
        checkShown(4);
        // The 256 cells of value 3 also rule out that both counts were taken from the old cells.
        QCOMPARE(tools()->valueCounts()[3], int64_t(kW) * kW);

        // Read again from a file whose layer 4 is all 9s.
        editor->showLayer(0);
        SavedGameDescription d = gameWithLayers(kW);
        // The old filler is copied first and the new one captures that copy. Calling d.fillLayer
        // from inside would call itself without end.
        const auto fill = d.fillLayer;
        d.fillLayer = [fill](int n, int32_t width, uint8_t* cells) {
            fill(n, width, cells);
            if (n == 4)
                std::fill(cells, cells + int64_t(width) * width, uint8_t(9));
        };
        writeFile(gamePath.toStdString(), buildSavedGame(d).bytes);
        QVERIFY(editor->reload());
        // The reload took place with layer 0 shown, so the counts of layer 4 are from before it
        // until the layer is shown again.
        checkShown(4);
        QCOMPARE(tools()->valueCounts()[9], int64_t(kW) * kW);
    }

    void reliefIsDrawnAsFarAsNeeded_data()
    {
        QTest::addColumn<int>("step");
        for (int step : {1, 2, 3, 5})
            QTest::newRow(QByteArray::number(step).constData()) << step;
    }
    void reliefIsDrawnAsFarAsNeeded()
    {
        // A sampled picture holds the full picture's pixels at every step-th cell, before and
        // after cells change, whichever of the two was drawn first.
        QFETCH(int, step);
        // 37 is divisible by none of the steps above 1, so the sampled width has to round up: step
        // 5 gives 8 columns, at the cells 0 to 35.
        const int32_t w = 37;
        Cells cells(size_t(w) * w);
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = uint8_t(i * 13 + i / w * 7);
        mzqtools::ReliefCache cache;
        // The cache goes on reading these cells: later it is told which ones changed but is not
        // given them again. The vector must therefore keep its memory while the cache is in use.
        cache.reset(cells.data(), w);
        // Asked for before any full picture exists, so the sampling cannot simply pick pixels from
        // one.
        const QImage sampledFirst = cache.sampled(step);
        auto compareWithFull = [&](const QImage& sampled) {
            QImage full;
            mzqtools::renderRelief(cells.data(), w, CellRect::of(0, 0, w, w), full);
            QCOMPARE(sampled.width(), (w + step - 1) / step);
            for (int j = 0; j < sampled.height(); ++j)
                for (int i = 0; i < sampled.width(); ++i)
                    QCOMPARE(sampled.pixel(i, j), full.pixel(i * step, j * step));
            // Asked for after the sampled picture, so a full picture that is completed from parts
            // is tested too.
            QCOMPARE(cache.full(), full);
        };
        compareWithFull(sampledFirst);
        // A part drawn, cells changed inside and beside it, then the rest drawn.
        cache.reset(cells.data(), w);
        (void)cache.full(CellRect::of(0, 0, 10, 10));
        (void)cache.sampled(step);
        // The changed block begins inside the 10 by 10 part already drawn, at columns 8 and 9, and
        // goes far beyond it, so it covers drawn and undrawn pixels.
        for (int y = 5; y < 20; ++y)
            for (int x = 8; x < 30; ++x)
                cells[size_t(at(x, y, w))] = uint8_t(x * y);
        // The last column and row are included, 29 and 19 for loops that end before 30 and 20.
        // Shading comes from the slopes between cells, so pixels just outside this block may
        // change as well.
        cache.cellsChanged(CellRect{8, 5, 29, 19});
        compareWithFull(cache.sampled(step));
    }

    // The minimap and the panel show the layer shown last, however many were shown before the
    // next frame: the minimap's picture is made when drawn, the grey picture drawn only where no
    // relief hides it.
    void viewsShowTheLastLayerShown()
    {
        // The fitted size is known only after the layout has run, and the pixel checks below need
        // cells of some width.
        QTRY_VERIFY(tools()->overlay()->cellPixels() >= 8);
        editor->showLayer(4);
        editor->showLayer(5);
        // The event loop has not run since the two switches, so the picture must be brought up to
        // date by asking for it.
        QCOMPARE(tools()->miniMap()->picture(), editor->mapPanel()->imgMap->picture());
        editor->showLayer(0);
        QVERIFY(tools()->reliefShown());
        // Step 1 takes each cell, so this is the relief at full size.
        QCOMPARE(tools()->miniMap()->picture(), tools()->reliefCache().sampled(1));

        // A cell in the middle of the fitted map, as the screen shows it.
        TImage* panel = editor->mapPanel()->imgMap;
        const QRect cell = panel->drawnRectOf(QRect(kW / 2, kW / 2, 1, 1));
        // grab draws the widget at once into a picture, so the test need not wait for a repaint.
        // The middle of the cell keeps away from its borders.
        auto shownAt = [&] { return panel->grab().toImage().pixel(cell.center()); };
        QCOMPARE(shownAt(), tools()->reliefPicture().pixel(kW / 2, kW / 2));
        tools()->setReliefWanted(false);
        QCOMPARE(shownAt(), panel->picture().pixel(kW / 2, kW / 2));
        // Relief is wanted again, but layer 5 has none, so the panel must go back to the grey
        // picture there.
        tools()->setReliefWanted(true);
        editor->showLayer(5);
        QCOMPARE(shownAt(), panel->picture().pixel(kW / 2, kW / 2));
    }

    void secondLayerGridAndMiniMap()
    {
        tools()->setSecondLayer(2, 40);
        QCOMPARE(tools()->secondPicture(), mzqmap::layerPictureOf(layer(2).data(), kW));
        // A change of that layer reaches its picture.
        editor->showLayer(2);
        // The block covers columns and rows 5 and 6, so the cell 6, 6 looked at below is its last
        // one.
        tools()->setSelection(CellRect::of(5, 5, 2, 2));
        tools()->setValue(1);
        QVERIFY(tools()->fillSelection());
        QCOMPARE(tools()->secondPicture().pixelIndex(6, 6), 1);
        // A height layer over it comes in its relief.
        tools()->setSecondLayer(1, 60);
        // The same relief the layer would have when shown by itself.
        QImage relief;
        mzqtools::renderRelief(layer(1).data(), kW, CellRect::of(0, 0, kW, kW), relief);
        QCOMPARE(tools()->secondPicture(), relief);
        tools()->setSecondLayer(-1, 40);

        // The fitted 16-cell map: many screen pixels a cell, so the grid shows; at 1:1 it does not.
        QTRY_VERIFY2(tools()->overlay()->cellPixels() >= 8,
                     qPrintable(QStringLiteral("%1 %2").arg(tools()->overlay()->cellPixels()).arg(editor->mapPanel()->imgMap->width())));
        // Eight pixels a cell are enough for the grid; at 1:1 a cell is a single pixel and the
        // lines would cover the map.
        QVERIFY(tools()->overlay()->gridShown());
        editor->setZoom(TfrmEditor::Zoom::x1);
        QVERIFY(!tools()->overlay()->gridShown());

        // The minimap shows the whole map as visible when it all fits.
        editor->setZoom(TfrmEditor::Zoom::fit);
        // The visible part is empty until the new zoom has been laid out.
        QTRY_VERIFY(tools()->miniMap()->visibleCells().width() > 0);
        const QRectF seen = tools()->miniMap()->visibleCells();
        // The edges come from a division of pixels by the zoom, so a hundredth of a cell is
        // allowed for rounding.
        QVERIFY(seen.left() <= 0.01 && seen.top() <= 0.01);
        QVERIFY(seen.right() >= kW - 0.01 && seen.bottom() >= kW - 0.01);
        QVERIFY(!tools()->miniMap()->picture().isNull());
    }

    void theMiniMapMovesTheView()
    {
        editor.reset();
        const int32_t w = 512;
        editor = std::make_unique<TfrmEditor>(writeGame(QStringLiteral("Wide.QuorvaleSavedGame"), w));
        editor->resize(1500, 1000);
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
        editor->showLayer(0);
        // At 2x the map is 1024 pixels a side, more than the height of the window, so there is
        // something to scroll.
        editor->setZoom(TfrmEditor::Zoom::x2);
        TminiMap* mini = tools()->miniMap();
        QTRY_VERIFY(mini->visibleCells().width() > 0);
        // The zoom keeps the cell at the view's centre; the view goes to the map's top-left
        // corner, from where the minimap brings it to the middle.
        editor->mapView()->horizontalScrollBar()->setValue(0);
        editor->mapView()->verticalScrollBar()->setValue(0);
        QTRY_COMPARE(mini->visibleCells().topLeft(), QPointF(0, 0));
        const QRectF before = mini->visibleCells();
        QVERIFY2(before.width() < w && before.height() < w, "the view shows only part of the map at 2x");
        QCOMPARE(before.topLeft(), QPointF(0, 0));
        // A click on the minimap's centre brings the map's centre into the middle of the view.
        QTest::mouseClick(mini, Qt::LeftButton, {}, mini->rect().center());
        // Waits for the view to have left the corner; after that its centre can be measured.
        QTRY_VERIFY(mini->visibleCells().left() > 0);
        const QPointF centre = mini->visibleCells().center();
        // Eight cells are 16 pixels at this zoom, which leaves room for the small minimap, where
        // one pixel stands for several cells.
        QVERIFY2(std::abs(centre.x() - w / 2.0) < 8 && std::abs(centre.y() - w / 2.0) < 8,
                 qPrintable(QStringLiteral("%1, %2").arg(centre.x()).arg(centre.y())));
    }

    void terrainGridSamplesTheLayer_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("maxPoints");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("points");
        // The step is the smallest that keeps the points within the limit, with (w - 1) / step
        // rounded up, plus 1, as their number.
        QTest::newRow("small map, every cell") << 16 << 512 << 1 << 16;
        QTest::newRow("1025 cells, 257 points") << 1025 << 257 << 4 << 257;
        // 1023 / 4 is 255.75, so 256 intervals and 257 points; the last interval is 3 cells and
        // not 4.
        QTest::newRow("1024 cells, last point on the edge") << 1024 << 257 << 4 << 257;
        // Step 8 would need 513 points, one too many. Step 9 divides 4095 evenly into 455
        // intervals, which makes 456 points.
        QTest::newRow("4096 cells") << 4096 << 512 << 9 << 456;
    }
    void terrainGridSamplesTheLayer()
    {
        QFETCH(int, w);
        QFETCH(int, maxPoints);
        QFETCH(int, step);
        QFETCH(int, points);
        Cells cells(size_t(w) * size_t(w));
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = uint8_t(i * 7 + i / size_t(w));
        mzqtools::TerrainMesh mesh;
        mesh.build(cells.data(), w, maxPoints);
        QCOMPARE(mesh.step(), step);
        QCOMPARE(mesh.points(), points);
        QVERIFY(mesh.points() <= maxPoints);
        QCOMPARE(mesh.cellOf(points - 1), w - 1);  // the far edge is always sampled
        // Taken along the last row, where both the sampling and the edge come in. The two ends,
        // the second point and one in the middle stand for the rest.
        for (int p : {0, 1, points / 2, points - 1})
            QCOMPARE(mesh.height(p, points - 1), float(cells[size_t(at(mesh.cellOf(p), w - 1, w))]));
        // Six numbers for each point, and below three indices for each triangle.
        QCOMPARE(mesh.vertices(1).size(), size_t(points) * size_t(points) * 6);
        QCOMPARE(mesh.indices().size(), size_t(mesh.triangles()) * 3);
        // A change between two sampled rows moves no point; one on a sampled cell moves that point only.
        if (step > 1) {
            // With a step above 1 the cell 1, 1 lies between the points at 0 and at the step, so
            // the update reports an empty area. With step 1 it would be a point itself.
            cells[size_t(at(1, 1, w))] = 99;
            QVERIFY(mesh.update(cells.data(), CellRect::of(1, 1, 1, 1)).empty());
        }
        cells[size_t(at(step, step, w))] = 250;
        // The area given is in cells and the one returned in points: the cell at step, step is
        // point 1, 1.
        QCOMPARE(mesh.update(cells.data(), CellRect::of(step, step, 1, 1)), CellRect::of(1, 1, 1, 1));
        QCOMPARE(mesh.height(1, 1), 250.0f);
    }

    void shortcutsChooseTools_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("tool");
        // One key for each of the ten tools tested here; the rows are named after the key.
        const std::pair<int, Tool> keys[] = {{Qt::Key_P, Tool::pointer},   {Qt::Key_R, Tool::raise},
                                             {Qt::Key_L, Tool::lower},     {Qt::Key_S, Tool::smooth},
                                             {Qt::Key_F, Tool::flatten},   {Qt::Key_T, Tool::setValue},
                                             {Qt::Key_N, Tool::noise},     {Qt::Key_I, Tool::eyedropper},
                                             {Qt::Key_M, Tool::select},    {Qt::Key_G, Tool::fill}};
        for (const auto& [key, tool] : keys)
            QTest::newRow(QKeySequence(key).toString().toLatin1().constData()) << key << int(tool);
    }
    void shortcutsChooseTools()
    {
        QFETCH(int, key);
        QFETCH(int, tool);
        // A new editor could already have the pointer chosen, and the row would then pass without
        // the key doing anything.
        if (Tool(tool) == Tool::pointer)
            tools()->setTool(Tool::raise);
        editor->activateWindow();
        // Shortcuts reach a window only while it is active.
        QVERIFY(QTest::qWaitForWindowActive(editor.get()));
        // With the focus on the map, no other widget takes the letter as typed text.
        editor->mapView()->setFocus();
        QTest::keyClick(editor->mapView(), Qt::Key(key));
        QCOMPARE(int(tools()->tool()), tool);
        // The button must follow the tool also when the keyboard chose it.
        QVERIFY(tools()->toolAction(Tool(tool))->isChecked());
    }
};

// Supplies a main with a QApplication for the widgets, the clipboard and the shortcuts. The moc
// output is included below because the class with Q_OBJECT stands in this .cpp.
QTEST_MAIN(TestMapTools)
#include "tst_mapTools.moc"
