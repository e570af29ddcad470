// A small timing harness: a subject and its baseline run in alternating pairs in the same run,
// and each figure is the ratio of the two, with the spread of the paired ratios.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mzqbench {

double nowSeconds();

// The figures of one run: subject against baseline.
struct Figure {
    std::string name;
    std::string subject;
    std::string baseline;
    double subjectValue = 0;   // median, in `unit`
    double baselineValue = 0;  // median, in `unit`
    std::string unit;          // "ms", "MB", ...
    double ratio = 0;          // median of the paired ratios
    double ratioLow = 0;       // 10th and 90th percentile of the paired ratios
    double ratioHigh = 0;
    std::optional<double> target;  // the ratio may not exceed it; none for figures shown for context
    std::vector<double> runRatios;  // the ratio of each run, when the figure was taken in several
    std::string note;
    bool met() const { return !target || ratio <= *target; }
};

struct PairOptions {
    int warmup = 1;
    int rounds = 10;
};

// Runs subject and baseline alternately (the order flips every round so neither always runs
// second); values in milliseconds.
Figure timePair(const std::string& name, const std::string& subject, const std::function<void()>& runSubject,
                const std::string& baseline, const std::function<void()>& runBaseline, PairOptions options);

// The same for measurements that return their own value (a process's wall time, a peak size).
Figure measurePair(const std::string& name, const std::string& subject, const std::function<double()>& runSubject,
                   const std::string& baseline, const std::function<double()>& runBaseline, const std::string& unit,
                   PairOptions options);

// A figure against a fixed limit (baseline value = the limit).
Figure timeAgainstLimit(const std::string& name, const std::string& subject, const std::function<void()>& runSubject,
                        double limitMilliseconds, PairOptions options);

// Figures of several whole runs as one: per figure, the run whose ratio is the median, with every
// run's ratio kept. A figure missing from some run keeps the runs it has.
std::vector<Figure> combineRuns(const std::vector<std::vector<Figure>>& runs);

// One figure as one line of tab-separated fields, for handing figures from a child process to its
// parent; names and notes hold no tabs or line breaks.
std::string figureToLine(const Figure& f);
Figure figureFromLine(const std::string& line);

struct MachineInfo {
    int cores = 0;
    std::string cpu;
    double memoryGiB = 0;
    std::string kernel;
    std::string hugePages;
    double loadBefore = 0;
    double loadAfter = 0;
    std::string compiler;
    std::string inflater;
};

MachineInfo machineInfo();

void writeJson(const std::string& path, const MachineInfo& machine, const std::vector<Figure>& figures,
               const std::string& command);
// Replaces the generated block of a Markdown document (between the two marker lines), or appends
// one when the markers are missing.
void writeMarkdownBlock(const std::string& path, const MachineInfo& machine, const std::vector<Figure>& figures,
                        const std::string& command);

}  // namespace mzqbench
