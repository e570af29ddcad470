/*
 * Lists a game's backups and fills in, row by row, how each differs from the current file. refresh
 * rebuilds the list on the panel's thread and hands one task to a single-thread pool; the task
 * loads the games, compares them and queues each text back to arrived. Fgeneration ties the two
 * sides together: each refresh raises it, which stops an older task early and makes arrived drop
 * its late results. A folder watch, restore and remove all lead back to refresh, so the list
 * follows the disk.
 */
#include "historyPanel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <memory>

#include "fileIO.h"
#include "gameDiff.h"
#include "libraryPaths.h"
#include "gameSections.h"
#include "safeSave.h"
#include "unitMZQSavedGame.h"

namespace {

using mzqlib::fsPath;

// The timer restarts on each folder event, so a burst of writes leads to one look at the folder,
// 300 ms after the last of them.
constexpr int kSettleMilliseconds = 300;

// What a backup differs in from the current file, in a few words.
QString summaryOf(const mzq::GameDiff& d)
{
    // Handled first, because with no differences the parts below could join to an empty text,
    // which differenceText uses for "not compared yet".
    if (d.equal())
        return QStringLiteral("The same as the current file");
    QStringList parts;
    QStringList values;
    // A negative slot marks a field that belongs to no slot, so it gets no prefix; a field X of
    // slot 2 reads "slot 2 X".
    for (const mzq::FieldChange& f : d.fields)
        values << (f.slot >= 0 ? QStringLiteral("slot %1 ").arg(f.slot) : QString()) + QString::fromStdString(f.name);
    if (!values.isEmpty())
        parts << values.join(QStringLiteral(", "));
    // When the layers cannot be compared, the note explains why in place of cell counts.
    if (!d.layersComparable)
        parts << QString::fromStdString(d.layersNote);
    for (const mzq::CellChange& c : d.layers)
        parts << QStringLiteral("%1 (%2 cells)").arg(QString::fromStdString(c.name)).arg(c.cells);
    QStringList sections;
    for (const mzq::SectionChange& s : d.sections)
        sections << QString::fromStdString(s.name);
    if (!sections.isEmpty())
        parts << QStringLiteral("bytes of ") + sections.join(QStringLiteral(", "));
    return parts.join(QStringLiteral("; "));
}

}  // namespace

// Numbers the plain .bak as 1 and the others by their digits, then sorts by that number, so
// bak1000 follows bak999, which sorting by name would not give. Suffixes with fewer than three
// digits or with other characters are passed over: bak002 is listed, bak2 and bak.2 are not.
QStringList backupsOf(const QString& gamePath)
{
    const QFileInfo game(gamePath);
    const QString prefix = game.fileName() + QStringLiteral(".bak");
    const QRegularExpression number(QStringLiteral("^\\d{3,}$"));
    QList<std::pair<qint64, QString>> found;
    const QStringList names = QDir(game.absolutePath()).entryList({prefix + u'*'}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        // QDir matches name filters without regard to case by default, so the exact prefix is
        // checked again before the suffix is cut off.
        if (!name.startsWith(prefix))
            continue;
        const QString suffix = name.mid(prefix.size());
        if (suffix.isEmpty())
            found.append({1, name});
        else if (number.match(suffix).hasMatch())
            found.append({suffix.toLongLong(), name});
    }
    std::sort(found.begin(), found.end());
    QStringList paths;
    for (const auto& entry : found)
        paths << game.absoluteDir().filePath(entry.second);
    return paths;
}

