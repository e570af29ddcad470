// The two controls the map panel is made of besides plain Qt ones: a picture control that draws
// its picture stretched with the aspect ratio kept, and a popup menu that remembers the control on
// which it was opened.
#pragma once

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>

class TPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TPopupMenu(QWidget* owner = nullptr);
    // The control on which the menu was opened last; null before the first opening.
    QPointer<QWidget> popupComponent;
    // Opens the menu at globalPos for component.
    void popupFor(QWidget* component, const QPoint& globalPos);
};

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    const QImage& picture() const { return Fpicture; }
    // Takes a copy of picture (a null picture clears the control) and repaints.
    void setPicture(const QImage& picture);

    // Stretched: the picture is scaled to the control; proportional: with its aspect ratio kept.
    void setStretch(bool value);
    void setProportional(bool value);
    // The menu a right click opens; none by default.
    void setPopupMenu(TPopupMenu* menu) { FpopupMenu = menu; }
    TPopupMenu* popupMenu() const { return FpopupMenu; }

    // Where the picture is drawn, in the control's coordinates, from its top-left corner.
    QRect pictureRect() const;
    // Where the picture's pixels in pixels are drawn, in the control's coordinates (whole screen
    // pixels that hold any part of them).
    QRect drawnRectOf(const QRect& pixels) const;
    // The picture's pixels drawn under the control's rectangle drawn (empty when none).
    QRect pixelsUnder(const QRect& drawn) const;

    // When set and true, a child draws an opaque picture over every pixel of this one, which then
    // draws none of its own (a whole grey layer is otherwise converted on every full paint).
    std::function<bool()> coveredByChild;

    // The picture, to be changed in place; pictureChanged repaints the pixels that changed.
    QImage& editablePicture() { return Fpicture; }
    void pictureChanged(const QRect& pixels);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QImage Fpicture;
    bool Fstretch = false;
    bool Fproportional = false;
    QPointer<TPopupMenu> FpopupMenu;
};
