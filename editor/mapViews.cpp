/*
 * Draws the extra views of a map layer: a transparent overlay on the picture control, a list of
 * values with colour swatches, and a small clickable map. The setters only store state and ask for
 * a repaint; the drawing happens later in the paint events, which read whatever was stored last.
 * The overlay keeps pointers to the relief and the second picture, so their owner must keep them
 * alive while they are set. Positions are in cells, and the picture control turns them into screen
 * pixels and back, so overlay and picture stay aligned at every zoom.
 */
#include "mapViews.h"

#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>
#include <utility>
#include <cmath>

#include "imageControl.h"

using mzqtools::CellRect;

// ---- over the picture ----

TmapOverlay::TmapOverlay(TImage* picture) : QWidget(picture), Fpicture(picture)
{
    setObjectName(QStringLiteral("mapOverlay"));
    // Mouse events pass through to the picture control below, although this widget covers it
    // completely.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(picture->rect());
    // The overlay is a child without a layout, so it has to watch the control's resize events to
    // keep covering it.
    picture->installEventFilter(this);
    // The relief, where it is drawn, hides every pixel of the picture under it.
    picture->coveredByChild = [overlay = QPointer<TmapOverlay>(this)] { return overlay && overlay->reliefDrawn(); };
    show();
}

// True only when the relief fits the picture shown: square and of the same width. Otherwise the
// picture itself stays visible, and the control is not told that it is covered.
bool TmapOverlay::reliefDrawn() const
{
    const QImage& shown = Fpicture->picture();
    return Frelief && Frelief->valid() && Frelief->width() == shown.width() && shown.width() == shown.height();
}

bool TmapOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Fpicture && event->type() == QEvent::Resize)
        setGeometry(Fpicture->rect());
    // The event is only observed here, so the control still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void TmapOverlay::setSecondLayer(const QImage* picture, double opacity)
{
    // Only the pointer is kept. After the image's content changes, a repaint is needed for it to
    // show.
    Fsecond = picture;
    FsecondOpacity = std::clamp(opacity, 0.0, 1.0);
    update();
}

QRect TmapOverlay::drawnRectOf(const CellRect& cells) const
{
    if (cells.empty())
        return {};
    return Fpicture->drawnRectOf(QRect(cells.left, cells.top, cells.width(), cells.height()));
}

void TmapOverlay::setSelection(const CellRect& cells)
{
    // The old and the new outline, with room for the pen.
    update(drawnRectOf(Fselection).adjusted(-2, -2, 2, 2));
    Fselection = cells;
    update(drawnRectOf(Fselection).adjusted(-2, -2, 2, 2));
}

void TmapOverlay::setBrush(const CellRect& square, bool round)
{
    // Pointer moves inside one cell give the same outline and cost no repaint.
    if (square == Fbrush && round == FbrushRound)
        return;
    update(drawnRectOf(Fbrush).adjusted(-2, -2, 2, 2));
    Fbrush = square;
    FbrushRound = round;
    update(drawnRectOf(Fbrush).adjusted(-2, -2, 2, 2));
}

void TmapOverlay::cellsChanged(const CellRect& cells)
{
    const QRect r = drawnRectOf(cells);
    if (!r.isEmpty()) {
        update(r);
        // The control is repainted too, since its own pixels show wherever the overlay draws
        // nothing or a translucent layer.
        Fpicture->update(r);
    }
}

// For example, 256 cells drawn 1024 pixels wide give 4.0. Without a picture the result is 0, which
// callers must not divide by.
double TmapOverlay::cellPixels() const
{
    const QImage& p = Fpicture->picture();
    const QRect r = Fpicture->pictureRect();
    return p.isNull() || r.isEmpty() ? 0.0 : double(r.width()) / p.width();
}

// The part of picture (of the layer's size) under the exposed screen rectangle.
void TmapOverlay::drawPart(QPainter& painter, const QImage& picture, const QRect& exposed)
{
    const QRect source = Fpicture->pixelsUnder(exposed);
    if (!source.isEmpty() && !picture.isNull())
        painter.drawImage(Fpicture->drawnRectOf(source), picture, source);
}

