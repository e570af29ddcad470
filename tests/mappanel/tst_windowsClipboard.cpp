// The system clipboard's pictures on Windows, as other programs put and take them: CF_DIB, the
// CF_BITMAP the system makes of it or another program puts, and CF_PALETTE beside an 8-bit one.
#include <QTest>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <vector>

#include "clipboardPicture.h"
#include "layerPicture.h"

using namespace mzqplatform;

namespace {

// A layer picture: 8 bits, the layer palette, cell (x, y) = x + 3y (mod 256).
QImage layerPicture(int w)
{
    std::vector<uint8_t> cells(size_t(w) * size_t(w));
    for (int i = 0; i < w * w; ++i)
        cells[size_t(i)] = uint8_t(i % w + 3 * (i / w));
    return mzqmap::layerPictureOf(cells.data(), w);
}

struct Clipboard {
    Clipboard() { opened = ::OpenClipboard(nullptr); }
    ~Clipboard()
    {
        if (opened)
            ::CloseClipboard();
    }
    bool opened;
};

// Puts bytes on the clipboard as CF_DIB, as another program would.
void putDib(const QByteArray& dib)
{
    Clipboard open;
    QVERIFY(open.opened);
    QVERIFY(::EmptyClipboard());
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, SIZE_T(dib.size()));
    std::memcpy(::GlobalLock(memory), dib.constData(), size_t(dib.size()));
    ::GlobalUnlock(memory);
    QVERIFY(::SetClipboardData(CF_DIB, memory));
}

QByteArray dibHeader(int w, int h, int bits, int colours)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = w;
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = WORD(bits);
    header.biCompression = BI_RGB;
    header.biClrUsed = DWORD(colours);
    return QByteArray(reinterpret_cast<const char*>(&header), sizeof header);
}

}  // namespace

class TestWindowsClipboard : public QObject {
    Q_OBJECT

private slots:
    // A copy offers the picture as CF_DIB with its palette, and as the CF_BITMAP made of it; the
    // copy comes back with its indices and colours.
    void copyOffersDibBitmapAndPalette()
    {
        const QImage layer = layerPicture(10);
        QVERIFY(setSystemClipboardPicture(layer));
        QVERIFY(::IsClipboardFormatAvailable(CF_DIB));
        QVERIFY(::IsClipboardFormatAvailable(CF_BITMAP));
        QVERIFY(::IsClipboardFormatAvailable(CF_PALETTE));
        {
            Clipboard open;
            QVERIFY(open.opened);
            const auto* header = static_cast<const BITMAPINFOHEADER*>(::GlobalLock(::GetClipboardData(CF_DIB)));
            QVERIFY(header);
            QCOMPARE(int(header->biBitCount), 8);
            QCOMPARE(int(header->biWidth), 10);
            QCOMPARE(int(header->biHeight), 10);  // bottom-up
            QCOMPARE(int(header->biClrUsed), 256);
            ::GlobalUnlock(::GetClipboardData(CF_DIB));
            const auto palette = static_cast<HPALETTE>(::GetClipboardData(CF_PALETTE));
            QCOMPARE(int(::GetPaletteEntries(palette, 0, 0, nullptr)), 256);
            PALETTEENTRY entry{};
            ::GetPaletteEntries(palette, 121, 1, &entry);
            QCOMPARE(qRgb(entry.peRed, entry.peGreen, entry.peBlue), layer.color(121));
        }
        const QImage back = systemClipboardPicture();
        QCOMPARE(back.format(), QImage::Format_Indexed8);
        QCOMPARE(back.colorTable(), layer.colorTable());
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                QCOMPARE(back.pixelIndex(x, y), layer.pixelIndex(x, y));
    }

