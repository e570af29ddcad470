// mzqsg diff and mzqsg sections, run in-process on games written by the builder.
#include <functional>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "testSupport.h"
#include "toolRun.h"

using namespace mzqtest;
using nlohmann::json;

namespace {

// Keeps a pair of games for one test. Several tests damage or cut a file after writePair, which
// must come first because it rewrites both.
class DiffCommandTest : public ::testing::Test {
protected:
    // Writes the worked example as "old" and an edited copy as "new"; returns the new path.
    std::string writePair(const std::function<void(SavedGameDescription&)>& edit, bool gzipNew = false)
    {
        // The old game is the unedited example, stored plain, so each difference reported comes
        // from the edit alone.
        writeFile(oldPath, buildSavedGame(workedExample()).bytes);
        SavedGameDescription d = workedExample();
        // An empty std::function, as made from nullptr, would throw if called; here it means two
        // equal games.
        if (edit)
            edit(d);
        const Bytes bytes = buildSavedGame(d).bytes;
        writeFile(newPath, gzipNew ? gzipBytes(bytes) : bytes);
        return newPath;
    }

    // Must stay above the two paths, whose initialisers call it: members are initialised in the
    // order of their declaration.
    TempDir dir;
    std::string oldPath = dir.file("old.QuorvaleSavedGame");
    std::string newPath = dir.file("new.QuorvaleSavedGame");
};

// The RGB pixels of a PNG as encodePng writes it: one IDAT chunk, filter 0 on every row.
Bytes pngPixels(const Bytes& png, uint32_t& width, uint32_t& height)
{
    // PNG numbers are big-endian. Widening each byte before the shift keeps a high first byte out
    // of the sign bit of int.
    auto be32 = [&](size_t at) {
        return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
    };
    // The 8-byte signature is followed by the header chunk's length and type, 4 bytes each, so
    // width lies at 16 and height at 20.
    width = be32(16);
    height = be32(20);
    Bytes packed;
    // Steps from chunk to chunk: 4 bytes of length, 4 of type, the data and 4 of checksum. The
    // header chunk at 8 holds 13 bytes, so the next starts at 8 + 12 + 13 = 33.
    for (size_t at = 8; at + 8 <= png.size();) {
        const uint32_t length = be32(at);
        if (std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8) == "IDAT")
            packed.insert(packed.end(), png.begin() + long(at) + 8, png.begin() + long(at) + 8 + length);
        at += 12 + length;
    }
    // Every row has a filter byte in front of its 3 bytes per pixel: a 4 x 4 picture unpacks to 4
    // x 13 = 52 bytes, of which 48 are pixels.
    Bytes raw(size_t(height) * (size_t(width) * 3 + 1));
    uLongf rawLength = uLongf(raw.size());
    EXPECT_EQ(uncompress(raw.data(), &rawLength, packed.data(), uLong(packed.size())), Z_OK);
    Bytes rgb;
    for (uint32_t y = 0; y < height; ++y) {
        const auto row = raw.begin() + long(y * (width * 3 + 1));
        // Filter 0 means the bytes are the pixel values themselves. Any other filter would need
        // undoing before the colours could be compared.
        EXPECT_EQ(*row, 0);
        rgb.insert(rgb.end(), row + 1, row + 1 + long(width * 3));
    }
    return rgb;
}

}  // namespace

