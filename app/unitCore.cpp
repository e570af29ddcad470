#include "unitCore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "ansiText.h"
#include "gameFacts.h"
#include "pathParts.h"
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
    return QString::fromStdString(mzq::ansiToUtf8(bytes));
}

std::string toFileSystem(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

}  // namespace

TfrmCore::TfrmCore(const QStringList& arguments, QWidget* parent) : QMainWindow(parent)
{
    createControls();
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

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);

    lbSGs = new QListWidget(central);
    lbSGs->setObjectName(QStringLiteral("lbSGs"));
    lbSGs->setFixedWidth(kListWidth);
    lbSGs->setFrameShape(QFrame::NoFrame);
    lbSGs->setStyleSheet(QStringLiteral("QListWidget#lbSGs { border: none; border-right: 1px solid palette(mid); }"));
    lbSGs->setSelectionMode(QAbstractItemView::SingleSelection);
    lbSGs->setSortingEnabled(false);
    lbSGs->setUniformItemSizes(true);
    lbSGs->setItemDelegate(new mzqapp::TfixedHeightDelegate(kListItemHeight, lbSGs));
    // Only the user's changes reach the handler: code that changes the selection blocks signals.
    connect(lbSGs, &QListWidget::itemSelectionChanged, this, &TfrmCore::lbSGsClick);
    row->addWidget(lbSGs);

    pnlCommon = new QWidget(central);
    pnlCommon->setObjectName(QStringLiteral("pnlCommon"));
    row->addWidget(pnlCommon, 1);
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
    auto dlgOpen = std::make_unique<QFileDialog>(this, QStringLiteral("Load Saved Game"), openDialogFolder(),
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
    // The system's dialog expands the variable.
    return QStringLiteral("%USERPROFILE%\\Documents\\My Games\\Quorvale\\Saves");
#else
    return QDir::homePath() + QStringLiteral("/Documents/My Games/Quorvale/Saves");
#endif
}

void TfrmCore::FormCreate(const QStringList& arguments)
{
    Fsg = std::make_unique<mzq::TmzqSavedGame>();
    Fmessages.clear();
    FFilePathChanged = true;
    resetForm();
    const QString argument = arguments.isEmpty() ? QString() : arguments.constFirst();
    if (!argument.isEmpty())
        openSavedGame(argument, TlistUpdate::asNeeded);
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
    for (QLabel* label : {lblScenarioXML, lblScenarioName, lblMapSize, lblDifficulty, lblPlayer0, lblPlayer1,
                          lblPlayer2, lblPlayer3, lblStartYear, lblEndYear, lblCurrentDate})
        setValue(label, QString());
}

bool TfrmCore::loadSavedGame(const QString& path)
{
    resetForm();
    // A relative path is taken from the working folder, so the current folder is always a real one.
    if (!Fsg->load(toFileSystem(mzqapp::absolutePath(path)))) {
        addFeedback(QStringLiteral("Load failed"), 5);
        return false;
    }
    const QString filename = QFile::decodeName(QByteArray::fromStdString(Fsg->filename()));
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
    if (!loadSavedGame(path)) {
        addFeedback(QStringLiteral("Failed to load ") + path, 5);
        resetForm();
        return false;
    }
    if (list == TlistUpdate::rebuild)
        FFilePathChanged = true;
    showSavedGame();
    return true;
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
    openSavedGame(url.isLocalFile() ? url.toLocalFile() : url.toString(), TlistUpdate::rebuild);
}

void TfrmCore::lbSGsClick()
{
    const QList<QListWidgetItem*> selected = lbSGs->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = lbSGs->row(selected.constFirst());
    // The entry keeps the real file name, so letter case and a doubled ".Quorva" open that very file.
    const QString path = FFilePath + selected.constFirst()->data(kFileNameRole).toString();
    // The list is not rebuilt, so it keeps its entries and the selection is put back.
    if (openSavedGame(path, TlistUpdate::asNeeded))
        selectListRow(row);
}

void TfrmCore::selectListRow(int row)
{
    const QSignalBlocker quiet(lbSGs);
    if (row >= 0 && row < lbSGs->count())
        lbSGs->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void TfrmCore::fillSavedGameList()
{
    FFilePathChanged = false;
    const uint64_t generation = ++FlistGeneration;
    {
        const QSignalBlocker quiet(lbSGs);
        lbSGs->clear();
    }

    mzqapp::forEachSavedGame(toFileSystem(FFilePath), [&](std::string_view fileName) {
        const QString name = QFile::decodeName(QByteArray(fileName.data(), qsizetype(fileName.size())));
        auto* item = new QListWidgetItem(name.left(name.indexOf(QStringLiteral(".Quorva"), 0, Qt::CaseInsensitive)));
        item->setData(kFileNameRole, name);
        {
            const QSignalBlocker quiet(lbSGs);
            lbSGs->addItem(item);
        }
        // Keeps the window responsive in a large folder; a click may start another rebuild,
        // which takes over the list, and this one then stops.
        QCoreApplication::processEvents();
        return generation == FlistGeneration;
    });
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
    if (FFilePathChanged)
        fillSavedGameList();
    addFeedback(QStringLiteral("Successful load"), 3);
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
