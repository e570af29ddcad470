// The details view of a folder: every saved game in a row with its file's date and size and the
// facts of its opening bytes, read on every core in the background. The names appear at once;
// the rest of each row arrives when its game has been read.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSortFilterProxyModel>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>

class QFileSystemWatcher;
class QLineEdit;
class QTableView;
class QTimer;

namespace mzqapp {

// What a row shows of one saved game.
struct TgameDetails {
    QByteArray fileName;  // as the file system's bytes
    QString name;         // the list's text for it
    bool read = false;    // the background read has reported
    QByteArray stamp;     // size and time of change at the read, to tell a rewritten file
    QDateTime modified;
    qint64 size = -1;
    bool gzip = false;
    bool loaded = false;
    QString problem;      // why the game did not load, or why it is not whole
    int mapWidth = 0;
    QString scenario;     // the scenario's name
    QString scenarioFile;
    int currentMonth = 0;
    int currentYear = 0;
    QString players;      // "Ada (human), Rob (bot)"
};

// Reads the details of the game at path (the file system's bytes) with the facts-only read.
// Safe on any thread: it touches nothing but the file and its result.
TgameDetails readGameDetails(const QByteArray& path);

class TfolderDetailsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { colName, colModified, colSize, colCompressed, colMapSize, colScenario, colDate, colPlayers,
                  colProblem, columnCount_ };
    // The role by which columns sort: numbers and dates as such.
    static constexpr int kSortRole = Qt::UserRole + 10;
    static constexpr int kFileBytesRole = Qt::UserRole + 11;

    explicit TfolderDetailsModel(QObject* parent = nullptr);
    ~TfolderDetailsModel() override;

    // Shows the games of folder (bytes, with its trailing separator) named by fileNames, with
    // their list texts. Rows of the same folder whose file has not changed keep what was read;
    // every other row is read again in the background.
    void setFolder(const QByteArray& folder, const QList<QByteArray>& fileNames, const QStringList& names);
    // Reads again the rows whose files changed since they were read (a game saved by another program).
    void refreshChanged();
    // Rows still waiting for their read.
    int pending() const { return Fpending; }
    const TgameDetails& details(int row) const { return Frows.at(row); }
    const QByteArray& folder() const { return Ffolder; }
    // The number of threads that read; every core by default.
    void setMaxThreads(int n) { Fpool.setMaxThreadCount(n); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // Every row has its details.
    void allRead();

private:
    void startRead(int row);
    void arrived(quint64 ticket, int row, const TgameDetails& details);
    void watchFiles();
    void cancelReads();

    QByteArray Ffolder;
    QList<TgameDetails> Frows;
    int Fpending = 0;
    // Each read has a ticket, kept by its row until it reports; a read whose row holds another
    // ticket by then (the rows were replaced, or the row is read again) is dropped.
    QList<quint64> Ftickets;
    quint64 FnextTicket = 0;
    // Set to stop the reads of an older set of rows; each set has its own flag.
    std::shared_ptr<std::atomic<bool>> Fcancel;
    QThreadPool Fpool;
    std::mutex Fhandover;  // taken by a read before it reports and by the report
    QFileSystemWatcher* Fwatch = nullptr;
    QTimer* tmrSettle = nullptr;
};

// Sorting by the sort role and the filter over name and scenario.
class TfolderDetailsFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit TfolderDetailsFilter(QObject* parent = nullptr);
    void setFilterText(const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString Ftext;
};

// The filter box above the sortable table.
class TfolderDetailsView : public QWidget {
    Q_OBJECT
public:
    explicit TfolderDetailsView(QWidget* parent = nullptr);
    TfolderDetailsModel* model() const { return Fmodel; }
    TfolderDetailsFilter* filter() const { return Ffilter; }
    QTableView* table() const { return Ftable; }
    QLineEdit* filterBox() const { return FfilterBox; }
    // The file name (bytes) of the row at a view index, or of the selected row.
    QByteArray fileNameAt(const QModelIndex& viewIndex) const;
    QByteArray selectedFileName() const;
    // Selects the row of fileName without reporting it.
    void selectFileName(const QByteArray& fileName);

signals:
    // The user chose a row.
    void gameChosen(const QByteArray& fileName);
    void contextMenuFor(const QByteArray& fileName, const QPoint& globalPos);

private:
    TfolderDetailsModel* Fmodel;
    TfolderDetailsFilter* Ffilter;
    QTableView* Ftable;
    QLineEdit* FfilterBox;
};

}  // namespace mzqapp