int32_t TmapOverlay::reliefStep() const
{
    const double cell = cellPixels();
    return cell <= 0 || cell >= 1 ? 1 : int32_t(std::floor(1.0 / cell));
}

void TmapOverlay::drawRelief(QPainter& painter, const QRect& exposed)
{
    const QRect cells = Fpicture->pixelsUnder(exposed);
    if (cells.isEmpty())
        return;
    const int32_t step = reliefStep();
    if (step == 1) {
        // Only the exposed cells are asked for, yet the image is addressed in whole-layer
        // coordinates, so the same rectangle serves as source.
        const QImage& full = Frelief->full(CellRect{cells.left(), cells.top(), cells.right(), cells.bottom()});
        painter.drawImage(Fpicture->drawnRectOf(cells), full, cells);
        return;
    }
    // The sampled pixels over these cells, each drawn where its step x step cells lie.
    const QImage& sampled = Frelief->sampled(step);
    const int32_t w = Frelief->width();
    // Dividing and multiplying back widens the area to whole samples. With w = 1000 and step 3,
    // cells 991 to 999 give samples 330 to 333, which cover cells 990 to 999 after the clamp to w
    // - 1.
    const QRect source(QPoint(cells.left() / step, cells.top() / step), QPoint(cells.right() / step, cells.bottom() / step));
    const QRect covered(QPoint(source.left() * step, source.top() * step),
                        QPoint(std::min(w - 1, source.right() * step + step - 1),
                               std::min(w - 1, source.bottom() * step + step - 1)));
    // The last sampled pixel may stand for fewer than step cells: draw it over the cells it has.
    const QRectF target = Fpicture->drawnRectOf(covered);
    // The source size is fractional to match the clamp: those 10 cells are 10 / 3 = 3.33 samples,
    // so the last one is not stretched.
    const QRectF from(source.left(), source.top(), double(covered.width()) / step, double(covered.height()) / step);
    painter.drawImage(target, sampled, from);
}