THistoryPanel::THistoryPanel(const QString& gamePath, QWidget* parent)
    : QWidget(parent), FgamePath(QFileInfo(gamePath).absoluteFilePath())
{
    setObjectName(QStringLiteral("pnlHistory"));
    Fpool.setMaxThreadCount(1);  // one comparison after the other, the current file read once
    auto* column = new QVBoxLayout(this);
    FlstBackups = new QTreeWidget(this);
    FlstBackups->setObjectName(QStringLiteral("lstBackups"));
    FlstBackups->setHeaderLabels({QStringLiteral("Backup"), QStringLiteral("Made"),
                                  QStringLiteral("Differs from the current file in")});
    FlstBackups->setRootIsDecorated(false);
    FlstBackups->setColumnWidth(0, 340);
    FlstBackups->setTextElideMode(Qt::ElideMiddle);  // the backup's number is at the end
    FlstBackups->setColumnWidth(1, 150);
    FlstBackups->setWordWrap(true);
    column->addWidget(FlstBackups, 1);
    FlblProblem = new QLabel(this);
    FlblProblem->setObjectName(QStringLiteral("lblHistoryProblem"));
    FlblProblem->setTextFormat(Qt::PlainText);
    FlblProblem->setWordWrap(true);
    FlblProblem->hide();
    column->addWidget(FlblProblem);
    auto* buttons = new QHBoxLayout;
    // Each entry points at the member that receives its button, so one loop can create, name and
    // lay out all four.
    const struct {
        QPushButton** button;
        const char* text;
        const char* name;
    } made[] = {{&FbtnRestore, "Restore", "btnRestore"},
                {&FbtnOpen, "Open in an Editor", "btnOpenBackup"},
                {&FbtnCompare, "Compare", "btnCompareBackup"},
                {&FbtnDelete, "Delete", "btnDeleteBackup"}};
    for (const auto& m : made) {
        *m.button = new QPushButton(QString::fromLatin1(m.text), this);
        (*m.button)->setObjectName(QLatin1String(m.name));
        buttons->addWidget(*m.button);
    }
    column->addLayout(buttons);
    connect(FbtnRestore, &QPushButton::clicked, this, [this] {
        const QString backup = selectedBackup();
        // Without a confirm function the restore goes ahead unasked, whereas remove treats a
        // missing one as a refusal to delete for good.
        if (!backup.isEmpty() &&
            (!Fconfirm || Fconfirm(QStringLiteral("Replace %1 with the backup %2? The file it replaces is kept as a "
                                                  "backup.")
                                       .arg(QFileInfo(FgamePath).fileName(), QFileInfo(backup).fileName())))) {
            QString problem;
            if (!restore(backup, &problem))
                showProblem(problem);
        }
    });
    connect(FbtnOpen, &QPushButton::clicked, this, [this] {
        if (!selectedBackup().isEmpty())
            emit openRequested(selectedBackup());
    });
    connect(FbtnCompare, &QPushButton::clicked, this, [this] {
        if (!selectedBackup().isEmpty())
            emit compareRequested(selectedBackup());
    });
    connect(FbtnDelete, &QPushButton::clicked, this, [this] {
        QString problem;
        // remove returns false with an empty problem when the user chose to keep the file, and
        // that needs no message.
        if (!selectedBackup().isEmpty() && !remove(selectedBackup(), &problem) && !problem.isEmpty())
            showProblem(problem);
    });
    connect(FlstBackups, &QTreeWidget::currentItemChanged, this, &THistoryPanel::updateButtons);
    // The handlers read Fconfirm at the moment of the click, so a function given later through
    // setConfirm replaces this dialog for restore and remove alike. Cancel is the default button,
    // so a stray Enter changes nothing.
    Fconfirm = [this](const QString& question) {
        return QMessageBox::question(this, QStringLiteral("History"), question, QMessageBox::Yes | QMessageBox::Cancel,
                                     QMessageBox::Cancel) == QMessageBox::Yes;
    };

    // New backups appear as they are made (by this editor's saves or by the command-line tool).
    Fwatch = new QFileSystemWatcher(this);
    // The folder is watched rather than the files, because a new backup is a name that did not
    // exist before.
    Fwatch->addPath(QFileInfo(FgamePath).absolutePath());
    tmrSettle = new QTimer(this);
    tmrSettle->setSingleShot(true);
    tmrSettle->setInterval(kSettleMilliseconds);
    connect(Fwatch, &QFileSystemWatcher::directoryChanged, tmrSettle, qOverload<>(&QTimer::start));
    connect(tmrSettle, &QTimer::timeout, this, [this] {
        // Refreshing loads every backup again, so folder events that leave the set of backup paths
        // as it was are ignored.
        if (backupsOf(FgamePath) != Fbackups)
            refresh();
    });
    refresh();
}

