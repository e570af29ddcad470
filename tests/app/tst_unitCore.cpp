// The main window on the offscreen platform: start-up, the facts it shows, the list of the
// folder's saved games, the banner's open dialog and the queued status messages.
#include <QDir>
#include <functional>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QSignalBlocker>
#include <QMouseEvent>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "savedGameBuilder.h"
#include "testSupport.h"
#include "unitCore.h"
#include "unitMZQSavedGame.h"

using namespace mzqtest;

namespace {

const QString kHint = QStringLiteral("Click on the banner text to select a saved game");
const QString kExtension =
    QString::fromLatin1(mzq::kSavedGameExtension.data(), qsizetype(mzq::kSavedGameExtension.size()));
const char* const kValueLabels[] = {"lblScenarioXML", "lblScenarioName", "lblMapSize",  "lblDifficulty",
                                    "lblStartYear",   "lblEndYear",      "lblCurrentDate", "lblPlayer0",
                                    "lblPlayer1",     "lblPlayer2",      "lblPlayer3"};

// A path as the window takes and shows it: in the system's separators ('\\' on Windows).
QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A path as the test support's file helpers take it: the file system's bytes, UTF-8 on Windows.
std::string fileArg(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

std::filesystem::path fsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(fileArg(path));
#endif
}

SavedGameDescription gameNamed(const std::string& scenarioName)
{
    SavedGameDescription d;
    d.scenarioName = scenarioName;
    return d;
}

QString writeGame(const QString& folder, const QString& fileName, const SavedGameDescription& d = {})
{
    const QString path = native(folder + u'/' + fileName);
    writeFile(fileArg(path), buildSavedGame(d).bytes);
    return path;
}

QString text(const TfrmCore& w, const char* name)
{
    const auto* label = w.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

QString statusText(const TfrmCore& w)
{
    return w.statusBarControl()->currentMessage();
}

QStringList entryTexts(const TfrmCore& w)
{
    QStringList texts;
    for (int i = 0; i < w.savedGameList()->count(); ++i)
        texts << w.savedGameList()->item(i)->text();
    return texts;
}

int selectedRow(const TfrmCore& w)
{
    const QList<QListWidgetItem*> selected = w.savedGameList()->selectedItems();
    return selected.isEmpty() ? -1 : w.savedGameList()->row(selected.constFirst());
}

// The entries a folder's list should hold, in the list's order: by file name without regard to
// letter case (names that differ only in case in their exact order), whatever order the file
// system lists the folder in. expected maps each file name that belongs in the list to its entry text.
QStringList entriesInListOrder(const QString& folder, const std::map<QString, QString>& expected)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString name = it.nextFileInfo().fileName();
        if (expected.count(name))
            names << name;
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int byName = a.compare(b, Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : a < b;
    });
    QStringList texts;
    for (const QString& name : names)
        texts << expected.at(name);
    return texts;
}

void showAndWait(TfrmCore& w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

// A click of the left button on a list entry, as the user makes it.
void clickEntry(TfrmCore& w, int row)
{
    QListWidget* list = w.savedGameList();
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// Drags urls over the window and drops them there, as a file manager does.
bool dropUrls(TfrmCore& w, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(w.width() / 2, w.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &drop);
    return drop.isAccepted();
}

void drainFeedback(TfrmCore& w)
{
    while (!w.messages().isEmpty())
        w.tmrFeedbackTimer();
}

}  // namespace

class TestUnitCore : public QObject {
    Q_OBJECT

private slots:
    void startWithoutArgument_data();
    void startWithoutArgument();
    void goodGameFactsAndFeedback();
    void openFromEveryEntryPoint_data();
    void openFromEveryEntryPoint();
    void controlsAndLayout();
    void valueLabelsShowTextAsWritten();

    void feedbackTimerRule();
    void feedbackIgnoresNonPositiveSeconds();

    void listOfFolder();
    void entryTextEndsAtTheFirstQuorva();
    void clickInTheMiddleOfRebuildAddsNothingTwice();
    void secondRebuildInTheMiddleTakesOver();

    void mapSizeTexts_data();
    void mapSizeTexts();
    void playerNames();

    void openDialogSettings();
    void openDialogStartFolder_data();
    void openDialogStartFolder();

    void rebuildInterruptedByFailingLoad();
    void failedLoadSaysWhy_data();
    void failedLoadSaysWhy();
    void damagedGameSaysWhere();
    void nameNotValidUtf8OpensFromListAndDrop();
    void shownGameFollowsItsFile();
    void listFollowsFolder();
    void keysReloadAndOpen();
    void longEntryShowsTooltip();
    void listIsSortedAndHighlightsTheGameShown();
    void manyNamesOfMixedCaseAndScriptKeepTheOrder();
    void pendingEventsAreHandledAfterEveryEntry();
    void returnOpensTheCurrentEntry();
    void listWidensByDraggingItsEdge();

private:
    QTemporaryDir Ftmp;
};

void TestUnitCore::startWithoutArgument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no argument") << QStringList{};
    QTest::newRow("empty first argument") << QStringList{QString(), QStringLiteral("ignored")};
}

void TestUnitCore::startWithoutArgument()
{
    QFETCH(QStringList, arguments);
    TfrmCore w(arguments);
    QCOMPARE(text(w, "lblFilename"), QStringLiteral("NO FILE LOADED"));
    for (const char* name : kValueLabels)
        QVERIFY2(text(w, name).isEmpty(), name);
    QCOMPARE(w.savedGameList()->count(), 0);
    QCOMPARE(w.filePath(), QString());
    QCOMPARE(statusText(w), kHint);
    QVERIFY(w.feedbackTimer()->isActive());
    QCOMPARE(w.feedbackTimer()->interval(), 10000);
    QVERIFY(!w.savedGame().loaded());
}

void TestUnitCore::goodGameFactsAndFeedback()
{
    QTemporaryDir dir;
    SavedGameDescription d;
    d.scenarioXML = "Harbour.xml";
    d.scenarioName = "Harbour Lines";
    d.players = {PlayerSlot{3, 4, "Ada", 7}, PlayerSlot{1, 4, "Bot Bob", 8}, PlayerSlot{}, PlayerSlot{}};
    d.financials = {FinancialRecord{}, FinancialRecord{}};
    d.startYear = 1840;
    d.endYear = 1920;
    d.currentMonth = 11;
    d.currentYear = 1861;
    d.mapWidth = 8;
    const QString path = writeGame(dir.path(), QStringLiteral("Harbour.QuorvaleSavedGame"), d);
    writeGame(dir.path(), QStringLiteral("Other.QuorvaleSavedGame"));

    TfrmCore w({path});
    QCOMPARE(text(w, "lblFilename"), QStringLiteral("Harbour.QuorvaleSavedGame"));
    QCOMPARE(text(w, "lblScenarioXML"), QStringLiteral("Harbour.xml"));
    QCOMPARE(text(w, "lblScenarioName"), QStringLiteral("Harbour Lines"));
    QCOMPARE(text(w, "lblMapSize"), QStringLiteral("8px X 8px (0)"));
    QCOMPARE(text(w, "lblDifficulty"), QStringLiteral("Tycoon"));
    QCOMPARE(text(w, "lblPlayer0"), QStringLiteral("Ada"));
    QCOMPARE(text(w, "lblPlayer1"), QStringLiteral("Bot Bob"));
    QCOMPARE(text(w, "lblPlayer2"), QString());
    QCOMPARE(text(w, "lblStartYear"), QStringLiteral("Start year : 1840"));
    QCOMPARE(text(w, "lblEndYear"), QStringLiteral("End year : 1920"));
    QCOMPARE(text(w, "lblCurrentDate"), QStringLiteral("Progress : 11/1861"));
    QCOMPARE(w.filePath(), native(dir.path() + u'/'));
    QVERIFY(!w.filePathChanged());

    QCOMPARE(entryTexts(w), (QStringList{QStringLiteral("Harbour"), QStringLiteral("Other")}));
    QCOMPARE(selectedRow(w), 0);  // the game shown

    QCOMPARE(statusText(w), QStringLiteral("Successful load | ") + kHint);
    QCOMPARE(w.getFeedbackText(), statusText(w));
    // The hint rides on the interval of the message that started the timer.
    QCOMPARE(w.feedbackTimer()->interval(), 3000);
    w.tmrFeedbackTimer();
    QCOMPARE(statusText(w), kHint);
    QCOMPARE(w.feedbackTimer()->interval(), 3000);
    QVERIFY(w.feedbackTimer()->isActive());
    w.tmrFeedbackTimer();
    QCOMPARE(statusText(w), QString());
    QVERIFY(!w.feedbackTimer()->isActive());
}

