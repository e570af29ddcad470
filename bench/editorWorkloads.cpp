/*
 * Puts the editor's windows, its map tools and a 3D terrain view through repeatable steps whose
 * cost can be measured. Each bench object keeps its windows in an Impl: the constructor loads the
 * game, shows them and runs the event loop once, so later calls work on windows that are already
 * up. Edits go into the loaded game and add up from call to call. Some methods come in pairs, a
 * full path through the tools or view beside a bare one that does the least work for the same
 * result. Failed loads and missing frames end in std::runtime_error.
 */
#include "editorWorkloads.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "benchHarness.h"
#include "compareWindow.h"
#include "editorDialogs.h"
#include "guiWorkloads.h"
#include "imageControl.h"
#include "layerEdit.h"
#include "layerPicture.h"
#include "mapTools.h"
#include "mapViews.h"
#include "reliefRenderer.h"
#include "terrainView.h"
#include "unitEditor.h"
#include "unitMZQSavedGame.h"
#include "unitPnlMap.h"

namespace mzqbench {

struct EditorBench::Impl {
    explicit Impl(const std::string& path) : editor(QString::fromStdString(path)) {}
    TfrmEditor editor;
};

EditorBench::EditorBench(const std::string& gamePath)
{
    ensureApplication();
    // The editor is a widget and cannot exist before the application, so Impl is made here and not
    // in the initialiser list.
    Fimpl = std::make_unique<Impl>(gamePath);
    if (!Fimpl->editor.gameLoaded())
        throw std::runtime_error("the editor could not load " + gamePath);
    Fimpl->editor.show();
    QCoreApplication::processEvents();
}

EditorBench::~EditorBench()
{
    // Its changes are dropped unasked.
    mzqeditor::setAskHook([](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons) {
        return QMessageBox::Discard;
    });
    // Reset by hand while the hook is still set. Left to the member's own destruction, the editor
    // would go after the body, when the hook is already cleared.
    Fimpl.reset();
    mzqeditor::setAskHook({});
}

void EditorBench::showLayer(int layer)
{
    Fimpl->editor.showLayer(layer);
}

// Makes three edits: two fields and the picture of whichever layer showLayer() last chose. The
// year goes up by one from its present value, so that field differs on each call, while the cash
// and the picture are the same every time.
void EditorBench::change()
{
    TfrmEditor& e = Fimpl->editor;
    e.applyField(TfrmEditor::fCurrentYear, QString::number(e.savedGame().currentYear() + 1));
    e.applyField(TfrmEditor::fCash0, QStringLiteral("123456"));
    const int32_t w = e.savedGame().mapWidthHeight();
    // One grey byte per cell, with the sides equal to the map's width.
    QImage picture(w, w, QImage::Format_Grayscale8);
    picture.fill(7);
    e.takeLayerPicture(e.shownLayer(), picture, QStringLiteral("bench"));
}

size_t EditorBench::summary()
{
    return size_t(Fimpl->editor.changeSummary().size());
}

const mzq::TmzqSavedGame& EditorBench::game() const
{
    return Fimpl->editor.savedGame();
}

double EditorBench::openComparison(const std::string& a, const std::string& b)
{
    ensureApplication();
    // The clock starts after the application is up, so its start-up is not counted. It is read
    // again before the window is destroyed, so neither is the teardown.
    const double start = nowSeconds();
    TfrmCompare window(QString::fromStdString(a), QString::fromStdString(b));
    // The window lives on the stack; Qt must not delete it when it closes.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    QEventLoop loop;
    QObject::connect(&window, &TfrmCompare::compared, &loop, &QEventLoop::quit);
    // The signal is connected first and ready() asked after. If the comparison is already done,
    // its signal will not come again and exec() would wait for ever.
    if (!window.ready())
        loop.exec();
    QCoreApplication::processEvents();  // drawn with the differences
    return (nowSeconds() - start) * 1e3;
}

void EditorBench::openAndClose(const std::string& path)
{
    ensureApplication();
    // The closing is the editor's destruction at the end of the scope.
    TfrmEditor editor(QString::fromStdString(path));
    editor.show();
    QCoreApplication::processEvents();
}

}  // namespace mzqbench

// ---- the map tools ----