// The statuses are 0 for equal, 1 for different, 2 for wrong usage and 3 for a game that did not
// load, so a script can tell a difference from a failure.
TEST_F(DiffCommandTest, ExitStatusSaysEqualDifferUsageOrLoadFailure)
{
    writePair(nullptr, true);  // the same game, once plain and once gzip: equal
    ToolRun r = mzqsg({"diff", oldPath, newPath});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("The games are equal.\n"), std::string::npos);

    writePair([](SavedGameDescription& d) { d.currentYear = 1840; });
    r = mzqsg({"diff", oldPath, newPath});
    EXPECT_EQ(r.status, 1) << r.err;
    // Compares the whole output, so an extra line about anything but the year would fail. The year
    // keeps its size, and its position is 283 in both games.
    EXPECT_EQ(r.out, "Old: " + oldPath + "\nNew: " + newPath +
                         "\nCurrent year: 1835 -> 1840 (position 283 -> 283)\nThe games differ.\n");

    // One game, three games, an unknown option, and --picture without the folder it needs.
    EXPECT_EQ(mzqsg({"diff", oldPath}).status, 2);
    EXPECT_EQ(mzqsg({"diff", oldPath, newPath, newPath}).status, 2);
    EXPECT_EQ(mzqsg({"diff", "--colour", oldPath, newPath}).status, 2);
    EXPECT_EQ(mzqsg({"diff", oldPath, newPath, "--picture"}).status, 2);

    Bytes damaged = buildSavedGame(workedExample()).bytes;
    // The Goods section begins at 151 in the worked example. A change to the builder that moves it
    // would make this damage another part.
    putInt32(damaged, 151, 0);  // the goods count
    writeFile(newPath, damaged);
    r = mzqsg({"diff", oldPath, newPath});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mzqsg diff: " + newPath + " did not load: Set pointers : Fail : Could not determine goods count\n");

    // As JSON too, with every game that failed and why.
    r = mzqsg({"diff", "--json", oldPath, newPath});
    EXPECT_EQ(r.status, 3);
    // Compared as parsed values, so the order of keys does not matter. json::array makes it
    // explicit that failures is a list, even with one entry.
    EXPECT_EQ(json::parse(r.out), (json{{"old", oldPath},
                                        {"new", newPath},
                                        {"loaded", false},
                                        {"failures", json::array({{{"filename", newPath},
                                                                   {"loaded", false},
                                                                   {"error", "Set pointers : Fail : Could not "
                                                                             "determine goods count"}}})}}));
    // The new game is still the damaged one, so now both fail, and the failures are listed old
    // first.
    const std::string missing = dir.file("missing.QuorvaleSavedGame");
    r = mzqsg({"diff", "--json", missing, newPath});
    EXPECT_EQ(r.status, 3);
    const json both = json::parse(r.out);
    ASSERT_EQ(both["failures"].size(), 2u) << r.out;
    EXPECT_EQ(both["failures"][0]["filename"], missing);
    EXPECT_EQ(both["failures"][0]["error"], "Load file : File not found.  Check filename : " + missing);
    EXPECT_EQ(both["failures"][1]["filename"], newPath);
}

TEST_F(DiffCommandTest, PlainOutputOfEveryKindOfDifference)
{
    // One edit for each kind of report: a text that grows, a number, a text of the same length and
    // a map cell.
    writePair([](SavedGameDescription& d) {
        d.scenarioName = "Valleys";
        d.financials[0].cash = 1;
        d.goods = {"Grail"};
        // The original fill is copied into the lambda because d.fillLayer is replaced by it. The
        // new function fills the layer as before and then changes one cell.
        auto fill = d.fillLayer;
        d.fillLayer = [fill](int n, int32_t w, uint8_t* cells) {
            fill(n, w, cells);
            if (n == 2)
                cells[w + 3] = 0;
        };
    });
    const ToolRun r = mzqsg({"diff", oldPath, newPath});
    EXPECT_EQ(r.status, 1) << r.err;
    // The name grows by one character, so what follows moves by 1: cash from 363 to 364 and Goods
    // from 151 to 152. The changed goods byte is 12 bytes into its section in both games. Cell w +
    // 3 = 7 of layer 2 is x 3, y 1 and held 2 x 16 + 7 = 39.
    EXPECT_EQ(r.out, "Old: " + oldPath + "\nNew: " + newPath +
                         "\nScenario name: \"Valley\" -> \"Valleys\" (position 141 -> 141)\n"
                         "Slot 0 cash: 250000 -> 1 (position 363 -> 364)\n"
                         "Layer 2 \"Game texture map\": 1 cell differs in x 3 to 3, y 1 to 1; largest change 39 -> 0 "
                         "at x 3, y 1\n"
                         "Section Scenario name: old 137, 14 bytes; new 137, 15 bytes; lengths differ, so what follows "
                         "moves by 1 byte\n"
                         "Section Goods: old 151, 37 bytes; new 152, 37 bytes; 1 byte differs in 1 range\n"
                         "  at 163 -> 164: 1 byte\n"
                         "The games differ.\n");
}

