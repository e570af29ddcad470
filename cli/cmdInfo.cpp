// mzqsg info and mzqsg log.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "ansiText.h"
#include "commandLine.h"
#include "gameFacts.h"
#include "jsonOutput.h"
#include "pathText.h"
#include "savedGameName.h"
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

Json factsJson(const mzq::TmzqSavedGame& sg, bool quick)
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
    if (quick) {
        // Nothing after the facts was read, so no claim either way.
        facts["complete"] = nullptr;
        facts["quick"] = true;
    } else if (!sg.complete()) {
        facts["incompleteReason"] = sg.incompleteReason();
    }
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

namespace {

// What info reports of one game, kept until its turn to be printed.
struct Report {
    bool failed = false;
    std::string out, err;
};

// Loads one game and writes its report: facts as pretty JSON, one JSON line, or plain text;
// a failure as JSON, and its log (or, among many, its failing line) on err.
Report reportOn(const Command& self, const std::string& file, bool json, bool quick, bool many)
{
    std::ostringstream out, err;
    mzq::TmzqSavedGame sg;
    Report report;
    if (!(quick ? sg.loadFacts(file) : sg.load(file))) {
        report.failed = true;
        if (many) {
            err << "mzqsg " << self.name << ": " << file << ": " << sg.loadFailure().message << "\n";
        } else {
            for (const std::string& line : sg.log())
                err << line << "\n";
        }
        if (json)
            printJson(out, {{"filename", file}, {"loaded", false}, {"error", sg.loadFailure().line}}, many);
    } else {
        if (!quick && !sg.complete())
            err << "mzqsg " << self.name << ": warning: " << file << " is not whole: " << sg.incompleteReason()
                << "\n";
        if (json)
            printJson(out, factsJson(sg, quick), many);
        else
            printPlain(sg, out);
    }
    report.out = out.str();
    report.err = err.str();
    return report;
}

// The games the arguments name: a file as it is, a folder as its saved games in name order.
bool gamesNamed(const Command& self, const std::vector<std::string>& args, std::vector<std::string>& games,
                std::ostream& err)
{
    namespace fs = std::filesystem;
    bool ok = true;
    for (const std::string& arg : args) {
        std::error_code ec;
        if (!fs::is_directory(mzq::pathFromUtf8(arg), ec)) {
            games.push_back(arg);
            continue;
        }
        std::vector<std::string> names;
        for (fs::directory_iterator it(mzq::pathFromUtf8(arg), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = mzq::utf8Of(it->path().filename());
            std::error_code typeError;
            if (mzq::isSavedGameName(name) && it->is_regular_file(typeError))  // links followed
                names.push_back(name);
        }
        if (ec) {
            err << "mzqsg " << self.name << ": could not read the folder " << arg << ": " << ec.message() << "\n";
            ok = false;
        } else if (names.empty()) {
            err << "mzqsg " << self.name << ": the folder " << arg << " holds no saved games\n";
            ok = false;
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            games.push_back(mzq::pathInFolder(arg, name));
    }
    return ok;
}

}  // namespace

int runInfo(const Command& self, const Invocation& given, std::ostream& out, std::ostream& err)
{
    const std::vector<std::string>& args = given.positionals;
    bool many = args.size() > 1;
    for (const std::string& arg : args) {
        std::error_code ec;
        many = many || std::filesystem::is_directory(mzq::pathFromUtf8(arg), ec);
    }
    if (!many) {
        const Report report = reportOn(self, args.at(0), given.json, given.quick, false);
        out << report.out;
        err << report.err;
        return report.failed ? kFailed : kSuccess;
    }

    std::vector<std::string> games;
    bool failed = !gamesNamed(self, args, games, err);

    // Games are read on every core; reports are printed in order as soon as each one's turn comes.
    std::vector<Report> reports(games.size());
    std::vector<char> ready(games.size(), 0);
    std::mutex lock;
    std::condition_variable done;
    std::atomic<size_t> next{0};
    const size_t threads = std::min<size_t>(games.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < games.size(); i = next++) {
                Report report = reportOn(self, games[i], given.json, given.quick, true);
                const std::lock_guard<std::mutex> hold(lock);
                reports[i] = std::move(report);
                ready[i] = 1;
                done.notify_all();
            }
        });
    }

    const auto start = std::chrono::steady_clock::now();
    bool progressShown = false;
    for (size_t i = 0; i < games.size(); ++i) {
        Report report;
        {
            std::unique_lock<std::mutex> hold(lock);
            while (!done.wait_for(hold, std::chrono::milliseconds(100), [&] { return ready[i] != 0; })) {
                if (given.progress && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500)) {
                    *given.progress << "\rmzqsg info: " << i << " of " << games.size() << " games read" << std::flush;
                    progressShown = true;
                }
            }
            report = std::move(reports[i]);
        }
        if (progressShown) {
            *given.progress << "\r" << std::string(60, ' ') << "\r" << std::flush;
            progressShown = false;
        }
        out << report.out;
        err << report.err;
        if (!given.json && i + 1 < games.size())
            out << "\n";
        failed = failed || report.failed;
    }
    for (std::thread& worker : workers)
        worker.join();
    return failed ? kFailed : kSuccess;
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
