/*
 * Gives the map editor its drawing tools, selection commands, layer import and export, side dock
 * and 3D view. A press with a brush opens a recorder in beginChange, moves add dabs, and the
 * release reaches endChange, which pushes one undo command and adjusts the value counts; selection
 * commands do the same within one call. Undo and redo return through applyEdit. Cells are written
 * straight into the game's layer, so each write must be followed by cellsChanged, which carries
 * the changed rectangle to the views, while refreshWhole rebuilds what is derived from an entire
 * layer.
 */
#include "mapTools.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QImageWriter>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "clipboardPicture.h"
#include "editorDialogs.h"
#include "layerImage.h"
#include "layerPicture.h"
#include "mapViews.h"
#include "terrainView.h"
#include "unitMZQSavedGame.h"
#include "unitPnlMap.h"

using mzqtools::BrushShape;
using mzqtools::CellRect;
using mzqtools::LayerEdit;

namespace {

// The ampersand in name marks the menu's access key; plainName removes it for reports and undo
// texts. The key serves both as the shortcut and in the tool tip.
struct ToolInfo {
    const char* name;
    const char* key;
    const char* tip;
    const char* button;  // the tool bar's shorter text
};
// In the order of TmapTools::Tool.
const ToolInfo kTools[] = {
    {"&Pointer", "P", "Shows the cell under the pointer and its value", "Pointer"},
    {"&Raise", "R", "Raises the cells under the brush by the strength", "Raise"},
    {"&Lower", "L", "Lowers the cells under the brush by the strength", "Lower"},
    {"&Smooth", "S", "Moves the cells under the brush toward the mean of their neighbours", "Smooth"},
    {"&Flatten", "F", "Brings the cells under the brush toward the value under the first click", "Flatten"},
    {"Set &Value", "T", "Sets the cells under the brush to the value", "Set"},
    {"&Noise", "N", "Adds random changes of up to the strength to the cells under the brush", "Noise"},
    {"&Eyedropper", "I", "Takes the value under the pointer", "Pick"},
    {"Rectangle Se&lection", "M", "Drag to select a rectangle of cells", "Select"},
    {"Fill &Area", "G", "Sets the connected area of cells of the clicked value to the value", "Fill"},
};

// Rests on the order of the tools: the brushes must stay together from raise to noise, and pressAt
// also turns their distance from raise into the brush kind.
bool isBrush(TmapTools::Tool tool)
{
    return tool >= TmapTools::Tool::raise && tool <= TmapTools::Tool::noise;
}

QString plainName(TmapTools::Tool tool)
{
    return QString::fromLatin1(kTools[size_t(tool)].name).remove(QLatin1Char('&'));
}

bool isHeightLayer(int layer)
{
    return layer == 0 || layer == 1;
}

QString layerCaption(int layer)
{
    return QString::fromLatin1(mzq::mapLayerNames[size_t(layer)]);
}

// Takes the table from a one-cell picture made by layerPictureOf, so that a copied or exported
// region gets its colours from the same place as a whole layer's picture.
QVector<QRgb> layerColourTable()
{
    const uint8_t zero = 0;
    return mzqmap::layerPictureOf(&zero, 1).colorTable();
}

// A picture's cells by the rules of a paste: an indexed picture gives its indices, any other the
// blue component of each pixel (the first byte of a BMP pixel).
std::vector<uint8_t> cellsOfPicture(const QImage& picture)
{
    std::vector<uint8_t> cells(size_t(picture.width()) * size_t(picture.height()));
    if (picture.format() == QImage::Format_Indexed8) {
        // Copied line by line because QImage pads each scan line to a multiple of four bytes: a
        // picture 5 cells wide takes 8 bytes a row.
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(cells.data() + size_t(y) * size_t(picture.width()), picture.constScanLine(y),
                        size_t(picture.width()));
        return cells;
    }
    // One known pixel layout for every other format, so that the rows can be read as QRgb.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            cells[size_t(y) * size_t(rgb.width()) + size_t(x)] = uint8_t(qBlue(row[x]));
    }
    return cells;
}

// PNG as the command-line tool writes it: zlib's fastest level (the cells come back the same),
// and the density a picture has in a process without a screen (100 dots an inch), so that the
// files are the same byte for byte.
bool writePng(QImage picture, const QString& path, QString* problem)
{
    // The picture is passed by value, so the caller's keeps its own density. 3937 dots a metre
    // times 0.0254 is 100 an inch.
    picture.setDotsPerMeterX(3937);
    picture.setDotsPerMeterY(3937);
    // QSaveFile writes to a temporary file and replaces the target at commit, so an export that
    // fails leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *problem = file.errorString();
        return false;
    }
    QImageWriter writer(&file, "PNG");
    writer.setCompression(12);
    if (!writer.write(picture)) {
        *problem = writer.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *problem = file.errorString();
        return false;
    }
    return true;
}

}  // namespace

// One change of cells made with the tools: only the changed cells, before and after. It is pushed
// after the change was made, so its first redo writes nothing.
class TlayerEditCommand : public QUndoCommand {
public:
    TlayerEditCommand(TmapTools* tools, int layer, LayerEdit edit, const QString& text)
        : Ftools(tools), Flayer(layer), Fedit(std::move(edit))
    {
        setText(text);
    }
    void redo() override
    {
        // QUndoStack::push calls redo at once, when the cells already hold the new values. The
        // flag swallows that one call; later ones, after an undo, write the cells.
        if (Fdone) {
            Fdone = false;
            return;
        }
        Ftools->applyEdit(Flayer, Fedit, true);
    }
    void undo() override { Ftools->applyEdit(Flayer, Fedit, false); }
    const LayerEdit& edit() const { return Fedit; }

private:
    // Not owned: the tools must live as long as the undo stack can still run this command.
    TmapTools* Ftools;
    int Flayer;
    LayerEdit Fedit;
    bool Fdone = true;
};

// Gives null for a command of another kind and for a null pointer, as dynamic_cast does; the edit
// stays owned by the command.
const LayerEdit* TmapTools::editOf(const QUndoCommand* command)
{
    const auto* edit = dynamic_cast<const TlayerEditCommand*>(command);
    return edit ? &edit->edit() : nullptr;
}

TmapTools::TmapTools(QMainWindow* window, TpnlMap* panel, QScrollArea* view, QUndoStack* undo, Host host)
    : QObject(window), Fwindow(window), Fpanel(panel), Fview(view), Fundo(undo), Fhost(std::move(host))
{
    setObjectName(QStringLiteral("mapTools"));
    // Made before the actions and docks, whose handlers draw through it.
    Foverlay = new TmapOverlay(panel->imgMap);
    panel->imgMap->setMouseTracking(true);
    // A filter installed later sees events earlier, so a TmapNavigator on the same picture must
    // call watchFirst() after this for its drags to win over a brush.
    panel->imgMap->installEventFilter(this);
    createActions(window);
    createDocks(window);
    auto follow = [this] { refreshMiniMapView(); };
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, follow);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, follow);
    // The ranges are followed as well as the values: a zoom or a resize can change the visible
    // part while the scroll values stay put.
    connect(view->horizontalScrollBar(), &QScrollBar::rangeChanged, this, follow);
    connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, follow);
}

