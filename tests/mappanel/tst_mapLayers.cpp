// The model's makeMapPanel, with saveMap on the way back.
#include <QtTest>

#include <QClipboard>
#include <string>
#include <vector>

#include "layerImage.h"
#include "layerPicture.h"
#include "savedGameBuilder.h"
#include "testSupport.h"
#include "unitMZQSavedGame.h"
#include "unitPnlMap.h"

using mzq::TmzqSavedGame;
using mzqtest::Bytes;

namespace {

// A game with a map w cells wide, built and loaded.
struct LoadedGame {
    // The game is built in the initialiser list and loaded in the body, once all members exist. A
    // failed load only leaves loaded false, so a test has to check that flag before it relies on
    // sg.
    explicit LoadedGame(int32_t w) : game(mzqtest::buildSavedGame(mzqtest::gameWithLayers(w)))
    {
        loaded = mzqtest::loadBytes(sg, game.bytes);
    }
    mzqtest::BuiltGame game;
    TmzqSavedGame sg;
    bool loaded = false;
};

using mzqtest::messagesSince;

Bytes imageBytes(const TmzqSavedGame& sg)
{
    return mzqtest::bytesOf(sg.image());
}

// What a panel shows and is, to tell whether anything changed.
struct PanelState {
    // The order of the members matters, because stateOf fills them by position. The defaulted
    // comparison covers each of them, so a member added here is compared as soon as stateOf
    // supplies it.
    QSize size;
    QString caption;
    int number;
    bool modified;
    QImage picture, original;
    bool operator==(const PanelState&) const = default;
};

PanelState stateOf(const TpnlMap& pnl)
{
    return {pnl.size(), pnl.pnlMapDesc->text(), pnl.number(), pnl.modified(), pnl.imgMap->picture(), pnl.orgMap};
}

void giveSomeState(TpnlMap& pnl)
{
    // The values are picked to be recognisable, so that a reset, a resize or a new caption would
    // differ from them. The picture needs a colour table before fill(0), which sets each pixel to
    // index 0.
    QImage picture(3, 3, QImage::Format_Indexed8);
    picture.setColorTable({qRgb(1, 2, 3)});
    picture.fill(0);
    pnl.resize(40, 50);
    pnl.pnlMapDesc->setText("Before");
    pnl.setNumber(9);
    pnl.setModified(true);
    pnl.imgMap->setPicture(picture);
    pnl.orgMap = picture;
}

}  // namespace

class MapLayersTest : public QObject {
    Q_OBJECT

private slots:
    void noMapSectionWritesTwoLinesAndTouchesNothing()
    {
        TmzqSavedGame sg;
        TpnlMap pnl;
        giveSomeState(pnl);
        const PanelState before = stateOf(pnl);
        sg.makeMapPanel(pnl, 0);
        QCOMPARE(mzqtest::messages(sg),
                 (std::vector<std::string>{"Make map panel : Start", "Make map panel : Pointer to TGA is zero"}));
        QVERIFY(stateOf(pnl) == before);
    }

