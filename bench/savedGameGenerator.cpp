#include "savedGameGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace mzqbench {

namespace {

uint32_t hash32(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

uint32_t hash2(int32_t x, int32_t y, uint32_t seed)
{
    return hash32(static_cast<uint32_t>(x) * 0x9E3779B1u ^ hash32(static_cast<uint32_t>(y) ^ seed));
}

// Lattice value noise in [-1, 1], bilinear between lattice points spaced `scale` cells apart.
class ValueNoise {
public:
    ValueNoise(int32_t width, int32_t scale, uint32_t seed) : Fscale(scale), Fn(width / scale + 2)
    {
        Flattice.resize(static_cast<size_t>(Fn) * static_cast<size_t>(Fn));
        for (int32_t y = 0; y < Fn; ++y)
            for (int32_t x = 0; x < Fn; ++x)
                Flattice[static_cast<size_t>(y * Fn + x)] = static_cast<float>(hash2(x, y, seed) % 2001) / 1000.0f - 1.0f;
    }

    float at(int32_t x, int32_t y) const
    {
        const int32_t gx = x / Fscale, gy = y / Fscale;
        const float fx = smooth(static_cast<float>(x % Fscale) / static_cast<float>(Fscale));
        const float fy = smooth(static_cast<float>(y % Fscale) / static_cast<float>(Fscale));
        const float* row0 = &Flattice[static_cast<size_t>(gy * Fn + gx)];
        const float* row1 = row0 + Fn;
        const float top = row0[0] + (row0[1] - row0[0]) * fx;
        const float bottom = row1[0] + (row1[1] - row1[0]) * fx;
        return top + (bottom - top) * fy;
    }

private:
    static float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

    int32_t Fscale;
    int32_t Fn;
    std::vector<float> Flattice;
};

// The game's terrain, computed once per map and shared by the layers derived from it.
struct Terrain {
    std::vector<uint8_t> height;
    std::vector<uint8_t> texture;
    std::vector<uint8_t> forest;  // 1 where woodland grows
};

constexpr uint8_t kWaterLevel = 92;

Terrain makeTerrain(int32_t w, uint32_t seed)
{
    Terrain t;
    const size_t cells = static_cast<size_t>(w) * static_cast<size_t>(w);
    t.height.resize(cells);
    t.texture.resize(cells);
    t.forest.resize(cells);
    const int32_t big = std::max(8, w / 8);
    const ValueNoise continent(w, big, seed), hills(w, std::max(4, big / 4), seed + 1),
        detail(w, std::max(2, big / 16), seed + 2), rough(w, 2, seed + 14), woods(w, std::max(4, big / 3), seed + 3);
    // Texture patches: a jittered grid of regions, each with one texture id, chosen with the height.
    const int32_t patch = std::max(4, w / 24);
    for (int32_t y = 0; y < w; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            const float h = 128.0f + 70.0f * continent.at(x, y) + 28.0f * hills.at(x, y) + 8.0f * detail.at(x, y) +
                            1.0f * rough.at(x, y);
            const uint8_t height = static_cast<uint8_t>(std::clamp(std::lround(h), 0L, 255L));
            t.height[i] = height;
            const int32_t jx = static_cast<int32_t>(hash2(x / 4, y / 4, seed + 4) % 9) - 4;
            const int32_t jy = static_cast<int32_t>(hash2(x / 4, y / 4, seed + 5) % 9) - 4;
            const uint32_t region = hash2((x + jx) / patch, (y + jy) / patch, seed + 6);
            uint8_t texture;
            if (height < kWaterLevel)
                texture = 0;                                   // water
            else if (height < kWaterLevel + 4)
                texture = 1;                                   // shore
            else if (height > 200)
                texture = static_cast<uint8_t>(10 + region % 3);  // rock and snow
            else
                texture = static_cast<uint8_t>(2 + region % 8);   // grass, fields, soil
            if (texture >= 2 && hash2(x, y, seed + 15) % 16 == 0)
                texture = static_cast<uint8_t>(2 + (texture + 1) % 8);  // speckles of a neighbouring kind
            t.texture[i] = texture;
            t.forest[i] = height >= kWaterLevel + 4 && height < 190 && woods.at(x, y) > 0.25f;
        }
    }
    return t;
}

void fillLayer(const Terrain& t, int layer, int32_t w, uint8_t* cells, uint32_t seed)
{
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(w);
    auto each = [&](auto valueAt) {
        for (int32_t y = 0; y < w; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
                cells[i] = valueAt(x, y, i);
            }
    };
    switch (layer) {
    case 0:  // game height map: the original with flattened beds along the rail lines
        std::copy(t.height.begin(), t.height.end(), cells);
        for (int32_t y = w / 5; y < w; y += std::max(1, w / 5))
            for (int32_t x = 0; x < w; ++x)
                cells[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                    std::max(cells[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)], kWaterLevel);
        break;
    case 1:  // original height map
        std::copy(t.height.begin(), t.height.end(), cells);
        break;
    case 2:  // game texture map: the original with towns painted on
        std::copy(t.texture.begin(), t.texture.end(), cells);
        each([&](int32_t x, int32_t y, size_t i) -> uint8_t {
            const bool town = t.texture[i] >= 2 && hash2(x / 40, y / 40, seed + 7) % 23 == 0;
            return town ? 13 : cells[i];
        });
        break;
    case 3:  // original texture map
        std::copy(t.texture.begin(), t.texture.end(), cells);
        break;
    case 4:  // regions: very large patches
        each([&](int32_t x, int32_t y, size_t) { return static_cast<uint8_t>(1 + hash2(x / std::max(1, w / 6), y / std::max(1, w / 6), seed + 8) % 6); });
        break;
    case 6:  // moisture: a smooth field of small values
        each([&](int32_t x, int32_t y, size_t i) {
            return static_cast<uint8_t>(t.height[i] / 17 + (hash2(x, y, seed + 16) % 64 == 0 ? 1 : 0));
        });
        break;
    case 8:  // markers: sparse
        each([&](int32_t x, int32_t y, size_t) {
            const uint32_t h = hash2(x, y, seed + 9);
            return static_cast<uint8_t>(h % 500 == 0 ? 1 + (h >> 20) % 30 : 0);
        });
        break;
    case 9:  // height bands
        each([&](int32_t, int32_t, size_t i) { return static_cast<uint8_t>(t.height[i] & 0xF0); });
        break;
    case 11:  // track network along a coarse grid
        each([&](int32_t x, int32_t y, size_t) {
            const int32_t step = std::max(8, w / 16);
            return static_cast<uint8_t>((x % step == 0 || y % step == 0) && hash2(x / step, y / step, seed + 10) % 3 != 0 ? 1 : 0);
        });
        break;
    case 13:  // land use: patches
        each([&](int32_t x, int32_t y, size_t i) {
            return static_cast<uint8_t>(t.texture[i] < 2 ? 0 : 1 + hash2(x / 48, y / 48, seed + 11) % 9);
        });
        break;
    case 15:  // land mask
        each([&](int32_t, int32_t, size_t i) { return static_cast<uint8_t>(t.height[i] >= kWaterLevel ? 1 : 0); });
        break;
    case 16:  // vegetation: dense in woodland, rare elsewhere
        each([&](int32_t x, int32_t y, size_t i) {
            const uint32_t h = hash2(x, y, seed + 12);
            const uint32_t chance = t.forest[i] ? 4 : (t.texture[i] >= 2 ? 60 : 0);
            return static_cast<uint8_t>(chance != 0 && h % chance == 0 ? 1 + (h >> 16) % 8 : 0);
        });
        break;
    case 17:  // decoration: very sparse
        each([&](int32_t x, int32_t y, size_t) {
            const uint32_t h = hash2(x, y, seed + 13);
            return static_cast<uint8_t>(h % 300 == 0 ? 1 + (h >> 16) % 40 : 0);
        });
        break;
    default:  // 5, 7, 10, 12, 14: layers the game leaves empty
        std::fill(cells, cells + n, uint8_t(0));
        break;
    }
}

std::string nameOf(const char* stem, uint32_t n)
{
    return std::string(stem) + " " + std::to_string(n);
}

mzqtest::FinancialRecord financialHistory(uint32_t player, uint32_t seed)
{
    mzqtest::FinancialRecord r;
    r.text = nameOf("Company", player);
    r.cash = static_cast<int32_t>(250000 + hash2(static_cast<int32_t>(player), 1, seed) % 9000000);
    r.net = r.cash * 2;
    r.stations = 1200 * static_cast<int32_t>(player + 1);
    r.trains = 3400;
    r.tracks = 5600;
    r.industries = 780;
    r.maintenance = 910;
    for (uint32_t i = 0; i < 40; ++i)
        r.countedEntries.push_back(nameOf("Station", player * 100 + i));
    r.fixedEntries = 120;
    r.totalExpense = 12000;
    r.totalRevenue = 34000;
    r.deliveries = 560;
    r.industryRevenue = 7800;
    // Monthly history: one block per month over twelve years.
    r.blocks.clear();
    for (uint32_t month = 0; month < 144; ++month) {
        mzqtest::Block b;
        for (uint32_t k = 0; k < 6; ++k)
            b.countedEntries.push_back(nameOf("Train", month * 10 + k));
        b.fixedEntries = 24;
        b.endMarker = month + 1 == 144 ? 0.0f : 1.0f + static_cast<float>(month);
        r.blocks.push_back(std::move(b));
    }
    for (uint32_t k = 0; k < 6; ++k)
        r.tailRuns[k] = nameOf("Note", k);
    return r;
}

}  // namespace

