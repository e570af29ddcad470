/*
 * Samples a square layer of height cells into a grid of points, builds lit triangles from it and
 * draws them with OpenGL under a draped picture. TerrainMesh does the arithmetic and knows nothing
 * of OpenGL; TterrainView keeps the mesh, the scaled picture and the camera. Setters change this
 * state, raise dirty flags and ask for a repaint; paintGL uploads what is flagged, while the
 * context is current, and draws. setHeights comes before setDrape, as the drape's size follows the
 * grid, and the cells must outlive their use here because just the pointer is kept.
 */
#include "terrainView.h"

#include <QMouseEvent>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace mzqtools {

// The step is rounded up so the grid never exceeds maxPoints, and the point count is rounded up so
// the last point reaches the edge. For w 1025 and maxPoints 512 the step is (1024 + 510) / 511 = 3
// and the points are (1024 + 2) / 3 + 1 = 343. Raising maxPoints to 2 keeps the divisor above
// zero; null cells leave a flat grid.
void TerrainMesh::build(const uint8_t* cells, int32_t w, int32_t maxPoints)
{
    Fw = w;
    maxPoints = std::max(maxPoints, 2);
    Fstep = std::max<int32_t>(1, (w - 1 + maxPoints - 2) / (maxPoints - 1));
    Fpoints = w <= 1 ? w : (w - 1 + Fstep - 1) / Fstep + 1;
    Fheights.assign(size_t(Fpoints) * size_t(Fpoints), 0.0f);
    if (cells && w > 0)
        update(cells, CellRect::of(0, 0, w, w));
}

int32_t TerrainMesh::cellOf(int32_t point) const
{
    // The last point may fall short of a full step: with w 1025 and step 3, point 342 would be
    // cell 1026 and is held at 1024.
    return std::min(point * Fstep, Fw - 1);
}

CellRect TerrainMesh::update(const uint8_t* cells, const CellRect& rect)
{
    const CellRect r = rect.clippedTo(Fw);
    if (r.empty() || Fpoints == 0)
        return {};
    // The points whose cells lie in rect: cellOf(p) in [left, right].
    auto firstPoint = [&](int32_t cell) { return std::min(Fpoints - 1, (cell + Fstep - 1) / Fstep); };
    // firstPoint rounds up and lastPoint rounds down, so a rectangle between points gives an empty
    // range: cells 4 to 5 at step 3 give points 2 to 1. The last cell is a case of its own because
    // its point may lie off the regular step.
    auto lastPoint = [&](int32_t cell) { return cell >= Fw - 1 ? Fpoints - 1 : std::min(Fpoints - 1, cell / Fstep); };
    CellRect points{firstPoint(r.left), firstPoint(r.top), lastPoint(r.right), lastPoint(r.bottom)};
    if (points.empty())
        return {};
    for (int32_t py = points.top; py <= points.bottom; ++py)
        for (int32_t px = points.left; px <= points.right; ++px)
            Fheights[size_t(py) * size_t(Fpoints) + size_t(px)] = cells[int64_t(cellOf(py)) * Fw + cellOf(px)];
    return points;
}

void TerrainMesh::vertexRows(float exaggeration, int32_t firstRow, int32_t lastRow, std::vector<float>& out) const
{
    // The surface spans -1 to 1 across; 255 heights are a fifth of that at exaggeration 1.
    const float across = 2.0f / float(std::max(Fpoints - 1, 1));
    const float up = exaggeration * 0.4f / 255.0f;
    out.clear();
    out.reserve(size_t(lastRow - firstRow + 1) * size_t(Fpoints) * 6);
    for (int32_t py = firstRow; py <= lastRow; ++py) {
        for (int32_t px = 0; px < Fpoints; ++px) {
            // Slopes come from the neighbours on both sides, clamped at the border so no height
            // outside the grid is read. A row's normals therefore depend on the rows above and
            // below it.
            const float hl = height(std::max(px - 1, 0), py), hr = height(std::min(px + 1, Fpoints - 1), py);
            const float hu = height(px, std::max(py - 1, 0)), hd = height(px, std::min(py + 1, Fpoints - 1));
            float nx = -(hr - hl) * up / (2 * across), nz = -(hd - hu) * up / (2 * across), ny = 1;
            const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= length;
            ny /= length;
            nz /= length;
            out.insert(out.end(), {-1.0f + px * across, height(px, py) * up, -1.0f + py * across, nx, ny, nz});
        }
    }
}