// Paints from the bottom up: relief, second layer, grid, selection, brush. Nothing is drawn over a
// picture that is not square.
void TmapOverlay::paintEvent(QPaintEvent* event)
{
    const QImage& shown = Fpicture->picture();
    const int32_t w = shown.width();
    if (shown.isNull() || w != shown.height())
        return;
    QPainter painter(this);
    // Without smoothing, enlarged cells keep hard edges and their exact colours.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRect exposed = event->rect();
    if (reliefDrawn())
        drawRelief(painter, exposed);
    if (Fsecond && Fsecond->width() == w && FsecondOpacity > 0) {
        painter.setOpacity(FsecondOpacity);
        drawPart(painter, *Fsecond, exposed);
        // Back to full opacity, or the grid and outlines would fade with the second layer.
        painter.setOpacity(1);
    }
    const QRect r = Fpicture->pictureRect();
    const double cell = cellPixels();
    // The same limit as in gridShown(); the two must change together.
    if (cell >= 8) {
        // The lines between the exposed cells.
        painter.setPen(QPen(QColor(0, 0, 0, 70), 0));
        const QRect part = exposed & r;
        const int firstX = int((part.left() - r.left()) / cell), lastX = int((part.right() - r.left()) / cell) + 1;
        const int firstY = int((part.top() - r.top()) / cell), lastY = int((part.bottom() - r.top()) / cell) + 1;
        for (int x = firstX; x <= std::min(lastX, w); ++x) {
            const int at = r.left() + int(std::lround(x * cell));
            painter.drawLine(at, std::max(part.top(), r.top()), at, std::min(part.bottom(), r.bottom()));
        }
        for (int y = firstY; y <= std::min(lastY, w); ++y) {
            const int at = r.top() + int(std::lround(y * cell));
            painter.drawLine(std::max(part.left(), r.left()), at, std::min(part.right(), r.right()), at);
        }
    }
    if (!Fselection.empty()) {
        const QRect s = drawnRectOf(Fselection);
        painter.setPen(QPen(Qt::white, 1, Qt::SolidLine));
        // A one-pixel pen draws a rectangle one pixel larger than its size, hence the -1. Black
        // dashes over solid white stay visible on dark and light cells alike.
        painter.drawRect(s.adjusted(0, 0, -1, -1));
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.drawRect(s.adjusted(0, 0, -1, -1));
    }
    if (!Fbrush.empty()) {
        const QRect b = drawnRectOf(Fbrush);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(255, 255, 255, 220), 1.5));
        if (FbrushRound)
            painter.drawEllipse(QRectF(b).adjusted(0.5, 0.5, -0.5, -0.5));
        else
            painter.drawRect(QRectF(b).adjusted(0.5, 0.5, -0.5, -0.5));
        // A thinner dark outline one pixel inside the light one keeps the brush visible on any
        // ground.
        painter.setPen(QPen(QColor(0, 0, 0, 200), 0.8));
        if (FbrushRound)
            painter.drawEllipse(QRectF(b).adjusted(1.5, 1.5, -1.5, -1.5));
        else
            painter.drawRect(QRectF(b).adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

// ---- the legend ----

TmapLegend::TmapLegend(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    Fcaption = new QLabel(this);
    Fcaption->setObjectName(QStringLiteral("lblLegend"));
    Fcaption->setWordWrap(true);
    Flist = new QListWidget(this);
    Flist->setObjectName(QStringLiteral("lstLegend"));
    Flist->setUniformItemSizes(true);
    column->addWidget(Fcaption);
    column->addWidget(Flist, 1);
    // The array starts as zeros, which would point every value at the first row.
    Frows.fill(-1);
}

int TmapLegend::rowOf(int value) const
{
    return value >= 0 && value < 256 ? Frows[size_t(value)] : -1;
}

// Rebuilds the list from the counts. Texts and values grow in step, so an index in one is the row
// of the other.
void TmapLegend::showCounts(const mzqtools::ValueCounts& counts, bool relief)
{
    Flist->clear();
    Frows.fill(-1);
    int present = 0, lowest = -1, highest = -1;
    for (int v = 0; v < 256; ++v) {
        if (counts[size_t(v)] == 0)
            continue;
        ++present;
        if (lowest < 0)
            lowest = v;
        highest = v;
    }
    if (relief) {
        Fcaption->setText(present ? tr("Relief: heights %1 to %2 (shaded from the top left)").arg(lowest).arg(highest)
                                  : tr("Relief"));
    } else {
        Fcaption->setText(tr("%1 values present").arg(present));
    }
    // A relief lists the ramp in steps of 16 (and the highest value), with the cells in each step;
    // any other layer every value present. The lines join the list in one insertion, each with the
    // swatch of its colour, made once.
    auto swatch = [](QIcon& icon, const QColor& colour) {
        // The icon is a reference into the swatch arrays, so a swatch made here is reused by later
        // calls.
        if (icon.isNull()) {
            QPixmap square(14, 14);
            square.fill(colour);
            icon = QIcon(square);
        }
        return icon;
    };
    QStringList texts;
    std::vector<int> values;
    for (int v = 0; v < 256; ++v) {
        if (relief) {
            if (v % 16 != 0 && v != 255)
                continue;
            // The step from 240 ends at 254 because 255 has a line of its own; otherwise its cells
            // would be counted twice. The step from 16 runs to 31.
            const int end = v == 255 ? 255 : std::min(v + 15, 254);
            int64_t inStep = 0;
            for (int u = v; u <= end; ++u)
                inStep += counts[size_t(u)];
            texts << (v == end ? tr("%1: %2 cells").arg(v).arg(inStep) : tr("%1 to %2: %3 cells").arg(v).arg(end).arg(inStep));
        } else {
            if (counts[size_t(v)] == 0)
                continue;
            texts << tr("%1: %2 cells").arg(v).arg(counts[size_t(v)]);
        }
        values.push_back(v);
    }
    Flist->addItems(texts);
    for (size_t row = 0; row < values.size(); ++row) {
        const int v = values[row];
        QListWidgetItem* item = Flist->item(int(row));
        // Each look has its own swatch array, since the same value has different colours in them.
        item->setIcon(relief ? swatch(FreliefSwatches[size_t(v)], QColor::fromRgb(mzqtools::reliefColour(v)))
                             : swatch(FgreySwatches[size_t(v)], v == 121 ? QColor(151, 121, 121) : QColor(v, v, v)));
        item->setData(Qt::UserRole, v);
        // In a relief only the first value of a step gets a row: rowOf(16) finds the line,
        // rowOf(20) gives -1.
        Frows[size_t(v)] = int(row);
    }
}

// ---- the minimap ----

TminiMap::TminiMap(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("miniMap"));
    setMinimumSize(120, 120);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// At most 256 pixels a side; smaller pictures are not enlarged. The fast transformation picks
// existing pixels instead of blending colours.
QImage TminiMap::scaledDown(const QImage& picture)
{
    return picture.isNull() ? QImage()
                            : picture.scaled(std::min(picture.width(), 256), std::min(picture.height(), 256),
                                             Qt::KeepAspectRatio, Qt::FastTransformation);
}

void TminiMap::setPicture(const QImage& picture)
{
    Fw = picture.width();
    // Drops a source still waiting, which would otherwise replace this picture at the next paint.
    Fmake = nullptr;
    Fsmall = scaledDown(picture);
    update();
}

// Whatever make captures must stay valid until the picture is asked for. A second call before that
// replaces the first, which then never runs.
void TminiMap::setPictureSource(int32_t w, std::function<QImage()> make)
{
    Fw = w;
    Fmake = std::move(make);
    Fsmall = QImage();
    update();
}

const QImage& TminiMap::picture() const
{
    // Fmake is emptied before the call, so the picture is made once and later paints use the kept
    // one.
    if (Fmake)
        Fsmall = scaledDown(std::exchange(Fmake, nullptr)());
    return Fsmall;
}

void TminiMap::setVisibleCells(const QRectF& cells, int32_t w)
{
    Fvisible = cells;
    Fw = w;
    update();
}

// The largest centred square with a one-pixel margin: a widget of 200 by 120 gives a side of 118
// at (41, 1).
QRectF TminiMap::drawnArea() const
{
    const int side = std::min(width(), height()) - 2;
    return QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side);
}