mzqtest::SavedGameDescription realisticGame(int32_t width, uint32_t seed)
{
    mzqtest::SavedGameDescription d;
    d.scenarioXML = "Great Lakes Frontier.xml";
    d.scenarioName = "Great Lakes Frontier";
    d.players = {mzqtest::PlayerSlot{3, 3, "Eleanor Whitcombe", 0}, mzqtest::PlayerSlot{1, 2, "Silas Crane", 1},
                 mzqtest::PlayerSlot{1, 4, "Margarethe Olsen", 2}, mzqtest::PlayerSlot{1, 1, "Jonas Redfield", 3}};
    d.goods.clear();
    for (const char* g : {"Coal", "Iron", "Steel", "Lumber", "Grain", "Cattle", "Meat", "Milk", "Cheese", "Wool",
                          "Cotton", "Textiles", "Clothing", "Oil", "Petroleum", "Chemicals", "Fertiliser", "Goods",
                          "Mail", "Passengers", "Automobiles", "Tires", "Rubber", "Paper"})
        d.goods.emplace_back(g);
    // Four levels of routes, with every entry shape.
    d.routeLevels.clear();
    for (uint32_t size : {600u, 300u, 150u, 80u}) {
        std::vector<mzqtest::RouteEntry> level;
        for (uint32_t e = 0; e < size; ++e) {
            const uint32_t h = hash2(static_cast<int32_t>(size), static_cast<int32_t>(e), seed + 20);
            level.push_back(mzqtest::RouteEntry{static_cast<uint8_t>(h % 4), static_cast<uint8_t>((h >> 8) % 2),
                                                static_cast<int32_t>((h >> 12) % 3)});
        }
        d.routeLevels.push_back(std::move(level));
    }
    d.eraText = "The age of steam";
    d.startYear = 1840;
    d.endYear = 1940;
    d.currentMonth = 7;
    d.currentYear = 1852;
    d.financials.clear();
    for (uint32_t p = 0; p < 4; ++p)
        d.financials.push_back(financialHistory(p, seed));
    d.mapWidth = width;
    auto terrain = std::make_shared<Terrain>(makeTerrain(width, seed));
    d.fillLayer = [terrain, seed](int layer, int32_t w, uint8_t* cells) { fillLayer(*terrain, layer, w, cells, seed); };
    d.industries.clear();
    for (uint32_t i = 0; i < 64 * 1024; ++i)
        d.industries.push_back(static_cast<uint8_t>(hash32(i + seed) % 7 == 0 ? hash32(i) : i / 64));
    return d;
}

mzqtest::Bytes realisticImage(int32_t width, uint32_t seed)
{
    return mzqtest::buildSavedGame(realisticGame(width, seed)).bytes;
}

}  // namespace mzqbench
