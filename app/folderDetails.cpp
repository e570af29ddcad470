/*
 * Fills a table of saved games whose facts are read by pool threads, and shows it sorted and
 * filtered in a widget. setFolder lays out the rows and starts a read for each one without a
 * usable result; a worker runs readGameDetails on its own copy of the path and queues the outcome
 * to arrived, which writes it into the row. Tickets and cancel flags keep results for replaced
 * rows out. Changes on disk restart a timer that ends in refreshChanged, which reads altered rows
 * again. The view works through the filter, so its row numbers are not the model's.
 */
#include "folderDetails.h"

#include <QBrush>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLocale>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "ansiCodePage.h"
#include "ansiText.h"
#include "pathParts.h"
#include "unitMZQSavedGame.h"

namespace mzqapp {

namespace {

// Watching every file of a very large folder would use up the system's watches; beyond this many
// only the folder is watched, which sees games replaced by a rename (as safe saves do).
constexpr int kMostWatchedFiles = 1000;
constexpr int kSettleMilliseconds = 300;

QString fromAnsi(const std::string& bytes)
{
    return mzqplatform::ansiText(bytes);
}

// A missing file gives an empty stamp, which no existing file can have. The spaces keep the
// numbers apart: without them 12 then 3 and 1 then 23 would both read 123. The metadata time can
// reveal a rewrite that kept the size and the modification time.
QByteArray stampOf(const QFileInfo& info)
{
    if (!info.exists())
        return {};
    return QByteArray::number(info.size()) + ' ' + QByteArray::number(info.lastModified().toMSecsSinceEpoch()) +
           ' ' + QByteArray::number(info.metadataChangeTime().toMSecsSinceEpoch());
}

}  // namespace

TgameDetails readGameDetails(const QByteArray& path)
{
    TgameDetails d;
    const QFileInfo info(decodeFileName(path));
    // Taken before the game is opened: a file rewritten during the read then keeps the older
    // stamp, and the next comparison finds it changed.
    d.stamp = stampOf(info);
    d.modified = info.lastModified();
    d.size = info.exists() ? info.size() : -1;
    mzq::TmzqSavedGame sg;
    d.loaded = sg.loadFacts(path.toStdString());
    d.gzip = sg.loadedGzip();
    // Stamp, date, size and compression are set by now, so a game that fails to load still fills
    // those columns. A loaded game can carry a problem as well, beside its facts.
    if (!d.loaded) {
        d.problem = fromAnsi(sg.loadFailure().message);
        return d;
    }
    if (!sg.factsOnly() && !sg.complete())
        d.problem = QString::fromStdString(sg.incompleteReason());
    d.mapWidth = sg.mapWidthHeight();
    d.scenario = fromAnsi(sg.scenarioName());
    d.scenarioFile = fromAnsi(sg.scenarioXML());
    d.currentMonth = sg.currentMonth();
    d.currentYear = sg.currentYear();
    QStringList players;
    for (int i = 0; i < mzq::kPlayerSlots; ++i) {
        const mzq::Tplayer p = sg.player(i);
        if (p.active)
            players << fromAnsi(p.name) + (p.bot ? QStringLiteral(" (bot)") : QStringLiteral(" (human)"));
    }
    d.players = players.join(QStringLiteral(", "));
    return d;
}

TfolderDetailsModel::TfolderDetailsModel(QObject* parent)
    : QAbstractTableModel(parent), Fcancel(std::make_shared<std::atomic<bool>>(false))
{
    Fwatch = new QFileSystemWatcher(this);
    tmrSettle = new QTimer(this);
    // Each signal starts the wait afresh, so a burst costs one refresh: changes at 0, 200 and 400
    // ms lead to a single refreshChanged at about 700 ms.
    tmrSettle->setSingleShot(true);
    tmrSettle->setInterval(kSettleMilliseconds);
    connect(Fwatch, &QFileSystemWatcher::fileChanged, tmrSettle, qOverload<>(&QTimer::start));
    connect(Fwatch, &QFileSystemWatcher::directoryChanged, tmrSettle, qOverload<>(&QTimer::start));
    connect(tmrSettle, &QTimer::timeout, this, &TfolderDetailsModel::refreshChanged);
}

TfolderDetailsModel::~TfolderDetailsModel()
{
    // No read outlives the model: those not started are dropped, the running ones finish first.
    cancelReads();
    // Workers use the model's mutex and name the model as the target of their report, so they must
    // end before its members are destroyed.
    Fpool.waitForDone();    { const std::lock_guard<std::mutex> hold(Fhandover); }  // after the last task let go of it
}

// Running reads hold their own pointer to the old flag and see it set; reads started later get a
// new one. Clearing the same flag instead would let the old reads carry on as if current.
void TfolderDetailsModel::cancelReads()
{
    Fcancel->store(true);
    Fpool.clear();
    Fcancel = std::make_shared<std::atomic<bool>>(false);
}

void TfolderDetailsModel::setFolder(const QByteArray& folder, const QList<QByteArray>& fileNames,
                                    const QStringList& names)
{
    QHash<QByteArray, TgameDetails> kept;
    if (folder == Ffolder) {
        for (const TgameDetails& d : std::as_const(Frows)) {
            // Must run while Frows still holds the old rows. A row still being read is not kept:
            // its read is cancelled below and started again.
            if (d.read && stampOf(QFileInfo(decodeFileName(folder + d.fileName))) == d.stamp)
                kept.insert(d.fileName, d);
        }
    }
    cancelReads();
    beginResetModel();
    Ffolder = folder;
    Frows.clear();
    Ftickets.fill(0, fileNames.size());
    Frows.reserve(fileNames.size());
    for (qsizetype i = 0; i < fileNames.size(); ++i) {
        TgameDetails d = kept.value(fileNames[i]);
        d.fileName = fileNames[i];
        d.name = i < names.size() ? names[i] : decodeFileName(fileNames[i]);
        Frows.append(std::move(d));
    }
    // Cancelled reads never reach the countdown in arrived, so their share is dropped here before
    // startRead counts the new ones.
    Fpending = 0;
    endResetModel();
    for (int row = 0; row < Frows.size(); ++row) {
        if (!Frows[row].read)
            startRead(row);
    }
    watchFiles();
    // With no rows, or with every row kept, no report will come, so the signal goes out before
    // setFolder returns.
    if (Fpending == 0)
        emit allRead();
}

void TfolderDetailsModel::refreshChanged()
{
    int started = 0;
    for (int row = 0; row < Frows.size(); ++row) {
        TgameDetails& d = Frows[row];
        // Rows still being read are passed over, so no row has two current reads. A deleted file
        // differs once, is read again and then holds the empty stamp, which ends the repeats.
        if (d.read && stampOf(QFileInfo(decodeFileName(Ffolder + d.fileName))) != d.stamp) {
            d.read = false;
            startRead(row);
            ++started;
        }
    }
    if (started > 0)
        watchFiles();  // a file replaced by a rename drops out of the watch
}

void TfolderDetailsModel::startRead(int row)
{
    ++Fpending;
    const QByteArray path = Ffolder + Frows[row].fileName;
    const quint64 ticket = ++FnextTicket;
    Ftickets[row] = ticket;
    const std::shared_ptr<std::atomic<bool>> cancel = Fcancel;
    // The worker's first step takes this mutex, so it cannot go on until startRead returns. The
    // mutex is not recursive: the report must stay queued, since running it from inside this call
    // would lock it twice.
    const std::lock_guard<std::mutex> handing(Fhandover);  // held while the task is handed over
    Fpool.start([this, path, ticket, row, cancel] {
        { const std::lock_guard<std::mutex> hold(Fhandover); }
        // Checked before the read to save the work and after it to drop the result. A cancel that
        // comes later still lets the report through, and the ticket stops it.
        if (cancel->load())
            return;
        TgameDetails d = readGameDetails(path);
        if (cancel->load())
            return;
        { const std::lock_guard<std::mutex> hold(Fhandover); }
        // Queued to the model's own thread, so workers never touch Frows or Fpending.
        QMetaObject::invokeMethod(
            this,
            [this, ticket, row, d = std::move(d)] {
                { const std::lock_guard<std::mutex> hold(Fhandover); }
                arrived(ticket, row, d);
            },
            Qt::QueuedConnection);
    });
}

void TfolderDetailsModel::arrived(quint64 ticket, int row, const TgameDetails& details)
{
    // The size is tested first because a newer list may be shorter. If a row waits for ticket 8, a
    // late report with ticket 7 is dropped without changing Fpending. Zero means no read is
    // awaited; tickets start at 1.
    if (row >= Frows.size() || Ftickets[row] != ticket)
        return;
    Ftickets[row] = 0;
    TgameDetails& d = Frows[row];
    // readGameDetails leaves both names empty, so they are saved across the assignment.
    const QByteArray fileName = d.fileName;
    const QString name = d.name;
    d = details;
    d.fileName = fileName;
    d.name = name;
    d.read = true;
    emit dataChanged(index(row, 0), index(row, columnCount_ - 1));
    if (--Fpending == 0)
        emit allRead();
}

void TfolderDetailsModel::watchFiles()
{
    const QStringList watched = Fwatch->files() + Fwatch->directories();
    if (!watched.isEmpty())
        Fwatch->removePaths(watched);
    if (Ffolder.isEmpty())
        return;
    QStringList paths{decodeFileName(Ffolder)};
    // 1000 games give 1001 watched paths, the folder included; 1001 games give only the folder.
    if (Frows.size() <= kMostWatchedFiles) {
        for (const TgameDetails& d : std::as_const(Frows))
            paths << decodeFileName(Ffolder + d.fileName);
    }
    Fwatch->addPaths(paths);
}

int TfolderDetailsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(Frows.size());
}

int TfolderDetailsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant TfolderDetailsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // In the order of the Column enum; a new column needs its title at the same place.
    static const char* const titles[] = {"Name",     "Modified", "Size",         "Compressed", "Map size",
                                         "Scenario", "In-game date", "Players", "Problem"};
    return section >= 0 && section < columnCount_ ? QString::fromLatin1(titles[section]) : QVariant();
}

QVariant TfolderDetailsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Frows.size())
        return {};
    const TgameDetails& d = Frows.at(index.row());
    if (role == kFileBytesRole)
        return d.fileName;
    // File columns need only a finished read, game columns a loaded game too; otherwise the
    // defaults would show as a map of "0 x 0" and a date of "0/0".
    const bool facts = d.read && d.loaded;
    const int column = index.column();
    if (role == Qt::ForegroundRole && column == colProblem)
        return QBrush(Qt::darkRed);
    if (role == Qt::ToolTipRole && column == colProblem && !d.problem.isEmpty())
        return d.problem;
    if (role == Qt::ToolTipRole && column == colScenario && facts)
        return d.scenarioFile;
    if (role == Qt::TextAlignmentRole && (column == colSize || column == colMapSize || column == colDate))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // Rows without a value get one below the real ones, so they come first in ascending order.
    if (role == kSortRole) {
        switch (column) {
        case colName: return d.name;
        case colModified: return d.read ? QVariant(d.modified) : QVariant(QDateTime());
        case colSize: return d.read ? d.size : qint64(-1);
        case colCompressed: return d.read ? int(d.gzip) : -1;
        case colMapSize: return facts ? d.mapWidth : -1;
        case colScenario: return facts ? d.scenario : QString();
        // Counts months, so years order before months: month 12 of 1849 gives 22200 and month 1 of
        // 1850 gives 22201.
        case colDate: return facts ? qint64(d.currentYear) * 12 + d.currentMonth : qint64(INT64_MIN);
        case colPlayers: return facts ? d.players : QString();
        case colProblem: return d.problem;
        default: return {};
        }
    }
    if (role != Qt::DisplayRole)
        return {};
    if (column == colName)
        return d.name;
    if (!d.read)
        return {};
    switch (column) {
    case colModified: return QLocale().toString(d.modified, QLocale::ShortFormat);
    case colSize: return d.size < 0 ? QString() : QLocale().formattedDataSize(d.size);
    case colCompressed: return d.gzip ? QStringLiteral("gzip") : QStringLiteral("no");
    case colMapSize: return facts ? QStringLiteral("%1 x %1").arg(d.mapWidth) : QString();
    case colScenario: return facts ? d.scenario : QString();
    case colDate: return facts ? QStringLiteral("%1/%2").arg(d.currentMonth).arg(d.currentYear) : QString();
    case colPlayers: return facts ? d.players : QString();
    case colProblem: return d.problem;
    default: return {};
    }
}

