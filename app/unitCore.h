// The main window: the facts of one saved game on read-only labels, the saved games of its folder
// in a list, and queued status messages that a timer removes one by one.
#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QFileDialog;
class QActionGroup;
class QFileSystemWatcher;
class QSplitter;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QStatusBar;
class QTimer;
class QWidget;

namespace mzq {
class TmzqSavedGame;
}

namespace mzqapp {
class TclickLabel;
class TfolderDetailsView;
}

class TfrmCore : public QMainWindow {
    Q_OBJECT
public:
    // arguments: the command-line arguments after the program name; the first one, when not
    // empty, names the saved game to open. Further ones are ignored.
    explicit TfrmCore(const QStringList& arguments, QWidget* parent = nullptr);
    ~TfrmCore() override;

    // Status feedback: queue message for the status bar; the timer removes the oldest one per tick.
    void addFeedback(const QString& message, int32_t seconds);
    QString getFeedbackText() const;
    void tmrFeedbackTimer();

    // Event handlers, public so that they can be driven directly.
    void lblFilenameClick();
    void lbSGsClick();

    // What a successful open does to the list of saved games: rebuild it when the folder may have
    // changed (asNeeded), always (rebuild: a game chosen by the user), or keep it with its selection.
    enum class TlistUpdate { asNeeded, rebuild };
    // The one way a game is opened, from every entry point: load it and show it; or, when the load
    // fails, queue "Failed to load " + path and the reason, and reset. True when the game is shown.
    bool openSavedGame(const QString& path, TlistUpdate list);
    // The same for a path given as the file system's bytes (a name that is not valid UTF-8 keeps
    // them); shown is the path as messages show it.
    bool openSavedGame(const QByteArray& path, const QString& shown, TlistUpdate list);
    // F5: the game shown loaded again and the list rebuilt, its entry still selected.
    void reloadAndRebuild();

    void resetForm();
    bool loadSavedGame(const QString& path);
    bool loadSavedGame(const QByteArray& path);
    void fillSavedGameList();
    void showSavedGame();

    // Shows the open dialog and returns the chosen path, or an empty text when cancelled.
    // Replaceable so that the banner click can run without a modal dialog.
    using OpenDialogHook = std::function<QString()>;
    void setOpenDialogHook(OpenDialogHook hook) { FopenDialog = std::move(hook); }
    // The open dialog as the banner click shows it, made on demand.
    std::unique_ptr<QFileDialog> makeOpenDialog();
    // The saves folder of the game on this platform.
    static QString openDialogFolder();
    // Where the open dialog starts: the folder of the game shown; with none, the saves folder when
    // it exists, else the user's Documents folder. Always a folder, never a file name.
    QString openDialogStart() const;

    // The game editor: opens path in it, or raises the editor already open for that file.
    void editSavedGame(const QString& path);
    // Ctrl+E: the game shown, in the editor; nothing when none is shown.
    void editShownGame();
    // The menu with "Edit…" that a right click on a list entry or on the facts opens, and the
    // game its entry edits.
    QMenu* editMenu() const { return FeditMenu; }
    QString editMenuPath() const { return FeditMenuPath; }

    // The folder as a table (View, Details) in place of the list, or the list (View, List, the start
    // layout). The choice is remembered; restoreRememberedView puts the last one back at start-up.
    void setDetailsShown(bool shown);
    bool detailsShown() const;
    void restoreRememberedView();
    mzqapp::TfolderDetailsView* detailsView() const { return FdetailsView; }
    QMenu* viewMenu() const { return FviewMenu; }

    // Read access for tests and hosts.
    const mzq::TmzqSavedGame& savedGame() const { return *Fsg; }
    QStringList messages() const { return Fmessages; }
    QString filePath() const { return FFilePath; }
    bool filePathChanged() const { return FFilePathChanged; }
    QTimer* feedbackTimer() const { return tmrFeedback; }
    QListWidget* savedGameList() const { return lbSGs; }
    QStatusBar* statusBarControl() const { return sbCore; }

