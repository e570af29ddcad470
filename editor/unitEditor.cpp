/*
 * Runs one top-level window per saved game: it loads the game into a model, shows its facts and
 * map layers, and turns edits into commands on an undo stack. A command's redo and undo write
 * through writeField and writeLayer, which first keep a copy of the image as loaded; that baseline
 * serves the change marks, the change summary and the save questions until a load or a save drops
 * it. Loading and long save work run on a second thread while this one keeps repainting, and
 * handlers that would touch the game meanwhile are put off and run afterwards.
 */
#include "unitEditor.h"

#include "libraryWindows.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHash>
#include <QStyledItemDelegate>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <type_traits>

#include "ansiCodePage.h"
#include "ansiText.h"
#include "editorDialogs.h"
#include "editorPaths.h"
#include "imageEditorTrip.h"
#include "editRules.h"
#include "fileIO.h"
#include "gameFacts.h"
#include "layerImage.h"
#include "layerPicture.h"
#include "gameSave.h"
#include "mapNavigation.h"
#include "mapTools.h"
#include "panelMessages.h"
#include "saveFlow.h"
#include "unitMZQSavedGame.h"
#include "unitPnlMap.h"

using mzqeditor::ask;
using mzqeditor::fsPath;

namespace {

// The layer list's lines, each measured once per text and font: a change of the shown layer has
// the list measure the lines it repaints and scrolls to, and laying out their texts cost more than
// the rest of the switch besides filling the panel.
class TmeasuredOnceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The zero character keeps the end of the text from running into the font's part of the
        // key. Text and font are all that counts here: a size that came to depend on anything
        // else, such as an icon, would be served stale.
        const QString key = index.data(Qt::DisplayRole).toString() + QChar(0) + option.font.key();
        auto known = Fsizes.constFind(key);
        if (known == Fsizes.cend())
            known = Fsizes.insert(key, QStyledItemDelegate::sizeHint(option, index));
        return *known;
    }

private:
    mutable QHash<QString, QSize> Fsizes;
};

// The busy cursor for as long as one piece of long work runs.
class TbusyCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore; that is why the
    // class cannot be copied.
    TbusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TbusyCursor() { QApplication::restoreOverrideCursor(); }
    TbusyCursor(const TbusyCursor&) = delete;
    TbusyCursor& operator=(const TbusyCursor&) = delete;
};

// Holds guarded pointers: an entry turns null when its window is deleted, so a walk over the list
// has to test each one.
QList<QPointer<TfrmEditor>>& openEditorList()
{
    static QList<QPointer<TfrmEditor>> list;
    return list;
}

