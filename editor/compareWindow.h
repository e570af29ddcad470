// Two saved games side by side: their facts and finances with the differences marked, the layers
// that differ with the number of cells, the other parts whose bytes differ, and a map view of a
// layer as A, as B or as the differences over A. All differences come from the library's
// comparison, the one `mzqsg diff` prints. A value or a layer can be taken from one side into an
// editor of the other, where it is an ordinary edit that can be undone.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>
#include <mutex>

class QButtonGroup;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;

namespace mzq {
class TmzqSavedGame;
struct GameDiff;
}  // namespace mzq

class TfrmCompare : public QMainWindow {
    Q_OBJECT
public:
    TfrmCompare(const QString& pathA, const QString& pathB, QWidget* parent = nullptr);
    ~TfrmCompare() override;

    enum class Side { a, b };
    enum class MapMode { a, b, differences };

    QString path(Side side) const { return side == Side::a ? FpathA : FpathB; }
    // Both games read and compared (or one failed to load, and problem says why).
    bool ready() const { return Fready; }
    QString problem() const { return Fproblem; }
    // The differences the window lists, one line each, in the comparison's order: a value
    // ("Start year: 1830 -> 1840", "Slot 1 cash: 5 -> 9"), a layer ("Layer 3: 12 cells"), the
    // bitmap ("Bitmap: 4 cells"), a part of the layout ("Section Goods: 10 bytes differ").
    QStringList differences() const;

    QTreeWidget* factsTable() const { return FtblFacts; }
    QListWidget* layerList() const { return FlstLayers; }
    QListWidget* sectionList() const { return FlstSections; }
    QLabel* mapView() const { return FlblMap; }
    // Shows layer n (0 to 17) in the map view, in mode.
    void showLayer(int layer);
    void setMapMode(MapMode mode);
    int shownLayer() const { return FshownLayer; }
    QImage mapPicture() const;

    // The selected value or the shown layer from one side into the editor of the other side; true
    // when the edit was made there. Only the timeline and cash can be taken; problem says why not.
    bool takeValue(Side from, QString* problem = nullptr);
    bool takeLayer(Side from, QString* problem = nullptr);

signals:
    void compared();

private:
    void createControls();
    void startReading();
    void bothRead();
    void fillFacts();
    void fillDifferences();
    void updateButtons();
    void renderMap();

    QString FpathA, FpathB;
    std::shared_ptr<mzq::TmzqSavedGame> Fa, Fb;
    std::shared_ptr<mzq::GameDiff> Fdiff;
    bool Fready = false;
    QString Fproblem;
    int FshownLayer = -1;
    MapMode Fmode = MapMode::differences;
    QThreadPool Fpool;
    // Taken by each load when done and by whoever reads the games next, so the hand-over of the
    // loaded games between threads is one the program states itself, not only the toolkit's queue.
    std::mutex Fhandover;

    QLabel* FlblFiles = nullptr;
    QTreeWidget* FtblFacts = nullptr;
    QListWidget* FlstLayers = nullptr;
    QListWidget* FlstSections = nullptr;
    QLabel* FlblMap = nullptr;
    QScrollArea* FmapArea = nullptr;
    QButtonGroup* FmodeGroup = nullptr;
    QPushButton* FbtnValueToB = nullptr;
    QPushButton* FbtnValueToA = nullptr;
    QPushButton* FbtnLayerToB = nullptr;
    QPushButton* FbtnLayerToA = nullptr;
    QLabel* FlblStatus = nullptr;
};
