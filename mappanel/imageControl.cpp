/*
 * Draws a picture scaled from the control's top-left corner and opens a context menu that records
 * where it was opened. Painting maps the exposed area back to picture pixels, then maps those
 * pixels forward to the rectangle they fill. Both mappings start from pictureRect, so a change to
 * the scaling there carries through to partial repaints.
 */
#include "imageControl.h"

#include <QContextMenuEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstdint>

TPopupMenu::TPopupMenu(QWidget* owner) : QMenu(owner) {}

void TPopupMenu::popupFor(QWidget* component, const QPoint& globalPos)
{
    // Set before the menu opens, so that code run by its opening already sees the new control.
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
    // A 100 x 100 picture in a 300 x 200 control gives 200 x 200, with the spare width left on the
    // right.
    return QRect(QPoint(0, 0), Fpicture.size().scaled(size(), Qt::KeepAspectRatio));
}

QRect TImage::drawnRectOf(const QRect& pixels) const
{
    const QRect r = pictureRect();
    if (r.isEmpty() || Fpicture.isNull())
        return {};
    const int64_t pw = Fpicture.width(), ph = Fpicture.height();
    const int64_t left = r.left() + int64_t(pixels.left()) * r.width() / pw;
    const int64_t top = r.top() + int64_t(pixels.top()) * r.height() / ph;
    // The far edge rounds up and the near edge down: with 3 pixels drawn over 10 columns, pixel 0
    // covers columns 0 to 3 and pixel 1 columns 3 to 6. The products are 64-bit so that large
    // sizes do not overflow.
    const int64_t right = r.left() + (int64_t(pixels.right() + 1) * r.width() + pw - 1) / pw;
    const int64_t bottom = r.top() + (int64_t(pixels.bottom() + 1) * r.height() + ph - 1) / ph;
    return QRect(QPoint(int(left), int(top)), QPoint(int(right) - 1, int(bottom) - 1));
}

QRect TImage::pixelsUnder(const QRect& drawn) const
{
    const QRect r = pictureRect();
    const QRect part = drawn & r;
    if (part.isEmpty())
        return {};
    const int64_t pw = Fpicture.width(), ph = Fpicture.height();
    // Rounds down to the pixel holding the column: with 3 pixels over 10 columns, column 3 gives
    // pixel 0 and column 4 pixel 1.
    const int left = int(int64_t(part.left() - r.left()) * pw / r.width());
    const int top = int(int64_t(part.top() - r.top()) * ph / r.height());
    const int right = int(std::min<int64_t>(pw - 1, int64_t(part.right() - r.left()) * pw / r.width()));
    const int bottom = int(std::min<int64_t>(ph - 1, int64_t(part.bottom() - r.top()) * ph / r.height()));
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

void TImage::pictureChanged(const QRect& pixels)
{
    update(drawnRectOf(pixels));
}

void TImage::paintEvent(QPaintEvent* event)
{
    // An unset std::function throws when called, hence the test before the call.
    if (Fpicture.isNull() || (coveredByChild && coveredByChild()))
        return;
    QPainter painter(this);
    // Nearest-neighbour scaling: every cell stays one flat colour.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRect r = pictureRect();
    // Only the pixels under the exposed part are drawn (a picture of another format is otherwise
    // converted whole on every paint).
    const QRect source = pixelsUnder(event->rect());
    if (source.isEmpty())
        return;
    if (source == QRect(QPoint(0, 0), Fpicture.size()))
        painter.drawImage(r, Fpicture);
    else
        painter.drawImage(drawnRectOf(source), Fpicture.copy(source));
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