// Makes two spellings of one path, such as one through a symbolic link, compare equal. The
// canonical path is empty for a file that does not exist, and then the absolute path stands in.
QString samePathKey(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// Indexed by field number, so the order has to match the field constants; the cash fields, one per
// player slot, come last.
const char* const kFieldNames[TfrmEditor::kFieldCount] = {"Start year",   "End year",     "Current month",
                                                          "Current year", "Cash", "Cash", "Cash", "Cash"};

QString fieldTitle(int field)
{
    return QString::fromLatin1(kFieldNames[field]);
}


// Runs work on a thread of its own and returns what it returned (or throws what it threw). This
// thread meanwhile keeps handling everything but input, so the windows repaint and stay
// responsive without anything the user does arriving in the middle.
template <class Work>
std::invoke_result_t<Work&> runOnItsOwnThread(Work& work)
{
    using Result = std::invoke_result_t<Work&>;
    // The task stores the result or the exception, and result.get below hands it over. work is
    // held by reference and stays alive because this function does not return before the worker is
    // joined.
    std::packaged_task<Result()> task([&work] { return work(); });
    std::future<Result> result = task.get_future();
    QEventLoop loop;
    std::thread worker([&] {
        task();
        // Queued, so that a worker that ends before loop.exec starts is not missed: the quit waits
        // in the event queue. A direct quit on a loop that is not running yet would do nothing,
        // and the loop would then never end.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Input events are held back, not thrown away, and arrive once the normal loop runs again.
    // Timers, file watchers and queued signals still get through, so handlers that touch the game
    // check putOffWhileBusy.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    return result.get();
}

// The cells of an 8-bit picture of w x w, row after row.
QByteArray cellsOf(const QImage& picture, int32_t w)
{
    // QImage pads each row to a multiple of four bytes, so rows are copied one at a time: a row of
    // 5 cells takes 8 bytes in the picture and 5 here. The picture must be 8-bit and at least w by
    // w.
    QByteArray cells(qsizetype(w) * w, Qt::Uninitialized);
    for (int y = 0; y < w; ++y)
        std::memcpy(cells.data() + qsizetype(y) * w, picture.constScanLine(y), size_t(w));
    return cells;
}

}  // namespace

// One edit of a fact; redo and undo write through the model's setter.
class TfactCommand : public QUndoCommand {
public:
    TfactCommand(TfrmEditor* editor, int field, int32_t was, int32_t now)
        : Feditor(editor), Ffield(field), Fwas(was), Fnow(now)
    {
        setText(QStringLiteral("%1 %2 \u2192 %3").arg(fieldTitle(field)).arg(was).arg(now));
    }
    // The stack's push calls redo, so this is also the first write. A refused value marks the
    // command obsolete, and the stack then drops it instead of keeping an undo step that changes
    // nothing.
    void redo() override
    {
        if (!Feditor->writeField(Ffield, Fnow))
            setObsolete(true);
    }
    void undo() override { Feditor->writeField(Ffield, Fwas); }

private:
    TfrmEditor* Feditor;
    int Ffield;
    int32_t Fwas, Fnow;
};

// One change of a layer's cells (paste, revert, import, a picture from the image editor).
class TlayerCommand : public QUndoCommand {
public:
    // Holds the whole layer twice, before and after: for a map 1024 cells wide that is 1 MiB each.
    // Undo therefore does not depend on what the game's image holds by then.
    TlayerCommand(TfrmEditor* editor, int layer, QByteArray was, QByteArray now, const QString& text)
        : Feditor(editor), Flayer(layer), Fwas(std::move(was)), Fnow(std::move(now))
    {
        setText(text);
    }
    void redo() override
    {
        if (!Feditor->writeLayer(Flayer, Fnow))
            setObsolete(true);
    }
    void undo() override { Feditor->writeLayer(Flayer, Fwas); }

private:
    TfrmEditor* Feditor;
    int Flayer;
    QByteArray Fwas, Fnow;
};

// Compares by samePathKey, so the same file reached another way finds its window; entries of
// deleted windows are skipped. Null means no window has the file.
TfrmEditor* TfrmEditor::editorFor(const QString& path)
{
    const QString key = samePathKey(path);
    for (const QPointer<TfrmEditor>& editor : openEditorList()) {
        if (editor && samePathKey(editor->filePath()) == key)
            return editor;
    }
    return nullptr;
}

QList<TfrmEditor*> TfrmEditor::editors()
{
    QList<TfrmEditor*> list;
    for (const QPointer<TfrmEditor>& editor : openEditorList()) {
        if (editor)
            list.append(editor);
    }
    return list;
}

TfrmEditor* TfrmEditor::openEditor(const QString& path)
{
    // One window per file: two windows on one file would each hold a game of their own and
    // overwrite each other's saves. The window deletes itself on close, so the returned pointer is
    // not good beyond that.
    TfrmEditor* editor = editorFor(path);
    if (!editor) {
        editor = new TfrmEditor(path);
        editor->setAttribute(Qt::WA_DeleteOnClose);
    }
    editor->show();
    if (editor->isMinimized())
        editor->showNormal();
    editor->raise();
    editor->activateWindow();
    return editor;
}

// The arguments start at the option itself, without the program's name. Those after the path are
// ignored, and problem may be null.
TfrmEditor* TfrmEditor::openFromCommandLine(const QStringList& arguments, QString* problem)
{
    if (arguments.size() < 2 || arguments.at(0) != QStringLiteral("--edit") || arguments.at(1).isEmpty()) {
        if (problem)
            *problem = QStringLiteral("--edit needs the saved game to edit");
        return nullptr;
    }
    return openEditor(arguments.at(1));
}

TfrmEditor::TfrmEditor(const QString& path, QWidget* parent)
    : QMainWindow(parent), Fsg(std::make_unique<mzq::TmzqSavedGame>()), FfilePath(path)
{
    // Listed before anything else happens: reload at the end runs an event loop, and a handler
    // that asks for this file meanwhile finds this window instead of opening a second one.
    openEditorList().removeAll(nullptr);
    openEditorList().append(this);
    // The stack comes first because createMenus builds the undo and redo actions and the map tools
    // on it; the controls come before the menus because the map tools also take the panel and its
    // scroll area.
    FundoStack = new QUndoStack(this);
    createControls();
    createMenus();
    connect(FundoStack, &QUndoStack::cleanChanged, this, [this] { updateTitle(); });
    // Every field shows the game's value after an undo, a redo or an edit, a refused text too.
    connect(FundoStack, &QUndoStack::indexChanged, this, [this] {
        // Reasons go first: refreshFields leaves a focused field alone while a reason stands
        // beside it, so a refused text would otherwise stay.
        for (QLabel* reason : FfieldReasons)
            reason->clear();
        refreshFields();
    });

    FgameWatcher = new QFileSystemWatcher(this);
    FgameCheck = new QTimer(this);
    // Each notification starts the 200 ms anew, so a program that writes the file in many pieces
    // causes one check after the last piece, not one for each.
    FgameCheck->setSingleShot(true);
    FgameCheck->setInterval(200);
    connect(FgameWatcher, &QFileSystemWatcher::fileChanged, FgameCheck, qOverload<>(&QTimer::start));
    connect(FgameWatcher, &QFileSystemWatcher::directoryChanged, FgameCheck, qOverload<>(&QTimer::start));
    connect(FgameCheck, &QTimer::timeout, this, &TfrmEditor::checkFileOnDisk);

    TimageEditorTrip::Host trip;
    trip.gameName = [this] { return QFileInfo(FfilePath).completeBaseName(); };
    trip.layerPicture = [this](int layer) { return pictureForImageEditor(layer); };
    trip.showLayer = [this](int layer) {
        if (layer != FshownLayer)
            showLayer(layer);
    };
    trip.takePicture = [this](int layer, const QImage& picture, const QString& text) {
        return takeLayerPicture(layer, picture, text);
    };
    trip.putOff = [this] { return putOffWhileBusy(poImageFiles); };
    trip.message = [this](const QString& text) { showMessage(text); };
    FimageTrip = new TimageEditorTrip(this, std::move(trip));
    createSaveFlow();

    // The panel's messages: a changed picture goes into the image at once; the copy-and-launch
    // of this window's own panel opens the image editor.
    auto* messages = new TpanelMessages(this);
    connect(messages, &TpanelMessages::mapModified, this, &TfrmEditor::mapModified);
    connect(messages, &TpanelMessages::launchEditorAsked, this, [this] {
        // The message can come from the panel of any editor window; the flag is set by this
        // window's own menu action, and the exchange clears it so that one click launches once.
        if (!std::exchange(FlaunchRequested, false))
            return;  // another window's panel
        if (!putOffWhileBusy(poLaunchEditor))
            launchImageEditor();
    });

    resize(1200, 800);
    reload();
}

TfrmEditor::~TfrmEditor()
{
    openEditorList().removeAll(this);
    // The children are deleted after this destructor, and some (the undo stack) signal while they
    // go; by then this is no longer an editor, so nothing of theirs may reach it.
    const QList<QObject*> children = findChildren<QObject*>();
    for (QObject* child : children)
        child->disconnect(this);
}

bool TfrmEditor::gameLoaded() const
{
    return Fsg->loaded();
}

void TfrmEditor::createControls()
{
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(4, 4, 4, 4);

    FreloadBar = new QFrame(central);
    FreloadBar->setObjectName(QStringLiteral("reloadBar"));
    static_cast<QFrame*>(FreloadBar)->setFrameShape(QFrame::StyledPanel);
    auto* barRow = new QHBoxLayout(FreloadBar);
    FlblReload = new QLabel(FreloadBar);
    FlblReload->setWordWrap(true);
    auto* btnReload = new QPushButton(tr("Reload"), FreloadBar);
    btnReload->setObjectName(QStringLiteral("btnReload"));
    auto* btnKeep = new QPushButton(tr("Keep editing"), FreloadBar);
    btnKeep->setObjectName(QStringLiteral("btnKeep"));
    barRow->addWidget(FlblReload, 1);
    barRow->addWidget(btnReload);
    barRow->addWidget(btnKeep);
    connect(btnReload, &QPushButton::clicked, this, [this] { revertToFile(); });
    // Hides the bar and nothing more. FfileOnDisk keeps describing the file as loaded, so a save
    // can still tell that the file changed, and the bar comes back at the next notification while
    // the file differs.
    connect(btnKeep, &QPushButton::clicked, FreloadBar, &QWidget::hide);
    FreloadBar->hide();
    column->addWidget(FreloadBar);

    auto* splitter = new QSplitter(Qt::Horizontal, central);
    splitter->addWidget(createFactsView());
    splitter->addWidget(createMapView());
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    column->addWidget(splitter, 1);
    setCentralWidget(central);
    setStatusBar(new QStatusBar(this));
}

QWidget* TfrmEditor::createFactsView()
{
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(380);
    auto* inner = new QWidget(scroll);
    auto* column = new QVBoxLayout(inner);

    auto* game = new QGroupBox(tr("Game"), inner);
    auto* gameLayout = new QVBoxLayout(game);
    FlblFacts = new QLabel(game);
    FlblFacts->setObjectName(QStringLiteral("lblFacts"));
    FlblFacts->setTextFormat(Qt::PlainText);
    FlblFacts->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FlblFacts->setWordWrap(true);
    gameLayout->addWidget(FlblFacts);
    column->addWidget(game);

    // Each editable field: its title, the value, and the reason a value was refused.
    auto addField = [this](QGridLayout* grid, int row, int field, const QString& title, QWidget* owner) {
        // A field takes two grid rows: the value, and under it the reason across both columns. The
        // timeline therefore places field f at row 2 * f, and a player's cash at row 1 leaves row
        // 0 for the slot's text.
        grid->addWidget(new QLabel(title, owner), row, 0);
        auto* edit = new QLineEdit(owner);
        edit->setObjectName(QStringLiteral("edtField%1").arg(field));
        edit->setMaximumWidth(140);
        auto* reason = new QLabel(owner);
        reason->setObjectName(QStringLiteral("lblReason%1").arg(field));
        reason->setStyleSheet(QStringLiteral("color: #b00000"));
        reason->setWordWrap(true);
        grid->addWidget(edit, row, 1);
        grid->addWidget(reason, row + 1, 0, 1, 2);
        FfieldEdits[size_t(field)] = edit;
        FfieldReasons[size_t(field)] = reason;
        edit->installEventFilter(this);  // undo and redo act on the game, also from here
        // editingFinished comes on Return and when the focus leaves, also with the text unchanged;
        // applyField makes no undo step for an equal value.
        connect(edit, &QLineEdit::editingFinished, this, [this, field] { applyField(field, fieldEdit(field)->text()); });
    };

    auto* timeline = new QGroupBox(tr("Timeline"), inner);
    auto* grid = new QGridLayout(timeline);
    for (int f = fStartYear; f <= fCurrentYear; ++f)
        addField(grid, 2 * f, f, fieldTitle(f), timeline);
    column->addWidget(timeline);

    for (int slot = 0; slot < mzq::kPlayerSlots; ++slot) {
        auto* box = new QGroupBox(inner);
        auto* boxGrid = new QGridLayout(box);
        auto* info = new QLabel(box);
        info->setObjectName(QStringLiteral("lblPlayer%1").arg(slot));
        info->setTextFormat(Qt::PlainText);
        info->setTextInteractionFlags(Qt::TextSelectableByMouse);
        info->setWordWrap(true);
        boxGrid->addWidget(info, 0, 0, 1, 2);
        addField(boxGrid, 1, fCash0 + slot, tr("Cash"), box);
        FgrpPlayers[size_t(slot)] = box;
        FlblPlayers[size_t(slot)] = info;
        column->addWidget(box);
    }
    column->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

QWidget* TfrmEditor::createMapView()
{
    auto* area = new QWidget(this);
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);

    FlstLayers = new QListWidget(area);
    FlstLayers->setObjectName(QStringLiteral("lstLayers"));
    FlstLayers->setMaximumWidth(230);
    FlstLayers->setItemDelegate(new TmeasuredOnceDelegate(FlstLayers));
    // Empty lines at first; updateLayerItem fills them at each load, and the row number is the
    // layer number.
    for (int n = 0; n < mzq::kMapLayers; ++n)
        FlstLayers->addItem(QString());
    connect(FlstLayers, &QListWidget::currentRowChanged, this, [this](int current) {
        if (current >= 0 && current != FshownLayer)
            showLayer(current);
    });
    row->addWidget(FlstLayers);

    auto* mapColumn = new QVBoxLayout;
    FmapView = new QScrollArea(area);
    FmapView->setObjectName(QStringLiteral("mapView"));
    FmapView->setAlignment(Qt::AlignCenter);
    FpnlMap = new TpnlMap;
    FpnlMap->imgMap->setMouseTracking(true);
    FpnlMap->imgMap->installEventFilter(this);
    FmapView->setWidget(FpnlMap);
    FmapView->setWidgetResizable(true);
    FmapView->setFocusPolicy(Qt::StrongFocus);  // Space, held for a drag of the view
    FmapNavigator = new TmapNavigator(FmapView, FpnlMap, this);
    connect(FmapNavigator, &TmapNavigator::zoomStep, this, &TfrmEditor::zoomStep);
    connect(FmapNavigator, &TmapNavigator::viewMoved, this, &TfrmEditor::pointerWhereItIs);
    // Copy and launch editor is this window's request when it comes from its own panel.
    const QList<QAction*> commands = FpnlMap->popup->actions();
    // The second action of the panel's popup is taken to be copy-and-launch; a change of order in
    // that popup has to be followed here.
    if (commands.size() > 1)
        connect(commands[1], &QAction::triggered, this, [this] { FlaunchRequested = true; });
    mapColumn->addWidget(FmapView, 1);
    FlblCell = new QLabel(area);
    FlblCell->setObjectName(QStringLiteral("lblCell"));
    mapColumn->addWidget(FlblCell);
    row->addLayout(mapColumn, 1);
    return area;
}

void TfrmEditor::createMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    FactSave = file->addAction(tr("&Save"), this, [this] { save(); });
    FactSave->setShortcut(QKeySequence::Save);
    FactSaveAs = file->addAction(tr("Save &As\u2026"), this, [this] {
        const QString target = mzqeditor::chooseFile(this, mzqeditor::FileChoice::save, tr("Save As"), FfilePath,
                                                     tr("Quorvale saved games (*.QuorvaleSavedGame)"));
        if (!target.isEmpty())
            saveAs(target);
    });
    FactSaveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    FactGzip = file->addAction(tr("Save &Compressed (gzip)"));
    FactGzip->setCheckable(true);
    connect(FactGzip, &QAction::toggled, this, [this](bool on) { FsaveGzip = on; });
    FactRevert = file->addAction(tr("&Revert to File"), this, [this] { revertToFile(); });
    file->addSeparator();
    mzqlib::addEditorEntries(this, file);
    file->addSeparator();
    QAction* close = file->addAction(tr("&Close"), this, &QWidget::close);
    close->setShortcut(QKeySequence::Close);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    FactUndo = FundoStack->createUndoAction(this, tr("&Undo"));
    FactUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    FactRedo = FundoStack->createRedoAction(this, tr("&Redo"));
    FactRedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    edit->addAction(FactUndo);
    edit->addAction(FactRedo);

    QMenu* map = menuBar()->addMenu(tr("&Map"));
    FactImageEditor = map->addAction(tr("Edit in &Image Editor"), this, [this] { launchImageEditor(); });
    map->addAction(tr("C&hoose Image Editor\u2026"), this, [this] { FimageTrip->chooseProgram(); });
    map->addAction(tr("Use the &Desktop's Image Editor"), this, [] { setImageEditorProgram(QString()); });
    FactImport = map->addAction(tr("I&mport Layer Picture\u2026"), this, [this] {
        const QString path = mzqeditor::chooseFile(this, mzqeditor::FileChoice::open, tr("Import Layer Picture"),
                                                   QFileInfo(FfilePath).absolutePath(),
                                                   tr("Pictures (*.png *.bmp *.tga)"));
        if (!path.isEmpty())
            importLayerPicture(path);
    });
    map->addSeparator();
    FzoomGroup = new QActionGroup(this);
    // In the order of the Zoom values, because zoomAround finds the action to check by int(zoom)
    // among the group's actions.
    const struct {
        const char* text;
        Zoom zoom;
        QKeySequence key;
    } zooms[] = {{"Zoom to &Fit", Zoom::fit, QKeySequence(Qt::CTRL | Qt::Key_0)},
                 {"&1:1", Zoom::x1, QKeySequence(Qt::CTRL | Qt::Key_1)},
                 {"&2\u00d7", Zoom::x2, QKeySequence(Qt::CTRL | Qt::Key_2)},
                 {"&4\u00d7", Zoom::x4, QKeySequence(Qt::CTRL | Qt::Key_4)},
                 {"&8\u00d7", Zoom::x8, QKeySequence(Qt::CTRL | Qt::Key_8)},
                 {"1&6\u00d7", Zoom::x16, QKeySequence(Qt::CTRL | Qt::Key_6)}};
    QToolBar* bar = addToolBar(tr("Map"));
    bar->setObjectName(QStringLiteral("mapToolBar"));
    for (const auto& z : zooms) {
        QAction* action = map->addAction(tr(z.text));
        action->setCheckable(true);
        action->setShortcut(z.key);
        action->setChecked(z.zoom == Fzoom);
        FzoomGroup->addAction(action);
        const Zoom zoom = z.zoom;
        connect(action, &QAction::triggered, this, [this, zoom] { setZoom(zoom); });
        bar->addAction(action);
    }
    bar->addSeparator();
    bar->addAction(FactImageEditor);

    TmapTools::Host host;
    // The tools get null unless a game with map cells is loaded. The pointer is good only until
    // the next reload, which replaces the model.
    host.game = [this]() -> mzq::TmzqSavedGame* { return gameLoaded() && Fsg->mapWidthHeight() > 0 ? Fsg.get() : nullptr; };
    host.shownLayer = [this] { return FshownLayer; };
    // The baseline has to be copied before the first change, or the loaded state is lost;
    // writeField and writeLayer do the same for their own writes.
    host.beforeChange = [this] { keepBaseline(); };
    host.layerChanged = [this](int layer) { updateLayerItem(layer); };
    host.message = [this](const QString& text) { showMessage(text); };
    host.takeLayerPicture = [this](int layer, const QImage& picture, const QString& text, QString* problem) {
        return takeLayerPicture(layer, picture, text, problem);
    };
    FmapTools = new TmapTools(this, FpnlMap, FmapView, FundoStack, std::move(host));
    FmapNavigator->watchFirst();  // a drag of the view comes before the tools' strokes
    menuBar()->addMenu(FmapTools->menu());
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, FmapTools->toolBar());
}

