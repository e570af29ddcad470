#include "unitCore.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "ansiCodePage.h"
#include "ansiText.h"
#include "gameFacts.h"
#include "pathParts.h"
#include "platformPaths.h"
#include "savedGameFolder.h"
#include "unitCore_widgets.h"
#include "unitMZQSavedGame.h"

namespace {

const QString kHint = QStringLiteral("Click on the banner text to select a saved game");

// Sizes in pixels at 96 dots per inch; fonts by character height in pixels.
constexpr int kClientWidth = 485;
constexpr int kClientHeight = 442;
constexpr int kStatusBarHeight = 24;
constexpr int kBannerHeight = 40;
constexpr int kListWidth = 165;
constexpr int kListMinimumWidth = 60;  // neither side of the list's splitter goes below this
constexpr int kListItemHeight = 13;
constexpr int kLabelLeft = 16;
constexpr int kHeadingHeight = 13;
constexpr int kValueHeight = 16;

QFont tahoma(int pixelHeight, bool bold = false)
{
    // Where Tahoma is missing the font database falls back to a sans-serif face.
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

// A label that shows its text as written (never as rich text).
QLabel* makeLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Value labels size themselves to their text at a fixed height.
void setValue(QLabel* label, const QString& text)
{
    label->setText(text);
    label->adjustSize();
    label->resize(label->width(), kValueHeight);
}

QString fromAnsi(const std::string& bytes)
{
    return mzqplatform::ansiText(bytes);
}

using mzqapp::decodeFileName;
using mzqapp::encodeFileName;

// A list entry's text: the file name up to its first ".Quorva", in any letter case. Most names
// are ASCII, which decodes byte for byte, so the cut is found on the bytes and only the text is
// decoded; searching the decoded name, folding every letter, costs more than the rest of the entry.
QString entryText(const QByteArray& fileName)
{
    const std::string_view bytes(fileName.constData(), size_t(fileName.size()));
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<uchar>(c) < 0x80; })) {
        constexpr std::string_view cut = ".quorva";
        auto cutAt = [&](size_t dot) {
            return bytes.size() - dot >= cut.size() &&
                   std::equal(cut.begin(), cut.end(), bytes.begin() + qsizetype(dot), [](char lower, char c) {
                       return lower == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                   });
        };
        size_t dot = bytes.find('.');
        while (dot != std::string_view::npos && !cutAt(dot))
            dot = bytes.find('.', dot + 1);
        return QString::fromLatin1(bytes.substr(0, dot));
    }
    const QString name = decodeFileName(fileName);
    return name.left(name.indexOf(QLatin1StringView(".Quorva"), 0, Qt::CaseInsensitive));
}

// The order of the list: by file name without regard to letter case; names that differ only in
// letter case in their exact order.
bool listsBefore(const QString& a, const QString& b)
{
    const int byName = a.compare(b, Qt::CaseInsensitive);
    return byName != 0 ? byName < 0 : a < b;
}

// A path as the file system's bytes, relative ones taken from the working folder.
QByteArray absoluteBytes(const QByteArray& path)
{
#ifdef Q_OS_WIN
    return encodeFileName(mzqapp::absolutePath(decodeFileName(path)));
#else
    if (path.isEmpty() || path.startsWith('/'))
        return path;
    return encodeFileName(mzqapp::withTrailingSeparator(QDir::currentPath())) + path;
#endif
}

// The folder part of an absolute path, with its trailing separator, kept in bytes on POSIX so a
// name that is not valid UTF-8 survives.
QByteArray folderBytes(const QByteArray& path)
{
#ifdef Q_OS_WIN
    return encodeFileName(mzqapp::withTrailingSeparator(mzqapp::folderPart(decodeFileName(path))));
#else
    return path.left(path.lastIndexOf('/') + 1);
#endif
}

// The path of a dropped local file as the file system's bytes: the address's percent-encoded
// bytes taken as they are, not read as UTF-8 text. On Windows, a file dropped from Explorer (a
// drive path, or a share's \\server\share path), in the system's separators.
QByteArray localFileBytes(const QUrl& url)
{
#ifndef Q_OS_WIN
    if (url.host().isEmpty())
        return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
#endif
    return encodeFileName(QDir::toNativeSeparators(url.toLocalFile()));
}

