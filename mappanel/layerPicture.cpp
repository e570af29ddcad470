// Decoding layer images, writing BMP files and converting their pixels back into layers.
#include "layerPicture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QColor>
#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include "bmpWhole.h"
#include "byteGather.h"
#include "layerImage.h"
#include "littleEndian.h"

namespace mzqmap {

namespace {

// An 8-bit picture whose pixels live in a buffer taken as the game's images are (huge pages for a
// large one): on a virtual machine the first touch of fresh 4 KiB pages costs many times more than
// filling them, and a map picture is filled once, whole. Null when the memory cannot be had.
QImage indexed8ForFill(int width, int height)
{
    const qsizetype bytesPerLine = (qsizetype(width) + 3) / 4 * 4;
    if (width <= 0 || height <= 0)
        return {};
    auto buffer = std::make_unique<mzq::TMemoryStream>();
    try {
        buffer->setSizeForFill(int64_t(bytesPerLine) * height);
    } catch (const mzq::EOutOfMemory&) {
        return {};
    }
    uint8_t* pixels = buffer->data();
    return QImage(
        pixels, width, height, bytesPerLine, QImage::Format_Indexed8,
        [](void* owner) { delete static_cast<mzq::TMemoryStream*>(owner); }, buffer.release());
}

// Little-endian reads from a byte block; bytes past the end count as zero.
class ByteReader {
public:
    ByteReader(const uint8_t* data, int64_t size) : Fdata(data), Fsize(data ? size : 0) {}
    uint8_t u8(uint64_t at) const { return at < uint64_t(Fsize) ? Fdata[at] : 0; }
    uint16_t u16(uint64_t at) const { return mzq::le::u16(bytes<2>(at).data()); }
    uint32_t u32(uint64_t at) const { return mzq::le::u32(bytes<4>(at).data()); }
    int64_t size() const { return Fsize; }

private:
    template <int N>
    std::array<uint8_t, N> bytes(uint64_t at) const
    {
        std::array<uint8_t, N> b{};
        for (int i = 0; i < N; ++i)
            b[size_t(i)] = u8(at + uint64_t(i));
        return b;
    }

    const uint8_t* Fdata;
    int64_t Fsize;
};

// TGA header fields (offsets into the 18-byte header).
constexpr int kTgaIdLength = 0, kTgaMapType = 1, kTgaImageType = 2, kTgaMapFirst = 3, kTgaMapLength = 5,
              kTgaMapEntryBits = 7, kTgaWidth = 12, kTgaHeight = 14, kTgaPixelBits = 16, kTgaDescriptor = 17;
constexpr uint8_t kTgaRightToLeft = 0x10, kTgaTopDown = 0x20, kTgaInterleave = 0xC0;

// BMP header fields.
constexpr uint16_t kBmpSignature = 0x4D42;  // "BM" read as one little-endian 16-bit value
constexpr int kBmpFileHeaderSize = 14, kBmpInfoHeaderSize = 40;
constexpr int kBmpWidth = 18, kBmpHeight = 22, kBmpBitCount = 28, kBmpClrUsed = 46;

void putLE(QByteArray& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char(uint8_t(value >> (8 * i))));
}

// The size of the BMP file writeTrueColourBitmap makes; 0 when it would not fit the file's 32-bit
// size field.
// Bytes of one stored row: the pixels padded to a multiple of 4.
uint64_t trueColourStride(const QImage& picture, int bytesPerPixel)
{
    return (uint64_t(uint32_t(picture.width())) * uint64_t(bytesPerPixel) + 3) / 4 * 4;
}

uint64_t trueColourBitmapSize(const QImage& picture, int bytesPerPixel)
{
    const uint64_t fileSize =
        kBmpFileHeaderSize + kBmpInfoHeaderSize + trueColourStride(picture, bytesPerPixel) * uint32_t(picture.height());
    return fileSize > uint64_t(std::numeric_limits<int32_t>::max()) ? 0 : fileSize;
}

// Bytes per pixel of the BMP file a true-colour picture is written as.
int trueColourBytesPerPixel(const QImage& picture)
{
    return picture.depth() >= 32 ? 4 : 3;
}

// A BI_RGB BMP file of picture with 24 or 32 bits per pixel: blue, green, red (and alpha), rows
// bottom first, each padded to a multiple of 4 bytes. Written into a buffer sized once.
QByteArray writeTrueColourBitmap(const QImage& picture, int bytesPerPixel)
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    if (argb.isNull())
        return {};
    const uint64_t fileSize = trueColourBitmapSize(argb, bytesPerPixel);
    if (fileSize == 0)
        return {};
    const uint32_t width = uint32_t(argb.width()), height = uint32_t(argb.height());
    const uint64_t stride = trueColourStride(argb, bytesPerPixel);
    const uint64_t pixelBytes = stride * height;
    QByteArray out;
    out.reserve(qsizetype(fileSize));
    putLE(out, kBmpSignature, 2);
    putLE(out, uint32_t(fileSize), 4);
    putLE(out, 0, 4);  // reserved
    putLE(out, kBmpFileHeaderSize + kBmpInfoHeaderSize, 4);
    putLE(out, kBmpInfoHeaderSize, 4);
    putLE(out, width, 4);
    putLE(out, height, 4);  // positive: bottom row first
    putLE(out, 1, 2);       // planes
    putLE(out, uint32_t(bytesPerPixel * 8), 2);
    putLE(out, 0, 4);  // BI_RGB
    putLE(out, uint32_t(pixelBytes), 4);
    putLE(out, uint32_t(argb.dotsPerMeterX()), 4);
    putLE(out, uint32_t(argb.dotsPerMeterY()), 4);
    putLE(out, 0, 4);  // colours used
    putLE(out, 0, 4);  // colours important
    const qsizetype headerSize = out.size();
    out.resize(qsizetype(fileSize), '\0');  // the padding bytes stay zero
    auto* pixels = reinterpret_cast<uint8_t*>(out.data() + headerSize);
    for (uint32_t r = 0; r < height; ++r) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(int(height - 1 - r)));
        uint8_t* to = pixels + uint64_t(r) * stride;
        for (uint32_t x = 0; x < width; ++x, to += bytesPerPixel) {
            const QRgb p = row[x];
            to[0] = uint8_t(qBlue(p));
            to[1] = uint8_t(qGreen(p));
            to[2] = uint8_t(qRed(p));
            if (bytesPerPixel == 4)
                to[3] = uint8_t(qAlpha(p));
        }
    }
    return out;
}