void TfrmEditor::showMessage(const QString& text)
{
    statusBar()->showMessage(text);
}

QString TfrmEditor::statusText() const
{
    return statusBar()->currentMessage();
}

// While work runs on another thread: the busy cursor, and the handlers that would touch the game
// put off; those that were are run once the last such work is done.
class TbusyWork {
public:
    // The depth is counted because such work can nest; the end of the outermost one releases what
    // was put off.
    explicit TbusyWork(TfrmEditor& editor) : Feditor(editor) { ++Feditor.FbusyDepth; }
    ~TbusyWork()
    {
        // Run from the event loop and not here, so that the code that started the work finishes
        // first. With the editor as context object the call is dropped if the window is gone by
        // then.
        if (--Feditor.FbusyDepth == 0 && Feditor.FputOff != 0)
            QTimer::singleShot(0, &Feditor, [editor = &Feditor] { editor->runPutOff(); });
    }
    TbusyWork(const TbusyWork&) = delete;
    TbusyWork& operator=(const TbusyWork&) = delete;

private:
    TfrmEditor& Feditor;
    TbusyCursor Fcursor;
};

// The deduced return type means this definition has to stand above its first call in the file. The
// busy mark lasts for the whole run and is taken back also when the work throws.
template <class Work>
auto TfrmEditor::awayFromTheWindow(Work work)
{
    const TbusyWork busy(*this);
    return runOnItsOwnThread(work);
}

