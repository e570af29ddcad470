// The comparison window and the History panel: the window lists exactly what `mzqsg diff --json`
// reports, shows a layer as A, B or the differences, and takes values and layers into an editor
// as undoable edits; the panel lists a game's backups, restores one through the safe save, and
// follows new ones.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUndoStack>

#include "compareWindow.h"
#include "editorDialogs.h"
#include "historyPanel.h"
#include "libraryWindows.h"
#include "savedGameBuilder.h"
#include "testSupport.h"
#include "unitEditor.h"
#include "unitMZQSavedGame.h"

using namespace mzqtest;

namespace {

const QString kExtension = QStringLiteral(".QuorvaleSavedGame");

// Slots 0 and 1 are taken and slots 2 and 3 are left at their defaults, with two financial records
// to match the two players. The row with a third player below relies on that match: it adds a slot
// and leaves the records at two.
SavedGameDescription base(int32_t w = 16)
{
    SavedGameDescription d = gameWithLayers(w);
    d.players = {PlayerSlot{3, 2, "Ada", 7}, PlayerSlot{1, 1, "Rob", 8}, PlayerSlot{}, PlayerSlot{}};
    d.financials.assign(2, FinancialRecord{});
    d.financials[0].cash = 100;
    d.financials[1].cash = 200;
    return d;
}

void put(const QString& path, const Bytes& bytes)
{
    writeFile(QFile::encodeName(path).toStdString(), bytes);
}

// The differences `mzqsg diff --json A B` reports, in the window's words.
QStringList toolDifferences(const QString& a, const QString& b)
{
    // The expectation comes from a separate process, so it shares no state with the window under
    // test. A run that does not end within 60 seconds gives one line of text, which then shows up
    // in the failed comparison.
    QProcess tool;
    tool.start(QStringLiteral(MZQSG_PATH), {QStringLiteral("diff"), QStringLiteral("--json"), a, b});
    if (!tool.waitForFinished(60000))
        return {QStringLiteral("mzqsg did not finish")};
    const QJsonObject j = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    // Numbers go through a 64-bit integer because QString::number on a double keeps six digits:
    // 1234567 would read 1.23457e+06 and match no line of the window.
    auto value = [](const QJsonValue& v) {
        return v.isString() ? v.toString() : QString::number(v.toVariant().toLongLong());
    };
    // The caller compares whole lists, so order counts: fields first, then the note on the layers,
    // the layers themselves and last the sections.
    QStringList lines;
    for (const QJsonValue& f : j.value(QStringLiteral("fields")).toArray()) {
        const QJsonObject o = f.toObject();
        // A field of the whole game has a null slot and gets no prefix. A key that is absent is
        // undefined rather than null, and would come out here as slot 0.
        const QString slot = o.value(QStringLiteral("slot")).isNull()
                                 ? QString()
                                 : QStringLiteral("Slot %1 ").arg(o.value(QStringLiteral("slot")).toInt());
        // One call with four texts fills the places in a single pass, so a game's own text that
        // holds something like %1 is not taken for a place to fill.
        lines << QStringLiteral("%1%2: %3 -> %4")
                     .arg(slot, o.value(QStringLiteral("name")).toString(), value(o.value(QStringLiteral("old"))),
                          value(o.value(QStringLiteral("new"))));
    }
    // Output that is no JSON gives an empty object, whose absent key reads as false. The list then
    // holds a bare Layers line, so a broken run cannot pass for two equal games.
    if (!j.value(QStringLiteral("layersComparable")).toBool())
        lines << QStringLiteral("Layers: ") + j.value(QStringLiteral("layersNote")).toString();
    for (const QJsonValue& l : j.value(QStringLiteral("layers")).toArray()) {
        const QJsonObject o = l.toObject();
        lines << QStringLiteral("%1: %2 cells")
                     .arg(o.value(QStringLiteral("name")).toString())
                     .arg(o.value(QStringLiteral("cells")).toVariant().toLongLong());
    }
    // A byte count has a meaning only where both games hold the section; otherwise the line says
    // that one side lacks it.
    for (const QJsonValue& s : j.value(QStringLiteral("sections")).toArray()) {
        const QJsonObject o = s.toObject();
        lines << QStringLiteral("Section %1: %2")
                     .arg(o.value(QStringLiteral("name")).toString(),
                          o.value(QStringLiteral("presentInBoth")).toBool()
                              ? QStringLiteral("%1 bytes differ").arg(o.value(QStringLiteral("differingBytes")).toVariant().toLongLong())
                              : QStringLiteral("only in one game's walk"));
    }
    return lines;
}

// Looks a row up by the texts in column 0, group first and then name. Without a match the result
// is null, and making that the table's current item leaves no row for takeValue to work on.
QTreeWidgetItem* factRow(QTreeWidget* table, const QString& group, const QString& name)
{
    for (int g = 0; g < table->topLevelItemCount(); ++g) {
        QTreeWidgetItem* parent = table->topLevelItem(g);
        if (parent->text(0) != group)
            continue;
        for (int i = 0; i < parent->childCount(); ++i)
            if (parent->child(i)->text(0) == name)
                return parent->child(i);
    }
    return nullptr;
}

// The undo stack is marked clean before the editor is deleted, so the edits a test left behind do
// not count as unsaved at that moment.
void closeEditors()
{
    for (TfrmEditor* e : TfrmEditor::editors()) {
        e->undoStack()->setClean();
        delete e;
    }
}

}  // namespace