std::vector<float> TerrainMesh::vertices(float exaggeration) const
{
    std::vector<float> out;
    if (Fpoints > 0)
        vertexRows(exaggeration, 0, Fpoints - 1, out);
    return out;
}

std::vector<uint32_t> TerrainMesh::indices() const
{
    std::vector<uint32_t> out;
    if (Fpoints < 2)
        return out;
    out.reserve(size_t(triangles()) * 3);
    for (int32_t py = 0; py + 1 < Fpoints; ++py)
        for (int32_t px = 0; px + 1 < Fpoints; ++px) {
            // a and b are neighbours in one row, c and d lie in the next. Both triangles run
            // counter-clockwise seen from above and share the edge from b to c.
            const uint32_t a = uint32_t(py * Fpoints + px), b = a + 1, c = a + uint32_t(Fpoints), d = c + 1;
            out.insert(out.end(), {a, c, b, b, c, d});
        }
    return out;
}

}  // namespace mzqtools

namespace {

const char* const kVertexShader = R"(
attribute vec3 position;
attribute vec3 normal;
uniform mat4 viewProjection;
varying vec3 surfaceNormal;
varying vec2 drapeAt;
void main() {
    surfaceNormal = normal;
    drapeAt = vec2((position.x + 1.0) * 0.5, (position.z + 1.0) * 0.5);
    gl_Position = viewProjection * vec4(position, 1.0);
})";

const char* const kFragmentShader = R"(
uniform sampler2D drape;
uniform vec3 towardLight;
varying vec3 surfaceNormal;
varying vec2 drapeAt;
void main() {
    float light = 0.5 + 0.7 * max(dot(normalize(surfaceNormal), towardLight), 0.0);
    vec3 colour = texture2D(drape, drapeAt).rgb * light;
    gl_FragColor = vec4(min(colour, vec3(1.0)), 1.0);
})";

}  // namespace

TterrainView::TterrainView(QWidget* parent) : QOpenGLWidget(parent)
{
    setObjectName(QStringLiteral("terrainView"));
    setMinimumSize(200, 160);
    setFocusPolicy(Qt::StrongFocus);
}

TterrainView::~TterrainView()
{
    // The GL objects can be freed only with this widget's context current, so they go here and not
    // when the members are destroyed.
    makeCurrent();
    Fprogram.reset();
    Ftexture.reset();
    Fvertices.destroy();
    Findices.destroy();
    doneCurrent();
}

void TterrainView::setHeights(const uint8_t* cells, int32_t w)
{
    Fcells = cells;
    Fw = w;
    Fmesh.build(cells, w, FmaxPoints);
    FmeshDirty = FindicesDirty = true;
    // Rows noted for the old grid mean nothing in the new one; the full upload replaces them.
    FdirtyPoints = {};
    update();
}

void TterrainView::setDrape(const QImage& picture)
{
    // The drape needs no more pixels than the grid has points (and at least the ramp's detail).
    const int side = std::clamp(Fmesh.points() * 2, 2, 2048);
    // RGBA8888 has a fixed byte order on any machine, which drapeChanged relies on when it writes
    // single pixels.
    Fdrape = picture.isNull() ? QImage()
                              : picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                    .convertToFormat(QImage::Format_RGBA8888);
    FdrapeDirty = true;
    update();
}

void TterrainView::heightsChanged(const mzqtools::CellRect& rect)
{
    if (!Fcells)
        return;
    const mzqtools::CellRect points = Fmesh.update(Fcells, rect);
    if (points.empty())
        return;
    // The normals of the rows around the changed points change with them.
    FdirtyPoints.add(mzqtools::CellRect{points.left, std::max(points.top - 1, 0), points.right,
                                        std::min(points.bottom + 1, Fmesh.points() - 1)});
    update();
}