// True means the caller must return at once: its work is noted as one bit and runs later through
// runPutOff. Several requests of one kind during one piece of work become a single run.
bool TfrmEditor::putOffWhileBusy(PutOff what)
{
    if (FbusyDepth == 0)
        return false;
    FputOff |= what;
    return true;
}

void TfrmEditor::runPutOff()
{
    // Emptied before the handlers run, so that a handler put off again is not lost. The panel's
    // picture goes into the game first, because the image editor is given the layer from the game
    // and has to get the new cells.
    const unsigned waiting = std::exchange(FputOff, 0u);
    if (waiting & poMapModified)
        mapModified();
    if (waiting & poLaunchEditor)
        launchImageEditor();
    if (waiting & poImageFiles)
        checkImageEditorFiles();
    if (waiting & poFileOnDisk)
        checkFileOnDisk();
}

// Replaces the whole game, also when the load fails: the window then shows a model that holds no
// game, and the reason. The undo history, the baseline and unsaved edits are gone in either case,
// so a question about losing edits belongs before the call.
bool TfrmEditor::reload()
{
    // A fresh model, made away from the window and handed over when done.
    struct Loaded {
        std::unique_ptr<mzq::TmzqSavedGame> sg = std::make_unique<mzq::TmzqSavedGame>();
        bool ok = false;
        mzq::FileSnapshot unread;  // a look at the file, when the load could not read it
    };
    const std::string path = fsPath(FfilePath);
    Loaded loaded = awayFromTheWindow([&path] {
        Loaded made;
        made.ok = made.sg->load(path);
        // Without this look, a file that exists but cannot be read would differ from an unknown
        // FfileOnDisk, and the next check would report a change that never happened.
        if (!made.sg->loadedFile().known)
            made.unread = mzq::snapshotOfFile(path);
        return made;
    });
    const bool ok = loaded.ok;
    Fsg = std::move(loaded.sg);
    dropBaseline();
    FfileOnDisk = Fsg->loadedFile().known ? Fsg->loadedFile() : loaded.unread;
    // After the swap, since clearing can signal indexChanged, whose handler shows the fields of
    // the current game.
    FundoStack->clear();
    FundoStack->setClean();
    setSaveGzip(Fsg->loadedGzip());  // kept as it came unless the user chooses otherwise
    FreloadBar->hide();
    for (QLabel* reason : FfieldReasons)
        reason->clear();
    fillFacts();
    for (int n = 0; n < mzq::kMapLayers; ++n)
        updateLayerItem(n, true);
    // No layer counts as shown now, so the old picture is not taken for current; the clamp below
    // turns a list without a selection, row -1, into layer 0.
    FshownLayer = -1;
    FmapTools->gameReplaced();
    showLayer(std::clamp(FlstLayers->currentRow(), 0, mzq::kMapLayers - 1));
    watchGameFile();
    updateActions();
    updateTitle();
    showMessage(ok ? tr("Loaded %1").arg(FfilePath) : tr("Failed to load %1").arg(FfilePath));
    return ok;
}

void TfrmEditor::watchGameFile()
{
    // Qt warns about an empty list passed to removePaths, hence the tests.
    if (!FgameWatcher->files().isEmpty())
        FgameWatcher->removePaths(FgameWatcher->files());
    if (!FgameWatcher->directories().isEmpty())
        FgameWatcher->removePaths(FgameWatcher->directories());
    // The folder too: a program that replaces the file by renaming leaves a watch on the file alone dead.
    if (QFileInfo::exists(FfilePath))
        FgameWatcher->addPath(FfilePath);
    FgameWatcher->addPath(QFileInfo(FfilePath).absolutePath());
}

bool TfrmEditor::fileChangedOnDisk(mzq::FileSnapshot* now) const
{
    const mzq::FileSnapshot seen = mzq::snapshotOfFile(fsPath(FfilePath));
    if (now)
        *now = seen;
    // A file that appeared or vanished counts as changed; two looks that both found no file do
    // not. sameFileAs decides when both are known.
    return seen.known != FfileOnDisk.known || (seen.known && !seen.sameFileAs(FfileOnDisk));
}

void TfrmEditor::checkFileOnDisk()
{
    if (FfilePath.isEmpty() || putOffWhileBusy(poFileOnDisk))
        return;
    // A watcher stops watching a file that is removed or replaced, so the path is added again when
    // the file is back.
    if (QFileInfo::exists(FfilePath) && !FgameWatcher->files().contains(FfilePath))
        FgameWatcher->addPath(FfilePath);
    mzq::FileSnapshot now;
    if (!fileChangedOnDisk(&now))
        return;
    FlblReload->setText(now.known ? tr("%1 was changed on disk since it was loaded.").arg(QFileInfo(FfilePath).fileName())
                                   : tr("%1 was removed from disk since it was loaded.").arg(QFileInfo(FfilePath).fileName()));
    FreloadBar->findChild<QPushButton*>(QStringLiteral("btnReload"))->setEnabled(now.known);
    FreloadBar->show();
}

void TfrmEditor::setSaveGzip(bool gzip)
{
    FsaveGzip = gzip;
    FactGzip->setChecked(gzip);
}

void TfrmEditor::updateTitle()
{
    // Qt shows the [*] as a mark while the window is set modified. The undo stack's clean state
    // decides that, so undoing back to the saved state clears it.
    setWindowTitle(tr("%1[*] - Game editor").arg(QFileInfo(FfilePath).fileName()));
    setWindowModified(!FundoStack->isClean());
}

