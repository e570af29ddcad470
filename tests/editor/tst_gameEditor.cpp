// The game editor driven as a user drives it: every way in, the facts and cash edits with their
// checks and undo, a picture pasted into a layer, saving (with its summary, backups and the
// container kept), the round trip through an image editor, a file changed on disk, and closing.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QBuffer>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <array>
#include <cstring>
#include <filesystem>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>

#include "editorDialogs.h"
#include "layerPicture.h"
#include "mapNavigation.h"
#include "savedGameBuilder.h"
#include "fileIO.h"
#include "testSupport.h"
#include "unitCore.h"
#include "unitEditor.h"
#include "unitMZQDecompress.h"
#include "unitMZQSavedGame.h"
#include "unitPnlMap.h"
#include "userInput.h"

using namespace mzqtest;

namespace {

constexpr int32_t kW = 8;

// Two players with a financial record, two empty slots; every layer cell distinct from its neighbours.
SavedGameDescription editorGame()
{
    SavedGameDescription d = gameWithLayers(kW);
    d.players[1] = PlayerSlot{1, 3, "Bo", 9};
    FinancialRecord second = d.financials.front();
    second.cash = 2000;
    d.financials.push_back(second);
    return d;
}

QImage greyPicture(int w, int h, int shade)
{
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, qRgb((shade + x + y) % 256, (shade + x + y) % 256, (shade + x + y) % 256));
    return picture;
}

// Positions of the bytes in which two images differ.
std::set<int64_t> differingPositions(const Bytes& a, const Bytes& b)
{
    std::set<int64_t> at;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            at.insert(int64_t(i));
    return at;
}

}  // namespace

// Answers the next question boxes as a user does, one answer a box: Escape, the title bar's close
// button, or a click on the button with that text; what each box said and offered is kept.
class TboxAnswerer : public QObject {
public:
    explicit TboxAnswerer(QStringList hows) : Fhows(std::move(hows))
    {
        Ftimer.setInterval(5);
        connect(&Ftimer, &QTimer::timeout, this, [this] { look(); });
        Ftimer.start();
    }
    explicit TboxAnswerer(const QString& how) : TboxAnswerer(QStringList{how}) {}
    bool answered = false;  // the first box was answered
    QString text;           // of the last box answered
    QStringList buttons;
    QStringList texts;      // of every box answered

private:
    void look()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == Flast)
            return;
        Flast = box;
        answered = true;
        text = box->text();
        texts.append(text);
        buttons.clear();
        for (QAbstractButton* b : box->buttons())
            buttons.append(b->text().remove(QLatin1Char('&')));
        const QString how = Fhows.takeFirst();
        if (Fhows.isEmpty())
            Ftimer.stop();
        if (how == QStringLiteral("Escape")) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (how == QStringLiteral("close button")) {
            box->close();
        } else if (QAbstractButton* chosen = buttonOf(box, how)) {
            chosen->click();
        } else {
            QTest::keyClick(box, Qt::Key_Escape);  // a box without that answer is not left open
        }
    }
    static QAbstractButton* buttonOf(QMessageBox* box, const QString& text)
    {
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove(QLatin1Char('&')) == text)
                return b;
        return nullptr;
    }
    QStringList Fhows;
    QTimer Ftimer;
    QPointer<QMessageBox> Flast;
};

class TestGameEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir;
    BuiltGame built;
    QString gamePath;
    QStringList questions;                              // every question asked, title and text
    QList<QMessageBox::StandardButton> answers;         // answered in order; then the first offered
    QString nextFile;                                   // what the file chooser returns

    void writeGame(const Bytes& bytes) { writeFile(gamePath.toStdString(), bytes); }

    TfrmEditor* openedEditor(const QString& path)
    {
        TfrmEditor* editor = TfrmEditor::openEditor(path);
        editor->setAttribute(Qt::WA_DeleteOnClose, false);
        return editor;
    }

    // Types text into a field and presses Return, as a user does.
    void typeInto(TfrmEditor* editor, int field, const QString& text)
    {
        QLineEdit* edit = editor->fieldEdit(field);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Opens the panel's menu on the picture the way a right click does and runs item index.
    void runPanelCommand(TfrmEditor* editor, int index)
    {
        TpnlMap* pnl = editor->mapPanel();
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), pnl->imgMap->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(pnl->imgMap, &click);
        QVERIFY(pnl->popup->isVisible());
        pnl->popup->actions().at(index)->trigger();
        pnl->popup->close();
    }

    Bytes layerOf(const mzq::TmzqSavedGame& sg, int layer)
    {
        const int64_t at = sg.layerPlace(layer).position;
        return Bytes(sg.image().data() + at, sg.image().data() + at + kW * kW);
    }

    void closeAllEditors()
    {
        answerWithoutABox();
        answers.clear();
        for (TfrmEditor* editor : TfrmEditor::editors()) {
            answers = {QMessageBox::Discard};
            editor->close();
            delete editor;
        }
        answers.clear();
    }

    // Questions answered from the list of answers, without a box.
    void answerWithoutABox()
    {
        mzqeditor::setAskHook([this](QWidget*, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons) {
            questions.append(title + QStringLiteral(": ") + text);
            if (!answers.isEmpty())
                return answers.takeFirst();
            for (QMessageBox::StandardButton b : {QMessageBox::Save, QMessageBox::Yes, QMessageBox::Ok})
                if (buttons & b)
                    return b;
            return QMessageBox::Cancel;
        });
    }

    void activate(QWidget* window)
    {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // The game cut short within the last layer: it loads but is not whole.
    void writeCutGame() { writeGame(Bytes(built.bytes.begin(), built.bytes.begin() + built.at.layer(17) + 3)); }

    // Another program's change to the file: the end year, with a later time.
    Bytes changeOnDisk(int64_t at, int32_t value)
    {
        Bytes other = built.bytes;
        putInt32(other, at, value);
        writeGame(other);
        std::filesystem::last_write_time(gamePath.toStdString(),
                                         std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
        return other;
    }

    // An image editor that saves a copy of source over the picture it is given, chosen as the
    // user's image editor.
    QString useStandInImageEditor(const QString& source)
    {
#ifdef Q_OS_WIN  // a command script, which Windows starts as a program
        const QString script = QDir::toNativeSeparators(QString::fromStdString(dir->file("stand-in editor.cmd")));
        QFile out(script);
        if (out.open(QIODevice::WriteOnly))
            out.write(QStringLiteral("@copy /y \"%1\" %2 >nul\r\n")
                          .arg(QDir::toNativeSeparators(source), QStringLiteral("%1"))
                          .toUtf8());
#else
        const QString script = QString::fromStdString(dir->file("stand-in editor.sh"));
        QFile out(script);
        if (out.open(QIODevice::WriteOnly))
            out.write(QStringLiteral("#!/bin/sh\ncp \"%1\" \"$1\"\n").arg(source).toUtf8());
#endif
        out.close();
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TfrmEditor::setImageEditorProgram(script);
        return script;
    }

    // A menu command of the window, chosen as from its menu.
    static void triggerMenuItem(QWidget* window, const QString& text)
    {
        for (QAction* action : window->findChildren<QAction*>())
            if (action->text() == text)
                action->trigger();
    }

    // The game as the file holds it now.
    const mzq::TmzqSavedGame& editorGameOnDisk()
    {
        FgameOnDisk = std::make_unique<mzq::TmzqSavedGame>();
        FgameOnDisk->load(gamePath.toStdString());
        return *FgameOnDisk;
    }
    std::unique_ptr<mzq::TmzqSavedGame> FgameOnDisk;

    bool anyBackup() const
    {
        return !QDir(QString::fromStdString(dir->path())).entryList({QStringLiteral("*.bak*")}).isEmpty();
    }

private slots:
    void initTestCase()
    {
        dir = std::make_unique<TempDir>();
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir->file("settings")));
        // Settings read in the native format, whose path is its own, stay here too: never the
        // user's, never another test run's.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir->file("settings")));
        answerWithoutABox();
        mzqeditor::setFileChooserHook([this](mzqeditor::FileChoice, const QString&, const QString&) { return nextFile; });
    }

    void init()
    {
        built = buildSavedGame(editorGame());
        gamePath = QString::fromStdString(dir->file("Valley.QuorvaleSavedGame"));
        QFile::remove(gamePath);
        for (const QString& name : QDir(QString::fromStdString(dir->path())).entryList({QStringLiteral("*.bak*")}))
            QFile::remove(QString::fromStdString(dir->path()) + QLatin1Char('/') + name);
        writeGame(built.bytes);
        questions.clear();
        answers.clear();
    }

    void cleanup() { closeAllEditors(); }

    void opensFromEveryEntryPoint_data()
    {
        QTest::addColumn<QString>("entry");
        for (const char* entry : {"--edit", "double click", "list menu", "facts menu", "Ctrl+E"})
            QTest::newRow(entry) << QString::fromLatin1(entry);
    }
    void opensFromEveryEntryPoint()
    {
        QFETCH(QString, entry);
        TfrmCore core({gamePath});
        core.show();
        QVERIFY(core.savedGame().loaded());
        QListWidget* list = core.savedGameList();
        QCOMPARE(list->count(), 1);
        QListWidgetItem* item = list->item(0);
        if (entry == QStringLiteral("--edit")) {
            QString problem;
            QVERIFY(!TfrmEditor::openFromCommandLine({QStringLiteral("--edit")}, &problem));
            QVERIFY(!problem.isEmpty());
            QVERIFY(TfrmEditor::openFromCommandLine({QStringLiteral("--edit"), gamePath}, &problem));
        } else if (entry == QStringLiteral("double click")) {
            QVERIFY(QTest::qWaitForWindowExposed(&core));
            const QRect r = list->visualItemRect(item);
            // A double click is a click and then the second press.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
        } else if (entry == QStringLiteral("list menu")) {
            emit list->customContextMenuRequested(list->visualItemRect(item).center());
            QVERIFY(core.editMenu()->isVisible());
            QCOMPARE(core.editMenu()->actions().at(0)->text(), QStringLiteral("Edit\u2026"));
            core.editMenu()->actions().at(0)->trigger();
            core.editMenu()->close();
        } else if (entry == QStringLiteral("facts menu")) {
            QWidget* facts = core.findChild<QLabel*>(QStringLiteral("lblScenarioName"));
            QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(3, 3), facts->mapToGlobal(QPoint(3, 3)));
            QApplication::sendEvent(facts, &click);
            QVERIFY(core.editMenu()->isVisible());
            core.editMenu()->actions().at(0)->trigger();
            core.editMenu()->close();
        } else {
            core.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&core));
            QTest::keyClick(&core, Qt::Key_E, Qt::ControlModifier);
        }
        TfrmEditor* editor = TfrmEditor::editorFor(gamePath);
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        QVERIFY(editor->gameLoaded());
        QCOMPARE(editor->savedGame().scenarioName(), std::string("Valley"));
        // One editor per game: opening it again raises the same window.
        QCOMPARE(TfrmEditor::openEditor(gamePath), editor);
        QCOMPARE(TfrmEditor::editors().size(), 1);
    }

    void showsTheFactsAndFinances()
    {
        TfrmEditor* editor = openedEditor(gamePath);
        const QString facts = editor->factsLabel()->text();
        QVERIFY2(facts.contains(QStringLiteral("Scenario Name: Valley")), qPrintable(facts));
        QVERIFY(facts.contains(QStringLiteral("Map Size: 8px X 8px")));
        QVERIFY(editor->playerLabel(0)->text().contains(QStringLiteral("Human, id 0, difficulty 1")));
        QVERIFY(editor->playerLabel(0)->text().contains(QStringLiteral("Net worth")));
        QVERIFY(editor->playerLabel(1)->text().contains(QStringLiteral("Bot")));
        QCOMPARE(editor->playerLabel(2)->text(), QStringLiteral("(empty)"));
        QCOMPARE(editor->fieldEdit(TfrmEditor::fCash1)->text(), QStringLiteral("2000"));
        QVERIFY(!editor->fieldEdit(TfrmEditor::fCash2)->isEnabled());
        QCOMPARE(editor->fieldEdit(TfrmEditor::fStartYear)->text(), QStringLiteral("1830"));
    }

    void everyFactAndCashChangesAndUndoes()
    {
        TfrmEditor* editor = openedEditor(gamePath);
        const mzq::TmzqSavedGame& sg = editor->savedGame();
        const struct {
            int field;
            const char* text;
        } edits[] = {{TfrmEditor::fEndYear, "1950"},   {TfrmEditor::fStartYear, "1840"},
                     {TfrmEditor::fCurrentMonth, "12"}, {TfrmEditor::fCurrentYear, "1845"},
                     {TfrmEditor::fCash0, "-5"},        {TfrmEditor::fCash1, "2147483647"}};
        for (const auto& e : edits)
            typeInto(editor, e.field, QString::fromLatin1(e.text));
        QCOMPARE(sg.endYear(), 1950);
        QCOMPARE(sg.startYear(), 1840);
        QCOMPARE(sg.currentMonth(), 12);
        QCOMPARE(sg.currentYear(), 1845);
        QCOMPARE(sg.player(0).cash, -5);
        QCOMPARE(sg.player(1).cash, INT32_MAX);
        QCOMPARE(getInt32(bytesOf(sg.image()), sg.player(1).cashPointer), INT32_MAX);
        QVERIFY(editor->isWindowModified());
        QCOMPARE(editor->undoStack()->count(), 6);

        editor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(editor));
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(bytesOf(sg.image()), built.bytes);
        QCOMPARE(editor->fieldEdit(TfrmEditor::fStartYear)->text(), QStringLiteral("1830"));
        QVERIFY(!editor->isWindowModified());
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(sg.player(1).cash, INT32_MAX);
        QCOMPARE(sg.startYear(), 1840);
        QCOMPARE(editor->fieldEdit(TfrmEditor::fCash0)->text(), QStringLiteral("-5"));
    }

    void refusedValuesWriteNothing_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("month 0") << int(TfrmEditor::fCurrentMonth) << "0" << "The month must be from 1 to 12";
        QTest::newRow("month 13") << int(TfrmEditor::fCurrentMonth) << "13" << "The month must be from 1 to 12";
        QTest::newRow("start after end") << int(TfrmEditor::fStartYear) << "1901"
                                         << "The start year must not be after the end year (1900)";
        QTest::newRow("end before start") << int(TfrmEditor::fEndYear) << "1829"
                                          << "The end year must not be before the start year (1830)";
        QTest::newRow("beyond 32 bits") << int(TfrmEditor::fCash0) << "2147483648"
                                        << "Enter a whole number from -2147483648 to 2147483647";
        QTest::newRow("not a number") << int(TfrmEditor::fCurrentYear) << "18x5"
                                      << "Enter a whole number from -2147483648 to 2147483647";
    }
    void refusedValuesWriteNothing()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        TfrmEditor* editor = openedEditor(gamePath);
        const size_t logLines = editor->savedGame().log().size();
        typeInto(editor, field, text);
        QCOMPARE(editor->fieldReason(field)->text(), reason);
        QCOMPARE(bytesOf(editor->savedGame().image()), built.bytes);
        QCOMPARE(editor->savedGame().log().size(), logLines);
        QCOMPARE(editor->undoStack()->count(), 0);
        QVERIFY(!editor->isWindowModified());
        // A value that may be written clears the reason.
        typeInto(editor, field, QStringLiteral("1"));
        if (field != TfrmEditor::fStartYear && field != TfrmEditor::fEndYear) {
            QVERIFY(editor->fieldReason(field)->text().isEmpty());
            QCOMPARE(editor->undoStack()->count(), 1);
        }
    }

    void pastedPictureSurvivesSwitchingLayers()
    {
        TfrmEditor* editor = openedEditor(gamePath);
        const mzq::TmzqSavedGame& sg = editor->savedGame();
        editor->layerList()->setCurrentRow(2);
        QCOMPARE(editor->shownLayer(), 2);
        QCOMPARE(editor->mapPanel()->number(), 2);
        QApplication::clipboard()->setImage(greyPicture(kW, kW, 40));
        runPanelCommand(editor, 2);  // paste
        QTRY_VERIFY(editor->layerList()->item(2)->text().endsWith(QStringLiteral("*")));
        QVERIFY(editor->isWindowModified());
        QVERIFY(editor->windowTitle().startsWith(QStringLiteral("Valley.QuorvaleSavedGame[*]")));
        const Bytes pasted = layerOf(sg, 2);
        QCOMPARE(int(pasted[0]), 40);
        QCOMPARE(int(pasted[size_t(kW * kW - 1)]), 40 + 2 * (kW - 1));

        editor->layerList()->setCurrentRow(5);
        QVERIFY(!editor->layerList()->item(5)->text().endsWith(QStringLiteral("*")));
        editor->layerList()->setCurrentRow(2);
        QCOMPARE(layerOf(sg, 2), pasted);
        QCOMPARE(editor->mapPanel()->imgMap->picture().pixelIndex(0, 0), 40);

        // A picture of the wrong size shows the error picture and writes nothing.
        QApplication::clipboard()->setImage(greyPicture(kW + 1, kW + 1, 0));
        runPanelCommand(editor, 2);
        QTRY_COMPARE(editor->mapPanel()->imgMap->picture().width(), 601);
        QCOMPARE(layerOf(sg, 2), pasted);
        QCOMPARE(editor->undoStack()->count(), 1);

        // The panel's revert goes back to the layer as shown last; undo to the file's.
        mzqplatform::setMessageBoxHook([](QWidget*, const QString&, const QString&) { return mzqplatform::kIdYes; });
        runPanelCommand(editor, 3);
        mzqplatform::setMessageBoxHook({});
        QTRY_COMPARE(editor->mapPanel()->imgMap->picture().width(), kW);
        QCOMPARE(layerOf(sg, 2), pasted);
        editor->undoStack()->undo();
        QCOMPARE(bytesOf(sg.image()), built.bytes);
        QVERIFY(!editor->layerList()->item(2)->text().endsWith(QStringLiteral("*")));
    }

    void zoomAndCellUnderPointer()
    {
        TfrmEditor* editor = openedEditor(gamePath);
        editor->resize(900, 600);
        editor->showLayer(1);
        editor->setZoom(TfrmEditor::Zoom::x4);
        QCOMPARE(editor->mapPanel()->size(), QSize(4 * kW, 4 * kW + 28));
        editor->setZoom(TfrmEditor::Zoom::x2);
        QCOMPARE(editor->mapPanel()->size(), QSize(2 * kW, 2 * kW + 28));
        TImage* picture = editor->mapPanel()->imgMap;
        const QRect r = picture->pictureRect();
        QCOMPARE(r.size(), QSize(2 * kW, 2 * kW));
        // Cell (3, 5) covers the pixels from (6, 10) to (7, 11).
        QMouseEvent move(QEvent::MouseMove, QPointF(r.left() + 7, r.top() + 10), picture->mapToGlobal(QPointF(r.left() + 7, r.top() + 10)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(picture, &move);
        QCOMPARE(editor->cellLabel()->text(), QStringLiteral("3, 5: %1").arg(layerCell(1, 5 * kW + 3)));
        editor->setZoom(TfrmEditor::Zoom::fit);
        QVERIFY(editor->mapView()->widgetResizable());
    }

    void saveWritesExactlyTheChangedBytes()
    {
        TfrmEditor* editor = openedEditor(gamePath);
        typeInto(editor, TfrmEditor::fCurrentYear, QStringLiteral("1899"));
        typeInto(editor, TfrmEditor::fCash1, QStringLiteral("777"));
        editor->showLayer(0);
        QImage picture = greyPicture(kW, kW, 0);
        QVERIFY(editor->takeLayerPicture(0, picture, QStringLiteral("test")));
        QVERIFY(!editor->saveGzip());
        QVERIFY(editor->save());

        const QString summary = questions.last();
        QVERIFY2(summary.contains(QStringLiteral("Current year: 1835 \u2192 1899")), qPrintable(summary));
        QVERIFY(summary.contains(QStringLiteral("Cash of Bo (slot 1): 2000 \u2192 777")));
        QVERIFY(summary.contains(QStringLiteral("Layer 0 Game height map: ")));
        QVERIFY(!summary.contains(QStringLiteral("Start year")));
        QVERIFY(!editor->isWindowModified());
        QVERIFY(!editor->layerList()->item(0)->text().endsWith(QStringLiteral("*")));

        // A fresh model finds exactly those bytes changed; the replaced file is the backup.
        mzq::TmzqSavedGame fresh;
        QVERIFY(fresh.load(gamePath.toStdString()));
        QCOMPARE(fresh.currentYear(), 1899);
        QCOMPARE(fresh.player(1).cash, 777);
        const Bytes saved = bytesOf(fresh.image());
        std::set<int64_t> expected;
        for (int64_t at : {built.at.currentYear, fresh.player(1).cashPointer})
            for (int64_t i = at; i < at + 4; ++i)
                if (saved[size_t(i)] != built.bytes[size_t(i)])
                    expected.insert(i);
        const int64_t layer0 = built.at.layer(0);
        for (int64_t i = 0; i < kW * kW; ++i)
            if (built.bytes[size_t(layer0 + i)] != uint8_t(picture.pixel(int(i % kW), int(i / kW)) & 0xFF))
                expected.insert(layer0 + i);
        QVERIFY(expected.size() > 8);
        QVERIFY(differingPositions(saved, built.bytes) == expected);
        QCOMPARE(saved.size(), built.bytes.size());
        QCOMPARE(readFileBytes(gamePath.toStdString() + ".bak"), built.bytes);

        // A second save keeps the first backup and makes another.
        typeInto(editor, TfrmEditor::fCurrentMonth, QStringLiteral("7"));
        QVERIFY(editor->save());
        QCOMPARE(readFileBytes(gamePath.toStdString() + ".bak"), built.bytes);
        QCOMPARE(readFileBytes(gamePath.toStdString() + ".bak002"), saved);

        // Cancelling the summary writes nothing.
        typeInto(editor, TfrmEditor::fCurrentMonth, QStringLiteral("8"));
        answers = {QMessageBox::Cancel};
        QVERIFY(!editor->save());
        mzq::TmzqSavedGame again;
        QVERIFY(again.load(gamePath.toStdString()));
        QCOMPARE(again.currentMonth(), 7);
        QVERIFY(editor->isWindowModified());
    }

    // After a save the summary and the layers' markers compare with what was saved: an undo then
    // is a change again, and undoing nothing is none.
    void afterASaveChangesCountFromTheSavedFile()
    {
        TfrmEditor* editor = openedEditor(gamePath);
        QVERIFY(editor->changeSummary().isEmpty());
        typeInto(editor, TfrmEditor::fCurrentYear, QStringLiteral("1899"));
        QVERIFY(editor->takeLayerPicture(2, greyPicture(kW, kW, 40), QStringLiteral("test")));
        QVERIFY(editor->save());
        QVERIFY(editor->changeSummary().isEmpty());
        QVERIFY(!editor->layerList()->item(2)->text().endsWith(QStringLiteral("*")));

        editor->undoStack()->undo();  // the picture
        editor->undoStack()->undo();  // the year
        const QStringList summary = editor->changeSummary();
        QCOMPARE(summary.size(), 2);
        QCOMPARE(summary.at(0), QStringLiteral("Current year: 1899 \u2192 1835"));
        QVERIFY2(summary.at(1).startsWith(QStringLiteral("Layer 2 ")), qPrintable(summary.at(1)));
        QVERIFY(editor->layerList()->item(2)->text().endsWith(QStringLiteral("*")));
        QVERIFY(editor->isWindowModified());
    }

    // The summary's comparison: a fact, a layer's cells with where they lie, and bytes that are
    // neither (one beside a fact, one past the layers) counted apart; a byte of a fact is never "other".
    void summaryTellsFactsLayersAndOtherBytesApart()
    {
        Bytes now = built.bytes;
        putInt32(now, built.at.currentYear, 1901);
        now[size_t(built.at.currentYear + 4)] ^= 0x40;
        now.back() ^= 0x01;
        const int64_t layer5 = built.at.layer(5);
        now[size_t(layer5 + 2 * kW + 3)] ^= 0x10;
        now[size_t(layer5 + 6 * kW + 1)] ^= 0x10;
        mzq::TmzqSavedGame was, edited;
        QVERIFY(was.loadFromMemory(streamOf(built.bytes), "was"));
        QVERIFY(edited.loadFromMemory(streamOf(now), "now"));

        const mzqeditor::GameChanges changes = mzqeditor::compareWithBaseline(
            edited, built.bytes.data(), int64_t(built.bytes.size()), mzqeditor::factsOf(was));
        QCOMPARE(changes.otherBytes, int64_t(2));
        QVERIFY(!changes.sizeDiffers);
        const std::vector<std::string> lines = mzqeditor::describeChanges(changes);
        QCOMPARE(lines, (std::vector<std::string>{"Current year: 1835 \u2192 1901",
                                                   "Layer 5 " + std::string(mzq::mapLayerNames[5]) +
                                                       ": 2 cells changed in x 1 to 3, y 2 to 6",
                                                   "2 other bytes differ from the file"}));
    }

    void gzipInGzipOut()
    {
        writeGame(gzipBytes(built.bytes));
        TfrmEditor* editor = openedEditor(gamePath);
        QVERIFY(editor->gameLoaded());
        QVERIFY(editor->saveGzip());
        typeInto(editor, TfrmEditor::fStartYear, QStringLiteral("1850"));
        QVERIFY(editor->save());
        QVERIFY(questions.last().contains(QStringLiteral("gzip-compressed")));
        Bytes onDisk = readFileBytes(gamePath.toStdString());
        QCOMPARE(int(onDisk[0]), 0x1F);
        QCOMPARE(int(onDisk[1]), 0x8B);
        mzq::TmzqSavedGame fresh;
        QVERIFY(fresh.load(gamePath.toStdString()));
        QCOMPARE(fresh.startYear(), 1850);
        Bytes expected = built.bytes;
        putInt32(expected, built.at.startYear, 1850);
        QCOMPARE(bytesOf(fresh.image()), expected);

        // Plain when the user chooses it.
        editor->setSaveGzip(false);
        QVERIFY(editor->save());
        onDisk = readFileBytes(gamePath.toStdString());
        QCOMPARE(onDisk, expected);
    }

    void imageEditorRoundTrip()
    {
        const QString folder = QString::fromStdString(dir->path());
        const QString good = folder + QStringLiteral("/good.png");
        const QString wrong = folder + QStringLiteral("/wrong.png");
        QVERIFY(greyPicture(kW, kW, 100).save(good));
        QVERIFY(greyPicture(kW + 2, kW + 2, 0).save(wrong));
        const QString source = folder + QStringLiteral("/next.png");
        const QString script = useStandInImageEditor(source);
        QCOMPARE(TfrmEditor::imageEditorProgram(), script);

        TfrmEditor* editor = openedEditor(gamePath);
        const mzq::TmzqSavedGame& sg = editor->savedGame();
        editor->showLayer(16);
        QVERIFY(QFile::copy(good, source));
        runPanelCommand(editor, 1);  // copy and launch editor
        QTRY_VERIFY(!editor->imageEditorFile(16).isEmpty());
        const QString handedOut = editor->imageEditorFile(16);
        QCOMPARE(QFileInfo(handedOut).absoluteDir().entryList(QDir::Files).size(), 1);
#ifndef Q_OS_WIN  // there the folder is private by the user's profile's access rules, not by mode bits
        QVERIFY(QFileInfo(QFileInfo(handedOut).absolutePath()).permissions() & QFile::ExeOwner);
        QVERIFY(!(QFileInfo(QFileInfo(handedOut).absolutePath()).permissions() & QFile::ReadOther));
#endif
        QTRY_COMPARE_WITH_TIMEOUT(int(layerOf(sg, 16)[0]), 100, 10000);
        QCOMPARE(int(layerOf(sg, 16)[size_t(kW * kW - 1)]), 100 + 2 * (kW - 1));
        QVERIFY(editor->layerList()->item(16)->text().endsWith(QStringLiteral("*")));
        QCOMPARE(editor->undoStack()->count(), 1);

        // A picture of the wrong size comes back refused, with the error picture and the reason.
        const Bytes before = bytesOf(sg.image());
        QVERIFY(QFile::remove(source));
        QVERIFY(QFile::copy(wrong, source));
        editor->showLayer(3);
        QVERIFY2(editor->launchImageEditor(), qPrintable(editor->statusText()));
        QTRY_COMPARE_WITH_TIMEOUT(editor->mapPanel()->imgMap->picture().width(), 601, 10000);
        QVERIFY2(editor->statusText().contains(QStringLiteral("Expected width 8px")), qPrintable(editor->statusText()));
        QCOMPARE(bytesOf(sg.image()), before);
        QCOMPARE(editor->undoStack()->count(), 1);

#ifndef Q_OS_WIN  // a link made by the toolkit there is a shell shortcut, a file of its own
        // A link put under a handed-out name is replaced by the picture, never written through
        // (by an image editor that changes nothing, so that nothing comes back).
        const QString idle = folder + QStringLiteral("/idle editor.sh");
        QFile idleScript(idle);
        QVERIFY(idleScript.open(QIODevice::WriteOnly));
        idleScript.write("#!/bin/sh\nexit 0\n");
        idleScript.close();
        idleScript.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TfrmEditor::setImageEditorProgram(idle);
        const QString victim = folder + QStringLiteral("/victim.txt");
        QFile planted(victim);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("keep");
        planted.close();
        QVERIFY(QFile::remove(handedOut));
        QVERIFY(QFile::link(victim, handedOut));
        editor->showLayer(16);
        QVERIFY(editor->launchImageEditor());
        QVERIFY(!QFileInfo(handedOut).isSymLink());
        QVERIFY(planted.open(QIODevice::ReadOnly));
        QCOMPARE(planted.readAll(), QByteArray("keep"));
#endif
        TfrmEditor::setImageEditorProgram(QString());
    }

    void fileChangedOnDiskIsOffered()
    {
        TfrmEditor* editor = openedEditor(gamePath);
        typeInto(editor, TfrmEditor::fCurrentMonth, QStringLiteral("9"));
        Bytes other = built.bytes;
        putInt32(other, built.at.endYear, 1999);
        writeGame(other);
        std::filesystem::last_write_time(gamePath.toStdString(),
                                         std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
        QTRY_VERIFY(editor->reloadBar()->isVisible());

        // Save never silently replaces it.
        answers = {QMessageBox::Cancel};
        QVERIFY(!editor->save());
        QVERIFY(questions.last().contains(QStringLiteral("changed on disk")));
        QCOMPARE(readFileBytes(gamePath.toStdString()), other);

        // Reload, after agreeing to lose the change made here.
        answers = {QMessageBox::Yes};
        editor->reloadBar()->findChild<QPushButton*>(QStringLiteral("btnReload"))->click();
        QCOMPARE(editor->savedGame().endYear(), 1999);
        QCOMPARE(editor->savedGame().currentMonth(), 3);
        QVERIFY(!editor->reloadBar()->isVisible());
        QVERIFY(!editor->isWindowModified());
    }

    // Another program rewrites the file in place: seen by a look at it (a new time), Save asks
    // before the summary; with its size and time put back, the safe save's own check of the bytes
    // refuses and Save asks then. Either way the file is replaced only when the user agrees, and
    // the other program's game is kept as the backup.
    void changedFileIsReplacedOnlyWhenAgreed_data()
    {
        QTest::addColumn<bool>("seenByALook");
        QTest::newRow("new time") << true;
        QTest::newRow("same size and time, other bytes") << false;
    }

    void changedFileIsReplacedOnlyWhenAgreed()
    {
        QFETCH(bool, seenByALook);
        TfrmEditor* editor = openedEditor(gamePath);
        typeInto(editor, TfrmEditor::fCurrentMonth, QStringLiteral("9"));
        Bytes other = built.bytes;
        putInt32(other, built.at.endYear, 1999);
#ifdef Q_OS_WIN
        const std::filesystem::path game = pathOf(gamePath.toStdString());
        const std::filesystem::file_time_type was = std::filesystem::last_write_time(game);
        const mzq::FileSnapshot before = mzq::snapshotOfFile(gamePath.toStdString());
        writeGame(other);
        std::filesystem::last_write_time(game, seenByALook ? std::filesystem::file_time_type::clock::now() +
                                                                  std::chrono::seconds(5)
                                                            : was);
        // Where the file system gives the rewritten file another identity or time anyway (Wine
        // does), no change is hidden from a look, and the row has nothing to show.
        if (!seenByALook && !mzq::snapshotOfFile(gamePath.toStdString()).sameFileAs(before))
            QSKIP("a rewrite in place shows to a look on this file system");
#else
        struct stat was {};
        QCOMPARE(::stat(gamePath.toUtf8().constData(), &was), 0);
        writeGame(other);
        const struct timespec times[2] = {was.st_atim, was.st_mtim};
        if (seenByALook)
            std::filesystem::last_write_time(gamePath.toStdString(),
                                             std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
        else
            QCOMPARE(::utimensat(AT_FDCWD, gamePath.toUtf8().constData(), times, 0), 0);
#endif

        answers = seenByALook ? QList<QMessageBox::StandardButton>{QMessageBox::Cancel}
                              : QList<QMessageBox::StandardButton>{QMessageBox::Save, QMessageBox::Cancel};
        QVERIFY(!editor->save());
        QVERIFY2(questions.last().contains(QStringLiteral("changed on disk")), qPrintable(questions.last()));
        QCOMPARE(readFileBytes(gamePath.toStdString()), other);
        QVERIFY(!QFileInfo::exists(gamePath + QStringLiteral(".bak")));
        QVERIFY(editor->isWindowModified());

        answers.clear();  // Save to every question
        QVERIFY(editor->save());
        Bytes mine = built.bytes;
        putInt32(mine, built.at.currentMonth, 9);
        QCOMPARE(readFileBytes(gamePath.toStdString()), mine);
        QCOMPARE(readFileBytes(gamePath.toStdString() + ".bak"), other);
        QVERIFY(!editor->isWindowModified());
    }

    // The summary and the save run away from the window, which meanwhile goes on handling what
    // arrives (here a close, refused while the game is in use).
    void eventsAreHandledWhileSaving()
    {
        TfrmEditor* editor = openedEditor(gamePath);
        typeInto(editor, TfrmEditor::fCurrentMonth, QStringLiteral("9"));
        int handled = 0;
        bool closed = true;
        QTimer::singleShot(0, editor, [&] {
            ++handled;
            closed = editor->close();
        });
        QVERIFY(editor->save());
        QCOMPARE(handled, 1);
        QVERIFY(!closed);
        QVERIFY(editor->isVisible());
        QVERIFY(!editor->isWindowModified());
    }

    void damagedGameCannotBeSaved_data()
    {
        QTest::addColumn<bool>("inMap");
        QTest::newRow("cut within the map: loads, not whole") << true;
        QTest::newRow("cut before the map: does not load") << false;
    }
    void damagedGameCannotBeSaved()
    {
        QFETCH(bool, inMap);
        const int64_t keep = inMap ? built.at.layer(17) + 3 : built.at.era;
        Bytes cut(built.bytes.begin(), built.bytes.begin() + keep);
        writeGame(cut);
        TfrmEditor* editor = openedEditor(gamePath);
        QCOMPARE(editor->gameLoaded(), inMap);
        QVERIFY(!editor->savedGame().complete() || !inMap);
        if (editor->gameLoaded())
            typeInto(editor, TfrmEditor::fCurrentMonth, QStringLiteral("5"));
        QVERIFY(!editor->save());
        QVERIFY2(questions.last().contains(QStringLiteral("cannot be saved")), qPrintable(questions.last()));
        QCOMPARE(readFileBytes(gamePath.toStdString()), cut);
    }

    void unsavedChangesQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("savedYear");
        QTest::newRow("save") << int(QMessageBox::Save) << true << 1888;
        QTest::newRow("discard") << int(QMessageBox::Discard) << true << 1835;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << 1835;
    }
    void unsavedChangesQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(int, savedYear);
        TfrmEditor* editor = openedEditor(gamePath);
        typeInto(editor, TfrmEditor::fCurrentYear, QStringLiteral("1888"));
        questions.clear();
        answers = {QMessageBox::StandardButton(answer)};
        QCOMPARE(editor->close(), closed);
        QVERIFY(questions.first().contains(QStringLiteral("Save the changes to Valley.QuorvaleSavedGame")));
        mzq::TmzqSavedGame fresh;
        QVERIFY(fresh.load(gamePath.toStdString()));
        QCOMPARE(fresh.currentYear(), savedYear);
    }

    // Escape and the box's close button mean "do not write" in every question: nothing is saved,
    // reloaded, reverted or closed, and no backup is made.
    void escapeAndCloseNeverWrite_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("how");
        for (const char* question : {"save", "save with nothing changed", "replace a changed file", "revert",
                                     "reload", "close with changes", "close a game that cannot be saved"})
            for (const char* how : {"Escape", "close button"})
                QTest::addRow("%s, %s", question, how) << QString::fromLatin1(question) << QString::fromLatin1(how);
    }
    void escapeAndCloseNeverWrite()
    {
        QFETCH(QString, question);
        QFETCH(QString, how);
        const bool cut = question == QStringLiteral("close a game that cannot be saved");
        if (cut)
            writeCutGame();
        const Bytes onDiskBefore = readFileBytes(gamePath.toStdString());
        TfrmEditor* editor = openedEditor(gamePath);
        editor->show();
        activate(editor);
        if (question != QStringLiteral("save with nothing changed"))
            typeInto(editor, TfrmEditor::fCurrentYear, QStringLiteral("1910"));
        Bytes expectedOnDisk = onDiskBefore;
        if (question == QStringLiteral("replace a changed file") || question == QStringLiteral("reload")) {
            expectedOnDisk = changeOnDisk(built.at.endYear, 1999);
            QTRY_VERIFY(editor->reloadBar()->isVisible());
        }
        const std::filesystem::file_time_type timeBefore = std::filesystem::last_write_time(gamePath.toStdString());
        mzqeditor::setAskHook({});
        TboxAnswerer answerer(how);
        bool closed = false;
        if (question.startsWith(QStringLiteral("save")) || question == QStringLiteral("replace a changed file")) {
            QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        } else if (question == QStringLiteral("revert")) {
            triggerMenuItem(editor, QStringLiteral("&Revert to File"));
        } else if (question == QStringLiteral("reload")) {
            editor->reloadBar()->findChild<QPushButton*>(QStringLiteral("btnReload"))->click();
        } else {
            closed = editor->close();
        }
        QVERIFY2(answerer.answered, "no question was asked");
        QVERIFY(!closed);
        QVERIFY(editor->isVisible());
        QCOMPARE(readFileBytes(gamePath.toStdString()), expectedOnDisk);
        QVERIFY(std::filesystem::last_write_time(gamePath.toStdString()) == timeBefore);
        QVERIFY(!anyBackup());
        if (question != QStringLiteral("save with nothing changed")) {
            QCOMPARE(editor->savedGame().currentYear(), 1910);
            QVERIFY(editor->isWindowModified());
        }
    }

    // A game that cannot be saved is not offered a save on closing: Discard or Cancel, and why.
    void closingAGameThatCannotBeSavedOffersNoSave()
    {
        writeCutGame();
        const Bytes cut = readFileBytes(gamePath.toStdString());
        TfrmEditor* editor = openedEditor(gamePath);
        QVERIFY(editor->gameLoaded());
        typeInto(editor, TfrmEditor::fCurrentMonth, QStringLiteral("5"));
        mzqeditor::setAskHook({});
        TboxAnswerer answerer(QStringLiteral("Discard"));
        QVERIFY(editor->close());
        QVERIFY(answerer.answered);
        QVERIFY2(answerer.text.contains(QStringLiteral("cannot be saved")), qPrintable(answerer.text));
        QVERIFY2(answerer.text.contains(QStringLiteral("not whole")), qPrintable(answerer.text));
        QCOMPARE(answerer.buttons.size(), 2);
        QVERIFY2(!answerer.buttons.join(QLatin1Char(' ')).contains(QStringLiteral("Save")),
                 qPrintable(answerer.buttons.join(QLatin1Char(' '))));
        QCOMPARE(readFileBytes(gamePath.toStdString()), cut);
    }

    // Ctrl+Z and Ctrl+Shift+Z in a field undo and redo the game's edits; the field always shows
    // the game's value and leaving it pushes nothing.
    void undoInAFieldActsOnTheGame()
    {
        TfrmEditor* editor = openedEditor(gamePath);
        editor->show();
        activate(editor);
        QLineEdit* year = editor->fieldEdit(TfrmEditor::fCurrentYear);
        typeInto(editor, TfrmEditor::fCurrentYear, QStringLiteral("1910"));
        QCOMPARE(editor->savedGame().currentYear(), 1910);
        QVERIFY(year->hasFocus());
        QTest::keyClick(year, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->savedGame().currentYear(), 1835);
        QCOMPARE(year->text(), QStringLiteral("1835"));
        QVERIFY(!editor->isWindowModified());
        QVERIFY(editor->changeSummary().isEmpty());
        // Leaving the field is no edit.
        QTest::keyClick(year, Qt::Key_Tab);
        QVERIFY(!year->hasFocus());
        QCOMPARE(editor->undoStack()->index(), 0);
        QVERIFY(!editor->isWindowModified());

        // Redo from another field; text typed but not yet taken is put back to the game's value.
        QLineEdit* month = editor->fieldEdit(TfrmEditor::fCurrentMonth);
        month->setFocus();
        QTest::keyClicks(month, QStringLiteral("7"));
        QTest::keyClick(month, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(editor->savedGame().currentYear(), 1910);
        QCOMPARE(year->text(), QStringLiteral("1910"));
        QCOMPARE(month->text(), QString::number(editor->savedGame().currentMonth()));
        QVERIFY(editor->isWindowModified());
        QCOMPARE(editor->changeSummary(), QStringList{QStringLiteral("Current year: 1835 \u2192 1910")});

        // An edit after an undo takes the undone one's place, and is no refusal.
        QTest::keyClick(month, Qt::Key_Z, Qt::ControlModifier);
        typeInto(editor, TfrmEditor::fCurrentMonth, QStringLiteral("9"));
        QCOMPARE(editor->savedGame().currentMonth(), 9);
        QVERIFY2(editor->fieldReason(TfrmEditor::fCurrentMonth)->text().isEmpty(),
                 qPrintable(editor->fieldReason(TfrmEditor::fCurrentMonth)->text()));
        QCOMPARE(editor->undoStack()->count(), 1);
    }

    // A layer a cut-short game does not hold shows an empty panel that says so, never the layer
    // shown before it; the pointer reads nothing there.
    void missingLayersShowThatTheyAreNotInTheFile()
    {
        writeCutGame();
        TfrmEditor* editor = openedEditor(gamePath);
        QVERIFY(editor->gameLoaded());
        editor->layerList()->setCurrentRow(16);
        QVERIFY(!editor->mapPanel()->imgMap->picture().isNull());
        editor->layerList()->setCurrentRow(17);
        QCOMPARE(editor->shownLayer(), 17);
        QVERIFY(editor->mapPanel()->imgMap->picture().isNull());
        const QString caption = editor->mapPanel()->pnlMapDesc->text();
        QCOMPARE(caption, QStringLiteral("Decoration: not in the file"));
        QVERIFY2(editor->statusText().contains(QStringLiteral("does not lie wholly within")), qPrintable(editor->statusText()));
        QVERIFY(editor->layerList()->item(17)->text().endsWith(QStringLiteral("(not in the file)")));
        QVERIFY(!editor->layerList()->item(16)->text().contains(QStringLiteral("not in the file")));
        // A paste there changes nothing.
        QApplication::clipboard()->setImage(greyPicture(kW, kW, 40));
        runPanelCommand(editor, 2);
        QTRY_COMPARE(editor->statusText(), QStringLiteral("Decoration is not in the file; nothing was changed"));
        QVERIFY(editor->mapPanel()->imgMap->picture().isNull());
        QCOMPARE(editor->undoStack()->count(), 0);
    }

    // Over the error picture of a refused paste the readout says there is no layer picture,
    // not the error picture's pixels.
    void readoutOverTheErrorPictureReadsNoCell()
    {
        TfrmEditor* editor = openedEditor(gamePath);
        editor->resize(900, 600);
        editor->showLayer(1);
        QApplication::clipboard()->setImage(greyPicture(kW + 1, kW + 1, 0));
        runPanelCommand(editor, 2);
        QTRY_COMPARE(editor->mapPanel()->imgMap->picture().width(), 601);
        TImage* picture = editor->mapPanel()->imgMap;
        const QPointF at = QPointF(picture->pictureRect().center());
        QMouseEvent move(QEvent::MouseMove, at, picture->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(picture, &move);
        QCOMPARE(editor->cellLabel()->text(), QStringLiteral("No valid layer picture is shown: no cell to read"));
    }

    // Every way a picture comes in takes it alike: the layer palette's indices, any other picture
    // (one with a palette in its own order too) by colour, a picture of the wrong size refused.
    void everyWayInTakesAPictureAlike_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("kind");
        for (const char* way : {"paste", "import", "image editor", "mzqsg layer import"})
            for (const char* kind : {"layer palette", "shuffled palette", "grey", "24-bit", "32-bit", "wrong size"})
                QTest::addRow("%s, %s", way, kind) << QString::fromLatin1(way) << QString::fromLatin1(kind);
    }
    void everyWayInTakesAPictureAlike()
    {
        QFETCH(QString, way);
        QFETCH(QString, kind);
        constexpr int kLayer = 4;
        // The cells wanted, 121 (whose colour is tinted) among them.
        QByteArray cells(kW * kW, '\0');
        for (int i = 0; i < kW * kW; ++i)
            cells[i] = char((i * 37 + 121) % 256);
        const QImage layerPicture = mzqmap::layerPictureOf(reinterpret_cast<const uint8_t*>(cells.constData()), kW);
        const QList<QRgb> colours = layerPicture.colorTable();
        QImage picture;
        if (kind == QStringLiteral("layer palette")) {
            picture = layerPicture;
        } else if (kind == QStringLiteral("shuffled palette")) {
            // Entry j holds the colour of value (7 j + 3) mod 256.
            picture = QImage(kW, kW, QImage::Format_Indexed8);
            QList<QRgb> shuffled(256);
            std::array<int, 256> entryOf{};
            for (int j = 0; j < 256; ++j) {
                shuffled[j] = colours[(7 * j + 3) % 256];
                entryOf[size_t((7 * j + 3) % 256)] = j;
            }
            picture.setColorTable(shuffled);
            for (int i = 0; i < kW * kW; ++i)
                picture.setPixel(i % kW, i / kW, uint(entryOf[uint8_t(cells[i])]));
        } else if (kind == QStringLiteral("grey")) {
            picture = QImage(kW, kW, QImage::Format_Grayscale8);
            for (int i = 0; i < kW * kW; ++i)
                picture.scanLine(i / kW)[i % kW] = uchar(cells[i]);
        } else if (kind == QStringLiteral("wrong size")) {
            picture = greyPicture(kW + 1, kW + 1, 3).convertToFormat(QImage::Format_RGB888);
        } else {
            picture = layerPicture.convertToFormat(kind == QStringLiteral("24-bit") ? QImage::Format_RGB888
                                                                                     : QImage::Format_ARGB32);
        }
        const QString file = QString::fromStdString(dir->file("incoming.png"));
        QFile::remove(file);
        QVERIFY(picture.save(file, "PNG"));
        const bool refused = kind == QStringLiteral("wrong size");
        const Bytes before = layerOf(editorGameOnDisk(), kLayer);

        Bytes taken;
        if (way == QStringLiteral("mzqsg layer import")) {
            const QString out = QString::fromStdString(dir->file("imported.QuorvaleSavedGame"));
            QFile::remove(out);
            QProcess tool;
            tool.start(QStringLiteral(MZQSG_TOOL), {QStringLiteral("layer"), QStringLiteral("import"), gamePath,
                                                    QString::number(kLayer), file, QStringLiteral("-o"), out});
            QVERIFY(tool.waitForFinished(30000));
            QCOMPARE(tool.exitCode(), refused ? 1 : 0);
            if (refused) {
                QVERIFY(!QFileInfo::exists(out));
                return;
            }
            mzq::TmzqSavedGame sg;
            QVERIFY(sg.load(out.toStdString()));
            taken = layerOf(sg, kLayer);
        } else {
            TfrmEditor* editor = openedEditor(gamePath);
            editor->showLayer(kLayer);
            if (way == QStringLiteral("paste")) {
                QApplication::clipboard()->setImage(picture);
                runPanelCommand(editor, 2);
                QTRY_VERIFY(refused ? editor->mapPanel()->imgMap->picture().width() == 601
                                    : editor->undoStack()->count() == 1);
            } else if (way == QStringLiteral("import")) {
                nextFile = file;
                triggerMenuItem(editor, QStringLiteral("I&mport Layer Picture\u2026"));
            } else {
                useStandInImageEditor(file);
                runPanelCommand(editor, 1);  // copy and launch editor
                QTRY_VERIFY_WITH_TIMEOUT(editor->statusText().contains(refused ? QStringLiteral("refused")
                                                                               : QStringLiteral("Took the picture")),
                                         10000);
                TfrmEditor::setImageEditorProgram(QString());
            }
            QCOMPARE(editor->undoStack()->count(), refused ? 0 : 1);
            taken = layerOf(editor->savedGame(), kLayer);
        }
        QCOMPARE(taken, refused ? before : Bytes(cells.begin(), cells.end()));
    }

    // A BMP that holds all its pixel data comes in by colour; one cut short is refused with the
    // reason and changes no cell, whether it is pasted (another program's BMP on the clipboard) or
    // imported: the toolkit's reader would fill the missing rows with whatever memory held.
    void aBmpComesInWholeOrNotAtAll_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("whole");
        for (const char* way : {"paste", "import"})
            for (const bool whole : {true, false})
                QTest::addRow("%s, %s", way, whole ? "whole" : "cut short") << QString::fromLatin1(way) << whole;
    }
    void aBmpComesInWholeOrNotAtAll()
    {
        QFETCH(QString, way);
        QFETCH(bool, whole);
        constexpr int kLayer = 5;
        const QImage picture = greyPicture(kW, kW, 90).convertToFormat(QImage::Format_RGB888);
        QByteArray bmp;
        {
            QBuffer buffer(&bmp);
            QVERIFY(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "BMP"));
        }
        if (!whole)
            bmp.chop(bmp.size() / 3);
        TfrmEditor* editor = openedEditor(gamePath);
        editor->showLayer(kLayer);
        const Bytes before = layerOf(editor->savedGame(), kLayer);
        if (way == QStringLiteral("paste")) {
            auto* offered = new QMimeData;
            offered->setData(QStringLiteral("image/bmp"), bmp);
            QApplication::clipboard()->setMimeData(offered);
            runPanelCommand(editor, 2);
        } else {
            const QString file = QString::fromStdString(dir->file("incoming.bmp"));
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bmp) == bmp.size());
            out.close();
            nextFile = file;
            triggerMenuItem(editor, QStringLiteral("I&mport Layer Picture\u2026"));
            if (!whole)
                QVERIFY2(editor->statusText().contains(QStringLiteral("before its pixel data does")),
                         qPrintable(editor->statusText()));
        }
        if (whole) {
            QTRY_COMPARE(editor->undoStack()->count(), 1);
            const Bytes taken = layerOf(editor->savedGame(), kLayer);
            for (size_t i = 0; i < taken.size(); ++i)
                QCOMPARE(int(taken[i]), int(uint8_t(qBlue(picture.pixel(int(i % kW), int(i / kW))))));
        } else {
            QCOMPARE(editor->undoStack()->count(), 0);
            QCOMPARE(layerOf(editor->savedGame(), kLayer), before);
        }
    }

    // Saving over a file another program changed lists what the save puts back of that change
    // apart from the player's own edits, before the player agrees; where the two touch different
    // facts, the other program's change can be taken in and the edits applied to it again.
    void savingOverAChangedFileTellsWhatItPutsBack_data()
    {
        QTest::addColumn<QString>("myField");  // the field the player changes
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("yearOnDisk");   // after the answer
        QTest::addColumn<int>("monthOnDisk");
        QTest::newRow("another fact, cancel") << "month" << "Cancel" << 1890 << 3;
        QTest::newRow("another fact, save over it") << "month" << "Save over it" << 1835 << 9;
        QTest::newRow("another fact, re-apply") << "month" << "Reload and re-apply my edits" << 1890 << 9;
        QTest::newRow("the same fact, save over it") << "year" << "Save over it" << 1883 << 3;
    }
    void savingOverAChangedFileTellsWhatItPutsBack()
    {
        QFETCH(QString, myField);
        QFETCH(QString, answer);
        QFETCH(int, yearOnDisk);
        QFETCH(int, monthOnDisk);
        const bool sameFact = myField == QStringLiteral("year");
        TfrmEditor* editor = openedEditor(gamePath);
        editor->show();
        activate(editor);
        if (sameFact)
            typeInto(editor, TfrmEditor::fCurrentYear, QStringLiteral("1883"));
        else
            typeInto(editor, TfrmEditor::fCurrentMonth, QStringLiteral("9"));
        QProcess other;
        other.start(QStringLiteral(MZQSG_TOOL), {QStringLiteral("set"), gamePath, QStringLiteral("--current-year"),
                                                 QStringLiteral("1890"), QStringLiteral("--no-backup")});
        QVERIFY(other.waitForFinished(30000));
        QCOMPARE(other.exitCode(), 0);
        std::filesystem::last_write_time(gamePath.toStdString(),
                                         std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
        QTRY_VERIFY(editor->reloadBar()->isVisible());
        editor->reloadBar()->findChild<QPushButton*>(QStringLiteral("btnKeep"))->click();

        mzqeditor::setAskHook({});
        // Re-applying leads to the ordinary summary of the edits, which is agreed to.
        TboxAnswerer answerer(answer.startsWith(QStringLiteral("Reload")) ? QStringList{answer, QStringLiteral("Save")}
                                                                           : QStringList{answer});
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(answerer.answered);
        const QString asked = answerer.texts.first();
        if (sameFact) {
            QVERIFY2(asked.contains(QStringLiteral("Current year on disk 1890 \u2192 1883")), qPrintable(asked));
            QVERIFY2(asked.contains(QStringLiteral("Your edits:\nCurrent year: 1835 \u2192 1883")), qPrintable(asked));
        } else {
            QVERIFY2(asked.contains(QStringLiteral("Current year on disk 1890 \u2192 1835")), qPrintable(asked));
            QVERIFY2(asked.contains(QStringLiteral("Your edits:\nCurrent month: 3 \u2192 9")), qPrintable(asked));
        }
        mzq::TmzqSavedGame fresh;
        QVERIFY(fresh.load(gamePath.toStdString()));
        QCOMPARE(fresh.currentYear(), yearOnDisk);
        QCOMPARE(fresh.currentMonth(), monthOnDisk);
        if (answer.startsWith(QStringLiteral("Reload"))) {
            QCOMPARE(answerer.texts.size(), 2);
            QVERIFY2(answerer.texts.at(1).contains(QStringLiteral("Current month: 3 \u2192 9")),
                     qPrintable(answerer.texts.at(1)));
            QVERIFY(!answerer.texts.at(1).contains(QStringLiteral("Current year")));
            QVERIFY(!editor->isWindowModified());
        }
        QCOMPARE(editor->isWindowModified(), answer == QStringLiteral("Cancel"));
    }

    // The re-apply button is offered only where the player's edits and the other program's
    // change touch different facts.
    void reapplyIsOfferedOnlyForEditsElsewhere()
    {
        TfrmEditor* editor = openedEditor(gamePath);
        typeInto(editor, TfrmEditor::fCurrentYear, QStringLiteral("1883"));
        changeOnDisk(built.at.currentYear, 1890);
        mzqeditor::setAskHook({});
        {
            TboxAnswerer answerer(QStringLiteral("Escape"));
            QVERIFY(!editor->save());
            QVERIFY(answerer.answered);
            QVERIFY2(!answerer.buttons.contains(QStringLiteral("Reload and re-apply my edits")),
                     qPrintable(answerer.buttons.join(QLatin1Char(','))));
        }
        editor->undoStack()->undo();
        typeInto(editor, TfrmEditor::fCurrentMonth, QStringLiteral("9"));
        TboxAnswerer answerer(QStringLiteral("Escape"));
        QVERIFY(!editor->save());
        QVERIFY(answerer.buttons.contains(QStringLiteral("Reload and re-apply my edits")));
        QCOMPARE(editor->savedGame().currentYear(), 1835);
    }

    // The map view as a player moves about it: Ctrl+wheel zooms around the pointer (the cell
    // under it stays under it), the zoom buttons keep the centre, 8x and 16x are there, the middle
    // button and Space with the left button drag the view, and the readout follows the pointer
    // when the view moves under it.
    void mapViewZoomsAndPansAroundThePointer()
    {
        constexpr int32_t kBig = 128;  // at 8x and 16x larger than the view every way
        writeGame(buildSavedGame(gameWithLayers(kBig)).bytes);
        TfrmEditor* editor = openedEditor(gamePath);
        editor->resize(1000, 700);
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        activate(editor);
        editor->showLayer(1);
        QScrollArea* view = editor->mapView();
        QWidget* viewport = view->viewport();
        TmapNavigator* navigator = editor->mapNavigator();
        auto cellUnder = [&](const QPoint& at) {
            QPointF cell;
            return navigator->cellAt(at, cell) ? QPoint(int(cell.x()), int(cell.y())) : QPoint(-1, -1);
        };
        auto wheel = [&](const QPoint& at, int delta) {
            QWheelEvent e(QPointF(at), QPointF(viewport->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &e);
        };
        // Ctrl+wheel steps up through the factors to 16x.
        for (int step = 0; step < 6 && editor->zoom() != TfrmEditor::Zoom::x16; ++step)
            wheel(viewport->rect().center(), 120);
        QCOMPARE(editor->zoom(), TfrmEditor::Zoom::x16);
        QCOMPARE(editor->mapPanel()->size(), QSize(16 * kBig, 16 * kBig + 28));
        // Around the pointer: the cell under it stays under it, out and in again.
        const QPoint pointer = viewport->rect().center() + QPoint(97, -61);
        const QPoint under = cellUnder(pointer);
        wheel(pointer, -120);
        QCOMPARE(editor->zoom(), TfrmEditor::Zoom::x8);
        QCOMPARE(cellUnder(pointer), under);
        wheel(pointer, 120);
        QCOMPARE(editor->zoom(), TfrmEditor::Zoom::x16);
        QCOMPARE(cellUnder(pointer), under);
        wheel(pointer, -120);

        // A zoom button keeps the cell at the centre.
        const QPoint centreCell = cellUnder(navigator->viewCentre());
        triggerMenuItem(editor, QStringLiteral("1&6\u00d7"));
        QCOMPARE(editor->zoom(), TfrmEditor::Zoom::x16);
        QCOMPARE(cellUnder(navigator->viewCentre()), centreCell);

        // Dragging with the middle button moves the view with the pointer; so does Space + left.
        const QPoint scrollBefore(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
        TImage* picture = editor->mapPanel()->imgMap;
        const QPoint from = picture->mapFrom(viewport, viewport->rect().center());
        QTest::mousePress(picture, Qt::MiddleButton, {}, from);
        QTest::mouseMove(picture, from + QPoint(-50, -30));
        QTest::mouseRelease(picture, Qt::MiddleButton, {}, from + QPoint(-50, -30));
        QCOMPARE(QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()),
                 scrollBefore + QPoint(50, 30));
        view->setFocus();
        QTest::keyPress(view, Qt::Key_Space);
        const QPoint from2 = picture->mapFrom(viewport, viewport->rect().center());
        QTest::mousePress(picture, Qt::LeftButton, {}, from2);
        QTest::mouseMove(picture, from2 + QPoint(20, 10));
        QTest::mouseRelease(picture, Qt::LeftButton, {}, from2 + QPoint(20, 10));
        QTest::keyRelease(view, Qt::Key_Space);
        QCOMPARE(QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()),
                 scrollBefore + QPoint(30, 20));
        QCOMPARE(editor->undoStack()->count(), 0);  // a drag of the view changes no cell

        // The readout follows the pointer when the view scrolls under it.
        const QPoint still = viewport->rect().center();
        QCursor::setPos(viewport->mapToGlobal(still));
        view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() + 16 * 3);
        const QPoint cell = cellUnder(still);
        QCOMPARE(editor->cellLabel()->text(),
                 QStringLiteral("%1, %2: %3").arg(cell.x()).arg(cell.y()).arg(layerCell(1, cell.y() * kBig + cell.x())));
    }
};

QTEST_MAIN(TestGameEditor)
#include "tst_gameEditor.moc"
