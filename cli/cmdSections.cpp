/*
 * Lists the layout of one saved game, as a table for reading or as JSON for other programs.
 * runSections loads the game, has describeSections turn it into one GameSections value, and hands
 * that to one of the two printers, which only read it. The result of the load is not tested before
 * the walk, so a game that failed to load still has its sections listed, followed or accompanied
 * by the reason. The exit status rests on the same loaded and complete flags that the printers
 * report.
 */
#include <cstdio>
#include <ostream>

#include "cmdDiff.h"
#include "commandLine.h"
#include "unitMZQSavedGame.h"
#include "visibleText.h"

namespace mzqcli {

namespace {

const char* kindName(mzq::PartKind kind)
{
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added later; a value outside the enum falls through to the last line.
    switch (kind) {
    case mzq::PartKind::Field: return "field";
    case mzq::PartKind::Text: return "text";
    case mzq::PartKind::Bytes: return "bytes";
    case mzq::PartKind::Layer: return "layer";
    case mzq::PartKind::Bitmap: return "bitmap";
    }
    return "bytes";
}

}  // namespace

void printSections(const mzq::GameSections& s, const std::string& file, std::ostream& out)
{
    out << "File: " << onOneLine(file) << "\n";
    out << "Data: " << plural(s.imageSize, "byte", "bytes") << " (positions count from the start of the "
        << "uncompressed game)\n";
    // A row's fixed part is 34 characters: three columns of 10, two single spaces and two at the
    // end. A longer number widens its column, and snprintf cuts the text at the buffer's end
    // instead of running past it.
    char line[64];
    std::snprintf(line, sizeof line, "%10s %10s %10s  ", "Start", "End", "Length");
    out << line << "Part: what it holds\n";
    auto row = [&](int64_t start, int64_t end, const std::string& indent, const std::string& name,
                   const std::string& holds) {
        // The end is exclusive: a part from 100 to 104 has length 4, and a part following it
        // directly starts at 104.
        std::snprintf(line, sizeof line, "%10lld %10lld %10lld  ", static_cast<long long>(start),
                      static_cast<long long>(end), static_cast<long long>(end - start));
        out << line << indent << name << (holds.empty() ? "" : ": " + onOneLine(holds)) << "\n";
    };
    for (const mzq::LayoutSection& section : s.sections) {
        row(section.start, section.end, "", section.name, section.holds);
        for (const mzq::LayoutPart& p : section.parts)
            row(p.start, p.end, "  ", p.name, p.holds);
    }
    if (!s.complete)
        out << "The walk stopped at position " << s.stoppedAt << ": " << onOneLine(s.stopReason) << "\n";
    if (!s.loaded)
        out << "Load failed: " << onOneLine(s.loadFailure) << "\n";
}

void printSectionsJson(const mzq::GameSections& s, const std::string& file, std::ostream& out)
{
    Json j;
    j["filename"] = file;
    j["size"] = s.imageSize;
    j["loaded"] = s.loaded;
    // The error key exists only when loaded is false, just as stoppedAt and stopReason exist only
    // when complete is false, so a reader of the JSON must test the flag first.
    if (!s.loaded)
        j["error"] = s.loadFailure;
    j["complete"] = s.complete;
    if (!s.complete) {
        j["stoppedAt"] = s.stoppedAt;
        j["stopReason"] = s.stopReason;
    }
    // Made as an array from the start, so that a game without sections gives [] and not null.
    Json sections = Json::array();
    for (const mzq::LayoutSection& section : s.sections) {
        Json parts = Json::array();
        for (const mzq::LayoutPart& p : section.parts) {
            parts.push_back({{"name", p.name},
                             {"start", p.start},
                             {"end", p.end},
                             {"length", p.length()},
                             {"kind", kindName(p.kind)},
                             {"holds", p.holds}});
        }
        sections.push_back({{"name", section.name},
                            {"start", section.start},
                            {"end", section.end},
                            {"length", section.length()},
                            {"holds", section.holds},
                            {"parts", parts}});
    }
    j["sections"] = sections;
    printJson(out, j);
}

int runSections(const Command&, const Invocation& given, std::ostream& out, std::ostream&)
{
    const std::string& file = given.positionals.at(0);
    mzq::TmzqSavedGame sg;
    sg.load(file);
    const mzq::GameSections s = mzq::describeSections(sg);
    if (given.json)
        printSectionsJson(s, file, out);
    else
        printSections(s, file, out);
    // A game that loads but whose walk stops early also fails, after its parts have been printed.
    return s.loaded && s.complete ? kSuccess : kFailed;
}

}  // namespace mzqcli