void TfrmEditor::updateActions()
{
    const bool loaded = gameLoaded();
    for (QLineEdit* edit : FfieldEdits)
        edit->setEnabled(loaded);
    // Must follow the loop above, which enables the cash fields as well; a slot without a
    // financial record has no cash to edit.
    for (int slot = 0; slot < mzq::kPlayerSlots; ++slot)
        fieldEdit(fCash0 + slot)->setEnabled(mzqeditor::hasFinancialRecord(*Fsg, slot));
    FactImageEditor->setEnabled(loaded && Fsg->mapWidthHeight() > 0);
    FactImport->setEnabled(loaded && Fsg->mapWidthHeight() > 0);
    FlstLayers->setEnabled(loaded);
}

void TfrmEditor::fillFacts()
{
    const mzq::TmzqSavedGame& sg = *Fsg;
    auto text = [](const std::string& bytes) { return mzqplatform::ansiText(bytes); };
    if (!sg.loaded()) {
        const QString why = QString::fromStdString(sg.loadFailure().message);
        FlblFacts->setText(tr("Failed to load %1\n%2").arg(FfilePath, why));
    } else {
        FlblFacts->setText(tr("File: %1\nScenario Filename: %2\nScenario Name: %3\nMap Size: %4\nDifficulty Level: "
                              "%5\nPlayers: %6")
                               .arg(FfilePath, text(sg.scenarioXML()), text(sg.scenarioName()),
                                    QString::fromStdString(mzq::mapSizeText(sg.mapWidthHeight())),
                                    QString::fromStdString(sg.difficulty()))
                               .arg(sg.playerCount()));
        if (!sg.complete())
            FlblFacts->setText(FlblFacts->text() +
                               tr("\nNot whole: %1. It can be looked at but not saved.")
                                   .arg(QString::fromStdString(sg.incompleteReason())));
    }
    for (int slot = 0; slot < mzq::kPlayerSlots; ++slot) {
        const mzq::Tplayer p = sg.player(slot);
        QGroupBox* box = FgrpPlayers[size_t(slot)];
        QLabel* info = FlblPlayers[size_t(slot)];
        // An empty slot still gets its title and text set, so that nothing of a game shown before
        // stays in the box.
        if (!sg.loaded() || !p.active) {
            box->setTitle(tr("Player %1").arg(slot));
            info->setText(tr("(empty)"));
            continue;
        }
        box->setTitle(tr("Player %1: %2").arg(slot).arg(text(p.name)));
        QString lines = tr("%1, id %2, difficulty %3").arg(p.bot ? tr("Bot") : tr("Human")).arg(p.id).arg(p.difficulty);
        if (!mzqeditor::hasFinancialRecord(sg, slot)) {
            lines += tr("\nNo financial record: this slot has no cash to edit");
        } else {
            lines += tr("\nNet worth %1, deliveries %2").arg(p.net).arg(p.deliveries);
            lines += tr("\nExpense total %1 (stations %2, trains %3, tracks %4, industries %5, maintenance %6)")
                         .arg(p.expense.total)
                         .arg(p.expense.stations)
                         .arg(p.expense.trains)
                         .arg(p.expense.tracks)
                         .arg(p.expense.industries)
                         .arg(p.expense.maintenance);
            lines += tr("\nRevenue total %1 (industries %2)").arg(p.revenue.total).arg(p.revenue.industries);
        }
        info->setText(lines);
    }
    refreshFields();
}

int32_t TfrmEditor::fieldValue(int field) const
{
    switch (field) {
    case fStartYear: return Fsg->startYear();
    case fEndYear: return Fsg->endYear();
    case fCurrentMonth: return Fsg->currentMonth();
    case fCurrentYear: return Fsg->currentYear();
    default: return Fsg->player(field - fCash0).cash;
    }
}

void TfrmEditor::refreshFields()
{
    for (int f = 0; f < kFieldCount; ++f) {
        const bool shown = gameLoaded() && (f < fCash0 || mzqeditor::hasFinancialRecord(*Fsg, f - fCash0));
        const QString text = shown ? QString::number(fieldValue(f)) : QString();
        // Equal texts are not set again, which would move the cursor. A focused field with a
        // reason beside it keeps what the user typed, so the refused value can be corrected; once
        // the focus is elsewhere, a refresh brings the game's value back.
        if (fieldEdit(f)->text() != text && !(FfieldReasons[size_t(f)]->text().size() && fieldEdit(f)->hasFocus()))
            fieldEdit(f)->setText(text);
    }
    updateTitle();
}

bool TfrmEditor::applyField(int field, const QString& text)
{
    QLabel* reason = fieldReason(field);
    QString why;
    bool isNumber = false;
    // Read as 64 bits so that a number too big for the game is caught by its range: 3000000000
    // parses, exceeds 2147483647 and is refused instead of wrapping.
    const qlonglong wide = text.trimmed().toLongLong(&isNumber);
    if (!gameLoaded()) {
        why = tr("No saved game is loaded");
    } else if (field >= fCash0 && !mzqeditor::hasFinancialRecord(*Fsg, field - fCash0)) {
        why = tr("This slot has no financial record, so it has no cash to change");
    } else if (!isNumber || wide < INT32_MIN || wide > INT32_MAX) {
        why = tr("Enter a whole number from %1 to %2").arg(INT32_MIN).arg(INT32_MAX);
    } else {
        const int32_t value = int32_t(wide);
        // Start and end year are each checked against the other as it stands in the game. Current
        // year and cash have no rule here and get a default verdict; the model's setter can still
        // refuse them.
        const mzq::EditVerdict verdict = field == fCurrentMonth ? mzq::checkCurrentMonth(value)
                                         : field == fStartYear  ? mzq::checkStartYear(value, Fsg->endYear())
                                         : field == fEndYear    ? mzq::checkEndYear(value, Fsg->startYear())
                                                                : mzq::EditVerdict{};
        why = QString::fromStdString(verdict.reason);
    }
    if (!why.isEmpty()) {
        reason->setText(why);
        return false;
    }
    reason->clear();
    const int32_t value = int32_t(wide);
    const int32_t was = fieldValue(field);
    // No undo step for the same value; the refresh turns a number typed with spaces around it back
    // into the plain number.
    if (value == was) {
        refreshFields();
        return true;
    }
    FundoStack->push(new TfactCommand(this, field, was, value));
    // The count tells nothing here: a push after an undo replaces the commands undone.
    if (fieldValue(field) != value) {  // the model refused and recorded why
        // Set only after the push, because writeField and the stack's indexChanged handler both
        // clear the reason.
        reason->setText(QString::fromStdString(Fsg->lastFailure().message));
        refreshFields();
        return false;
    }
    return true;
}

// Copies the image and its facts before the first change after a load or a save; later calls
// return at once. Code that changes the game has to call it before the write, or the baseline
// would already contain the edit. If the write is then refused, the copy simply equals the game
// and no difference is found.
void TfrmEditor::keepBaseline()
{
    if (FbaselineKept)
        return;
    // Huge pages, as the model's image takes: the first touch of fresh small pages costs more
    // than the copy itself.
    Fbaseline.setSizeForFill(Fsg->image().size());
    if (Fbaseline.size() > 0)
        std::memcpy(Fbaseline.data(), Fsg->image().data(), size_t(Fbaseline.size()));
    FbaselineFacts = mzqeditor::factsOf(*Fsg);
    FbaselineKept = true;
}

void TfrmEditor::dropBaseline()
{
    // The facts are left as they are; they are read only while FbaselineKept is true.
    Fbaseline.clear();
    FbaselineKept = false;
}

