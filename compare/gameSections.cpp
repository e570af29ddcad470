// The layout walk again, this time recording every part it moves over. It follows the model's
// walk step for step, so the section starts agree with the model's pointers, but it stops at the
// first part that does not lie wholly within the data instead of reading zeros beyond it.
#include "gameSections.h"

#include <bit>
#include <cstring>

#include "ansiText.h"
#include "littleEndian.h"
#include "unitMZQSavedGame.h"

namespace mzq {

namespace {

std::string quoted(const uint8_t* bytes, int64_t length)
{
    return "\"" + ansiToUtf8(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length))) + "\"";
}

std::string count(int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

class Walker {
public:
    Walker(const TMemoryStream& image, GameSections& out)
        : Fdata(image.data()), Fsize(image.size()), Fout(out)
    {
    }

    bool walk();

private:
    // Ends the walk: records where and why. Always false.
    bool stop(const std::string& reason)
    {
        Fout.stoppedAt = Fpos;
        Fout.stopReason = reason;
        closeSection();
        return false;
    }

    bool stopBeyondEnd(const std::string& what)
    {
        return stop("The data ends at position " + std::to_string(Fsize) + ", inside " + what);
    }

    void openSection(const char* name)
    {
        closeSection();
        LayoutSection s;
        s.name = name;
        s.start = s.end = Fpos;
        Fout.sections.push_back(std::move(s));
    }

    void closeSection()
    {
        if (!Fout.sections.empty())
            Fout.sections.back().end = Fpos;
    }

    LayoutSection& current() { return Fout.sections.back(); }

    // True when length bytes from the position lie within the data.
    bool fits(int64_t length) const { return Fpos >= 0 && length >= 0 && length <= Fsize - Fpos; }

    // The int32 at position (little-endian); the caller has checked that it fits.
    int32_t intAt(int64_t position) const { return le::i32(Fdata + position); }
    int32_t peekInt() const { return intAt(Fpos); }

    // An int32 field that one of the model's tests refuses when it is zero: the walk stops at
    // the field with the model's own line.
    bool nonZeroField(const std::string& name, int32_t& value, const char* failure)
    {
        if (!fits(4))
            return stopBeyondEnd(name);
        if (peekInt() == 0)
            return stop(failure);
        return field(name, value);
    }

    // A part of length bytes from the position; false (the walk stopped) when it does not fit.
    bool part(const std::string& name, int64_t length, PartKind kind, std::string holds)
    {
        if (length < 0)
            return stop("Negative length at position : " + std::to_string(Fpos));
        if (!fits(length))
            return stopBeyondEnd(name);
        current().parts.push_back(LayoutPart{name, Fpos, Fpos + length, kind, std::move(holds)});
        Fpos += length;
        return true;
    }

    bool bytes(const std::string& name, int64_t length, const std::string& holds = "not interpreted")
    {
        return part(name, length, PartKind::Bytes, holds);
    }

    // An int32 field; value receives it.
    bool field(const std::string& name, int32_t& value)
    {
        if (!fits(4))
            return stopBeyondEnd(name);
        value = peekInt();
        return part(name, 4, PartKind::Field, std::to_string(value));
    }

    // A text of length bytes (the length read before it).
    bool text(const std::string& name, int32_t length)
    {
        if (length < 0)
            return stop("Negative length at position : " + std::to_string(Fpos));
        if (!fits(length))
            return stopBeyondEnd(name);
        return part(name, length, PartKind::Text, quoted(Fdata + Fpos, length));
    }

    bool header();
    bool players();
    bool slot(int index, bool checkNameLength);
    bool goods();
    bool routes();
    bool era();
    bool financials();
    bool financialRecord(int32_t k, int32_t recordCount, int64_t& blocks);
    // Moves over a list the way the layout walk does; entries receives its count.
    bool countedEntryList(int64_t& entries);
    bool fixedEntryList(int64_t& entries);
    bool countedRun(int64_t extra);
    bool blockChain(int64_t& blocks);
    bool map();

    const uint8_t* Fdata;
    int64_t Fsize;
    int64_t Fpos = 0;
    GameSections& Fout;
    int32_t Fwidth = 0;
};

bool Walker::header()
{
    openSection("Header");
    current().holds = "signature, version number";
    int32_t version = 0;
    if (!fits(4))
        return stopBeyondEnd("Signature");
    if (!part("Signature", 4, PartKind::Text, quoted(Fdata, 4)) || !field("Version number", version) ||
        !bytes("Header bytes", 16))
        return false;

    openSection("Scenario file name");
    int32_t length = 0;
    if (!nonZeroField("Scenario file name length", length,
                      "Set pointers : Fail.  Could not determine scenario filename length"))
        return false;
    if (!text("Scenario file name", length))
        return false;
    current().holds = std::to_string(length) + " bytes";
    return true;
}

bool Walker::slot(int index, bool checkNameLength)
{
    const std::string prefix = "Slot " + std::to_string(index);
    int32_t status = 0, difficulty = 0, nameLength = 0, id = 0;
    if (!fits(4))
        return stopBeyondEnd(prefix + " status");
    if (index > 0 && peekInt() == 2)
        return field(prefix + " status", status) && bytes(prefix + " bytes", 21);
    if (!field(prefix + " status", status) || !field(prefix + " difficulty", difficulty) ||
        !bytes(prefix + " byte", 1))
        return false;
    if (checkNameLength ? !nonZeroField(prefix + " name length", nameLength,
                                        "Set pointers : Fail : Could not determine player name length")
                        : !field(prefix + " name length", nameLength))
        return false;
    return text(prefix + " name", nameLength) && bytes(prefix + " bytes after the name", 4) &&
           field(prefix + " id", id) && bytes(prefix + " bytes after the id", 4);
}

bool Walker::players()
{
    openSection("Players");
    int occupied = 0;
    for (int i = 0; i < kPlayerSlots; ++i) {
        const size_t before = current().parts.size();
        if (!slot(i, i == 0))
            return false;
        occupied += current().parts.size() - before > 2 ? 1 : 0;
    }
    current().holds = "4 slots, " + std::to_string(occupied) + " walked as occupied";

    openSection("Scenario name");
    int32_t length = 0;
    if (!nonZeroField("Scenario name length", length, "Set pointers : Fail : Could not determine map name length"))
        return false;
    current().holds = std::to_string(length) + " bytes";
    return text("Scenario name", length) && bytes("Scenario name bytes", 4);
}

bool Walker::goods()
{
    openSection("Goods");
    int32_t n = 0;
    if (!nonZeroField("Goods count", n, "Set pointers : Fail : Could not determine goods count"))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        const std::string name = "Goods entry " + std::to_string(i);
        if (!fits(4))
            return stopBeyondEnd(name);
        const int32_t length = peekInt();
        if (length < 1 || length > 64)
            return stop("Set pointers : Fail : Length of goods name incorrect");
        if (!fits(4 + int64_t(length)))
            return stopBeyondEnd(name);
        if (!bytes(name, 4 + int64_t(length) + 24,
                   "name " + quoted(Fdata + Fpos + 4, length) + ", 24 bytes not interpreted"))
            return false;
    }
    current().holds = count(n > 0 ? n : 0, "goods entry", "goods entries");
    return true;
}