// A name from a game can neither steer the terminal nor break the line it is printed on.
TEST_F(DiffCommandTest, TextsFromTheGameStayOnTheirLineAndInert)
{
    writePair([](SavedGameDescription& d) { d.scenarioName = "Val\nley\x1b[2J\t"; });
    const ToolRun r = mzqsg({"diff", oldPath, newPath});
    EXPECT_EQ(r.status, 1) << r.err;
    // Here line feeds and tabs are escaped too, unlike in other output: a raw line feed in a name
    // could pass for a separate line of the report.
    EXPECT_NE(r.out.find("Scenario name: \"Valley\" -> \"Val\\u000Aley\\u001B[2J\\u0009\" (position 141 -> 141)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST_F(DiffCommandTest, JsonAndPictures)
{
    writePair([](SavedGameDescription& d) {
        d.startYear = 1800;
        auto fill = d.fillLayer;
        d.fillLayer = [fill](int n, int32_t w, uint8_t* cells) {
            // Index 2 x 4 + 1 = 9 is x 1, y 2. Its old value is 16 x 16 + 9 = 265, which a byte
            // keeps as 9.
            fill(n, w, cells);
            if (n == 16)
                cells[2 * w + 1] = 99;
        };
    });
    const std::string pictures = dir.file("pictures");
    const ToolRun r = mzqsg({"diff", "--json", oldPath, newPath, "--picture", pictures});
    ASSERT_EQ(r.status, 1) << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["equal"], false);
    EXPECT_EQ(j["fields"], json::parse(R"([{"slot": null, "name": "Start year", "old": 1830, "new": 1800,
                                           "oldPosition": 242, "newPosition": 242}])"));
    EXPECT_EQ(j["layersComparable"], true);
    EXPECT_EQ(j["layers"], json::parse(R"([{"name": "Layer 16", "layer": 16, "caption": "Vegetation", "cells": 1,
                                           "box": {"left": 1, "top": 2, "right": 1, "bottom": 2},
                                           "largestChange": {"x": 1, "y": 2, "old": 9, "new": 99}}])"));
    // Both changes are already told as a field and a layer, and no length changed, so no section
    // is listed for them.
    EXPECT_EQ(j["sections"], json::array());

    // One picture, of the layer that differs: the new cells in grey, the changed one red.
    EXPECT_EQ(fileNames(pictures), (std::set<std::string>{"16 Vegetation.png"}));
    uint32_t w = 0, h = 0;
    const Bytes rgb = pngPixels(readFileBytes(pictures + "/16 Vegetation.png"), w, h);
    ASSERT_EQ(w, 4u);
    ASSERT_EQ(h, 4u);
    ASSERT_EQ(rgb.size(), 48u);
    // Pixel 2 x 4 + 1 = 9 starts at byte 9 x 3 = 27.
    EXPECT_EQ(Bytes(rgb.begin() + 27, rgb.begin() + 30), (Bytes{255, 0, 0}));  // x 1, y 2
    // 256 does not fit a byte and becomes 0, so the unchanged first cell is black, with three
    // equal channels.
    const uint8_t cell0 = uint8_t(16 * 16);  // cell i of layer n holds n x 16 + i
    EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 3), (Bytes{cell0, cell0, cell0}));
}