// Where a game is opened from.
enum class Entry { start, dialog, drop, listClick, listKey };
Q_DECLARE_METATYPE(Entry)

void TestUnitCore::openFromEveryEntryPoint_data()
{
    // Folder A holds A1 (shown first, unless the row starts the window), second (extension in lower
    // case), Third (".Quorva" twice), Gone (removed once listed, where a row says so), Bad (not a
    // saved game) and notes.txt (not listed); folder B holds B1 and B2.
    // target: "A/name" or "B/name", "rel:name" (a name in A, with A as the working folder),
    // "url:text" (a dropped address), or empty (the dialog cancelled).
    // banner: the file name shown; empty when the load fails; "=" when nothing may change.
    // list: the folder the list shows afterwards, "A", "B", or "" for none.
    // selection: "none", "target" (the target's entry) or "kept" (as before).
    // status: the status text; %P is the path tried, %H the start-up hint, %R the reason of a failed
    // load: "Load file : File not found.  Check filename : " with the absolute path tried, or, for a
    // file that is there, the saved-game check's.
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("preselect");
    QTest::addColumn<bool>("removeTarget");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("status");

    const QString ok = QStringLiteral("Successful load");
    const QString failed = QStringLiteral("Load failed | Failed to load %P | %R");
    const QString okAtStart = ok + QStringLiteral(" | %H");
    const QString failedAtStart = failed + QStringLiteral(" | %H");
    const QString a1 = QStringLiteral("A1.QuorvaleSavedGame");
    const QString b1 = QStringLiteral("B1.QuorvaleSavedGame");
    const QString second = QStringLiteral("second.quorvalesavedgame");
    const QString third = QStringLiteral("Third.Quorva.x.QuorvaleSavedGame");

    QTest::newRow("start, a saved game") << Entry::start << "A/" + a1 << "" << false << a1 << "A1" << "A"
                                         << "target" << okAtStart;
    QTest::newRow("start, a missing file") << Entry::start << "A/absent.QuorvaleSavedGame" << "" << false << ""
                                           << "" << "" << "none" << failedAtStart;
    QTest::newRow("start, a name relative to the working folder")
        << Entry::start << "rel:" + second << "" << false << second << "second" << "A" << "target" << okAtStart;

    QTest::newRow("dialog, the same folder: rebuilt, the game shown selected")
        << Entry::dialog << "A/" + a1 << second << false << a1 << "A1" << "A" << "target" << ok;
    QTest::newRow("dialog, another folder") << Entry::dialog << "B/" + b1 << "" << false << b1 << "B1" << "B"
                                            << "target" << ok;
    QTest::newRow("dialog, not a saved game") << Entry::dialog << "A/Bad.QuorvaleSavedGame" << "" << false << ""
                                              << "" << "A" << "kept" << failed;
    QTest::newRow("dialog, cancelled") << Entry::dialog << "" << second << false << "=" << "" << "A" << "kept"
                                       << "";

    QTest::newRow("drop, another folder") << Entry::drop << "B/" + b1 << "" << false << b1 << "B1" << "B"
                                          << "target" << ok;
    QTest::newRow("drop, not a saved game") << Entry::drop << "A/notes.txt" << "" << false << "" << "" << "A"
                                            << "kept" << failed;
    QTest::newRow("drop, not a local file")
        << Entry::drop << "url:https://example.invalid/game.QuorvaleSavedGame" << "" << false << "" << "" << "A"
        << "kept" << failed;

    QTest::newRow("list, extension in lower case") << Entry::listClick << "A/" + second << "" << false << second
                                                   << "second" << "A" << "target" << ok;
    QTest::newRow("list, \".Quorva\" twice") << Entry::listClick << "A/" + third << "" << false << third << "Third"
                                             << "A" << "target" << ok;
    QTest::newRow("list, by keyboard") << Entry::listKey << "A/" + third << "" << false << third << "Third" << "A"
                                       << "target" << ok;
    QTest::newRow("list, file removed after listing: the entry stays")
        << Entry::listClick << "A/Gone.QuorvaleSavedGame" << "" << true << "" << "" << "A" << "target" << failed;
}