bool Walker::routes()
{
    openSection("Routes");
    int32_t routeCount = 0;
    if (!nonZeroField("Route count", routeCount, "Set pointers : Fail : Could not determine route count"))
        return false;
    if (!bytes("Route bytes", 12))
        return false;
    int32_t currentCount = routeCount;
    int64_t levelsLeft = 4, levels = 0, entries = 0;
    do {
        const int32_t n = currentCount;
        const int64_t levelStart = Fpos;
        for (int32_t i = 0; i < n; ++i) {
            if (!fits(20))
                return stopBeyondEnd("route level " + std::to_string(levels));
            currentCount = intAt(Fpos + 8);
            const uint8_t kind = Fdata[Fpos + 12];
            const uint8_t flag = Fdata[Fpos + 16];
            int64_t length = 20;
            if ((kind == 1 || kind == 2) && currentCount > 0)
                length += 4;
            if (kind == 2 && flag == 1 && currentCount > 0)
                length += 4;
            if (!fits(length))
                return stopBeyondEnd("route level " + std::to_string(levels));
            Fpos += length;
        }
        const int64_t levelEnd = Fpos;
        if (n > 0) {
            Fpos = levelStart;
            bytes("Route level " + std::to_string(levels), levelEnd - levelStart,
                  count(n, "route entry", "route entries"));
            entries += n;
        }
        ++levels;
        --levelsLeft;
    } while (currentCount > 0);
    if (levelsLeft > 0 && !bytes("Route bytes for missing levels", 4 * levelsLeft,
                                 "4 bytes for each of " + count(levelsLeft, "level", "levels") + " short of four"))
        return false;
    if (!bytes("Route bytes after the levels", 2))
        return false;
    current().holds = count(routeCount > 0 ? routeCount : 0, "route", "routes") + ", " +
                      count(levels, "level", "levels") + ", " + count(entries, "entry", "entries");
    return true;
}