TfolderDetailsFilter::TfolderDetailsFilter(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(TfolderDetailsModel::kSortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    // Rows are sorted and filtered again as reads arrive; a scenario match can appear only then,
    // since its text is empty before.
    setDynamicSortFilter(true);
}

void TfolderDetailsFilter::setFilterText(const QString& text)
{
    Ftext = text.trimmed();
    invalidateFilter();
}

bool TfolderDetailsFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (Ftext.isEmpty())
        return true;
    // The cast is unchecked: the source must be a TfolderDetailsModel.
    const auto* model = static_cast<const TfolderDetailsModel*>(sourceModel());
    if (sourceParent.isValid() || sourceRow >= model->rowCount())
        return false;
    const TgameDetails& d = model->details(sourceRow);
    return d.name.contains(Ftext, Qt::CaseInsensitive) || d.scenario.contains(Ftext, Qt::CaseInsensitive) ||
           d.scenarioFile.contains(Ftext, Qt::CaseInsensitive);
}

TfolderDetailsView::TfolderDetailsView(QWidget* parent)
    : QWidget(parent), Fmodel(new TfolderDetailsModel(this)), Ffilter(new TfolderDetailsFilter(this)),
      Ftable(new QTableView(this)), FfilterBox(new QLineEdit(this))
{
    setObjectName(QStringLiteral("pnlDetails"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    FfilterBox->setObjectName(QStringLiteral("edtDetailsFilter"));
    FfilterBox->setPlaceholderText(QStringLiteral("Filter by name or scenario"));
    FfilterBox->setClearButtonEnabled(true);
    column->addWidget(FfilterBox);
    connect(FfilterBox, &QLineEdit::textChanged, Ffilter, &TfolderDetailsFilter::setFilterText);

    Ffilter->setSourceModel(Fmodel);
    Ftable->setObjectName(QStringLiteral("tblDetails"));
    // Gives the table a new selection model, so the connection to selectionChanged has to come
    // after it.
    Ftable->setModel(Ffilter);
    Ftable->setSortingEnabled(true);
    Ftable->sortByColumn(TfolderDetailsModel::colName, Qt::AscendingOrder);
    Ftable->setSelectionBehavior(QAbstractItemView::SelectRows);
    Ftable->setSelectionMode(QAbstractItemView::SingleSelection);
    Ftable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Ftable->setWordWrap(false);
    Ftable->verticalHeader()->hide();
    Ftable->verticalHeader()->setDefaultSectionSize(Ftable->fontMetrics().height() + 6);
    Ftable->horizontalHeader()->setStretchLastSection(true);
    // Eight widths for nine columns: the last, the problem, stretches.
    const int widths[] = {165, 135, 75, 82, 75, 125, 90, 200};
    for (int c = 0; c < int(std::size(widths)); ++c)
        Ftable->setColumnWidth(c, widths[c]);
    column->addWidget(Ftable, 1);

    // Only the user's choices report a game: code that selects a row blocks the selection's signals.
    connect(Ftable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Empty when the selection was cleared, which is not a choice.
        const QByteArray name = selectedFileName();
        if (!name.isEmpty())
            emit gameChosen(name);
    });
    Ftable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Ftable, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QByteArray name = fileNameAt(Ftable->indexAt(at));
        if (!name.isEmpty())
            emit contextMenuFor(name, Ftable->viewport()->mapToGlobal(at));
    });
}

