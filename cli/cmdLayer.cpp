// mzqsg layer: exports map layers as layer images or PNG pictures, and imports an edited picture
// over a layer.
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "commandLine.h"
#include "fileIO.h"
#include "layerImage.h"
#include "layerPicture.h"
#include "unitMZQSavedGame.h"

namespace mzqcli {

namespace {

namespace fs = std::filesystem;

enum class Kind { Tga, Png, Bmp, Other };

Kind kindOf(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".tga")
        return Kind::Tga;
    if (ext == ".png")
        return Kind::Png;
    if (ext == ".bmp")
        return Kind::Bmp;
    return Kind::Other;
}

// A layer number from 0 to 17.
bool parseLayer(const std::string& text, int32_t& layer)
{
    return parseInt32(text, layer) && layer >= 0 && layer < mzq::kMapLayers;
}

// The layer image of layer n; false with the reason when the game has no such layer.
bool layerImageOf(const mzq::TmzqSavedGame& sg, int32_t n, mzq::TMemoryStream& image, std::string& problem)
{
    if (sg.pointers().tga == 0) {
        problem = "the saved game has no map section";
        return false;
    }
    const mzq::LayerPlace place = mzq::placeLayer(sg.pointers().tga, sg.mapWidthHeight(), n, sg.image().size());
    if (!place.problem.empty()) {
        problem = place.problem;
        return false;
    }
    mzq::buildLayerImage(image, sg.mapWidthHeight(), sg.image().data() + place.position);
    return true;
}

void writeBytes(const std::string& path, const QByteArray& bytes)
{
    mzq::writeFileAtomically(path, reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
}

// Writes layer n to out: the layer image itself (.tga) or its decoded picture (.png).
bool exportLayer(const mzq::TmzqSavedGame& sg, int32_t n, const std::string& out, std::ostream& err)
{
    mzq::TMemoryStream image;
    std::string problem;
    if (!layerImageOf(sg, n, image, problem)) {
        err << "mzqsg layer: layer " << n << ": " << problem << "\n";
        return false;
    }
    try {
        if (kindOf(out) == Kind::Tga) {
            mzq::writeFileAtomically(out, image.data(), image.size());
        } else {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!mzqmap::decodeLayerImage(image).save(&buffer, "PNG")) {
                err << "mzqsg layer: layer " << n << " could not be encoded as PNG\n";
                return false;
            }
            writeBytes(out, png);
        }
    } catch (const std::exception& e) {
        err << "mzqsg layer: could not write " << out << ": " << e.what() << "\n";
        return false;
    }
    return true;
}

int runExport(const Command& self, const Args& args, std::ostream& out, std::ostream& err)
{
    if (args.size() != 3)
        return usageError(self, "export takes FILE, a layer number or 'all', and OUT", err);
    const std::string& file = args[0];
    const bool all = args[1] == "all";
    int32_t layer = 0;
    if (!all && !parseLayer(args[1], layer))
        return usageError(self, "the layer is a number from 0 to 17 or 'all', not '" + args[1] + "'", err);
    if (!all && kindOf(args[2]) != Kind::Tga && kindOf(args[2]) != Kind::Png)
        return usageError(self, "OUT must end in .tga or .png", err);

    mzq::TmzqSavedGame sg;
    if (!loadOrReport(sg, file, err))
        return kFailed;
    if (!all)
        return exportLayer(sg, layer, args[2], err) ? kSuccess : kFailed;

    const fs::path dir(args[2]);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) {
        err << "mzqsg layer: " << dir.string() << " is not a folder that can be written to"
            << (ec ? ": " + ec.message() : std::string()) << "\n";
        return kFailed;
    }
    for (int32_t n = 0; n < mzq::kMapLayers; ++n) {
        char number[4];
        std::snprintf(number, sizeof number, "%02d", int(n));
        const std::string path = (dir / (std::string(number) + " " + mzq::mapLayerNames[size_t(n)] + ".png")).string();
        if (!exportLayer(sg, n, path, err))
            return kFailed;
        out << path << "\n";
    }
    return kSuccess;
}