bool Walker::era()
{
    openSection("Era");
    int32_t length = 0, value = 0;
    if (!field("Era text length", length))
        return false;
    if (length < 0)
        return stop("Negative length at position : " + std::to_string(Fpos - 4));
    if (!fits(length))
        return stopBeyondEnd("Era text");
    if (!bytes("Era text", length, quoted(Fdata + Fpos, length) + ", not interpreted"))
        return false;
    current().holds = "the timeline, after a text of " + count(length, "byte", "bytes");
    return field("Start year", value) && field("End year", value) && bytes("Era bytes", 29) &&
           field("Current month", value) && field("Current year", value) && bytes("Era bytes after the year", 20);
}

bool Walker::countedRun(int64_t extra)
{
    if (!fits(4))
        return stopBeyondEnd("a counted run");
    const int32_t n = peekInt();
    if (n < 0)
        return stop("Negative length at position : " + std::to_string(Fpos));
    if (!fits(4 + int64_t(n) + extra))
        return stopBeyondEnd("a counted run");
    Fpos += 4 + int64_t(n) + extra;
    return true;
}

bool Walker::countedEntryList(int64_t& entries)
{
    if (!fits(4))
        return stopBeyondEnd("a counted-entry list");
    const int32_t n = peekInt();
    Fpos += 4;
    entries = n > 0 ? n : 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!countedRun(4))
            return false;
    }
    return true;
}

bool Walker::fixedEntryList(int64_t& entries)
{
    if (!fits(4))
        return stopBeyondEnd("a fixed-entry list");
    const int32_t n = peekInt();
    entries = n > 0 ? n : 0;
    if (!fits(4 + 8 * entries))
        return stopBeyondEnd("a fixed-entry list");
    Fpos += 4 + 8 * entries;
    return true;
}

bool Walker::blockChain(int64_t& blocks)
{
    blocks = 0;
    for (;;) {
        int64_t ignored = 0;
        if (!fits(32))
            return stopBeyondEnd("a block");
        Fpos += 32;
        if (!countedEntryList(ignored) || !fixedEntryList(ignored))
            return false;
        if (!fits(20))
            return stopBeyondEnd("a block");
        Fpos += 16;
        const float marker = le::f32(Fdata + Fpos);
        Fpos += 4;
        ++blocks;
        if (marker == 0.0f)
            break;
    }
    if (!fits(390))
        return stopBeyondEnd("a block chain's tail");
    Fpos += 390;
    for (int i = 0; i < 5; ++i) {
        if (!countedRun(0))
            return false;
    }
    if (!fits(12))
        return stopBeyondEnd("a block chain's tail");
    Fpos += 12;
    return countedRun(0);
}

bool Walker::financialRecord(int32_t k, int32_t recordCount, int64_t& blocks)
{
    const std::string p = "Record " + std::to_string(k) + " ";
    int32_t v = 0;
    if (!bytes(p + "head", 20, k == 0 ? "begins with the record count " + std::to_string(recordCount) : "not interpreted"))
        return false;
    const int64_t runStart = Fpos;
    if (!countedRun(0))
        return false;
    const int64_t runLength = Fpos - runStart - 4;
    Fpos = runStart;
    if (!bytes(p + "counted run", 4 + runLength, std::to_string(runLength) + " bytes, not interpreted") ||
        !bytes(p + "bytes before the cash", 28) || !field(p + "cash", v) || !field(p + "net worth", v) ||
        !bytes(p + "bytes after the net worth", 4) || !field(p + "station expense", v) ||
        !field(p + "train expense", v) || !field(p + "track expense", v) || !field(p + "industry expense", v) ||
        !bytes(p + "bytes before the maintenance", 8) || !field(p + "maintenance expense", v) ||
        !bytes(p + "bytes after the maintenance", 4))
        return false;

    int64_t listStart = Fpos, entries = 0;
    if (!countedEntryList(entries))
        return false;
    int64_t listEnd = Fpos;
    Fpos = listStart;
    bytes(p + "counted-entry list", listEnd - listStart, count(entries, "entry", "entries") + ", not interpreted");
    listStart = Fpos;
    if (!fixedEntryList(entries))
        return false;
    listEnd = Fpos;
    Fpos = listStart;
    bytes(p + "fixed-entry list", listEnd - listStart, count(entries, "entry", "entries") + ", not interpreted");

    if (!field(p + "total expense", v) || !field(p + "total revenue", v) || !field(p + "delivery total", v) ||
        !field(p + "industry revenue", v) || !bytes(p + "bytes after the totals", 128))
        return false;
    const int64_t chainStart = Fpos;
    if (!blockChain(blocks))
        return false;
    const int64_t chainEnd = Fpos;
    Fpos = chainStart;
    return bytes(p + "block chain", chainEnd - chainStart,
                 count(blocks, "block", "blocks") + " and the tail, not interpreted");
}

