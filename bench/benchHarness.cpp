/*
 * Measures a subject against a baseline or a fixed limit and reduces the rounds to one figure with
 * medians and a spread of ratios. A ratio is subject over baseline, so for times a value below 1
 * means the subject was faster. Figures can travel as tab-separated lines, which are parsed back
 * and merged over several runs by name. The merged figures and a description of the machine then
 * go to a JSON file or to a marked block inside a Markdown file. No state is kept between calls;
 * the line format and the two block markers are what writer and reader must agree on.
 */
#include "benchHarness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/utsname.h>
#include <unistd.h>

namespace mzqbench {

// The monotonic clock does not jump when the system time is set. Its zero point is arbitrary, so
// only differences between two calls mean anything.
double nowSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

namespace {

// Interpolates linearly between the two nearest ranks; p must lie within 0 to 1. For {1, 2, 4, 8}
// and p = 0.5, at is 1.5, so the result is 2 + (4 - 2) * 0.5 = 3. The vector is taken by value
// because it is sorted here, while summarise still needs the rounds in their order.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double at = p * static_cast<double>(values.size() - 1);
    const size_t lo = static_cast<size_t>(at);
    // With p = 1 or a single value, lo is already the last index, and the clamp keeps hi inside
    // the vector.
    const size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (values[hi] - values[lo]) * (at - static_cast<double>(lo));
}

// The ratio is the median of the ratios of single rounds, not the ratio of the two medians. With a
// = {10, 40, 20} and b = {10, 10, 40} the rounds give 1, 4 and 0.5, so the ratio is 1, although
// the medians 20 and 10 would give 2. Pairing by round cancels disturbances that slow both sides
// alike.
Figure summarise(Figure f, const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    // A round whose baseline is zero has no ratio and is left out; when no round remains,
    // percentile makes all three ratios 0.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (b[i] > 0)
            ratios.push_back(a[i] / b[i]);
    f.subjectValue = percentile(a, 0.5);
    f.baselineValue = percentile(b, 0.5);
    f.ratio = percentile(ratios, 0.5);
    f.ratioLow = percentile(ratios, 0.1);
    f.ratioHigh = percentile(ratios, 0.9);
    return f;
}

double timeMs(const std::function<void()>& run)
{
    const double start = nowSeconds();
    run();
    return (nowSeconds() - start) * 1e3;
}

// A file that cannot be opened gives an empty string, not an error.
std::string readFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string number(double v, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

// Enough significant digits for a table: 0.0123, 1.23, 12.3, 123.
std::string shortNumber(double v)
{
    const double a = v < 0 ? -v : v;
    // The sign plays no part in choosing the decimals. From 0.01 there are three and below it
    // four: 0.0456 gives 0.046, while 0.0045 stays 0.0045.
    return number(v, a >= 100 ? 0 : a >= 10 ? 1 : a >= 1 ? 2 : a >= 0.01 ? 3 : 4);
}

}  // namespace

Figure timePair(const std::string& name, const std::string& subject, const std::function<void()>& runSubject,
                const std::string& baseline, const std::function<void()>& runBaseline, PairOptions options)
{
    // The lambdas hold references to the parameters, which is enough because measurePair finishes
    // all its calls before it returns.
    return measurePair(
        name, subject, [&] { return timeMs(runSubject); }, baseline, [&] { return timeMs(runBaseline); }, "ms",
        options);
}

Figure measurePair(const std::string& name, const std::string& subject, const std::function<double()>& runSubject,
                   const std::string& baseline, const std::function<double()>& runBaseline, const std::string& unit,
                   PairOptions options)
{
    // Warm-up results are dropped, so first-use costs such as cold caches and lazy set-up stay out
    // of the figures.
    for (int i = 0; i < options.warmup; ++i) {
        runSubject();
        runBaseline();
    }
    std::vector<double> a, b;
    for (int i = 0; i < options.rounds; ++i) {
        // The order alternates so that the advantage or cost of running first does not fall on one
        // side. Each round still adds one value to both vectors, which keeps a[i] and b[i] a pair
        // for summarise. An odd number of rounds lets the subject go first once more than the
        // baseline.
        if (i % 2 == 0) {
            a.push_back(runSubject());
            b.push_back(runBaseline());
        } else {
            b.push_back(runBaseline());
            a.push_back(runSubject());
        }
    }
    Figure f;
    f.name = name;
    f.subject = subject;
    f.baseline = baseline;
    f.unit = unit;
    return summarise(f, a, b);
}

Figure timeAgainstLimit(const std::string& name, const std::string& subject, const std::function<void()>& runSubject,
                        double limitMilliseconds, PairOptions options)
{
    for (int i = 0; i < options.warmup; ++i)
        runSubject();
    std::vector<double> a;
    for (int i = 0; i < options.rounds; ++i)
        a.push_back(timeMs(runSubject));
    Figure f;
    f.name = name;
    f.subject = subject;
    f.baseline = "limit";
    f.unit = "ms";
    // The limit stands in as the baseline of every round, so each ratio is the share of the limit
    // used: 30 ms against 40 ms gives 0.75. The limit must be above zero, or summarise finds no
    // ratios.
    return summarise(f, a, std::vector<double>(a.size(), limitMilliseconds));
}

// Writes eleven fields in the order figureFromLine reads them, so both must change together. Texts
// are not escaped and must therefore hold no tab or line break. The ratios of single runs are not
// carried, since combineRuns gathers them later.
std::string figureToLine(const Figure& f)
{
    auto num = [](double v) {
        char buffer[40];
        // Seventeen significant digits are enough for a double to come back exactly the same.
        std::snprintf(buffer, sizeof buffer, "%.17g", v);
        return std::string(buffer);
    };
    const std::string fields[] = {f.name,          f.subject,  f.baseline,         num(f.subjectValue),
                                  num(f.baselineValue), f.unit, num(f.ratio),       num(f.ratioLow),
                                  num(f.ratioHigh), f.target ? num(*f.target) : "-", f.note};
    std::string line;
    for (size_t i = 0; i < std::size(fields); ++i)
        line += (i == 0 ? "" : "\t") + fields[i];
    return line;
}

Figure figureFromLine(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    // The rest after the last tab is the note. It is added even when empty, so ten tabs always
    // make eleven fields.
    fields.push_back(line.substr(start));
    if (fields.size() != 11)
        throw std::runtime_error("malformed figure: " + line);
    Figure f;
    f.name = fields[0];
    f.subject = fields[1];
    f.baseline = fields[2];
    // std::stod throws on a field that does not start with a number, so damaged values end in an
    // exception, as a wrong field count does.
    f.subjectValue = std::stod(fields[3]);
    f.baselineValue = std::stod(fields[4]);
    f.unit = fields[5];
    f.ratio = std::stod(fields[6]);
    f.ratioLow = std::stod(fields[7]);
    f.ratioHigh = std::stod(fields[8]);
    if (fields[9] != "-")
        f.target = std::stod(fields[9]);
    f.note = fields[10];
    return f;
}

// Gathers what the system can tell; a source that cannot be read leaves its field empty or at its
// default. The inflater and the load after the run are not set here.
MachineInfo machineInfo()
{
    MachineInfo m;
    m.cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            // Skips the colon and the space after it. The first processor's entry stands for all
            // of them.
            m.cpu = colon == std::string::npos ? line : line.substr(colon + 2);
            break;
        }
    }
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;) {
        double kb = 0;
        meminfo >> kb;
        if (key == "MemTotal:") {
            // The kernel's kB are units of 1024 bytes, so 16777216 becomes 16 GiB.
            m.memoryGiB = kb / (1024.0 * 1024.0);
            break;
        }
        // Drops the unit and the line end; otherwise "kB" would be read as the next key.
        meminfo.ignore(256, '\n');
    }
    utsname u{};
    if (uname(&u) == 0)
        m.kernel = std::string(u.sysname) + " " + u.release;
    m.hugePages = readFirstLine("/sys/kernel/mm/transparent_hugepage/enabled");
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        m.loadBefore = load[0];
#if defined(__clang__)
    // Clang is tested first because it defines __GNUC__ as well.
    m.compiler = "clang " __clang_version__;
