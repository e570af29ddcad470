// The map tools of the game editor: the pointer readout, the brushes, the eyedropper, the
// rectangle selection with its operations, the fill of a connected area, the colour relief with
// its legend, a second layer over the first, the minimap, and export and import of pictures.
// Every change of cells is one undo command on the editor's undo stack that keeps only the
// changed cells; the editor tells the tools when it shows or rewrites a layer.
#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "layerEdit.h"
#include "reliefRenderer.h"

class QAction;
class QActionGroup;
class QComboBox;
class QDockWidget;
class QMainWindow;
class QMenu;
class QScrollArea;
class QSlider;
class QSpinBox;
class QToolBar;
class QUndoCommand;
class QUndoStack;
class TmapLegend;
class TmapOverlay;
class TminiMap;
class TpnlMap;
class TterrainView;

namespace mzq {
class TmzqSavedGame;
}

class TmapTools : public QObject {
    Q_OBJECT
public:
    // What the tools need of the editor window.
    struct Host {
        std::function<mzq::TmzqSavedGame*()> game;  // the loaded game with a map, or null
        std::function<int()> shownLayer;
        std::function<void()> beforeChange;          // called before any cell of the image changes
        std::function<void(int layer)> layerChanged;  // after cells of layer changed (its marker in the list)
        std::function<void(const QString&)> message;  // the status bar
        // A whole layer from a picture through the conversion checks, as one undo command.
        std::function<bool(int layer, const QImage& picture, const QString& undoText, QString* problem)> takeLayerPicture;
    };

    enum class Tool { pointer, raise, lower, smooth, flatten, setValue, noise, eyedropper, select, fill, kCount };

    TmapTools(QMainWindow* window, TpnlMap* panel, QScrollArea* view, QUndoStack* undo, Host host);
    ~TmapTools() override;

    QMenu* menu() const { return Fmenu; }
    QToolBar* toolBar() const { return FtoolBar; }
    QDockWidget* layerDock() const { return FlayerDock; }
    QDockWidget* terrainDock() const { return FterrainDock; }
    QAction* toolAction(Tool tool) const { return FtoolActions[size_t(tool)]; }
    QAction* reliefAction() const { return FactRelief; }

    Tool tool() const { return Ftool; }
    void setTool(Tool tool);
    mzqtools::BrushSettings& brush() { return Fbrush; }
    void setBrushSize(int size);
    void setStrength(int strength);
    void setBrushShape(mzqtools::BrushShape shape);
    void setValue(int value);  // what Set value and the fills write
    int value() const { return Fbrush.value; }

    // The tool at a cell of the shown layer, as the mouse does it: press, drag, release.
    void pressAt(QPoint cell);
    void moveTo(QPoint cell);
    void releaseAt(QPoint cell);

    // The selection (empty when none) and its operations; each says in the status bar what it did.
    mzqtools::CellRect selection() const { return Fselection; }
    void setSelection(const mzqtools::CellRect& cells);
    bool fillSelection();
    bool raiseSelection(int amount);  // negative lowers
    bool copySelection();
    // The clipboard's picture at the selection (which it must match in size) or, with none, at the
    // top-left cell; the pasted rectangle becomes the selection.
    bool pasteClipboard();
    bool pastePicture(const QImage& picture, const QString& what);
    bool exportSelection(const QString& path);
    bool importSelection(const QString& path);
    bool exportShownLayer(const QString& path);
    // Every layer as "NN Caption.png" in folder, and back from such a folder in one undo step.
    bool exportAllLayers(const QString& folder);
    bool importAllLayers(const QString& folder);
    static QString layerFileName(int layer);

    // Readable layers.
    bool reliefShown() const;
    void setReliefWanted(bool on);
    // The relief of the shown layer, drawn whole.
    const QImage& reliefPicture() { return Frelief.full(); }
    mzqtools::ReliefCache& reliefCache() { return Frelief; }
    void setSecondLayer(int layer, int opacityPercent);  // layer -1: none
    int secondLayer() const { return FsecondLayer; }
    const QImage& secondPicture() const { return Fsecond; }
    const mzqtools::ValueCounts& valueCounts() const { return Fcounts; }
    TmapLegend* legend() const { return Flegend; }
    TminiMap* miniMap() const { return FminiMap; }
    TmapOverlay* overlay() const { return Foverlay; }
    TterrainView* terrainView() const { return Fterrain; }
    // Makes the 3D view (on first use: it needs OpenGL) and shows its dock.
    TterrainView* showTerrainView();

