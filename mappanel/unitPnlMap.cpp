/*
 * Shows one map layer as a picture above a caption strip and lets a popup menu copy, paste or
 * revert it. A pasted picture is either shown as it is or turned into a layer image and decoded
 * again, so that what appears is what the layer can hold; a refused one is replaced by a picture
 * stating the reason. The picture kept in orgMap is what a revert puts back. Background erasing
 * takes a separate path: a resize posts a message carrying a device context, which passes through
 * event and panelWndProc and is released there.
 */
#include "unitPnlMap.h"

#include <QClipboard>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "layerPicture.h"
#include "memoryStream.h"
#include "clipboardPicture.h"
#include "userInput.h"

using namespace mzqplatform;

// The resources live in a static library: they are registered by name, from outside any namespace.
static void initPanelResources()
{
    // The initialiser of a function-local static runs on the first call alone, so repeated calls
    // register the resource once.
    static const bool done = [] {
        Q_INIT_RESOURCE(mappanel);
        return true;
    }();
    (void)done;
}

namespace {

bool isLeftClick(const QEvent* event, const QWidget* widget)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    // A widget pressed with the mouse still gets the release after the pointer has left it, so the
    // position is tested too: dragging off cancels the click.
    return mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint());
}

}  // namespace

QByteArray conversionErrorPicture()
{
    // Must come before the open, since a ":/" path is found only once its resource is registered.
    initPanelResources();
    QFile file(QStringLiteral(":/mappanel/conversionErrorPicture.png"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QImage conversionErrorPictureWith(const QString& message)
{
    // QPainter cannot draw on an indexed picture, and the grey PNG has no red for the message,
    // hence the conversion to true colour.
    QImage picture = QImage::fromData(conversionErrorPicture(), "PNG").convertToFormat(QImage::Format_RGB888);
    QPainter painter(&picture);
    QFont font = QGuiApplication::font();
    font.setPointSize(30);
    painter.setFont(font);
    painter.setPen(QColor(255, 0, 0));
    const QFontMetrics metrics(font, &picture);
    // Column 300 is the middle of the 601-pixel background: a message 200 pixels wide starts at
    // column 200.
    const int x = 300 - metrics.horizontalAdvance(message) / 2;
    // drawText takes the baseline, so an ascent of 28 puts it at row 468.
    painter.drawText(QPoint(x, 440 + metrics.ascent()), message);  // text cell's top at row 440
    painter.end();
    return picture;
}

TpnlMap::TpnlMap(QWidget* owner) : QFrame(owner)
{
    orgWndProc = [this](TWinMessageEvent& message) { defaultWndProc(message); };
    setFrameShape(QFrame::NoFrame);

    pnlMapDesc = new QLabel(this);
    pnlMapDesc->setAlignment(Qt::AlignCenter);
    pnlMapDesc->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnlMapDesc->setFixedHeight(kCaptionStripHeight);
    // The caption never widens the panel: a layer is shown at one screen pixel per cell.
    pnlMapDesc->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    pnlMapDesc->setAutoFillBackground(true);
    QPalette stripPalette = pnlMapDesc->palette();
    stripPalette.setColor(QPalette::Window, stripPalette.color(QPalette::Button));
    pnlMapDesc->setPalette(stripPalette);
    pnlMapDesc->installEventFilter(this);

    popup = new TPopupMenu(this);
    popup->addAction(tr("&Copy To Clipboard"), this, &TpnlMap::copyClick);
    popup->addAction(tr("Copy To Clipboard and Launch &Editor"), this, &TpnlMap::copyAndEditClick);
    popup->addAction(tr("&Paste From Clipboard"), this, &TpnlMap::pasteClick);
    popup->addAction(tr("&Revert to Original"), this, &TpnlMap::revertClick);

    imgMap = new TImage(this);
    imgMap->setStretch(true);
    imgMap->setProportional(true);
    imgMap->setPopupMenu(popup);
    imgMap->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Only the picture stretches; a panel of height w + kCaptionStripHeight therefore leaves it
    // exactly w rows.
    layout->addWidget(imgMap, 1);
    layout->addWidget(pnlMapDesc);
}

TpnlMap::~TpnlMap()
{
    // A panel destroyed before its posted erase message arrives never reaches the releaseDC in
    // panelWndProc.
    releaseAllDCs(this);
    orgMap = QImage();
    // Deleting a child takes it off its parent's list, so the base destructor does not delete it
    // again.
    delete imgMap;
    delete pnlMapDesc;
    delete popup;
}

bool TpnlMap::event(QEvent* event)
{
    if (event->type() == TWinMessageEvent::eventType()) {
        panelWndProc(static_cast<TWinMessageEvent&>(*event));
        return true;
    }
    return QFrame::event(event);
}

// An erase-background request with lParam 0 is answered (with 0) and goes no further; every
// other message, the erase-background message of panelResize included, goes on to orgWndProc.
void TpnlMap::panelWndProc(TWinMessageEvent& message)
{
    if (message.msg == kWmEraseBkgnd && message.lParam == 0) {
        message.result = 0;
        return;
    }
    if (orgWndProc)
        orgWndProc(message);
    // Done after orgWndProc, whose handler may still use the context in wParam.
    if (message.msg == kWmEraseBkgnd && message.lParam == 1)
        releaseDC(this, DeviceContext(message.wParam));  // the device context panelResize took
}

void TpnlMap::defaultWndProc(TWinMessageEvent& message)
{
    if (message.msg == kWmEraseBkgnd) {
        update();  // the background is drawn afresh with the next paint
        message.result = 1;
        return;
    }
    message.result = 0;
}

void TpnlMap::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    panelResize();
}

// While the left button is held (a drag is resizing), the background is left alone; otherwise it
// is erased once, after the resize has completed.
void TpnlMap::panelResize()
{
    if (leftButtonDown())
        return;
    // The message carries the context to its release, and lParam must be 1: with 0, panelWndProc
    // would return before reaching it.
    postMessage(this, kWmEraseBkgnd, WParam(getDC(this)), 1);
}

void TpnlMap::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    if (isLeftClick(event, this))
        panelClick();
}

bool TpnlMap::eventFilter(QObject* watched, QEvent* event)
{
    // The filter only watches: the event goes on to the child, whose own handling is unchanged.
    if ((watched == imgMap || watched == pnlMapDesc) && isLeftClick(event, static_cast<QWidget*>(watched)))
        panelClick();
    return QFrame::eventFilter(watched, event);
}

void TpnlMap::panelClick()
{
    QWidget* parent = parentWidget();
    QWidget* grandparent = parent ? parent->parentWidget() : nullptr;
    if (grandparent && grandparent->isEnabled() && grandparent->isVisible())
        grandparent->setFocus(Qt::MouseFocusReason);
}

TImage* TpnlMap::pictureUnderMenu() const
{
    // Null when the menu was not opened over a TImage, so each menu handler tests the result
    // first.
    return qobject_cast<TImage*>(popup->popupComponent.data());
}

void TpnlMap::copyClick()
{
    TImage* image = pictureUnderMenu();
    if (!image || image->picture().isNull())
        return;
    mzqplatform::setClipboardPicture(image->picture());  // an indexed picture keeps its palette
}

void TpnlMap::copyAndEditClick()
{
    // The clipboard is filled before the broadcast, so a receiver that reads it finds the new
    // picture.
    copyClick();
    broadcastToForms(WM_LAUNCH_EDITOR, 0, 0);
}

void TpnlMap::pasteClick()
{
    TImage* image = pictureUnderMenu();
    if (!image)
        return;
    const QImage pasted = mzqplatform::clipboardPicture();
    if (!pasted.isNull()) {
        // With FmapWidth 512, a 512 x 512 picture in the layer palette is shown directly; a 256 x
        // 256 one goes to convertBitmap and comes back as "Expected width 512px".
        if (mzqmap::isTakenUnchangedOnPaste(pasted, FmapWidth)) {
            image->setPicture(pasted);
        } else {
            QImage result;
            convertBitmap(pasted, result);
            image->setPicture(result);
        }
        setModified(true);
    }
    broadcastToForms(WM_MAP_MODIFIED, 0, 0);
}

void TpnlMap::revertClick()
{
    TImage* image = pictureUnderMenu();
    if (!image)
        return;
    if (messageBoxYesNo(this, tr("Ok to restore original map?"), tr("Revert")) != kIdYes)
        return;
    // Pastes replace the image's picture and leave orgMap alone, so a revert works after any
    // number of them.
    image->setPicture(orgMap);
    setModified(true);
    broadcastToForms(WM_MAP_MODIFIED, 0, 0);
}

void TpnlMap::convertBitmap(const QImage& pasted, QImage& result) const
{
    mzq::TMemoryStream layer;
    const std::string problem = mzqmap::layerImageFromIncomingPicture(pasted, FmapWidth, layer);
    if (!problem.empty()) {
        result = conversionErrorPictureWith(QString::fromStdString(problem));
        return;
    }
    // The cells come back as palette indices: a true-colour pixel with red 10, green 20 and blue
    // 200 became cell 200 and is now shown in the layer's colour for 200.
    result = mzqmap::decodeLayerImage(layer);
}