void TestUnitCore::openFromEveryEntryPoint()
{
    QFETCH(Entry, entry);
    QFETCH(QString, target);
    QFETCH(QString, preselect);
    QFETCH(bool, removeTarget);
    QFETCH(QString, banner);
    QFETCH(QString, scenario);
    QFETCH(QString, list);
    QFETCH(QString, selection);
    QFETCH(QString, status);

    QTemporaryDir dirA;
    QTemporaryDir dirB;
    const QString folderA = native(dirA.path() + u'/');
    const QString folderB = native(dirB.path() + u'/');
    for (const char* name : {"A1", "second", "Third.Quorva.x", "Gone"}) {
        const QString fileName = QLatin1String(name) + (QLatin1String(name) == "second" ? kExtension.toLower() : kExtension);
        writeGame(dirA.path(), fileName, gameNamed(QString(QLatin1String(name)).section(u'.', 0, 0).toStdString()));
    }
    writeFile(QFile::encodeName(folderA + QStringLiteral("Bad.QuorvaleSavedGame")).toStdString(),
              Bytes{'n', 'o', 't', ' ', 'a', ' ', 'g', 'a', 'm', 'e'});
    writeFile(QFile::encodeName(folderA + QStringLiteral("notes.txt")).toStdString(), Bytes{'h', 'i'});
    writeGame(dirB.path(), QStringLiteral("B1.QuorvaleSavedGame"), gameNamed("B1"));
    writeGame(dirB.path(), QStringLiteral("B2.QuorvaleSavedGame"), gameNamed("B2"));
    const std::map<QString, QStringList> listOf = {
        {QStringLiteral("A"), {"A1", "Bad", "Gone", "second", "Third"}},
        {QStringLiteral("B"), {"B1", "B2"}},
        {QString(), {}},
    };

    // The path the entry point hands over, as the user would see it in a message.
    QString path;
    if (target.startsWith(QStringLiteral("A/")))
        path = folderA + target.mid(2);
    else if (target.startsWith(QStringLiteral("B/")))
        path = folderB + target.mid(2);
    else if (target.startsWith(QStringLiteral("rel:")))
        path = target.mid(4);
    else if (target.startsWith(QStringLiteral("url:")))
        path = target.mid(4);
    const QString targetName = QString(target).remove(QStringLiteral("rel:")).section(u'/', -1);
    auto rowOf = [](const TfrmCore& w, const QString& fileName) {
        for (int i = 0; i < w.savedGameList()->count(); ++i) {
            if (TfrmCore::entryFileName(w.savedGameList()->item(i)) == fileName)
                return i;
        }
        return -1;
    };

    std::unique_ptr<TfrmCore> w;
    if (entry == Entry::start) {
        const QString before = QDir::currentPath();
        if (target.startsWith(QStringLiteral("rel:")))
            QVERIFY(QDir::setCurrent(dirA.path()));
        w = std::make_unique<TfrmCore>(QStringList{path});
        QDir::setCurrent(before);
    } else {
        w = std::make_unique<TfrmCore>(QStringList{folderA + QStringLiteral("A1.QuorvaleSavedGame")});
        showAndWait(*w);
        if (!preselect.isEmpty())
            clickEntry(*w, rowOf(*w, preselect));
        drainFeedback(*w);
    }
    // What the window held before the entry point was used (nothing, at start-up).
    const bool started = entry == Entry::start;
    const QString bannerBefore = text(*w, "lblFilename");
    const QStringList entriesBefore = started ? QStringList() : entryTexts(*w);
    const int selectedBefore = started ? -1 : selectedRow(*w);
    const QString folderBefore = started ? QString() : w->filePath();
    const QString statusBefore = statusText(*w);
    if (removeTarget)
        QVERIFY(QFile::remove(path));

    switch (entry) {
    case Entry::start:
        break;
    case Entry::dialog: {
        bool asked = false;
        w->setOpenDialogHook([&] {
            asked = true;
            return path;
        });
        QTest::mouseClick(w->findChild<QLabel*>(QStringLiteral("lblFilename")), Qt::LeftButton);
        QVERIFY(asked);
        break;
    }
    case Entry::drop:
        QVERIFY(dropUrls(*w, {target.startsWith(QStringLiteral("url:")) ? QUrl(path) : QUrl::fromLocalFile(path)}));
        break;
    case Entry::listClick:
        clickEntry(*w, rowOf(*w, targetName));
        break;
    case Entry::listKey: {
        // From the entry next to the target, one key press away.
        const int row = rowOf(*w, targetName);
        const bool fromAbove = row > 0;
        clickEntry(*w, fromAbove ? row - 1 : row + 1);
        drainFeedback(*w);
        w->savedGameList()->setFocus();
        QTest::keyClick(w->savedGameList(), fromAbove ? Qt::Key_Down : Qt::Key_Up);
        break;
    }
    }

#ifdef Q_OS_WIN  // the file system's full name there, with "." and doubled separators gone
    const QString absolute = native(QFileInfo(path).absoluteFilePath());
#else
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
#endif
    const QString reason = QFileInfo::exists(absolute)
                               ? QStringLiteral("Load : Is saved game check failed : Not an MZQ saved game")
                               : QStringLiteral("Load file : File not found.  Check filename : ") + absolute;
    const QString expectedStatus = QString(status)
                                       .replace(QStringLiteral("%P"), path)
                                       .replace(QStringLiteral("%H"), kHint)
                                       .replace(QStringLiteral("%R"), reason);
    if (banner == QStringLiteral("=")) {
        QCOMPARE(text(*w, "lblFilename"), bannerBefore);
        QVERIFY(w->savedGame().loaded());
        QCOMPARE(entryTexts(*w), entriesBefore);
        QCOMPARE(selectedRow(*w), selectedBefore);
        QCOMPARE(statusText(*w), statusBefore);
        return;
    }
    if (banner.isEmpty()) {
        // A failed load leaves the window reset; the folder, the list and its selection stay.
        QCOMPARE(text(*w, "lblFilename"), QStringLiteral("NO FILE LOADED"));
        for (const char* name : kValueLabels)
            QVERIFY2(text(*w, name).isEmpty(), name);
        QVERIFY(!w->savedGame().loaded());
        QCOMPARE(w->filePath(), folderBefore);
        QCOMPARE(entryTexts(*w), entriesBefore);
    } else {
        QCOMPARE(text(*w, "lblFilename"), banner);
        QCOMPARE(text(*w, "lblScenarioName"), scenario);
        QVERIFY(w->savedGame().loaded());
        QCOMPARE(w->filePath(), list == QStringLiteral("B") ? folderB : folderA);
        QVERIFY(!w->filePathChanged());
        if (entry == Entry::listClick || entry == Entry::listKey)
            QCOMPARE(entryTexts(*w), entriesBefore);  // not rebuilt
    }
    QStringList entries = entryTexts(*w);
    entries.sort(Qt::CaseInsensitive);
    QCOMPARE(entries, listOf.at(list));
    if (selection == QStringLiteral("none"))
        QCOMPARE(selectedRow(*w), -1);
    else if (selection == QStringLiteral("target"))
        QCOMPARE(selectedRow(*w), rowOf(*w, targetName));
    else
        QCOMPARE(selectedRow(*w), selectedBefore);
    QCOMPARE(statusText(*w), expectedStatus);

    // The first message fixes the interval; one message leaves per tick.
    const int interval = banner.isEmpty() ? 5000 : 3000;
    for (qsizetype left = w->messages().size() - 1; left >= 0; --left) {
        QCOMPARE(w->feedbackTimer()->interval(), interval);
        w->tmrFeedbackTimer();
        QCOMPARE(w->messages().size(), left);
        QCOMPARE(w->feedbackTimer()->isActive(), left > 0);
    }
    QCOMPARE(statusText(*w), QString());

    // The list still opens its games afterwards, with the selection kept.
    if (!entries.isEmpty() && !started) {
        const int row = rowOf(*w, QStringLiteral("A1.QuorvaleSavedGame"));
        if (row >= 0) {
            clickEntry(*w, row);
            QCOMPARE(text(*w, "lblScenarioName"), QStringLiteral("A1"));
            QCOMPARE(selectedRow(*w), row);
        }
    }
}

