// Decoding layer images, and converting pasted pictures back into layer pictures.
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "byteGather.h"
#include "layerImage.h"
#include "layerPicture.h"
#include "unitPnlMap.h"

namespace {

// Checks two directions of one conversion: stored layer images decoded into pictures, and pictures
// or BMP bytes turned back into layer images. The helpers build TGA and BMP bytes field by field,
// so expected values do not come from the code under test. Qt Test runs each private slot as a
// test, and a slot whose name ends in _data first fills the rows that its namesake fetches.
// Conversions are entered through raw BMP bytes, through a QImage, or through a TpnlMap whose map
// width has to be set beforehand. A failed conversion shows up as a reason string, or as an error
// picture when it went through the panel.
QByteArray bytesOf(const mzq::TMemoryStream& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.data()), qsizetype(s.size()));
}

void putLE(QByteArray& out, qsizetype at, uint32_t value, int bytes)
{
    // Writes the low byte first, as TGA and BMP headers need: 3080 (0x0C08) in two bytes becomes
    // 08 0C. Bytes are overwritten in place, so the array must already reach at + bytes.
    for (int i = 0; i < bytes; ++i)
        out[at + i] = char(uint8_t(value >> (8 * i)));
}

// A TGA file with an 8-bit colour map of mapLength entries starting at index mapFirst; entry k
// has blue k, green 2k and red 3k.
QByteArray tgaFile(uint8_t descriptor, int w, int h, const QByteArray& pixels, int idLength = 0, int mapFirst = 0,
                   int mapLength = 256, int entryBits = 24)
{
    // The header is 18 bytes, and fields not set below stay zero. Type 1 in both byte 1 and byte 2
    // stands for a colour map that is present and for uncompressed colour-mapped pixels.
    QByteArray out(18, '\0');
    out[0] = char(idLength);
    out[1] = 1;
    out[2] = 1;
    putLE(out, 3, uint32_t(mapFirst), 2);
    putLE(out, 5, uint32_t(mapLength), 2);
    out[7] = char(entryBits);
    putLE(out, 12, uint32_t(w), 2);
    putLE(out, 14, uint32_t(h), 2);
    out[16] = 8;
    out[17] = char(descriptor);
    // The image id lies between the header and the colour map, so a decoder that ignores idLength
    // would read these 'I' bytes as colours.
    out.append(QByteArray(idLength, 'I'));
    for (int k = 0; k < mapLength; ++k) {
        // Only the low 8 bits survive the casts, so the colours wrap: entry 100 has blue 100,
        // green 200 and red 300 - 256 = 44. Tests that compare colours use small entries, where
        // nothing wraps.
        out.append(char(k));
        out.append(char(2 * k));
        out.append(char(3 * k));
        if (entryBits == 32)
            out.append(char(0xFF));
    }
    out.append(pixels);
    return out;
}

