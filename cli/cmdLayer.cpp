// mzqsg layer: exports map layers as layer images or PNG pictures, and imports an edited picture
// over a layer.
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commandLine.h"
#include "fileIO.h"
#include "layerImage.h"
#include "layerPicture.h"
#include "pathText.h"
#include "unitMZQSavedGame.h"

namespace mzqcli {

namespace {

namespace fs = std::filesystem;

enum class Kind { Tga, Png, Bmp, Other };

Kind kindOf(const std::string& path)
{
    std::string ext = mzq::utf8Of(mzq::pathFromUtf8(path).extension());
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".tga")
        return Kind::Tga;
    if (ext == ".png")
        return Kind::Png;
    if (ext == ".bmp")
        return Kind::Bmp;
    return Kind::Other;
}

// The layer image of layer n; false with the reason when the game has no such layer.
bool layerImageOf(const mzq::TmzqSavedGame& sg, int32_t n, mzq::TMemoryStream& image, std::string& problem)
{
    const mzq::LayerPlace place = sg.layerPlace(n);
    if (!place.found()) {
        problem = place.problem;
        return false;
    }
    mzq::buildLayerImage(image, sg.mapWidthHeight(), sg.image().data() + place.position);
    return true;
}

// Writes layer n to out: the layer image itself (.tga) or its decoded picture (.png). links says
// what becomes of a symbolic link at out.
bool exportLayer(const mzq::TmzqSavedGame& sg, int32_t n, const std::string& out, std::ostream& err,
                 mzq::LinkAtTarget links = mzq::LinkAtTarget::Follow)
{
    mzq::TMemoryStream image;
    std::string problem;
    if (!layerImageOf(sg, n, image, problem)) {
        err << "mzqsg layer: layer " << n << ": " << problem << "\n";
        return false;
    }
    try {
        if (kindOf(out) == Kind::Tga) {
            mzq::writeFileAtomically(out, image.data(), image.size(), links);
        } else {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            // zlib's fastest level (the writer maps 0 to 100 onto zlib's 0 to 9): the layers are
            // large, and the cells come back the same at any level.
            QImageWriter writer(&buffer, "PNG");
            writer.setCompression(12);
            if (!writer.write(mzqmap::decodeLayerImage(image))) {
                err << "mzqsg layer: layer " << n << " could not be encoded as PNG\n";
                return false;
            }
            mzq::writeFileAtomically(out, reinterpret_cast<const uint8_t*>(png.constData()), png.size(), links);
        }
    } catch (const std::exception& e) {
        err << "mzqsg layer: could not write " << out << ": " << e.what() << "\n";
        return false;
    }
    return true;
}

int runExport(const Command& self, const Invocation& given, std::ostream& out, std::ostream& err)
{
    const std::string& file = given.positionals.at(0);
    const std::string& target = given.positionals.at(2);
    const bool all = given.positionals.at(1) == "all";
    int32_t layer = 0;
    if (!all)
        parseLayerNumber(given.positionals.at(1), layer);
    if (!all && kindOf(target) != Kind::Tga && kindOf(target) != Kind::Png)
        return usageError(self, "OUT must end in .tga or .png", err);

    mzq::TmzqSavedGame sg;
    if (!loadOrReport(sg, file, err))
        return kFailed;
    if (!all)
        return exportLayer(sg, layer, target, err) ? kSuccess : kFailed;

    if (!makeOutputFolder("layer", target, err))
        return kFailed;
    // The layers are encoded on every core, each worker taking the next layer not yet taken; the
    // paths, or the first layer's failure, are then told in layer order.
    std::vector<std::string> paths(mzq::kMapLayers);
    std::vector<std::string> failures(mzq::kMapLayers);
    for (int32_t n = 0; n < mzq::kMapLayers; ++n) {
        char number[4];
        std::snprintf(number, sizeof number, "%02d", int(n));
        paths[size_t(n)] = mzq::pathInFolder(target, std::string(number) + " " + mzq::mapLayerNames[size_t(n)] + ".png");
    }
    std::atomic<int32_t> next{0};
    auto work = [&] {
        for (int32_t n = next++; n < mzq::kMapLayers; n = next++) {
            std::ostringstream failure;
            if (!exportLayer(sg, n, paths[size_t(n)], failure, mzq::LinkAtTarget::Replace))
                failures[size_t(n)] = failure.str();
        }
    };
    std::vector<std::thread> helpers;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 1; i < std::min<unsigned>(cores, mzq::kMapLayers); ++i)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    for (int32_t n = 0; n < mzq::kMapLayers; ++n) {
        if (!failures[size_t(n)].empty()) {
            err << failures[size_t(n)];
            return kFailed;
        }
        out << paths[size_t(n)] << "\n";
    }
    return kSuccess;
}

// A layer image from a picture file as the window takes one: a TGA layer image's pixel indices are
// the cells; a PNG or BMP picture is read by colour, the blue component of every pixel being the
// cell, unless it is an 8-bit picture with the layer palette.
std::string layerFromPictureFile(const std::string& path, bool tga, int32_t w, mzq::TMemoryStream& layer)
{
    mzq::TMemoryStream bytes;
    mzq::readWholeFile(path, bytes);
    std::string problem;
    const QImage picture = mzqmap::readIncomingPicture(bytes.data(), bytes.size(), tga, &problem);
    if (picture.isNull())
        return problem;
    return mzqmap::layerImageFromIncomingPicture(picture, w, layer);
}

int runImport(const Command& self, const Invocation& given, std::ostream& out, std::ostream& err)
{
    const std::string& file = given.positionals.at(0);
    const std::string& in = given.positionals.at(2);
    int32_t layer = 0;
    parseLayerNumber(given.positionals.at(1), layer);
    if (kindOf(in) == Kind::Other)
        return usageError(self, "IN must end in .tga, .png or .bmp", err);

    const auto edit = [&](mzq::TmzqSavedGame& sg, std::ostream& problems) -> int {
        const int32_t w = sg.mapWidthHeight();
        mzq::TMemoryStream cells;
        std::string problem;
        try {
            problem = layerFromPictureFile(in, kindOf(in) == Kind::Tga, w, cells);
        } catch (const std::exception& e) {
            problem = e.what();
        }
        if (!problem.empty()) {
            problems << "mzqsg layer: " << in << ": " << problem << "; " << file << " was not changed\n";
            return kFailed;
        }
        if (!sg.saveMap(layer, cells)) {
            problems << "mzqsg layer: layer " << layer << " was refused; " << file << " was not changed\n";
            return kFailed;
        }
        return kSuccess;
    };
    return editAndSave(self, given, file, edit, out, err);
}

}  // namespace

int runLayer(const Command& self, const Invocation& given, std::ostream& out, std::ostream& err)
{
    return given.action == "export" ? runExport(self, given, out, err) : runImport(self, given, out, err);
}

}  // namespace mzqcli