void TestUnitCore::controlsAndLayout()
{
    TfrmCore w({});
    showAndWait(w);
    QCOMPARE(w.objectName(), QStringLiteral("frmCore"));
    QCOMPARE(w.windowTitle(), QStringLiteral("MZQ Saved Game Inspector"));
    QCOMPARE(w.size(), QSize(485, 442));
    QCOMPARE(w.minimumSize(), QSize(485, 442));
    QCOMPARE(w.font().pixelSize(), 11);
    QCOMPARE(w.feedbackTimer()->objectName(), QStringLiteral("tmrFeedback"));

    struct Place {
        const char* name;
        QRect rect;
    };
    const Place docked[] = {
        {"pnlFilename", {0, 0, 485, 40}},
        {"lbSGs", {0, 40, 165, 378}},
        {"pnlCommon", {165, 40, 320, 378}},
        {"sbCore", {0, 418, 485, 24}},
    };
    for (const Place& p : docked) {
        const auto* widget = w.findChild<QWidget*>(QLatin1String(p.name));
        QVERIFY2(widget, p.name);
        QCOMPARE(QRect(widget->mapTo(&w, QPoint(0, 0)), widget->size()), p.rect);
    }
    const auto* banner = w.findChild<QLabel*>(QStringLiteral("lblFilename"));
    QCOMPARE(banner->geometry(), QRect(8, 7, 485 - 16, 40 - 13));
    QCOMPARE(banner->font().pixelSize(), 19);

    struct Heading {
        const char* name;
        int top;
        const char* text;
    };
    const Heading headings[] = {
        {"lbl002", 12, "Scenario Filename"}, {"lbl003", 56, "Scenario Name"}, {"lbl004", 100, "Map Size"},
        {"lbl005", 144, "Difficulty Level"}, {"lbl007", 188, "Timeline"},     {"lbl006", 272, "Players"},
    };
    for (const Heading& h : headings) {
        const auto* label = w.findChild<QLabel*>(QLatin1String(h.name));
        QVERIFY2(label, h.name);
        QCOMPARE(label->text(), QLatin1String(h.text));
        QCOMPARE(label->geometry().topLeft(), QPoint(16, h.top));
        QCOMPARE(label->height(), 13);
        QVERIFY2(label->width() >= label->sizeHint().width(), h.name);
    }
    const int valueTops[] = {30, 74, 118, 162, 206, 226, 246, 290, 310, 330, 350};
    for (size_t i = 0; i < std::size(kValueLabels); ++i) {
        const auto* label = w.findChild<QLabel*>(QLatin1String(kValueLabels[i]));
        QCOMPARE(label->pos(), QPoint(16, valueTops[i]));
        QCOMPARE(label->height(), 16);
        QCOMPARE(label->font().pixelSize(), 13);
        QVERIFY(label->font().bold());
    }
}

void TestUnitCore::valueLabelsShowTextAsWritten()
{
    QTemporaryDir dir;
    SavedGameDescription d;
    d.scenarioName = "<b>Iron</b> & Co";
    d.scenarioXML = "Caf\xE9.xml";  // Windows-1252 e-acute
#ifdef Q_OS_WIN  // no '<' in a Windows name: an entity would show as one in rich text
    const QString fileName = QStringLiteral("&lt;Odd&gt; & Co.QuorvaleSavedGame");
#else
    const QString fileName = QStringLiteral("<b>Odd & Co<b>.QuorvaleSavedGame");
#endif
    const QString path = writeGame(dir.path(), fileName, d);
    TfrmCore w({path});
    QCOMPARE(text(w, "lblScenarioName"), QStringLiteral("<b>Iron</b> & Co"));
    QCOMPARE(text(w, "lblScenarioXML"), QStringLiteral("Caf\u00E9.xml"));
    QCOMPARE(text(w, "lblFilename"), fileName);
    for (const QLabel* label : w.findChildren<QLabel*>())
        QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
    // Sized to the text: the whole name is visible.
    const auto* name = w.findChild<QLabel*>(QStringLiteral("lblScenarioName"));
    QVERIFY(name->width() >= name->sizeHint().width());
}

void TestUnitCore::feedbackTimerRule()
{
    TfrmCore w({});
    QTimer* timer = w.feedbackTimer();
    drainFeedback(w);
    QVERIFY(!timer->isActive());
    QCOMPARE(statusText(w), QString());

    // A tick that finds the queue empty leaves the text empty and the timer stopped.
    w.tmrFeedbackTimer();
    QCOMPARE(statusText(w), QString());
    QVERIFY(!timer->isActive());

    // The first message fixes the interval; later ones wait their turn on it.
    w.addFeedback(QStringLiteral("one"), 5);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 5000);
    w.addFeedback(QStringLiteral("two"), 3);
    w.addFeedback(QStringLiteral("three"), 10);
    QCOMPARE(timer->interval(), 5000);
    QCOMPARE(statusText(w), QStringLiteral("one | two | three"));

    const QStringList afterTick[] = {{QStringLiteral("two"), QStringLiteral("three")},
                                     {QStringLiteral("three")},
                                     {}};
    for (const QStringList& rest : afterTick) {
        w.tmrFeedbackTimer();
        QCOMPARE(w.messages(), rest);
        QCOMPARE(statusText(w), rest.join(QStringLiteral(" | ")));
        QCOMPARE(timer->isActive(), !rest.isEmpty());
        QCOMPARE(timer->interval(), 5000);
    }

    // Once idle, the next message sets the interval anew.
    w.addFeedback(QStringLiteral("again"), 3);
    QCOMPARE(timer->interval(), 3000);
    QCOMPARE(statusText(w), QStringLiteral("again"));
}

void TestUnitCore::feedbackIgnoresNonPositiveSeconds()
{
    TfrmCore w({});
    drainFeedback(w);
    w.addFeedback(QStringLiteral("zero"), 0);
    w.addFeedback(QStringLiteral("negative"), -4);
    QVERIFY(w.messages().isEmpty());
    QCOMPARE(statusText(w), QString());
    QVERIFY(!w.feedbackTimer()->isActive());

    // A value beyond the timer's range gives the longest interval, not a wrapped one.
    w.addFeedback(QStringLiteral("long"), 2147483647);
    QCOMPARE(w.feedbackTimer()->interval(), 2147483647);
}