// A link in DIR under a picture's name is replaced by the picture, never written through, and a
// file that is no picture of this diff is left alone.
TEST_F(DiffCommandTest, PicturesNeverWriteThroughALinkInTheFolder)
{
    writePair([](SavedGameDescription& d) {
        auto fill = d.fillLayer;
        d.fillLayer = [fill](int n, int32_t w, uint8_t* cells) {
            fill(n, w, cells);
            if (n == 3)
                cells[0] = 200;
        };
    });
    const std::string pictures = dir.file("pictures");
    // The folder has to exist before the run so that the link can already wait under the picture's
    // name.
    std::filesystem::create_directory(pictures);
    const std::string victim = dir.file("victim.txt");
    writeFile(victim, Bytes{'k', 'e', 'e', 'p'});
    // Picture names are the layer number in two digits, then its caption. If this differed from
    // the name the tool uses, the link would not be touched and the test would prove nothing.
    const std::string named = pictures + "/03 Original texture map.png";
    std::error_code linkError;
    // The overload with an error code does not throw, so a system that refuses links skips the
    // test instead of failing it.
    std::filesystem::create_symlink(victim, named, linkError);
    if (linkError)  // Windows gives links to administrators and developers only; Wine has none
        GTEST_SKIP() << "no symbolic links here: " << linkError.message();

    const ToolRun r = mzqsg({"diff", oldPath, newPath, "--picture", pictures});

    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFileBytes(victim), (Bytes{'k', 'e', 'e', 'p'}));
    // symlink_status looks at the entry itself. The ordinary status would follow the link and
    // report a regular file even if the link were still there.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(named)));
    uint32_t w = 0, h = 0;
    const Bytes rgb = pngPixels(readFileBytes(named), w, h);
    ASSERT_EQ(rgb.size(), 48u);
    // The edit changed cell 0, so the first pixel is red. This shows that the picture was really
    // written under that name.
    EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 3), (Bytes{255, 0, 0}));
}

// A game cut inside its bitmap is said not to be whole, and the cells it lacks are told as not
// compared rather than compared as zeros.
TEST_F(DiffCommandTest, AGameCutInsideItsBitmap)
{
    writePair(nullptr);
    Bytes whole = buildSavedGame(workedExample()).bytes;
    // All 16 bits are set so that cells taken as zeros would show up as differences.
    whole[1373] = 0xFF;  // the 16 cells of the bitmap, in its two bytes
    whole[1374] = 0xFF;
    writeFile(oldPath, whole);
    // Keeps positions 0 to 1373, which is the first of the two bitmap bytes: cells 0 to 7 can be
    // compared and 8 to 15 cannot.
    writeFile(newPath, Bytes(whole.begin(), whole.begin() + 1374));
    const std::string reason = "The saved game ends at position 1374, inside the bitmap section (positions 1373 to "
                               "1375); missing: the bitmap section up to position 1375";
    const std::string note =
        "cells 8 to 15 of 16 not compared: the new game ends inside the bitmap (1 of its 2 bytes there)";

    const ToolRun r = mzqsg({"diff", oldPath, newPath});
    EXPECT_EQ(r.status, 1) << r.err;
    // No compared cell differs, yet the status is 1: the new game is not whole, and a section
    // exists in the old one alone.
    EXPECT_EQ(r.out, "Old: " + oldPath + "\nNew: " + newPath + "\nThe new game is not whole: " + reason +
                         "\nBitmap: " + note + "\nSection Industries and what follows: only in the old game's walk\n"
                         "The games differ.\n");

    const ToolRun j = mzqsg({"diff", "--json", oldPath, newPath});
    EXPECT_EQ(j.status, 1) << j.err;
    const json parsed = json::parse(j.out);
    EXPECT_EQ(parsed["oldComplete"], true);
    EXPECT_FALSE(parsed.contains("oldIncompleteReason"));
    EXPECT_EQ(parsed["newComplete"], false);
    EXPECT_EQ(parsed["newIncompleteReason"], reason);
    // One byte of the bitmap is there in both games, so 8 cells were compared, and layers stays
    // empty since those are equal.
    EXPECT_EQ(parsed["bitmapCellsCompared"], 8);
    EXPECT_EQ(parsed["bitmapNote"], note);
    EXPECT_EQ(parsed["layers"], json::array());
}

TEST_F(DiffCommandTest, DifferentWidthsAreNotComparable)
{
    writePair([](SavedGameDescription& d) { d.mapWidth = 8; });
    const ToolRun r = mzqsg({"diff", oldPath, newPath});
    EXPECT_EQ(r.status, 1);
    // A cell's index depends on the width: index 5 is x 1, y 1 at width 4 but x 5, y 0 at width 8.
    // The width is reported as a field and the layers are left uncompared.
    EXPECT_NE(r.out.find("Map width: 4 -> 8 (position 1057 -> 1057)\n"
                         "Layers: Map widths differ (4 and 8): layers not comparable\n"),
              std::string::npos)
        << r.out;
}