QByteArray TfolderDetailsView::fileNameAt(const QModelIndex& viewIndex) const
{
    if (!viewIndex.isValid())
        return {};
    // Asked through the filter, which maps the sorted and filtered row back to its game.
    return Ffilter->data(viewIndex.siblingAtColumn(0), TfolderDetailsModel::kFileBytesRole).toByteArray();
}

QByteArray TfolderDetailsView::selectedFileName() const
{
    const QModelIndexList rows = Ftable->selectionModel()->selectedRows();
    return rows.isEmpty() ? QByteArray() : fileNameAt(rows.constFirst());
}

void TfolderDetailsView::selectFileName(const QByteArray& fileName)
{
    // Also keeps the table from hearing of the change, hence the explicit repaint below. A name
    // the filter hides is not found, and the selection is cleared.
    const QSignalBlocker quiet(Ftable->selectionModel());
    for (int row = 0; row < Ffilter->rowCount(); ++row) {
        const QModelIndex at = Ffilter->index(row, 0);
        if (fileNameAt(at) == fileName) {
            Ftable->selectionModel()->setCurrentIndex(
                at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            Ftable->scrollTo(at);
            Ftable->viewport()->update();
            return;
        }
    }
    Ftable->clearSelection();
}

}  // namespace mzqapp