// The write behind both redo and undo of a fact. It clears the field's reason before the refresh,
// so that the refresh may replace the text, and returns the setter's answer, by which a command
// marks itself obsolete.
bool TfrmEditor::writeField(int field, int32_t value)
{
    keepBaseline();
    bool ok = false;
    switch (field) {
    case fStartYear: ok = Fsg->setStartYear(value); break;
    case fEndYear: ok = Fsg->setEndYear(value); break;
    case fCurrentMonth: ok = Fsg->setCurrentMonth(value); break;
    case fCurrentYear: ok = Fsg->setCurrentYear(value); break;
    default: ok = Fsg->setPlayerCash(field - fCash0, value); break;
    }
    fieldReason(field)->clear();
    refreshFields();
    return ok;
}

// ---- the map ----

QByteArray TfrmEditor::layerBytes(int layer) const
{
    const mzq::LayerPlace place = Fsg->layerPlace(layer);
    if (!place.found())
        return {};
    // A deep copy: undo commands keep these bytes while the image under them changes.
    return QByteArray(reinterpret_cast<const char*>(Fsg->image().data() + place.position), qsizetype(place.length));
}

// Writes a full layer for redo and undo; anything but exactly w * w bytes is refused before the
// baseline or the game is touched. The cells are packed as a layer image because that is what
// saveMap takes, and the view is brought up to date only after it succeeded.
bool TfrmEditor::writeLayer(int layer, const QByteArray& cells)
{
    const int32_t w = Fsg->mapWidthHeight();
    if (w <= 0 || cells.size() != qsizetype(w) * w)
        return false;
    mzq::TMemoryStream ms;
    mzq::buildLayerImage(ms, w, reinterpret_cast<const uint8_t*>(cells.constData()));
    keepBaseline();
    if (!Fsg->saveMap(layer, ms))
        return false;
    if (layer == FshownLayer)
        FpnlMap->imgMap->setPicture(mzqmap::layerPictureOf(reinterpret_cast<const uint8_t*>(cells.constData()), w));
    FmapTools->layerRewritten(layer);
    updateLayerItem(layer);
    return true;
}

bool TfrmEditor::layerDiffersFromFile(int layer) const
{
    const mzq::LayerPlace place = Fsg->layerPlace(layer);
    // The layer's place in the game is used for the baseline too, and the length test keeps the
    // comparison inside the baseline's bytes. Without a baseline nothing was changed since the
    // load or save.
    if (!FbaselineKept || !place.found() || place.position + place.length > Fbaseline.size())
        return false;
    return std::memcmp(Fbaseline.data() + place.position, Fsg->image().data() + place.position,
                       size_t(place.length)) != 0;
}

// knownUnchanged is passed for all layers right after a load or a save, which spares comparing
// each whole layer.
void TfrmEditor::updateLayerItem(int layer, bool knownUnchanged)
{
    QListWidgetItem* item = FlstLayers->item(layer);
    if (!item)
        return;
    const QString name = QStringLiteral("%1  %2").arg(layer).arg(QString::fromLatin1(mzq::mapLayerNames[size_t(layer)]));
    const bool changed = !knownUnchanged && gameLoaded() && layerDiffersFromFile(layer);
    if (gameLoaded() && !Fsg->layerPlace(layer).found()) {
        item->setText(name + tr("  (not in the file)"));
        item->setToolTip(QString::fromStdString(Fsg->layerPlace(layer).problem));
        return;
    }
    item->setText(changed ? name + QStringLiteral("  *") : name);
    item->setToolTip(changed ? tr("Changed since the file was loaded or saved") : QString());
}

void TfrmEditor::showLayer(int layer)
{
    if (layer < 0 || layer >= mzq::kMapLayers)
        return;
    TbusyCursor busy;
    FshownLayer = layer;
    {
        // The row is selected without a signal, so that a call that did not come from the list
        // does not start another one through it.
        const QSignalBlocker quiet(FlstLayers);
        FlstLayers->setCurrentRow(layer);
    }
    const mzq::LayerPlace place = gameLoaded() ? Fsg->layerPlace(layer) : mzq::LayerPlace{};
    const QString caption = QString::fromLatin1(mzq::mapLayerNames[size_t(layer)]);
    const bool inFile = gameLoaded() && Fsg->mapWidthHeight() > 0 && place.found();
    FpnlMap->pnlMapDesc->setToolTip(QString());
    if (inFile) {
        Fsg->makeMapPanel(*FpnlMap, layer);
        // Filling the panel is not an edit: with the mark left on, mapModified could take the new
        // picture for a change by the user.
        FpnlMap->setModified(false);
    } else {
        // Never another layer's picture under this caption: an empty panel that says why.
        FpnlMap->imgMap->setPicture(QImage());
        FpnlMap->orgMap = QImage();
        FpnlMap->setMapWidth(0);
        FpnlMap->setNumber(layer);
        FpnlMap->pnlMapDesc->setText(QString());
        if (gameLoaded()) {
            const QString why = Fsg->mapWidthHeight() <= 0 ? tr("the map has no cells")
                                                           : QString::fromStdString(place.problem);
            // The strip holds the caption; the reason, which can be long, goes to its tip and the status bar.
            FpnlMap->pnlMapDesc->setText(tr("%1: not in the file").arg(caption));
            FpnlMap->pnlMapDesc->setToolTip(why);
            showMessage(tr("%1 is not in the file: %2").arg(caption, why));
        }
    }
    FlblCell->clear();
    setZoom(Fzoom);
    if (FmapTools)
        FmapTools->layerShown(layer);
}

namespace {

int zoomFactor(TfrmEditor::Zoom zoom)
{
    // The factor doubles with each Zoom value from x1 on: x4 is two values further, 1 << 2 = 4.
    // Fit must not be passed, as it lies before x1 and the shift would be negative.
    return 1 << (int(zoom) - int(TfrmEditor::Zoom::x1));  // x1 .. x16
}

}  // namespace

void TfrmEditor::setZoom(Zoom zoom)
{
    zoomAround(zoom, FmapNavigator->viewCentre());
}

void TfrmEditor::zoomAround(Zoom zoom, const QPoint& viewportPoint)
{
    QPointF cell;
    // The cell under the point is read while the old size still holds and put back under it after
    // the resize, so the zoom turns around that point.
    const bool keep = FmapNavigator->cellAt(viewportPoint, cell);
    Fzoom = zoom;
    const QList<QAction*> actions = FzoomGroup->actions();
    const int index = int(zoom);
    if (index < actions.size())
        actions[index]->setChecked(true);
    const int32_t w = gameLoaded() ? Fsg->mapWidthHeight() : 0;
    // In fit the scroll area sizes the panel to the view, so no cell is put back.
    if (zoom == Zoom::fit || w <= 0) {
        FmapView->setWidgetResizable(true);
        return;
    }
    const int factor = zoomFactor(zoom);
    FmapView->setWidgetResizable(false);
    // A map 512 cells wide at 2x gets 1024 by 1024 pixels, plus the caption strip in height.
    FpnlMap->resize(w * factor, w * factor + kCaptionStripHeight);
    if (keep)
        FmapNavigator->putCellAt(cell, viewportPoint);
}