TEST_F(DiffCommandTest, SectionsOfTheWorkedExample)
{
    // The file is gzip, while the expected size and positions are those of the uncompressed 1377
    // bytes.
    writePair(nullptr, true);
    const ToolRun r = mzqsg({"sections", newPath});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expectedStart = "File: " + newPath +
                                      "\nData: 1377 bytes (positions count from the start of the uncompressed game)\n"
                                      "     Start        End     Length  Part: what it holds\n"
                                      "         0         24         24  Header: signature, version number\n"
                                      "         0          4          4    Signature: \"FIRE\"\n"
                                      "         4          8          4    Version number: 181\n"
                                      "         8         24         16    Header bytes: not interpreted\n"
                                      "        24         33          9  Scenario file name: 5 bytes\n";
    // Only the beginning is compared whole; the loop below picks single lines from the rest. Parts
    // are indented under their section.
    EXPECT_EQ(r.out.substr(0, expectedStart.size()), expectedStart);
    // The ends are exclusive, so 1373 - 1357 gives the 16 cells of layer 17. It is the last layer,
    // and its end is the end of the map section.
    for (const char* line : {"       137        151         14  Scenario name: 6 bytes\n",
                             "       363        367          4    Record 0 cash: 250000\n",
                             "      1045       1373        328  Map: map width 4, 18 layers\n",
                             "      1357       1373         16    Layer 17: \"Decoration\", 4 x 4 cells\n",
                             "      1375       1377          2  Industries and what follows: not interpreted\n"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }

    const ToolRun j = mzqsg({"sections", "--json", newPath});
    ASSERT_EQ(j.status, 0) << j.err;
    const json parsed = json::parse(j.out);
    EXPECT_EQ(parsed["size"], 1377);
    EXPECT_EQ(parsed["complete"], true);
    std::vector<int64_t> starts;
    for (const json& s : parsed["sections"])
        starts.push_back(s["start"]);
    // Sections only, without their parts: the header's parts at 4 and 8 do not appear. Goods, for
    // example, starts at 151 and is 37 bytes long, so the next begins at 188.
    EXPECT_EQ(starts, (std::vector<int64_t>{0, 24, 33, 137, 151, 188, 238, 307, 1045, 1373, 1375}));
    // Index 8 is the map section at 1045. What a part holds is given as text, hence "4" in quotes.
    EXPECT_EQ(parsed["sections"][8]["parts"][1],
              json::parse(R"({"name": "Map width", "start": 1057, "end": 1061, "length": 4, "kind": "field",
                              "holds": "4"})"));
}

TEST_F(DiffCommandTest, SectionsOfADamagedGame)
{
    Bytes damaged = buildSavedGame(workedExample()).bytes;
    // Routes start at 188, so the walk gets through all earlier sections and stops there, leaving
    // a section of length 0.
    putInt32(damaged, 188, 0);  // the route count
    writeFile(newPath, damaged);
    const ToolRun r = mzqsg({"sections", newPath});
    // A damaged game gives 1 here, where diff gives 3: this command has no "different" result to
    // keep apart from a failure.
    EXPECT_EQ(r.status, 1);
    const std::string tail = "       188        188          0  Routes\n"
                             "The walk stopped at position 188: Set pointers : Fail : Could not determine route count\n"
                             "Load failed: Set pointers : Fail : Could not determine route count\n";
    // Without this check, a shorter output would make the subtraction below wrap around and substr
    // throw.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);

    const json j = json::parse(mzqsg({"sections", "--json", newPath}).out);
    // The JSON has the same stop position and reason as the plain text, so a program need not read
    // the message to find where the walk ended.
    EXPECT_EQ(j["loaded"], false);
    EXPECT_EQ(j["complete"], false);
    EXPECT_EQ(j["stoppedAt"], 188);
    EXPECT_EQ(j["stopReason"], "Set pointers : Fail : Could not determine route count");

    EXPECT_EQ(mzqsg({"sections"}).status, 2);
    EXPECT_EQ(mzqsg({"sections", newPath, "--bytes"}).status, 2);
}
