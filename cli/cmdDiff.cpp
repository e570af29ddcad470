#include "cmdDiff.h"

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <vector>

#include <zlib.h>

#include "ansiText.h"
#include "commandLine.h"
#include "fileIO.h"
#include "pathText.h"
#include "unitMZQSavedGame.h"
#include "visibleText.h"

namespace mzqcli {

std::string plural(int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

namespace {

std::string shownValue(const mzq::FieldChange& f, const std::string& value)
{
    return f.text ? "\"" + onOneLine(mzq::ansiToUtf8(value)) + "\"" : value;
}

Json jsonValue(const mzq::FieldChange& f, const std::string& value)
{
    if (f.text)
        return mzq::ansiToUtf8(value);
    try {
        return std::stoll(value);
    } catch (const std::exception&) {
        return value;  // "not read"
    }
}

Json position(int64_t at)
{
    return at < 0 ? Json(nullptr) : Json(at);
}

}  // namespace

void printDiff(const mzq::GameDiff& d, const std::string& oldFile, const std::string& newFile, std::ostream& out)
{
    out << "Old: " << onOneLine(oldFile) << "\nNew: " << onOneLine(newFile) << "\n";
    if (!d.oldComplete)
        out << "The old game is not whole: " << onOneLine(d.oldIncompleteReason) << "\n";
    if (!d.newComplete)
        out << "The new game is not whole: " << onOneLine(d.newIncompleteReason) << "\n";
    for (const mzq::FieldChange& f : d.fields) {
        out << (f.slot >= 0 ? "Slot " + std::to_string(f.slot) + " " + f.name : f.name) << ": "
            << shownValue(f, f.oldValue) << " -> " << shownValue(f, f.newValue);
        if (f.oldPosition >= 0 || f.newPosition >= 0) {
            out << " (position " << (f.oldPosition >= 0 ? std::to_string(f.oldPosition) : "none") << " -> "
                << (f.newPosition >= 0 ? std::to_string(f.newPosition) : "none") << ")";
        }
        out << "\n";
    }
    if (!d.layersComparable)
        out << "Layers: " << d.layersNote << "\n";
    if (!d.bitmapNote.empty())
        out << "Bitmap: " << d.bitmapNote << "\n";
    for (const mzq::CellChange& c : d.layers) {
        out << c.name;
        if (c.layer >= 0)
            out << " \"" << c.caption << "\"";
        out << ": " << plural(c.cells, "cell differs", "cells differ") << " in x " << c.left << " to " << c.right
            << ", y " << c.top << " to " << c.bottom;
        if (c.layer >= 0) {
            out << "; largest change " << c.oldValue << " -> " << c.newValue << " at x " << c.largestX << ", y "
                << c.largestY;
        }
        out << "\n";
    }
    for (const mzq::SectionChange& s : d.sections) {
        out << "Section " << s.name << ": ";
        if (!s.presentInBoth) {
            out << "only in the " << (s.oldLength || s.oldStart ? "old" : "new") << " game's walk\n";
            continue;
        }
        out << "old " << s.oldStart << ", " << plural(s.oldLength, "byte", "bytes") << "; new " << s.newStart << ", "
            << plural(s.newLength, "byte", "bytes");
        if (s.lengthsDiffer()) {
            out << "; lengths differ, so what follows moves by " << plural(s.newLength - s.oldLength, "byte", "bytes");
        }
        if (s.differingBytes > 0) {
            out << "; " << plural(s.differingBytes, "byte differs", "bytes differ") << " in "
                << plural(int64_t(s.ranges.size()) + s.moreRanges, "range", "ranges");
        }
        out << "\n";
        for (const mzq::ByteRange& r : s.ranges)
            out << "  at " << r.oldStart << " -> " << r.newStart << ": " << plural(r.length, "byte", "bytes") << "\n";
        if (s.moreRanges > 0)
            out << "  and " << plural(s.moreRanges, "more range", "more ranges") << "\n";
    }
    out << (d.equal() ? "The games are equal.\n" : "The games differ.\n");
}

void printDiffJson(const mzq::GameDiff& d, const std::string& oldFile, const std::string& newFile,
                   std::ostream& out)
{
    Json j;
    j["old"] = oldFile;
    j["new"] = newFile;
    j["equal"] = d.equal();
    j["oldComplete"] = d.oldComplete;
    if (!d.oldComplete)
        j["oldIncompleteReason"] = d.oldIncompleteReason;
    j["newComplete"] = d.newComplete;
    if (!d.newComplete)
        j["newIncompleteReason"] = d.newIncompleteReason;
    Json fields = Json::array();
    for (const mzq::FieldChange& f : d.fields) {
        fields.push_back({{"slot", f.slot >= 0 ? Json(f.slot) : Json(nullptr)},
                          {"name", f.name},
                          {"old", jsonValue(f, f.oldValue)},
                          {"new", jsonValue(f, f.newValue)},
                          {"oldPosition", position(f.oldPosition)},
                          {"newPosition", position(f.newPosition)}});
    }
    j["fields"] = fields;
    j["layersComparable"] = d.layersComparable;
    if (!d.layersComparable)
        j["layersNote"] = d.layersNote;
    if (!d.bitmapNote.empty()) {
        j["bitmapCellsCompared"] = d.bitmapCellsCompared;
        j["bitmapNote"] = d.bitmapNote;
    }
    Json layers = Json::array();
    for (const mzq::CellChange& c : d.layers) {
        Json l = {{"name", c.name},
                          {"layer", c.layer >= 0 ? Json(c.layer) : Json(nullptr)},
                          {"caption", c.caption},
                          {"cells", c.cells},
                          {"box", {{"left", c.left}, {"top", c.top}, {"right", c.right}, {"bottom", c.bottom}}}};
        if (c.layer >= 0) {
            l["largestChange"] = {{"x", c.largestX}, {"y", c.largestY}, {"old", c.oldValue}, {"new", c.newValue}};
        }
        layers.push_back(l);
    }
    j["layers"] = layers;
    Json sections = Json::array();
    for (const mzq::SectionChange& s : d.sections) {
        Json ranges = Json::array();
        for (const mzq::ByteRange& r : s.ranges)
            ranges.push_back({{"oldStart", r.oldStart}, {"newStart", r.newStart}, {"length", r.length}});
        sections.push_back({{"name", s.name},
                            {"presentInBoth", s.presentInBoth},
                            {"oldStart", s.oldStart},
                            {"oldLength", s.oldLength},
                            {"newStart", s.newStart},
                            {"newLength", s.newLength},
                            {"lengthsDiffer", s.lengthsDiffer()},
                            {"differingBytes", s.differingBytes},
                            {"ranges", ranges},
                            {"moreRanges", s.moreRanges}});
    }
    j["sections"] = sections;
    printJson(out, j);
}

namespace {

void appendBigEndian(std::string& out, uint32_t v)
{
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void appendChunk(std::string& png, const char* type, const uint8_t* data, size_t length)
{
    appendBigEndian(png, static_cast<uint32_t>(length));
    const size_t typeAt = png.size();
    png.append(type, 4);
    png.append(reinterpret_cast<const char*>(data), length);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + typeAt), static_cast<uInt>(4 + length));
    appendBigEndian(png, static_cast<uint32_t>(crc));
}

}  // namespace

std::string encodePng(const uint8_t* rgb, int32_t width, int32_t height)
{
    // Each row: filter type 0 (none), then its pixels.
    const size_t stride = size_t(width) * 3;
    std::vector<uint8_t> raw;
    raw.reserve((stride + 1) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb + stride * size_t(y), rgb + stride * size_t(y + 1));
    }
    uLongf packedLength = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedLength);
    if (compress2(packed.data(), &packedLength, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        throw std::runtime_error("Could not compress the picture");

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    appendBigEndian(header, static_cast<uint32_t>(width));
    appendBigEndian(header, static_cast<uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    appendChunk(png, "IHDR", reinterpret_cast<const uint8_t*>(header.data()), header.size());
    appendChunk(png, "IDAT", packed.data(), packedLength);
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}

bool writeDiffPictures(const mzq::TmzqSavedGame& oldGame, const mzq::TmzqSavedGame& newGame, const mzq::GameDiff& d,
                       const std::string& dir, std::ostream& err)
{
    if (!d.layersComparable)
        return true;  // nothing to picture: the layers were not compared
    const mzq::GameSections oldLayout = mzq::describeSections(oldGame);
    const mzq::GameSections newLayout = mzq::describeSections(newGame);
    const int32_t w = newGame.mapWidthHeight();
    if (!makeOutputFolder("diff", dir, err))
        return false;
    std::vector<uint8_t> rgb(size_t(w) * size_t(w) * 3);
    for (const mzq::CellChange& c : d.layers) {
        if (c.layer < 0)
            continue;
        const std::string layerName = "Layer " + std::to_string(c.layer);
        const uint8_t* a = oldGame.image().data() + oldLayout.positionOf(layerName);
        const uint8_t* b = newGame.image().data() + newLayout.positionOf(layerName);
        const size_t cells = size_t(w) * size_t(w);
        for (size_t i = 0; i < cells; ++i) {
            const bool changed = a[i] != b[i];
            rgb[3 * i] = changed ? 255 : b[i];
            rgb[3 * i + 1] = changed ? 0 : b[i];
            rgb[3 * i + 2] = changed ? 0 : b[i];
        }
        char number[8];
        std::snprintf(number, sizeof number, "%02d", c.layer);
        const std::string path = mzq::pathInFolder(dir, std::string(number) + " " + c.caption + ".png");
        try {
            const std::string png = encodePng(rgb.data(), w, w);
            // A name the tool chose: a link under it is replaced, never written through.
            mzq::writeFileAtomically(path, reinterpret_cast<const uint8_t*>(png.data()), int64_t(png.size()),
                                     mzq::LinkAtTarget::Replace);
        } catch (const std::exception& e) {
            err << "mzqsg diff: cannot write " << onOneLine(path) << ": " << e.what() << "\n";
            return false;
        }
    }
    return true;
}

int runDiff(const Command&, const Invocation& given, std::ostream& out, std::ostream& err)
{
    const std::vector<std::string>& files = given.positionals;
    mzq::TmzqSavedGame games[2];
    Json failures = Json::array();
    for (size_t i = 0; i < 2; ++i) {
        if (games[i].load(files.at(i)))
            continue;
        const std::string why = mzq::loadFailureMessage(games[i]);
        err << "mzqsg diff: " << onOneLine(files[i]) << " did not load: " << onOneLine(why) << "\n";
        failures.push_back({{"filename", files[i]}, {"loaded", false}, {"error", why}});
    }
    if (!failures.empty()) {
        if (given.json)
            printJson(out, {{"old", files[0]}, {"new", files[1]}, {"loaded", false}, {"failures", failures}});
        return kDiffLoadFailed;
    }
    const mzq::GameDiff d = mzq::compareGames(games[0], games[1]);
    if (given.json)
        printDiffJson(d, files[0], files[1], out);
    else
        printDiff(d, files[0], files[1], out);
    if (!given.picture.empty() && !writeDiffPictures(games[0], games[1], d, given.picture, err))
        return kDiffPictureFailed;
    return d.equal() ? kDiffEqual : kDiffDiffer;
}

}  // namespace mzqcli