    // The role under which a list entry keeps its real file name as the file system's bytes, and
    // that name as text.
    static constexpr int kFileBytesRole = Qt::UserRole + 1;
    static QString entryFileName(const QListWidgetItem* item);
    // How long the folder and the game shown must stay quiet before a change is acted on, so that
    // a burst of writes is read once, complete.
    static constexpr int kSettleMilliseconds = 300;
    // Runs what the changes seen so far call for now, without waiting for them to settle.
    void applyFolderChanges();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A saved game dropped on the window opens as one chosen in the open dialog.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createControls();
    void connectEditorEntries();
    void connectLibraryEntries();
    // The details table shows the list's games; a row chosen there opens as a list entry does.
    void syncDetails();
    void detailsGameChosen(const QByteArray& fileName);
    void popupEditMenu(const QPoint& globalPos, const QString& path);
    QString listEntryPath(const QListWidgetItem* item) const;
    QString shownGamePath() const;
    void placeOnScreen();
    void FormCreate(const QStringList& arguments);
    void FormDestroy();
    void showFeedbackText();
    void selectListRow(int row);
    // Opens the game of a list entry, as a click on it does.
    void openListEntry(const QListWidgetItem* item);
    // Selects the entry of the game shown, when the list holds it.
    void selectShownEntry();
    void selectEntry(const QByteArray& fileName);
    QByteArray selectedEntry() const;
    void watchShownGame();
    void fileChanged();
    void folderChanged();

    std::unique_ptr<mzq::TmzqSavedGame> Fsg;
    QStringList Fmessages;
    QString FFilePath;
    QByteArray FfolderBytes;   // FFilePath as the file system's bytes
    QByteArray FgameBytes;     // the path of the game shown; empty with none
    QString FgameShown;        // the same as messages show it
    QByteArray FgameStamp;     // the file's size and time of change when it was loaded
    bool FFilePathChanged = true;
    // Raised by every load; a rebuild reports its game only when no other load came in between.
    uint64_t FloadCount = 0;
    // Raised by every rebuild of the list; an older rebuild that sees it change stops.
    uint64_t FlistGeneration = 0;
    OpenDialogHook FopenDialog;

    QStatusBar* sbCore = nullptr;
    QWidget* pnlFilename = nullptr;
    mzqapp::TclickLabel* lblFilename = nullptr;
    QListWidget* lbSGs = nullptr;
    QWidget* pnlCommon = nullptr;
    QLabel* lbl002 = nullptr;
    QLabel* lbl003 = nullptr;
    QLabel* lbl004 = nullptr;
    QLabel* lbl005 = nullptr;
    QLabel* lbl006 = nullptr;
    QLabel* lbl007 = nullptr;
    QLabel* lblScenarioXML = nullptr;
    QLabel* lblScenarioName = nullptr;
    QLabel* lblMapSize = nullptr;
    QLabel* lblDifficulty = nullptr;
    QLabel* lblStartYear = nullptr;
    QLabel* lblEndYear = nullptr;
    QLabel* lblCurrentDate = nullptr;
    QLabel* lblPlayer0 = nullptr;
    QLabel* lblPlayer1 = nullptr;
    QLabel* lblPlayer2 = nullptr;
    QLabel* lblPlayer3 = nullptr;
    QTimer* tmrFeedback = nullptr;
    QFileSystemWatcher* FfolderWatch = nullptr;
    QTimer* tmrSettle = nullptr;
    bool FgameTouched = false;
    bool FfolderTouched = false;
    QMenu* FeditMenu = nullptr;
    bool FpressOnSelected = false;  // the last press on the list was on the entry selected
    QString FeditMenuPath;
    QSplitter* FlistRow = nullptr;  // the list (or the details) beside the facts
    QList<int> FlistSizes;          // the splitter's sizes while the details are shown
    mzqapp::TfolderDetailsView* FdetailsView = nullptr;
    QMenu* FviewMenu = nullptr;
    QActionGroup* FviewGroup = nullptr;
    int FlistWidth = 0;  // the window's width before the details widened it
};
