// The 3D view of a height layer: the heights as a lit surface with a picture draped over it
// (the relief colours, the grey, or another layer), turned, zoomed and moved with the mouse. A
// big map is sampled on a coarser grid so that the surface stays light to draw; a change of cells
// updates only the grid points and draped pixels it touches.
#pragma once

#include <QImage>
#include <QMatrix4x4>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "layerEdit.h"

class QOpenGLShaderProgram;
class QOpenGLTexture;

namespace mzqtools {

// The sampled grid of a height layer: points every `step` cells (the last row and column on the
// layer's edge), at most maxPoints along a side.
class TerrainMesh {
public:
    void build(const uint8_t* cells, int32_t w, int32_t maxPoints);
    // Samples again the points whose cells lie in rect; the rectangle of points that changed.
    CellRect update(const uint8_t* cells, const CellRect& rect);
    int32_t points() const { return Fpoints; }   // along a side
    int32_t step() const { return Fstep; }
    int32_t layerWidth() const { return Fw; }
    int64_t triangles() const { return Fpoints < 2 ? 0 : int64_t(Fpoints - 1) * (Fpoints - 1) * 2; }
    // The layer cell a grid point samples.
    int32_t cellOf(int32_t point) const;
    float height(int32_t px, int32_t py) const { return Fheights[size_t(py) * size_t(Fpoints) + size_t(px)]; }
    const std::vector<float>& heights() const { return Fheights; }
    // Vertices (x, height, z, then the normal) and the triangles' indices, for drawing.
    std::vector<float> vertices(float exaggeration) const;
    void vertexRows(float exaggeration, int32_t firstRow, int32_t lastRow, std::vector<float>& out) const;
    std::vector<uint32_t> indices() const;

private:
    int32_t Fw = 0, Fpoints = 0, Fstep = 1;
    std::vector<float> Fheights;  // 0 to 255
};

}  // namespace mzqtools

class TterrainView : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT
public:
    explicit TterrainView(QWidget* parent = nullptr);
    ~TterrainView() override;

    // The heights to show: a layer w wide (kept as a pointer: the cells stay the model's).
    void setHeights(const uint8_t* cells, int32_t w);
    const uint8_t* heights() const { return Fcells; }
    // The picture draped over the surface: w x w, any format.
    void setDrape(const QImage& picture);
    // The cells in rect changed (heights, drape or both).
    void heightsChanged(const mzqtools::CellRect& rect);
    void drapeChanged(const QImage& picture, const mzqtools::CellRect& rect);

    void setExaggeration(double factor);  // 0.1 to 10: heights times this
    double exaggeration() const { return Fexaggeration; }
    void setMaxPoints(int32_t points) { FmaxPoints = points; }
    const mzqtools::TerrainMesh& mesh() const { return Fmesh; }
    // Turns, tilts, zooms and moves the camera as a drag, a wheel turn or a right drag does.
    void orbit(double degreesAround, double degreesUp);
    void zoomBy(double factor);
    void panBy(double dx, double dy);
    double yaw() const { return Fyaw; }
    double pitch() const { return Fpitch; }
    double distance() const { return Fdistance; }
    int framesDrawn() const { return Fframes; }

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int w, int h) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void uploadMesh();
    void uploadDrape();
    QMatrix4x4 viewProjection() const;

    const uint8_t* Fcells = nullptr;
    int32_t Fw = 0;
    int32_t FmaxPoints = 512;
    mzqtools::TerrainMesh Fmesh;
    QImage Fdrape;  // scaled to the grid, RGBA
    bool FmeshDirty = true, FindicesDirty = true, FdrapeDirty = true;
    mzqtools::CellRect FdirtyPoints;
    double Fexaggeration = 1.0;
    double Fyaw = 30, Fpitch = 40, Fdistance = 2.0;
    QVector2D Fpan;
    QPoint FlastMouse;
    int Fframes = 0;

    std::unique_ptr<QOpenGLShaderProgram> Fprogram;
    QOpenGLBuffer Fvertices{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer Findices{QOpenGLBuffer::IndexBuffer};
    std::unique_ptr<QOpenGLTexture> Ftexture;
    int FindexCount = 0;
};
