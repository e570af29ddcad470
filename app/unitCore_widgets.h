// Small controls of the main window: a label that reports clicks, a panel with a bevel line on
// one edge, and the list's fixed item height.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QStyledItemDelegate>

namespace mzqapp {

// A label that emits clicked() when the left button is pressed and released over it.
class TclickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool FpressedInside = false;
};

// A panel without an outer frame that draws a lowered bevel line along its bottom edge.
class TbevelPanel : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Gives every list entry the same height in pixels; an entry wider than the list shows its
// whole text as a tooltip (measured only when asked for, never while the list fills).
class TfixedHeightDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TfixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), Fheight(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    int Fheight;
};

}  // namespace mzqapp