// What tells that a file was written again: its size, identity and times of change. Empty when
// the file is gone.
QByteArray fileStamp(const QByteArray& path)
{
#ifdef Q_OS_WIN
    const QFileInfo info(decodeFileName(path));
    if (!info.exists())
        return {};
    return QByteArray::number(info.size()) + ' ' + QByteArray::number(info.lastModified().toMSecsSinceEpoch());
#else
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return {};
    return QByteArray::number(qint64(st.st_size)) + ' ' + QByteArray::number(quint64(st.st_ino)) + ' ' +
           QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec)) +
           ' ' + QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_ctim.tv_nsec));
#endif
}

// Why a load failed, as the model recorded it.
QString failureReason(const mzq::TmzqSavedGame& sg)
{
    return QString::fromLocal8Bit(sg.loadFailure().message);
}

}  // namespace

TfrmCore::TfrmCore(const QStringList& arguments, QWidget* parent) : QMainWindow(parent)
{
    createControls();
    connectEditorEntries();
    connectLibraryEntries();
    placeOnScreen();
    FormCreate(arguments);
}

TfrmCore::~TfrmCore()
{
    FormDestroy();
}

void TfrmCore::createControls()
{
    setObjectName(QStringLiteral("frmCore"));
    setWindowTitle(QStringLiteral("MZQ Saved Game Inspector"));
    setAcceptDrops(true);
    setFont(tahoma(11));
    resize(kClientWidth, kClientHeight);
    setMinimumSize(kClientWidth, kClientHeight);

    sbCore = new QStatusBar(this);
    sbCore->setObjectName(QStringLiteral("sbCore"));
    sbCore->setFixedHeight(kStatusBarHeight);
    setStatusBar(sbCore);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    pnlFilename = new mzqapp::TbevelPanel(central);
    pnlFilename->setObjectName(QStringLiteral("pnlFilename"));
    pnlFilename->setFixedHeight(kBannerHeight);
    pnlFilename->setFont(tahoma(19));
    auto* bannerLayout = new QHBoxLayout(pnlFilename);
    bannerLayout->setContentsMargins(8, 7, 8, 6);
    lblFilename = new mzqapp::TclickLabel(pnlFilename);
    lblFilename->setObjectName(QStringLiteral("lblFilename"));
    lblFilename->setTextFormat(Qt::PlainText);
    lblFilename->setFont(tahoma(19));
    lblFilename->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblFilename->setCursor(Qt::PointingHandCursor);
    bannerLayout->addWidget(lblFilename);
    connect(lblFilename, &mzqapp::TclickLabel::clicked, this, &TfrmCore::lblFilenameClick);
    column->addWidget(pnlFilename);

    // The list can be widened by dragging its edge; the handle takes no room of its own (its grab
    // area overlaps the two sides), so the window opens with the list exactly kListWidth wide.
    auto* row = new QSplitter(Qt::Horizontal, central);
    row->setObjectName(QStringLiteral("splSGs"));
    row->setHandleWidth(0);
    row->setChildrenCollapsible(false);
    column->addWidget(row, 1);
    FlistRow = row;

    lbSGs = new QListWidget(row);
    lbSGs->setObjectName(QStringLiteral("lbSGs"));
    lbSGs->setMinimumWidth(kListMinimumWidth);
    lbSGs->setFrameShape(QFrame::NoFrame);
    lbSGs->setStyleSheet(QStringLiteral("QListWidget#lbSGs { border: none; border-right: 1px solid palette(mid); }"));
    lbSGs->setSelectionMode(QAbstractItemView::SingleSelection);
    lbSGs->setSortingEnabled(false);
    lbSGs->setUniformItemSizes(true);
    lbSGs->setItemDelegate(new mzqapp::TfixedHeightDelegate(kListItemHeight, lbSGs));
    // Only the user's changes reach the handler: code that changes the selection blocks signals.
    connect(lbSGs, &QListWidget::itemSelectionChanged, this, &TfrmCore::lbSGsClick);
    // Return opens the current entry, as a click on it does; so does a click on the entry already
    // selected when its game is not the one shown (its load failed, or another was opened since).
    lbSGs->installEventFilter(this);
    lbSGs->viewport()->installEventFilter(this);
    connect(lbSGs, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const bool shown = Fsg->loaded() && FgameBytes == FfolderBytes + item->data(kFileBytesRole).toByteArray();
        if (std::exchange(FpressOnSelected, false) && item->isSelected() && !shown)
            openListEntry(item);
    });
    row->addWidget(lbSGs);

    pnlCommon = new QWidget(row);
    pnlCommon->setObjectName(QStringLiteral("pnlCommon"));
    pnlCommon->setMinimumWidth(kListMinimumWidth);
    row->addWidget(pnlCommon);
    row->setStretchFactor(0, 0);
    row->setStretchFactor(1, 1);
    row->setSizes({kListWidth, kClientWidth - kListWidth});
    setCentralWidget(central);

    struct Heading {
        QLabel** label;
        const char* name;
        int top;
        const char* text;
    };
    const Heading headings[] = {
        {&lbl002, "lbl002", 12, "Scenario Filename"}, {&lbl003, "lbl003", 56, "Scenario Name"},
        {&lbl004, "lbl004", 100, "Map Size"},         {&lbl005, "lbl005", 144, "Difficulty Level"},
        {&lbl007, "lbl007", 188, "Timeline"},         {&lbl006, "lbl006", 272, "Players"},
    };
    for (const Heading& h : headings) {
        QLabel* label = makeLabel(pnlCommon, h.name);
        label->setText(QLatin1String(h.text));
        label->adjustSize();
        label->setGeometry(kLabelLeft, h.top, label->width(), kHeadingHeight);
        *h.label = label;
    }

    struct Value {
        QLabel** label;
        const char* name;
        int top;
    };
    const Value values[] = {
        {&lblScenarioXML, "lblScenarioXML", 30}, {&lblScenarioName, "lblScenarioName", 74},
        {&lblMapSize, "lblMapSize", 118},        {&lblDifficulty, "lblDifficulty", 162},
        {&lblStartYear, "lblStartYear", 206},    {&lblEndYear, "lblEndYear", 226},
        {&lblCurrentDate, "lblCurrentDate", 246}, {&lblPlayer0, "lblPlayer0", 290},
        {&lblPlayer1, "lblPlayer1", 310},        {&lblPlayer2, "lblPlayer2", 330},
        {&lblPlayer3, "lblPlayer3", 350},
    };
    for (const Value& v : values) {
        QLabel* label = makeLabel(pnlCommon, v.name);
        label->setFont(tahoma(13, true));
        label->move(kLabelLeft, v.top);
        setValue(label, QString());
        *v.label = label;
    }

    tmrFeedback = new QTimer(this);
    tmrFeedback->setObjectName(QStringLiteral("tmrFeedback"));
    tmrFeedback->setInterval(3000);
    connect(tmrFeedback, &QTimer::timeout, this, &TfrmCore::tmrFeedbackTimer);

    // The folder shown and the game shown are watched; a change waits until both are quiet.
    FfolderWatch = new QFileSystemWatcher(this);
    connect(FfolderWatch, &QFileSystemWatcher::fileChanged, this, &TfrmCore::fileChanged);
    connect(FfolderWatch, &QFileSystemWatcher::directoryChanged, this, &TfrmCore::folderChanged);
    tmrSettle = new QTimer(this);
    tmrSettle->setSingleShot(true);
    tmrSettle->setInterval(kSettleMilliseconds);
    connect(tmrSettle, &QTimer::timeout, this, &TfrmCore::applyFolderChanges);

    auto* reload = new QAction(this);
    reload->setShortcut(QKeySequence(Qt::Key_F5));
    connect(reload, &QAction::triggered, this, &TfrmCore::reloadAndRebuild);
    addAction(reload);
    auto* open = new QAction(this);
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, &TfrmCore::lblFilenameClick);
    addAction(open);

    FopenDialog = [this]() -> QString {
        const std::unique_ptr<QFileDialog> dlgOpen = makeOpenDialog();
        if (dlgOpen->exec() != QDialog::Accepted || dlgOpen->selectedFiles().isEmpty())
            return QString();
        return QDir::toNativeSeparators(dlgOpen->selectedFiles().constFirst());
    };
}