void TestUnitCore::listOfFolder()
{
    QTemporaryDir dir;
    const QString start = writeGame(dir.path(), QStringLiteral("Beta.QuorvaleSavedGame"));
    writeGame(dir.path(), QStringLiteral("alpha.quorvalesavedgame"));
    writeGame(dir.path(), QStringLiteral("GAMMA.QUORVALESAVEDGAME"));
    writeGame(dir.path(), QStringLiteral("Trip.Quorva.Again.QuorvaleSavedGame"));
    writeGame(dir.path(), QStringLiteral("Zeta.QuorvaleSavedGame"));
    writeGame(dir.path(), QStringLiteral(".hidden.QuorvaleSavedGame"));
    writeGame(dir.path(), QStringLiteral("notes.txt"));
    writeGame(dir.path(), QStringLiteral("Old.QuorvaleSavedGame.bak"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Folder.QuorvaleSavedGame")));
    writeGame(dir.path(), QString::fromUtf8("\u00dcber.QuorvaleSavedGame"));
#ifndef Q_OS_WIN  // a link made by the toolkit there is a shell shortcut, a file of its own
    // Links are followed: to a saved game it is listed, to a folder or to nothing it is not.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("Zeta.QuorvaleSavedGame")),
                        dir.filePath(QStringLiteral("Linked.QuorvaleSavedGame"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("Folder.QuorvaleSavedGame")),
                        dir.filePath(QStringLiteral("LinkedFolder.QuorvaleSavedGame"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("Gone.QuorvaleSavedGame")),
                        dir.filePath(QStringLiteral("Dangling.QuorvaleSavedGame"))));
#endif

    TfrmCore w({start});
    std::map<QString, QString> expected = {
        {QStringLiteral("Beta.QuorvaleSavedGame"), QStringLiteral("Beta")},
        {QStringLiteral("alpha.quorvalesavedgame"), QStringLiteral("alpha")},
        {QStringLiteral("GAMMA.QUORVALESAVEDGAME"), QStringLiteral("GAMMA")},
        {QStringLiteral("Trip.Quorva.Again.QuorvaleSavedGame"), QStringLiteral("Trip")},
        {QStringLiteral("Zeta.QuorvaleSavedGame"), QStringLiteral("Zeta")},
        {QString::fromUtf8("\u00dcber.QuorvaleSavedGame"), QString::fromUtf8("\u00dcber")},
    };
#ifndef Q_OS_WIN
    expected.emplace(QStringLiteral("Linked.QuorvaleSavedGame"), QStringLiteral("Linked"));
#endif
    QCOMPARE(entryTexts(w), entriesInListOrder(dir.path(), expected));
    // Each entry keeps its real file name.
    for (int i = 0; i < w.savedGameList()->count(); ++i) {
        const QListWidgetItem* item = w.savedGameList()->item(i);
        const QString real = TfrmCore::entryFileName(item);
        QCOMPARE(expected.at(real), item->text());
    }
}

// The text ends at the first ".Quorva" in any letter case, whether the name is ASCII or not: dots
// that start no ".Quorva" stay, and a name cut short at its end is not cut.
void TestUnitCore::entryTextEndsAtTheFirstQuorva()
{
    QTemporaryDir dir;
    const std::map<QString, QString> expected = {
        {QStringLiteral("v1.2.Quor.QuorvaleSavedGame"), QStringLiteral("v1.2.Quor")},
        {QStringLiteral("Mid.qUoRvA.x.QuorvaleSavedGame"), QStringLiteral("Mid")},
        {QStringLiteral("Dots...QuorvaleSavedGame"), QStringLiteral("Dots..")},
        {QStringLiteral("End.Quorv.QUORVALESAVEDGAME"), QStringLiteral("End.Quorv")},
        {QString::fromUtf8("Caf\u00e9.Quor.QuorvaleSavedGame"), QString::fromUtf8("Caf\u00e9.Quor")},
        {QString::fromUtf8("\u00c5s.QUORVA.x.quorvalesavedgame"), QString::fromUtf8("\u00c5s")},
        {QString::fromUtf8("\u6e38\u620f.Quorvale\u00e9.QuorvaleSavedGame"), QString::fromUtf8("\u6e38\u620f")},
    };
    QString start;
    for (const auto& [name, text] : expected)
        start = writeGame(dir.path(), name);

    TfrmCore w({start});
    QCOMPARE(entryTexts(w), entriesInListOrder(dir.path(), expected));
    for (int i = 0; i < w.savedGameList()->count(); ++i) {
        const QListWidgetItem* item = w.savedGameList()->item(i);
        QCOMPARE(expected.at(TfrmCore::entryFileName(item)), item->text());
    }
}

void TestUnitCore::clickInTheMiddleOfRebuildAddsNothingTwice()
{
    QTemporaryDir dir;
    QStringList names;
    for (int i = 0; i < 6; ++i)
        names << QStringLiteral("Game%1").arg(i);
    QString start;
    for (const QString& name : names)
        start = writeGame(dir.path(), name + kExtension, gameNamed(name.toStdString()));
    TfrmCore w({});
    showAndWait(w);
    w.setOpenDialogHook([&] { return start; });

    // Queued before the rebuild: handled while it processes pending events after its first entry.
    int entriesAtClick = -1;
    QTimer::singleShot(0, &w, [&] {
        entriesAtClick = w.savedGameList()->count();
        clickEntry(w, 0);
    });
    w.lblFilenameClick();
    QVERIFY(entriesAtClick >= 1 && entriesAtClick < names.size());

    QStringList entries = entryTexts(w);
    // The entry clicked stays selected while the rest join the list at their places.
    QVERIFY(selectedRow(w) >= 0);
    QCOMPARE(text(w, "lblScenarioName"), entries.at(selectedRow(w)));
    entries.sort();
    QCOMPARE(entries, names);
}

void TestUnitCore::secondRebuildInTheMiddleTakesOver()
{
    QTemporaryDir dirA;
    QTemporaryDir dirB;
    QString inA;
    for (int i = 0; i < 5; ++i)
        inA = writeGame(dirA.path(), QStringLiteral("A%1.QuorvaleSavedGame").arg(i));
    const QString inB = writeGame(dirB.path(), QStringLiteral("B0.QuorvaleSavedGame"));
    writeGame(dirB.path(), QStringLiteral("B1.QuorvaleSavedGame"));

    TfrmCore w({});
    QStringList chosen{inA, inB};
    w.setOpenDialogHook([&] { return chosen.takeFirst(); });
    int entriesAtClick = -1;
    QTimer::singleShot(0, &w, [&] {
        entriesAtClick = w.savedGameList()->count();
        w.lblFilenameClick();
    });
    w.lblFilenameClick();
    QVERIFY(entriesAtClick >= 1 && entriesAtClick < 5);

    QVERIFY(chosen.isEmpty());
    QStringList entries = entryTexts(w);
    entries.sort();
    QCOMPARE(entries, (QStringList{QStringLiteral("B0"), QStringLiteral("B1")}));
    QCOMPARE(w.filePath(), native(dirB.path() + u'/'));
    QCOMPARE(text(w, "lblFilename"), QStringLiteral("B0.QuorvaleSavedGame"));
}

void TestUnitCore::mapSizeTexts_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1024") << 1024 << QStringLiteral("1024px X 1024px (17)");
    QTest::newRow("60") << 60 << QStringLiteral("60px X 60px (0)");
    QTest::newRow("61") << 61 << QStringLiteral("61px X 61px (1)");
    QTest::newRow("1") << 1 << QStringLiteral("1px X 1px (0)");
}

void TestUnitCore::mapSizeTexts()
{
    QFETCH(int, width);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    SavedGameDescription d;
    d.mapWidth = width;
    TfrmCore w({writeGame(dir.path(), QStringLiteral("Map.QuorvaleSavedGame"), d)});
    QVERIFY(w.savedGame().loaded());
    QCOMPARE(text(w, "lblMapSize"), expected);
}

void TestUnitCore::playerNames()
{
    QTemporaryDir dir;
    SavedGameDescription d;
    // Slot 1 is empty, slot 2 a bot with a Windows-1252 name, slot 3 active with no name stored.
    d.players = {PlayerSlot{3, 0, "Ada", 1}, PlayerSlot{}, PlayerSlot{1, 0, "Jos\xE9", 3}, PlayerSlot{3, 0, "", 4}};
    d.financials = {FinancialRecord{}, FinancialRecord{}, FinancialRecord{}};
    TfrmCore w({writeGame(dir.path(), QStringLiteral("Players.QuorvaleSavedGame"), d)});
    QVERIFY(w.savedGame().loaded());
    QCOMPARE(text(w, "lblPlayer0"), QStringLiteral("Ada"));
    QCOMPARE(text(w, "lblPlayer1"), QString());
    QCOMPARE(text(w, "lblPlayer2"), QStringLiteral("Jos\u00E9"));
    QCOMPARE(text(w, "lblPlayer3"), QString::fromStdString(w.savedGame().player(3).name));
}

void TestUnitCore::openDialogSettings()
{
    TfrmCore w({});
    const std::unique_ptr<QFileDialog> dlg = w.makeOpenDialog();
    QCOMPARE(dlg->objectName(), QStringLiteral("dlgOpen"));
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Load Saved Game"));
    QCOMPARE(dlg->nameFilters(), QStringList{QStringLiteral("MZQ Saved Game (*.QuorvaleSavedGame)")});
    QCOMPARE(dlg->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(dlg->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(dlg->parentWidget(), &w);
    QVERIFY(dlg->isSizeGripEnabled());
    // Under the user's profile folder (USERPROFILE on Windows, HOME elsewhere), in the system's
    // separators, with nothing left to expand.
    const QString folder = TfrmCore::openDialogFolder();
    QVERIFY(folder.startsWith(native(QDir::homePath() + u'/')));
    QVERIFY(!folder.contains(u'%'));
    QVERIFY(!folder.contains(QDir::separator() == u'/' ? u'\\' : u'/'));
    QVERIFY(folder.endsWith(native(QStringLiteral("/Documents/My Games/Quorvale/Saves"))));
}


// A folder of its own as HOME for one test, so the saves folder and Documents can be made or not.
class HomeFolder {
public:
    HomeFolder() : Fbefore(qgetenv(kVariable)) { qputenv(kVariable, QFile::encodeName(native(Fhome.path()))); }
    ~HomeFolder() { qputenv(kVariable, Fbefore); }
    HomeFolder(const HomeFolder&) = delete;
    HomeFolder& operator=(const HomeFolder&) = delete;
    QString path() const { return Fhome.path(); }

private:
#ifdef Q_OS_WIN
    static constexpr const char* kVariable = "USERPROFILE";
#else
    static constexpr const char* kVariable = "HOME";
#endif
    QByteArray Fbefore;
    QTemporaryDir Fhome;
};

void TestUnitCore::openDialogStartFolder_data()
{
    // shown: a game is shown; saves/documents: those folders exist under HOME.
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("saves");
    QTest::addColumn<bool>("documents");
    QTest::addColumn<QString>("expected");  // "game", "saves", "documents"
    QTest::newRow("a game shown") << true << true << true << "game";
    QTest::newRow("none shown, the saves folder exists") << false << true << true << "saves";
    QTest::newRow("none shown, no saves folder") << false << false << true << "documents";
}

void TestUnitCore::openDialogStartFolder()
{
    QFETCH(bool, shown);
    QFETCH(bool, saves);
    QFETCH(bool, documents);
    QFETCH(QString, expected);
    HomeFolder home;
    const QString documentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
#ifndef Q_OS_WIN  // there Documents is a known folder of the user's, not taken from the profile's path
    QVERIFY(documentsFolder.startsWith(home.path()));
#endif
    if (documents)
        QVERIFY(QDir().mkpath(documentsFolder));
    if (saves)
        QVERIFY(QDir().mkpath(TfrmCore::openDialogFolder()));
    QTemporaryDir dir;
    const QString game = writeGame(dir.path(), QStringLiteral("Shown.QuorvaleSavedGame"));

    TfrmCore w(shown ? QStringList{game} : QStringList{});
    QCOMPARE(w.savedGame().loaded(), shown);
    const QMap<QString, QString> folders = {{QStringLiteral("game"), dir.path()},
                                            {QStringLiteral("saves"), TfrmCore::openDialogFolder()},
                                            {QStringLiteral("documents"), documentsFolder}};
    const std::unique_ptr<QFileDialog> dlg = w.makeOpenDialog();
    QCOMPARE(QDir(w.openDialogStart()).absolutePath(), QDir(folders[expected]).absolutePath());
    QCOMPARE(dlg->directory().absolutePath(), QDir(folders[expected]).absolutePath());
    // No file name typed in: Enter does not try to open the folder's name as a file.
    const auto* fileName = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(fileName);
    QCOMPARE(fileName->text(), QString());
}

void TestUnitCore::rebuildInterruptedByFailingLoad()
{
    QTemporaryDir dir;
    QString start;
    for (int i = 0; i < 6; ++i)
        start = writeGame(dir.path(), QStringLiteral("Game%1.QuorvaleSavedGame").arg(i));
    const QString bad = native(dir.path() + QStringLiteral("/Bad.QuorvaleSavedGame"));
    writeFile(fileArg(bad), Bytes{'n', 'o', 't'});
    TfrmCore w({});
    drainFeedback(w);
    w.setOpenDialogHook([&] { return start; });
    // A load that fails while the rebuild for start processes events.
    bool failed = false;
    QTimer::singleShot(0, &w, [&] { failed = !w.openSavedGame(bad, TfrmCore::TlistUpdate::asNeeded); });
    w.lblFilenameClick();
    QVERIFY(failed);
    QCOMPARE(text(w, "lblFilename"), QStringLiteral("NO FILE LOADED"));
    QVERIFY(!w.savedGame().loaded());
    QVERIFY(!w.messages().contains(QStringLiteral("Successful load")));
    QCOMPARE(w.messages().mid(0, 2), (QStringList{QStringLiteral("Load failed"), "Failed to load " + bad}));
    QCOMPARE(w.messages().size(), 3);
}

void TestUnitCore::failedLoadSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("version 180") << "version" << "Load : Is saved game check failed : Not an MZQ saved game";
    QTest::newRow("cut off") << "cut" << "Set pointers : Fail : Could not determine TGA dimension";
#ifndef Q_OS_WIN  // no named pipes in the file system there
    QTest::newRow("cannot be read") << "fifo" << "Load file : Failed with exception : ";
#endif
}

void TestUnitCore::failedLoadSaysWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = native(dir.path() + QStringLiteral("/Game.QuorvaleSavedGame"));
    const std::string file = fileArg(path);
    if (kind == QLatin1String("version")) {
        SavedGameDescription d;
        d.version = 180;
        writeFile(file, buildSavedGame(d).bytes);
    } else if (kind == QLatin1String("cut")) {
        const Bytes gz = gzipBytes(buildSavedGame({}).bytes);
        writeFile(file, Bytes(gz.begin(), gz.begin() + static_cast<std::ptrdiff_t>(gz.size() / 2)));
    } else {
#ifdef Q_OS_WIN
        QFAIL("no such case on Windows");
#else
        QCOMPARE(::mkfifo(file.c_str(), 0600), 0);  // not a file that can be read whole
#endif
    }
    TfrmCore w({});
    drainFeedback(w);
    QVERIFY(!w.openSavedGame(path, TfrmCore::TlistUpdate::rebuild));
    const QStringList messages = w.messages();
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.mid(0, 2), (QStringList{QStringLiteral("Load failed"), "Failed to load " + path}));
    QVERIFY2(messages.at(2).startsWith(reason), qPrintable(messages.at(2)));
    // The reason as the model logged it, without its time stamp.
    QVERIFY(!messages.at(2).contains(QStringLiteral(" | ")));
    QCOMPARE(statusText(w), messages.join(QStringLiteral(" | ")));
}

