// mzqsg info and mzqsg log.
#include <ostream>

#include "ansiText.h"
#include "commandLine.h"
#include "gameFacts.h"
#include "jsonWriter.h"
#include "unitMZQSavedGame.h"

namespace mzqcli {

namespace {

void printPlain(const mzq::TmzqSavedGame& sg, std::ostream& out)
{
    using mzq::ansiToUtf8;
    out << "File: " << sg.filename() << "\n"
        << "Scenario Filename: " << ansiToUtf8(sg.scenarioXML()) << "\n"
        << "Scenario Name: " << ansiToUtf8(sg.scenarioName()) << "\n"
        << "Map Size: " << mzq::mapSizeText(sg.mapWidthHeight()) << "\n"
        << "Difficulty Level: " << sg.difficulty() << "\n"
        << "Timeline: " << mzq::startYearText(sg.startYear()) << ", " << mzq::endYearText(sg.endYear()) << ", "
        << mzq::progressText(sg.currentMonth(), sg.currentYear()) << "\n"
        << "Players: " << sg.playerCount() << "\n";
    for (int i = 0; i < mzq::kPlayerSlots; ++i) {
        const mzq::Tplayer p = sg.player(i);
        out << "  Player " << i << ": ";
        if (!p.active) {
            out << "(empty)\n";
            continue;
        }
        out << ansiToUtf8(p.name) << " (" << (p.bot ? "bot" : "human") << ", id " << p.id << ", difficulty "
            << p.difficulty << ")\n"
            << "    cash " << p.cash << ", net worth " << p.net << ", deliveries " << p.deliveries << "\n"
            << "    expense total " << p.expense.total << " (stations " << p.expense.stations << ", trains "
            << p.expense.trains << ", tracks " << p.expense.tracks << ", industries " << p.expense.industries
            << ", maintenance " << p.expense.maintenance << ")\n"
            << "    revenue total " << p.revenue.total << " (industries " << p.revenue.industries << ")\n";
    }
}

void printJson(const mzq::TmzqSavedGame& sg, std::ostream& out)
{
    using mzq::ansiToUtf8;
    JsonWriter j(out);
    j.beginObject();
    j.value("filename", sg.filename());
    j.value("loaded", sg.loaded());
    j.value("scenario", ansiToUtf8(sg.scenario()));
    j.value("scenarioXML", ansiToUtf8(sg.scenarioXML()));
    j.value("scenarioName", ansiToUtf8(sg.scenarioName()));
    j.value("mapWidthHeight", sg.mapWidthHeight());
    j.value("difficulty", sg.difficulty());
    j.value("startYear", sg.startYear());
    j.value("endYear", sg.endYear());
    j.value("currentMonth", sg.currentMonth());
    j.value("currentYear", sg.currentYear());
    j.value("playerCount", sg.playerCount());
    const mzq::Tpointers& p = sg.pointers();
    j.beginObject("pointers");
    j.value("version", p.version);
    j.value("scenarioXML", p.scenarioXML);
    j.value("players", p.players);
    j.value("scenarioName", p.scenarioName);
    j.value("goods", p.goods);
    j.value("routes", p.routes);
    j.value("era", p.era);
    j.value("financials", p.financials);
    j.value("tga", p.tga);
    j.value("uk1", p.uk1);
    j.value("industries", p.industries);
    j.value("cities", p.cities);
    j.endObject();
    const mzq::Tera& e = sg.era();
    j.beginObject("era");
    j.value("startYear", e.startYear);
    j.value("startYearPointer", e.startYearPointer);
    j.value("endYear", e.endYear);
    j.value("endYearPointer", e.endYearPointer);
    j.value("currentYear", e.currentYear);
    j.value("currentYearPointer", e.currentYearPointer);
    j.value("currentMonth", e.currentMonth);
    j.value("currentMonthPointer", e.currentMonthPointer);
    j.endObject();
    j.beginArray("players");
    for (int i = 0; i < mzq::kPlayerSlots; ++i) {
        const mzq::Tplayer pl = sg.player(i);
        j.beginObject();
        j.value("id", pl.id);
        j.value("active", pl.active);
        j.value("bot", pl.bot);
        j.value("difficulty", pl.difficulty);
        j.value("name", ansiToUtf8(pl.name));
        j.value("cash", pl.cash);
        j.value("cashPointer", pl.cashPointer);
        j.value("net", pl.net);
        j.beginObject("expense");
        j.value("total", pl.expense.total);
        j.value("stations", pl.expense.stations);
        j.value("trains", pl.expense.trains);
        j.value("tracks", pl.expense.tracks);
        j.value("industries", pl.expense.industries);
        j.value("maintenance", pl.expense.maintenance);
        j.endObject();
        j.beginObject("revenue");
        j.value("total", pl.revenue.total);
        j.value("industries", pl.revenue.industries);
        j.endObject();
        j.value("deliveries", pl.deliveries);
        j.endObject();
    }
    j.endArray();
    j.endObject();
}

}  // namespace

int runInfo(const Command&, const Invocation& given, std::ostream& out, std::ostream& err)
{
    mzq::TmzqSavedGame sg;
    if (!loadOrReport(sg, given.positionals.at(0), err))
        return kFailed;
    if (given.json)
        printJson(sg, out);
    else
        printPlain(sg, out);
    return kSuccess;
}

int runLog(const Command&, const Invocation& given, std::ostream& out, std::ostream&)
{
    mzq::TmzqSavedGame sg;
    const bool ok = sg.load(given.positionals.at(0));
    for (const std::string& line : sg.log())
        out << line << "\n";
    return ok ? kSuccess : kFailed;
}

}  // namespace mzqcli