// Centred on the screen, but never with the top-left corner left of or above the desktop.
void TfrmCore::placeOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect desktop = screen->availableGeometry();
    const int left = std::max(desktop.left(), desktop.left() + (desktop.width() - width()) / 2);
    const int top = std::max(desktop.top(), desktop.top() + (desktop.height() - height()) / 2);
    move(left, top);
}

std::unique_ptr<QFileDialog> TfrmCore::makeOpenDialog()
{
    auto dlgOpen = std::make_unique<QFileDialog>(this, QStringLiteral("Load Saved Game"), openDialogStart(),
                                                 QStringLiteral("MZQ Saved Game (*%1)")
                                                     .arg(QString::fromLatin1(mzq::kSavedGameExtension.data(),
                                                                              qsizetype(mzq::kSavedGameExtension.size()))));
    dlgOpen->setObjectName(QStringLiteral("dlgOpen"));
    dlgOpen->setAcceptMode(QFileDialog::AcceptOpen);
    dlgOpen->setFileMode(QFileDialog::ExistingFile);  // the file, and so its folder, must exist
    dlgOpen->setWindowModality(Qt::WindowModal);
    dlgOpen->setSizeGripEnabled(true);
    return dlgOpen;
}

QString TfrmCore::openDialogFolder()
{
#ifdef Q_OS_WIN
    // Expanded here, as the system's shell would: the toolkit's dialog takes the text as it stands.
    return mzqplatform::expandEnvironmentText(QStringLiteral("%USERPROFILE%\\Documents\\My Games\\Quorvale\\Saves"));
#else
    return QDir::homePath() + QStringLiteral("/Documents/My Games/Quorvale/Saves");
#endif
}