QImage decode(const QByteArray& bytes)
{
    return mzqmap::decodeLayerImage(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
}

// The rows of an 8-bit picture, top first, as text of indices.
QStringList indexRows(const QImage& picture)
{
    QStringList rows;
    for (int y = 0; y < picture.height(); ++y) {
        QStringList row;
        for (int x = 0; x < picture.width(); ++x)
            row << QString::number(picture.pixelIndex(x, y));
        rows << row.join(' ');
    }
    return rows;
}

// A w x h picture in format whose pixel (x, y) has the colour colourAt(x, y).
QImage pictureOf(int w, int h, QImage::Format format, const std::function<QRgb(int, int)>& colourAt)
{
    // The format has to hold direct colours, because setPixel takes a table index, not a colour,
    // for indexed pictures. Tests that need an indexed source convert the finished picture
    // afterwards.
    QImage picture(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, colourAt(x, y));
    return picture;
}

// The colours of layerPalette (blue, green, red entries).
QList<QRgb> layerColours()
{
    QList<QRgb> colours;
    for (size_t i = 0; i < 256; ++i) {
        // Three bytes per entry, blue first, while qRgb takes red first; hence the indices 2, 1,
        // 0.
        const uint8_t* entry = mzq::layerPalette.data() + i * 3;
        colours << qRgb(entry[2], entry[1], entry[0]);
    }
    return colours;
}

QRgb grey(int v)
{
    return qRgb(v, v, v);
}

// A hand-made BMP file header and info header followed by pixels.
QByteArray bmpFile(int32_t width, int32_t height, int bitCount, uint32_t clrUsed, const QByteArray& pixels,
                   const char* signature = "BM")
{
    // 54 bytes are the 14-byte file header plus the 40-byte info header. Width and height pass
    // through uint32_t, which keeps the bit pattern of a negative height, so -4 is stored as FC FF
    // FF FF.
    QByteArray out(54, '\0');
    out[0] = signature[0];
    out[1] = signature[1];
    putLE(out, 2, uint32_t(54 + pixels.size()), 4);
    putLE(out, 10, 54, 4);
    putLE(out, 14, 40, 4);
    putLE(out, 18, uint32_t(width), 4);
    putLE(out, 22, uint32_t(height), 4);
    putLE(out, 26, 1, 2);
    putLE(out, 28, uint32_t(bitCount), 2);
    putLE(out, 46, clrUsed, 4);
    // Four bytes per colour table entry, filled with 0x7F so that a conversion which starts
    // reading pixels too early yields cells of 127 instead of the expected ones.
    out.append(QByteArray(qsizetype(clrUsed) * 4, '\x7F'));
    out.append(pixels);
    return out;
}

std::string convertBytes(const QByteArray& bmp, int32_t w, mzq::TMemoryStream& layer)
{
    // The result is the reason for a refusal, and an empty string means that layer now holds the
    // image.
    return mzqmap::layerImageFromBitmapFile(reinterpret_cast<const uint8_t*>(bmp.constData()), bmp.size(), w, layer);
}

// The cells of a layer image, row after row.
QByteArray cellsOf(const mzq::TMemoryStream& layer)
{
    // 786 is the 18-byte TGA header plus 256 colour map entries of 3 bytes; the cells follow
    // directly, top row first.
    return bytesOf(layer).mid(786);
}

// Bounding box of the pixels for which wanted holds.
QRect boxOf(const QImage& picture, const std::function<bool(QColor)>& wanted, const QRect& area)
{
    // A default QRect is null, and uniting it with a 1 x 1 rectangle gives that rectangle, so the
    // box grows from the first match. Without a match it stays empty, which callers can test with
    // isEmpty. QRect's bottom and right are inclusive, hence the <= in both loops.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (wanted(picture.pixelColor(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

class LayerPictureTest : public QObject {
    Q_OBJECT

private slots:
    void rampDecodesToGreysWith121Tinted()
    {
        QByteArray cells;
        // Each cell value occurs once, so the 16 x 16 picture exercises all 256 palette entries.
        // Cell 121, at column 9 of row 7, is the one whose red differs from its green and blue.
        for (int i = 0; i < 256; ++i)
            cells.append(char(i));
        mzq::TMemoryStream image;
        mzq::buildLayerImage(image, 16, reinterpret_cast<const uint8_t*>(cells.constData()));
        const QImage picture = mzqmap::decodeLayerImage(image);
        QCOMPARE(picture.format(), QImage::Format_Indexed8);
        QCOMPARE(picture.size(), QSize(16, 16));
        QCOMPARE(picture.colorCount(), 256);
        for (int i = 0; i < 256; ++i) {
            const int x = i % 16, y = i / 16;  // the first stored row is the top row
            QCOMPARE(picture.pixelIndex(x, y), i);
            QCOMPARE(picture.pixel(x, y), i == 121 ? qRgb(151, 121, 121) : grey(i));
        }
    }

    void decoderOrigins_data()
    {
        QTest::addColumn<int>("descriptor");
        QTest::addColumn<int>("idLength");
        QTest::addColumn<int>("entryBits");
        QTest::addColumn<QStringList>("rows");
        // Stored pixels 1 2 3 / 4 5 6 in every case.
        QTest::newRow("top-left") << 0x20 << 0 << 24 << QStringList{"1 2 3", "4 5 6"};
        // Bit 0x20 of the descriptor means the first stored row is the top one, and bit 0x10 means
        // each row runs from right to left. With neither set, 1 2 3 is the bottom row and so comes
        // second here.
        QTest::newRow("bottom-left") << 0x00 << 0 << 24 << QStringList{"4 5 6", "1 2 3"};
        QTest::newRow("bottom-right") << 0x10 << 0 << 24 << QStringList{"6 5 4", "3 2 1"};
        QTest::newRow("top-right") << 0x30 << 0 << 24 << QStringList{"3 2 1", "6 5 4"};
        QTest::newRow("image id skipped") << 0x20 << 7 << 24 << QStringList{"1 2 3", "4 5 6"};
        // 0x28 is the top-left origin bit 0x20 plus 8 in the low bits, the number of alpha bits
        // per entry. The decoder has to step over the map four bytes at a time to find both the
        // colours and the pixels.
        QTest::newRow("32-bit map entries") << 0x28 << 0 << 32 << QStringList{"1 2 3", "4 5 6"};
    }
    void decoderOrigins()
    {
        QFETCH(int, descriptor);
        QFETCH(int, idLength);
        QFETCH(int, entryBits);
        QFETCH(QStringList, rows);
        const QImage picture = decode(tgaFile(uint8_t(descriptor), 3, 2, QByteArray("\1\2\3\4\5\6", 6), idLength, 0,
                                              256, entryBits));
        QVERIFY(!picture.isNull());
        QCOMPARE(indexRows(picture), rows);
        // Entry 5 is stored as blue 5, green 10, red 15. Checking it as well as the indices shows
        // that the colour map itself was read from the right place after an image id or with wider
        // entries.
        QCOMPARE(picture.color(5), qRgb(15, 10, 5));
    }

    void decoderColourMapOffset()
    {
        // Ten entries starting at index 250 would reach index 259, past the last index an 8-bit
        // pixel can have. The table must still end up with 256 colours, and pixel 0xFB (251) must
        // take the second stored entry: blue 1, green 2, red 3.
        const QImage picture = decode(tgaFile(0x20, 2, 1, QByteArray("\x01\xFB", 2), 0, 250, 10));
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.colorCount(), 256);
        QCOMPARE(picture.pixel(0, 0), qRgb(0, 0, 0));   // index 1 has no entry
        QCOMPARE(picture.pixel(1, 0), qRgb(3, 2, 1));   // index 251 is entry 1
    }

    void decoderRefuses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = tgaFile(0x20, 3, 2, QByteArray(6, '\1'));
        // The unpatched file must decode, otherwise every row below would pass for the wrong
        // reason. Each row then differs from it in one respect, so a refusal can be traced to that
        // respect.
        QVERIFY(!decode(good).isNull());
        auto patched = [&](int at, char value) {
            QByteArray b = good;
            b[at] = value;
            return b;
        };
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header cut short") << good.left(17);
        QTest::newRow("no colour map") << patched(1, 0);
        QTest::newRow("true-colour image") << patched(2, 2);
        QTest::newRow("run-length coded") << patched(2, 9);
        QTest::newRow("16 bits per pixel") << patched(16, 16);
        QTest::newRow("16-bit map entries") << patched(7, 16);
        QTest::newRow("interleaved rows") << patched(17, char(0x60));
        // Clearing the low byte is enough, as the high bytes of width 3 and height 2 are already
        // zero.
        QTest::newRow("width 0") << patched(12, 0);
        QTest::newRow("height 0") << patched(14, 0);
        QTest::newRow("last pixel missing") << good.left(good.size() - 1);
        QTest::newRow("colour map cut short") << good.left(18 + 100);
        QByteArray huge = good;
        // The two sizes multiply to 4,294,836,225, which as a signed 32-bit number would be
        // -131,071. A length check done in that type would let the file through, so this row
        // guards the width of the arithmetic as well as the check.
        putLE(huge, 12, 0xFFFF, 2);
        putLE(huge, 14, 0xFFFF, 2);
        QTest::newRow("65535 x 65535 announced, 6 pixels there") << huge;
    }
    void decoderRefuses()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(decode(bytes).isNull());
    }

    // The bitmap files the conversion reads: Qt's writer for 24 bits, ours for 32 (B = 4).
    void bitmapFiles_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<int>("bitCount");
        QTest::addColumn<int>("rowBytes");
        // BMP rows are padded to a multiple of 4 bytes: 8 x 3 = 24 needs nothing, while 1026 x 3 =
        // 3078 grows to 3080. Rows of 32-bit pixels need no padding, so 5 pixels take 20 bytes.
        QTest::newRow("24-bit, width 8") << QImage(8, 8, QImage::Format_RGB888) << 24 << 24;
        QTest::newRow("24-bit, width 1026, 2 bytes padding")
            << QImage(1026, 1026, QImage::Format_RGB888) << 24 << 3080;
        QTest::newRow("32-bit") << QImage(5, 5, QImage::Format_RGB32) << 32 << 20;
        QTest::newRow("32-bit with alpha") << QImage(5, 5, QImage::Format_ARGB32) << 32 << 20;
        QTest::newRow("16 bits per channel, as 32-bit") << QImage(5, 5, QImage::Format_RGBA64) << 32 << 20;
    }
    void bitmapFiles()
    {
        QFETCH(QImage, picture);
        QFETCH(int, bitCount);
        QFETCH(int, rowBytes);
        picture.fill(Qt::gray);
        const QByteArray bmp = mzqmap::bitmapFileOf(picture);
        QCOMPARE(bmp.left(2), QByteArray("BM"));
        // Offset 28 holds the bit count; its low byte is sufficient for 24 and 32.
        QCOMPARE(uint8_t(bmp[28]), uint8_t(bitCount));
        QCOMPARE(bmp.mid(46, 4), QByteArray(4, '\0'));  // no colour table
        QCOMPARE(bmp.size(), 54 + qsizetype(rowBytes) * picture.height());
    }

    void convertsGreyPictureRowsAsOnScreen_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("24-bit") << int(QImage::Format_RGB888);
        QTest::newRow("32-bit") << int(QImage::Format_RGB32);
        QTest::newRow("32-bit with alpha") << int(QImage::Format_ARGB32);
        QTest::newRow("16 bits per channel") << int(QImage::Format_RGBX64);
        QTest::newRow("8-bit grey") << int(QImage::Format_Grayscale8);
    }
    void convertsGreyPictureRowsAsOnScreen()
    {
        QFETCH(int, format);
        TpnlMap pnl;
        // Must come before convertBitmap, which compares the pasted width with it; without this
        // call the panel would answer with an error picture.
        pnl.setMapWidth(8);
        // y * 8 + x * 3 gives 64 different values from 0 to 77, so a flipped, mirrored or shifted
        // result cannot match. Grey has the same value in all channels, which makes the expected
        // cell the same for each format, including the grey one.
        const QImage pasted = pictureOf(8, 8, QImage::Format(format), [](int x, int y) { return grey(y * 8 + x * 3); });
        QImage result;
        pnl.convertBitmap(pasted, result);
        QCOMPARE(result.format(), QImage::Format_Indexed8);
        QCOMPARE(result.size(), QSize(8, 8));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                QCOMPARE(result.pixelIndex(x, y), y * 8 + x * 3);
        QCOMPARE(result.colorTable(), layerColours());
    }

    // Each stored row of 3,078 bytes is followed by 2 bytes of padding; the last column still counts.
    void convertsWidth1026WithRowPadding()
    {
        TpnlMap pnl;
        pnl.setMapWidth(1026);
        // Red and green are constant at 200 and 100 while blue varies, so taking the wrong byte of
        // a pixel is noticed. The & 0xFF keeps the value in a byte: at 1025, 1025 the sum is
        // 20500, which gives 20.
        auto blueAt = [](int x, int y) { return (x * 7 + y * 13) & 0xFF; };
        const QImage pasted =
            pictureOf(1026, 1026, QImage::Format_RGB888, [&](int x, int y) { return qRgb(200, 100, blueAt(x, y)); });
        QImage result;
        pnl.convertBitmap(pasted, result);
        QCOMPARE(result.size(), QSize(1026, 1026));
        for (int y = 0; y < 1026; ++y) {
            const uchar* row = result.constScanLine(y);
            for (int x = 0; x < 1026; ++x) {
                // A plain comparison with QFAIL on the first difference avoids more than a million
                // QCOMPARE calls and still names the failing cell.
                if (row[x] != blueAt(x, y))
                    QFAIL(qPrintable(QString("cell %1,%2 is %3").arg(x).arg(y).arg(row[x])));
            }
        }
    }

    // B = 4: only the first byte of each pixel is taken; no padding.
    void convertsA32BitBitmapStream()
    {
        QByteArray pixels;
        for (int r = 0; r < 3; ++r)            // stored rows: bottom first
            for (int x = 0; x < 3; ++x)
                pixels.append(char(10 * r + x)).append("\xAA\xBB\xCC", 3);
        mzq::TMemoryStream layer;
        QCOMPARE(convertBytes(bmpFile(3, 3, 32, 0, pixels), 3, layer), std::string());
        QCOMPARE(layer.size(), 786 + 9);
        QCOMPARE(cellsOf(layer), QByteArray("\x14\x15\x16\x0A\x0B\x0C\x00\x01\x02", 9));
    }

    // 24-bit rows with a colour table before them: the pixels start at 54 + 4 x biClrUsed.
    void colourTableIsSkipped()
    {
        QByteArray pixels;
        // Two pixels take 6 bytes, and the last append pads the row to 8. With three table entries
        // the pixels start at 54 + 12 = 66. The stored rows hold 1 5 and 2 6, which come out in
        // reverse order as 2 6 1 5.
        for (int r = 0; r < 2; ++r)
            pixels.append(char(1 + r)).append("\0\0", 2).append(char(5 + r)).append("\0\0", 2).append("\0\0", 2);
        mzq::TMemoryStream layer;
        QCOMPARE(convertBytes(bmpFile(2, 2, 24, 3, pixels), 2, layer), std::string());
        QCOMPARE(cellsOf(layer), QByteArray("\x02\x06\x01\x05", 4));
    }

    void convertsColoursByTheirBlue_data()
    {
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<int>("cell");
        // Colours are not weighted into a grey value: the blue channel alone becomes the cell, so
        // full red and full green both end as 0.
        QTest::newRow("pure red") << qRgb(255, 0, 0) << 0;
        QTest::newRow("pure green") << qRgb(0, 255, 0) << 0;
        QTest::newRow("tinted 121") << qRgb(151, 121, 121) << 121;
        QTest::newRow("white") << qRgb(255, 255, 255) << 255;
    }
    void convertsColoursByTheirBlue()
    {
        QFETCH(QRgb, colour);
        QFETCH(int, cell);
        TpnlMap pnl;
        pnl.setMapWidth(4);
        // Both formats are run because they lead to different pixel steps, 3 bytes for RGB888 and
        // 4 for RGB32.
        for (QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGB32}) {
            QImage pasted(4, 4, format);
            pasted.fill(colour);
            QImage result;
            pnl.convertBitmap(pasted, result);
            QCOMPARE(result.size(), QSize(4, 4));
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    QCOMPARE(result.pixelIndex(x, y), cell);
        }
    }

    // A layer picture shown in its own colours and pasted back gives the same cells.
    void layerPictureRoundTrips()
    {
        QByteArray cells;
        for (int i = 0; i < 256; ++i)
            cells.append(char(255 - i));
        mzq::TMemoryStream image;
        mzq::buildLayerImage(image, 16, reinterpret_cast<const uint8_t*>(cells.constData()));
        const QImage shown = mzqmap::decodeLayerImage(image);
        TpnlMap pnl;
        pnl.setMapWidth(16);
        QImage result;
        // The round trip works because blue equals the index in each palette entry, also in the
        // tinted one: cell 121 is shown as 151, 121, 121 and read back from its blue.
        pnl.convertBitmap(shown.convertToFormat(QImage::Format_RGB32), result);
        QCOMPARE(result, shown);
    }

    // The picture made straight from the cells is the one their layer image decodes to.
    void layerPictureIsTheDecodedLayerImage()
    {
        for (const int32_t w : {1, 5, 16}) {
            QByteArray cells;
            // Starting at 121 puts the tinted entry into the picture even for w = 1. Later values
            // wrap at 256: cell 20 is 140 + 121 = 261, stored as 5.
            for (int32_t i = 0; i < w * w; ++i)
                cells.append(char(i * 7 + 121));
            const auto* bytes = reinterpret_cast<const uint8_t*>(cells.constData());
            mzq::TMemoryStream image;
            mzq::buildLayerImage(image, w, bytes);
            const QImage decoded = mzqmap::decodeLayerImage(image);
            const QImage made = mzqmap::layerPictureOf(bytes, w);
            QCOMPARE(made.format(), decoded.format());
            QCOMPARE(made.colorTable(), decoded.colorTable());
            QCOMPARE(made, decoded);
        }
        const uint8_t cell = 0;
        // Only one cell exists behind the pointer, so these widths have to be refused before any
        // cell is read. 65536 is one more than a 16-bit TGA width can hold.
        for (const int32_t w : {0, -1, 65536})
            QVERIFY(mzqmap::layerPictureOf(&cell, w).isNull());
    }

    // Reading the picture's own scanlines gives what writing and reading its BMP file gives: the
    // same cells, or the same reason, for every true-colour format (premultiplied and deeper ones
    // through the 32-bit conversion) and for widths around the 16-pixel steps of the fast copy.
    void pictureReadsAsItsBitmapFile_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("mapWidth");
        const QImage::Format formats[] = {QImage::Format_RGB888,
                                          QImage::Format_BGR888,
                                          QImage::Format_RGB32,
                                          QImage::Format_ARGB32,
                                          QImage::Format_ARGB32_Premultiplied,
                                          QImage::Format_RGBX8888,
                                          QImage::Format_RGBA8888,
                                          QImage::Format_RGBA8888_Premultiplied,
                                          QImage::Format_RGB666,
                                          QImage::Format_RGBA64,
                                          QImage::Format_Indexed8,
                                          QImage::Format_Grayscale8,
                                          QImage::Format_RGB16,
                                          QImage::Format_Mono};
        for (const QImage::Format format : formats) {
            for (const int w : {1, 16, 17, 18, 33, 50}) {
                QTest::addRow("format %d, %d x %d", int(format), w, w) << int(format) << w << w << w;
            }
            // These two rows are meant to fail, one by width and one by height, so that the
            // reasons are compared as well as the cells. In both, the streams are expected to
            // match by staying empty.
            QTest::addRow("format %d, W 18 for 17", int(format)) << int(format) << 17 << 17 << 18;
            QTest::addRow("format %d, 18 x 17", int(format)) << int(format) << 18 << 17 << 18;
        }
    }
    void pictureReadsAsItsBitmapFile()
    {
        QFETCH(int, format);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, mapWidth);
        QImage picture = pictureOf(w, h, QImage::Format_ARGB32, [](int x, int y) {
            // Alpha runs from 0x40 to 0xBF, so no pixel is fully opaque or fully clear, and
            // premultiplied formats round their colours. A route that treated alpha differently
            // from the other would give different cells.
            return qRgba((x * 31 + y) & 0xFF, (y * 17) & 0xFF, (x * 7 + y * 13) & 0xFF, 0x40 + ((x + y) & 0x7F));
        });
        // Converted once, before the two routes part, so whatever the target format loses is lost
        // for both. The test compares the routes with each other and not with the colours above.
        picture = picture.convertToFormat(QImage::Format(format));
        mzq::TMemoryStream direct, viaFile;
        const std::string directProblem = mzqmap::layerImageFromPicture(picture, mapWidth, direct);
        const std::string fileProblem = convertBytes(mzqmap::bitmapFileOf(picture), mapWidth, viaFile);
        QCOMPARE(QString::fromStdString(directProblem), QString::fromStdString(fileProblem));
        // Compares the complete streams, header and colour map included, not just the cells.
        QCOMPARE(bytesOf(direct), bytesOf(viaFile));
    }

    void nullPictureIsNoBitmap()
    {
        mzq::TMemoryStream layer;
        QCOMPARE(QString::fromStdString(mzqmap::layerImageFromPicture(QImage(), 4, layer)),
                 QString("Doesn't appear to be a bitmap"));
        QCOMPARE(layer.size(), 0);
    }

    // The way back from a shown picture: an indexed picture's indices are its cells whatever its
    // colours, any other picture converts as a pasted one; the checks and reasons are the same.
    void shownPictureGivesItsCells()
    {
        QImage indexed(5, 5, QImage::Format_Indexed8);
        QList<QRgb> colours;
        for (int i = 0; i < 256; ++i)
            colours << qRgb(i, 0, 255 - i);  // blue is not the index
        indexed.setColorTable(colours);
        QByteArray cells;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 5; ++x) {
                // Values run from 0 to 24 * 9 = 216, so they fit a byte without wrapping and can
                // be compared directly. With the table above, a cell wrongly taken from blue would
                // be 255 minus the index.
                indexed.setPixel(x, y, uint((y * 5 + x) * 9));
                cells.append(char((y * 5 + x) * 9));
            }
        }
        mzq::TMemoryStream layer, expected;
        QCOMPARE(QString::fromStdString(mzqmap::layerImageFromShownPicture(indexed, 5, layer)), QString());
        mzq::buildLayerImage(expected, 5, reinterpret_cast<const uint8_t*>(cells.constData()));
        QCOMPARE(bytesOf(layer), bytesOf(expected));

        // Once converted to RGB32 the indices are gone, so both functions have to work from blue:
        // the pixel that was index 0 has blue 255 and gives cell 255. The two streams must
        // therefore agree with each other, though not with the first one.
        const QImage rgb = indexed.convertToFormat(QImage::Format_RGB32);
        mzq::TMemoryStream shown, pasted;
        QCOMPARE(QString::fromStdString(mzqmap::layerImageFromShownPicture(rgb, 5, shown)), QString());
        QCOMPARE(QString::fromStdString(mzqmap::layerImageFromPicture(rgb, 5, pasted)), QString());
        QCOMPARE(bytesOf(shown), bytesOf(pasted));

        const struct {
            QImage picture;
            int32_t w;
            const char* reason;
        } refused[] = {
            {indexed, 6, "Expected width 6px"},
            {indexed, 0, "Expected width 0px"},
            {indexed.copy(0, 0, 5, 4), 5, "Height does not match width"},
            {QImage(), 5, "Doesn't appear to be a bitmap"},
        };
        for (const auto& c : refused) {
            mzq::TMemoryStream untouched;
            QCOMPARE(QString::fromStdString(mzqmap::layerImageFromShownPicture(c.picture, c.w, untouched)),
                     QString(c.reason));
            QCOMPARE(untouched.size(), 0);
        }
    }

    // Every count up to past two vector steps, from a block that ends at the last byte wanted
    // (the sanitizer build catches a read beyond it).
    void gatherBytesTakesEveryStepthByte()
    {
        for (const int step : {3, 4}) {
            for (int64_t count = 0; count <= 40; ++count) {
                // The last byte wanted lies at (count - 1) * step, so 2 bytes at step 3 need a
                // block of 4, not 6. A copy that loads whole pixels at the end would run past this
                // block. Count 0 gets its own case, as the formula would go negative.
                const size_t size = count == 0 ? 0 : size_t((count - 1) * step + 1);
                std::unique_ptr<uint8_t[]> from(new uint8_t[size]);
                for (size_t i = 0; i < size; ++i)
                    from[i] = uint8_t(i * 37 + 11);
                // One element more than needed, preset to 0xEE, so that a write past the end
                // changes a byte the test can look at.
                std::vector<uint8_t> to(size_t(count) + 1, 0xEE);
                mzqmap::gatherBytes(from.get(), step, count, to.data());
                for (int64_t i = 0; i < count; ++i)
                    QCOMPARE(to[size_t(i)], from[size_t(i * step)]);
                QCOMPARE(to[size_t(count)], uint8_t(0xEE));  // nothing written past the end
            }
        }
    }

    // The checks in their order: signature, width, height (then the pixel size).
    void conversionErrorsInOrder_data()
    {
        QTest::addColumn<QByteArray>("bmp");
        QTest::addColumn<int>("w");
        QTest::addColumn<QString>("problem");
        // 64 bytes, enough for 4 x 4 pixels of 32 bits, so the rows with such a header fail on the
        // field they change and not on missing pixels.
        const QByteArray pixels(4 * 4 * 4, '\x10');
        QTest::newRow("empty stream") << QByteArray() << 4 << "Doesn't appear to be a bitmap";
        QTest::newRow("one byte") << QByteArray("B") << 4 << "Doesn't appear to be a bitmap";
        QTest::newRow("not BM, wrong width too") << bmpFile(5, 9, 32, 0, pixels, "MB") << 4
                                                 << "Doesn't appear to be a bitmap";
        QTest::newRow("one wider, height not looked at") << bmpFile(5, 9, 32, 0, pixels) << 4 << "Expected width 4px";
        QTest::newRow("width shows W, not the pasted width") << bmpFile(3, 3, 32, 0, pixels) << 4
                                                             << "Expected width 4px";
        QTest::newRow("mapWidth never set") << bmpFile(4, 4, 32, 0, pixels) << 0 << "Expected width 0px";
        QTest::newRow("W x (W - 1)") << bmpFile(4, 3, 32, 0, pixels) << 4 << "Height does not match width";
        // A negative height marks a BMP whose rows are stored from the top down. It is compared
        // with its sign, so -4 does not match a width of 4 and the file is refused.
        QTest::newRow("top-down") << bmpFile(4, -4, 32, 0, pixels) << 4 << "Height does not match width";
        QTest::newRow("4 bits per pixel") << bmpFile(4, 4, 4, 0, pixels) << 4 << "Expected at least 8 bits per pixel";
    }
    void conversionErrorsInOrder()
    {
        QFETCH(QByteArray, bmp);
        QFETCH(int, w);
        QFETCH(QString, problem);
        mzq::TMemoryStream layer;
        // Earlier content makes it visible that a refused conversion neither clears the stream nor
        // writes part of an image to it.
        layer.write("keep", 4);
        QCOMPARE(QString::fromStdString(convertBytes(bmp, w, layer)), problem);
        QCOMPARE(bytesOf(layer), QByteArray("keep"));
    }

    // Missing bytes at the end of the rows read as zero; nothing beyond the file is read.
    void truncatedBitmapReadsZeros()
    {
        QByteArray pixels;
        for (int i = 0; i < 4 * 3; ++i)
            pixels.append(char(0x40 + i));
        mzq::TMemoryStream layer;
        // Seven bytes, 0x40 to 0x46, remain of the 48 that four rows need. Blue is every third
        // byte, so the bottom row finds 0x40, 0x43 and 0x46 and its fourth cell is missing. The
        // conversion still reports success.
        QCOMPARE(convertBytes(bmpFile(4, 4, 24, 0, pixels.left(7)), 4, layer), std::string());
        // Stored row 0 (the bottom row) has its first two pixels and one byte of the third.
        QCOMPARE(cellsOf(layer), QByteArray(12, '\0') + QByteArray("\x40\x43\x46\x00", 4));
    }

    void panelErrorPictures_data()
    {
        QTest::addColumn<int>("mapWidth");
        QTest::addColumn<QSize>("pastedSize");
        QTest::addColumn<QString>("message");
        QTest::newRow("one wider") << 8 << QSize(9, 8) << "Expected width 8px";
        QTest::newRow("one lower") << 8 << QSize(8, 7) << "Height does not match width";
        QTest::newRow("mapWidth never set") << -1 << QSize(8, 8) << "Expected width 0px";
    }
    void panelErrorPictures()
    {
        QFETCH(int, mapWidth);
        QFETCH(QSize, pastedSize);
        QFETCH(QString, message);
        TpnlMap pnl;
        // A row with -1 skips the call, leaving the panel at its initial width, which the expected
        // message shows as 0.
        if (mapWidth >= 0)
            pnl.setMapWidth(mapWidth);
        QImage pasted(pastedSize, QImage::Format_RGB888);
        pasted.fill(Qt::gray);
        QImage result;
        pnl.convertBitmap(pasted, result);
        QCOMPARE(result, conversionErrorPictureWith(message));
    }

    void errorPictureBackground()
    {
        const QImage background = QImage::fromData(conversionErrorPicture(), "PNG");
        QCOMPARE(background.size(), QSize(601, 601));
        QCOMPARE(background.format(), QImage::Format_Indexed8);
        QVERIFY(background.colorCount() <= 8);
        auto dark = [](QColor c) { return c.value() < 128; };
        // The dark words form two lines, so each half of the picture is measured on its own; a
        // single box would not show whether the gap between them moved. Value is the largest
        // channel, so strong red does not count as dark.
        QCOMPARE(boxOf(background, dark, QRect(0, 0, 601, 300)), QRect(QPoint(139, 247), QPoint(461, 285)));
        QCOMPARE(boxOf(background, dark, QRect(0, 300, 601, 301)), QRect(QPoint(221, 317), QPoint(382, 355)));
        QCOMPARE(background.pixelColor(0, 0), QColor(Qt::white));
        // A point in the area below the words, where the message is drawn later, has to be blank
        // in the background.
        QCOMPARE(background.pixelColor(300, 500), QColor(Qt::white));
    }

    void errorPictureWithMessage()
    {
        const QImage picture = conversionErrorPictureWith("Height does not match width");
        QCOMPARE(picture.size(), QSize(601, 601));
        QCOMPARE(picture.depth(), 24);
        QCOMPARE(picture.format(), QImage::Format_RGB888);
        auto red = [](QColor c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; };
        const QRect text = boxOf(picture, red, picture.rect());
        QVERIFY(!text.isEmpty());
        // Ranges instead of exact positions, because the outline of the text depends on the font
        // that is available. 300 is the middle column of a 601-pixel picture.
        QVERIFY2(text.top() >= 440 && text.top() < 460, qPrintable(QString::number(text.top())));
        QVERIFY2(qAbs(text.center().x() - 300) <= 3, qPrintable(QString::number(text.center().x())));
        // The words stay as they are in the background.
        auto dark = [](QColor c) { return c.value() < 128; };
        QCOMPARE(boxOf(picture, dark, QRect(0, 0, 601, 300)), QRect(QPoint(139, 247), QPoint(461, 285)));
    }
};

QTEST_MAIN(LayerPictureTest)
#include "tst_layerPicture.moc"