namespace mzqbench {

namespace {

// The centres of the dabs along a row: every size / 4 cells from x = 100.
int32_t dabX(int dab, int size)
{
    // A size of 64 gives 100, 116, 132 and so on. Sizes below 4 divide to zero, and without the
    // max every dab would land on x = 100.
    return 100 + dab * std::max(1, size / 4);
}

}  // namespace

struct MapToolsBench::Impl {
    explicit Impl(const std::string& path) : editor(QString::fromStdString(path)) {}
    TfrmEditor editor;
};

MapToolsBench::MapToolsBench(const std::string& gamePath)
{
    ensureApplication();
    Fimpl = std::make_unique<Impl>(gamePath);
    if (!Fimpl->editor.gameLoaded())
        throw std::runtime_error("the editor could not load " + gamePath);
    // A fixed window size keeps the area to repaint the same from run to run.
    Fimpl->editor.resize(1400, 900);
    Fimpl->editor.show();
    // Layer 0 is the one bytesAndRepaint() and greyPicture() read their cells from.
    Fimpl->editor.showLayer(0);
    QCoreApplication::processEvents();
}

MapToolsBench::~MapToolsBench()
{
    mzqeditor::setAskHook([](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons) {
        return QMessageBox::Discard;
    });
    Fimpl.reset();
    mzqeditor::setAskHook({});
}

int32_t MapToolsBench::width() const
{
    return Fimpl->editor.savedGame().mapWidthHeight();
}

// Presses at the first dab, moves through the others and releases where the last one fell. With
// dabs at 1 there is no move, and press and release share a point; fewer than 1 would still press
// once.
void MapToolsBench::stroke(int dabs, int size, int32_t y)
{
    TmapTools* tools = Fimpl->editor.mapTools();
    tools->setTool(TmapTools::Tool::raise);
    tools->setBrushSize(size);
    tools->setStrength(1);
    tools->pressAt(QPoint(dabX(0, size), y));
    QCoreApplication::processEvents();
    for (int dab = 1; dab < dabs; ++dab) {
        tools->moveTo(QPoint(dabX(dab, size), y));
        // Events run after each dab, so a repaint can happen per dab. Without this, Qt would merge
        // the pending updates into one at the end.
        QCoreApplication::processEvents();
    }
    tools->releaseAt(QPoint(dabX(dabs - 1, size), y));
}

// The counterpart of stroke(): the same dab centres, but the cells and the shown picture are
// written directly, without press, move or release. Dabs overlap, so a cell under several of them
// rises once for each.
void MapToolsBench::bytesAndRepaint(int dabs, int size, int32_t y)
{
    TfrmEditor& e = Fimpl->editor;
    const int32_t w = width();
    uint8_t* cells = const_cast<mzq::TmzqSavedGame&>(e.savedGame()).layerCellsForEdit(0);
    QImage& picture = e.mapPanel()->imgMap->editablePicture();
    for (int dab = 0; dab < dabs; ++dab) {
        const int32_t cx = dabX(dab, size);
        // Clipped to the map, so the row pointers and x below stay inside the cells. Its right and
        // bottom edges are inclusive, hence the <= in both loops.
        const mzqtools::CellRect square = mzqtools::dabSquare(cx, y, size).clippedTo(w);
        for (int32_t cy = square.top; cy <= square.bottom; ++cy) {
            // The index is widened to 64 bits before the multiplication, so a large map cannot
            // overflow it.
            uint8_t* row = cells + int64_t(cy) * w;
            uint8_t* shown = picture.scanLine(cy);
            for (int32_t x = square.left; x <= square.right; ++x)
                if (mzqtools::underDab(x, cy, cx, y, size, mzqtools::BrushShape::round) && row[x] < 255)
                    shown[x] = ++row[x];
        }
        // Only the dab's square is reported as changed, not the whole map.
        e.mapTools()->overlay()->cellsChanged(square);
        QCoreApplication::processEvents();
    }
}

void MapToolsBench::setRelief(bool on)
{
    TmapTools* tools = Fimpl->editor.mapTools();
    tools->setReliefWanted(on);
    // What the view's next paint draws of it at the present zoom.
    if (on)
        (void)tools->reliefCache().sampled(tools->overlay()->reliefStep());
}

void MapToolsBench::greyPicture()
{
    // The cells are only read here; the cast is needed because savedGame() returns a const
    // reference.
    const uint8_t* cells = const_cast<mzq::TmzqSavedGame&>(Fimpl->editor.savedGame()).layerCellsForEdit(0);
    const QImage picture = mzqmap::layerPictureOf(cells, width());
    if (picture.isNull())
        throw std::runtime_error("no grey picture");
}

// ---- the 3D view ----

namespace {

// Draws the triangles of a grid of points x points with the least a surface needs: positions and
// normals in one buffer, indices in another, one flat shader.
class TbareTriangles : public QOpenGLWidget, protected QOpenGLFunctions {
public:
    TbareTriangles(const std::vector<float>& vertices, const std::vector<uint32_t>& indices)
        : Fvertices(vertices), Findices(indices)
    {
    }
    ~TbareTriangles() override
    {
        // Program and buffers belong to this widget's context, which must be current while they
        // are freed. The program is reset here because its member would otherwise be destroyed
        // after doneCurrent().
        makeCurrent();
        Fprogram.reset();
        Fvbo.destroy();
        Fibo.destroy();
        doneCurrent();
    }
    int frames = 0;

protected:
    void initializeGL() override
    {
        initializeOpenGLFunctions();
        glEnable(GL_DEPTH_TEST);
        Fprogram = std::make_unique<QOpenGLShaderProgram>();
        // No matrix is applied: the third component goes up the screen, the second becomes the
        // depth, and whatever falls outside -1 to 1 is clipped.
        Fprogram->addShaderFromSourceCode(QOpenGLShader::Vertex,
                                          "attribute vec3 position; attribute vec3 normal; varying vec3 n;"
                                          "void main() { n = normal; gl_Position = vec4(position.x, position.z, position.y, 1.0); }");
        Fprogram->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                          "varying vec3 n; void main() { gl_FragColor = vec4(abs(n), 1.0); }");
        // Locations take effect only at linking, so they are bound before link(). paintGL() relies
        // on 0 and 1.
        Fprogram->bindAttributeLocation("position", 0);
        Fprogram->bindAttributeLocation("normal", 1);
        Fprogram->link();
        Fvbo.create();
        Fvbo.bind();
        // Uploaded once, so that later frames cost only the drawing.
        Fvbo.allocate(Fvertices.data(), int(Fvertices.size() * sizeof(float)));
        Fibo.create();
        Fibo.bind();
        Fibo.allocate(Findices.data(), int(Findices.size() * sizeof(uint32_t)));
    }
    void paintGL() override
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Fprogram->bind();
        Fvbo.bind();
        Fprogram->enableAttributeArray(0);
        Fprogram->enableAttributeArray(1);
        // A vertex is six floats, 24 bytes: the position at byte 0 and the normal at byte 12.
        Fprogram->setAttributeBuffer(0, GL_FLOAT, 0, 3, 6 * sizeof(float));
        Fprogram->setAttributeBuffer(1, GL_FLOAT, 3 * sizeof(float), 3, 6 * sizeof(float));
        Fibo.bind();
        // With an index buffer bound, the null pointer means offset 0 in that buffer.
        glDrawElements(GL_TRIANGLES, int(Findices.size()), GL_UNSIGNED_INT, nullptr);
        ++frames;
    }

private:
    // References, not copies: both vectors must outlive the widget and be filled before its first
    // initializeGL().
    const std::vector<float>& Fvertices;
    const std::vector<uint32_t>& Findices;
    std::unique_ptr<QOpenGLShaderProgram> Fprogram;
    QOpenGLBuffer Fvbo{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer Fibo{QOpenGLBuffer::IndexBuffer};
};

// Draws a frame of the widget now and waits until it is done: the frame is read back, as the
// toolkit does to put it on the screen with the window's other widgets.
void drawNow(QOpenGLWidget& widget)
{
    const QImage frame = widget.grabFramebuffer();
    if (frame.isNull())
        throw std::runtime_error("no OpenGL frame");
}

constexpr int kViewWidth = 800, kViewHeight = 600;

}  // namespace

