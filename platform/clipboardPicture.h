// Pictures on the clipboard, as the map panel and the map tools copy and paste them.
//
// With the windows platform, the system's clipboard is used directly: a copy puts CF_DIB (from
// which the system makes CF_BITMAP for programs that ask for it) and, for an indexed picture,
// CF_PALETTE with its colours; a paste takes CF_DIB (made by the system from a CF_BITMAP another
// program put there) with the clipboard's CF_PALETTE when there is one. Elsewhere the toolkit's
// clipboard serves, where an 8-bit indexed picture carries its colour table.
#pragma once

#include <QImage>

namespace mzqplatform {

void setClipboardPicture(const QImage& picture);
// The clipboard's picture; a null picture when it holds none.
QImage clipboardPicture();

#ifdef Q_OS_WIN
// The system clipboard's halves of the two, whatever the platform plugin (tests use them under
// the offscreen platform). False when the clipboard could not be opened or filled.
bool setSystemClipboardPicture(const QImage& picture);
QImage systemClipboardPicture();
// A packed DIB (BITMAPINFOHEADER or a later header, colour masks, colour table, pixels) as a
// picture; a null picture when the header does not describe the bytes given.
QImage pictureFromPackedDib(const uchar* data, qsizetype size);
#endif

}  // namespace mzqplatform