void TfrmEditor::zoomStep(int steps, const QPoint& viewportPoint)
{
    const int32_t w = gameLoaded() ? Fsg->mapWidthHeight() : 0;
    const QRect shown = FpnlMap->imgMap->pictureRect();
    if (w <= 0 || shown.isEmpty() || steps == 0)
        return;
    // Screen pixels a cell takes now; the next factor up or down from there (fit is where it is).
    const double now = Fzoom == Zoom::fit ? double(shown.width()) / w : zoomFactor(Fzoom);
    std::optional<Zoom> next;
    // Factors rise, so going in keeps the first larger one and going out the last smaller one. A
    // fit picture of 768 pixels for 512 cells has factor 1.5: in gives 2, out gives 1. The small
    // tolerance keeps a fit that equals a factor from being offered that factor again; of steps,
    // just the sign counts.
    for (const Zoom z : {Zoom::x1, Zoom::x2, Zoom::x4, Zoom::x8, Zoom::x16}) {
        const double f = zoomFactor(z);
        if (steps > 0 && f > now * 1.0001 && !next)
            next = z;
        if (steps < 0 && f < now * 0.9999)
            next = z;
    }
    if (!next && steps < 0 && Fzoom != Zoom::fit)
        next = Zoom::fit;  // out from the smallest factor: the whole map
    if (next)
        zoomAround(*next, viewportPoint);
}

void TfrmEditor::pointerWhereItIs()
{
    const TImage* picture = FpnlMap->imgMap;
    // When the view scrolls under a still mouse no move event comes, so the position is asked of
    // the cursor.
    const QPoint inView = FmapView->viewport()->mapFromGlobal(QCursor::pos());
    if (!FmapView->viewport()->rect().contains(inView) || !picture->isVisible())
        return;
    pointerAt(picture->mapFromGlobal(QCursor::pos()));
}

// Whether a key press is one of the action's shortcuts.
static bool isShortcutOf(const QKeyEvent& key, const QAction* action)
{
    const QKeySequence pressed(key.keyCombination());
    const QList<QKeySequence> shortcuts = action->shortcuts();
    return std::any_of(shortcuts.begin(), shortcuts.end(),
                       [&](const QKeySequence& s) { return s.matches(pressed) == QKeySequence::ExactMatch; });
}

// A field's own text undo would show a value the game does not hold: the Edit menu's undo and
// redo take the field's keys and the places of its menu's Undo and Redo.
bool TfrmEditor::fieldEvent(QLineEdit* edit, QEvent* event)
{
    // Qt first asks the focused widget whether it wants a shortcut's keys. Returning true below
    // keeps QLineEdit from claiming them for its own text undo.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (isShortcutOf(key, FactUndo) || isShortcutOf(key, FactRedo)) {
            event->ignore();  // not the field's: the window's shortcut runs
            return true;
        }
    } else if (event->type() == QEvent::ContextMenu) {
        std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
        const QList<QAction*> actions = menu->actions();
        // Walks a copy of the list, as the menu changes in the loop. The window's actions are lent
        // to the menu and outlive it.
        for (QAction* own : actions) {
            if (own->objectName() == QLatin1String("edit-undo") || own->objectName() == QLatin1String("edit-redo")) {
                menu->insertAction(own, own->objectName() == QLatin1String("edit-undo") ? FactUndo : FactRedo);
                menu->removeAction(own);
            }
        }
        menu->exec(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return false;
}

bool TfrmEditor::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && std::find(FfieldEdits.begin(), FfieldEdits.end(), edit) != FfieldEdits.end() && fieldEvent(edit, event))
        return true;
    // The map events are just observed and go on to the picture. The test of FpnlMap is needed
    // because the fields install this filter before createMapView makes the panel.
    if (FpnlMap && watched == FpnlMap->imgMap && event->type() == QEvent::MouseMove)
        pointerAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    if (FpnlMap && watched == FpnlMap->imgMap && event->type() == QEvent::Leave)
        FlblCell->clear();
    return QMainWindow::eventFilter(watched, event);
}

void TfrmEditor::pointerAt(const QPoint& position)
{
    const QImage& picture = FpnlMap->imgMap->picture();
    const QRect r = FpnlMap->imgMap->pictureRect();
    if (picture.isNull() || r.isEmpty() || !r.contains(position)) {
        FlblCell->clear();
        return;
    }
    // Only a layer picture has cells; the error picture of a refused picture has none.
    const int32_t w = gameLoaded() ? Fsg->mapWidthHeight() : 0;
    if (picture.format() != QImage::Format_Indexed8 || picture.width() != w || picture.height() != w) {
        FlblCell->setText(tr("No valid layer picture is shown: no cell to read"));
        return;
    }
    // From screen offset to cell: a map of 1024 cells drawn 512 pixels wide puts offset 100 at
    // cell 100 * 1024 / 512 = 200. The product is 64-bit so that a large zoom cannot overflow it.
    const int x = int(int64_t(position.x() - r.left()) * picture.width() / r.width());
    const int y = int(int64_t(position.y() - r.top()) * picture.height() / r.height());
    if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height())
        return;
    const int value = picture.pixelIndex(x, y);
    FlblCell->setText(QStringLiteral("%1, %2: %3").arg(x).arg(y).arg(value));
}

// A picture refused for layer: the error picture with the reason where the layer is shown, and the
// reason in the status bar; the layer is left as it was.
bool TfrmEditor::refuseLayerPicture(int layer, const QString& why, QString* problem)
{
    if (layer == FshownLayer && gameLoaded() && Fsg->layerPlace(layer).found())
        FpnlMap->imgMap->setPicture(conversionErrorPictureWith(why));
    showMessage(tr("The picture was refused: %1").arg(why));
    if (problem)
        *problem = why;
    // Always false, so that callers can return the call itself.
    return false;
}

// The shared way in for pictures from the image editor, an import and the map tools. A reason
// found on the way leaves the layer untouched; a good picture becomes one undo step, whose redo
// does the write.
bool TfrmEditor::takeLayerPicture(int layer, const QImage& picture, const QString& undoText, QString* problem)
{
    const int32_t w = Fsg->mapWidthHeight();
    QString why;
    QByteArray cells;
    if (!gameLoaded() || w <= 0) {
        why = tr("No map is loaded");
    } else if (const mzq::LayerPlace place = Fsg->layerPlace(layer); !place.found()) {
        why = tr("%1 is not in the file: %2")
                  .arg(QString::fromLatin1(mzq::mapLayerNames[size_t(layer)]), QString::fromStdString(place.problem));
    } else if (picture.isNull()) {
        why = tr("The picture could not be read");
    } else {
        // The one conversion every way in shares: the layer palette's indices, else by colour.
        mzq::TMemoryStream converted;
        const std::string reason = mzqmap::layerImageFromIncomingPicture(picture, w, converted);
        // The converted stream holds a whole layer image, so the copy of the cells starts at
        // kLayerPixelOffset.
        if (reason.empty())
            cells = QByteArray(reinterpret_cast<const char*>(converted.data() + mzq::kLayerPixelOffset),
                               qsizetype(w) * w);
        else
            why = QString::fromStdString(reason);
    }
    if (!why.isEmpty())
        return refuseLayerPicture(layer, why, problem);
    const QByteArray was = layerBytes(layer);
    // Equal cells make no undo step, but the picture is set again, since an earlier refusal may
    // have left an error picture on the map.
    if (was == cells) {
        if (layer == FshownLayer)
            FpnlMap->imgMap->setPicture(mzqmap::layerPictureOf(reinterpret_cast<const uint8_t*>(cells.constData()), w));
        return true;
    }
    FundoStack->push(new TlayerCommand(this, layer, was, cells, undoText));
    return true;
}