QString TfrmCore::openDialogStart() const
{
    if (!FgameBytes.isEmpty() && QFileInfo(FFilePath).isDir())
        return FFilePath;
    const QString saves = openDialogFolder();
    if (QFileInfo(saves).isDir())
        return saves;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return QDir::toNativeSeparators(documents);
    return QDir::toNativeSeparators(QDir::homePath());
}

void TfrmCore::FormCreate(const QStringList& arguments)
{
    Fsg = std::make_unique<mzq::TmzqSavedGame>();
    Fmessages.clear();
    FFilePathChanged = true;
    resetForm();
    const QString argument = arguments.isEmpty() ? QString() : arguments.constFirst();
    // On Windows a path may be written with '/' too; the window splits and shows it in the
    // system's separators, as the open dialog and a dropped file give it.
    if (!argument.isEmpty())
        openSavedGame(QDir::toNativeSeparators(argument), TlistUpdate::asNeeded);
    addFeedback(kHint, 10);
}

void TfrmCore::FormDestroy()
{
    tmrFeedback->stop();
    Fmessages.clear();
    Fsg.reset();
}

void TfrmCore::resetForm()
{
    lblFilename->setText(QStringLiteral("NO FILE LOADED"));
    Fsg.reset();
    Fsg = std::make_unique<mzq::TmzqSavedGame>();
    FgameBytes.clear();
    FgameShown.clear();
    FgameStamp.clear();
    for (QLabel* label : {lblScenarioXML, lblScenarioName, lblMapSize, lblDifficulty, lblPlayer0, lblPlayer1,
                          lblPlayer2, lblPlayer3, lblStartYear, lblEndYear, lblCurrentDate})
        setValue(label, QString());
}

bool TfrmCore::loadSavedGame(const QString& path)
{
    return loadSavedGame(encodeFileName(path));
}

