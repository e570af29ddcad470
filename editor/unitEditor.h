// The game editor: one window per saved game that hosts everything the model and the map panel
// offer. The facts and finances, edits of the timeline and of each cash through the model's
// setters (checked first, undoable), the eighteen map layers in a zoomable map panel, the panel's
// messages (a changed layer goes back into the image at once), the round trip through an image
// editor, and Save with a summary of what changes, through the library's safe save. Loading,
// comparing and saving run on a thread of their own while the window keeps painting.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "fileIO.h"
#include "gameChanges.h"

class QAction;
class QActionGroup;
class QFileSystemWatcher;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QScrollArea;
class QTimer;
class QUndoStack;
class TimageEditorTrip;
class TmapNavigator;
class TmapTools;
class TpnlMap;
class TsaveFlow;

namespace mzq {
class TmzqSavedGame;
}

class TfrmEditor : public QMainWindow {
    Q_OBJECT
public:
    // The editor of the game at path: the one already open for that file is raised, otherwise a
    // new one is made (it deletes itself when closed). Always shown.
    static TfrmEditor* openEditor(const QString& path);
    // mzqSGI --edit FILE (arguments without the program name): the editor of FILE. Null, with
    // problem set, when FILE is missing.
    static TfrmEditor* openFromCommandLine(const QStringList& arguments, QString* problem);
    // The open editor of that file, or null.
    static TfrmEditor* editorFor(const QString& path);
    static QList<TfrmEditor*> editors();

    explicit TfrmEditor(const QString& path, QWidget* parent = nullptr);
    ~TfrmEditor() override;

    // Reads the file afresh; the undo history goes. False when the load failed (nothing can be edited).
    bool reload();
    const mzq::TmzqSavedGame& savedGame() const { return *Fsg; }
    QString filePath() const { return FfilePath; }
    bool gameLoaded() const;

    // The editable facts, in this order.
    enum Field { fStartYear, fEndYear, fCurrentMonth, fCurrentYear, fCash0, fCash1, fCash2, fCash3, kFieldCount };
    QLineEdit* fieldEdit(int field) const { return FfieldEdits[size_t(field)]; }
    QLabel* fieldReason(int field) const { return FfieldReasons[size_t(field)]; }
    // Checks text for field and, when it may be written, writes it through the undo stack. When it
    // is refused the reason is shown beside the field and nothing is written.
    bool applyField(int field, const QString& text);
    QUndoStack* undoStack() const { return FundoStack; }
    QLabel* factsLabel() const { return FlblFacts; }
    QLabel* playerLabel(int slot) const { return FlblPlayers[size_t(slot)]; }

    // The map.
    QListWidget* layerList() const { return FlstLayers; }
    TpnlMap* mapPanel() const { return FpnlMap; }
    QScrollArea* mapView() const { return FmapView; }
    QLabel* cellLabel() const { return FlblCell; }
    // The brushes, selections, readable layers and the 3D view.
    TmapTools* mapTools() const { return FmapTools; }
    int shownLayer() const { return FshownLayer; }
    void showLayer(int layer);
    enum class Zoom { fit, x1, x2, x4, x8, x16 };
    // Zooms keeping the cell at the view's centre in place.
    void setZoom(Zoom zoom);
    // Zooms keeping the cell under viewportPoint (of the map view's viewport) in place.
    void zoomAround(Zoom zoom, const QPoint& viewportPoint);
    // One zoom step in (steps > 0) or out around viewportPoint, as Ctrl+wheel does.
    void zoomStep(int steps, const QPoint& viewportPoint);
    TmapNavigator* mapNavigator() const { return FmapNavigator; }
    Zoom zoom() const { return Fzoom; }
    // Whether the layer in the image differs from the file as loaded or last saved.
    bool layerDiffersFromFile(int layer) const;
    // Takes picture as the new content of layer, by the rules of a paste onto the panel: an 8-bit
    // picture of the map's size as it is, any other through the conversion and its checks. A
    // refused picture shows the error picture in the panel (when the layer is shown) and problem
    // says why; nothing is written then.
    bool takeLayerPicture(int layer, const QImage& picture, const QString& undoText, QString* problem = nullptr);
    // Refuses a picture for layer as takeLayerPicture does, for the reason why; always false.
    bool refuseLayerPicture(int layer, const QString& why, QString* problem = nullptr);
    // Imports a picture file (.png, .bmp or a .tga layer image) into the shown layer.
    bool importLayerPicture(const QString& path);

    // Saving.
    bool save();
    bool saveAs(const QString& target);
    bool revertToFile();
    bool saveGzip() const { return FsaveGzip; }
    void setSaveGzip(bool gzip);
    // What Save would write, one line a change, against the file as loaded or last saved.
    QStringList changeSummary() const;