THistoryPanel::~THistoryPanel()
{
    // The task uses this, so it must end before the members go. Raising the generation makes its
    // loop stop before the next backup, clear drops a task not yet begun, and waitForDone waits
    // out the comparison in progress. Reports still queued for the panel are discarded by Qt along
    // with it.
    ++Fgeneration;
    Fpool.clear();
    Fpool.waitForDone();    { const std::lock_guard<std::mutex> hold(Fhandover); }  // after the last task let go of it
}

QString THistoryPanel::selectedBackup() const
{
    const QTreeWidgetItem* item = FlstBackups->currentItem();
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

void THistoryPanel::selectBackup(const QString& path)
{
    for (int i = 0; i < FlstBackups->topLevelItemCount(); ++i) {
        if (FlstBackups->topLevelItem(i)->data(0, Qt::UserRole).toString() == path)
            FlstBackups->setCurrentItem(FlstBackups->topLevelItem(i));
    }
}

QString THistoryPanel::differenceText(const QString& backup) const
{
    // Fdifferences runs parallel to Fbackups, so the same index serves both; a path that is not
    // listed gives an empty text.
    const qsizetype at = Fbackups.indexOf(backup);
    return at < 0 ? QString() : Fdifferences.value(at);
}

void THistoryPanel::refresh()
{
    // Read before the tree is cleared, since the selection lives only in the tree's current item.
    const QString selected = selectedBackup();
    const quint64 generation = ++Fgeneration;
    // Drops tasks still waiting; one already running sees the new generation and stops after its
    // current backup.
    Fpool.clear();
    Fbackups = backupsOf(FgamePath);
    Fdifferences = QStringList(Fbackups.size(), QString());
    FlstBackups->clear();
    // Newest first: the one a player most often wants back.
    for (qsizetype i = Fbackups.size() - 1; i >= 0; --i) {
        const QFileInfo info(Fbackups[i]);
        auto* item = new QTreeWidgetItem(FlstBackups, {info.fileName(), QLocale().toString(info.lastModified(), QLocale::ShortFormat),
                                                       QStringLiteral("Comparing\u2026")});
        // The full path travels with the item. Selection and arrived find rows by it, as the tree
        // shows only the file name and runs in the opposite order to Fbackups.
        item->setData(0, Qt::UserRole, Fbackups[i]);
    }
    selectBackup(selected);
    if (!FlstBackups->currentItem() && FlstBackups->topLevelItemCount() > 0)
        FlstBackups->setCurrentItem(FlstBackups->topLevelItem(0));  // the newest
    // Set before the task starts, and counted down once for each result of this generation.
    Fpending = int(Fbackups.size());
    updateButtons();
    // With nothing to compare, no arrived call would ever announce the end, so it is announced
    // here.
    if (Fbackups.isEmpty()) {
        emit allCompared();
        return;
    }
    // The task gets its own copies of the paths, because a later refresh may change Fbackups while
    // it runs.
    const std::string current = fsPath(FgamePath);
    std::vector<std::string> backups;
    for (const QString& b : std::as_const(Fbackups))
        backups.push_back(fsPath(b));
    // The panel waits for this task before it goes, and drops what an older refresh reports.
    const std::lock_guard<std::mutex> handing(Fhandover);  // held while the task is handed over
    // The task first takes Fhandover, which refresh holds until it returns, so no comparison
    // starts before the handover is complete.
    Fpool.start([this, current, backups, generation] {
        { const std::lock_guard<std::mutex> hold(Fhandover); }
        // The current game is loaded once for the whole task and compared with each backup in
        // turn. If it does not load, every row still gets a text, so the pending count still
        // reaches zero.
        mzq::TmzqSavedGame now;
        const bool nowLoaded = now.load(current);
        for (size_t i = 0; i < backups.size() && generation == Fgeneration.load(); ++i) {
            QString text;
            mzq::TmzqSavedGame then;
            if (!nowLoaded)
                text = QStringLiteral("The current file does not load: ") + mzqlib::fromFsPath(mzq::loadFailureMessage(now));
            else if (!then.load(backups[i]))
                text = QStringLiteral("Does not load: ") + mzqlib::fromFsPath(mzq::loadFailureMessage(then));
            else
                text = summaryOf(mzq::compareGames(now, then));
            { const std::lock_guard<std::mutex> hold(Fhandover); }
            // Widgets may be touched only on the panel's own thread, so the result is queued to
            // run there instead of being set from the task.
            QMetaObject::invokeMethod(
                this,
                [this, generation, i, text] {
                    { const std::lock_guard<std::mutex> hold(Fhandover); }
                    arrived(generation, int(i), text);
                },
                Qt::QueuedConnection);
        }
        const std::lock_guard<std::mutex> done(Fhandover);  // the panel's destructor waits for this
    });
}

void THistoryPanel::arrived(quint64 generation, int row, const QString& text)
{
    // Results of an older refresh are dropped before they touch the count; their row could now
    // mean a different backup.
    if (generation != Fgeneration || row >= Fdifferences.size())
        return;
    Fdifferences[row] = text;
    // Row i of Fbackups is not item i of the tree: with three backups, row 0 is the bottom item.
    // The match therefore goes by path.
    for (int i = 0; i < FlstBackups->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = FlstBackups->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toString() == Fbackups[row]) {
            item->setText(2, text);
            item->setToolTip(2, text);
        }
    }
    if (--Fpending == 0)
        emit allCompared();
}

