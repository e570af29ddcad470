// The backups of a game (FILE.bak, FILE.bak002, ...) in the editor's History panel: when each
// was made and what it differs in from the current file, by the library's comparison. A backup
// can be restored (through the safe save, so the file it replaces becomes a backup in turn),
// opened in an editor, compared with the current file, or moved to the trash. New backups appear
// as they are made.
#pragma once

#include <QStringList>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>

class QFileSystemWatcher;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

// The backups of the game at path, oldest first: NAME.bak, then NAME.bakNNN by number.
QStringList backupsOf(const QString& gamePath);

class THistoryPanel : public QWidget {
    Q_OBJECT
public:
    explicit THistoryPanel(const QString& gamePath, QWidget* parent = nullptr);
    ~THistoryPanel() override;

    QString gamePath() const { return FgamePath; }
    QTreeWidget* backupList() const { return FlstBackups; }
    // The backups listed, as paths, oldest first; the one selected.
    QStringList backups() const { return Fbackups; }
    QString selectedBackup() const;
    void selectBackup(const QString& path);
    // What a backup differs in from the current file, once compared; empty before.
    QString differenceText(const QString& backup) const;
    // Every listed backup has been compared.
    bool compared() const { return Fpending == 0; }

    // Lists the backups again and compares each with the current file in the background.
    void refresh();
    // Writes the backup's bytes over the game through the safe save: the file replaced is kept as
    // the next backup. problem says why when it fails.
    bool restore(const QString& backup, QString* problem = nullptr);
    // Moves the backup to the desktop's trash; where there is none, confirm decides whether to
    // delete it for good (asked of the user by default).
    bool remove(const QString& backup, QString* problem = nullptr);
    using Confirm = std::function<bool(const QString& question)>;
    void setConfirm(Confirm confirm) { Fconfirm = std::move(confirm); }

signals:
    // The game's file was replaced by a restore.
    void restored(const QString& backup);
    void openRequested(const QString& backup);
    void compareRequested(const QString& backup);
    void allCompared();

private:
    void arrived(quint64 generation, int row, const QString& text);
    void updateButtons();
    void showProblem(const QString& problem);

    QString FgamePath;
    QStringList Fbackups;
    QStringList Fdifferences;
    int Fpending = 0;
    std::atomic<quint64> Fgeneration{0};  // read by the comparing thread, to stop early
    QThreadPool Fpool;
    std::mutex Fhandover;  // taken by the comparing thread before it reports and by the report
    Confirm Fconfirm;
    QTreeWidget* FlstBackups = nullptr;
    QPushButton* FbtnRestore = nullptr;
    QPushButton* FbtnOpen = nullptr;
    QPushButton* FbtnCompare = nullptr;
    QPushButton* FbtnDelete = nullptr;
    QLabel* FlblProblem = nullptr;
    QFileSystemWatcher* Fwatch = nullptr;
    QTimer* tmrSettle = nullptr;
};