// Where the blue component of a pixel lies, for the formats whose scanlines hold it as the
// 32-bit ARGB conversion would give it.
struct BlueByte {
    int bytesPerPixel = 0;
    int offset = 0;
};

BlueByte blueByteOf(QImage::Format format)
{
    constexpr int kBlueOfArgbWord = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 0 : 3;
    switch (format) {
    case QImage::Format_RGB888:
        return {3, 2};
    case QImage::Format_BGR888:
        return {3, 0};
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return {4, kBlueOfArgbWord};
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
        return {4, 2};
    case QImage::Format_Grayscale8:
        return {1, 0};  // grey v is the colour (v, v, v)
    default:
        return {};  // premultiplied, fewer bits per component, or deeper: converted first
    }
}

void copyBlueBytes(const QImage& picture, BlueByte blue, uint8_t* cells)
{
    const int w = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* from = picture.constScanLine(y) + blue.offset;
        gatherBytes(from, blue.bytesPerPixel, w, cells + int64_t(y) * w);
    }
}

// The layer palette as a colour table.
const QList<QRgb>& layerColours()
{
    static const QList<QRgb> colours = [] {
        QList<QRgb> table(256);
        for (qsizetype i = 0; i < 256; ++i) {
            const uint8_t* entry = mzq::layerPalette.data() + i * 3;  // blue, green, red
            table[i] = qRgb(entry[2], entry[1], entry[0]);
        }
        return table;
    }();
    return colours;
}

}  // namespace

