#include "imageControl.h"

#include <QContextMenuEvent>
#include <QPainter>

TPopupMenu::TPopupMenu(QWidget* owner) : QMenu(owner) {}

void TPopupMenu::popupFor(QWidget* component, const QPoint& globalPos)
{
    popupComponent = component;
    popup(globalPos);
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::setPicture(const QImage& picture)
{
    Fpicture = picture;
    update();
}

void TImage::setStretch(bool value)
{
    Fstretch = value;
    update();
}

void TImage::setProportional(bool value)
{
    Fproportional = value;
    update();
}

QRect TImage::pictureRect() const
{
    if (Fpicture.isNull())
        return {};
    if (!Fstretch)
        return QRect(QPoint(0, 0), Fpicture.size());
    if (!Fproportional)
        return rect();
    return QRect(QPoint(0, 0), Fpicture.size().scaled(size(), Qt::KeepAspectRatio));
}

void TImage::paintEvent(QPaintEvent*)
{
    if (Fpicture.isNull())
        return;
    QPainter painter(this);
    // Nearest-neighbour scaling: every cell stays one flat colour.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(pictureRect(), Fpicture);
}

void TImage::contextMenuEvent(QContextMenuEvent* event)
{
    if (!FpopupMenu) {
        event->ignore();
        return;
    }
    FpopupMenu->popupFor(this, event->globalPos());
    event->accept();
}
