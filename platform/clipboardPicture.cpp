#include "clipboardPicture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "bmpWhole.h"

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <QByteArray>
#include <QThread>

#include <cstring>
#include <vector>
#endif

namespace mzqplatform {

namespace {

// The toolkit's clipboard picture. A BMP another program offers (and no PNG beside it) is checked
// for all its pixel data first and read here: the toolkit's reader fills the rows a cut-short BMP
// lacks with whatever memory held, which would become cells nobody drew.
QImage toolkitClipboardPicture()
{
    const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
    if (!offered)
        return {};
    if (!offered->hasFormat(QStringLiteral("image/png"))) {
        for (const QString& format : offered->formats()) {
            if (!format.startsWith(QLatin1String("image/")) || !format.contains(QLatin1String("bmp"), Qt::CaseInsensitive))
                continue;
            const QByteArray bytes = offered->data(format);
            if (!mzq::bmpShortfall(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())).empty())
                return {};
            return QImage::fromData(bytes, "BMP");
        }
    }
    return QGuiApplication::clipboard()->image();
}

}  // namespace

#ifdef Q_OS_WIN

namespace {

bool onWindowsPlatform()
{
    return QGuiApplication::platformName() == QLatin1String("windows");
}

// Another program may hold the clipboard open for a moment.
bool openClipboard()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (::OpenClipboard(nullptr))
            return true;
        QThread::msleep(10);
    }
    return false;
}

struct ClipboardCloser {
    ~ClipboardCloser() { ::CloseClipboard(); }
};

// The picture as a packed DIB: 8 bits with its colour table when indexed, 24 bits otherwise;
// rows bottom-up, each padded to a multiple of 4 bytes.
QByteArray packedDibOf(const QImage& picture)
{
    const bool indexed = picture.format() == QImage::Format_Indexed8;
    const QImage image = indexed ? picture : picture.convertToFormat(QImage::Format_RGB888);
    const int w = image.width();
    const int h = image.height();
    const int bytesPerPixel = indexed ? 1 : 3;
    const qsizetype stride = (qsizetype(w) * bytesPerPixel + 3) / 4 * 4;
    const QList<QRgb> colours = indexed ? image.colorTable() : QList<QRgb>();

    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = w;
    header.biHeight = h;  // positive: bottom-up
    header.biPlanes = 1;
    header.biBitCount = WORD(bytesPerPixel * 8);
    header.biCompression = BI_RGB;
    header.biSizeImage = DWORD(stride * h);
    header.biClrUsed = DWORD(colours.size());

    QByteArray dib(qsizetype(sizeof header) + colours.size() * 4 + stride * h, '\0');
    uchar* out = reinterpret_cast<uchar*>(dib.data());
    std::memcpy(out, &header, sizeof header);
    out += sizeof header;
    for (const QRgb colour : colours) {
        const RGBQUAD quad{BYTE(qBlue(colour)), BYTE(qGreen(colour)), BYTE(qRed(colour)), 0};
        std::memcpy(out, &quad, sizeof quad);
        out += sizeof quad;
    }
    for (int y = h - 1; y >= 0; --y, out += stride) {
        const uchar* row = image.constScanLine(y);
        if (indexed) {
            std::memcpy(out, row, size_t(w));
        } else {
            for (int x = 0; x < w; ++x) {  // RGB to the DIB's BGR
                out[3 * x] = row[3 * x + 2];
                out[3 * x + 1] = row[3 * x + 1];
                out[3 * x + 2] = row[3 * x];
            }
        }
    }
    return dib;
}

// A logical palette of the picture's colour table, for CF_PALETTE.
HPALETTE paletteOf(const QImage& picture)
{
    const QList<QRgb> colours = picture.colorTable();
    if (colours.isEmpty())
        return nullptr;
    std::vector<BYTE> bytes(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * size_t(colours.size()));
    auto* palette = reinterpret_cast<LOGPALETTE*>(bytes.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = WORD(colours.size());
    for (qsizetype i = 0; i < colours.size(); ++i)
        palette->palPalEntry[i] = PALETTEENTRY{BYTE(qRed(colours[i])), BYTE(qGreen(colours[i])), BYTE(qBlue(colours[i])), 0};
    return ::CreatePalette(palette);
}

// The clipboard's CF_PALETTE as a colour table; empty when there is none.
QList<QRgb> clipboardPalette()
{
    const auto palette = static_cast<HPALETTE>(::GetClipboardData(CF_PALETTE));
    if (!palette)
        return {};
    const UINT count = ::GetPaletteEntries(palette, 0, 0, nullptr);
    if (count == 0 || count > 256)
        return {};
    std::vector<PALETTEENTRY> entries(count);
    ::GetPaletteEntries(palette, 0, count, entries.data());
    QList<QRgb> colours;
    for (const PALETTEENTRY& e : entries)
        colours << qRgb(e.peRed, e.peGreen, e.peBlue);
    return colours;
}

}  // namespace