QImage decodeLayerImage(const uint8_t* data, int64_t size)
{
    const ByteReader in(data, size);
    if (in.size() < 18)
        return {};
    const uint32_t mapEntryBits = in.u8(kTgaMapEntryBits);
    const uint8_t descriptor = in.u8(kTgaDescriptor);
    if (in.u8(kTgaMapType) != 1 || in.u8(kTgaImageType) != 1 || in.u8(kTgaPixelBits) != 8 ||
        (mapEntryBits != 24 && mapEntryBits != 32) || (descriptor & kTgaInterleave) != 0)
        return {};
    const int width = in.u16(kTgaWidth), height = in.u16(kTgaHeight);
    if (width == 0 || height == 0)
        return {};
    const uint32_t mapFirst = in.u16(kTgaMapFirst), mapLength = in.u16(kTgaMapLength);
    const uint64_t entryBytes = mapEntryBits / 8;
    const uint64_t mapStart = 18 + uint64_t(in.u8(kTgaIdLength));
    const uint64_t pixelStart = mapStart + mapLength * entryBytes;
    const uint64_t pixelCount = uint64_t(width) * uint64_t(height);
    if (pixelStart + pixelCount > uint64_t(in.size()))
        return {};

    QList<QRgb> colours(256, qRgb(0, 0, 0));
    for (uint32_t k = 0; k < mapLength && mapFirst + k < 256; ++k) {
        const uint64_t at = mapStart + k * entryBytes;  // blue, green, red (, alpha)
        colours[qsizetype(mapFirst + k)] = qRgb(in.u8(at + 2), in.u8(at + 1), in.u8(at));
    }
    QImage picture = indexed8ForFill(width, height);
    if (picture.isNull())
        return {};
    picture.setColorTable(colours);
    const bool topDown = descriptor & kTgaTopDown, rightToLeft = descriptor & kTgaRightToLeft;
    for (int row = 0; row < height; ++row) {
        const uint8_t* source = data + pixelStart + uint64_t(row) * uint64_t(width);
        uchar* line = picture.scanLine(topDown ? row : height - 1 - row);
        if (rightToLeft) {
            for (int x = 0; x < width; ++x)
                line[width - 1 - x] = source[x];
        } else {
            std::memcpy(line, source, size_t(width));
        }
        // The ends of the lines too: the buffer may reuse freed memory, which is not zero.
        std::memset(line + width, 0, size_t(picture.bytesPerLine() - width));
    }
    return picture;
}

QImage decodeLayerImage(const mzq::TMemoryStream& image)
{
    return decodeLayerImage(image.data(), image.size());
}

QImage layerPictureOf(const uint8_t* cells, int32_t w)
{
    if (w <= 0 || w > 0xFFFF)
        return {};
    QImage picture(w, w, QImage::Format_Indexed8);  // built again and again: malloc keeps it warm
    if (picture.isNull())
        return {};
    picture.setColorTable(layerColours());
    for (int y = 0; y < w; ++y)
        std::memcpy(picture.scanLine(y), cells + int64_t(y) * w, size_t(w));
    return picture;
}

bool isTakenUnchangedOnPaste(const QImage& picture, int32_t w)
{
    return hasLayerPalette(picture) && w > 0 && picture.width() == w && picture.height() == w;
}

bool hasLayerPalette(const QImage& picture)
{
    return picture.format() == QImage::Format_Indexed8 && picture.colorTable() == layerColours();
}

namespace {

// Pictures whose pixels are indices into their colour table, read as such.
bool keepsIndices(const QImage& picture)
{
    return picture.format() == QImage::Format_Indexed8;
}

}  // namespace

QByteArray bitmapFileOf(const QImage& picture)
{
    if (picture.isNull())
        return {};
    if (!keepsIndices(picture))
        return writeTrueColourBitmap(picture, trueColourBytesPerPixel(picture));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "BMP"))
        return {};
    return out;
}

std::string expectedWidthText(int32_t w)
{
    return "Expected width " + std::to_string(w) + "px";
}

std::string layerImageFromBitmapFile(const uint8_t* bmp, int64_t size, int32_t w, mzq::TMemoryStream& layer)
{
    const ByteReader in(bmp, size);
    if (in.size() < 2 || in.u16(0) != kBmpSignature)
        return kNotABitmap;
    const uint64_t pixelStart = kBmpFileHeaderSize + kBmpInfoHeaderSize + 4 * uint64_t(in.u32(kBmpClrUsed));
    const int32_t biWidth = int32_t(in.u32(kBmpWidth));
    if (biWidth != w || w <= 0)
        return expectedWidthText(w);
    if (int32_t(in.u32(kBmpHeight)) != biWidth)
        return kHeightNotWidth;
    const int bitCount = int16_t(in.u16(kBmpBitCount));
    const uint64_t bytesPerPixel = uint64_t(bitCount > 0 ? bitCount / 8 : 0);
    if (bytesPerPixel == 0)
        return kTooFewBits;

    mzq::TMemoryStream built;
    mzq::buildLayerImage(built, w, nullptr);
    uint8_t* cells = built.data() + mzq::kLayerPixelOffset;
    const uint64_t stride = (uint64_t(w) * bytesPerPixel + 3) / 4 * 4;
    const uint64_t end = uint64_t(in.size());
    uint64_t rowStart = pixelStart;
    // Stored row r is the picture's row w - 1 - r; the cells were zeroed, so rows and pixels the
    // file does not hold are left at zero.
    for (int64_t r = 0; r < w && rowStart < end; ++r, rowStart += stride) {
        uint8_t* target = cells + (w - 1 - r) * int64_t(w);
        uint64_t at = rowStart;
        for (int64_t x = 0; x < w && at < end; ++x, at += bytesPerPixel)
            target[x] = bmp[at];
    }
    layer.assign(std::move(built));
    return {};
}