// The panel changed its picture (paste or revert). Its layer goes into the image at once, so that
// switching layers, saving and undo all see it; a picture that is not a layer (the error picture
// of a paste that did not fit) is shown but written nowhere.
void TfrmEditor::mapModified()
{
    if (putOffWhileBusy(poMapModified) || !FpnlMap->modified())
        return;
    // Cleared before the checks, so that one change is handled once however it ends.
    FpnlMap->setModified(false);
    const QImage picture = FpnlMap->imgMap->picture();
    const int32_t w = Fsg->mapWidthHeight();
    if (!gameLoaded() || w <= 0)
        return;
    const QString caption = QString::fromLatin1(mzq::mapLayerNames[size_t(FshownLayer)]);
    if (!Fsg->layerPlace(FshownLayer).found()) {
        showLayer(FshownLayer);  // back to the empty panel that says why
        showMessage(tr("%1 is not in the file; nothing was changed").arg(caption));
        return;
    }
    if (picture.format() != QImage::Format_Indexed8 || picture.width() != w || picture.height() != w) {
        showMessage(tr("The picture does not fit %1; nothing was changed (the reason is on the map)").arg(caption));
        return;
    }
    const QByteArray cells = cellsOf(picture, w);
    const QByteArray was = layerBytes(FshownLayer);
    // A revert to the same cells leaves no undo step. The push runs redo, which writes the layer
    // through writeLayer.
    if (cells != was)
        FundoStack->push(new TlayerCommand(this, FshownLayer, was, cells, tr("Change %1").arg(caption)));
}

bool TfrmEditor::importLayerPicture(const QString& path)
{
    std::string problem;
    const QImage picture = mzqmap::readIncomingPictureFile(path, &problem);
    if (picture.isNull())
        return refuseLayerPicture(FshownLayer, problem.empty() ? tr("The picture could not be read")
                                                               : QString::fromStdString(problem));
    const QString caption = QString::fromLatin1(mzq::mapLayerNames[size_t(FshownLayer)]);
    return takeLayerPicture(FshownLayer, picture, tr("Import %1 into %2").arg(QFileInfo(path).fileName(), caption));
}

// ---- the image editor ----

QString TfrmEditor::imageEditorProgram()
{
    return TimageEditorTrip::program();
}

void TfrmEditor::setImageEditorProgram(const QString& program)
{
    TimageEditorTrip::setProgram(program);
}

QString TfrmEditor::imageEditorFile(int layer) const
{
    return FimageTrip->fileOf(layer);
}

bool TfrmEditor::launchImageEditor()
{
    return FimageTrip->launch(FshownLayer);
}

void TfrmEditor::checkImageEditorFiles()
{
    FimageTrip->checkFiles();
}

// The layer's picture as it goes out to the image editor; null, with a message, when it cannot.
QImage TfrmEditor::pictureForImageEditor(int layer)
{
    const int32_t w = Fsg->mapWidthHeight();
    if (!gameLoaded() || w <= 0)
        return {};
    if (!Fsg->layerPlace(layer).found()) {
        showMessage(tr("%1 is not in the file").arg(QString::fromLatin1(mzq::mapLayerNames[size_t(layer)])));
        return {};
    }
    const QByteArray cells = layerBytes(layer);
    return mzqmap::layerPictureOf(reinterpret_cast<const uint8_t*>(cells.constData()), w);
}

// ---- saving ----

QStringList TfrmEditor::changeSummary() const
{
    QStringList lines;
    if (!gameLoaded() || !FbaselineKept)  // nothing was changed since the load or the save
        return lines;
    // Compares the states and not the commands, so edits that cancel out, such as a cash of 100
    // set to 150 and back, do not appear.
    const mzqeditor::GameChanges changes =
        mzqeditor::compareWithBaseline(*Fsg, Fbaseline.data(), Fbaseline.size(), FbaselineFacts);
    for (const std::string& line : mzqeditor::describeChanges(changes))
        lines.append(QString::fromStdString(line));
    return lines;
}

bool TfrmEditor::save()
{
    return FsaveFlow->saveTo(FfilePath);
}

bool TfrmEditor::saveAs(const QString& target)
{
    return FsaveFlow->saveTo(target);
}

// The save flow, and what it needs of the window.
void TfrmEditor::createSaveFlow()
{
    // The callbacks read the window's members when they are called. That matters because a reload
    // in the middle of a save, for re-applying edits, replaces the model and drops the baseline,
    // so what game or fileAsLoaded returned earlier must not be used after it.
    TsaveFlow::Host host;
    host.game = [this]() -> mzq::TmzqSavedGame& { return *Fsg; };
    host.filePath = [this] { return FfilePath; };
    host.isTheFile = [this](const QString& target) { return samePathKey(target) == samePathKey(FfilePath); };
    host.gzip = [this] { return FsaveGzip; };
    host.fileAsLoaded = [this] {
        return mzqeditor::FileAsLoaded{FbaselineKept ? &Fbaseline : nullptr, FbaselineKept ? &FbaselineFacts : nullptr};
    };
    host.fileChangedOnDisk = [this] { return fileChangedOnDisk(); };
    host.away = [this](const std::function<void()>& work) { awayFromTheWindow([&work] { work(); }); };
    host.changeSummary = [this] { return changeSummary(); };
    host.fieldValue = [this](int field) { return fieldValue(field); };
    host.layerBytes = [this](int layer) { return layerBytes(layer); };
    host.layerDiffers = [this](int layer) { return layerDiffersFromFile(layer); };
    host.reload = [this] { return reload(); };
    host.pushFact = [this](int field, int32_t was, int32_t now) {
        FundoStack->push(new TfactCommand(this, field, was, now));
    };
    host.pushLayer = [this](int layer, const QByteArray& was, const QByteArray& now, const QString& text) {
        FundoStack->push(new TlayerCommand(this, layer, was, now, text));
    };
    // Adopts the target as this window's file. FfileOnDisk is renewed here so that the watcher's
    // delayed check does not take the window's own save for a foreign change. The title is set
    // explicitly as well, since saving an unmodified game under a new name changes no clean state
    // and signals nothing.
    host.saved = [this](const QString& target) {
        FfilePath = target;
        Fsg->setFilename(fsPath(target));
        dropBaseline();  // the image is what the file holds now
        FfileOnDisk = Fsg->loadedFile();
        FundoStack->setClean();
        FreloadBar->hide();
        for (int n = 0; n < mzq::kMapLayers; ++n)
            updateLayerItem(n, true);
        watchGameFile();
        updateTitle();
    };
    host.message = [this](const QString& text) { showMessage(text); };
    FsaveFlow = std::make_unique<TsaveFlow>(this, std::move(host));
}

bool TfrmEditor::revertToFile()
{
    // The question comes only with unsaved edits, and No is the default. False means either that
    // the user declined or that the load failed.
    if (!FundoStack->isClean() &&
        ask(this, tr("Revert to File"),
            tr("Reload %1 from the file and lose the changes made here?").arg(QFileInfo(FfilePath).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return false;
    return reload();
}

void TfrmEditor::closeEvent(QCloseEvent* event)
{
    if (FbusyDepth > 0) {  // the work on the other thread uses this window's game
        event->ignore();
        return;
    }
    if (!FundoStack->isClean()) {
        const QString name = QFileInfo(FfilePath).fileName();
        std::string why;
        // A game that cannot be saved is not offered a save that would only fail.
        const bool canSave = mzqeditor::gameCanBeSaved(*Fsg, why);
        const QMessageBox::StandardButton answer =
            canSave ? ask(this, tr("Game editor"), tr("Save the changes to %1 before closing?").arg(name),
                          QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel)
                    : ask(this, tr("Game editor"),
                          tr("The changes to %1 cannot be saved: %2.\n\nClose and lose them?")
                              .arg(name, QString::fromStdString(why)),
                          QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
        // A save that fails or is cancelled keeps the window open, so the edits are not lost with
        // it.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !save())) {
            event->ignore();
            return;
        }
        // Only an explicit Save or Discard closes the window; an unexpected answer counts as
        // Cancel.
        if (answer != QMessageBox::Save && answer != QMessageBox::Discard) {
            event->ignore();
            return;
        }
    }
    event->accept();
}