TmapTools::~TmapTools() = default;

void TmapTools::createActions(QMainWindow* window)
{
    Fmenu = new QMenu(tr("&Tools"), window);
    Fmenu->setObjectName(QStringLiteral("menuTools"));
    FtoolBar = new QToolBar(tr("Tools"), window);
    FtoolBar->setObjectName(QStringLiteral("toolsToolBar"));
    FtoolGroup = new QActionGroup(this);
    for (size_t t = 0; t < size_t(Tool::kCount); ++t) {
        // One action serves both the menu and the tool bar, so its check mark, text and shortcut
        // cannot drift apart between them.
        QAction* action = Fmenu->addAction(tr(kTools[t].name));
        action->setObjectName(QStringLiteral("actTool%1").arg(t));
        action->setCheckable(true);
        action->setIconText(tr(kTools[t].button));
        action->setShortcut(QKeySequence(QString::fromLatin1(kTools[t].key)));
        action->setToolTip(QStringLiteral("%1 (%2)").arg(tr(kTools[t].tip), QString::fromLatin1(kTools[t].key)));
        action->setStatusTip(tr(kTools[t].tip));
        FtoolGroup->addAction(action);
        FtoolBar->addAction(action);
        const Tool tool = Tool(t);
        connect(action, &QAction::triggered, this, [this, tool] { setTool(tool); });
        FtoolActions[t] = action;
    }
    // setChecked does not emit triggered, so setTool does not run here and nothing is reported
    // while the window is being built.
    FtoolActions[0]->setChecked(true);

    FtoolBar->addSeparator();
    auto spin = [this](const QString& name, int low, int high, int value, const QString& tip) {
        auto* box = new QSpinBox(FtoolBar);
        box->setObjectName(name);
        box->setRange(low, high);
        box->setValue(value);
        box->setToolTip(tip);
        // Without keyboard tracking the new value is announced when typing is finished; otherwise
        // typing 128 would set 1 and 12 on the way.
        box->setKeyboardTracking(false);
        return box;
    };
    FtoolBar->addWidget(new QLabel(tr(" Size "), FtoolBar));
    FspnSize = spin(QStringLiteral("spnBrushSize"), mzqtools::kMinBrushSize, mzqtools::kMaxBrushSize, Fbrush.size,
                    tr("Brush size in cells ([ and ] change it)"));
    FtoolBar->addWidget(FspnSize);
    FcmbShape = new QComboBox(FtoolBar);
    FcmbShape->setObjectName(QStringLiteral("cmbBrushShape"));
    // The order matters: the handler below and setBrushShape both take index 1 for the square
    // brush.
    FcmbShape->addItems({tr("Round"), tr("Square")});
    FtoolBar->addWidget(FcmbShape);
    FtoolBar->addWidget(new QLabel(tr(" Strength "), FtoolBar));
    FspnStrength = spin(QStringLiteral("spnStrength"), 1, 255, Fbrush.strength,
                        tr("How much a brush changes a cell at each dab; the amount of Raise and Lower Selection"));
    FtoolBar->addWidget(FspnStrength);
    FtoolBar->addWidget(new QLabel(tr(" Value "), FtoolBar));
    FspnValue = spin(QStringLiteral("spnValue"), 0, 255, Fbrush.value,
                     tr("What Set Value, Fill Area and Fill Selection write (the eyedropper takes it)"));
    FtoolBar->addWidget(FspnValue);
    connect(FspnSize, &QSpinBox::valueChanged, this, [this](int v) { Fbrush.size = v; });
    connect(FspnStrength, &QSpinBox::valueChanged, this, [this](int v) { Fbrush.strength = v; });
    connect(FspnValue, &QSpinBox::valueChanged, this, [this](int v) { Fbrush.value = uint8_t(v); });
    connect(FcmbShape, &QComboBox::currentIndexChanged, this,
            [this](int i) { Fbrush.shape = i == 1 ? BrushShape::square : BrushShape::round; });

    Fmenu->addSeparator();
    auto add = [this](const QString& text, const QKeySequence& key, auto slot) {
        QAction* action = Fmenu->addAction(text, this, slot);
        if (!key.isEmpty())
            action->setShortcut(key);
        return action;
    };
    // Integer steps: 16 goes to 12, then 9. Size 1 would give 0, which setBrushSize clamps back to
    // 1.
    add(tr("Smaller Brush"), QKeySequence(Qt::Key_BracketLeft), [this] { setBrushSize(Fbrush.size * 3 / 4); });
    // Four thirds of 1 or 2 is the same number in whole cells, so small brushes would not grow
    // without the + 1; 16 goes to 21.
    add(tr("Larger Brush"), QKeySequence(Qt::Key_BracketRight),
        [this] { setBrushSize(std::max(Fbrush.size + 1, Fbrush.size * 4 / 3)); });
    add(tr("Weaker"), QKeySequence(Qt::Key_Minus), [this] { setStrength(Fbrush.strength - 1); });
    add(tr("Stronger"), QKeySequence(Qt::Key_Equal), [this] { setStrength(Fbrush.strength + 1); });
    Fmenu->addSeparator();
    add(tr("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A), [this] {
        if (mapWidth() > 0)
            setSelection(CellRect::of(0, 0, mapWidth(), mapWidth()));
    });
    add(tr("Select &None"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), [this] { setSelection({}); });
    add(tr("Fill Selection with Value"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), [this] { fillSelection(); });
    add(tr("Raise Selection by Strength"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up),
        [this] { raiseSelection(Fbrush.strength); });
    add(tr("Lower Selection by Strength"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down),
        [this] { raiseSelection(-Fbrush.strength); });
    add(tr("&Copy Selection"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [this] { copySelection(); });
    add(tr("&Paste into Selection"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), [this] { pasteClipboard(); });
    add(tr("Export Selection as Picture\u2026"), QKeySequence(), [this] {
        const QString path = mzqeditor::chooseFile(Fwindow, mzqeditor::FileChoice::save, tr("Export Selection"),
                                                   gameFolder(), tr("PNG pictures (*.png)"));
        if (!path.isEmpty())
            exportSelection(path);
    });
    add(tr("Import Picture into Selection\u2026"), QKeySequence(), [this] {
        const QString path = mzqeditor::chooseFile(Fwindow, mzqeditor::FileChoice::open, tr("Import into Selection"),
                                                   gameFolder(), tr("Pictures (*.png *.bmp *.tga)"));
        if (!path.isEmpty())
            importSelection(path);
    });
    Fmenu->addSeparator();
    add(tr("Export Shown Layer as PNG\u2026"), QKeySequence(), [this] {
        const int layer = Fhost.shownLayer();
        const QString path = mzqeditor::chooseFile(Fwindow, mzqeditor::FileChoice::save, tr("Export Layer"),
                                                   QDir(gameFolder()).filePath(layerFileName(layer)),
                                                   tr("PNG pictures (*.png)"));
        if (!path.isEmpty())
            exportShownLayer(path);
    });
    add(tr("Export All Layers to Folder\u2026"), QKeySequence(), [this] {
        const QString folder = mzqeditor::chooseFile(Fwindow, mzqeditor::FileChoice::folder, tr("Export All Layers"),
                                                     gameFolder(), QString());
        if (!folder.isEmpty())
            exportAllLayers(folder);
    });
    add(tr("Import All Layers from Folder\u2026"), QKeySequence(), [this] {
        const QString folder = mzqeditor::chooseFile(Fwindow, mzqeditor::FileChoice::folder, tr("Import All Layers"),
                                                     gameFolder(), QString());
        if (!folder.isEmpty())
            importAllLayers(folder);
    });
    Fmenu->addSeparator();
    // The lambda reads FactRelief when it runs, after add has returned and set it. A checkable
    // action flips its mark before it triggers, so isChecked gives the new state.
    FactRelief = add(tr("Colour &Relief"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
                     [this] { setReliefWanted(FactRelief->isChecked()); });
    FactRelief->setCheckable(true);
    FactRelief->setChecked(FreliefWanted);
    FactRelief->setToolTip(tr("Height layers in colour with hill shading, or in the panel's grey"));
    QAction* view3d = add(tr("&3D View"), QKeySequence(Qt::Key_F3), [this] { showTerrainView(); });
    FtoolBar->addSeparator();
    FtoolBar->addAction(FactRelief);
    FtoolBar->addAction(view3d);
}

void TmapTools::createDocks(QMainWindow* window)
{
    FlayerDock = new QDockWidget(tr("Layer view"), window);
    FlayerDock->setObjectName(QStringLiteral("layerViewDock"));
    auto* inner = new QWidget(FlayerDock);
    auto* column = new QVBoxLayout(inner);
    FminiMap = new TminiMap(inner);
    // Turns a cell into a panel position through the drawn picture, then takes off half the
    // viewport to bring it to the middle. Cell 256 of 512 on a picture drawn 1024 wide lies 512
    // pixels from its left edge. Near the border the scroll bars stop at their range.
    FminiMap->centreOn = [this](QPointF cell) {
        const int32_t w = mapWidth();
        const QRect r = Fpanel->imgMap->pictureRect();
        if (w <= 0 || r.isEmpty())
            return;
        const QPoint inPanel = Fpanel->imgMap->mapTo(Fpanel, QPoint(r.left() + int(cell.x() * r.width() / w),
                                                                        r.top() + int(cell.y() * r.height() / w)));
        Fview->horizontalScrollBar()->setValue(inPanel.x() - Fview->viewport()->width() / 2);
        Fview->verticalScrollBar()->setValue(inPanel.y() - Fview->viewport()->height() / 2);
    };
    column->addWidget(FminiMap, 1);
    auto* form = new QFormLayout;
    FcmbSecond = new QComboBox(inner);
    FcmbSecond->setObjectName(QStringLiteral("cmbSecondLayer"));
    // The item's data, not its index, is the layer number; -1 stands for no second layer here and
    // in FsecondLayer.
    FcmbSecond->addItem(tr("(none)"), -1);
    for (int n = 0; n < mzq::kMapLayers; ++n)
        FcmbSecond->addItem(QStringLiteral("%1  %2").arg(n).arg(layerCaption(n)), n);
    FsldOpacity = new QSlider(Qt::Horizontal, inner);
    FsldOpacity->setObjectName(QStringLiteral("sldOpacity"));
    FsldOpacity->setRange(0, 100);
    FsldOpacity->setValue(FsecondOpacity);
    form->addRow(tr("Over it"), FcmbSecond);
    form->addRow(tr("Opacity"), FsldOpacity);
    column->addLayout(form);
    // Connected after the items are in: the first item added to an empty combo box changes the
    // current index, which would call setSecondLayer before the legend exists.
    connect(FcmbSecond, &QComboBox::currentIndexChanged, this,
            [this](int) { setSecondLayer(FcmbSecond->currentData().toInt(), FsldOpacity->value()); });
    connect(FsldOpacity, &QSlider::valueChanged, this, [this](int v) { setSecondLayer(FsecondLayer, v); });
    Flegend = new TmapLegend(inner);
    column->addWidget(Flegend, 2);
    inner->setMaximumWidth(260);
    FlayerDock->setWidget(inner);
    window->addDockWidget(Qt::RightDockWidgetArea, FlayerDock);
}

// ---- state ----

int32_t TmapTools::mapWidth() const
{
    // A width of 0 stands for no game, and callers test for it; clipping a rectangle to it gives
    // an empty one.
    const mzq::TmzqSavedGame* game = Fhost.game();
    return game ? game->mapWidthHeight() : 0;
}

QString TmapTools::gameFolder() const
{
    const mzq::TmzqSavedGame* game = Fhost.game();
    if (!game)
        return {};
    // The model holds the path as the editor handed it: UTF-8 on Windows, the file system's bytes elsewhere.
#ifdef Q_OS_WIN
    const QString path = QString::fromStdString(game->filename());
#else
    const QString path = QFile::decodeName(QByteArray::fromStdString(game->filename()));
#endif
    return QFileInfo(path).absolutePath();
}

// Points into the game's own layer, so a write takes effect at once but shows in the views after
// cellsChanged. Null without a game.
uint8_t* TmapTools::shownCells()
{
    mzq::TmzqSavedGame* game = Fhost.game();
    return game ? game->layerCellsForEdit(Fhost.shownLayer()) : nullptr;
}

void TmapTools::setTool(Tool tool)
{
    Ftool = tool;
    // Needed for calls that do not come from the action itself; the exclusive group unticks the
    // tool that was checked before.
    FtoolActions[size_t(tool)]->setChecked(true);
    Fpanel->imgMap->setCursor(tool == Tool::pointer ? Qt::ArrowCursor : Qt::CrossCursor);
    // The outline belongs to the brushes; it would otherwise stay on the picture until the pointer
    // left it.
    if (!isBrush(tool))
        Foverlay->setBrush({}, true);
    report(tr("%1: %2").arg(plainName(tool), tr(kTools[size_t(tool)].tip)));
}

void TmapTools::setBrushSize(int size)
{
    FspnSize->setValue(std::clamp(size, mzqtools::kMinBrushSize, mzqtools::kMaxBrushSize));
    // The spin box emits nothing when it already holds the value, so the brush is set from it
    // directly too. setStrength and setValue do the same.
    Fbrush.size = FspnSize->value();
}

void TmapTools::setStrength(int strength)
{
    FspnStrength->setValue(std::clamp(strength, 1, 255));
    Fbrush.strength = FspnStrength->value();
}

void TmapTools::setBrushShape(BrushShape shape)
{
    FcmbShape->setCurrentIndex(shape == BrushShape::square ? 1 : 0);
    Fbrush.shape = shape;
}

void TmapTools::setValue(int value)
{
    FspnValue->setValue(std::clamp(value, 0, 255));
    Fbrush.value = uint8_t(FspnValue->value());
}

void TmapTools::report(const QString& text)
{
    FlastReport = text;
    Fhost.message(text);
}

// ---- the mouse ----

std::optional<QPoint> TmapTools::cellAt(const QPoint& position) const
{
    const QImage& picture = Fpanel->imgMap->picture();
    const QRect r = Fpanel->imgMap->pictureRect();
    const int32_t w = mapWidth();
    // A picture whose width differs from the map's does not show this map's cells, so no cell is
    // given rather than a wrong one.
    if (picture.isNull() || r.isEmpty() || w <= 0 || picture.width() != w)
        return std::nullopt;
    // With 512 cells drawn 1024 pixels wide, pixel 101 is 50.5 and gives cell 50. A point outside
    // the picture is then clamped to the nearest edge cell, which lets a drag go on along the
    // border.
    const int x = int(std::floor(double(position.x() - r.left()) * w / r.width()));
    const int y = int(std::floor(double(position.y() - r.top()) * w / r.height()));
    return QPoint(std::clamp(x, 0, w - 1), std::clamp(y, 0, w - 1));
}

bool TmapTools::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != Fpanel->imgMap)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const std::optional<QPoint> cell = cellAt(mouse->position().toPoint());
        if (!cell)
            break;
        // Done for every mouse event, also without a button, since mouse tracking is on; this
        // makes the outline follow a hovering pointer.
        if (isBrush(Ftool))
            Foverlay->setBrush(mzqtools::dabSquare(cell->x(), cell->y(), Fbrush.size), Fbrush.shape == BrushShape::round);
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            pressAt(*cell);
            // A press is taken from the other watchers unless the tool is the pointer. Moves and
            // releases are handled and then passed on.
            return Ftool != Tool::pointer;
        }
        // Fpressed is asked as well as the button, so a drag that began outside the picture, or
        // whose stroke was cancelled, paints nothing.
        if (event->type() == QEvent::MouseMove && Fpressed && (mouse->buttons() & Qt::LeftButton))
            moveTo(*cell);
        if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton && Fpressed)
            releaseAt(*cell);
        break;
    }
    case QEvent::Leave:
        Foverlay->setBrush({}, true);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Opens the recorder that the edit functions write through; each success must be followed by