void TterrainView::drapeChanged(const QImage& picture, const mzqtools::CellRect& rect)
{
    if (Fdrape.isNull() || picture.isNull() || Fw <= 0)
        return;
    const mzqtools::CellRect r = rect.clippedTo(Fw);
    if (r.empty())
        return;
    // Nearest sampling, as the whole drape is scaled: pixel p takes cell p * w / side.
    const int side = Fdrape.width();
    // A pixel range a little too wide does no harm, since each pixel is sampled again from its own
    // cell. With w 1025 and side 686, cell 100 gives pixels 66 to 67, which take cells 98 and 100.
    // The products are 64-bit so that they cannot overflow.
    const int first = int(int64_t(r.left) * side / Fw), last = int(std::min<int64_t>(side - 1, int64_t(r.right + 1) * side / Fw));
    const int top = int(int64_t(r.top) * side / Fw), bottom = int(std::min<int64_t>(side - 1, int64_t(r.bottom + 1) * side / Fw));
    for (int y = top; y <= bottom; ++y) {
        const int cy = int(int64_t(y) * Fw / side);
        auto* out = reinterpret_cast<uint32_t*>(Fdrape.scanLine(y));
        for (int x = first; x <= last; ++x) {
            const QRgb c = picture.pixel(int(int64_t(x) * Fw / side), cy);
            const uint8_t rgba[4] = {uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c)), 255};
            std::memcpy(&out[x], rgba, 4);
        }
    }
    FdrapeDirty = true;
    update();
}

void TterrainView::setExaggeration(double factor)
{
    Fexaggeration = std::clamp(factor, 0.1, 10.0);
    FmeshDirty = true;
    update();
}

void TterrainView::orbit(double degreesAround, double degreesUp)
{
    Fyaw = std::fmod(Fyaw + degreesAround, 360.0);
    // The limits keep the camera above the surface and just short of looking straight down.
    Fpitch = std::clamp(Fpitch + degreesUp, 5.0, 89.0);
    update();
}

void TterrainView::zoomBy(double factor)
{
    Fdistance = std::clamp(Fdistance * factor, 0.2, 8.0);
    update();
}

void TterrainView::panBy(double dx, double dy)
{
    // Scaled by the distance, so a drag moves the surface about equally far on screen at any zoom.
    Fpan += QVector2D(float(dx), float(dy)) * float(Fdistance);
    update();
}

QMatrix4x4 TterrainView::viewProjection() const
{
    QMatrix4x4 projection;
    projection.perspective(45.0f, float(std::max(width(), 1)) / float(std::max(height(), 1)), 0.02f, 50.0f);
    QMatrix4x4 view;
    // The calls multiply from the right, so a vertex is turned about the vertical axis first, then
    // tilted, then pushed away. Distances of 0.2 to 8 put the centre 0.4 to 16 units off, between
    // the near and far planes.
    view.translate(Fpan.x(), Fpan.y(), -float(Fdistance) * 2.0f);
    view.rotate(float(Fpitch), 1, 0, 0);
    view.rotate(float(Fyaw), 0, 1, 0);
    return projection * view;
}

void TterrainView::initializeGL()
{
    initializeOpenGLFunctions();
    glClearColor(0.80f, 0.86f, 0.92f, 1.0f);
    glEnable(GL_DEPTH_TEST);
    Fprogram = std::make_unique<QOpenGLShaderProgram>();
    Fprogram->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    Fprogram->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader);
    // Locations take effect only at the link, and paintGL feeds the attributes by these numbers.
    Fprogram->bindAttributeLocation("position", 0);
    Fprogram->bindAttributeLocation("normal", 1);
    Fprogram->link();
    Fvertices.create();
    Findices.create();
    // Buffers just made are empty, so everything has to be uploaded at the next paint.
    FmeshDirty = FindicesDirty = FdrapeDirty = true;
}

void TterrainView::resizeGL(int, int) {}

