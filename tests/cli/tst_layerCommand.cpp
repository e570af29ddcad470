// mzqsg layer: exporting layers as layer images and pictures, and importing pictures over a layer.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commandLine.h"
#include "layerImage.h"
#include "savedGameBuilder.h"
#include "testSupport.h"
#include "toolRun.h"
#include "unitMZQSavedGame.h"

namespace fs = std::filesystem;
using mzqtest::Bytes;

namespace {

using mzqtest::mzqsg;
using mzqtest::ToolRun;

// Layers are square, so each holds 6 * 6 = 36 one-byte cells. The width also matters to the BMP
// tests: rows of 6 or 18 bytes aren't multiples of four, so a BMP pads them to 8 or 20.
constexpr int32_t kW = 6;

using mzqtest::layerCell;

// The disk file is what the tool reads and rewrites, while game keeps the same bytes in memory as
// the reference. A test runs mzqsg on file, then compares what is on disk with game.bytes or with
// a patched copy of it.
class LayerCommand : public ::testing::Test {
protected:
    // Runs before each test, so an import in one test can't leak into the next; the folder is new
    // each time too.
    void SetUp() override
    {
        // The builder returns the bytes together with the position of each layer, so the tests
        // needn't parse the game to find one.
        game = mzqtest::buildSavedGame(mzqtest::gameWithLayers(kW));
        mzqtest::writeFile(file, game.bytes);
    }
    // A byte position in the uncompressed game. It doesn't apply to the bytes of a gzip file.
    int64_t layerAt(int layer) const { return game.at.layer(layer); }
    Bytes layerCells(const Bytes& bytes, int layer) const
    {
        return Bytes(bytes.begin() + layerAt(layer), bytes.begin() + layerAt(layer) + kW * kW);
    }
    // The game with layer n's cells set to cells.
    Bytes gameWithLayer(int layer, const Bytes& cells) const
    {
        // Starting from the whole game makes the later comparison cover every byte outside the
        // layer as well. The copy writes as many bytes as cells holds, so callers pass exactly kW
        // * kW of them; more would run on past the layer.
        Bytes expected = game.bytes;
        std::copy(cells.begin(), cells.end(), expected.begin() + layerAt(layer));
        return expected;
    }

    // Must stay above file: members are initialised in declaration order, and the initialiser of
    // file calls dir.file().
    mzqtest::TempDir dir;
    std::string file = dir.file("game.QuorvaleSavedGame");
    mzqtest::BuiltGame game;
};

}  // namespace

// The expected bytes come from buildLayerImage, fed straight from the game's memory. The test
// therefore ties the command to that function's output and doesn't check the TGA layout on its
// own.
TEST_F(LayerCommand, ExportTgaIsTheLayerImageByteForByte)
{
    const std::string out = dir.file("l17.tga");
    const ToolRun r = mzqsg({"layer", "export", file, "17", out});
    ASSERT_EQ(r.status, 0) << r.err;
    mzq::TMemoryStream expected;
    mzq::buildLayerImage(expected, kW, game.bytes.data() + layerAt(17));
    EXPECT_EQ(mzqtest::readFileBytes(out), Bytes(expected.data(), expected.data() + expected.size()));
}

TEST_F(LayerCommand, ExportPngIsTheEightBitPicture)
{
    // The upper-case extension is deliberate: the picture format has to be chosen without regard
    // to case.
    const std::string out = dir.file("l3.PNG");
    ASSERT_EQ(mzqsg({"layer", "export", file, "3", out}).status, 0);
    const QImage picture(QString::fromStdString(out));
    // Asserted before the pixel loop because pixelIndex has a meaning only for an indexed image;
    // in other formats there is no palette index to read.
    ASSERT_EQ(picture.format(), QImage::Format_Indexed8);
    ASSERT_EQ(picture.size(), QSize(kW, kW));
    // Cells lie row by row from the top left: x = 2, y = 1 is cell 1 * 6 + 2 = 8.
    for (int y = 0; y < kW; ++y)
        for (int x = 0; x < kW; ++x)
            EXPECT_EQ(picture.pixelIndex(x, y), layerCell(3, y * kW + x));
    // The palette is for viewing, and the cell is the index. Most of what a reader sees is grey,
    // as with 200, but 121 has its red raised by 30, so a cell value can't be taken from the red
    // channel.
    EXPECT_EQ(picture.color(121), qRgb(151, 121, 121));
    EXPECT_EQ(picture.color(200), qRgb(200, 200, 200));
}