// endChange or cancelStroke. False means there are no cells to change and nothing was opened.
bool TmapTools::beginChange()
{
    uint8_t* cells = shownCells();
    if (!cells)
        return false;
    // The host is told while the layer still has its old values.
    Fhost.beforeChange();
    Frecorder = std::make_unique<mzqtools::LayerEditRecorder>(cells, mapWidth());
    // Remembered because another layer may be shown before the change ends, and the edit belongs
    // to the one it began on.
    FrecorderLayer = Fhost.shownLayer();
    return true;
}

// Closes the recorder in a fixed order: views, record, counts, undo command, host, report. Without
// an open recorder it does nothing.
void TmapTools::endChange(const QString& what)
{
    if (!Frecorder)
        return;
    // Taken even if the record turns out empty, because cells set back to their old values have to
    // be repainted too.
    const CellRect dirty = Frecorder->takeDirty();
    if (!dirty.empty())
        cellsChanged(FrecorderLayer, dirty);
    LayerEdit edit = Frecorder->finish();
    // Released before the command is pushed, so that an undo or redo from here on finds no stroke
    // to cancel.
    Frecorder.reset();
    const int layer = FrecorderLayer;
    FrecorderLayer = -1;
    // No command is pushed for an operation that changed nothing, so the undo stack gets no step
    // without effect.
    if (edit.empty()) {
        report(tr("%1: no cell changed").arg(what));
        return;
    }
    shiftCounts(layer, edit, true);
    const CellRect b = edit.bounds();
    // Built before the edit is moved into the command, after which its count and bounds can no
    // longer be read here.
    const QString text = tr("%1: %2 cells changed in x %3 to %4, y %5 to %6, now %7 to %8")
                             .arg(what)
                             .arg(edit.cellCount())
                             .arg(b.left)
                             .arg(b.right)
                             .arg(b.top)
                             .arg(b.bottom)
                             .arg(edit.lowestAfter())
                             .arg(edit.highestAfter());
    Fundo->push(new TlayerEditCommand(this, layer, std::move(edit), tr("%1 on %2").arg(what, layerCaption(layer))));
    Fhost.layerChanged(layer);
    report(text);
}

