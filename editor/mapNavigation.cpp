/*
 * Filters the events of the scroll area, its viewport and the map picture to drag the view and to
 * turn Ctrl+wheel into zoom requests. It does not zoom by itself: zoomStep carries the direction
 * and the viewport point, and cellAt and putCellAt are the pair for reading the cell under a point
 * before a change of scale and scrolling it back afterwards. Space, a running drag and the
 * position it started from are kept between events.
 */
#include "mapNavigation.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "unitPnlMap.h"

TmapNavigator::TmapNavigator(QScrollArea* view, TpnlMap* panel, QObject* parent)
    : QObject(parent), Fview(view), Fpanel(panel)
{
    Fview->installEventFilter(this);  // Space, when the view has the focus
    Fview->viewport()->installEventFilter(this);
    connect(Fview->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TmapNavigator::viewMoved);
    connect(Fview->verticalScrollBar(), &QScrollBar::valueChanged, this, &TmapNavigator::viewMoved);
    watchFirst();
}

void TmapNavigator::watchFirst()
{
    // Qt calls the filter installed last first, so removing and installing again moves this one to
    // the front.
    Fpanel->imgMap->removeEventFilter(this);
    Fpanel->imgMap->installEventFilter(this);
}

QPoint TmapNavigator::viewCentre() const
{
    return Fview->viewport()->rect().center();
}

bool TmapNavigator::cellAt(const QPoint& viewportPoint, QPointF& cell) const
{
    const TImage* picture = Fpanel->imgMap;
    const QRect r = picture->pictureRect();
    if (picture->picture().isNull() || r.isEmpty())
        return false;
    const QPointF at = QPointF(picture->mapFrom(Fview->viewport(), viewportPoint) - r.topLeft());
    // Scaled from drawn pixels to picture pixels, keeping the fraction: with 512 cells drawn 1024
    // wide, 101 pixels in is cell 50.5. Dropping the fraction would make the map creep at each
    // zoom.
    cell = QPointF(at.x() * picture->picture().width() / r.width(), at.y() * picture->picture().height() / r.height());
    return true;
}

void TmapNavigator::putCellAt(const QPointF& cell, const QPoint& viewportPoint)
{
    const TImage* picture = Fpanel->imgMap;
    const QRect r = picture->pictureRect();
    if (picture->picture().isNull() || r.isEmpty())
        return;
    const QPointF inPicture(r.left() + cell.x() * r.width() / picture->picture().width(),
                            r.top() + cell.y() * r.height() / picture->picture().height());
    const QPoint inPanel = picture->mapTo(Fpanel, inPicture.toPoint());
    // A panel point at 900 that should appear at 300 in the viewport needs a scroll value of 600.
    // The scroll bars hold the value to their range, so near the map's edges the cell may end up
    // elsewhere.
    Fview->horizontalScrollBar()->setValue(inPanel.x() - viewportPoint.x());
    Fview->verticalScrollBar()->setValue(inPanel.y() - viewportPoint.y());
}

// The cast is unchecked: call it with mouse events alone, as the press case does.
bool TmapNavigator::startsDrag(const QEvent* event) const
{
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    return mouse->button() == Qt::MiddleButton || (mouse->button() == Qt::LeftButton && FspaceHeld);
}

bool TmapNavigator::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // The repeats of a held key are passed over, so the state changes at the real press and
        // release.
        if (key->key() == Qt::Key_Space && !key->isAutoRepeat()) {
            FspaceHeld = event->type() == QEvent::KeyPress;
            Fview->viewport()->setCursor(FspaceHeld ? Qt::OpenHandCursor : Qt::ArrowCursor);
            return true;
        }
        break;
    }
    // The release of Space goes to whatever has the focus by then, so without this the key would
    // seem held for ever.
    case QEvent::FocusOut:
        if (watched == Fview)
            FspaceHeld = false;
        break;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier) || wheel->angleDelta().y() == 0)
            break;
        const QPoint at = Fview->viewport()->mapFromGlobal(wheel->globalPosition().toPoint());
        emit zoomStep(wheel->angleDelta().y() > 0 ? 1 : -1, at);
        return true;  // not a scroll as well
    }
    case QEvent::MouseButtonPress:
        if (startsDrag(event)) {
            const auto* mouse = static_cast<const QMouseEvent*>(event);
            Fdragging = true;
            // Global positions, because the picture moves under the pointer while it is dragged
            // and local ones would move with it.
            FdragFrom = mouse->globalPosition().toPoint();
            FscrollFrom = QPoint(Fview->horizontalScrollBar()->value(), Fview->verticalScrollBar()->value());
            Fview->viewport()->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (Fdragging) {
            const QPoint moved = static_cast<const QMouseEvent*>(event)->globalPosition().toPoint() - FdragFrom;
            // Computed from the start of the drag, not step by step, so after running into the end
            // of a scroll bar the map lines up with the pointer again on the way back.
            Fview->horizontalScrollBar()->setValue(FscrollFrom.x() - moved.x());
            Fview->verticalScrollBar()->setValue(FscrollFrom.y() - moved.y());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        // The drag goes on while either button is down and ends when both are up.
        if (Fdragging && (static_cast<const QMouseEvent*>(event)->buttons() &
                          (Qt::MiddleButton | Qt::LeftButton)) == Qt::NoButton) {
            Fdragging = false;
            Fview->viewport()->setCursor(FspaceHeld ? Qt::OpenHandCursor : Qt::ArrowCursor);
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