bool Walker::financials()
{
    openSection("Financials");
    if (!fits(4))
        return stopBeyondEnd("Financials");
    const int32_t recordCount = peekInt();
    std::string blocksPerRecord;
    for (int32_t k = 0; k < recordCount; ++k) {
        int64_t blocks = 0;
        if (!financialRecord(k, recordCount, blocks))
            return false;
        blocksPerRecord += (k ? ", " : "") + std::to_string(blocks);
    }
    if (recordCount > 0) {
        current().holds = count(recordCount, "record", "records") + "; blocks per record: " + blocksPerRecord;
    } else {
        current().holds = "record count " + std::to_string(recordCount) +
                          ": no record; the count lies in the map section's first bytes";
    }
    return true;
}

bool Walker::map()
{
    openSection("Map");
    if (!bytes("Map bytes", kMapWidthOffset) ||
        !nonZeroField("Map width", Fwidth, "Set pointers : Fail : Could not determine TGA dimension"))
        return false;
    if (Fwidth < 0 || Fwidth > kLargestMapWidth)
        return stop("Map width " + std::to_string(Fwidth) + " outside 1 to " + std::to_string(kLargestMapWidth));
    if (!bytes("Map bytes after the width", kFirstLayerOffset - kMapWidthOffset - 4))
        return false;
    const int64_t cells = layerSize(Fwidth);
    const std::string size = std::to_string(Fwidth) + " x " + std::to_string(Fwidth) + " cells";
    for (int n = 0; n < kMapLayers; ++n) {
        if (!part("Layer " + std::to_string(n), cells, PartKind::Layer,
                  "\"" + std::string(mapLayerNames[static_cast<size_t>(n)]) + "\", " + size))
            return false;
    }
    current().holds = "map width " + std::to_string(Fwidth) + ", 18 layers";

    openSection("Bitmap");
    if (!part("Bitmap bits", (cells - 1) / 8 + 1, PartKind::Bitmap,
              std::to_string(Fwidth) + " x " + std::to_string(Fwidth) + " bits, one per map cell, not interpreted"))
        return false;
    current().holds = "unknown section number 1";
    return true;
}

bool Walker::walk()
{
    if (!header() || !players() || !goods() || !routes() || !era() || !financials() || !map())
        return false;
    openSection("Industries and what follows");
    current().holds = "not interpreted";
    bytes("Industries and what follows", Fsize - Fpos);
    closeSection();
    Fout.complete = true;
    Fout.stoppedAt = Fpos;
    return true;
}

}  // namespace

const LayoutSection* GameSections::section(const std::string& name) const
{
    for (const LayoutSection& s : sections) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

const LayoutPart* GameSections::part(const std::string& name) const
{
    for (const LayoutSection& s : sections) {
        for (const LayoutPart& p : s.parts) {
            if (p.name == name)
                return &p;
        }
    }
    return nullptr;
}

int64_t GameSections::positionOf(const std::string& name) const
{
    const LayoutPart* p = part(name);
    return p ? p->start : -1;
}

std::string loadFailureMessage(const TmzqSavedGame& game)
{
    if (game.loaded())
        return {};
    const Tfailure& failure = game.loadFailure();
    return failure.failed() ? failure.message : "Not loaded";
}

GameSections describeSections(const TmzqSavedGame& game)
{
    GameSections out;
    out.imageSize = game.image().size();
    out.loaded = game.loaded();
    out.loadFailure = loadFailureMessage(game);
    if (game.pointers().version == 0) {
        // The load stopped before the walk: the image may not even be a saved game.
        out.stopReason = out.loadFailure;
        return out;
    }
    Walker(game.image(), out).walk();
    return out;
}

}  // namespace mzq
