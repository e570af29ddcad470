// Moving about the zoomed map of the editor: Ctrl+wheel zooms around the pointer, the middle
// button (or Space held with the left button) drags the view, and a zoom keeps the cell under the
// pointer, or under the view's centre, where it was. The zoom steps themselves are the editor's.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointF>

class QScrollArea;
class TpnlMap;

class TmapNavigator : public QObject {
    Q_OBJECT
public:
    TmapNavigator(QScrollArea* view, TpnlMap* panel, QObject* parent);

    // The centre of the visible part, in the view's viewport coordinates.
    QPoint viewCentre() const;
    // The cell (with its fraction) under a viewport point; false without a picture.
    bool cellAt(const QPoint& viewportPoint, QPointF& cell) const;
    // Scrolls so that cell lies under viewportPoint, as near as the view's extent allows.
    void putCellAt(const QPointF& cell, const QPoint& viewportPoint);
    // Puts its watch on the picture in front of every other, so that a drag of the view is never
    // taken for anything else (a brush stroke); to be called once the other watchers are in place.
    void watchFirst();
    bool dragging() const { return Fdragging; }

signals:
    // Ctrl+wheel: steps > 0 zoom in, < 0 out, around viewportPoint.
    void zoomStep(int steps, const QPoint& viewportPoint);
    // The view scrolled: the pointer may be over another cell.
    void viewMoved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool startsDrag(const QEvent* event) const;

    QScrollArea* Fview;
    TpnlMap* Fpanel;
    bool FspaceHeld = false;
    bool Fdragging = false;
    QPoint FdragFrom;      // global position of the press
    QPoint FscrollFrom;    // the scroll bars' values then
};