// Members are destroyed in reverse order, so bare goes before the vectors it refers to.
struct TerrainBench::Impl {
    mzq::TmzqSavedGame game;
    QImage drape;
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    std::unique_ptr<TterrainView> shown;
    std::unique_ptr<TbareTriangles> bare;
    int32_t strokeRow = 100;
};

// True only with a DISPLAY and the platform set to xcb. It chooses xcb itself if none is set, but
// only before the application exists, since Qt reads the variable when that is built. A platform
// such as offscreen is left alone and gives false.
bool TerrainBench::available()
{
    if (!QApplication::instance() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return !qEnvironmentVariableIsEmpty("DISPLAY") && qgetenv("QT_QPA_PLATFORM") == "xcb";
}

// Impl can be made before the application here because its two views are still null pointers; they
// are created in the body.
TerrainBench::TerrainBench(const std::string& gamePath) : Fimpl(std::make_unique<Impl>())
{
    ensureApplication();
    if (!Fimpl->game.load(gamePath))
        throw std::runtime_error("could not load " + gamePath);
    const int32_t w = Fimpl->game.mapWidthHeight();
    const uint8_t* cells = Fimpl->game.layerCellsForEdit(0);
    mzqtools::renderRamp(cells, w, mzqtools::CellRect::of(0, 0, w, w), Fimpl->drape);
    mzqtools::TerrainMesh mesh;
    mesh.build(cells, w, 512);
    Fimpl->vertices = mesh.vertices(1);
    Fimpl->indices = mesh.indices();
    // The views that draw a frame after a stroke, shown once.
    Fimpl->shown = std::make_unique<TterrainView>();
    Fimpl->shown->resize(kViewWidth, kViewHeight);
    Fimpl->shown->setHeights(cells, w);
    Fimpl->shown->setDrape(Fimpl->drape);
    Fimpl->shown->show();
    Fimpl->bare = std::make_unique<TbareTriangles>(Fimpl->vertices, Fimpl->indices);
    Fimpl->bare->resize(kViewWidth, kViewHeight);
    Fimpl->bare->show();
    QCoreApplication::processEvents();
    // Both views draw once now, so their set-up is not part of the frames measured later.
    drawNow(*Fimpl->shown);
    drawNow(*Fimpl->bare);
}

TerrainBench::~TerrainBench() = default;

int64_t TerrainBench::triangles() const
{
    // Three indices make a triangle. This counts the bare view's mesh.
    return int64_t(Fimpl->indices.size() / 3);
}

// Builds a new view on each call, so its OpenGL set-up and the handing over of heights and drape
// are part of the cost.
void TerrainBench::firstFrame()
{
    const int32_t w = Fimpl->game.mapWidthHeight();
    TterrainView view;
    view.resize(kViewWidth, kViewHeight);
    view.setHeights(Fimpl->game.layerCellsForEdit(0), w);
    view.setDrape(Fimpl->drape);
    view.show();
    drawNow(view);
    if (view.framesDrawn() < 1)
        throw std::runtime_error("the 3D view drew no frame");
}

void TerrainBench::bareFirstFrame()
{
    TbareTriangles view(Fimpl->vertices, Fimpl->indices);
    view.resize(kViewWidth, kViewHeight);
    view.show();
    drawNow(view);
    if (view.frames < 1)
        throw std::runtime_error("the bare view drew no frame");
}

void TerrainBench::frameAfterStroke()
{
    // The rectangle a 64-dab stroke of a brush of 64 covers, its cells raised.
    const int32_t w = Fimpl->game.mapWidthHeight();
    uint8_t* cells = Fimpl->game.layerCellsForEdit(0);
    const int32_t y = Fimpl->strokeRow;
    // Moves the next stroke to another row, at least 100 from the top and, on maps wider than 200,
    // from the bottom too. With w = 1024 the rows run 100, 270, 440, 610, 780, then 126, as 850 %
    // 824 is 26.
    Fimpl->strokeRow = 100 + (Fimpl->strokeRow + 70) % std::max(1, w - 200);
    // Dabs of 64 step by 16, so the last centre is 100 + 63 * 16 = 1108. A dab reaches 32 cells
    // before its centre and 31 after, which gives columns 68 to 1139 before clipping.
    const mzqtools::CellRect rect = mzqtools::CellRect{68, y - 32, 100 + 63 * 16 + 31, y + 31}.clippedTo(w);
    for (int32_t cy = rect.top; cy <= rect.bottom; ++cy)
        for (int32_t x = rect.left; x <= rect.right; ++x)
            cells[int64_t(cy) * w + x] = uint8_t(cells[int64_t(cy) * w + x] + 1);
    // The drape is redrawn from the raised cells before the view is told of it, and only inside
    // the rectangle.
    mzqtools::renderRamp(cells, w, rect, Fimpl->drape);
    Fimpl->shown->heightsChanged(rect);
    Fimpl->shown->drapeChanged(Fimpl->drape, rect);
    const int frames = Fimpl->shown->framesDrawn();
    drawNow(*Fimpl->shown);
    // Exactly one more frame is expected; an extra one would fail as well as none.
    if (Fimpl->shown->framesDrawn() != frames + 1)
        throw std::runtime_error("the 3D view drew no frame after the stroke");
}

// Draws again with nothing changed, as the floor to set frameAfterStroke() against.
void TerrainBench::bareFrame()
{
    const int frames = Fimpl->bare->frames;
    drawNow(*Fimpl->bare);
    if (Fimpl->bare->frames != frames + 1)
        throw std::runtime_error("the bare view drew no frame");
}

}  // namespace mzqbench