void THistoryPanel::updateButtons()
{
    const bool any = !selectedBackup().isEmpty();
    for (QPushButton* b : {FbtnRestore, FbtnOpen, FbtnCompare, FbtnDelete})
        b->setEnabled(any);
}

void THistoryPanel::showProblem(const QString& problem)
{
    FlblProblem->setText(problem);
    FlblProblem->setVisible(!problem.isEmpty());
}

bool THistoryPanel::restore(const QString& backup, QString* problem)
{
    QString why;
    try {
        mzq::TMemoryStream bytes;
        mzq::FileSnapshot read;
        // The backup is read whole into memory before the game's file is touched, so a read that
        // fails leaves the game as it was.
        mzq::readWholeFile(fsPath(backup), bytes, &read);
        mzq::SaveOptions options;
        options.target = fsPath(FgamePath);
        options.backup = true;
        mzq::replaceFileSafely(fsPath(backup), read, options.target, bytes.data(), bytes.size(), options);
    } catch (const std::exception& e) {
        why = QStringLiteral("The backup was not restored: ") + mzqlib::fromFsPath(e.what());
    }
    if (problem)
        *problem = why;
    // Also called after a success, when the empty text hides the message of an earlier failure.
    showProblem(why);
    if (!why.isEmpty())
        return false;
    // Every comparison is out of date now that the current file has changed, even if the list of
    // names had not. Refreshing before the signal lets receivers see the new list.
    refresh();
    emit restored(backup);
    return true;
}

bool THistoryPanel::remove(const QString& backup, QString* problem)
{
    QString why;
    QFile file(backup);
    // Permanent deletion is only a fallback, and only after Fconfirm has agreed to it.
    if (!file.moveToTrash()) {
        const QString question = QStringLiteral("%1 cannot be moved to the trash. Delete it for good?")
                                     .arg(QFileInfo(backup).fileName());
        if (!Fconfirm || !Fconfirm(question))
            why = QString();  // the user kept it
        else if (!QFile::remove(backup))
            why = QStringLiteral("%1 was not deleted: %2").arg(QFileInfo(backup).fileName(), file.errorString());
        // Whether the backup is gone is judged by the disk, not by the calls above: a file that
        // vanished in the meantime counts as removed.
        if (QFileInfo::exists(backup)) {
            if (problem)
                *problem = why;
            return false;
        }
    }
    if (problem)
        *problem = why;
    refresh();
    return true;
}
