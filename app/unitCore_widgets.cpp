/*
 * Reports clicks on a label, draws a two-line bevel under a panel and gives list items a fixed
 * height, with a tooltip for text that is cut off. The three classes share no state and lean on
 * their Qt base classes for default behaviour. In the delegate, the tooltip check relies on the
 * width that sizeHint leaves untouched.
 */
#include "unitCore_widgets.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace mzqapp {

void TclickLabel::mousePressEvent(QMouseEvent* event)
{
    // A press of another button clears the flag, so a left press followed by a right press gives
    // no click.
    FpressedInside = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TclickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = FpressedInside && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FpressedInside = false;
    QLabel::mouseReleaseEvent(event);
    // Emitted last, so no member is used after a slot that may open a dialog or delete the label.
    if (click)
        emit clicked();
}

void TbevelPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    // Lowered bevel: a shadow line with a highlight line under it.
    QPainter p(this);
    // In a panel 20 pixels high the shadow is row 18 and the highlight row 19.
    const int bottom = height() - 1;
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(0, bottom - 1, width() - 1, bottom - 1);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(0, bottom, width() - 1, bottom);
}

QSize TfixedHeightDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(Fheight);
    return size;
}

bool TfixedHeightDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The entry's own width against the room the list gives it.
    const int needed = sizeHint(option, index).width();
    const int room = view->viewport()->width() - option.rect.left();
    if (needed > room) {
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(),
                           option.rect);
    } else {
        QToolTip::hideText();
        // Ignored but still reported as handled, so the base class shows no tip of its own.
        event->ignore();
    }
    return true;
}

}  // namespace mzqapp