bool TfrmCore::loadSavedGame(const QByteArray& path)
{
    resetForm();
    ++FloadCount;
    // A relative path is taken from the working folder, so the current folder is always a real one.
    if (!Fsg->load(absoluteBytes(path).toStdString())) {
        addFeedback(QStringLiteral("Load failed"), 5);
        return false;
    }
    // The bytes open the game and its folder; the decoded text is only for display.
    const QByteArray bytes = QByteArray::fromStdString(Fsg->filename());
    const QString filename = decodeFileName(bytes);
    FfolderBytes = folderBytes(bytes);
    FFilePath = mzqapp::withTrailingSeparator(mzqapp::folderPart(filename));
    lblFilename->setText(mzqapp::fileNamePart(filename));
    return true;
}

void TfrmCore::lblFilenameClick()
{
    const QString path = FopenDialog ? FopenDialog() : QString();
    if (path.isEmpty())
        return;
    openSavedGame(path, TlistUpdate::rebuild);
}

bool TfrmCore::openSavedGame(const QString& path, TlistUpdate list)
{
    return openSavedGame(encodeFileName(path), path, list);
}

bool TfrmCore::openSavedGame(const QByteArray& path, const QString& shown, TlistUpdate list)
{
    if (!loadSavedGame(path)) {
        const QString reason = failureReason(*Fsg);
        addFeedback(QStringLiteral("Failed to load ") + shown, 5);
        if (!reason.isEmpty())
            addFeedback(reason, 5);
        resetForm();
        watchShownGame();
        return false;
    }
    FgameBytes = QByteArray::fromStdString(Fsg->filename());
    FgameShown = shown;
    FgameStamp = fileStamp(FgameBytes);
    if (list == TlistUpdate::rebuild)
        FFilePathChanged = true;
    showSavedGame();
    watchShownGame();
    return true;
}

void TfrmCore::reloadAndRebuild()
{
    const QByteArray selected = selectedEntry();
    if (!FgameBytes.isEmpty()) {
        const QByteArray path = FgameBytes;
        const QString shown = FgameShown;
        openSavedGame(path, shown, TlistUpdate::asNeeded);
    }
    if (!FfolderBytes.isEmpty())
        fillSavedGameList();
    selectEntry(selected);
}

void TfrmCore::fileChanged()
{
    FgameTouched = true;
    tmrSettle->start();
}

void TfrmCore::folderChanged()
{
    FfolderTouched = true;
    tmrSettle->start();
}

// The game shown is read again when its file changed (a file replaced by a rename shows only as
// a change of the folder, so the file's stamp is compared too); the list follows the folder.
void TfrmCore::applyFolderChanges()
{
    tmrSettle->stop();
    const bool folder = std::exchange(FfolderTouched, false);
    const bool game = std::exchange(FgameTouched, false);
    const QByteArray selected = selectedEntry();
    if (!FgameBytes.isEmpty() && (game || fileStamp(FgameBytes) != FgameStamp)) {
        const QByteArray path = FgameBytes;
        const QString shown = FgameShown;
        openSavedGame(path, shown, TlistUpdate::asNeeded);
    }
    if (folder && !FfolderBytes.isEmpty())
        fillSavedGameList();
    selectEntry(selected);
    watchShownGame();
}

// Watches the folder of the list and the game shown; a file replaced by a rename drops out of the
// watch, so the paths are set anew after every load.
void TfrmCore::watchShownGame()
{
    const QStringList watched = FfolderWatch->files() + FfolderWatch->directories();
    if (!watched.isEmpty())
        FfolderWatch->removePaths(watched);
    QStringList paths;
    // A path the toolkit cannot name without loss is not watched; F5 still reloads it.
    const QString folder = decodeFileName(FfolderBytes);
    if (!FfolderBytes.isEmpty() && encodeFileName(folder) == FfolderBytes && QFileInfo(folder).isDir())
        paths << folder;
    const QString game = decodeFileName(FgameBytes);
    if (!FgameBytes.isEmpty() && encodeFileName(game) == FgameBytes && QFileInfo::exists(game))
        paths << game;
    if (!paths.isEmpty())
        FfolderWatch->addPaths(paths);
}