    // From the editor: the panel now shows layer (a fresh picture), or layer's cells were
    // rewritten whole.
    void layerShown(int layer);
    void layerRewritten(int layer);
    // From the editor: another game (or the same file read again) took the old one's place.
    void gameReplaced();

    // The command's way in: writes an edit's cells forward or back and brings every view up to date.
    void applyEdit(int layer, const mzqtools::LayerEdit& edit, bool forward);

    QString lastReport() const { return FlastReport; }
    // The cells a command of the undo stack keeps, when it is one of the tools' commands.
    static const mzqtools::LayerEdit* editOf(const QUndoCommand* command);

private:
    void createActions(QMainWindow* window);
    void createDocks(QMainWindow* window);
    bool eventFilter(QObject* watched, QEvent* event) override;
    std::optional<QPoint> cellAt(const QPoint& widgetPosition) const;
    uint8_t* shownCells();
    QString gameFolder() const;
    // Takes back the cells of a stroke still being drawn and forgets it.
    void cancelStroke();
    int32_t mapWidth() const;
    // Starts a change of the shown layer; false when there is no layer to change.
    bool beginChange();
    // Ends it: pushes the undo command (when any cell changed) and reports.
    void endChange(const QString& what);
    void cellsChanged(int layer, const mzqtools::CellRect& cells);
    // cellsChanged false: only how the layer is shown changed (its counts stay).
    void refreshWhole(int layer, bool cellsChanged = true);
    // The value counts of a layer, counted once and kept until its cells change other than by an
    // edit that shifts them.
    mzqtools::ValueCounts countsOf(int layer, const uint8_t* cells);
    void shiftCounts(int layer, const mzqtools::LayerEdit& edit, bool forward);
    void forgetCounts(int layer);
    void refreshReadouts();
    void refreshMiniMapView();
    void report(const QString& text);
    QImage regionPicture(const mzqtools::CellRect& cells) const;

    QMainWindow* Fwindow;
    TpnlMap* Fpanel;
    QScrollArea* Fview;
    QUndoStack* Fundo;
    Host Fhost;

    Tool Ftool = Tool::pointer;
    mzqtools::BrushSettings Fbrush;
    uint32_t FstrokeCount = 0;
    std::unique_ptr<mzqtools::LayerEditRecorder> Frecorder;
    int FrecorderLayer = -1;
    QPoint FlastCell;
    bool Fpressed = false;
    QPoint FselectionStart;
    mzqtools::CellRect Fselection;
    QString FlastReport;

    bool FreliefWanted = true;
    mzqtools::ReliefCache Frelief;
    int FsecondLayer = -1;
    int FsecondOpacity = 50;
    QImage Fsecond;
    mzqtools::ValueCounts Fcounts{};  // the shown layer's
    std::vector<std::optional<mzqtools::ValueCounts>> FknownCounts;  // by layer

    QMenu* Fmenu = nullptr;
    QToolBar* FtoolBar = nullptr;
    QActionGroup* FtoolGroup = nullptr;
    std::array<QAction*, size_t(Tool::kCount)> FtoolActions{};
    QAction* FactRelief = nullptr;
    QSpinBox* FspnSize = nullptr;
    QComboBox* FcmbShape = nullptr;
    QSpinBox* FspnStrength = nullptr;
    QSpinBox* FspnValue = nullptr;
    QComboBox* FcmbSecond = nullptr;
    QSlider* FsldOpacity = nullptr;
    TmapOverlay* Foverlay = nullptr;
    TmapLegend* Flegend = nullptr;
    TminiMap* FminiMap = nullptr;
    QDockWidget* FlayerDock = nullptr;
    QDockWidget* FterrainDock = nullptr;
    TterrainView* Fterrain = nullptr;
    int FterrainLayer = 0;
    int FdrapeSource = kDrapeRelief;  // kDrapeRelief, kDrapeGrey or a layer number
    QImage FterrainDrape;
    void refreshTerrain();

public:
    static constexpr int kDrapeRelief = -2;
    static constexpr int kDrapeGrey = -1;
    void setTerrainLayer(int layer);
    void setDrapeSource(int source);
    int drapeSource() const { return FdrapeSource; }
    const QImage& terrainDrape() const { return FterrainDrape; }
};
