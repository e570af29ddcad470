/*
 * Turns the description of a saved game into its byte image and records the offsets at which tests
 * may patch it. buildSavedGame passes one Writer through the sections in file order; the helpers
 * append to it and note positions in the shared BuiltLayout just before writing the bytes they
 * point at, so the order of the calls is the format itself. Written counts may be made to disagree
 * with the data behind them. The other functions compress images, produce noise, patch or read
 * single fields, and move bytes to and from disk.
 */
#include "savedGameBuilder.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <zlib.h>

namespace mzqtest {

namespace {

// Append-only, so pos() is both the size so far and the offset of the next byte. Numbers go out
// low byte first, whatever the host's byte order.
class Writer {
public:
    int64_t pos() const { return static_cast<int64_t>(Fbytes.size()); }
    void u8(uint8_t v) { Fbytes.push_back(v); }
    void i32(int32_t v)
    {
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            Fbytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
    void f32(float v) { i32(std::bit_cast<int32_t>(v)); }
    void raw(const std::string& s) { Fbytes.insert(Fbytes.end(), s.begin(), s.end()); }
    void raw(const Bytes& b) { Fbytes.insert(Fbytes.end(), b.begin(), b.end()); }
    void counted(const std::string& s)
    {
        i32(static_cast<int32_t>(s.size()));
        raw(s);
    }
    // Bytes the game has but the tool does not interpret: a recognisable filler.
    void filler(int64_t n)
    {
        // The pattern restarts at 0x11 with each call and ends at 0x17, so filler is never zero;
        // an n of 0 or less writes nothing.
        for (int64_t i = 0; i < n; ++i)
            Fbytes.push_back(static_cast<uint8_t>(0x11 + (i % 7)));
    }
    Bytes& bytes() { return Fbytes; }

private:
    Bytes Fbytes;
};

void writePlayers(Writer& w, const SavedGameDescription& d, BuiltLayout& at)
{
    at.players = w.pos();
    for (size_t i = 0; i < d.players.size(); ++i) {
        const PlayerSlot& p = d.players[i];
        w.i32(p.status);
        // An empty slot takes 25 bytes and any other 25 plus its name. In the worked example that
        // is 29 + 3 * 25 = 104 bytes, from 33 to 137.
        if (p.status == 2) {
            w.filler(21);
            continue;
        }
        w.i32(p.difficulty);
        w.u8(0);
        if (i == 0)
            at.firstPlayerNameLength = w.pos();
        w.counted(p.name);
        w.filler(4);
        w.i32(p.id);
        w.filler(4);
    }
}

void writeRoutes(Writer& w, const SavedGameDescription& d, BuiltLayout& at)
{
    at.routes = w.pos();
    const auto& levels = d.routeLevels;
    // An explicit routeCount replaces this number only; the entries written below are still those
    // of routeLevels.
    w.i32(d.routeCount.value_or(levels.empty() ? 0 : static_cast<int32_t>(levels.front().size())));
    w.filler(12);
    for (size_t level = 0; level < levels.size(); ++level) {
        const auto& entries = levels[level];
        for (size_t e = 0; e < entries.size(); ++e) {
            const RouteEntry& entry = entries[e];
            int32_t next = entry.nextCount;
            // The last entry of a level announces the size of the next level and ignores its own
            // nextCount. With levels of 1 and 3 entries, the first level's entry writes 3 and the
            // last entry of the second writes 0.
            if (e + 1 == entries.size())
                next = level + 1 < levels.size() ? static_cast<int32_t>(levels[level + 1].size()) : 0;
            w.filler(8);
            w.i32(next);
            w.u8(entry.kind);
            w.filler(3);
            w.u8(entry.flag);
            w.filler(3);
            // An entry is 20 bytes, 24 with this field and 28 with the next one too. Both depend
            // on the count as written, so a last entry with no level after it has neither.
            if ((entry.kind == 1 || entry.kind == 2) && next > 0)
                w.filler(4);
            if (entry.kind == 2 && entry.flag == 1 && next > 0)
                w.filler(4);
        }
    }
    // Each level short of four is made up by 4 bytes, so a single level is followed by 12; four or
    // more levels add none.
    for (size_t k = levels.size(); k < 4; ++k)
        w.filler(4);
    w.filler(2);
}

void writeCountedEntries(Writer& w, const std::vector<std::string>& entries)
{
    w.i32(static_cast<int32_t>(entries.size()));
    for (const std::string& e : entries) {
        w.counted(e);
        w.filler(4);
    }
}

void writeFixedEntries(Writer& w, int32_t count)
{
    w.i32(count);
    // A negative count is written as given but has no entries behind it.
    w.filler(int64_t(count > 0 ? count : 0) * 8);
}

void writeFinancials(Writer& w, const SavedGameDescription& d, BuiltLayout& at)
{
    at.financials = w.pos();
    const int32_t count = d.recordCount.value_or(static_cast<int32_t>(d.financials.size()));
    if (d.financials.empty()) {
        w.i32(count);  // the count alone: the map section begins here all the same
        at.tga = at.financials;
        return;
    }
    for (size_t k = 0; k < d.financials.size(); ++k) {
        const FinancialRecord& r = d.financials[k];
        // Each record opens with 20 bytes; in the first, the record count takes the first 4 of
        // them.
        if (k == 0) {
            w.i32(count);
            w.filler(16);
        } else {
            w.filler(20);
        }
        w.counted(r.text);
        w.filler(28);
        at.cash.push_back(w.pos());
        w.i32(r.cash);
        w.i32(r.net);
        w.filler(4);
        w.i32(r.stations);
        w.i32(r.trains);
        w.i32(r.tracks);
        w.i32(r.industries);
        w.filler(8);
        w.i32(r.maintenance);
        w.filler(4);
        writeCountedEntries(w, r.countedEntries);
        writeFixedEntries(w, r.fixedEntries);
        w.i32(r.totalExpense);
        w.i32(r.totalRevenue);
        w.i32(r.deliveries);
        w.i32(r.industryRevenue);
        w.filler(128);
        // Blocks are written without a look at their markers: for a well-formed chain only the
        // last may hold 0.0.
        for (const Block& b : r.blocks) {
            w.filler(32);
            writeCountedEntries(w, b.countedEntries);
            writeFixedEntries(w, b.fixedEntries);
            w.filler(16);
            at.blockMarkers.push_back(w.pos());
            w.f32(b.endMarker);
        }
        w.filler(390);
        for (int i = 0; i < 5; ++i)
            w.counted(r.tailRuns[static_cast<size_t>(i)]);
        w.filler(12);
        w.counted(r.tailRuns[5]);
    }
    at.tga = w.pos();
}

}  // namespace

BuiltGame buildSavedGame(const SavedGameDescription& d)
{
    BuiltGame game;
    BuiltLayout& at = game.at;
    Writer w;
    w.raw(std::string("FIRE"));
    w.i32(d.version);
    w.filler(16);
    w.counted(d.scenarioXML);

    writePlayers(w, d, at);

    at.scenarioName = w.pos();
    w.counted(d.scenarioName);
    w.filler(4);

    at.goods = w.pos();
    w.i32(static_cast<int32_t>(d.goods.size()));
    for (const std::string& g : d.goods) {
        at.goodsNameLengths.push_back(w.pos());
        w.counted(g);
        w.filler(24);
    }

    writeRoutes(w, d, at);

    at.era = w.pos();
    w.counted(d.eraText);
    at.startYear = w.pos();
    w.i32(d.startYear);
    at.endYear = w.pos();
    w.i32(d.endYear);
    w.filler(29);
    at.currentMonth = w.pos();
    w.i32(d.currentMonth);
    at.currentYear = w.pos();
    w.i32(d.currentYear);
    w.filler(20);

    writeFinancials(w, d, at);

    if (d.financials.empty()) {
        // The map section starts at the count itself: its first 4 of 12 bytes are the count.
        w.filler(8);
    } else {
        w.filler(12);
    }
    at.mapWidth = w.pos();
    w.i32(d.mapWidth);
    w.filler(24);
    // A negative width is written above as given but yields empty layers here. The 64-bit type
    // keeps the square of a large width from overflowing.
    const int64_t width = d.mapWidth > 0 ? d.mapWidth : 0;
    const int64_t layerSize = width * width;
    at.firstLayer = w.pos();
    at.layerSize = layerSize;
    Bytes& bytes = w.bytes();
    for (int layer = 0; layer < 18; ++layer) {
        const size_t start = bytes.size();
        // Resizing can move the buffer, so the layer is kept as an index and its pointer taken
        // afterwards. That pointer is valid only during the fillLayer call.
        bytes.resize(start + static_cast<size_t>(layerSize), 0);
        if (d.fillLayer && layerSize > 0)
            d.fillLayer(layer, d.mapWidth, bytes.data() + start);
    }
    at.uk1 = w.pos();
    // One byte for every eight cells, rounded up: 16 cells take 2 bytes, 25 take 4. Without the
    // check an empty map would get one byte, since -1 / 8 is 0.
    if (layerSize > 0)
        w.filler((layerSize - 1) / 8 + 1);
    at.industries = w.pos();
    w.raw(d.industries);
    game.bytes = std::move(bytes);
    return game;
}

// Any change of a length here shifts everything behind it and so the pinned positions. The
// financial section starts at 307 and its one record takes 738 bytes, which puts the map section
// at 1045.
SavedGameDescription workedExample()
{
    SavedGameDescription d;
    d.scenarioXML = "A.xml";                     // 5 bytes
    d.players[0] = PlayerSlot{3, 1, "Bram", 0};  // 4-byte name
    d.scenarioName = "Valley";                   // 6 bytes
    d.goods = {"Grain"};                         // 5 bytes
    d.routeLevels = {{RouteEntry{0, 0, 0}}};
    d.eraText.clear();
    FinancialRecord record;
    record.text = "Bank";  // 4 bytes
    record.cash = 250000;
    record.net = 400000;
    record.stations = 1000;
    record.trains = 2000;
    record.tracks = 3000;
    record.industries = 4000;
    record.maintenance = 500;
    record.totalExpense = 10500;
    record.totalRevenue = 22000;
    record.deliveries = 42;
    record.industryRevenue = 1200;
    d.financials = {record};
    d.mapWidth = 4;
    d.fillLayer = [](int layer, int32_t width, uint8_t* cells) {
        // Cell 5 of layer 3 holds 53. The 16 cells of a layer continue the numbering of the layer
        // before, until layer 16 wraps round to 0.
        for (int32_t i = 0; i < width * width; ++i)
            cells[i] = static_cast<uint8_t>(layer * 16 + i);
    };
    d.industries = {0x01, 0x02};
    return d;
}

Bytes gzipBytes(const Bytes& bytes, int level)
{
    z_stream s{};
    // 31 is the largest window, 15 bits, plus 16 to ask zlib for a gzip header and trailer.
    if (deflateInit2(&s, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // Room for the worst case, so that a single deflate call with Z_FINISH can complete.
    Bytes out(deflateBound(&s, static_cast<uLong>(bytes.size())) + 64);
    s.next_in = const_cast<Bytef*>(bytes.data());
    s.avail_in = static_cast<uInt>(bytes.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&s, Z_FINISH);
    // Ahead of the check, so that zlib's state is also released when the function throws.
    deflateEnd(&s);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    out.resize(s.total_out);
    return out;
}

Bytes pseudoRandomBytes(size_t n, uint32_t seed)
{
    Bytes out(n);
    for (auto& b : out) {
        // The product wraps modulo 2^32. The top byte is taken because the low bits of such a
        // generator repeat after short periods. Seed 0 gives 0x3C first.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return out;
}

// Overwrites four existing bytes and never grows the image: an offset outside it, negative ones
// included, makes at() throw std::out_of_range.
void putInt32(Bytes& bytes, int64_t at, int32_t value)
{
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes.at(static_cast<size_t>(at + i)) = static_cast<uint8_t>(u >> (8 * i));
}

void putFloat(Bytes& bytes, int64_t at, float value)
{
    putInt32(bytes, at, std::bit_cast<int32_t>(value));
}

int32_t getInt32(const Bytes& bytes, int64_t at)
{
    uint32_t u = 0;
    // Each byte is widened to unsigned before the shift, so that a high byte of 0x80 or more does
    // not overflow an int.
    for (int i = 0; i < 4; ++i)
        u |= uint32_t(bytes.at(static_cast<size_t>(at + i))) << (8 * i);
    return static_cast<int32_t>(u);
}

// Paths are UTF-8, as the file layer takes them (on Windows too).
std::filesystem::path pathOf(const std::string& utf8)
{
    // From char8_t the path knows its input is UTF-8; from plain char Windows would apply the
    // active code page.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(pathOf(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so this check covers it as well.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

Bytes readFileBytes(const std::string& path)
{
    std::ifstream in(pathOf(path), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // Stream buffer iterators skip no whitespace, as formatted reads would; an empty file gives an
    // empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace mzqtest