#elif defined(__GNUC__)
    m.compiler = "g++ " __VERSION__;
#endif
    return m;
}

// The first run decides which figures appear and in what order; a name found only in later runs is
// dropped, and one that a later run lacks is merged from fewer values.
std::vector<Figure> combineRuns(const std::vector<std::vector<Figure>>& runs)
{
    std::vector<Figure> combined;
    if (runs.empty())
        return combined;
    for (const Figure& first : runs.front()) {
        std::vector<Figure> taken;
        for (const std::vector<Figure>& run : runs)
            for (const Figure& f : run)
                if (f.name == first.name)
                    taken.push_back(f);
        std::sort(taken.begin(), taken.end(), [](const Figure& a, const Figure& b) { return a.ratio < b.ratio; });
        // One whole run is taken, so its values, ratio and spread belong together instead of being
        // mixed from several runs. The list holds at least the first run's own figure. With an
        // even count the upper middle wins: of four runs, index 2.
        Figure median = taken[taken.size() / 2];
        for (const Figure& f : taken)
            median.runRatios.push_back(f.ratio);
        combined.push_back(std::move(median));
    }
    return combined;
}

void writeJson(const std::string& path, const MachineInfo& machine, const std::vector<Figure>& figures,
               const std::string& command)
{
    // Opening the file empties it, so an earlier result is replaced, not added to.
    std::ofstream out(path);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out << "{\n  \"command\": " << jsonString(command) << ",\n  \"machine\": {\"cores\": " << machine.cores
        << ", \"cpu\": " << jsonString(machine.cpu) << ", \"memoryGiB\": " << number(machine.memoryGiB, 1)
        << ", \"kernel\": " << jsonString(machine.kernel) << ", \"transparentHugePages\": "
        << jsonString(machine.hugePages) << ", \"compiler\": " << jsonString(machine.compiler)
        << ", \"inflater\": " << jsonString(machine.inflater) << ", \"loadBefore\": " << number(machine.loadBefore, 2)
        << ", \"loadAfter\": " << number(machine.loadAfter, 2) << "},\n  \"figures\": [\n";
    for (size_t i = 0; i < figures.size(); ++i) {
        const Figure& f = figures[i];
        // A figure without a target has null for both target and met, which keeps "no target"
        // apart from "missed".
        out << "    {\"name\": " << jsonString(f.name) << ", \"ratio\": " << number(f.ratio, 4)
            << ", \"target\": " << (f.target ? number(*f.target, 2) : "null")
            << ", \"met\": " << (f.target ? (f.met() ? "true" : "false") : "null")
            << ", \"ratioP10\": " << number(f.ratioLow, 4) << ", \"ratioP90\": " << number(f.ratioHigh, 4)
            << ", \"subject\": " << jsonString(f.subject) << ", \"subjectValue\": " << number(f.subjectValue, 4)
            << ", \"baseline\": " << jsonString(f.baseline) << ", \"baselineValue\": " << number(f.baselineValue, 4)
            << ", \"unit\": " << jsonString(f.unit) << ", \"note\": " << jsonString(f.note) << ", \"runRatios\": [";
        for (size_t r = 0; r < f.runRatios.size(); ++r)
            out << (r ? ", " : "") << number(f.runRatios[r], 4);
        out << "]}"
            << (i + 1 < figures.size() ? "," : "") << "\n";
    }
    out << "  ]\n}\n";
}