    // Another program's 8-bit CF_BITMAP with its CF_PALETTE: the palette gives the colours.
    void bitmapWithPaletteFromAnotherProgram()
    {
        const int w = 4;
        std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
        bmi->bmiHeader = {sizeof(BITMAPINFOHEADER), w, -w, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
        for (int i = 0; i < 256; ++i)
            bmi->bmiColors[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
        void* bits = nullptr;
        HBITMAP bitmap = ::CreateDIBSection(nullptr, bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        QVERIFY(bitmap && bits);
        for (int i = 0; i < w * w; ++i)
            static_cast<BYTE*>(bits)[i] = BYTE(16 * i);
        std::vector<BYTE> logical(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
        auto* lp = reinterpret_cast<LOGPALETTE*>(logical.data());
        lp->palVersion = 0x300;
        lp->palNumEntries = 256;
        for (int i = 0; i < 256; ++i)
            lp->palPalEntry[i] = PALETTEENTRY{BYTE(i / 2), BYTE(255 - i), BYTE(i), 0};
        HPALETTE palette = ::CreatePalette(lp);
        {
            Clipboard open;
            QVERIFY(open.opened);
            QVERIFY(::EmptyClipboard());
            QVERIFY(::SetClipboardData(CF_BITMAP, bitmap));
            QVERIFY(::SetClipboardData(CF_PALETTE, palette));
        }
        const QImage pasted = systemClipboardPicture();
        QCOMPARE(pasted.size(), QSize(w, w));
        if (pasted.format() == QImage::Format_Indexed8) {
            for (int i = 0; i < w * w; ++i)
                QCOMPARE(pasted.pixel(i % w, i / w), qRgb((16 * i) / 2, 255 - 16 * i, 16 * i));
        } else {
            // The system gave the bitmap at the display's depth: the colours are the palette's.
            for (int i = 0; i < w * w; ++i)
                QCOMPARE(pasted.pixel(i % w, i / w) & 0xffffff, qRgb((16 * i) / 2, 255 - 16 * i, 16 * i) & 0xffffff);
        }
    }

    // A 24-bit CF_DIB, rows bottom-up and padded: the picture as shown, upright.
    void trueColourDib()
    {
        const int w = 3, h = 2, stride = 12;  // 9 bytes of pixels, 3 of padding
        QByteArray dib = dibHeader(w, h, 24, 0);
        QByteArray pixels(stride * h, '\0');
        for (int row = 0; row < h; ++row)      // stored row 0 is the bottom one
            for (int x = 0; x < w; ++x) {
                const int y = h - 1 - row;
                pixels[row * stride + 3 * x] = char(10 * x + y);      // blue
                pixels[row * stride + 3 * x + 1] = char(100 + x);     // green
                pixels[row * stride + 3 * x + 2] = char(200 + y);     // red
            }
        putDib(dib + pixels);
        const QImage pasted = systemClipboardPicture();
        QCOMPARE(pasted.size(), QSize(w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                QCOMPARE(pasted.pixel(x, y) & 0xffffff, qRgb(200 + y, 100 + x, 10 * x + y) & 0xffffff);
    }

    // Headers that do not describe the bytes there give no picture, whatever they claim.
    void dibThatLiesGivesNothing_data()
    {
        QTest::addColumn<QByteArray>("dib");
        QTest::newRow("shorter than its header") << dibHeader(4, 4, 24, 0).left(20);
        QTest::newRow("pixels missing") << dibHeader(4096, 4096, 24, 0) + QByteArray(16, '\0');
        QTest::newRow("colour table beyond the bytes") << dibHeader(2, 2, 8, 256) + QByteArray(40, '\0');
        QTest::newRow("more colours than 8 bits hold") << dibHeader(2, 2, 8, 100000) + QByteArray(64, '\0');
    }

    void dibThatLiesGivesNothing()
    {
        QFETCH(QByteArray, dib);
        putDib(dib);
        QVERIFY(systemClipboardPicture().isNull());
        QVERIFY(pictureFromPackedDib(reinterpret_cast<const uchar*>(dib.constData()), dib.size()).isNull());
    }
};

QTEST_MAIN(TestWindowsClipboard)
#include "tst_windowsClipboard.moc"
