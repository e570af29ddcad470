// Writes the sample saved games: a plain one and the same game wrapped in gzip.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "savedGameBuilder.h"

using namespace mzqtest;

// Every value is fixed or computed from the cell position, so repeated runs describe the same
// game.
static SavedGameDescription sampleGame()
{
    SavedGameDescription d;
    d.scenarioXML = "Northern_Plains.xml";
    d.scenarioName = "Northern Plains";
    d.players = {PlayerSlot{3, 3, "Ada Kestrel", 1}, PlayerSlot{1, 3, "Iron Duke", 2},
                 PlayerSlot{3, 3, "", 3}, PlayerSlot{}};
    d.goods = {"Coal", "Grain", "Passengers", "Steel", "Timber"};
    d.routeLevels = {{RouteEntry{1, 0, 3}, RouteEntry{2, 1, 2}, RouteEntry{0, 0, 0}},
                     {RouteEntry{2, 1, 0}, RouteEntry{0, 0, 0}}};
    d.eraText = "Steam";
    d.startYear = 1835;
    d.endYear = 1910;
    d.currentMonth = 7;
    d.currentYear = 1852;
    FinancialRecord a;
    a.cash = 1250000;
    a.net = 3400000;
    a.stations = 120000;
    a.trains = 340000;
    a.tracks = 510000;
    a.industries = 60000;
    a.maintenance = 45000;
    a.countedEntries = {"Coal run", "Grain run"};
    a.fixedEntries = 3;
    // The sum of the five costs above: 120000 + 340000 + 510000 + 60000 + 45000. Change them
    // together.
    a.totalExpense = 1075000;
    a.totalRevenue = 1980000;
    a.deliveries = 312;
    a.industryRevenue = 150000;
    a.blocks = {Block{{"q1"}, 2, 1.0f}, Block{{}, 0, 0.0f}};
    a.tailRuns = {"a", "", "bc", "", "", "end"};
    FinancialRecord b = a;
    b.cash = 830000;
    b.net = 2100000;
    b.deliveries = 205;
    b.blocks = {Block{}};
    // Copied from the first record, not the second, so it keeps both blocks.
    FinancialRecord c = a;
    c.cash = -15000;
    c.net = 90000;
    c.deliveries = 17;
    d.financials = {a, b, c};
    d.mapWidth = 128;
    d.fillLayer = [](int layer, int32_t w, uint8_t* cells) {
        for (int32_t y = 0; y < w; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // Fractions of the width, so the hills stretch with the map.
                const double fx = x / double(w), fy = y / double(w);
                // Stays between 0.05 and 0.95, since the waves add at most 0.45 either way.
                const double hill = 0.5 + 0.25 * std::sin(fx * 6.3) * std::cos(fy * 4.1) + 0.2 * std::sin((fx + fy) * 11);
                uint8_t v = 0;
                switch (layer) {
                case 0:
                case 1: v = static_cast<uint8_t>(std::clamp(hill, 0.0, 1.0) * 255); break;
                case 2:
                // At most 3 * 40 + 100 = 220, which fits a byte.
                case 3: v = static_cast<uint8_t>((x / 16 + y / 16) % 4 * 40 + (hill > 0.6 ? 100 : 0)); break;
                case 16: v = ((x * 7 + y * 13) % 23 == 0 && hill > 0.45) ? 200 : 0; break;
                // Squares of 8 by 8 cells, repeated every 40 cells both ways.
                case 17: v = ((x / 8) % 5 == 0 && (y / 8) % 5 == 0) ? 121 : 0; break;
                default: v = layer % 3 == 0 ? 0 : static_cast<uint8_t>((x ^ y) & 0x3F);
                }
                // Row by row, so cells must have room for w * w bytes.
                cells[y * w + x] = v;
            }
        }
    };
    return d;
}

int main(int argc, char** argv)
{
    // Without an argument the samples go to the current directory.
    const std::string dir = argc > 1 ? argv[1] : ".";
    const Bytes plain = buildSavedGame(sampleGame()).bytes;
    writeFile(dir + "/Northern Plains.QuorvaleSavedGame", plain);
    // Compresses the very bytes written above, so both samples hold the same game.
    writeFile(dir + "/Northern Plains (gzip).QuorvaleSavedGame", gzipBytes(plain, 6));
    std::printf("wrote %zu bytes plain\n", plain.size());
    return 0;
}