std::string layerImageFromPicture(const QImage& picture, int32_t w, mzq::TMemoryStream& layer)
{
    if (keepsIndices(picture)) {
        const QByteArray bitmap = bitmapFileOf(picture);
        return layerImageFromBitmapFile(reinterpret_cast<const uint8_t*>(bitmap.constData()), bitmap.size(), w, layer);
    }
    // The checks, in their order, on what the BMP file of this picture would hold.
    QImage converted;
    BlueByte blue = blueByteOf(picture.format());
    const bool convert = blue.bytesPerPixel == 0;
    if (convert) {
        converted = picture.convertToFormat(QImage::Format_ARGB32);
        blue = blueByteOf(QImage::Format_ARGB32);
    }
    const QImage& source = convert ? converted : picture;
    if (source.isNull() || trueColourBitmapSize(source, trueColourBytesPerPixel(picture)) == 0)
        return kNotABitmap;
    if (source.width() != w || w <= 0)
        return expectedWidthText(w);
    if (source.height() != source.width())
        return kHeightNotWidth;

    mzq::TMemoryStream built;
    copyBlueBytes(source, blue, mzq::buildLayerImageForFill(built, w));
    layer.assign(std::move(built));
    return {};
}

std::string layerImageFromIncomingPicture(const QImage& picture, int32_t w, mzq::TMemoryStream& layer)
{
    if (hasLayerPalette(picture))
        return layerImageFromShownPicture(picture, w, layer);
    if (picture.colorCount() > 0)  // a palette of its own: its colours, not its positions
        return layerImageFromPicture(picture.convertToFormat(QImage::Format_ARGB32), w, layer);
    return layerImageFromPicture(picture, w, layer);
}

std::string layerImageFromShownPicture(const QImage& picture, int32_t w, mzq::TMemoryStream& layer)
{
    if (!keepsIndices(picture))
        return layerImageFromPicture(picture, w, layer);
    if (picture.width() != w || w <= 0)
        return expectedWidthText(w);
    if (picture.height() != picture.width())
        return kHeightNotWidth;
    mzq::TMemoryStream built;
    uint8_t* cells = mzq::buildLayerImageForFill(built, w);
    for (int y = 0; y < w; ++y)
        std::memcpy(cells + int64_t(y) * w, picture.constScanLine(y), size_t(w));
    layer.assign(std::move(built));
    return {};
}

QImage readIncomingPicture(const uint8_t* data, int64_t size, bool tga, std::string* problem)
{
    const auto refuse = [problem](std::string why) {
        if (problem)
            *problem = std::move(why);
        return QImage();
    };
    if (tga) {
        QImage picture = decodeLayerImage(data, size);
        return picture.isNull() ? refuse("not an uncompressed 8-bit colour-mapped TGA image") : picture;
    }
    if (const std::string shortfall = mzq::bmpShortfall(data, size_t(std::max<int64_t>(size, 0))); !shortfall.empty())
        return refuse("could not be read as a picture: " + shortfall);
    QByteArray held = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer device(&held);
    QImageReader reader(&device);
    reader.setAutoTransform(false);
    QImage picture = reader.read();
    return picture.isNull() ? refuse("could not be read as a picture: " + reader.errorString().toStdString()) : picture;
}

QImage readIncomingPictureFile(const QString& path, std::string* problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (problem)
            *problem = file.errorString().toStdString();
        return {};
    }
    const QByteArray bytes = file.readAll();
    return readIncomingPicture(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(),
                               path.endsWith(QStringLiteral(".tga"), Qt::CaseInsensitive), problem);
}

}  // namespace mzqmap