void TterrainView::uploadMesh()
{
    std::vector<float> rows;
    if (FmeshDirty) {
        rows = Fmesh.vertices(float(Fexaggeration));
        Fvertices.bind();
        Fvertices.allocate(rows.data(), int(rows.size() * sizeof(float)));
        FmeshDirty = false;
        FdirtyPoints = {};
    } else if (!FdirtyPoints.empty()) {
        // Only the rows of the points that changed go up again.
        Fmesh.vertexRows(float(Fexaggeration), FdirtyPoints.top, FdirtyPoints.bottom, rows);
        Fvertices.bind();
        // Writes into the storage of the last full upload, which has the same grid because a new
        // grid sets FmeshDirty. In a 343-point grid, row 10 starts at byte 10 * 343 * 24 = 82320.
        Fvertices.write(int(size_t(FdirtyPoints.top) * size_t(Fmesh.points()) * 6 * sizeof(float)), rows.data(),
                        int(rows.size() * sizeof(float)));
        FdirtyPoints = {};
    }
    if (FindicesDirty) {
        const std::vector<uint32_t> indices = Fmesh.indices();
        Findices.bind();
        Findices.allocate(indices.data(), int(indices.size() * sizeof(uint32_t)));
        FindexCount = int(indices.size());
        FindicesDirty = false;
    }
}

void TterrainView::uploadDrape()
{
    if (!FdrapeDirty)
        return;
    FdrapeDirty = false;
    if (Fdrape.isNull()) {
        Ftexture.reset();
        return;
    }
    // A texture's allocated storage cannot change size, so a new width needs a new texture; drapes
    // are square, so the width alone decides.
    if (!Ftexture || Ftexture->width() != Fdrape.width()) {
        Ftexture = std::make_unique<QOpenGLTexture>(QOpenGLTexture::Target2D);
        Ftexture->setSize(Fdrape.width(), Fdrape.height());
        Ftexture->setFormat(QOpenGLTexture::RGBA8_UNorm);
        Ftexture->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
        Ftexture->setMinMagFilters(QOpenGLTexture::Linear, QOpenGLTexture::Linear);
        Ftexture->setWrapMode(QOpenGLTexture::ClampToEdge);
    }
    Ftexture->setData(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, Fdrape.constBits());
}

void TterrainView::paintGL()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Returning before the uploads leaves the dirty flags set, and a later paint does the work.
    if (Fmesh.points() < 2 || !Fprogram || !Fprogram->isLinked())
        return;
    uploadMesh();
    uploadDrape();
    Fprogram->bind();
    Fprogram->setUniformValue("viewProjection", viewProjection());
    Fprogram->setUniformValue("towardLight", QVector3D(-0.5f, 0.75f, -0.45f).normalized());
    Fprogram->setUniformValue("drape", 0);
    glActiveTexture(GL_TEXTURE0);
    if (Ftexture)
        Ftexture->bind();
    Fvertices.bind();
    Fprogram->enableAttributeArray(0);
    Fprogram->enableAttributeArray(1);
    Fprogram->setAttributeBuffer(0, GL_FLOAT, 0, 3, 6 * sizeof(float));
    Fprogram->setAttributeBuffer(1, GL_FLOAT, 3 * sizeof(float), 3, 6 * sizeof(float));
    Findices.bind();
    glDrawElements(GL_TRIANGLES, FindexCount, GL_UNSIGNED_INT, nullptr);
    Fprogram->disableAttributeArray(0);
    Fprogram->disableAttributeArray(1);
    Fprogram->release();
    ++Fframes;
}

void TterrainView::mousePressEvent(QMouseEvent* event)
{
    FlastMouse = event->position().toPoint();
}

void TterrainView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const QPoint moved = at - FlastMouse;
    FlastMouse = at;
    // A drag of 100 pixels to the right turns the surface by 50 degrees. Screen y grows downwards,
    // hence the minus sign in the pan.
    if (event->buttons() & Qt::LeftButton)
        orbit(moved.x() * 0.5, moved.y() * 0.3);
    else if (event->buttons() & (Qt::RightButton | Qt::MiddleButton))
        panBy(moved.x() * 2.0 / std::max(width(), 1), -moved.y() * 2.0 / std::max(height(), 1));
}

void TterrainView::wheelEvent(QWheelEvent* event)
{
    zoomBy(event->angleDelta().y() > 0 ? 1 / 1.15 : 1.15);
    event->accept();
}
