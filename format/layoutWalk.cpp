// The one walk of the layout. Every step moves the position as the load's walk always has; when
// a listing is asked for, the same step first records its part, as long as the part lies wholly
// within the data. The first part that does not (or a negative length, or a map width the
// layout's sizes cannot hold) ends the listing there, while the walk itself goes on to the
// section starts the load records. Every data-driven loop stops once the position has left the
// data, and every length must be zero or more, so the walk ends on any input.
#include "layoutWalk.h"

#include <bit>
#include <iterator>

#include "ansiText.h"
#include "littleEndian.h"
#include "unitMZQSavedGame.h"

namespace mzq {

namespace {

// Failure lines of the load's walk.
const char* const kNoScenarioFile = "Set pointers : Fail.  Could not determine scenario filename length";
const char* const kFail = "Set pointers : Fail : ";

std::string count(int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// From just after the map width to the end of the map section: 24 bytes, then the 18 layers of
// W x W bytes, in 32-bit signed arithmetic, wrapping as the format's own computation does.
int32_t mapSectionSkip(int32_t w)
{
    const uint32_t uw = static_cast<uint32_t>(w);
    constexpr uint32_t kAfterWidth = uint32_t(kFirstLayerOffset - kMapWidthOffset - 4);
    return static_cast<int32_t>(uint32_t(kMapLayers) * uw * uw + kAfterWidth);
}

// W x W bits in whole bytes, exact in 64-bit arithmetic.
int64_t bitmapSectionLength(int32_t w)
{
    return (int64_t(w) * w - 1) / 8 + 1;
}

class Walker {
public:
    Walker(const TMemoryStream& image, bool listing, LayoutWalk& out)
        : Fimage(image), Fdata(image.data()), Fsize(image.size()), Flisting(listing), Fout(out)
    {
    }

    void walk();

    // The financial shapes, shared with the player reader (no listing there).
    bool countedRun(int64_t extra, const char* within);
    bool countedEntryList(const std::string& name);
    void fixedEntryList(const std::string& name);
    bool blockChain(const std::string& name, int64_t& blocks);
    int64_t Fpos = 0;
    std::string Ffailure;

private:
    // --- The walk's own moves, as the stream helpers make them.
    int32_t readInt(bool peek = false) { return int32_t(Fimage.readLittleEndianAt(Fpos, 4, peek)); }
    uint8_t readByte() { return uint8_t(Fimage.readLittleEndianAt(Fpos, 1, false)); }
    float readSingle() { return std::bit_cast<float>(Fimage.readLittleEndianAt(Fpos, 4, false)); }
    void skip(int64_t n) { Fpos = TMemoryStream::movedBy(Fpos, n); }
    bool withinData()
    {
        if (Fpos <= Fsize)
            return true;
        // As a read past the end: a facts-only read then knows it needs more of the image.
        Fimage.markPastEnd();
        Ffailure = "Walk passed the end of the data at position : " + std::to_string(Fpos);
        return false;
    }
    void setPointer(const char* what) { Fout.pointers.push_back(PointerSet{what, Fpos}); }
    // Ends the walk with the load's failure line; the listing, if still going, stops there too.
    bool fail(const std::string& line)
    {
        Fout.failure = line;
        Fout.failedAt = Fpos;
        return false;
    }

    // --- The listing.
    // True when length bytes from the position lie within the data.
    bool fits(int64_t length) const { return Fpos >= 0 && length >= 0 && length <= Fsize - Fpos; }
    int32_t intAt(int64_t position) const { return le::i32(Fdata + position); }
    std::string quoted(int64_t at, int64_t length) const
    {
        return "\"" + ansiToUtf8(std::string(reinterpret_cast<const char*>(Fdata + at), size_t(length))) + "\"";
    }
    void openSection(const char* name)
    {
        if (!Flisting)
            return;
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
    void holds(std::string text)
    {
        if (Flisting)
            Fout.sections.back().holds = std::move(text);
    }
    // Ends the listing where the position is; the walk goes on.
    void stopListing(const std::string& reason)
    {
        if (!Flisting)
            return;
        Fout.stoppedAt = Fpos;
        Fout.stopReason = reason;
        closeSection();
        Flisting = false;
    }
    void stopBeyondEnd(const std::string& what)
    {
        stopListing("The data ends at position " + std::to_string(Fsize) + ", inside " + what);
    }
    // Records the part [position, position + length) when it lies within the data; stops the
    // listing otherwise. True while the listing goes on.
    bool list(const std::string& name, int64_t length, PartKind kind, std::string text)
    {
        if (!Flisting)
            return false;
        if (length < 0) {
            stopListing("Negative length at position : " + std::to_string(Fpos));
            return false;
        }
        if (!fits(length)) {
            stopBeyondEnd(name);
            return false;
        }
        Fout.sections.back().parts.push_back(LayoutPart{name, Fpos, Fpos + length, kind, std::move(text)});
        return true;
    }
    // A part the walk moves over.
    void bytes(const std::string& name, int64_t length, const std::string& text = "not interpreted")
    {
        list(name, length, PartKind::Bytes, text);
        skip(length);
    }
    // An int32 field the walk moves over; listed with its value.
    void field(const std::string& name)
    {
        if (Flisting && !fits(4))
            stopBeyondEnd(name);
        else if (Flisting)
            list(name, 4, PartKind::Field, std::to_string(intAt(Fpos)));
        skip(4);
    }
    // An int32 field the walk reads (peek: and leaves the position on).
    int32_t readField(const std::string& name, bool peek = false)
    {
        if (Flisting && !fits(4))
            stopBeyondEnd(name);
        else if (Flisting)
            list(name, 4, PartKind::Field, std::to_string(intAt(Fpos)));
        return readInt(peek);
    }
    // An int32 field the load refuses when it is zero: the listing stops at it with that line.
    int32_t nonZeroField(const std::string& name, const std::string& failure)
    {
        if (Flisting && fits(4) && intAt(Fpos) == 0)
            stopListing(failure);
        return readField(name);
    }
    // A text of length bytes that the walk skips.
    void text(const std::string& name, int64_t length)
    {
        if (Flisting && length >= 0 && fits(length))
            list(name, length, PartKind::Text, quoted(Fpos, length));
        else
            list(name, length, PartKind::Text, {});
        skip(length);
    }

    bool header();
    bool players();
    void slot(int index);
    bool scenarioName();
    bool goods();
    bool routes();
    void era();
    bool financials();
    bool financialRecord(int32_t k, int32_t recordCount, int64_t& blocks);
    bool map();
    void spans();

    const TMemoryStream& Fimage;
    const uint8_t* Fdata;
    int64_t Fsize;
    bool Flisting;
    LayoutWalk& Fout;
    int Foccupied = 0;  // player slots walked as occupied
};

bool Walker::header()
{
    openSection("Header");
    holds("signature, version number");
    if (Flisting && !fits(4))
        stopBeyondEnd("Signature");
    else if (Flisting)
        list("Signature", 4, PartKind::Text, quoted(0, 4));
    skip(4);
    field("Version number");
    bytes("Header bytes", 16);
    Fpos = 4;
    setPointer("version");
    Fpos = 24;
    setPointer("scenario XML");

    openSection("Scenario file name");
    const int32_t length = nonZeroField("Scenario file name length", kNoScenarioFile);
    if (length == 0)
        return fail(kNoScenarioFile);
    text("Scenario file name", length);
    holds(std::to_string(length) + " bytes");
    return true;
}

void Walker::slot(int index)
{
    const std::string prefix = "Slot " + std::to_string(index);
    if (Flisting && !fits(4))
        stopBeyondEnd(prefix + " status");
    if (index > 0 && readInt(true) == 2) {
        field(prefix + " status");
        bytes(prefix + " bytes", 21);
        return;
    }
    ++Foccupied;
    field(prefix + " status");
    field(prefix + " difficulty");
    bytes(prefix + " byte", 1);
    const int32_t nameLength = readField(prefix + " name length");
    text(prefix + " name", nameLength);
    bytes(prefix + " bytes after the name", 4);
    field(prefix + " id");
    bytes(prefix + " bytes after the id", 4);
}

bool Walker::players()
{
    setPointer("players");
    openSection("Players");
    // The first slot is always walked as occupied, and its name length must not be 0.
    const std::string failure = std::string(kFail) + "Could not determine player name length";
    if (Flisting && !fits(4))
        stopBeyondEnd("Slot 0 status");
    ++Foccupied;
    field("Slot 0 status");
    field("Slot 0 difficulty");
    bytes("Slot 0 byte", 1);
    const int32_t nameLength = nonZeroField("Slot 0 name length", failure);
    if (nameLength == 0)
        return fail(failure);
    text("Slot 0 name", nameLength);
    bytes("Slot 0 bytes after the name", 4);
    field("Slot 0 id");
    bytes("Slot 0 bytes after the id", 4);
    for (int i = 1; i < kPlayerSlots; ++i)
        slot(i);
    holds("4 slots, " + std::to_string(Foccupied) + " walked as occupied");
    return true;
}

bool Walker::scenarioName()
{
    setPointer("scenario name");
    openSection("Scenario name");
    const std::string failure = std::string(kFail) + "Could not determine map name length";
    const int32_t length = nonZeroField("Scenario name length", failure);
    if (length == 0)
        return fail(failure);
    holds(std::to_string(length) + " bytes");
    text("Scenario name", length);
    bytes("Scenario name bytes", 4);
    return true;
}

bool Walker::goods()
{
    setPointer("goods");
    openSection("Goods");
    const std::string failure = std::string(kFail) + "Could not determine goods count";
    const int32_t n = nonZeroField("Goods count", failure);
    if (n == 0)
        return fail(failure);
    // Each accepted entry moves on by at least 25 bytes, and past the end a length reads as 0,
    // which is refused: this loop ends on its own.
    const int64_t lastLength = Fsize - 4;
    const std::string badLength = std::string(kFail) + "Length of goods name incorrect";
    for (int32_t i = 0; i < n; ++i) {
        int32_t length = 0;
        if (Flisting) {
            const std::string name = "Goods entry " + std::to_string(i);
            if (!fits(4)) {
                stopBeyondEnd(name);
            } else {
                length = intAt(Fpos);
                if (length < 1 || length > 64)
                    stopListing(badLength);
                else if (!fits(4 + int64_t(length)))
                    stopBeyondEnd(name);
                else
                    list(name, 4 + int64_t(length) + 24, PartKind::Bytes,
                         "name " + quoted(Fpos + 4, length) + ", 24 bytes not interpreted");
            }
        }
        if (Fpos >= 0 && Fpos <= lastLength) {
            length = le::i32(Fdata + Fpos);
            Fpos += 4;
        } else {
            length = readInt();
        }
        if (length < 1 || length > 64)
            return fail(badLength);
        skip(int64_t(length) + 24);
    }
    holds(count(n > 0 ? n : 0, "goods entry", "goods entries"));
    return true;
}

bool Walker::routes()
{
    setPointer("routes");
    openSection("Routes");
    const std::string failure = std::string(kFail) + "Could not determine route count";
    if (Flisting && fits(4) && intAt(Fpos) == 0)
        stopListing(failure);
    const int32_t routeCount = readField("Route count", true);
    if (routeCount == 0)
        return fail(failure);
    skip(4);
    bytes("Route bytes", 12);
    int32_t currentCount = routeCount;
    int64_t levelsLeft = 4, levels = 0, entries = 0;
    // An entry: 8 bytes, the next count, the kind byte, 3 bytes, the flag byte, 3 bytes, then 0, 4
    // or 8 bytes more. Entries whose flag byte lies within the data are read straight from it.
    const int64_t lastFlag = Fsize - 17;
    do {
        const int32_t n = currentCount;
        const int64_t levelStart = Fpos;
        const std::string level = "route level " + std::to_string(levels);
        for (int32_t i = 0; i < n; ++i) {
            if (Fpos >= 0 && Fpos <= lastFlag) {
                currentCount = le::i32(Fdata + Fpos + 8);
                const uint8_t kind = Fdata[Fpos + 12], flag = Fdata[Fpos + 16];
                int64_t length = 20;
                if ((kind == 1 || kind == 2) && currentCount > 0)
                    length += 4;
                if (kind == 2 && flag == 1 && currentCount > 0)
                    length += 4;
                if (Flisting && !fits(length))
                    stopBeyondEnd(level);
                Fpos += length;
                continue;
            }
            if (Flisting)
                stopBeyondEnd(level);
            if (!withinData())
                return fail(kFail + Ffailure);
            skip(8);
            currentCount = readInt();
            const uint8_t kind = readByte();
            skip(3);
            const uint8_t flag = readByte();
            skip(3);
            if ((kind == 1 || kind == 2) && currentCount > 0)
                skip(4);
            if (kind == 2 && flag == 1 && currentCount > 0)
                skip(4);
        }
        if (Flisting && n > 0) {
            const int64_t levelEnd = Fpos;
            Fpos = levelStart;
            list("Route level " + std::to_string(levels), levelEnd - levelStart, PartKind::Bytes,
                 count(n, "route entry", "route entries"));
            Fpos = levelEnd;
            entries += n;
        }
        ++levels;
        --levelsLeft;
    } while (currentCount > 0);
    if (levelsLeft > 0)
        bytes("Route bytes for missing levels", 4 * levelsLeft,
              "4 bytes for each of " + count(levelsLeft, "level", "levels") + " short of four");
    bytes("Route bytes after the levels", 2);
    holds(count(routeCount > 0 ? routeCount : 0, "route", "routes") + ", " + count(levels, "level", "levels") + ", " +
          count(entries, "entry", "entries"));
    return true;
}

void Walker::era()
{
    setPointer("era");
    openSection("Era");
    const int32_t length = readField("Era text length");
    if (Flisting && length < 0)
        stopListing("Negative length at position : " + std::to_string(Fpos - 4));
    if (Flisting && !fits(length))
        stopBeyondEnd("Era text");
    if (Flisting)
        list("Era text", length, PartKind::Bytes, quoted(Fpos, length) + ", not interpreted");
    holds("the timeline, after a text of " + count(length, "byte", "bytes"));
    skip(length);
    field("Start year");
    field("End year");
    bytes("Era bytes", 29);
    field("Current month");
    field("Current year");
    bytes("Era bytes after the year", 20);
}

bool Walker::countedRun(int64_t extra, const char* within)
{
    const int64_t at = Fpos;
    if (Flisting) {
        if (!fits(4)) {
            stopBeyondEnd(within);
        } else {
            const int32_t n = intAt(Fpos);
            if (n < 0)
                stopListing("Negative length at position : " + std::to_string(Fpos));
            else if (!fits(4 + int64_t(n) + extra))
                stopBeyondEnd(within);
        }
    }
    const int32_t n = readInt();
    if (n < 0) {
        Ffailure = "Negative length at position : " + std::to_string(at);
        return false;
    }
    skip(int64_t(n) + extra);
    return true;
}

bool Walker::countedEntryList(const std::string& name)
{
    const int64_t listStart = Fpos;
    if (Flisting && !fits(4))
        stopBeyondEnd("a counted-entry list");
    const int32_t n = readInt();
    int32_t i = 0;
    // While listing, every entry is checked as a counted run; otherwise the entries whose length
    // lies wholly within the data are read straight from the bytes, a few operations for every
    // entry of 8 bytes or more, and the loop below takes the rest, where missing bytes read as zero.
    if (!Flisting) {
        const int64_t lastLength = Fsize - 4;
        int64_t at = Fpos;
        for (; i < n && at >= 0 && at <= lastLength; ++i) {
            const int32_t m = le::i32(Fdata + at);
            at += 8;
            // Only a non-empty entry makes the next position wait for the length just read.
            if (m != 0) {
                if (m < 0) {
                    Ffailure = "Negative length at position : " + std::to_string(at - 8);
                    Fpos = at - 4;
                    return false;
                }
                at += m;
            }
        }
        Fpos = at;
    }
    for (; i < n; ++i) {
        if (!withinData() || !countedRun(4, "a counted run"))
            return false;
    }
    if (Flisting && !name.empty()) {
        const int64_t listEnd = Fpos;
        Fpos = listStart;
        list(name, listEnd - listStart, PartKind::Bytes, count(n > 0 ? n : 0, "entry", "entries") + ", not interpreted");
        Fpos = listEnd;
    }
    return true;
}

void Walker::fixedEntryList(const std::string& name)
{
    const int64_t listStart = Fpos;
    int64_t entries = 0;
    if (Flisting) {
        if (!fits(4)) {
            stopBeyondEnd("a fixed-entry list");
        } else {
            const int32_t n = intAt(Fpos);
            entries = n > 0 ? n : 0;
            if (!fits(4 + 8 * entries))
                stopBeyondEnd("a fixed-entry list");
        }
    }
    const int32_t n = readInt();
    if (n > 0)
        skip(int64_t(n) * 8);
    if (Flisting && !name.empty()) {
        const int64_t listEnd = Fpos;
        Fpos = listStart;
        list(name, listEnd - listStart, PartKind::Bytes, count(entries, "entry", "entries") + ", not interpreted");
        Fpos = listEnd;
    }
}

bool Walker::blockChain(const std::string& name, int64_t& blocks)
{
    const int64_t chainStart = Fpos;
    blocks = 0;
    for (;;) {
        if (Flisting && !fits(32))
            stopBeyondEnd("a block");
        if (!withinData())
            return false;
        skip(32);
        if (!countedEntryList({}))
            return false;
        fixedEntryList({});
        if (Flisting && !fits(20))
            stopBeyondEnd("a block");
        skip(16);
        // A NaN compares unequal to zero like any other number: another block follows.
        const float marker = readSingle();
        ++blocks;
        if (marker == 0.0f)
            break;
    }
    // The tail of the last block: 390 bytes, five counted runs, 12 bytes, one counted run.
    if (Flisting && !fits(390))
        stopBeyondEnd("a block chain's tail");
    skip(390);
    for (int i = 0; i < 5; ++i) {
        if (!countedRun(0, "a counted run"))
            return false;
    }
    if (Flisting && !fits(12))
        stopBeyondEnd("a block chain's tail");
    skip(12);
    if (!countedRun(0, "a counted run"))
        return false;
    if (Flisting && !name.empty()) {
        const int64_t chainEnd = Fpos;
        Fpos = chainStart;
        list(name, chainEnd - chainStart, PartKind::Bytes, count(blocks, "block", "blocks") + " and the tail, not interpreted");
        Fpos = chainEnd;
    }
    return true;
}

bool Walker::financialRecord(int32_t k, int32_t recordCount, int64_t& blocks)
{
    const std::string p = "Record " + std::to_string(k) + " ";
    if (Flisting && Fpos > Fsize)
        stopBeyondEnd(p + "head");
    if (!withinData())
        return false;
    bytes(p + "head", 20, k == 0 ? "begins with the record count " + std::to_string(recordCount) : "not interpreted");
    if (Flisting) {
        const int64_t runStart = Fpos;
        if (fits(4) && intAt(Fpos) >= 0 && fits(4 + int64_t(intAt(Fpos))))
            list(p + "counted run", 4 + int64_t(intAt(runStart)), PartKind::Bytes,
                 std::to_string(intAt(runStart)) + " bytes, not interpreted");
    }
    if (!countedRun(0, "a counted run"))
        return false;
    bytes(p + "bytes before the cash", 28);
    field(p + "cash");
    field(p + "net worth");
    bytes(p + "bytes after the net worth", 4);
    field(p + "station expense");
    field(p + "train expense");
    field(p + "track expense");
    field(p + "industry expense");
    bytes(p + "bytes before the maintenance", 8);
    field(p + "maintenance expense");
    bytes(p + "bytes after the maintenance", 4);
    if (!countedEntryList(p + "counted-entry list"))
        return false;
    fixedEntryList(p + "fixed-entry list");
    field(p + "total expense");
    field(p + "total revenue");
    field(p + "delivery total");
    field(p + "industry revenue");
    bytes(p + "bytes after the totals", 128);
    return blockChain(p + "block chain", blocks);
}

bool Walker::financials()
{
    setPointer("financials");
    openSection("Financials");
    if (Flisting && !fits(4))
        stopBeyondEnd("Financials");
    const int32_t recordCount = readInt(true);
    std::string blocksPerRecord;
    for (int32_t k = 0; k < recordCount; ++k) {
        int64_t blocks = 0;
        if (!financialRecord(k, recordCount, blocks))
            return fail(kFail + Ffailure);
        blocksPerRecord += (k ? ", " : "") + std::to_string(blocks);
    }
    if (recordCount > 0)
        holds(count(recordCount, "record", "records") + "; blocks per record: " + blocksPerRecord);
    else
        holds("record count " + std::to_string(recordCount) + ": no record; the count lies in the map section's first bytes");
    return true;
}

bool Walker::map()
{
    setPointer("tga");
    openSection("Map");
    bytes("Map bytes", kMapWidthOffset);
    const std::string failure = std::string(kFail) + "Could not determine TGA dimension";
    const int32_t w = nonZeroField("Map width", failure);
    Fout.mapWidth = w;
    if (w == 0)
        return fail(failure);
    if (w < 0 || w > kLargestMapWidth)
        stopListing("Map width " + std::to_string(w) + " outside 1 to " + std::to_string(kLargestMapWidth));
    if (Flisting) {
        bytes("Map bytes after the width", kFirstLayerOffset - kMapWidthOffset - 4);
        const int64_t cells = layerSize(w);
        const std::string size = std::to_string(w) + " x " + std::to_string(w) + " cells";
        for (int n = 0; n < kMapLayers && Flisting; ++n) {
            if (list("Layer " + std::to_string(n), cells, PartKind::Layer,
                     "\"" + std::string(mapLayerNames[static_cast<size_t>(n)]) + "\", " + size))
                Fpos += cells;
        }
        holds("map width " + std::to_string(w) + ", 18 layers");
        Fpos = Fout.pointers.back().position + kMapWidthOffset + 4;
    }
    skip(mapSectionSkip(w));
    setPointer("unknown section number 1");
    openSection("Bitmap");
    list("Bitmap bits", bitmapSectionLength(w), PartKind::Bitmap,
         std::to_string(w) + " x " + std::to_string(w) + " bits, one per map cell, not interpreted");
    holds("unknown section number 1");
    skip(bitmapSectionLength(w));
    return true;
}

void Walker::spans()
{
    // The walked layout in file order: what each stretch is and where it ends (the next one's
    // start). Past a map width whose section length wraps in 32 bits, the positions of the layers
    // and the bitmap are no places at all.
    int64_t at[11] = {};
    for (size_t i = 1; i < Fout.pointers.size() && i <= std::size(at); ++i)
        at[i - 1] = Fout.pointers[i].position;  // scenario XML, players ... industries
    const int64_t firstLayer = at[7] + kFirstLayerOffset;
    const bool mapPlaced = Fout.mapWidth >= -kLargestMapWidth && Fout.mapWidth <= kLargestMapWidth;
    Fout.spans = {
        {"the scenario file name", at[0], at[1], true},  {"the players section", at[1], at[2], true},
        {"the scenario name section", at[2], at[3], true}, {"the goods section", at[3], at[4], true},
        {"the routes section", at[4], at[5], true},       {"the era section", at[5], at[6], true},
        {"the financial records", at[6], at[7], true},    {"the map section's header", at[7], firstLayer, true},
        {"the map layers", firstLayer, at[8], mapPlaced}, {"the bitmap section", at[8], at[9], mapPlaced},
    };
}

void Walker::walk()
{
    const bool walked = header() && players() && scenarioName() && goods() && routes() &&
                        (era(), financials()) && map();
    Fout.position = Fpos;
    if (!walked) {
        stopListing(Fout.failure);
        return;
    }
    setPointer("industries");
    Fout.finished = true;
    spans();
    if (Flisting) {
        openSection("Industries and what follows");
        holds("not interpreted");
        list("Industries and what follows", Fsize - Fpos, PartKind::Bytes, "not interpreted");
        Fpos = Fsize;
        closeSection();
        Fout.complete = true;
        Fout.stoppedAt = Fpos;
        Fpos = Fout.position;
    }
}

}  // namespace

void LayoutWalk::recordIn(Tpointers& p) const
{
    int64_t* fields[] = {&p.version, &p.scenarioXML, &p.players, &p.scenarioName, &p.goods, &p.routes,
                         &p.era,     &p.financials,  &p.tga,     &p.uk1,          &p.industries};
    for (size_t i = 0; i < pointers.size() && i < std::size(fields); ++i)
        *fields[i] = pointers[i].position;
    p.cities = 0;
}

LayoutWalk walkLayout(const TMemoryStream& image, bool listing)
{
    LayoutWalk out;
    Walker(image, listing, out).walk();
    return out;
}

namespace {

template <typename Shape>
bool onShape(const TMemoryStream& image, int64_t& position, std::string& failure, Shape shape)
{
    LayoutWalk unused;
    Walker w(image, false, unused);
    w.Fpos = position;
    const bool ok = shape(w);
    position = w.Fpos;
    failure = w.Ffailure;
    return ok;
}

}  // namespace

bool walkCountedRun(const TMemoryStream& image, int64_t& position, int64_t extra, std::string& failure)
{
    return onShape(image, position, failure, [&](Walker& w) { return w.countedRun(extra, ""); });
}

bool walkCountedEntryList(const TMemoryStream& image, int64_t& position, std::string& failure)
{
    return onShape(image, position, failure, [](Walker& w) { return w.countedEntryList({}); });
}

void walkFixedEntryList(const TMemoryStream& image, int64_t& position)
{
    std::string failure;
    onShape(image, position, failure, [](Walker& w) { return w.fixedEntryList({}), true; });
}

bool walkBlockChain(const TMemoryStream& image, int64_t& position, std::string& failure)
{
    int64_t blocks = 0;
    return onShape(image, position, failure, [&](Walker& w) { return w.blockChain({}, blocks); });
}

}  // namespace mzq