    // The image-editor round trip for the shown layer.
    bool launchImageEditor();
    QString imageEditorFile(int layer) const;
    // The program chosen to edit pictures (remembered in the settings); empty: the desktop's default.
    static QString imageEditorProgram();
    static void setImageEditorProgram(const QString& program);
    // Looks at the pictures handed to the image editor now, instead of when the watcher next reports.
    void checkImageEditorFiles();

    // A change of the file on disk by someone else: the bar that offers to reload.
    QWidget* reloadBar() const { return FreloadBar; }
    void checkFileOnDisk();

    QString statusText() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TfactCommand;
    friend class TlayerCommand;
    friend class TbusyWork;

    void createControls();
    void createMenus();
    QWidget* createFactsView();
    QWidget* createMapView();
    void fillFacts();
    void refreshFields();
    void updateTitle();
    // The layer's name in the list, with its marker when it differs from the file (known not to,
    // right after a load or a save, it is not compared).
    void updateLayerItem(int layer, bool knownUnchanged = false);
    void updateActions();
    void showMessage(const QString& text);
    void mapModified();
    // Whether the file is no longer the one loaded or last saved, by a look at it (no read); now
    // gets what the look saw.
    bool fileChangedOnDisk(mzq::FileSnapshot* now = nullptr) const;
    // Save and Save As (TsaveFlow), with what the flow needs of the window.
    void createSaveFlow();
    // Work that runs on a thread of its own: input waits, the windows keep painting, and what would
    // touch the game meanwhile is put off (below) until it is done.
    template <class Work>
    auto awayFromTheWindow(Work work);
    // True when the handler what must wait for the work on the other thread; it runs once that is done.
    enum PutOff : unsigned { poMapModified = 1, poLaunchEditor = 2, poImageFiles = 4, poFileOnDisk = 8 };
    bool putOffWhileBusy(PutOff what);
    void runPutOff();
    void watchGameFile();
    void pointerAt(const QPoint& position);
    // The readout for wherever the pointer is now (after the view moved under it).
    void pointerWhereItIs();
    bool fieldEvent(QLineEdit* edit, QEvent* event);
    QImage pictureForImageEditor(int layer);

    // Before the image first changes after a load or a save: a copy of it and of the facts, for
    // the summary and the layers' markers.
    void keepBaseline();
    void dropBaseline();
    // Writes value through the model's setter for field; used by the undo commands.
    bool writeField(int field, int32_t value);
    int32_t fieldValue(int field) const;
    // The current bytes of layer (W x W), and writing them back through the model's saveMap.
    QByteArray layerBytes(int layer) const;
    bool writeLayer(int layer, const QByteArray& cells);

    std::unique_ptr<mzq::TmzqSavedGame> Fsg;
    QString FfilePath;
    // The file as loaded or last saved (what a look at it saw when the load could not read it).
    mzq::FileSnapshot FfileOnDisk;
    bool FsaveGzip = false;
    // The image and facts as loaded or last saved, kept from the first change after that on
    // (until then the image itself is what the file holds).
    mzq::TMemoryStream Fbaseline;
    mzqeditor::GameFacts FbaselineFacts;
    bool FbaselineKept = false;
    int FbusyDepth = 0;    // work running on another thread
    unsigned FputOff = 0;  // PutOff flags of the handlers waiting for it

    QUndoStack* FundoStack = nullptr;
    QLabel* FlblFacts = nullptr;
    std::array<QLabel*, mzq::kPlayerSlots> FlblPlayers{};
    std::array<QGroupBox*, mzq::kPlayerSlots> FgrpPlayers{};
    std::array<QLineEdit*, kFieldCount> FfieldEdits{};
    std::array<QLabel*, kFieldCount> FfieldReasons{};
    QListWidget* FlstLayers = nullptr;
    TpnlMap* FpnlMap = nullptr;
    QScrollArea* FmapView = nullptr;
    QLabel* FlblCell = nullptr;
    TmapTools* FmapTools = nullptr;
    TmapNavigator* FmapNavigator = nullptr;
    QWidget* FreloadBar = nullptr;
    QLabel* FlblReload = nullptr;
    int FshownLayer = 0;
    Zoom Fzoom = Zoom::fit;

    QAction* FactUndo = nullptr;
    QAction* FactRedo = nullptr;
    QAction* FactSave = nullptr;
    QAction* FactSaveAs = nullptr;
    QAction* FactRevert = nullptr;
    QAction* FactGzip = nullptr;
    QAction* FactImageEditor = nullptr;
    QAction* FactImport = nullptr;
    QActionGroup* FzoomGroup = nullptr;

    QFileSystemWatcher* FgameWatcher = nullptr;
    QTimer* FgameCheck = nullptr;
    bool FaskingAboutDisk = false;

    TimageEditorTrip* FimageTrip = nullptr;
    std::unique_ptr<TsaveFlow> FsaveFlow;  // Save and Save As
    // The Copy and Launch Editor of this window's own panel was chosen (its message reaches every window).
    bool FlaunchRequested = false;
};