void TestUnitCore::damagedGameSaysWhere()
{
    QTemporaryDir dir;
    const BuiltGame game = buildSavedGame(gameWithLayers(8));
    const QString path = native(dir.path() + QStringLiteral("/Cut.QuorvaleSavedGame"));
    // Cut a few bytes into the bitmap section: the facts are all there, the rest is not.
    writeFile(fileArg(path),
              Bytes(game.bytes.begin(), game.bytes.begin() + static_cast<std::ptrdiff_t>(game.at.uk1 + 3)));
    TfrmCore w({});
    drainFeedback(w);
    QVERIFY(w.openSavedGame(path, TfrmCore::TlistUpdate::rebuild));
    QVERIFY(!w.savedGame().complete());
    QCOMPARE(w.messages(), (QStringList{QStringLiteral("Successful load"),
                                        QStringLiteral("Damaged saved game : ") +
                                            QString::fromStdString(w.savedGame().incompleteReason())}));
    QVERIFY(w.messages().at(1).contains(QString::number(game.at.uk1 + 3)));
}

void TestUnitCore::nameNotValidUtf8OpensFromListAndDrop()
{
#ifdef Q_OS_WIN
    QSKIP("names are UTF-16 on Windows: every name is text");
#else
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    writeGame(dir.path(), QStringLiteral("Other.QuorvaleSavedGame"), gameNamed("Other"));
    // "Café" with a Latin-1 e-acute, as unpacking an archive made on Windows leaves it.
    const QByteArray latin1 = QByteArray("Caf\xE9.QuorvaleSavedGame");
    writeFile((folder + latin1).toStdString(), buildSavedGame(gameNamed("Cafe")).bytes);
    const QString shownName = QFile::decodeName(latin1);

    TfrmCore w({dir.path() + QStringLiteral("/Other.QuorvaleSavedGame")});
    showAndWait(w);
    int row = -1;
    for (int i = 0; i < w.savedGameList()->count(); ++i) {
        if (w.savedGameList()->item(i)->data(TfrmCore::kFileBytesRole).toByteArray() == latin1)
            row = i;
    }
    QVERIFY(row >= 0);
    QCOMPARE(w.savedGameList()->item(row)->text(), shownName.left(shownName.indexOf(u'.')));
    drainFeedback(w);
    clickEntry(w, row);
    QCOMPARE(text(w, "lblScenarioName"), QStringLiteral("Cafe"));
    QCOMPARE(text(w, "lblFilename"), shownName);
    QCOMPARE(statusText(w), QStringLiteral("Successful load"));
    QCOMPARE(selectedRow(w), row);

    // Dropped from a file manager, whose address keeps the byte percent-encoded.
    QVERIFY(w.openSavedGame(dir.path() + QStringLiteral("/Other.QuorvaleSavedGame"), TfrmCore::TlistUpdate::asNeeded));
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(QString::fromLatin1(folder.toPercentEncoding("/") + latin1.toPercentEncoding()), QUrl::TolerantMode);
    QVERIFY(url.isLocalFile());
    QVERIFY(dropUrls(w, {url}));
    QCOMPARE(text(w, "lblScenarioName"), QStringLiteral("Cafe"));
    QVERIFY(w.savedGame().loaded());
    QCOMPARE(::unlink((folder + latin1).constData()), 0);  // the toolkit cannot name it to remove it
#endif
}

