// The details view of a folder: what each row shows once its game was read in the background,
// sorting and filtering, the main window's View menu, and rows that follow their files.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "folderDetails.h"
#include "savedGameBuilder.h"
#include "testSupport.h"
#include "unitCore.h"

using namespace mzqtest;
using mzqapp::TfolderDetailsModel;

namespace {

const QString kExtension = QStringLiteral(".QuorvaleSavedGame");

// Starts from the worked example and replaces what the details view shows, so the tests can tell
// the games apart. Without a players argument the game has one human, Ada, in the first slot.
SavedGameDescription game(const std::string& scenario, int32_t w, int32_t month, int32_t year,
                          std::array<PlayerSlot, 4> players = {PlayerSlot{3, 2, "Ada", 7}, {}, {}, {}})
{
    SavedGameDescription d = workedExample();
    d.scenarioName = scenario;
    d.scenarioXML = scenario + ".xml";
    d.mapWidth = w;
    d.currentMonth = month;
    d.currentYear = year;
    d.players = players;
    // One record for each active player, by the same rule as readPlayerInfo, which skips the money
    // fields when the two counts differ. Ada with status 3 and Rob with status 1 give 2.
    int records = 0;
    for (const PlayerSlot& p : players)
        records += p.status == 1 || p.status == 3;
    d.financials.assign(size_t(records), FinancialRecord{});
    return d;
}

void writeGame(const QString& path, const Bytes& bytes)
{
    writeFile(QFile::encodeName(path).toStdString(), bytes);
}

// A game replaced as a program that saves safely replaces it: a new file renamed over the old.
void replaceGame(const QString& path, const Bytes& bytes)
{
    // The new file lies in the same folder, so the rename stays on one file system. The old file
    // has to go first because QFile::rename does not overwrite, which leaves a short moment with
    // no file at the path. A failing QVERIFY here leaves just this helper; the calling test runs
    // on.
    const QString temporary = path + QStringLiteral(".new");
    writeGame(temporary, bytes);
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(temporary, path));
}

// Takes the general model interface so that it serves both the folder model, in folder order, and
// the view's filter, in sorted and filtered order.
QStringList column(const QAbstractItemModel& m, int c)
{
    QStringList texts;
    for (int r = 0; r < m.rowCount(); ++r)
        texts << m.index(r, c).data().toString();
    return texts;
}

// Gives -1 for an unknown name. An index made from that is invalid and its text empty, so a
// comparison with a real value then fails.
int rowNamed(const TfolderDetailsModel& m, const QString& name)
{
    for (int r = 0; r < m.rowCount(); ++r)
        if (m.details(r).name == name)
            return r;
    return -1;
}

}  // namespace