void TmapTools::pressAt(QPoint cell)
{
    const int32_t w = mapWidth();
    const uint8_t* cells = shownCells();
    if (!cells || cell.x() < 0 || cell.y() < 0 || cell.x() >= w || cell.y() >= w)
        return;
    const int value = cells[int64_t(cell.y()) * w + cell.x()];
    // Where the next segment starts; moveTo carries it along.
    FlastCell = cell;
    switch (Ftool) {
    case Tool::pointer:
        report(tr("%1, %2: %3").arg(cell.x()).arg(cell.y()).arg(value));
        return;
    case Tool::eyedropper:
        setValue(value);
        report(tr("Eyedropper: value %1 from %2, %3").arg(value).arg(cell.x()).arg(cell.y()));
        return;
    // Selecting changes no cells, so no recorder is opened, but Fpressed is set to let the drag
    // extend the rectangle. It starts as the single cell pressed.
    case Tool::select:
        FselectionStart = cell;
        Fpressed = true;
        setSelection(CellRect::of(cell.x(), cell.y(), 1, 1));
        return;
    case Tool::fill:
        // The whole fill happens within the press. Fpressed stays false, so the move and release
        // that follow add nothing.
        if (beginChange()) {
            mzqtools::floodFill(*Frecorder, cell.x(), cell.y(), Fbrush.value);
            endChange(tr("Fill area of %1 with %2").arg(value).arg(Fbrush.value));
        }
        return;
    default:
        break;
    }
    if (!beginChange())
        return;
    Fpressed = true;
    // The target, seed and kind are fixed at the press and hold for the whole stroke: Flatten
    // keeps to the first cell's value, and Noise repeats the same change per cell where dabs
    // overlap. A new seed comes with the next stroke.
    Fbrush.flattenTo = uint8_t(value);
    Fbrush.seed = ++FstrokeCount;
    // Works because the tools from raise on stand in the same order as mzqtools::Brush: raise
    // gives 0 and noise, five further, gives 5.
    Fbrush.kind = mzqtools::Brush(int(Ftool) - int(Tool::raise));
    // The press paints its own dab, since applyStrokeSegment leaves out the point it starts from.
    mzqtools::applyDab(*Frecorder, Fbrush, cell.x(), cell.y());
    cellsChanged(FrecorderLayer, Frecorder->takeDirty());
}

void TmapTools::moveTo(QPoint cell)
{
    if (!Fpressed)
        return;
    if (Ftool == Tool::select) {
        // Built by adding both corners to an empty rectangle, so the drag may go in any direction:
        // from 9 back to 4 gives 4 to 9.
        CellRect r;
        r.add(FselectionStart.x(), FselectionStart.y());
        r.add(cell.x(), cell.y());
        setSelection(r.clippedTo(mapWidth()));
    } else if (Frecorder && isBrush(Ftool)) {
        mzqtools::applyStrokeSegment(*Frecorder, Fbrush, FlastCell.x(), FlastCell.y(), cell.x(), cell.y());
        cellsChanged(FrecorderLayer, Frecorder->takeDirty());
    }
    // Set after the segment is painted, which needs the old position as its start.
    FlastCell = cell;
}