namespace {

// writeMarkdownBlock finds the old block by these exact texts. After a change to either, a block
// already in a document is no longer recognised and a second one is appended.
const char* const kBegin = "<!-- generated by scripts/bench: begin -->";
const char* const kEnd = "<!-- generated by scripts/bench: end -->";

std::string markdownBlock(const MachineInfo& m, const std::vector<Figure>& figures, const std::string& command)
{
    std::ostringstream s;
    s << kBegin << "\n\n";
    s << "| Figure | Subject | Baseline | Ratio (p10 to p90) | Runs (lowest to highest) | Target | Met |\n";
    s << "|---|---|---|---|---|---|---|\n";
    for (const Figure& f : figures) {
        // With no run ratios both iterators are the end and must not be dereferenced; the size
        // test below sees to that, and also shows a dash for a single run, which has no range.
        const auto [lowest, highest] = std::minmax_element(f.runRatios.begin(), f.runRatios.end());
        const std::string runs = f.runRatios.size() < 2 ? std::string("—")
                                                        : std::to_string(f.runRatios.size()) + ": " +
                                                              number(*lowest, 2) + " to " + number(*highest, 2);
        s << "| " << f.name << " | " << f.subject << ": " << shortNumber(f.subjectValue) << " " << f.unit << " | "
          << f.baseline << ": " << shortNumber(f.baselineValue) << " " << f.unit << " | " << number(f.ratio, 2)
          << " (" << number(f.ratioLow, 2) << " to " << number(f.ratioHigh, 2) << ") | " << runs << " | "
          << (f.target ? "≤ " + number(*f.target, 2) : std::string("—")) << " | "
          << (f.target ? (f.met() ? "yes" : "**no**") : "—") << " |\n";
    }
    bool anyNote = false;
    for (const Figure& f : figures) {
        if (f.note.empty())
            continue;
        // The heading waits for the first note, so a table without notes gets no empty section.
        if (!anyNote)
            s << "\nNotes:\n\n";
        anyNote = true;
        s << "- " << f.name << ": " << f.note << "\n";
    }
    char when[64] = {};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", &utc);
    s << "\nMachine: " << m.cores << " cores (`nproc`), " << m.cpu << ", " << number(m.memoryGiB, 1)
      << " GiB of memory, " << m.kernel << ", transparent huge pages `" << m.hugePages << "`; " << m.compiler
      << "; inflater: " << m.inflater << ". Load average " << number(m.loadBefore, 2) << " before the run and "
      << number(m.loadAfter, 2) << " after it; measured " << when << ".\n\n";
    s << "Reproduce with `" << command << "`.\n\n" << kEnd << "\n";
    return s.str();
}

}  // namespace

void writeMarkdownBlock(const std::string& path, const MachineInfo& machine, const std::vector<Figure>& figures,
                        const std::string& command)
{
    std::string text;
    {
        // The inner scope closes the file before it is opened again for writing. A missing file
        // reads as empty text and is created below.
        std::ifstream in(path);
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    const std::string block = markdownBlock(machine, figures, command);
    const size_t begin = text.find(kBegin);
    const size_t end = text.find(kEnd);
    // Only a begin marker followed by an end marker counts as a block; in other cases the text is
    // left whole and the new block goes at its end.
    if (begin != std::string::npos && end != std::string::npos && end > begin) {
        size_t after = end + std::string(kEnd).size();
        // The block brings its own final line break, so the old one is replaced too; otherwise
        // each rewrite would add an empty line.
        if (after < text.size() && text[after] == '\n')
            ++after;
        text.replace(begin, after - begin, block);
    } else {
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        // An empty line sets the block off from existing text: "abc" becomes "abc", an empty line,
        // then the block. An empty file gets the block alone.
        text += (text.empty() ? "" : "\n") + block;
    }
    // Opened only once the new text is complete, because opening discards the old content.
    std::ofstream out(path);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out << text;
}

}  // namespace mzqbench