// The tests share four games written once by initTestCase: alpha, Beta, Delta (damaged) and Gamma.
// They must leave these files unchanged, since later tests expect the same facts; the test that
// rewrites a game uses a folder of its own.
class TestFolderDetails : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);  // the settings go to a test folder
        QVERIFY(dir.isValid());
        // The one compressed game, with the largest map. Its date, 11/1850, shares the year with
        // Gamma so that the month has to decide their order.
        writeGame(path("Beta"), gzipBytes(buildSavedGame(game("Hills", 64, 11, 1850)).bytes));
        // The lower-case name shows whether sorting ignores letter case: by character code alpha
        // would come after Gamma. It is also the game with two players.
        writeGame(path("alpha"),
                  buildSavedGame(game("Coast", 8, 2, 1901,
                                      {PlayerSlot{3, 1, "Ada", 7}, PlayerSlot{1, 0, "Rob", 8}, {}, {}}))
                      .bytes);
        writeGame(path("Gamma"), buildSavedGame(game("Coastal Plain", 32, 5, 1850)).bytes);
        Bytes broken = buildSavedGame(game("Broken", 8, 1, 1830)).bytes;
        // Turns the signature "FIRE" into "FIRX", so isSavedGame refuses the game while the file
        // keeps its size and date.
        broken[3] = 'X';
        writeGame(path("Delta"), broken);
    }

    void rowsShowTheFactsOfEachGame()
    {
        TfolderDetailsModel model;
        // Connected before the folder is set, so that no signal can be missed.
        QSignalSpy done(&model, &TfolderDetailsModel::allRead);
        setFolder(model);
        // The names are there at once, before any read has reported.
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(column(model, TfolderDetailsModel::colName), QStringList({"alpha", "Beta", "Delta", "Gamma"}));
        // Runs the event loop until the count is 1 or the time is up. The reads report through
        // that loop, so the facts may be compared only after this.
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(model.pending(), 0);

        const int beta = rowNamed(model, "Beta");
        const QFileInfo info(path("Beta"));
        auto cell = [&](int row, int c) { return model.index(row, c).data().toString(); };
        // The expected date and size come from the file itself and the current locale, because
        // both differ between machines and runs.
        QCOMPARE(cell(beta, TfolderDetailsModel::colModified), QLocale().toString(info.lastModified(), QLocale::ShortFormat));
        QCOMPARE(cell(beta, TfolderDetailsModel::colSize), QLocale().formattedDataSize(info.size()));
        QCOMPARE(cell(beta, TfolderDetailsModel::colCompressed), QStringLiteral("gzip"));
        QCOMPARE(cell(beta, TfolderDetailsModel::colMapSize), QStringLiteral("64 x 64"));
        QCOMPARE(cell(beta, TfolderDetailsModel::colScenario), QStringLiteral("Hills"));
        QCOMPARE(cell(beta, TfolderDetailsModel::colDate), QStringLiteral("11/1850"));
        QCOMPARE(cell(beta, TfolderDetailsModel::colPlayers), QStringLiteral("Ada (human)"));
        QCOMPARE(cell(beta, TfolderDetailsModel::colProblem), QString());

        const int alpha = rowNamed(model, "alpha");
        QCOMPARE(cell(alpha, TfolderDetailsModel::colCompressed), QStringLiteral("no"));
        QCOMPARE(cell(alpha, TfolderDetailsModel::colPlayers), QStringLiteral("Ada (human), Rob (bot)"));

        // A damaged game says why, and shows no facts.
        const int delta = rowNamed(model, "Delta");
        QCOMPARE(cell(delta, TfolderDetailsModel::colProblem),
                 QStringLiteral("Load : Is saved game check failed : Not an MZQ saved game"));
        QCOMPARE(cell(delta, TfolderDetailsModel::colScenario), QString());
        QCOMPARE(cell(delta, TfolderDetailsModel::colMapSize), QString());
        // The size belongs to the file and not to the game, so a damaged game still shows it.
        QVERIFY(!cell(delta, TfolderDetailsModel::colSize).isEmpty());
    }

    // Each row gives a column and the names in the order that sorting by it must produce. Where
    // games tie in the column, the expected order is that of their names.
    void everyColumnSortsAndTheFilterLooksAtNameAndScenario_data()
    {
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<QStringList>("ascending");
        QTest::newRow("name, letter case aside") << int(TfolderDetailsModel::colName)
                                                  << QStringList{"alpha", "Beta", "Delta", "Gamma"};
        // Sizes must compare as numbers: 8, 32, 64 after the damaged game, which has none. As
        // text, "8 x 8" would come last.
        QTest::newRow("map size, damaged first") << int(TfolderDetailsModel::colMapSize)
                                                 << QStringList{"Delta", "alpha", "Gamma", "Beta"};
        // 5/1850, 11/1850, 2/1901. As text the order would be 11/1850, 2/1901, 5/1850.
        QTest::newRow("in-game date by year, then month") << int(TfolderDetailsModel::colDate)
                                                          << QStringList{"Delta", "Gamma", "Beta", "alpha"};
        // alpha, Delta and Gamma tie here and stay in name order, with the gzip game after them.
        QTest::newRow("compressed") << int(TfolderDetailsModel::colCompressed)
                                    << QStringList{"alpha", "Delta", "Gamma", "Beta"};
        QTest::newRow("scenario") << int(TfolderDetailsModel::colScenario)
                                  << QStringList{"Delta", "alpha", "Gamma", "Beta"};
    }
    void everyColumnSortsAndTheFilterLooksAtNameAndScenario()
    {
        QFETCH(int, sortColumn);
        QFETCH(QStringList, ascending);
        mzqapp::TfolderDetailsView view;
        setFolder(*view.model());
        QTRY_COMPARE(view.model()->pending(), 0);
        // Rows that compare equal keep the folder's name order between them.
        view.table()->sortByColumn(TfolderDetailsModel::colName, Qt::AscendingOrder);
        view.table()->sortByColumn(sortColumn, Qt::AscendingOrder);
        QCOMPARE(column(*view.filter(), TfolderDetailsModel::colName), ascending);
        view.table()->sortByColumn(sortColumn, Qt::DescendingOrder);
        QStringList descending = column(*view.filter(), TfolderDetailsModel::colName);
        std::reverse(descending.begin(), descending.end());
        // Descending is the exact reverse of ascending only when no two rows tie. In the
        // compressed column three do, and they need not swap places, so the check is kept to two
        // columns in which the four values differ.
        if (sortColumn == TfolderDetailsModel::colName || sortColumn == TfolderDetailsModel::colMapSize)
            QCOMPARE(descending, ascending);

        view.table()->sortByColumn(TfolderDetailsModel::colName, Qt::AscendingOrder);
        // No file name contains "coast", so alpha and Gamma can match only through their
        // scenarios, Coast and Coastal Plain.
        view.filterBox()->setText(QStringLiteral("coast"));  // scenario, any letter case
        QCOMPARE(column(*view.filter(), TfolderDetailsModel::colName), QStringList({"alpha", "Gamma"}));
        // Of the names and scenarios only "Beta" contains these letters in this order.
        view.filterBox()->setText(QStringLiteral("ET"));  // a name
        QCOMPARE(column(*view.filter(), TfolderDetailsModel::colName), QStringList({"Beta"}));
        view.filterBox()->clear();
        QCOMPARE(view.filter()->rowCount(), 4);
    }

    // Each change gives the game another scenario name, so waiting for that text proves that the
    // row was read again.
    void rowFollowsAGameSavedByAnotherProgram()
    {
        QTemporaryDir own;
        const QString file = own.filePath(QStringLiteral("Moving") + kExtension);
        writeGame(file, buildSavedGame(game("Before", 16, 1, 1840)).bytes);
        TfolderDetailsModel model;
        model.setFolder(QFile::encodeName(own.path() + u'/'), {QFile::encodeName(QFileInfo(file).fileName())},
                        {QStringLiteral("Moving")});
        // The first read has to finish before the file is replaced. Otherwise the row could go
        // straight to the second game and the test would show nothing about following.
        QTRY_COMPARE(model.index(0, TfolderDetailsModel::colScenario).data().toString(), QStringLiteral("Before"));
        replaceGame(file, buildSavedGame(game("After", 16, 9, 1866)).bytes);
        QTRY_COMPARE(model.index(0, TfolderDetailsModel::colScenario).data().toString(), QStringLiteral("After"));
        QCOMPARE(model.index(0, TfolderDetailsModel::colDate).data().toString(), QStringLiteral("9/1866"));
        // Written in place, as a program that does not save safely writes it.
        writeGame(file, buildSavedGame(game("In place", 16, 4, 1870)).bytes);
        QTRY_COMPARE(model.index(0, TfolderDetailsModel::colScenario).data().toString(), QStringLiteral("In place"));
    }

    // Opens three windows in turn. The first switches to the details, the second must start with
    // them and switches back, and the third must start with the list.
    void mainWindowViewMenuShowsTheDetailsAndRemembersThem()
    {
        // Removes a choice left by an earlier run, which would otherwise decide the first layout.
        QSettings(QStringLiteral("MZQ"), QStringLiteral("mzqSGI")).clear();
        {
            // The inner scope destroys this window before the next one is made, so the choice has
            // to survive outside it.
            TfrmCore w({path("Gamma")});
            w.restoreRememberedView();
            QVERIFY(!w.detailsShown());  // the start layout is the list
            // The window is not shown in this test, so isVisible would be false for the list
            // either way. isVisibleTo tells whether it would appear if the window did.
            QVERIFY(w.savedGameList()->isVisibleTo(&w));
            w.setDetailsShown(true);
            QVERIFY(w.detailsShown());
            QVERIFY(!w.savedGameList()->isVisibleTo(&w));
            mzqapp::TfolderDetailsView* view = w.detailsView();
            QCOMPARE(view->model()->rowCount(), w.savedGameList()->count());

            // Choosing a row shows that game, as a click on its list entry does.
            view->table()->sortByColumn(TfolderDetailsModel::colName, Qt::AscendingOrder);
            // Sorted by name, row 0 is alpha and row 2 is Delta, the damaged game.
            view->table()->selectRow(0);
            QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblFilename"))->text(), QStringLiteral("alpha") + kExtension);
            QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblScenarioName"))->text(), QStringLiteral("Coast"));
            QCOMPARE(w.savedGameList()->selectedItems().value(0)->text(), QStringLiteral("alpha"));
            // A damaged game fails as from the list: the window is reset.
            view->table()->selectRow(2);
            QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblFilename"))->text(), QStringLiteral("NO FILE LOADED"));
        }
        TfrmCore again({path("Gamma")});
        again.restoreRememberedView();
        QVERIFY(again.detailsShown());
        again.setDetailsShown(false);
        QVERIFY(again.savedGameList()->isVisibleTo(&again));
        // Opened without a file, so the remembered choice alone decides its layout.
        TfrmCore third({});
        third.restoreRememberedView();
        QVERIFY(!third.detailsShown());
    }

private:
    QString path(const QString& name) const { return dir.filePath(name + kExtension); }
    // Fills the model without listing the folder. The two lists run in parallel, entry by entry:
    // the encoded file name with its extension, and the name to show. Their order is the row order
    // that the first test expects.
    void setFolder(TfolderDetailsModel& model) const
    {
        QList<QByteArray> files;
        QStringList names;
        for (const char* name : {"alpha", "Beta", "Delta", "Gamma"}) {
            files << QFile::encodeName(QString::fromLatin1(name) + kExtension);
            names << QString::fromLatin1(name);
        }
        model.setFolder(QFile::encodeName(dir.path() + u'/'), files, names);
    }
    // Deletes the folder and its games when the test object is destroyed.
    QTemporaryDir dir;
};

QTEST_MAIN(TestFolderDetails)
#include "tst_folderDetails.moc"