void TmapTools::releaseAt(QPoint cell)
{
    // Brings the stroke or selection to the release point, which may differ from the last move's.
    // In the same cell the segment has no length and adds no dab.
    moveTo(cell);
    Fpressed = false;
    if (Ftool == Tool::select) {
        report(tr("Selection: %1 x %2 cells from %3, %4")
                   .arg(Fselection.width())
                   .arg(Fselection.height())
                   .arg(Fselection.left)
                   .arg(Fselection.top));
        return;
    }
    if (Frecorder)
        endChange(plainName(Ftool));
}

// ---- the selection ----

void TmapTools::setSelection(const CellRect& cells)
{
    // Clipping here means that the other methods can take Fselection as lying on the map or empty.
    // Without a map the width is 0 and any selection becomes empty.
    Fselection = cells.clippedTo(mapWidth());
    Foverlay->setSelection(Fselection);
}

// True says that the fill ran, not that cells changed: endChange may have reported that none did.
bool TmapTools::fillSelection()
{
    if (Fselection.empty()) {
        report(tr("Fill selection: nothing is selected"));
        return false;
    }
    if (!beginChange())
        return false;
    mzqtools::fillRect(*Frecorder, Fselection, Fbrush.value);
    endChange(tr("Fill selection with %1").arg(Fbrush.value));
    return true;
}

bool TmapTools::raiseSelection(int amount)
{
    if (Fselection.empty()) {
        report(tr("%1 selection: nothing is selected").arg(amount >= 0 ? tr("Raise") : tr("Lower")));
        return false;
    }
    if (!beginChange())
        return false;
    mzqtools::addToRect(*Frecorder, Fselection, amount);
    // The sign chooses the wording and the amount is shown without it; 0 counts as a raise.
    endChange(amount >= 0 ? tr("Raise selection by %1").arg(amount) : tr("Lower selection by %1").arg(-amount));
    return true;
}

QImage TmapTools::regionPicture(const CellRect& cells) const
{
    mzq::TmzqSavedGame* game = Fhost.game();
    const uint8_t* layer = game ? game->layerCellsForEdit(Fhost.shownLayer()) : nullptr;
    const CellRect r = cells.clippedTo(mapWidth());
    // Callers get a null picture both without a map and for an empty region, and treat that as the
    // failure.
    if (!layer || r.empty())
        return {};
    QImage picture(r.width(), r.height(), QImage::Format_Indexed8);
    picture.setColorTable(layerColourTable());
    for (int32_t y = r.top; y <= r.bottom; ++y)
        std::memcpy(picture.scanLine(y - r.top), layer + int64_t(y) * mapWidth() + r.left, size_t(r.width()));
    return picture;
}

bool TmapTools::copySelection()
{
    // Without a selection the whole layer is copied. Without a map that rectangle has no cells, so
    // regionPicture returns a null picture and the clipboard is left alone.
    const CellRect r = Fselection.empty() ? CellRect::of(0, 0, mapWidth(), mapWidth()) : Fselection;
    const QImage picture = regionPicture(r);
    if (picture.isNull())
        return false;
    mzqplatform::setClipboardPicture(picture);
    report(tr("Copied %1 x %2 cells of %3 from %4, %5")
               .arg(r.width())
               .arg(r.height())
               .arg(layerCaption(Fhost.shownLayer()))
               .arg(r.left)
               .arg(r.top));
    return true;
}

bool TmapTools::pasteClipboard()
{
    return pastePicture(mzqplatform::clipboardPicture(), tr("Paste"));
}

// Settles the target and any reason for refusal first, and touches cells after that, so a refused
// picture changes nothing. The picture is not scaled.
bool TmapTools::pastePicture(const QImage& picture, const QString& what)
{
    const int32_t w = mapWidth();
    QString why;
    CellRect target;
    if (w <= 0 || !shownCells()) {
        why = tr("No map is loaded");
    } else if (picture.isNull()) {
        why = QString::fromLatin1(mzqmap::kNotABitmap);
    } else if (!Fselection.empty()) {
        // With a selection the picture must match its size exactly. Without one it goes to the
        // top-left corner of the map and may be smaller than it: a 100 x 80 picture fills x 0 to
        // 99, y 0 to 79.
        target = Fselection;
        if (picture.width() != target.width())
            why = QString::fromStdString(mzqmap::expectedWidthText(target.width()));
        else if (picture.height() != target.height())
            why = tr("Expected height %1px").arg(target.height());
    } else {
        target = CellRect::of(0, 0, picture.width(), picture.height());
        if (picture.width() > w)
            why = tr("Expected width at most %1px").arg(w);
        else if (picture.height() > w)
            why = tr("Expected height at most %1px").arg(w);
    }
    if (!why.isEmpty()) {
        report(tr("%1: the picture was refused: %2").arg(what, why));
        return false;
    }
    const std::vector<uint8_t> cells = cellsOfPicture(picture);
    if (!beginChange())
        return false;
    mzqtools::pasteCells(*Frecorder, target.left, target.top, target.width(), target.height(), cells.data());
    endChange(tr("%1 of %2 x %3 at %4, %5").arg(what).arg(target.width()).arg(target.height()).arg(target.left).arg(target.top));
    // The pasted area becomes the selection, so it can be raised, filled or copied next, and a
    // further paste must then have its size.
    setSelection(target);
    return true;
}

bool TmapTools::exportSelection(const QString& path)
{
    const CellRect r = Fselection.empty() ? CellRect::of(0, 0, mapWidth(), mapWidth()) : Fselection;
    const QImage picture = regionPicture(r);
    QString problem;
    // An empty problem after a failure means that the picture was null and nothing was written,
    // which the report words as no map.
    if (picture.isNull() || !writePng(picture, path, &problem)) {
        report(tr("Could not export the selection to %1: %2").arg(path, problem.isEmpty() ? tr("no map") : problem));
        return false;
    }
    report(tr("Exported %1 x %2 cells to %3").arg(r.width()).arg(r.height()).arg(path));
    return true;
}

bool TmapTools::importSelection(const QString& path)
{
    return pastePicture(mzqmap::readIncomingPictureFile(path), tr("Import %1").arg(QFileInfo(path).fileName()));
}

QString TmapTools::layerFileName(int layer)
{
    // The number is padded to two digits, so layer 3 starts with 03. The import of all layers
    // looks for these same names, so a change here makes folders exported earlier unreadable to
    // it.
    return QStringLiteral("%1 %2.png").arg(layer, 2, 10, QLatin1Char('0')).arg(layerCaption(layer));
}

bool TmapTools::exportShownLayer(const QString& path)
{
    const uint8_t* cells = shownCells();
    QString problem;
    if (!cells || !writePng(mzqmap::layerPictureOf(cells, mapWidth()), path, &problem)) {
        report(tr("Could not export the layer to %1: %2").arg(path, problem.isEmpty() ? tr("no map") : problem));
        return false;
    }
    report(tr("Exported %1 to %2").arg(layerCaption(Fhost.shownLayer()), path));
    return true;
}