TEST_F(LayerCommand, ExportAllNamesEighteenPicturesByNumberAndCaption)
{
    const std::string folder = dir.file("layers");  // made when missing
    const ToolRun r = mzqsg({"layer", "export", file, "all", folder});
    ASSERT_EQ(r.status, 0) << r.err;
    // Six layers have captions of their own; the loop below adds the twelve from 4 to 15. The sets
    // are compared whole, so a stray file in the folder fails the test just as a missing picture
    // does.
    std::set<std::string> expected = {"00 Game height map.png", "01 Original height map.png",
                                      "02 Game texture map.png", "03 Original texture map.png",
                                      "16 Vegetation.png", "17 Decoration.png"};
    // Numbers are padded to two digits: 4 gives "04 Unknown.png" and 12 gives "12 Unknown.png".
    for (int n = 4; n <= 15; ++n)
        expected.insert((n < 10 ? "0" : "") + std::to_string(n) + " Unknown.png");
    EXPECT_EQ(mzqtest::fileNames(folder), expected);
    const QImage last(QString::fromStdString(folder + "/17 Decoration.png"));
    // The bottom right pixel is cell 35, the last of the last layer, so a picture that stops early
    // or is shifted shows up here.
    EXPECT_EQ(last.pixelIndex(kW - 1, kW - 1), layerCell(17, kW * kW - 1));
}

// Written on several cores: every picture decodes to its own layer's cells, and the paths are
// printed in layer order.
TEST_F(LayerCommand, ExportAllPicturesHoldEveryCellOfTheirLayer)
{
    const std::string folder = dir.file("all");
    const ToolRun r = mzqsg({"layer", "export", file, "all", folder});
    ASSERT_EQ(r.status, 0) << r.err;
    // The tool prints one path a line. The loop opens the pictures by these printed paths, so the
    // output has to be usable as it stands.
    std::istringstream printed(r.out);
    std::string line;
    for (int n = 0; n < 18; ++n) {
        ASSERT_TRUE(std::getline(printed, line)) << n;
        // rfind with position 0 looks for a match at the start alone, which makes it a "starts
        // with" test. For n = 4 the line must begin with the folder, then "/04 ".
        EXPECT_EQ(line.rfind(folder + "/" + (n < 10 ? "0" : "") + std::to_string(n) + " ", 0), 0u) << line;
        const QImage picture(QString::fromStdString(line));
        ASSERT_EQ(picture.format(), QImage::Format_Indexed8) << line;
        // Turns a cell number back into a pixel: cell 20 is x = 20 % 6 = 2, y = 20 / 6 = 3.
        for (int i = 0; i < kW * kW; ++i)
            ASSERT_EQ(picture.pixelIndex(i % kW, i / kW), layerCell(n, i)) << line << " cell " << i;
    }
}

// A link already in DIR under a layer's name is replaced by the picture, never written through.
TEST_F(LayerCommand, ExportAllNeverWritesThroughALinkInTheFolder)
{
    // Made by the test, unlike in the other export tests, because the link must be in place before
    // the export runs.
    const std::string folder = dir.file("layers");
    fs::create_directory(folder);
    const std::string victim = dir.file("victim.txt");
    mzqtest::writeFile(victim, Bytes{'k', 'e', 'e', 'p'});
    // With an error_code the call reports failure instead of throwing, so a system without links
    // skips the test rather than failing it.
    std::error_code linkError;
    fs::create_symlink(victim, folder + "/05 Unknown.png", linkError);
    if (linkError)  // Windows gives links to administrators and developers only; Wine has none
        GTEST_SKIP() << "no symbolic links here: " << linkError.message();

    const ToolRun r = mzqsg({"layer", "export", file, "all", folder});

    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mzqtest::readFileBytes(victim), (Bytes{'k', 'e', 'e', 'p'}));
    // symlink_status looks at the entry itself. Plain status would follow a link to victim.txt and
    // report a regular file even if the link were still there.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder + "/05 Unknown.png")));
    const QImage five(QString::fromStdString(folder + "/05 Unknown.png"));
    EXPECT_EQ(five.pixelIndex(0, 0), layerCell(5, 0));
}