// Writes a file the way a program saving it does: under another name, then renamed over it.
void replaceFile(const QString& path, const Bytes& bytes)
{
    const QString part = path + QStringLiteral(".part");
    writeFile(fileArg(part), bytes);
    std::error_code error;
    std::filesystem::rename(fsPath(part), fsPath(path), error);
    QVERIFY2(!error, error.message().c_str());
}

void TestUnitCore::shownGameFollowsItsFile()
{
    QTemporaryDir dir;
    const QString path = writeGame(dir.path(), QStringLiteral("Shown.QuorvaleSavedGame"));
    writeGame(dir.path(), QStringLiteral("Neighbour.QuorvaleSavedGame"));
    TfrmCore w({path});
    showAndWait(w);
    QCOMPARE(text(w, "lblStartYear"), QStringLiteral("Start year : 1830"));

    // Changed by the command-line tool.
    QProcess mzqsg;
    mzqsg.start(QStringLiteral(MZQSG_PATH), {QStringLiteral("set"), path, QStringLiteral("--start-year"),
                                             QStringLiteral("1844"), QStringLiteral("--no-backup")});
    QVERIFY(mzqsg.waitForFinished(30000));
    QCOMPARE(mzqsg.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(text(w, "lblStartYear"), QStringLiteral("Start year : 1844"), 10000);
    QVERIFY(w.messages().contains(QStringLiteral("Successful load")));

    // Written in place, in several bursts: read once it is quiet, and complete.
    drainFeedback(w);
    SavedGameDescription d;
    d.startYear = 1850;
    const Bytes bytes = buildSavedGame(d).bytes;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const qint64 half = qint64(bytes.size() / 2);
        file.write(reinterpret_cast<const char*>(bytes.data()), half);
        file.flush();
        QTest::qWait(TfrmCore::kSettleMilliseconds / 3);
        file.write(reinterpret_cast<const char*>(bytes.data()) + half, qint64(bytes.size()) - half);
    }
    QTRY_COMPARE_WITH_TIMEOUT(text(w, "lblStartYear"), QStringLiteral("Start year : 1850"), 10000);
    QVERIFY(!w.messages().contains(QStringLiteral("Load failed")));

    // Replaced by a rename.
    d.startYear = 1860;
    replaceFile(path, buildSavedGame(d).bytes);
    QTRY_COMPARE_WITH_TIMEOUT(text(w, "lblStartYear"), QStringLiteral("Start year : 1860"), 10000);
}

void TestUnitCore::listFollowsFolder()
{
    QTemporaryDir dir;
    const QString path = writeGame(dir.path(), QStringLiteral("Shown.QuorvaleSavedGame"));
    const QString gone = writeGame(dir.path(), QStringLiteral("Gone.QuorvaleSavedGame"));
    TfrmCore w({path});
    showAndWait(w);
    clickEntry(w, w.savedGameList()->row(w.savedGameList()->findItems(QStringLiteral("Shown"), Qt::MatchExactly).value(0)));
    auto sorted = [&] {
        QStringList entries = entryTexts(w);
        entries.sort();
        return entries;
    };
    QCOMPARE(sorted(), (QStringList{QStringLiteral("Gone"), QStringLiteral("Shown")}));

    writeGame(dir.path(), QStringLiteral("New.QuorvaleSavedGame"));
    QVERIFY(QFile::remove(gone));
    QTRY_COMPARE_WITH_TIMEOUT(sorted(), (QStringList{QStringLiteral("New"), QStringLiteral("Shown")}), 10000);
    // The game shown keeps its entry selected.
    QVERIFY(selectedRow(w) >= 0);
    QCOMPARE(w.savedGameList()->item(selectedRow(w))->text(), QStringLiteral("Shown"));
    QCOMPARE(text(w, "lblFilename"), QStringLiteral("Shown.QuorvaleSavedGame"));
}

void TestUnitCore::keysReloadAndOpen()
{
    QTemporaryDir dir;
    const QString path = writeGame(dir.path(), QStringLiteral("Shown.QuorvaleSavedGame"));
    TfrmCore w({path});
    showAndWait(w);
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));

    // F5: the game and the list as they are now, even when the watch has not spoken yet.
    SavedGameDescription d;
    d.startYear = 1870;
    writeGame(dir.path(), QStringLiteral("Shown.QuorvaleSavedGame"), d);
    writeGame(dir.path(), QStringLiteral("Added.QuorvaleSavedGame"));
    QTest::keyClick(&w, Qt::Key_F5);
    QCOMPARE(text(w, "lblStartYear"), QStringLiteral("Start year : 1870"));
    QStringList entries = entryTexts(w);
    entries.sort();
    QCOMPARE(entries, (QStringList{QStringLiteral("Added"), QStringLiteral("Shown")}));

    // Ctrl+O: the open dialog.
    bool asked = false;
    w.setOpenDialogHook([&] {
        asked = true;
        return QString();
    });
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    QVERIFY(asked);
}

