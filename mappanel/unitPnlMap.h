// TpnlMap: a panel that shows one map layer above a caption strip and trades it with an image
// editor through the clipboard. It reads and writes no saved game; it reports copies, pastes and
// reverts by posting WM_LAUNCH_EDITOR and WM_MAP_MODIFIED to every form of the application.
#pragma once

#include <QByteArray>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMargins>
#include <QString>
#include <cstdint>
#include <functional>

#include "imageControl.h"
#include "winMessages.h"

inline constexpr mzqplatform::MessageId WM_LAUNCH_EDITOR = mzqplatform::kWmApp + 1;  // 32769
inline constexpr mzqplatform::MessageId WM_MAP_MODIFIED = mzqplatform::kWmApp + 2;   // 32770

// Height in pixels of the caption strip under a panel's picture.
inline constexpr int kCaptionStripHeight = 28;

// The background of every error picture, as PNG bytes: 601 x 601, white, "CONVERSION" and
// "FAILED" in black capitals centred on column 300, the lower part left for the reason.
QByteArray conversionErrorPicture();
// The error picture with message drawn in red at 30 points, its text cell's top-left corner at
// x = 300 - width / 2 and y = 440: 601 x 601 at 24 bits per pixel.
QImage conversionErrorPictureWith(const QString& message);

class TpnlMap : public QFrame {
    Q_OBJECT
    Q_PROPERTY(bool modified READ modified WRITE setModified)
    Q_PROPERTY(int number READ number WRITE setNumber)

public:
    // A window procedure: handles a message and leaves its answer in the message's result.
    using TWndMethod = std::function<void(mzqplatform::TWinMessageEvent& message)>;

    explicit TpnlMap(QWidget* owner = nullptr);  // Create
    ~TpnlMap() override;                          // Destroy

    TImage* imgMap = nullptr;      // shows the layer; the only control that carries the popup menu
    QLabel* pnlMapDesc = nullptr;  // the caption strip at the bottom, kCaptionStripHeight high
    QImage orgMap;                 // the picture as first given; what a revert restores
    TWndMethod orgWndProc;         // the panel's own window procedure, behind panelWndProc
    TPopupMenu* popup = nullptr;   // copy, copy and launch editor, paste, revert

    bool modified() const { return Fmodified; }
    void setModified(bool value) { Fmodified = value; }
    int32_t number() const { return Fnumber; }
    void setNumber(int32_t value) { Fnumber = value; }
    // The layer's width and height in cells, which a paste must match.
    void setMapWidth(int32_t value) { FmapWidth = value; }

    // The space a host leaves around the panel when it places it within itself.
    QMargins margins() const { return QMargins(4, 4, 4, 4); }
    bool alignWithMargins() const { return true; }

    // Converts a pasted picture into the 8-bit layer picture for the panel's map width (by the
    // rules of layerImageFromIncomingPicture), or into the error picture with the reason when it
    // does not fit the layer.
    void convertBitmap(const QImage& pasted, QImage& result) const;

public slots:
    void copyClick();
    void copyAndEditClick();
    void pasteClick();
    void revertClick();
    void panelClick();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void panelWndProc(mzqplatform::TWinMessageEvent& message);
    void defaultWndProc(mzqplatform::TWinMessageEvent& message);
    void panelResize();
    TImage* pictureUnderMenu() const;

    bool Fmodified = false;
    int32_t Fnumber = 0;
    int32_t FmapWidth = 0;
};