// Every picture the tool writes comes back as the same cells; the game stays byte for byte.
TEST_F(LayerCommand, ExportedLayersImportBackUnchanged)
{
    // Both formats start from the same game, because a correct import of the first leaves the file
    // as it was.
    for (const char* name : {"l5.tga", "l5.png"}) {
        SCOPED_TRACE(name);
        const std::string picture = dir.file(name);
        ASSERT_EQ(mzqsg({"layer", "export", file, "5", picture}).status, 0);
        const ToolRun r = mzqsg({"layer", "import", file, "5", picture, "--no-backup"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The reported position is the byte position of the layer in the game, the same number
        // layerAt gives.
        EXPECT_NE(r.out.find("Saving map to position : " + std::to_string(layerAt(5))), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Save successful"), std::string::npos);
        EXPECT_EQ(mzqtest::readFileBytes(file), game.bytes);
    }
}

// A 24-bit picture: the blue of each pixel is the cell, rows as on the screen. The old file is kept.
TEST_F(LayerCommand, ImportBmpTakesTheBlueAndKeepsABackup)
{
    // Red and green hold the constants 250 and 1, so an import that took another channel or
    // averaged them would give visibly wrong cells.
    QImage picture(kW, kW, QImage::Format_RGB888);
    Bytes cells;
    for (int y = 0; y < kW; ++y)
        for (int x = 0; x < kW; ++x) {
            // Each cell is different: x = 5, y = 2 gives 202, and the largest, 5 * 40 + 5 = 205,
            // still fits a byte. Swapped axes or rows read bottom up would therefore change the
            // result.
            cells.push_back(uint8_t(x * 40 + y));
            picture.setPixel(x, y, qRgb(250, 1, x * 40 + y));
        }
    const std::string in = dir.file("edit.bmp");
    ASSERT_TRUE(picture.save(QString::fromStdString(in), "BMP"));
    const ToolRun r = mzqsg({"layer", "import", file, "16", in});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mzqtest::readFileBytes(file), gameWithLayer(16, cells));
    // The backup holds the game as it was before the import, since no --no-backup was given.
    EXPECT_EQ(mzqtest::readFileBytes(file + ".bak"), game.bytes);
}

// Import saves like set: a gzip game stays gzip unless --plain, a plain one plain unless --gzip.
TEST_F(LayerCommand, ImportKeepsTheContainerUnlessChosen)
{
    // In a grey picture the blue equals the grey level, so filling with 9 makes every cell 9.
    QImage picture(kW, kW, QImage::Format_Grayscale8);
    picture.fill(9);
    const std::string in = dir.file("grey.png");
    ASSERT_TRUE(picture.save(QString::fromStdString(in)));
    // Each container is tried once without an option and once with the option that changes it.
    const struct {
        bool fromGzip;
        const char* option;
        bool gzipAfter;
    } cases[] = {{true, "", true}, {true, "--plain", false}, {false, "--gzip", true}, {false, "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fromGzip ? "gzip " : "plain ") + c.option);
        // Written anew for each case, because the previous one left the file edited and perhaps in
        // the other container.
        mzqtest::writeFile(file, c.fromGzip ? mzqtest::gzipBytes(game.bytes) : game.bytes);
        mzqcli::Args args = {"layer", "import", file, "0", in, "--no-backup"};
        // An empty option means none. Pushing it would hand the tool an empty argument, which is a
        // different command line.
        if (*c.option)
            args.push_back(c.option);
        const ToolRun r = mzqsg(args);
        ASSERT_EQ(r.status, 0) << r.err;
        mzq::TmzqSavedGame fresh;
        ASSERT_TRUE(fresh.load(file));
        EXPECT_EQ(fresh.loadedGzip(), c.gzipAfter);
        // Compared after unpacking, so the test doesn't depend on the exact bytes the compressor
        // produces.
        EXPECT_EQ(mzqtest::bytesOf(fresh.image()), gameWithLayer(0, Bytes(kW * kW, 9)));
    }
}

TEST_F(LayerCommand, ImportToAnotherFileLeavesTheGame)
{
    QImage picture(kW, kW, QImage::Format_Grayscale8);
    picture.fill(9);
    const std::string in = dir.file("grey.png"), out = dir.file("out.QuorvaleSavedGame");
    ASSERT_TRUE(picture.save(QString::fromStdString(in)));
    // The input is plain and no container is chosen, so the output is plain too and its raw bytes
    // can be compared below.
    ASSERT_EQ(mzqsg({"layer", "import", file, "0", in, "-o", out}).status, 0);
    EXPECT_EQ(mzqtest::readFileBytes(out), gameWithLayer(0, Bytes(kW * kW, 9)));
    EXPECT_EQ(mzqtest::readFileBytes(file), game.bytes);
    // The loaded game isn't replaced here, so there is no old file to keep, even without
    // --no-backup.
    EXPECT_FALSE(fs::exists(file + ".bak"));
}

// A picture that does not fit fails with the conversion's reason; nothing is written.
TEST_F(LayerCommand, PicturesThatDoNotFitChangeNothing)
{
    // An invalid QSize marks the case whose file is written as raw bytes instead of being saved by
    // Qt. The others miss the 6 by 6 layer by one pixel: 7 by 6 fails on width, 6 by 5 on height.
    const struct {
        const char* name;
        QSize size;
        const char* reason;
    } cases[] = {
        {"wide.png", QSize(kW + 1, kW), "Expected width 6px"},
        {"low.bmp", QSize(kW, kW - 1), "Height does not match width"},
        {"small.tga", QSize(), "not an uncompressed 8-bit colour-mapped TGA image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file(c.name);
        if (c.size.isValid()) {
            QImage picture(c.size, QImage::Format_RGB32);
            picture.fill(Qt::blue);
            ASSERT_TRUE(picture.save(QString::fromStdString(in)));
        } else {
            // These bytes begin like a colour-mapped TGA but stop far short of its 18-byte header,
            // so the reader must check the length before it trusts the fields.
            mzqtest::writeFile(in, Bytes{0, 1, 1});
        }
        const ToolRun r = mzqsg({"layer", "import", file, "2", in});
        // Status 1 means the command was well formed but the work failed; mistakes in the command
        // itself give 2, as UsageErrors checks.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("was not changed"), std::string::npos) << r.err;
        EXPECT_EQ(mzqtest::readFileBytes(file), game.bytes);
        // The command would normally keep a backup, so its absence shows that the picture is
        // judged before the game file is touched.
        EXPECT_EQ(mzqtest::fileNames(dir.path()).count("game.QuorvaleSavedGame.bak"), 0u);
    }
}

// A BMP cut short lacks rows of pixels; the reader would make them up, so it is refused and the
// game is left alone. A run-length BMP counts as whole only with its end-of-bitmap mark.
TEST_F(LayerCommand, CutShortBmpChangesNothing)
{
    QImage rgb(kW, kW, QImage::Format_RGB888), indexed(kW, kW, QImage::Format_Indexed8);
    rgb.fill(qRgb(0, 0, 77));
    indexed.setColorCount(256);
    // A grey palette gives index i the blue i, so index 77 means cell 77 whether the importer
    // reads the index or the colour.
    for (int i = 0; i < 256; ++i)
        indexed.setColor(i, qRgb(i, i, i));
    indexed.fill(77);
    // The path is reused for both pictures, which works because the bytes are read back before the
    // next save. EXPECT is used since ASSERT can't return from a lambda that yields a value.
    const auto saved = [&](const QImage& picture) {
        const std::string path = dir.file("saved.bmp");
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
        return mzqtest::readFileBytes(path);
    };
    const Bytes rgbBmp = saved(rgb), indexedBmp = saved(indexed);
    // 8 bits a pixel, run-length coded: each row one run of 77, then the end-of-bitmap mark.
    Bytes rle = Bytes(indexedBmp.begin(), indexedBmp.begin() + 54 + 1024);
    rle[30] = 1;  // compression: 8-bit runs
    // Each row takes four bytes: a run of 6 pixels of value 77, then 0, 0 for the end of the line.
    // With the two-byte mark below, the pixel data comes to 6 * 4 + 2 = 26 bytes.
    for (int y = 0; y < kW; ++y)
        rle.insert(rle.end(), {uint8_t(kW), 77, 0, 0});
    rle.insert(rle.end(), {0, 1});
    // The cuts follow from the row sizes. A 24-bit row is 18 bytes padded to 20, so 54 + 40 keeps
    // two of six rows; an 8-bit row is padded to 8, so taking 8 off loses one. Taking 9 off the 26
    // run bytes leaves 17: four full rows and a run's length without its value.
    const struct {
        const char* name;
        Bytes bytes;
        bool whole;
    } cases[] = {
        {"rgb whole.bmp", rgbBmp, true},
        {"rgb less a byte.bmp", Bytes(rgbBmp.begin(), rgbBmp.end() - 1), false},
        {"rgb half.bmp", Bytes(rgbBmp.begin(), rgbBmp.begin() + 54 + 40), false},
        {"rgb header only.bmp", Bytes(rgbBmp.begin(), rgbBmp.begin() + 54), false},
        {"indexed less a row.bmp", Bytes(indexedBmp.begin(), indexedBmp.end() - 8), false},
        {"runs whole.bmp", rle, true},
        {"runs without their end.bmp", Bytes(rle.begin(), rle.end() - 2), false},
        {"runs cut in a run.bmp", Bytes(rle.begin(), rle.end() - 9), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A whole picture changes the game, so it is put back before each case.
        mzqtest::writeFile(file, game.bytes);
        const std::string in = dir.file(c.name);
        mzqtest::writeFile(in, c.bytes);
        const ToolRun r = mzqsg({"layer", "import", file, "3", in, "--no-backup"});
        if (c.whole) {
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(mzqtest::readFileBytes(file), gameWithLayer(3, Bytes(kW * kW, 77)));
        } else {
            EXPECT_EQ(r.status, 1);
            // The message gives the real length of the file: the header-only case must say byte
            // 54.
            EXPECT_NE(r.err.find("the BMP ends at byte " + std::to_string(c.bytes.size()) + ", before its pixel data does"),
                      std::string::npos) << r.err;
            EXPECT_NE(r.err.find("was not changed"), std::string::npos) << r.err;
            EXPECT_EQ(mzqtest::readFileBytes(file), game.bytes);
        }
    }
}

TEST_F(LayerCommand, UsageErrors)
{
    const std::string tga = dir.file("x.tga");
    // Covers a missing or unknown action, layer numbers outside 0 to 17, extensions that aren't
    // accepted, a missing output, "all" for an import, and bad options. The file x.tga is never
    // made, so getting 2 rather than 1 shows that the arguments are judged before any picture is
    // read.
    const std::vector<mzqcli::Args> cases = {
        {"layer"},
        {"layer", "rotate", file},
        {"layer", "export", file, "18", tga},
        {"layer", "export", file, "-1", tga},
        {"layer", "export", file, "2", dir.file("x.jpg")},
        {"layer", "export", file, "2"},
        {"layer", "import", file, "all", tga},
        {"layer", "import", file, "2", dir.file("x.gif")},
        {"layer", "import", file, "2", tga, "--frobnicate"},
        {"layer", "import", file, "2", tga, "-o"},
        {"layer", "import", file, "2", tga, "--gzip", "--plain"},
    };
    for (const auto& args : cases) {
        const ToolRun r = mzqsg(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("Usage: mzqsg layer export FILE N OUT"), std::string::npos) << r.err;
    }
    // Checked once after the loop, since a write by any of the cases would still show here.
    EXPECT_EQ(mzqtest::readFileBytes(file), game.bytes);
}

TEST_F(LayerCommand, FailedLoadExitsOne)
{
    mzqtest::writeFile(file, Bytes{1, 2, 3});
    const ToolRun r = mzqsg({"layer", "export", file, "0", dir.file("x.tga")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Load file : Finish"), std::string::npos) << r.err;
    // A failed load must not leave an empty or partial picture behind.
    EXPECT_FALSE(fs::exists(dir.file("x.tga")));
}

TEST_F(LayerCommand, HelpShowsUsageAndExample)
{
    // Help that was asked for goes to standard output with status 0, while the usage text after a
    // mistake goes to standard error with status 2.
    const ToolRun r = mzqsg({"layer", "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* text : {"mzqsg layer export FILE all DIR", "mzqsg layer import FILE N IN [-o OUT]", "e.g. "})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}