void TestUnitCore::longEntryShowsTooltip()
{
    QTemporaryDir dir;
    const QString longName = QStringLiteral("A very long name for a saved game that the list cannot show whole");
    const QString path = writeGame(dir.path(), QStringLiteral("Short.QuorvaleSavedGame"));
    writeGame(dir.path(), longName + kExtension);
    TfrmCore w({path});
    showAndWait(w);
    QListWidget* list = w.savedGameList();
    for (const QString& entry : {QStringLiteral("Short"), longName}) {
        QListWidgetItem* item = list->findItems(entry, Qt::MatchExactly).value(0);
        QVERIFY(item);
        const QPoint at = list->visualItemRect(item).topLeft() + QPoint(4, 4);
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &help);
        QCOMPARE(QToolTip::text(), entry == longName ? longName : QString());
    }
}

// The list is sorted by file name without regard to letter case, and the game shown is the entry
// highlighted, whichever way it was opened.
void TestUnitCore::listIsSortedAndHighlightsTheGameShown()
{
    QTemporaryDir dir;
    for (const char* name : {"gamma", "Alpha", "delta", "Beta"})
        writeGame(dir.path(), QLatin1String(name) + kExtension, gameNamed(name));
    TfrmCore w({dir.filePath(QStringLiteral("gamma") + kExtension)});
    showAndWait(w);
    QCOMPARE(entryTexts(w), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("delta"),
                                        QStringLiteral("gamma")}));
    QCOMPARE(selectedRow(w), 3);
    clickEntry(w, 1);
    QCOMPARE(text(w, "lblScenarioName"), QStringLiteral("Beta"));
    QCOMPARE(selectedRow(w), 1);
    // Chosen in the open dialog: the list is built again with the game chosen highlighted.
    w.setOpenDialogHook([&] { return dir.filePath(QStringLiteral("delta") + kExtension); });
    w.lblFilenameClick();
    QCOMPARE(text(w, "lblScenarioName"), QStringLiteral("delta"));
    QCOMPARE(selectedRow(w), 2);
}

// Names that differ only in letter case, share long beginnings, hold punctuation that sorts
// between letters and digits, or are not ASCII: the list's order is the one of their texts,
// wherever the file system lists them.
void TestUnitCore::manyNamesOfMixedCaseAndScriptKeepTheOrder()
{
    QTemporaryDir dir;
    QStringList stems = {QStringLiteral("Game"),          QStringLiteral("Game_"),           QStringLiteral("Game-"),
                         QStringLiteral("Gamez"),         QString::fromUtf8("\u00dcber"),     QStringLiteral("Uber"),
                         QString::fromUtf8("\u00c9t\u00e9"), QString::fromUtf8("\u6e38\u620f"), QStringLiteral("zz")};
#ifndef Q_OS_WIN  // names that differ only in letter case are one file there
    stems << QStringLiteral("game") << QStringLiteral("GAME") << QString::fromUtf8("\u00fcber");
#endif
    std::map<QString, QString> expected;
    QString start;
    for (int n = 0; n < 12; ++n)
        for (const QString& stem : stems) {
            const QString text = stem + QStringLiteral(" %1").arg(n * 7 % 12);
            expected.emplace(text + kExtension, text);
            start = writeGame(dir.path(), text + kExtension);
        }
    TfrmCore w({start});
    QCOMPARE(entryTexts(w), entriesInListOrder(dir.path(), expected));
    // Built again while the list holds them all.
    w.reloadAndRebuild();
    QCOMPARE(entryTexts(w), entriesInListOrder(dir.path(), expected));
    QCOMPARE(w.savedGameList()->item(selectedRow(w))->text(), QFileInfo(start).completeBaseName());
}

// The rebuild lets the toolkit handle pending events after each entry it adds: an event that
// posts itself again whenever it is handled runs once for every entry, not once in a while.
void TestUnitCore::pendingEventsAreHandledAfterEveryEntry()
{
    QTemporaryDir dir;
    QString start;
    constexpr int kGames = 40;
    for (int i = 0; i < kGames; ++i)
        start = writeGame(dir.path(), QStringLiteral("Game%1").arg(i) + kExtension);
    TfrmCore w({start});
    int handled = 0;
    bool rebuilding = true;
    std::function<void()> again = [&] {
        ++handled;
        if (rebuilding)
            QMetaObject::invokeMethod(&w, again, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&w, again, Qt::QueuedConnection);
    w.reloadAndRebuild();
    rebuilding = false;
    QCOMPARE(w.savedGameList()->count(), kGames);
    QVERIFY2(handled >= kGames, qPrintable(QStringLiteral("handled %1 times").arg(handled)));
}

// Return opens the entry the keyboard is on, as a click does: here one whose load failed, once
// its file is back.
void TestUnitCore::returnOpensTheCurrentEntry()
{
    QTemporaryDir dir;
    for (const char* name : {"One", "Two"})
        writeGame(dir.path(), QLatin1String(name) + kExtension, gameNamed(name));
    TfrmCore w({dir.filePath(QStringLiteral("One") + kExtension)});
    showAndWait(w);
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QListWidget* list = w.savedGameList();
    const QString two = dir.filePath(QStringLiteral("Two") + kExtension);
    QVERIFY(QFile::rename(two, two + QStringLiteral(".away")));
    clickEntry(w, 1);
    QVERIFY(!w.savedGame().loaded());
    QVERIFY(QFile::rename(two + QStringLiteral(".away"), two));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(text(w, "lblScenarioName"), QStringLiteral("Two"));
    QCOMPARE(selectedRow(w), 1);
    // A click on the entry selected opens it too when its game is not the one shown.
    QVERIFY(QFile::rename(two, two + QStringLiteral(".away")));
    w.reloadAndRebuild();
    QVERIFY(!w.savedGame().loaded());
    QVERIFY(QFile::rename(two + QStringLiteral(".away"), two));
    clickEntry(w, 0);
    clickEntry(w, 0);
    QCOMPARE(text(w, "lblScenarioName"), QStringLiteral("One"));
}

// The list opens at its width beside the facts and is widened by dragging its edge.
void TestUnitCore::listWidensByDraggingItsEdge()
{
    QTemporaryDir dir;
    TfrmCore w({writeGame(dir.path(), QStringLiteral("Wide.QuorvaleSavedGame"))});
    showAndWait(w);
    QListWidget* list = w.savedGameList();
    const auto* pnlCommon = w.findChild<QWidget*>(QStringLiteral("pnlCommon"));
    QCOMPARE(list->width(), 165);
    QCOMPARE(pnlCommon->mapTo(&w, QPoint(0, 0)).x(), 165);
    auto* splitter = w.findChild<QSplitter*>(QStringLiteral("splSGs"));
    QVERIFY(splitter);
    QSplitterHandle* edge = splitter->handle(splitter->indexOf(const_cast<QWidget*>(pnlCommon)));
    const QPoint from(edge->width() / 2, edge->height() / 2);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), QPointF(edge->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(edge, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, from + QPoint(60, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + QPoint(60, 0), Qt::NoButton);
    QVERIFY2(list->width() > 165 + 50, qPrintable(QString::number(list->width())));
    QCOMPARE(pnlCommon->mapTo(&w, QPoint(0, 0)).x(), list->width());
}

QTEST_MAIN(TestUnitCore)
#include "tst_unitCore.moc"
