// mzqsg info and mzqsg log.
#include <ostream>

#include "ansiText.h"
#include "commandLine.h"
#include "gameFacts.h"
#include "jsonOutput.h"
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
            << p.difficulty << ")\n";
        if (p.cashPointer == 0) {  // a read financial record always lies past the header
            out << "    no financial record\n";
            continue;
        }
        out << "    cash " << p.cash << ", net worth " << p.net << ", deliveries " << p.deliveries << "\n"
            << "    expense total " << p.expense.total << " (stations " << p.expense.stations << ", trains "
            << p.expense.trains << ", tracks " << p.expense.tracks << ", industries " << p.expense.industries
            << ", maintenance " << p.expense.maintenance << ")\n"
            << "    revenue total " << p.revenue.total << " (industries " << p.revenue.industries << ")\n";
    }
}

Json factsJson(const mzq::TmzqSavedGame& sg)
{
    using mzq::ansiToUtf8;
    const mzq::Tpointers& p = sg.pointers();
    const mzq::Tera& e = sg.era();
    Json players = Json::array();
    for (int i = 0; i < mzq::kPlayerSlots; ++i) {
        const mzq::Tplayer pl = sg.player(i);
        players.push_back({
            {"id", pl.id},
            {"active", pl.active},
            {"bot", pl.bot},
            {"difficulty", pl.difficulty},
            {"name", ansiToUtf8(pl.name)},
            {"cash", pl.cash},
            {"cashPointer", pl.cashPointer},
            {"net", pl.net},
            {"expense",
             {{"total", pl.expense.total},
              {"stations", pl.expense.stations},
              {"trains", pl.expense.trains},
              {"tracks", pl.expense.tracks},
              {"industries", pl.expense.industries},
              {"maintenance", pl.expense.maintenance}}},
            {"revenue", {{"total", pl.revenue.total}, {"industries", pl.revenue.industries}}},
            {"deliveries", pl.deliveries},
        });
    }
    Json facts = {{"filename", sg.filename()}, {"loaded", sg.loaded()}, {"complete", sg.complete()}};
    if (!sg.complete())
        facts["incompleteReason"] = sg.incompleteReason();
    const Json rest = {
        {"scenario", ansiToUtf8(sg.scenario())},
        {"scenarioXML", ansiToUtf8(sg.scenarioXML())},
        {"scenarioName", ansiToUtf8(sg.scenarioName())},
        {"mapWidthHeight", sg.mapWidthHeight()},
        {"difficulty", sg.difficulty()},
        {"startYear", sg.startYear()},
        {"endYear", sg.endYear()},
        {"currentMonth", sg.currentMonth()},
        {"currentYear", sg.currentYear()},
        {"playerCount", sg.playerCount()},
        {"pointers",
         {{"version", p.version},
          {"scenarioXML", p.scenarioXML},
          {"players", p.players},
          {"scenarioName", p.scenarioName},
          {"goods", p.goods},
          {"routes", p.routes},
          {"era", p.era},
          {"financials", p.financials},
          {"tga", p.tga},
          {"uk1", p.uk1},
          {"industries", p.industries},
          {"cities", p.cities}}},
        {"era",
         {{"startYear", e.startYear},
          {"startYearPointer", e.startYearPointer},
          {"endYear", e.endYear},
          {"endYearPointer", e.endYearPointer},
          {"currentYear", e.currentYear},
          {"currentYearPointer", e.currentYearPointer},
          {"currentMonth", e.currentMonth},
          {"currentMonthPointer", e.currentMonthPointer}}},
        {"players", std::move(players)},
    };
    for (const auto& [key, value] : rest.items())
        facts[key] = value;
    return facts;
}

}  // namespace

int runInfo(const Command& self, const Invocation& given, std::ostream& out, std::ostream& err)
{
    const std::string& file = given.positionals.at(0);
    mzq::TmzqSavedGame sg;
    if (!loadOrReport(sg, file, err)) {
        if (given.json)
            printJson(out, {{"filename", file}, {"loaded", false}, {"error", failingLine(sg)}});
        return kFailed;
    }
    if (!sg.complete())
        err << "mzqsg " << self.name << ": warning: " << file << " is not whole: " << sg.incompleteReason() << "\n";
    if (given.json)
        printJson(out, factsJson(sg));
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
