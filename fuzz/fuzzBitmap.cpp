// The pasted-bitmap conversion on arbitrary BMP bytes. The first two bytes of an input are the
// layer's width W (little-endian, 0 to 2,047), the rest the BMP file. Two paths are driven:
// the conversion of a BMP file into a layer image, which yields a layer image of W x W cells or a
// reason with nothing changed; and the panel's convertBitmap on whatever picture the toolkit
// reads from the bytes, which always yields the layer picture or the error picture, and which
// must agree with converting the picture's BMP file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include "allocationTracker.h"
#include "exerciseGame.h"
#include "layerImage.h"
#include "layerPicture.h"
#include "unitPnlMap.h"

namespace {

constexpr size_t kWidthBytes = 2;
TpnlMap* gPanel = nullptr;

// The conversion alone: its peak is checked before the layer image is decoded, since the decoded
// picture is this check's own allocation, not the conversion's.
void convertFile(const uint8_t* bmp, size_t size, int32_t w, mzq::TMemoryStream& layer)
{
    const uint8_t marker = 0x5A;
    layer.write(&marker, 1);
    const std::string problem = mzqmap::layerImageFromBitmapFile(bmp, static_cast<int64_t>(size), w, layer);
    if (!problem.empty()) {
        if (layer.size() != 1 || layer.data()[0] != marker)
            mzqfuzz::fail("a refused conversion changed the layer");
        layer.clear();
        return;
    }
    if (layer.size() != mzq::kLayerPixelOffset + int64_t(w) * w)
        mzqfuzz::fail("a converted layer image has the wrong length");
}

void decodeConverted(const mzq::TMemoryStream& layer, int32_t w)
{
    if (layer.size() == 0)
        return;
    const QImage picture = mzqmap::decodeLayerImage(layer);
    if (picture.isNull() || picture.width() != w || picture.height() != w)
        mzqfuzz::fail("a converted layer image does not decode to W x W");
}

void convertPicture(const uint8_t* bytes, size_t size, int32_t w)
{
    const QImage pasted = QImage::fromData(bytes, static_cast<int>(size));
    if (pasted.isNull())
        return;
    // Reading the picture's scanlines must agree with writing and reading its BMP file. The file
    // is written only where its pixels get read; a picture of another width is refused at once.
    mzq::TMemoryStream direct, viaFile;
    const std::string directProblem = mzqmap::layerImageFromPicture(pasted, w, direct);
    if (pasted.width() != w) {
        if (directProblem != mzqmap::expectedWidthText(w) || direct.size() != 0)
            mzqfuzz::fail("a picture of another width was not refused by its width");
    } else {
        const QByteArray bitmap = mzqmap::bitmapFileOf(pasted);
        const std::string fileProblem = mzqmap::layerImageFromBitmapFile(
            reinterpret_cast<const uint8_t*>(bitmap.constData()), bitmap.size(), w, viaFile);
        if (directProblem != fileProblem || direct.size() != viaFile.size() ||
            (direct.size() > 0 && std::memcmp(direct.data(), viaFile.data(), size_t(direct.size())) != 0))
            mzqfuzz::fail("the picture and its BMP file convert differently");
    }
    gPanel->setMapWidth(w);
    QImage result;
    gPanel->convertBitmap(pasted, result);
    const bool layerPicture = result.width() == w && result.height() == w;
    const bool errorPicture = result.width() == 601 && result.height() == 601;
    if (!layerPicture && !errorPicture)
        mzqfuzz::fail("convertBitmap gave neither the layer picture nor the error picture");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_bmp";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    // Pictures the toolkit reads stay small, so a declared size cannot make it allocate much.
    QImageReader::setAllocationLimit(16);
    gPanel = new TpnlMap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kWidthBytes)
        return 0;
    const int32_t w = (data[0] | data[1] << 8) & 0x7FF;
    const uint8_t* bmp = data + kWidthBytes;
    const size_t bmpSize = size - kWidthBytes;

    mzq::TMemoryStream layer;
    mzqtest::startAllocationCount();
    convertFile(bmp, bmpSize, w, layer);
    // The layer image is the one allocation that does not follow the input: 786 + W x W bytes.
    mzqtest::checkPeakWithin(2 * size + static_cast<size_t>(mzq::kLayerPixelOffset) + size_t(w) * size_t(w) +
                                 mzqtest::kBookkeepingSlack,
                             "a BMP conversion");
    decodeConverted(layer, w);
    convertPicture(bmp, bmpSize, w);
    return 0;
}
