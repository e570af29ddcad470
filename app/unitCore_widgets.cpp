#include "unitCore_widgets.h"

#include <QMouseEvent>
#include <QPainter>

namespace mzqapp {

void TclickLabel::mousePressEvent(QMouseEvent* event)
{
    FpressedInside = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TclickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = FpressedInside && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FpressedInside = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

void TbevelPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    // Lowered bevel: a shadow line with a highlight line under it.
    QPainter p(this);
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

}  // namespace mzqapp