    void layersComeFromTheirPositions_data()
    {
        QTest::addColumn<int>("layer");
        QTest::newRow("layer 0 at tga + 40") << 0;
        QTest::newRow("layer 9") << 9;
        QTest::newRow("layer 17 at tga + 40 + 17 x W x W") << 17;
    }
    void layersComeFromTheirPositions()
    {
        QFETCH(int, layer);
        const int32_t w = 6;
        LoadedGame loaded(w);
        QVERIFY(loaded.loaded);
        const mzqtest::BuiltGame& game = loaded.game;
        TmzqSavedGame& sg = loaded.sg;
        TpnlMap pnl;
        pnl.setModified(true);
        // Loading has already written to the log, so the count is taken here and messagesSince
        // returns only what makeMapPanel adds.
        const size_t lines = sg.log().size();
        sg.makeMapPanel(pnl, layer);

        const int64_t at = game.at.layer(layer);
        QCOMPARE(messagesSince(sg, lines),
                 (std::vector<std::string>{"Make map panel : Start", "Using map data at position : " + std::to_string(at),
                                           "Make map panel : Finish"}));
        const QImage picture = pnl.imgMap->picture();
        QCOMPARE(picture.format(), QImage::Format_Indexed8);
        QCOMPARE(picture.size(), QSize(w, w));
        // Expected cells are read straight from the bytes of the built game at the layer's
        // position, with w = 6 cells per row. Layer 17 therefore begins 17 * 36 = 612 bytes after
        // layer 0.
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x)
                QCOMPARE(picture.pixelIndex(x, y), int(game.bytes[size_t(at + y * w + x)]));  // top row first
        QCOMPARE(pnl.orgMap, picture);
        QCOMPARE(pnl.number(), layer);
        QCOMPARE(pnl.modified(), true);  // left as it was
    }

    void panelSizeAndLayout()
    {
        LoadedGame loaded(100);
        QVERIFY(loaded.loaded);
        TpnlMap pnl;
        loaded.sg.makeMapPanel(pnl, 1);
        // 100 rows of map plus 28 for the caption below give the height of 128.
        QCOMPARE(pnl.size(), QSize(100, 128));
        pnl.show();
        // The geometry of the children is only settled once the panel has been shown and laid out,
        // so the test waits before measuring.
        QVERIFY(QTest::qWaitForWindowExposed(&pnl));
        QCOMPARE(pnl.imgMap->geometry(), QRect(0, 0, 100, 100));
        QCOMPARE(pnl.imgMap->pictureRect(), QRect(0, 0, 100, 100));  // one screen pixel per cell
        QCOMPARE(pnl.pnlMapDesc->geometry(), QRect(0, 100, 100, 28));
    }

    void captions_data()
    {
        QTest::addColumn<int>("layer");
        QTest::addColumn<QString>("caption");
        const char* named[] = {"Game height map", "Original height map", "Game texture map", "Original texture map"};
        for (int n = 0; n < 4; ++n)
            QTest::addRow("%d", n) << n << named[n];
        for (int n = 4; n <= 15; ++n)
            QTest::addRow("%d", n) << n << "Unknown";
        QTest::newRow("16") << 16 << "Vegetation";
        QTest::newRow("17") << 17 << "Decoration";
    }
    void captions()
    {
        QFETCH(int, layer);
        QFETCH(QString, caption);
        // Checks the name table itself first, so a wrong caption can be told apart from a wrong
        // table entry.
        QCOMPARE(QString(mzq::mapLayerNames[size_t(layer)]), caption);
        LoadedGame loaded(4);
        QVERIFY(loaded.loaded);
        TpnlMap pnl;
        loaded.sg.makeMapPanel(pnl, layer);
        QCOMPARE(pnl.pnlMapDesc->text(), caption);
    }

    // The panel takes the map's width for its pastes: a W x W 24-bit picture converts.
    void panelTakesTheMapWidth()
    {
        LoadedGame loaded(5);
        QVERIFY(loaded.loaded);
        TpnlMap pnl;
        // This call alone gives the panel its width; the test does not call setMapWidth. If it
        // were not passed on, the paste below would give a 601 x 601 error picture instead of 5 x
        // 5 cells.
        loaded.sg.makeMapPanel(pnl, 2);
        QImage pasted(5, 5, QImage::Format_RGB888);
        pasted.fill(qRgb(0, 0, 77));
        QImage result;
        pnl.convertBitmap(pasted, result);
        QCOMPARE(result.size(), QSize(5, 5));
        QCOMPARE(result.pixelIndex(4, 4), 77);
    }

    void refusedLayersLeaveThePanel_data()
    {
        QTest::addColumn<int>("mapWidth");  // written into the game before loading
        QTest::addColumn<int>("layer");
        QTest::addColumn<QString>("line");
        QTest::newRow("layer 18") << 4 << 18 << "Make map panel : Fail : Layer number 18 is outside 0 to 17";
        QTest::newRow("layer -1") << 4 << -1 << "Make map panel : Fail : Layer number -1 is outside 0 to 17";
        QTest::newRow("width beyond the game") << 1000 << 0
                                               << "Make map panel : Fail : Layer 0 (1000000 bytes from position ";
        // 17 * 11240 * 11240 is 2,147,739,200, just above the largest signed 32-bit value of
        // 2,147,483,647, so an offset in that type would turn negative and could pass a simple end
        // check. At 11239 the product still fits.
        QTest::newRow("width whose offsets wrap") << 11240 << 17
                                                  << "Make map panel : Fail : Layer 17 of a map 11240 cells wide";
    }
    void refusedLayersLeaveThePanel()
    {
        QFETCH(int, mapWidth);
        QFETCH(int, layer);
        QFETCH(QString, line);
        mzqtest::BuiltGame game = mzqtest::buildSavedGame(mzqtest::gameWithLayers(4));
        // Only the stored width is changed, while the layers keep the size for 4 cells. The result
        // of loading is not checked, but the map section must have been found, or the refusal
        // would be the one for a zero pointer.
        mzqtest::putInt32(game.bytes, game.at.mapWidth, mapWidth);
        TmzqSavedGame sg;
        mzqtest::loadBytes(sg, game.bytes);
        QVERIFY(sg.pointers().tga != 0);
        TpnlMap pnl;
        giveSomeState(pnl);
        const PanelState before = stateOf(pnl);
        const size_t lines = sg.log().size();
        sg.makeMapPanel(pnl, layer);
        const std::vector<std::string> added = messagesSince(sg, lines);
        QCOMPARE(added.size(), size_t(2));
        QCOMPARE(added[0], std::string("Make map panel : Start"));
        // Just the start is compared, since the rest of the line may hold positions that depend on
        // how the game was built.
        QVERIFY2(QString::fromStdString(added[1]).startsWith(line), added[1].c_str());
        QVERIFY(stateOf(pnl) == before);
    }

    // What a host does: the panel's picture back into a layer image, and saveMap with it.
    void panelPictureSavesBackByteForByte()
    {
        const int32_t w = 7;
        LoadedGame loaded(w);
        QVERIFY(loaded.loaded);
        const mzqtest::BuiltGame& game = loaded.game;
        TmzqSavedGame& sg = loaded.sg;
        // The first and last layers are the two ends of the map data. Both go through the same sg,
        // so the second round starts from the image the first one saved, and writing unchanged
        // cells must leave every byte of the game as it was.
        for (int layer : {0, 17}) {
            TpnlMap pnl;
            sg.makeMapPanel(pnl, layer);
            mzq::TMemoryStream image;
            QCOMPARE(mzqmap::layerImageFromShownPicture(pnl.imgMap->picture(), w, image), std::string());
            QVERIFY(sg.saveMap(layer, image));
            QCOMPARE(imageBytes(sg), game.bytes);
        }
    }
};

QTEST_MAIN(MapLayersTest)
#include "tst_mapLayers.moc"