bool TmapTools::exportAllLayers(const QString& folder)
{
    mzq::TmzqSavedGame* game = Fhost.game();
    // An empty text doubles as the sign that all is well, and the loop stops at the first problem.
    // Pictures written before that stay in the folder.
    QString problem;
    if (!game || mapWidth() <= 0)
        problem = tr("no map is loaded");
    else if (!QDir().mkpath(folder))
        problem = tr("the folder could not be made");
    for (int n = 0; n < mzq::kMapLayers && problem.isEmpty(); ++n) {
        const uint8_t* cells = game->layerCellsForEdit(n);
        if (!cells)
            problem = tr("layer %1 has no place in the game").arg(n);
        else if (!writePng(mzqmap::layerPictureOf(cells, mapWidth()), QDir(folder).filePath(layerFileName(n)), &problem))
            problem = tr("%1: %2").arg(layerFileName(n), problem);
    }
    if (!problem.isEmpty()) {
        report(tr("Could not export the layers to %1: %2").arg(folder, problem));
        return false;
    }
    report(tr("Exported the %1 layers to %2").arg(mzq::kMapLayers).arg(folder));
    return true;
}

bool TmapTools::importAllLayers(const QString& folder)
{
    const int32_t w = mapWidth();
    QString problem;
    if (w <= 0)
        problem = tr("no map is loaded");
    // Every picture is read and converted before any layer changes: all or nothing.
    std::vector<QImage> pictures;
    for (int n = 0; n < mzq::kMapLayers && problem.isEmpty(); ++n) {
        const QString path = QDir(folder).filePath(layerFileName(n));
        if (!QFileInfo::exists(path)) {
            problem = tr("%1 is missing").arg(layerFileName(n));
            break;
        }
        // Kept as the layer image's own picture (one byte a cell), not as the picture read.
        std::string reason;
        const QImage read = mzqmap::readIncomingPictureFile(path, &reason);
        mzq::TMemoryStream checked;
        // The conversion writes the layer image into checked and returns the reason for a refusal,
        // empty when the picture was accepted for this map width. If reading failed, the reason
        // already comes from the reader.
        if (!read.isNull())
            reason = mzqmap::layerImageFromIncomingPicture(read, w, checked);
        if (!reason.empty())
            problem = tr("%1: %2").arg(layerFileName(n), QString::fromStdString(reason));
        else
            pictures.push_back(mzqmap::decodeLayerImage(checked));
    }
    if (!problem.isEmpty()) {
        report(tr("Nothing was imported from %1: %2").arg(folder, problem));
        return false;
    }
    // The macro joins the commands pushed inside it into one step, so a single undo takes back the
    // whole import.
    Fundo->beginMacro(tr("Import all layers from %1").arg(QDir(folder).dirName()));
    // The loop above added one picture for each layer in order or returned with a problem, so the
    // index n is valid here.
    for (int n = 0; n < mzq::kMapLayers; ++n)
        Fhost.takeLayerPicture(n, pictures[size_t(n)], tr("Import %1").arg(layerFileName(n)), nullptr);
    Fundo->endMacro();
    report(tr("Imported the %1 layers from %2").arg(mzq::kMapLayers).arg(folder));
    return true;
}

// ---- keeping the views up to date ----

bool TmapTools::reliefShown() const
{
    // What is wanted and what is shown differ: the wish is kept while another layer is on view and
    // takes effect again when a height layer returns.
    return FreliefWanted && isHeightLayer(Fhost.shownLayer()) && mapWidth() > 0;
}

void TmapTools::setReliefWanted(bool on)
{
    FreliefWanted = on;
    FactRelief->setChecked(on);
    // Passes false because the cells are the same; just their drawing changes, so the counts are
    // not worked out again.
    refreshWhole(Fhost.shownLayer(), false);
}

void TmapTools::setSecondLayer(int layer, int opacityPercent)
{
    FsecondOpacity = std::clamp(opacityPercent, 0, 100);
    if (layer != FsecondLayer) {
        FsecondLayer = layer;
        // The widgets are brought in line with calls that did not come from them. Their signals
        // are blocked meanwhile, or their handlers would call this method again from within it.
        const int index = FcmbSecond->findData(layer);
        if (index >= 0 && index != FcmbSecond->currentIndex()) {
            const QSignalBlocker quiet(FcmbSecond);
            FcmbSecond->setCurrentIndex(index);
        }
        // FsecondLayer must already be set, as refreshWhole compares with it to decide whether to
        // draw Fsecond. For -1 there are no cells and Fsecond becomes a null picture.
        refreshWhole(layer);
    }
    if (FsldOpacity->value() != FsecondOpacity) {
        const QSignalBlocker quiet(FsldOpacity);
        FsldOpacity->setValue(FsecondOpacity);
    }
    // The overlay is given the address of the member, so later changes to Fsecond need just a
    // repaint. A percentage of 40 becomes 0.4.
    Foverlay->setSecondLayer(FsecondLayer >= 0 ? &Fsecond : nullptr, FsecondOpacity / 100.0);
}

// Copies the changed rectangle from the game's layer into each view that shows it, so the cells
// must be written before the call. Views built from other layers are left alone.
void TmapTools::cellsChanged(int layer, const CellRect& cells)
{
    mzq::TmzqSavedGame* game = Fhost.game();
    const int32_t w = mapWidth();
    const uint8_t* source = game ? game->layerCellsForEdit(layer) : nullptr;
    const CellRect r = cells.clippedTo(w);
    if (!source || r.empty())
        return;
    // The shading of a cell depends on its neighbours: one more cell around.
    const CellRect around = CellRect{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1}.clippedTo(w);
    if (layer == Fhost.shownLayer()) {
        QImage& picture = Fpanel->imgMap->editablePicture();
        // The rows are copied directly just when the panel's picture has one byte a cell and the
        // map's size; in any other form the offsets would be wrong.
        if (picture.format() == QImage::Format_Indexed8 && picture.width() == w && picture.height() == w) {
            for (int32_t y = r.top; y <= r.bottom; ++y)
                std::memcpy(picture.scanLine(y) + r.left, source + int64_t(y) * w + r.left, size_t(r.width()));
        }
        if (reliefShown())
            Frelief.cellsChanged(r);
        Foverlay->cellsChanged(around);
    }
    if (layer == FsecondLayer) {
        // A height layer is drawn with shading and so redrawn with its border; any other layer is
        // a plain copy of the changed cells.
        if (isHeightLayer(layer))
            mzqtools::renderRelief(source, w, around, Fsecond);
        else
            for (int32_t y = r.top; y <= r.bottom; ++y)
                std::memcpy(Fsecond.scanLine(y) + r.left, source + int64_t(y) * w + r.left, size_t(r.width()));
        Foverlay->cellsChanged(around);
    }
    if (Fterrain) {
        const uint8_t* heights = game->layerCellsForEdit(FterrainLayer);
        if (layer == FterrainLayer)
            Fterrain->heightsChanged(around);
        // The drape follows a different layer in each case: the relief colours and grey come from
        // the height layer, any other choice from the layer it names. If this layer is not the one
        // draped, the return below skips sending the drape again.
        if (heights && FdrapeSource == kDrapeRelief && layer == FterrainLayer)
            mzqtools::renderRamp(heights, w, around, FterrainDrape);
        else if (layer == (FdrapeSource == kDrapeGrey ? FterrainLayer : FdrapeSource))
            for (int32_t y = r.top; y <= r.bottom; ++y)
                std::memcpy(FterrainDrape.scanLine(y) + r.left, source + int64_t(y) * w + r.left, size_t(r.width()));
        else
            return;
        Fterrain->drapeChanged(FterrainDrape, around);
    }
}