// A layer image from a TGA file: its pixel indices are the cells.
std::string layerFromTga(const std::string& path, int32_t w, mzq::TMemoryStream& layer)
{
    mzq::TMemoryStream bytes;
    mzq::readWholeFile(path, bytes);
    const QImage picture = mzqmap::decodeLayerImage(bytes);
    if (picture.isNull())
        return "not an uncompressed 8-bit colour-mapped TGA image";
    if (picture.width() != w)
        return mzqmap::expectedWidthText(w);
    if (picture.height() != picture.width())
        return mzqmap::kHeightNotWidth;
    mzq::TMemoryStream built;
    mzq::buildLayerImage(built, w);
    for (int y = 0; y < w; ++y)
        std::memcpy(built.data() + mzq::kLayerPixelOffset + int64_t(y) * w, picture.constScanLine(y), size_t(w));
    layer.assign(std::move(built));
    return {};
}

// A layer image from a PNG or BMP picture by the pasted-bitmap rules: the blue component of every
// pixel is the cell. An indexed picture is first widened to 32 bits, so that an 8-bit layer
// picture (whose colour i has blue i) gives back its cells.
std::string layerFromPicture(const std::string& path, int32_t w, mzq::TMemoryStream& layer)
{
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(false);
    QImage picture = reader.read();
    if (picture.isNull())
        return "could not be read as a picture: " + reader.errorString().toStdString();
    if (picture.format() == QImage::Format_Indexed8)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    return mzqmap::layerImageFromPicture(picture, w, layer);
}

struct ImportRequest {
    std::string file, in, out;
    int32_t layer = 0;
    bool backup = true;
};

std::string parseImport(const Args& args, ImportRequest& request)
{
    std::vector<std::string> positional;
    bool haveOut = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--no-backup") {
            request.backup = false;
        } else if (arg == "-o" || arg == "--output" || arg.rfind("--output=", 0) == 0) {
            if (haveOut)
                return "-o is given twice";
            if (arg.size() > 8 && arg[8] == '=')
                request.out = arg.substr(9);
            else if (i + 1 < args.size())
                request.out = args[++i];
            if (request.out.empty())
                return "-o needs a file name";
            haveOut = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option '" + arg + "'";
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3)
        return "import takes FILE, a layer number and IN";
    request.file = positional[0];
    if (!parseLayer(positional[1], request.layer))
        return "the layer is a number from 0 to 17, not '" + positional[1] + "'";
    request.in = positional[2];
    if (kindOf(request.in) == Kind::Other)
        return "IN must end in .tga, .png or .bmp";
    return {};
}

int runImport(const Command& self, const Args& args, std::ostream& out, std::ostream& err)
{
    ImportRequest request;
    const std::string usage = parseImport(args, request);
    if (!usage.empty())
        return usageError(self, usage, err);

    mzq::TmzqSavedGame sg;
    if (!loadOrReport(sg, request.file, err))
        return kFailed;
    const int32_t w = sg.mapWidthHeight();
    mzq::TMemoryStream layer;
    std::string problem;
    try {
        problem = kindOf(request.in) == Kind::Tga ? layerFromTga(request.in, w, layer)
                                                  : layerFromPicture(request.in, w, layer);
    } catch (const std::exception& e) {
        problem = e.what();
    }
    if (!problem.empty()) {
        err << "mzqsg layer: " << request.in << ": " << problem << "; " << request.file << " was not changed\n";
        return kFailed;
    }

    const size_t firstNewLine = sg.log().size();
    if (!sg.saveMap(request.layer, layer)) {
        printLogFrom(sg, firstNewLine, out);
        err << "mzqsg layer: layer " << request.layer << " was refused; " << request.file << " was not changed\n";
        return kFailed;
    }
    const std::string target = request.out.empty() ? request.file : request.out;
    const bool saved = saveKeepingBackup(sg, request.file, target, request.backup, self, err);
    printLogFrom(sg, firstNewLine, out);
    return saved ? kSuccess : kFailed;
}

}  // namespace

int runLayer(const Args& args, std::ostream& out, std::ostream& err)
{
    const Command& self = commandNamed("layer");
    if (args.empty())
        return usageError(self, "give 'export' or 'import'", err);
    const Args rest(args.begin() + 1, args.end());
    if (args[0] == "export")
        return runExport(self, rest, out, err);
    if (args[0] == "import")
        return runImport(self, rest, out, err);
    return usageError(self, "unknown action '" + args[0] + "': give 'export' or 'import'", err);
}

}  // namespace mzqcli
