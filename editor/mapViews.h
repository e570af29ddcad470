// The widgets that make a layer readable in the editor: what is drawn over the map panel's
// picture (the colour relief, a second layer, the cell grid, the selection and the brush), the
// legend of a layer's values, and the minimap with the visible part of the map.
#pragma once

#include <QIcon>
#include <QImage>
#include <QWidget>

#include <functional>

#include "layerEdit.h"
#include "reliefRenderer.h"

class QListWidget;
class QLabel;
class TImage;

// Lies over the panel's picture control, takes no mouse events, and draws in the control's
// coordinates: the relief (when given) in place of the picture, the second layer over it with its
// opacity, the grid of cells from 8 screen pixels a cell, the selection and the brush outline.
class TmapOverlay : public QWidget {
    Q_OBJECT
public:
    explicit TmapOverlay(TImage* picture);

    // The relief drawn over the picture; none (null) lets the panel's own grey show. Where a screen
    // pixel shows several cells, the relief is drawn from every few cells only.
    void setRelief(mzqtools::ReliefCache* relief) { Frelief = relief; update(); }
    bool reliefDrawn() const;  // over every pixel of the picture
    // The step of the cells drawn at the present zoom: 1 from one screen pixel a cell on.
    int32_t reliefStep() const;
    void setSecondLayer(const QImage* picture, double opacity);
    void setSelection(const mzqtools::CellRect& cells);
    // The brush's outline around the cell under the pointer; an empty rect hides it.
    void setBrush(const mzqtools::CellRect& square, bool round);
    // Repaints the screen pixels of cells.
    void cellsChanged(const mzqtools::CellRect& cells);
    // Screen pixels a cell is wide at the present zoom.
    double cellPixels() const;
    bool gridShown() const { return cellPixels() >= 8; }
    QRect drawnRectOf(const mzqtools::CellRect& cells) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drawPart(QPainter& painter, const QImage& picture, const QRect& exposed);

    TImage* Fpicture;
    mzqtools::ReliefCache* Frelief = nullptr;
    void drawRelief(QPainter& painter, const QRect& exposed);
    const QImage* Fsecond = nullptr;
    double FsecondOpacity = 0.5;
    mzqtools::CellRect Fselection;
    mzqtools::CellRect Fbrush;
    bool FbrushRound = true;
};

// The legend: for a relief, the colours of the ramp against their values; for any other layer,
// the values present with their counts.
class TmapLegend : public QWidget {
    Q_OBJECT
public:
    explicit TmapLegend(QWidget* parent = nullptr);
    // counts: how many cells hold each value; relief: whether the ramp is shown for them.
    void showCounts(const mzqtools::ValueCounts& counts, bool relief);
    QListWidget* list() const { return Flist; }
    // The line of the list for value, or -1 when the value is not present.
    int rowOf(int value) const;

private:
    QLabel* Fcaption;
    QListWidget* Flist;
    std::array<int, 256> Frows{};
    std::array<QIcon, 256> FgreySwatches, FreliefSwatches;  // made when first needed
};

// A small picture of the whole layer with the rectangle the map view shows; a click or a drag
// moves the view there.
class TminiMap : public QWidget {
    Q_OBJECT
public:
    explicit TminiMap(QWidget* parent = nullptr);
    void setPicture(const QImage& picture);  // scaled down here
    // The picture of a layer w wide, made by make and scaled down when the minimap is next drawn
    // (or its picture asked for): a layer shown and left before the next frame costs nothing here.
    void setPictureSource(int32_t w, std::function<QImage()> make);
    // The shown part of the layer, in cells of a layer w wide.
    void setVisibleCells(const QRectF& cells, int32_t w);
    const QImage& picture() const;
    QRectF visibleCells() const { return Fvisible; }
    std::function<void(QPointF cell)> centreOn;

    QSize sizeHint() const override { return QSize(200, 200); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRectF drawnArea() const;
    static QImage scaledDown(const QImage& picture);
    mutable QImage Fsmall;
    mutable std::function<QImage()> Fmake;  // when set, Fsmall is still to be made from it
    QRectF Fvisible;
    int32_t Fw = 0;
};