// The tests share one temporary folder and keep apart by file name: A and B, MapA and MapB, TakeA
// and TakeB. The two History tests make a folder of their own, since there the other files in the
// folder matter.
class TestLibraryWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A failure here ends initTestCase, and Qt Test then runs none of the tests, which would
        // have no place for their files.
        QVERIFY(dir.isValid());
        // The save's summary is agreed to, as a player who reads it and saves does.
        mzqeditor::setAskHook([](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons buttons) {
            // A question that offers no Save button is answered Yes, whichever buttons it does
            // have.
            return buttons.testFlag(QMessageBox::Save) ? QMessageBox::Save : QMessageBox::Yes;
        });
    }
    // Qt Test calls this after each test function and each data row, so an editor opened by one is
    // not found by editorFor in the next.
    void cleanup() { closeEditors(); }

    void differencesAreThoseOfTheTool_data()
    {
        QTest::addColumn<Bytes>("a");
        QTest::addColumn<Bytes>("b");
        const SavedGameDescription d = base();
        // The unchanged game is side A in all rows but the first, where it is side B and its gzip
        // form is side A.
        const Bytes plain = buildSavedGame(d).bytes;
        SavedGameDescription timeline = d;
        timeline.startYear = 1844;
        timeline.currentMonth = 9;
        // The negative amount takes the sign through the tool's JSON and the window's text: 200
        // becomes -5.
        timeline.financials[1].cash = -5;
        SavedGameDescription names = d;
        names.scenarioName = "Caf\xE9 Valley";  // Windows-1252 text
        // Slot 1 was {1, 1, "Rob", 8}, so three of its four values change and the last stays.
        names.players[1] = PlayerSlot{3, 4, "Robin", 8};
        SavedGameDescription layers = d;
        // The replacement fills a layer by itself, so it has to write all cells and not just the
        // changed ones. In layer 2 each index divisible by 7 gets one more: 0, 7 and so on to 252,
        // which is 37 of the 256 cells. A 255 would wrap to 0 and still differ.
        layers.fillLayer = [](int layer, int32_t w, uint8_t* cells) {
            for (int64_t i = 0; i < int64_t(w) * w; ++i)
                cells[i] = layerCell(layer, i) + (layer == 2 && i % 7 == 0 ? 1 : 0);
        };
        SavedGameDescription wider = d;
        // A layer now has 576 cells against 256, so there is no cell-by-cell match between the two
        // sides.
        wider.mapWidth = 24;
        SavedGameDescription fewerRecords = d;
        fewerRecords.players[2] = PlayerSlot{3, 0, "Cy", 9};  // three players, two records: none is read
        SavedGameDescription goods = d;
        goods.goods = {"Corn"};
        QTest::newRow("equal, gzip against plain") << gzipBytes(plain) << plain;
        QTest::newRow("timeline and cash") << plain << buildSavedGame(timeline).bytes;
        QTest::newRow("texts and a player slot") << plain << buildSavedGame(names).bytes;
        QTest::newRow("cells of a layer") << plain << buildSavedGame(layers).bytes;
        QTest::newRow("map widths differ") << plain << buildSavedGame(wider).bytes;
        QTest::newRow("financial records not read on one side") << plain << buildSavedGame(fewerRecords).bytes;
        QTest::newRow("bytes the tool does not interpret") << plain << buildSavedGame(goods).bytes;
    }
    void differencesAreThoseOfTheTool()
    {
        QFETCH(Bytes, a);
        QFETCH(Bytes, b);
        // The same two names are used by each row, and put writes over the files of the row
        // before.
        const QString pathA = dir.filePath(QStringLiteral("A") + kExtension);
        const QString pathB = dir.filePath(QStringLiteral("B") + kExtension);
        put(pathA, a);
        put(pathB, b);
        TfrmCompare window(pathA, pathB);
        // The window lives on the stack. Were it to delete itself on closing, the end of the scope
        // would destroy it a second time.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        // The games are not yet compared when the constructor returns; the macro runs the event
        // loop until they are, and the checks below need the result.
        QTRY_VERIFY(window.ready());
        QCOMPARE(window.problem(), QString());
        const QStringList expected = toolDifferences(pathA, pathB);
        QCOMPARE(window.differences(), expected);
        // Every differing value is marked in the side-by-side table, every differing layer listed.
        int marked = 0;
        // A row counts once, by the bold font of column 1, however many of its other columns are
        // marked too.
        for (int g = 0; g < window.factsTable()->topLevelItemCount(); ++g) {
            const QTreeWidgetItem* parent = window.factsTable()->topLevelItem(g);
            for (int i = 0; i < parent->childCount(); ++i)
                marked += parent->child(i)->font(1).bold();
        }
        int fields = 0;
        // What is left after the layer and section lines are the field lines. The prefix Layer
        // also drops the Layers note, which has no row in the table.
        for (const QString& line : expected)
            fields += !line.startsWith(QStringLiteral("Layer")) && !line.startsWith(QStringLiteral("Bitmap")) &&
                      !line.startsWith(QStringLiteral("Section"));
        QCOMPARE(marked, fields);
    }

    void mapViewShowsEitherSideOrTheDifferences()
    {
        SavedGameDescription d = base();
        const QString pathA = dir.filePath(QStringLiteral("MapA") + kExtension);
        const QString pathB = dir.filePath(QStringLiteral("MapB") + kExtension);
        put(pathA, buildSavedGame(d).bytes);
        // Layer 5 gets 3 more in its first ten cells, which on a map 16 wide are x 0 to 9 of the
        // top row. The other layers stay equal, so 5 is the one to be shown first.
        d.fillLayer = [](int layer, int32_t w, uint8_t* cells) {
            for (int64_t i = 0; i < int64_t(w) * w; ++i)
                cells[i] = layerCell(layer, i) + (layer == 5 && i < 10 ? 3 : 0);
        };
        put(pathB, buildSavedGame(d).bytes);
        TfrmCompare window(pathA, pathB);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        QTRY_VERIFY(window.ready());
        QCOMPARE(window.shownLayer(), 5);  // the first layer that differs
        QCOMPARE(window.mapPicture().format(), QImage::Format_RGB32);
        int red = 0;
        // The picture has one pixel for a cell, so the ten changed cells make ten pixels of
        // exactly this red. A blended or scaled colour would not be counted.
        const QImage differences = window.mapPicture();
        for (int y = 0; y < differences.height(); ++y)
            for (int x = 0; x < differences.width(); ++x)
                red += differences.pixel(x, y) == qRgb(230, 0, 0);
        QCOMPARE(red, 10);
        window.setMapMode(TfrmCompare::MapMode::a);
        // A single side is an indexed picture whose index is the cell's value; pixelIndex would
        // have no meaning on the RGB picture of the differences.
        QCOMPARE(window.mapPicture().pixelIndex(0, 0), int(layerCell(5, 0)));
        window.setMapMode(TfrmCompare::MapMode::b);
        QCOMPARE(window.mapPicture().pixelIndex(0, 0), int(layerCell(5, 0)) + 3);
    }

    void valuesAndLayersAreTakenIntoAnEditorAsUndoableEdits()
    {
        SavedGameDescription d = base();
        const QString pathA = dir.filePath(QStringLiteral("TakeA") + kExtension);
        const QString pathB = dir.filePath(QStringLiteral("TakeB") + kExtension);
        put(pathA, buildSavedGame(d).bytes);
        // A is already written, so from here on the description is B's: end year 1900 to 1950,
        // cash of slot 1 from 200 to 999, and layer 3 all 42.
        d.endYear = 1950;
        d.financials[1].cash = 999;
        d.fillLayer = [](int layer, int32_t w, uint8_t* cells) {
            for (int64_t i = 0; i < int64_t(w) * w; ++i)
                cells[i] = layer == 3 ? 42 : layerCell(layer, i);
        };
        put(pathB, buildSavedGame(d).bytes);
        TfrmCompare window(pathA, pathB);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        QTRY_VERIFY(window.ready());

        // B's end year and B's cash of slot 1 into A's editor.
        window.factsTable()->setCurrentItem(factRow(window.factsTable(), QStringLiteral("Game"), QStringLiteral("End year")));
        QString problem;
        QVERIFY2(window.takeValue(TfrmCompare::Side::b, &problem), qPrintable(problem));
        // The test has opened no editor itself. Taking a value from B opened the one for the other
        // side's file, and the later takes go into the same editor.
        TfrmEditor* editor = TfrmEditor::editorFor(pathA);
        QVERIFY(editor);
        QCOMPARE(editor->savedGame().endYear(), 1950);
        window.factsTable()->setCurrentItem(factRow(window.factsTable(), QStringLiteral("Slot 1"), QStringLiteral("cash")));
        QVERIFY(window.takeValue(TfrmCompare::Side::b));
        QCOMPARE(editor->savedGame().player(1).cash, 999);
        // A name cannot be taken: it is no edit the editor makes.
        window.factsTable()->setCurrentItem(factRow(window.factsTable(), QStringLiteral("Slot 0"), QStringLiteral("name")));
        QVERIFY(!window.takeValue(TfrmCompare::Side::b, &problem));
        QCOMPARE(problem, QStringLiteral("Only the timeline and cash can be taken"));

        window.showLayer(3);
        QVERIFY2(window.takeLayer(TfrmCompare::Side::b, &problem), qPrintable(problem));
        // The place is the layer's offset in the game's bytes, one byte a cell. Offset 17 is the
        // cell at 1, 1 on a map 16 wide, and the place still holds after the undo below.
        const mzq::LayerPlace place = editor->savedGame().layerPlace(3);
        QCOMPARE(int(editor->savedGame().image().data()[place.position + 17]), 42);
        // Year, cash and layer make three steps; the refused name has added none.
        QCOMPARE(editor->undoStack()->count(), 3);
        editor->undoStack()->undo();
        QCOMPARE(int(editor->savedGame().image().data()[place.position + 17]), int(layerCell(3, 17)));
        // The steps come back in reverse order: the layer is already undone, then the cash, then
        // the year.
        editor->undoStack()->undo();
        editor->undoStack()->undo();
        QCOMPARE(editor->savedGame().endYear(), 1900);
        // Nothing was written to either file.
        QCOMPARE(readFileBytes(QFile::encodeName(pathA).toStdString()), buildSavedGame(base()).bytes);
    }

    void historyListsBackupsAndRestoresThroughTheSafeSave()
    {
        QTemporaryDir own;
        const QString game = own.filePath(QStringLiteral("Saga") + kExtension);
        SavedGameDescription first = base(), second = base(), third = base();
        second.startYear = 1840;
        third.startYear = 1850;
        third.financials[0].cash = 7;
        const Bytes oldest = buildSavedGame(first).bytes, middle = gzipBytes(buildSavedGame(second).bytes),
                    current = buildSavedGame(third).bytes;
        // The plain .bak is the first backup and .bak002 the second, so the next free names are
        // .bak003 and .bak004.
        put(game + QStringLiteral(".bak"), oldest);
        put(game + QStringLiteral(".bak002"), middle);
        put(game + QStringLiteral(".bakup"), oldest);  // not one of the game's backups
        put(game, current);

        THistoryPanel panel(game);
        panel.setConfirm([](const QString&) { return true; });
        QCOMPARE(panel.backups(), QStringList({game + QStringLiteral(".bak"), game + QStringLiteral(".bak002")}));
        // Both backups are compared with the current game and not with each other. They hold 100
        // as the cash of slot 0 where the current game has 7, and another start year, so their
        // texts are the same.
        QTRY_VERIFY(panel.compared());
        QCOMPARE(panel.differenceText(game + QStringLiteral(".bak")), QStringLiteral("Start year, slot 0 cash"));
        QCOMPARE(panel.differenceText(game + QStringLiteral(".bak002")), QStringLiteral("Start year, slot 0 cash"));

        // Restoring the oldest: the game gets its bytes, the file it replaced becomes the next backup.
        QSignalSpy restored(&panel, &THistoryPanel::restored);
        QString problem;
        QVERIFY2(panel.restore(game + QStringLiteral(".bak"), &problem), qPrintable(problem));
        QCOMPARE(restored.count(), 1);
        QCOMPARE(readFileBytes(QFile::encodeName(game).toStdString()), oldest);
        QCOMPARE(readFileBytes(QFile::encodeName(game + QStringLiteral(".bak003")).toStdString()), current);
        // The backup is copied and not moved: it is still there, unchanged, after the restore.
        QCOMPARE(readFileBytes(QFile::encodeName(game + QStringLiteral(".bak")).toStdString()), oldest);
        QCOMPARE(readFileBytes(QFile::encodeName(game + QStringLiteral(".bak002")).toStdString()), middle);
        QCOMPARE(panel.backups().size(), 3);
        // The current file has changed, so the differences are worked out anew and have to be
        // waited for again.
        QTRY_VERIFY(panel.compared());
        QCOMPARE(panel.differenceText(game + QStringLiteral(".bak")), QStringLiteral("The same as the current file"));

        // Restoring the gzip one keeps its container, byte for byte.
        QVERIFY(panel.restore(game + QStringLiteral(".bak002")));
        QCOMPARE(readFileBytes(QFile::encodeName(game).toStdString()), middle);
        // What this restore replaced was the oldest game, put there by the restore before, so that
        // is what the next backup holds.
        QCOMPARE(readFileBytes(QFile::encodeName(game + QStringLiteral(".bak004")).toStdString()), oldest);

        // Delete moves a backup out of the folder (to the trash, or for good when confirmed).
        QVERIFY(panel.remove(game + QStringLiteral(".bak003"), &problem));
        QVERIFY(!QFileInfo::exists(game + QStringLiteral(".bak003")));
        // The two restores had brought the backups to four: .bak, .bak002, .bak003 and .bak004.
        QCOMPARE(panel.backups().size(), 3);
    }

    void newBackupsAppearAndTheEditorOffersHistoryAndComparing()
    {
        QTemporaryDir own;
        const QString game = own.filePath(QStringLiteral("Live") + kExtension);
        put(game, buildSavedGame(base()).bytes);
        TfrmEditor* editor = TfrmEditor::openEditor(game);
        QVERIFY(editor->findChild<QAction*>(QStringLiteral("actCompareWith")));
        THistoryPanel* panel = mzqlib::showHistory(editor);
        QCOMPARE(panel->backups(), QStringList());
        QVERIFY(editor->applyField(TfrmEditor::fEndYear, QStringLiteral("1920")));
        QVERIFY(editor->save());
        // Nobody tells the panel about the save. The macro gives the event loop time until the
        // panel has noticed the new file by itself.
        QTRY_COMPARE(panel->backups(), QStringList({game + QStringLiteral(".bak")}));
        QTRY_VERIFY(panel->compared());
        QCOMPARE(panel->differenceText(game + QStringLiteral(".bak")), QStringLiteral("End year"));
        QCOMPARE(mzqlib::showHistory(editor), panel);  // one panel per editor

        // Restoring into an editor without changes of its own reads the game again.
        QVERIFY(panel->restore(game + QStringLiteral(".bak")));
        QCOMPARE(editor->savedGame().endYear(), 1900);
    }

private:
    QTemporaryDir dir;
};

// The macro makes a main with a QApplication, which widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestLibraryWindows)
#include "tst_libraryWindows.moc"