// Takes back a stroke that is still being painted, leaving no undo command. The counts need no
// correction, since endChange is what shifts them and it has not run.
void TmapTools::cancelStroke()
{
    if (!Frecorder)
        return;
    // finish() has to come before the reset, because the old values live in the recorder's tiles.
    const LayerEdit painted = Frecorder->finish();
    Frecorder.reset();
    // The stroke's own layer, which need not be the one shown now.
    const int layer = std::exchange(FrecorderLayer, -1);
    Fpressed = false;
    mzq::TmzqSavedGame* game = Fhost.game();
    uint8_t* cells = game ? game->layerCellsForEdit(layer) : nullptr;
    if (cells && !painted.empty()) {
        painted.apply(cells, mapWidth(), false);
        cellsChanged(layer, painted.bounds());
    }
}

void TmapTools::applyEdit(int layer, const LayerEdit& edit, bool forward)
{
    // Undo or redo in the middle of a drag: the drag's stroke is taken back first, so that it
    // never records cells the step changes under it.
    cancelStroke();
    mzq::TmzqSavedGame* game = Fhost.game();
    uint8_t* cells = game ? game->layerCellsForEdit(layer) : nullptr;
    if (!cells)
        return;
    // The same order as for a new change: the host first, then the cells, then the views, which
    // copy from them, and the counts.
    Fhost.beforeChange();
    edit.apply(cells, mapWidth(), forward);
    cellsChanged(layer, edit.bounds());
    // The direction must match the one just applied, or the counts would move away from the
    // layer's contents.
    shiftCounts(layer, edit, forward);
    Fhost.layerChanged(layer);
    const CellRect b = edit.bounds();
    report(tr("%1 %2: %3 cells in x %4 to %5, y %6 to %7")
               .arg(forward ? tr("Redo") : tr("Undo"), layerCaption(layer))
               .arg(edit.cellCount())
               .arg(b.left)
               .arg(b.right)
               .arg(b.top)
               .arg(b.bottom));
}

// Rebuilds what is derived from a layer for each role it plays: shown, second, heights or drape.
// One layer can have several roles at once, so the tests are separate. The panel's own picture is
// not set here.
void TmapTools::refreshWhole(int layer, bool cellsChanged)
{
    mzq::TmzqSavedGame* game = Fhost.game();
    const int32_t w = mapWidth();
    const uint8_t* cells = game && layer >= 0 ? game->layerCellsForEdit(layer) : nullptr;
    if (layer == Fhost.shownLayer()) {
        // Passing false keeps the counts, for when just the way of drawing has changed.
        if (cellsChanged)
            Fcounts = countsOf(layer, cells);
        // Drawn as far as the view and the minimap need it.
        if (cells && reliefShown()) {
            Frelief.reset(cells, w);
            Foverlay->setRelief(&Frelief);
        } else {
            Frelief.clear();
            Foverlay->setRelief(nullptr);
        }
        refreshReadouts();
    }
    if (layer == FsecondLayer) {
        // A layer that is gone, or -1, must also clear the picture, or the old one would stay over
        // the map.
        if (!cells)
            Fsecond = QImage();
        else if (isHeightLayer(layer))
            mzqtools::renderRelief(cells, w, CellRect::of(0, 0, w, w), Fsecond);
        else
            Fsecond = mzqmap::layerPictureOf(cells, w);
        Foverlay->setSecondLayer(FsecondLayer >= 0 ? &Fsecond : nullptr, FsecondOpacity / 100.0);
    }
    // When relief colours or grey are draped, the drape comes from the height layer, which the
    // first test covers.
    if (Fterrain && (layer == FterrainLayer || layer == FdrapeSource))
        refreshTerrain();
    Foverlay->update();
}

void TmapTools::refreshTerrain()
{
    mzq::TmzqSavedGame* game = Fhost.game();
    const int32_t w = mapWidth();
    const uint8_t* heights = game ? game->layerCellsForEdit(FterrainLayer) : nullptr;
    if (!Fterrain)
        return;
    // Both parts are emptied together, so the view does not keep a surface or a drape of a game
    // that is gone.
    if (!heights) {
        Fterrain->setHeights(nullptr, 0);
        Fterrain->setDrape(QImage());
        return;
    }
    Fterrain->setHeights(heights, w);
    // A negative source names no layer, so the heights themselves are draped. The same fallback is
    // used below if the chosen layer has no cells.
    const uint8_t* drape = FdrapeSource >= 0 ? game->layerCellsForEdit(FdrapeSource) : heights;
    // The surface is lit on its own: the ramp's colours without the relief's shading.
    if (FdrapeSource == kDrapeRelief)
        mzqtools::renderRamp(heights, w, CellRect::of(0, 0, w, w), FterrainDrape);
    else
        FterrainDrape = mzqmap::layerPictureOf(drape ? drape : heights, w);
    Fterrain->setDrape(FterrainDrape);
}

void TmapTools::setTerrainLayer(int layer)
{
    FterrainLayer = layer;
    refreshTerrain();
}

void TmapTools::setDrapeSource(int source)
{
    FdrapeSource = source;
    refreshTerrain();
}

void TmapTools::refreshReadouts()
{
    // Shows Fcounts as they stand, so callers must count or shift them first.
    Flegend->showCounts(Fcounts, reliefShown());
    // Made when the minimap is next drawn, from the relief or the panel as they are then.
    const int32_t w = mapWidth();
    if (reliefShown()) {
        // Rounded up to keep the sampled picture within 256 cells: a width of 1000 gives step 4
        // and 250 samples, 2048 gives step 8 and 256.
        const int32_t step = std::max(1, (w + 255) / 256);
        // The source runs later, so it holds a guarded pointer, which turns null if the tools are
        // gone, and asks again whether the relief is still shown. The panel's picture below is
        // guarded the same way.
        FminiMap->setPictureSource(w, [tools = QPointer<TmapTools>(this), step] {
            return tools && tools->reliefShown() ? tools->Frelief.sampled(step) : QImage();
        });
    } else {
        FminiMap->setPictureSource(w, [panel = QPointer<TImage>(Fpanel->imgMap)] {
            return panel ? panel->picture() : QImage();
        });
    }
    refreshMiniMapView();
}