QImage pictureFromPackedDib(const uchar* data, qsizetype size)
{
    // The header's own size, the colour masks that follow a 40-byte header for BI_BITFIELDS, and
    // the colour table must lie within the bytes; the BMP reader checks the pixels.
    if (!data || size < qsizetype(sizeof(BITMAPINFOHEADER)))
        return {};
    BITMAPINFOHEADER header{};
    std::memcpy(&header, data, sizeof header);
    if (header.biSize < sizeof header || qsizetype(header.biSize) > size || header.biPlanes != 1)
        return {};
    const qsizetype masks =
        header.biSize == sizeof header && (header.biCompression == BI_BITFIELDS || header.biCompression == 6) ? 12 : 0;
    qsizetype colours = header.biClrUsed;
    if (colours == 0 && header.biBitCount <= 8)
        colours = qsizetype(1) << header.biBitCount;
    if (colours > 256 && header.biBitCount <= 8)
        return {};
    const qsizetype pixelsAt = qsizetype(header.biSize) + masks + 4 * std::min<qsizetype>(colours, 1 << 16);
    if (pixelsAt > size)
        return {};
    // Uncompressed rows, each padded to 4 bytes, must all be there.
    if (header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS) {
        if (header.biWidth <= 0 || header.biHeight == 0 || header.biBitCount == 0)
            return {};
        const qint64 stride = (qint64(header.biWidth) * header.biBitCount + 31) / 32 * 4;
        const qint64 rows = header.biHeight < 0 ? -qint64(header.biHeight) : qint64(header.biHeight);
        if (stride * rows > qint64(size) - pixelsAt)
            return {};
    }
    // A BMP file of it for the toolkit's reader: the 14-byte file header in front.
    QByteArray file(14, '\0');
    const quint32 fileSize = quint32(14 + size);
    const quint32 offset = quint32(14 + pixelsAt);
    file[0] = 'B';
    file[1] = 'M';
    std::memcpy(file.data() + 2, &fileSize, 4);
    std::memcpy(file.data() + 10, &offset, 4);
    file.append(reinterpret_cast<const char*>(data), size);
    return QImage::fromData(file, "BMP");
}

bool setSystemClipboardPicture(const QImage& picture)
{
    if (picture.isNull() || !openClipboard())
        return false;
    ClipboardCloser closer;
    if (!::EmptyClipboard())
        return false;
    const QByteArray dib = packedDibOf(picture);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, SIZE_T(dib.size()));
    if (!memory)
        return false;
    if (void* at = ::GlobalLock(memory)) {
        std::memcpy(at, dib.constData(), size_t(dib.size()));
        ::GlobalUnlock(memory);
    }
    if (!::SetClipboardData(CF_DIB, memory)) {
        ::GlobalFree(memory);
        return false;
    }
    if (picture.format() == QImage::Format_Indexed8) {
        HPALETTE palette = paletteOf(picture);
        if (palette && !::SetClipboardData(CF_PALETTE, palette))
            ::DeleteObject(palette);
    }
    return true;
}

QImage systemClipboardPicture()
{
    if (!::IsClipboardFormatAvailable(CF_DIB) || !openClipboard())
        return {};
    ClipboardCloser closer;
    HGLOBAL memory = ::GetClipboardData(CF_DIB);
    if (!memory)
        return {};
    const SIZE_T size = ::GlobalSize(memory);
    const auto* data = static_cast<const uchar*>(::GlobalLock(memory));
    if (!data)
        return {};
    QImage picture = pictureFromPackedDib(data, qsizetype(size));
    ::GlobalUnlock(memory);
    // An 8-bit picture takes its colours from the clipboard's palette, as the system draws it.
    if (picture.format() == QImage::Format_Indexed8) {
        const QList<QRgb> palette = clipboardPalette();
        if (palette.size() >= picture.colorCount())
            picture.setColorTable(palette);
    }
    return picture;
}

void setClipboardPicture(const QImage& picture)
{
    if (onWindowsPlatform())
        setSystemClipboardPicture(picture);
    else
        QGuiApplication::clipboard()->setImage(picture);
}

QImage clipboardPicture()
{
    return onWindowsPlatform() ? systemClipboardPicture() : toolkitClipboardPicture();
}

#else

void setClipboardPicture(const QImage& picture)
{
    QGuiApplication::clipboard()->setImage(picture);
}

QImage clipboardPicture()
{
    return toolkitClipboardPicture();
}

#endif

}  // namespace mzqplatform
