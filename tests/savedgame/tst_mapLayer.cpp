// The layer image bytes, where a layer lies in a saved game, and writing a layer back (saveMap).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "layerImage.h"
#include "savedGameBuilder.h"
#include "testSupport.h"
#include "unitMZQSavedGame.h"

using mzq::TMemoryStream;
using mzq::TmzqSavedGame;
using mzqtest::Bytes;
using mzqtest::bytesOf;
using mzqtest::gameWithLayers;

using mzqtest::messagesSince;

// The image is an 18-byte header, a palette of 256 * 3 = 768 bytes and one byte per cell, so width
// 100 gives 786 + 10000 bytes. The width is stored twice, low byte first: 513 is 0x0201 and
// appears as 01 02. A width above 255 is needed to show the byte order.
TEST(LayerImage, LengthAndSizeBytes)
{
    const struct {
        int32_t w;
        std::vector<uint8_t> sizeBytes;  // offsets 12 to 15
    } cases[] = {{100, {0x64, 0x00, 0x64, 0x00}}, {513, {0x01, 0x02, 0x01, 0x02}}, {1, {1, 0, 1, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        TMemoryStream image;
        mzq::buildLayerImage(image, c.w);
        ASSERT_EQ(image.size(), 786 + int64_t(c.w) * c.w);
        EXPECT_EQ(image.position(), 0);
        EXPECT_EQ(Bytes(image.data() + 12, image.data() + 16), c.sizeBytes);
        // The header except the size fields, then the palette.
        Bytes header(image.data(), image.data() + 18);
        // The constant holds zeros where the sizes go, so the four size bytes are cleared in the
        // copy before the two are compared.
        std::memset(header.data() + 12, 0, 4);
        EXPECT_EQ(header, Bytes(mzq::layerTgaHeader.begin(), mzq::layerTgaHeader.end()));
        EXPECT_EQ(Bytes(image.data() + 18, image.data() + 786), Bytes(mzq::layerPalette.begin(), mzq::layerPalette.end()));
    }
}

// Checks the constants against literal values, since the test above compares the image only with
// the constants themselves. The palette is a plain grey ramp except for entry 121, whose red is
// 151.
TEST(LayerImage, HeaderAndPaletteConstants)
{
    EXPECT_EQ(Bytes(mzq::layerTgaHeader.begin(), mzq::layerTgaHeader.end()),
              (Bytes{0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x08, 0x20}));
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        const uint8_t* entry = mzq::layerPalette.data() + i * 3;  // blue, green, red
        EXPECT_EQ(entry[0], i);
        EXPECT_EQ(entry[1], i);
        EXPECT_EQ(entry[2], i == 121 ? 151 : i);
    }
}

TEST(LayerImage, CellsFollowThePalette)
{
    // Nine different values make a swapped row or column visible. They must arrive in the order
    // given, directly after the palette at 786.
    const uint8_t cells[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    TMemoryStream image;
    mzq::buildLayerImage(image, 3, cells);
    EXPECT_EQ(Bytes(image.data() + 786, image.data() + image.size()), Bytes(cells, cells + 9));
    EXPECT_THROW(mzq::buildLayerImage(image, -1), std::invalid_argument);
}

// A layer starts at tga + 40 + num * w * w. For tga 1000, width 10 and layer 17 that is 1000 + 40
// + 1700 = 2740, and its 100 bytes end at 2840, so an image of 2840 bytes holds it and one of 2839
// doesn't. The refusals for number, width and wrapping use a large image size, so that the size
// can't be what refuses them.
TEST(PlaceLayer, PositionsAndRefusals)
{
    const struct {
        const char* scenario;
        int64_t tga;
        int32_t w, num;
        int64_t imageSize;
        int64_t position;  // -1: refused
        const char* problem;
    } cases[] = {
        {"layer 0 at tga + 40", 1000, 10, 0, 2840, 1040, ""},
        {"layer 17 at tga + 40 + 17 w w", 1000, 10, 17, 2840, 2740, ""},
        {"layer ending exactly at the end", 1000, 10, 17, 2840, 2740, ""},
        {"one byte short", 1000, 10, 17, 2839, -1,
         "Layer 17 (100 bytes from position 2740) does not lie wholly within the saved game of 2839 bytes"},
        {"number below 0", 1000, 10, -1, 1 << 20, -1, "Layer number -1 is outside 0 to 17"},
        {"number above 17", 1000, 10, 18, 1 << 20, -1, "Layer number 18 is outside 0 to 17"},
        {"width 0", 1000, 0, 0, 1 << 20, -1, "Map width 0 leaves no layer to take"},
        {"negative width", 1000, -4, 0, 1 << 20, -1, "Map width -4 leaves no layer to take"},
        // 17 x 11240 x 11240 passes 2^31: the game's 32-bit offset wraps below the map section.
        {"wrapped offset", 1000, 11240, 17, int64_t(1) << 40, -1,
         "Layer 17 of a map 11240 cells wide lies beyond what 32-bit layer offsets reach"},
        {"layer 16 still exact", 1000, 11240, 16, int64_t(1) << 40, 1040 + int64_t(16) * 11240 * 11240, ""},
        {"w x w itself wraps", 1000, 65536, 0, int64_t(1) << 40, -1,
         "Layer 0 of a map 65536 cells wide lies beyond what 32-bit layer offsets reach"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const mzq::LayerPlace place = mzq::placeLayer(c.tga, c.w, c.num, c.imageSize);
        EXPECT_EQ(place.position, c.position);
        EXPECT_EQ(place.problem, c.problem);
        // The length is compared only for layers that were found. A refusal is described by
        // position -1 and its problem text.
        if (c.position >= 0) {
            EXPECT_EQ(place.length, int64_t(c.w) * c.w);
        }
    }
}

// Holds a built game next to the model that loaded it. The model's image changes when a layer is
// saved while game.bytes stays as built, which makes it the reference for what a save may touch. A
// test calls load first, because filledLayerImage takes its width from the loaded map.
class SaveMap : public ::testing::Test {
protected:
    void load(int32_t w)
    {
        game = mzqtest::buildSavedGame(gameWithLayers(w));
        ASSERT_TRUE(mzqtest::loadBytes(sg, game.bytes));
    }
    // A layer image for the loaded map whose cells all hold value.
    TMemoryStream filledLayerImage(uint8_t value) const
    {
        TMemoryStream image;
        const int32_t w = sg.mapWidthHeight();
        const Bytes cells(size_t(w) * size_t(w), value);
        mzq::buildLayerImage(image, w, cells.data());
        return image;
    }
    mzqtest::BuiltGame game;
    TmzqSavedGame sg;
};

TEST_F(SaveMap, LayerOwnImageLeavesTheGameByteForByte)
{
    load(100);
    for (int layer : {0, 7, 17}) {
        SCOPED_TRACE(layer);
        const int64_t at = game.at.layer(layer);
        TMemoryStream image;
        // The image is built from the cells the game already holds, so saving it back has to
        // change nothing. A wrong offset on either side would show up as differing bytes.
        mzq::buildLayerImage(image, 100, sg.image().data() + at);
        const size_t before = sg.log().size();
        EXPECT_TRUE(sg.saveMap(layer, image));
        EXPECT_EQ(messagesSince(sg, before),
                  (std::vector<std::string>{"Save map : Start", "Saving map to position : " + std::to_string(at),
                                            "Save map : Finish"}));
        // A successful save leaves the stream at its end, past the header, the palette and the
        // 10000 cells.
        EXPECT_EQ(image.position(), 786 + 100 * 100);
        EXPECT_EQ(bytesOf(sg.image()), game.bytes);
    }
}

// Layer 17 is the last one, so a write running too far would spill into the section after the map.
// Exactly 8 * 8 = 64 bytes may differ from the built game.
TEST_F(SaveMap, WritesOnlyTheLayer)
{
    load(8);
    TMemoryStream image = filledLayerImage(0xEE);
    // A header that is not a layer image's is not looked at.
    std::memset(image.data(), 0x55, 786);
    ASSERT_TRUE(sg.saveMap(17, image));
    Bytes expected = game.bytes;
    const int64_t at = game.at.layer(17);
    std::memset(expected.data() + at, 0xEE, 64);
    EXPECT_EQ(bytesOf(sg.image()), expected);
}

// Every refusal: one log line after the start, false, and neither the game nor the stream touched.
TEST_F(SaveMap, RefusalsTouchNothing)
{
    load(8);
    const struct {
        const char* scenario;
        int32_t layer;
        int64_t streamSize;
        const char* line;
    } cases[] = {
        {"layer -1", -1, 786 + 64, "Save map : Fail : Layer number -1 is outside 0 to 17"},
        {"layer 18", 18, 786 + 64, "Save map : Fail : Layer number 18 is outside 0 to 17"},
        {"stream one byte short", 3, 786 + 63,
         "Save map : Fail : The layer image holds 849 bytes, fewer than the 850 a layer of this map needs"},
        {"stream without pixels", 3, 10,
         "Save map : Fail : The layer image holds 10 bytes, fewer than the 850 a layer of this map needs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        TMemoryStream image = filledLayerImage(0xEE);
        image.setSize(c.streamSize);
        // Position 5 is neither the start nor the end, so a refusal that rewinds or reads the
        // stream is noticed.
        image.setPosition(5);
        const size_t before = sg.log().size();
        EXPECT_FALSE(sg.saveMap(c.layer, image));
        EXPECT_EQ(messagesSince(sg, before), (std::vector<std::string>{"Save map : Start", c.line}));
        EXPECT_EQ(image.position(), 5);
        EXPECT_EQ(bytesOf(sg.image()), game.bytes);
    }
}

// Without a loaded game the tga pointer is zero, and saveMap stops there with a message of its
// own. It neither fails on the empty image nor makes it grow.
TEST(SaveMapWithoutMap, NoMapSection)
{
    TmzqSavedGame sg;
    TMemoryStream image;
    mzq::buildLayerImage(image, 4);
    EXPECT_FALSE(sg.saveMap(0, image));
    EXPECT_EQ(mzqtest::messages(sg),
              (std::vector<std::string>{"Save map : Start", "Save map : Pointer to TGA is zero"}));
    EXPECT_EQ(sg.image().size(), 0);
}

// Damaged map widths: a layer the game does not hold is refused before anything is written.
TEST(SaveMapDamaged, LayerBeyondTheImage)
{
    const struct {
        const char* scenario;
        int32_t w;
        const char* reason;  // how the refusal line begins after "Save map : Fail : "
    } cases[] = {
        {"width larger than the game holds", 1000, "Layer 17 (1000000 bytes from position "},
        {"width whose layer offset wraps", 11240, "Layer 17 of a map 11240 cells wide lies beyond"},
        {"width 0: no layer", 0, "Map width 0 leaves no layer to take"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        mzqtest::BuiltGame game = mzqtest::buildSavedGame(gameWithLayers(4));
        // Only the width field is changed, so the game still holds layers of 4 x 4 cells while the
        // header claims another size.
        mzqtest::putInt32(game.bytes, game.at.mapWidth, c.w);
        TmzqSavedGame sg;
        mzqtest::loadBytes(sg, game.bytes);  // may fail at the map section; the pointer is still set
        // A zero pointer would end saveMap with the "Pointer to TGA is zero" line, and the
        // refusals meant here would not be reached.
        ASSERT_NE(sg.pointers().tga, 0);
        const Bytes before = bytesOf(sg.image());
        TMemoryStream image;
        // This image has 786 + 16 = 802 bytes, too few for the widths 1000 and 11240. The expected
        // reasons still name the layer, so its place is checked before the length of the stream.
        mzq::buildLayerImage(image, 4);
        const size_t lines = sg.log().size();
        EXPECT_FALSE(sg.saveMap(17, image));
        const std::vector<std::string> added = messagesSince(sg, lines);
        ASSERT_EQ(added.size(), 2u);
        EXPECT_EQ(added[1].rfind(std::string("Save map : Fail : ") + c.reason, 0), 0u) << added[1];
        EXPECT_EQ(bytesOf(sg.image()), before);
    }
}

// The public way to a layer's place: where the builder put each layer, or why there is none;
// asking logs nothing.
TEST(LayerPlaceOfModel, PositionLengthOrReason)
{
    TmzqSavedGame fresh;
    const mzq::LayerPlace none = fresh.layerPlace(0);
    EXPECT_TRUE(none.noMapSection);
    EXPECT_EQ(none.problem, "the saved game has no map section");
    EXPECT_EQ(none.position, -1);

    const mzqtest::BuiltGame game = mzqtest::buildSavedGame(gameWithLayers(6));
    TmzqSavedGame sg;
    ASSERT_TRUE(mzqtest::loadBytes(sg, game.bytes));
    const size_t lines = sg.log().size();
    for (int layer : {0, 9, 17}) {
        SCOPED_TRACE(layer);
        const mzq::LayerPlace place = sg.layerPlace(layer);
        EXPECT_TRUE(place.found());
        EXPECT_FALSE(place.noMapSection);
        EXPECT_EQ(place.position, game.at.layer(layer));
        EXPECT_EQ(place.length, 36);
    }
    const mzq::LayerPlace outside = sg.layerPlace(18);
    EXPECT_FALSE(outside.found());
    EXPECT_FALSE(outside.noMapSection);
    EXPECT_EQ(outside.problem, "Layer number 18 is outside 0 to 17");
    // The count was taken before the four queries, so it covers the refused one as well as those
    // that found a layer.
    EXPECT_EQ(sg.log().size(), lines);
}