void TfrmCore::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Only the first dropped item counts, as only one game is shown at a time. Anything that is not a
// loadable saved game fails like any other load, with the same messages.
void TfrmCore::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    event->acceptProposedAction();
    const QUrl& url = urls.first();
    if (url.isLocalFile())
        openSavedGame(localFileBytes(url), QDir::toNativeSeparators(url.toLocalFile()), TlistUpdate::rebuild);
    else
        openSavedGame(url.toString(), TlistUpdate::rebuild);
}

void TfrmCore::lbSGsClick()
{
    const QList<QListWidgetItem*> selected = lbSGs->selectedItems();
    if (selected.isEmpty())
        return;
    openListEntry(selected.constFirst());
}

bool TfrmCore::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lbSGs->viewport() && event->type() == QEvent::MouseButtonPress) {
        // Before the list handles it: a press on an entry already selected changes no selection.
        const QListWidgetItem* item = lbSGs->itemAt(static_cast<const QMouseEvent*>(event)->position().toPoint());
        FpressOnSelected = item && item->isSelected();
    }
    if (watched == lbSGs && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier &&
            lbSGs->currentItem()) {
            selectListRow(lbSGs->currentRow());
            openListEntry(lbSGs->currentItem());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmCore::openListEntry(const QListWidgetItem* item)
{
    const int row = lbSGs->row(item);
    // The entry keeps the real file name, so letter case, a doubled ".Quorva" and a name that is
    // not valid UTF-8 open that very file.
    const QString shown = FFilePath + entryFileName(item);
    const QByteArray path = FfolderBytes + item->data(kFileBytesRole).toByteArray();
    // The list is not rebuilt, so it keeps its entries and the selection is put back.
    if (openSavedGame(path, shown, TlistUpdate::asNeeded))
        selectListRow(row);
}

QByteArray TfrmCore::selectedEntry() const
{
    const QList<QListWidgetItem*> selected = lbSGs->selectedItems();
    return selected.isEmpty() ? QByteArray() : selected.constFirst()->data(kFileBytesRole).toByteArray();
}

void TfrmCore::selectEntry(const QByteArray& fileName)
{
    if (fileName.isEmpty())
        return;
    for (int row = 0; row < lbSGs->count(); ++row) {
        if (lbSGs->item(row)->data(kFileBytesRole).toByteArray() == fileName) {
            selectListRow(row);
            return;
        }
    }
}

void TfrmCore::selectShownEntry()
{
    if (!FgameBytes.isEmpty() && !FfolderBytes.isEmpty() && FgameBytes.startsWith(FfolderBytes))
        selectEntry(FgameBytes.mid(FfolderBytes.size()));
}

QString TfrmCore::entryFileName(const QListWidgetItem* item)
{
    return decodeFileName(item->data(kFileBytesRole).toByteArray());
}

void TfrmCore::selectListRow(int row)
{
    const QSignalBlocker quiet(lbSGs);
    if (row >= 0 && row < lbSGs->count())
        lbSGs->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    if (detailsShown())
        syncDetails();
}

void TfrmCore::fillSavedGameList()
{
    FFilePathChanged = false;
    const uint64_t generation = ++FlistGeneration;
    {
        const QSignalBlocker quiet(lbSGs);
        lbSGs->clear();
    }

    // Entries join the list at most once a frame (the first one at once), so a shown list is laid
    // out and painted at the display's rate, not once per entry.
    const QScreen* display = screen();
    const qreal rate = display && display->refreshRate() > 1 ? display->refreshRate() : 60;
    const qint64 frameMilliseconds = std::max<qint64>(1, qRound64(1000 / rate));
    // Every name of this rebuild, each ended by a zero byte (no file name holds one), and the same
    // names with ASCII letters in lower case; an entry is its place in them. An entry costs only
    // its copy until its batch joins the list, where its text and item are made with the rest of
    // the batch, so the work between two rounds of events stays small.
    static constexpr qsizetype kAscii = -1, kNotDecoded = -2;
    struct Name {
        size_t at = 0;
        size_t length = 0;
        qsizetype text = kAscii;  // where its decoded text is, for a name that is not ASCII
    };
    std::string names, folded;
    QList<QString> decoded;
    std::vector<Name> waiting, listed;  // listed: the list's entries, in its order
    auto addName = [&](std::string_view fileName) {
        Name name{names.size(), fileName.size()};
        names.append(fileName);
        names.push_back('\0');
        folded.append(fileName);
        folded.push_back('\0');
        for (size_t i = name.at; i < name.at + name.length; ++i) {
            const char c = folded[i];
            if (static_cast<uchar>(c) >= 0x80)
                name.text = kNotDecoded;
            else if (c >= 'A' && c <= 'Z')
                folded[i] = char(c - 'A' + 'a');
        }
        return name;
    };
    auto bytesOf = [&](const Name& n) { return QByteArray(names.data() + n.at, qsizetype(n.length)); };
    // The list's order, listsBefore's on the decoded names. ASCII names decode byte for byte, so two
    // of them compare by their folded bytes and then by their exact bytes, at a fraction of the
    // cost; any other name is decoded once.
    auto textOf = [&](const Name& n) { return n.text == kAscii ? QString::fromLatin1(bytesOf(n)) : decoded[n.text]; };
    auto before = [&](const Name& a, const Name& b) {
        if (a.text == kAscii && b.text == kAscii) {
            const int byName = std::string_view(folded.data() + a.at, a.length)
                                   .compare(std::string_view(folded.data() + b.at, b.length));
            return byName != 0 ? byName < 0
                               : std::string_view(names.data() + a.at, a.length) <
                                     std::string_view(names.data() + b.at, b.length);
        }
        return listsBefore(textOf(a), textOf(b));
    };
    QElapsedTimer sinceShown;
    sinceShown.start();
    // The list stays sorted by file name without regard to letter case, the order the folder shows
    // on Windows. A batch is sorted once and merged with the entries already listed, each run of it
    // that falls between the same two entries joining the list as one insertion: a file system
    // that lists in name order adds a batch at the end in one go, one that lists in any other order
    // still makes a few insertions per batch, not one per entry. The hidden role is set with the
    // model quiet: no view shows it, and one change signal per entry cost more than the insertion.
    auto showWaiting = [&] {
        std::vector<Name> batch = std::exchange(waiting, {});
        if (batch.empty())
            return;
        for (Name& n : batch)
            if (n.text == kNotDecoded) {
                n.text = decoded.size();
                decoded.append(decodeFileName(bytesOf(n)));
            }
        std::sort(batch.begin(), batch.end(), before);
        const QSignalBlocker quiet(lbSGs);
        if (listed.size() != size_t(lbSGs->count())) {
            // Entries came or went by another way: the order is taken from the list as it is.
            listed.clear();
            for (int row = 0; row < lbSGs->count(); ++row) {
                const QByteArray bytes = lbSGs->item(row)->data(kFileBytesRole).toByteArray();
                Name n = addName(std::string_view(bytes.constData(), size_t(bytes.size())));
                if (n.text == kNotDecoded) {
                    n.text = decoded.size();
                    decoded.append(decodeFileName(bytes));
                }
                listed.push_back(n);
            }
        }
        size_t place = 0;  // in listed: the batch is sorted, so each run goes at or after the one before
        QList<QByteArray> runBytes;
        QStringList texts;
        for (size_t from = 0; from < batch.size();) {
            place = size_t(std::lower_bound(listed.begin() + qsizetype(place), listed.end(), batch[from], before) -
                           listed.begin());
            size_t to = from + 1;
            if (place == listed.size())
                to = batch.size();
            else
                while (to < batch.size() && before(batch[to], listed[place]))
                    ++to;
            runBytes.clear();
            texts.clear();
            runBytes.reserve(qsizetype(to - from));
            texts.reserve(qsizetype(to - from));
            for (size_t i = from; i < to; ++i) {
                runBytes.append(bytesOf(batch[i]));
                texts.append(entryText(runBytes.constLast()));
            }
            const int row = int(place + from);  // the batch's entries before this run are in already
            lbSGs->insertItems(row, texts);
            const QSignalBlocker modelQuiet(lbSGs->model());
            for (qsizetype i = 0; i < runBytes.size(); ++i)
                lbSGs->item(row + int(i))->setData(kFileBytesRole, std::move(runBytes[i]));
            from = to;
        }
        std::vector<Name> merged;
        merged.reserve(listed.size() + batch.size());
        std::merge(listed.begin(), listed.end(), batch.begin(), batch.end(), std::back_inserter(merged), before);
        listed = std::move(merged);
        sinceShown.restart();
    };

    mzqapp::forEachSavedGame(FfolderBytes.toStdString(), [&](std::string_view fileName) {
        waiting.push_back(addName(fileName));
        if (lbSGs->count() == 0 || sinceShown.elapsed() >= frameMilliseconds)
            showWaiting();
        // Pending events are let through after every entry, which keeps the window responsive in
        // a large folder: a timer tick, a repaint or a click is handled in the middle of the
        // rebuild; a click may start another rebuild, which takes over the list, and this one
        // then stops.
        QCoreApplication::processEvents();
        return generation == FlistGeneration;
    });
    if (generation == FlistGeneration) {
        showWaiting();
        syncDetails();
    }
}

void TfrmCore::showSavedGame()
{
    const mzq::TmzqSavedGame& sg = *Fsg;
    setValue(lblScenarioXML, fromAnsi(sg.scenarioXML()));
    setValue(lblScenarioName, fromAnsi(sg.scenarioName()));
    setValue(lblMapSize, QString::fromStdString(mzq::mapSizeText(sg.mapWidthHeight())));
    setValue(lblDifficulty, QString::fromStdString(sg.difficulty()));
    QLabel* const players[] = {lblPlayer0, lblPlayer1, lblPlayer2, lblPlayer3};
    for (int i = 0; i < mzq::kPlayerSlots; ++i)
        setValue(players[i], fromAnsi(sg.player(i).name));
    setValue(lblStartYear, QString::fromStdString(mzq::startYearText(sg.startYear())));
    setValue(lblEndYear, QString::fromStdString(mzq::endYearText(sg.endYear())));
    setValue(lblCurrentDate, QString::fromStdString(mzq::progressText(sg.currentMonth(), sg.currentYear())));
    // A load that comes in during the rebuild (a click, a drop) replaces this game and reports
    // its own outcome; this one is then no longer shown.
    const uint64_t load = FloadCount;
    if (FFilePathChanged)
        fillSavedGameList();
    if (load != FloadCount)
        return;
    selectShownEntry();
    addFeedback(QStringLiteral("Successful load"), 3);
    // A game cut short still shows its facts, but the user learns it is not whole and where it ends.
    if (!Fsg->complete())
        addFeedback(QStringLiteral("Damaged saved game : ") + QString::fromStdString(Fsg->incompleteReason()), 3);
}

void TfrmCore::addFeedback(const QString& message, int32_t seconds)
{
    if (seconds <= 0)
        return;
    Fmessages.append(message);
    showFeedbackText();
    if (!tmrFeedback->isActive()) {
        // The interval is a signed 32-bit count of milliseconds.
        const int64_t milliseconds = std::min<int64_t>(int64_t{seconds} * 1000, INT_MAX);
        tmrFeedback->setInterval(static_cast<int>(milliseconds));
        tmrFeedback->start();
    }
}

QString TfrmCore::getFeedbackText() const
{
    return Fmessages.join(QStringLiteral(" | "));
}

void TfrmCore::tmrFeedbackTimer()
{
    if (!Fmessages.isEmpty())
        Fmessages.removeFirst();
    showFeedbackText();
    if (Fmessages.isEmpty())
        tmrFeedback->stop();
}

void TfrmCore::showFeedbackText()
{
    const QString text = getFeedbackText();
    if (text.isEmpty())
        sbCore->clearMessage();
    else
        sbCore->showMessage(text);
}