void TmapTools::refreshMiniMapView()
{
    const int32_t w = mapWidth();
    const QRect r = Fpanel->imgMap->pictureRect();
    if (w <= 0 || r.isEmpty()) {
        FminiMap->setVisibleCells({}, 0);
        return;
    }
    // The viewport in the picture control's coordinates, then in cells.
    const QRect seen(Fpanel->imgMap->mapFrom(Fview->viewport(), QPoint(0, 0)), Fview->viewport()->size());
    // Cut to the drawn picture and measured from its corner before scaling. With 512 cells drawn
    // 1024 wide the scale is 0.5, so 400 visible pixels are 200 cells.
    const QRectF visible = QRectF(seen & r).translated(-r.topLeft());
    const double scale = double(w) / r.width();
    FminiMap->setVisibleCells(QRectF(visible.left() * scale, visible.top() * scale, visible.width() * scale,
                                     visible.height() * scale),
                              w);
}

void TmapTools::layerShown(int layer)
{
    // A stroke still going: kept when its cells are still the game's, else (a game loaded afresh)
    // dropped, its cells gone with the old game.
    if (Frecorder) {
        mzq::TmzqSavedGame* game = Fhost.game();
        // The same address means that the recorder still works on the game's cells, so the stroke
        // is finished as usual. Otherwise it is dropped without finish(), which would read the old
        // cells.
        if (game && game->layerCellsForEdit(FrecorderLayer) == Frecorder->cells())
            endChange(plainName(Ftool));
        Frecorder.reset();
        FrecorderLayer = -1;
    }
    Fpressed = false;
    // Clips the selection again, as the map may now have another width.
    setSelection(Fselection);
    refreshWhole(layer);
    // A game loaded afresh: the 3D view's heights are the new game's.
    mzq::TmzqSavedGame* game = Fhost.game();
    // The first two tests leave out layers for which refreshWhole has just rebuilt the view.
    // Otherwise heights at another address show that the view still holds a replaced layer.
    if (Fterrain && layer != FterrainLayer && layer != FdrapeSource &&
        (game ? game->layerCellsForEdit(FterrainLayer) : nullptr) != Fterrain->heights())
        refreshTerrain();
}

void TmapTools::layerRewritten(int layer)
{
    // Must come before the refresh, which would otherwise take the stored counts of the old cells.
    forgetCounts(layer);
    refreshWhole(layer);
}

void TmapTools::gameReplaced()
{
    // The counts belong to the layers of the previous game. An empty list is a valid state:
    // countsOf sizes it again, and the other users check its size.
    FknownCounts.clear();
}

mzqtools::ValueCounts TmapTools::countsOf(int layer, const uint8_t* cells)
{
    if (!cells)
        return {};
    // Counting a W = 2048 layer takes several times longer than showing it, so a layer shown
    // again takes the counts it had.
    if (layer < 0 || layer >= mzq::kMapLayers)
        return mzqtools::countValues(cells, mzq::layerSize(mapWidth()));
    // Keeps the entries already there and adds empty ones, so the size changes just at the first
    // call after gameReplaced or at the start.
    FknownCounts.resize(size_t(mzq::kMapLayers));
    std::optional<mzqtools::ValueCounts>& known = FknownCounts[size_t(layer)];
    if (!known)
        known = mzqtools::countValues(cells, mzq::layerSize(mapWidth()));
    return *known;
}

void TmapTools::shiftCounts(int layer, const LayerEdit& edit, bool forward)
{
    // A layer not counted yet has nothing to shift; it is counted from its cells when first
    // needed, with this change already in them.
    if (layer >= 0 && size_t(layer) < FknownCounts.size() && FknownCounts[size_t(layer)])
        edit.shiftCounts(*FknownCounts[size_t(layer)], forward);
    if (layer == Fhost.shownLayer()) {
        // Fcounts is the shown layer's own copy, so it is shifted apart from the stored counts.
        edit.shiftCounts(Fcounts, forward);
        refreshReadouts();
    }
}

void TmapTools::forgetCounts(int layer)
{
    if (layer >= 0 && size_t(layer) < FknownCounts.size())
        FknownCounts[size_t(layer)].reset();
}

// Builds the dock at the first request and afterwards shows the same one, so the chosen layers,
// exaggeration and viewpoint last while it is hidden.
TterrainView* TmapTools::showTerrainView()
{
    if (!Fterrain) {
        FterrainDock = new QDockWidget(tr("3D view"), Fwindow);
        FterrainDock->setObjectName(QStringLiteral("terrainDock"));
        auto* inner = new QWidget(FterrainDock);
        auto* column = new QVBoxLayout(inner);
        auto* form = new QFormLayout;
        auto* heights = new QComboBox(inner);
        heights->setObjectName(QStringLiteral("cmbTerrainLayer"));
        // The two layers offered are those isHeightLayer accepts.
        heights->addItem(QStringLiteral("0  %1").arg(layerCaption(0)), 0);
        heights->addItem(QStringLiteral("1  %1").arg(layerCaption(1)), 1);
        auto* drape = new QComboBox(inner);
        drape->setObjectName(QStringLiteral("cmbDrape"));
        drape->addItem(tr("Relief colours"), kDrapeRelief);
        drape->addItem(tr("Grey"), kDrapeGrey);
        for (int n = 0; n < mzq::kMapLayers; ++n)
            drape->addItem(QStringLiteral("%1  %2").arg(n).arg(layerCaption(n)), n);
        auto* exaggeration = new QSlider(Qt::Horizontal, inner);
        exaggeration->setObjectName(QStringLiteral("sldExaggeration"));
        exaggeration->setRange(1, 100);  // tenths
        // The slider counts tenths: 10 is 1.0, and the range of 1 to 100 gives 0.1 to 10.
        exaggeration->setValue(10);
        exaggeration->setToolTip(tr("Vertical exaggeration: 0.1 to 10 times"));
        form->addRow(tr("Heights"), heights);
        form->addRow(tr("Draped"), drape);
        form->addRow(tr("Exaggeration"), exaggeration);
        column->addLayout(form);
        Fterrain = new TterrainView(inner);
        Fterrain->setToolTip(tr("Drag to turn, right-drag to move, wheel to zoom"));
        column->addWidget(Fterrain, 1);
        FterrainDock->setWidget(inner);
        Fwindow->addDockWidget(Qt::RightDockWidgetArea, FterrainDock);
        // Connected after the boxes are filled and Fterrain exists: adding the first item changes
        // the current index and would otherwise set the layer during the build.
        connect(heights, &QComboBox::currentIndexChanged, this,
                [this, heights](int) { setTerrainLayer(heights->currentData().toInt()); });
        connect(drape, &QComboBox::currentIndexChanged, this,
                [this, drape](int) { setDrapeSource(drape->currentData().toInt()); });
        connect(exaggeration, &QSlider::valueChanged, this, [this](int tenths) { Fterrain->setExaggeration(tenths / 10.0); });
        // The first fill. Until Fterrain exists refreshTerrain does nothing, so earlier changes of
        // layer have not reached the view.
        refreshTerrain();
    }
    FterrainDock->show();
    FterrainDock->raise();
    return Fterrain;
}