void TminiMap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QRectF area = drawnArea();
    // The call to picture() comes first because it may have to fill Fsmall.
    if (!picture().isNull())
        painter.drawImage(area, Fsmall);
    if (Fw > 0 && !Fvisible.isEmpty()) {
        // The scale comes from the layer's width, not from the reduced picture's, because the
        // visible part is given in cells.
        const double scale = area.width() / Fw;
        const QRectF v(area.left() + Fvisible.left() * scale, area.top() + Fvisible.top() * scale,
                       Fvisible.width() * scale, Fvisible.height() * scale);
        painter.setPen(QPen(Qt::red, 2));
        painter.drawRect(v & area);
    }
}

void TminiMap::mousePressEvent(QMouseEvent* event)
{
    // A press is handled like a drag, so a single click already moves the view.
    mouseMoveEvent(event);
}

void TminiMap::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || Fw <= 0 || !centreOn)
        return;
    const QRectF area = drawnArea();
    // The reverse of the scale used in painting: with 198 pixels for 396 cells, a point 50 pixels
    // in is cell 100.
    const QPointF at = (event->position() - area.topLeft()) * (Fw / area.width());
    // A drag that leaves the square stays at the layer's border.
    centreOn(QPointF(std::clamp(at.x(), 0.0, double(Fw)), std::clamp(at.y(), 0.0, double(Fw))));
}
