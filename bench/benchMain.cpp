// mzq-bench: the benchmarks of the format library, each figure side by side with a baseline
// measured in the same run. --smoke runs every figure once on tiny sizes (for the test suite).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "benchHarness.h"
#if MZQ_BENCH_WITH_GUI
#include "editorWorkloads.h"
#include "guiWorkloads.h"
#endif
#include "fileIO.h"
#include "hugeMappings.h"
#include "savedGameGenerator.h"
#include "unitMZQDecompress.h"
#include "unitMZQSavedGame.h"
#include "workloads.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace mzqbench;

namespace {

struct Options {
    bool smoke = false;
    std::string work = "build/bench/work";
    std::string json;
    std::string doc;
    std::string mzqsg;
    std::string command = "scripts/bench";
    std::vector<std::string> only;  // groups to run; all when empty
    std::string group;              // in a child process: the one group to run
    int runs = 1;                   // whole runs, each figure reported from the median run
};

// The groups of figures, in the order they run. Each runs in a process of its own, so that what
// one leaves behind (the allocator's thresholds, a warm heap) cannot flatter the next. The window's
// and the panel's groups come with the GUI build; the levers (experiments whose decisions are
// taken) run only when asked for by name.
const char* const kGroups[] = {"load", "walk",
#if MZQ_BENCH_WITH_GUI
                               "list", "shown", "convert", "panel", "editor", "tools",
#endif
                               "peak", "process", "commands", "library", "hostile", "lever"};
const char* const kOnlyOnRequest[] = {"lever"};

struct Sizes {
    int32_t loadWidth;
    int32_t manyWidth;  // the games of the folder that mzqsg info reads at once
    int manyGames;
    std::vector<int32_t> walkWidths;
    std::vector<int32_t> limitWidths;    // the loads against the physical limit
    std::vector<int32_t> processWidths;  // mzqsg info against igzip
    int folderGames;
    int32_t pictureWidth;
    PairOptions slow;      // whole loads and processes
    PairOptions fast;      // sub-millisecond work
    PairOptions process;
};

Sizes sizesFor(bool smoke)
{
    if (smoke)
        return {64, 16, 6, {16, 32, 64}, {16, 64}, {64}, 20, 64, {0, 1}, {0, 1}, {0, 1}};
    return {2048, 256, 1000, {256, 1024, 2048}, {256, 1024, 2048, 4096}, {2048, 4096}, 5000, 2048,
            {2, 15}, {20, 400}, {3, 21}};
}

std::string selfPath()
{
    return fs::read_symlink("/proc/self/exe").string();
}

// Writes bytes to path through a temporary name, so an interrupted run leaves no half file.
void writeAtomically(const fs::path& path, const mzqtest::Bytes& bytes)
{
    const fs::path temporary = path.string() + ".part";
    mzqtest::writeFile(temporary.string(), bytes);
    fs::rename(temporary, path);
}

struct GameFiles {
    fs::path gzip;
    fs::path plain;
    int64_t gzipSize = 0;
    int64_t plainSize = 0;
};

// The realistic game of width W as a gzip file (level 6) and as a plain file, made once per work
// folder (the generator's version is part of the names).
GameFiles gameFiles(const fs::path& work, int32_t width)
{
    GameFiles f;
    fs::create_directories(work);
    const std::string stem = "Frontier " + std::to_string(width) + " v1";
    f.gzip = work / (stem + " (gzip).QuorvaleSavedGame");
    f.plain = work / (stem + ".QuorvaleSavedGame");
    if (!fs::exists(f.gzip) || !fs::exists(f.plain)) {
        std::cerr << "Generating the saved game of width " << width << "...\n";
        const mzqtest::Bytes image = realisticImage(width);
        writeAtomically(f.plain, image);
        writeAtomically(f.gzip, mzqtest::gzipBytes(image, 6));
    }
    f.gzipSize = static_cast<int64_t>(fs::file_size(f.gzip));
    f.plainSize = static_cast<int64_t>(fs::file_size(f.plain));
    return f;
}

// A small gzip file that inflates to nearly the ceiling: the worked example whose first financial
// record's counted-entry list holds `entries` empty entries (8 zero bytes each), the walk's
// costliest shape. Compressed as it is made, never held whole in memory. With cut set the file
// stops up to 64 KiB short of its end, so that its last four bytes, the size hint, are junk; with
// headerCrc set its gzip header carries the header-CRC flag and the CRC.
void writeHostileGzip(const fs::path& path, int64_t entries, bool cut, bool headerCrc = false)
{
    mzqtest::SavedGameDescription d = mzqtest::workedExample();
    d.financials[0].countedEntries = {""};
    const mzqtest::BuiltGame game = mzqtest::buildSavedGame(d);
    // The list's count follows cash, net worth, 4 bytes, four expenses, 8 bytes, maintenance, 4 bytes.
    const int64_t countAt = game.at.cash[0] + 44;
    if (mzqtest::getInt32(game.bytes, countAt) != 1)
        throw std::runtime_error("the counted-entry list is not where the hostile game expects it");
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    gz_header header{};
    header.hcrc = headerCrc ? 1 : 0;
    deflateSetHeader(&z, &header);
    std::vector<uint8_t> out;
    std::vector<uint8_t> chunk(size_t(1) << 20);
    auto feed = [&](const uint8_t* bytes, size_t n, int flush) {
        z.next_in = const_cast<Bytef*>(bytes);
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in != 0));
    };
    feed(game.bytes.data(), size_t(countAt), Z_NO_FLUSH);
    const uint32_t k = static_cast<uint32_t>(entries);
    const uint8_t count[4] = {uint8_t(k), uint8_t(k >> 8), uint8_t(k >> 16), uint8_t(k >> 24)};
    feed(count, 4, Z_NO_FLUSH);
    const std::vector<uint8_t> zeros(size_t(16) << 20, 0);
    for (int64_t left = entries * 8; left > 0; left -= int64_t(zeros.size()))
        feed(zeros.data(), size_t(std::min<int64_t>(left, int64_t(zeros.size()))), Z_NO_FLUSH);
    const int64_t rest = countAt + 4 + 8;  // after the one entry of the example
    feed(game.bytes.data() + rest, game.bytes.size() - size_t(rest), Z_FINISH);
    deflateEnd(&z);
    if (cut)
        out.resize(out.size() - std::min<size_t>(65536, out.size() / 4));
    writeAtomically(path, out);
}

// The hostile games: whole, cut short with a junk size hint, and whole with a header CRC.
struct HostileFiles {
    fs::path whole, cut, headerCrc;
    int64_t inflated = 0;
};

HostileFiles hostileFiles(const fs::path& work, bool smoke)
{
    HostileFiles f;
    // Nearly the ceiling (64 MiB below it), or 8 MiB for a smoke run.
    const int64_t entries = smoke ? (int64_t(8) << 20) / 8 : (mzq::kInflateCeiling - (int64_t(64) << 20)) / 8;
    const std::string stem = "Hostile " + std::to_string(entries) + " v1";
    const std::string extension(mzq::kSavedGameExtension);
    f.whole = work / (stem + " (gzip)" + extension);
    f.cut = work / (stem + " (gzip, cut)" + extension);
    f.headerCrc = work / (stem + " (gzip, header CRC)" + extension);
    f.inflated = entries * 8;
    if (!fs::exists(f.whole) || !fs::exists(f.cut) || !fs::exists(f.headerCrc)) {
        std::cerr << "Generating the hostile games...\n";
        fs::create_directories(work);
        writeHostileGzip(f.whole, entries, false);
        writeHostileGzip(f.cut, entries, true);
        writeHostileGzip(f.headerCrc, entries, false, true);
    }
    return f;
}

// A folder of `games` small saved games, with some entries the list must skip.
fs::path savedGameFolder(const fs::path& work, int games)
{
    const fs::path folder = work / ("folder of " + std::to_string(games));
    const fs::path done = folder / ".complete";
    if (fs::exists(done))
        return folder;
    std::cerr << "Writing a folder of " << games << " saved games...\n";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const mzqtest::Bytes game = mzqtest::buildSavedGame(mzqtest::workedExample()).bytes;
    for (int i = 0; i < games; ++i) {
        const std::string ext = i % 50 == 7 ? ".quorvalesavedgame" : ".QuorvaleSavedGame";
        mzqtest::writeFile((folder / ("Autosave " + std::to_string(i) + ext)).string(), game);
    }
    for (int i = 0; i < games / 100 + 1; ++i) {
        mzqtest::writeFile((folder / ("notes " + std::to_string(i) + ".txt")).string(), {'x'});
        mzqtest::writeFile((folder / (".hidden " + std::to_string(i) + ".QuorvaleSavedGame")).string(), game);
        fs::create_directory(folder / ("Folder " + std::to_string(i) + ".QuorvaleSavedGame"));
    }
    mzqtest::writeFile(done.string(), {});
    return folder;
}

// Starts argv (the program looked up in PATH) with stdout sent to outFd, or to /dev/null when
// outFd is -1, and stderr to /dev/null unless keepStderr; closeFd, when not -1, is closed in the
// child.
pid_t spawn(const std::vector<std::string>& argv, int outFd = -1, int closeFd = -1, bool keepStderr = false)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!keepStderr)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (closeFd >= 0)
        posix_spawn_file_actions_addclose(&actions, closeFd);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error(argv[0] + ": " + std::strerror(rc));
    return pid;
}

// Waits for pid; throws unless it exited with the status expected.
void waitForSuccess(pid_t pid, const std::string& what, int expected = 0)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected)
        throw std::runtime_error(what + " failed");
}

// What a whole process cost: its wall time and its peak resident size.
struct ProcessCost {
    double milliseconds = 0;
    double peakMiB = 0;
};

ProcessCost runProcessCost(const std::vector<std::string>& argv)
{
    const double start = nowSeconds();
    const pid_t pid = spawn(argv);
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
    return {(nowSeconds() - start) * 1e3, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// A program found on PATH, or next to this one.
bool onPath(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

std::string besideSelf(const std::string& program)
{
    return (fs::path(selfPath()).parent_path() / program).string();
}

// Runs argv with its output sent to /dev/null; returns the wall time in milliseconds. The process
// must exit with the status expected.
double runProcess(const std::vector<std::string>& argv, int expected = 0)
{
    const double start = nowSeconds();
    waitForSuccess(spawn(argv), argv[0], expected);
    return (nowSeconds() - start) * 1e3;
}

// Runs this program with args in a child process and returns what it writes on stdout; its
// stderr goes where ours goes when keepStderr.
std::string runSelf(const std::vector<std::string>& args, bool keepStderr)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    std::vector<std::string> argv = {selfPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = -1;
    try {
        pid = spawn(argv, fds[1], fds[0], keepStderr);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    waitForSuccess(pid, "mzq-bench " + args.at(0) + " " + args.at(1));
    return out;
}

// The growth of the peak resident memory of a fresh process over a load of file, in MiB.
double childPeak(const fs::path& file)
{
    return std::stod(runSelf({"--child-peak", file.string()}, false)) / 1024.0;
}

long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return -1;
}

// In a fresh process: reset the peak to the present resident size, load file, and print by how
// many KiB the peak grew.
int childPeakMain(const std::string& file)
{
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const long before = statusKb("VmRSS:");
    {
        mzq::TmzqSavedGame game;
        if (!game.load(file))
            return 1;
    }
    std::printf("%ld\n", statusKb("VmHWM:") - before);
    return 0;
}

std::string mb(int64_t bytes)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return buffer;
}

void progress(const Figure& f, bool judged)
{
    std::fprintf(stderr, "%-58s %8.3f %s vs %8.3f %s  ratio %.2f (%.2f to %.2f)%s\n", f.name.c_str(), f.subjectValue,
                 f.unit.c_str(), f.baselineValue, f.unit.c_str(), f.ratio, f.ratioLow, f.ratioHigh,
                 f.target && judged ? (f.met() ? "  met" : "  NOT MET") : "");
}

// One run: the options, the sizes, the generated game and the figures so far.
class Run {
public:
    explicit Run(const Options& o)
        : Fo(o), Fz(sizesFor(o.smoke)), Fwork(o.work), Fgame(gameFiles(Fwork, Fz.loadWidth)),
          Fw("W = " + std::to_string(Fz.loadWidth))
    {
    }

    void loads();
    void walk();
#if MZQ_BENCH_WITH_GUI
    void list();
    void listShown();
    void convert();
    void panel();
    void editor();
    void tools();
#endif
    void peak();
    void process();
    void commands();
    void library();
    void hostile();
    void levers();
    const std::vector<Figure>& figures() const { return Ffigures; }

private:
    void add(Figure f, std::optional<double> target, std::string note = {})
    {
        f.target = target;
        f.note = std::move(note);
        progress(f, !Fo.smoke);
        Ffigures.push_back(std::move(f));
    }
    std::string gzipPath() const { return Fgame.gzip.string(); }
    std::string mzqsgPath() const
    {
        return Fo.mzqsg.empty() ? (fs::path(selfPath()).parent_path() / "mzqsg").string() : Fo.mzqsg;
    }
    std::string plainPath() const { return Fgame.plain.string(); }
    std::vector<uint8_t> fileBytes(const std::string& path) const
    {
        const mzqtest::Bytes b = mzqtest::readFileBytes(path);
        return std::vector<uint8_t>(b.begin(), b.end());
    }

    const Options& Fo;
    const Sizes Fz;
    const fs::path Fwork;
    const GameFiles Fgame;
    const std::string Fw;  // "W = ..." for the names of the figures
    std::vector<Figure> Ffigures;
};

void loadGame(const std::string& path)
{
    mzq::TmzqSavedGame sg;
    if (!sg.load(path))
        throw std::runtime_error("load failed: " + path);
}

// The physical limit of a gzip load: the deflate data inflated from memory into memory already
// touched, the CRC-32 of the result by the fastest checksum present, and the layout walk with the
// readers over it. No file is read and no page is touched for the first time.
class PhysicalLimit {
public:
    PhysicalLimit(std::vector<uint8_t> gz, const std::vector<uint8_t>& plain)
        : Fgz(std::move(gz)), Fout(plain.size())
    {
        std::memset(Fout.data, 0, Fout.size);
        mzq::TMemoryStream image;
        image.write(plain.data(), static_cast<int64_t>(plain.size()));
        if (!Fmodel.loadFromMemory(std::move(image), "memory"))
            throw std::runtime_error("the generated game does not load");
    }
    void run()
    {
        if (inflateRawWarm(Fgz, Fout.data, Fout.size) != Fout.size)
            throw std::runtime_error("the limit's inflate gave another length");
        consume(mzq::checksumOf(Fout.data, static_cast<int64_t>(Fout.size)));
        if (!Fmodel.parseImage())
            throw std::runtime_error("parseImage failed");
    }

private:
    std::vector<uint8_t> Fgz;
    RawBuffer Fout;
    mzq::TmzqSavedGame Fmodel;
};

void Run::loads()
{
    const std::string gz = gzipPath(), plain = plainPath();
    // The same method without the model, for context, and the physical limit, the figure of record.
    if (haveLibdeflate()) {
        add(timePair("load, gzip game (" + Fw + "), against the same method", "load", [&] { loadGame(gz); },
                     "read into huge pages + libdeflate into huge pages", [&] { sameMethodBaseline(gz); }, Fz.slow),
            std::nullopt,
            "context: the load's own steps without the model, each into fresh mappings, where repeated loads reuse "
            "the buffers the last one freed");
        // The physical limit per width: what no load can avoid, with nothing else.
        for (const int32_t width : Fz.limitWidths) {
            const GameFiles game = gameFiles(Fwork, width);
            PhysicalLimit limit(fileBytes(game.gzip.string()), fileBytes(game.plain.string()));
            const std::string path = game.gzip.string();
            add(timePair("load, gzip game (W = " + std::to_string(width) + "), against the physical limit", "load",
                         [&] { loadGame(path); },
                         "limit: libdeflate into pre-touched memory + CRC-32 + the walk", [&] { limit.run(); },
                         width <= 1024 ? Fz.fast : Fz.slow),
                1.10,
                "figure of record: no file, no first touch of fresh pages; " + mb(game.plainSize) +
                    " inflated, so the ratio is also the cost per inflated MB against the limit's");
        }
    }
    add(timePair("load, gzip game (" + Fw + ")", "load", [&] { loadGame(gz); }, "read + one-shot zlib inflate",
                 [&] { zlibOneShotBaseline(gz); }, Fz.slow),
        1.25, "context only: a baseline into 4 KiB pages, mostly the cost of touching them first; file " +
                  mb(Fgame.gzipSize) + ", inflated " + mb(Fgame.plainSize));
    const std::vector<uint8_t> inflated = fileBytes(plain);
    WarmCopy copy(inflated.data(), inflated.size());
    add(timePair("load, gzip game (" + Fw + "), against memcpy", "load", [&] { loadGame(gz); },
                 "memcpy of " + mb(Fgame.plainSize), [&] { copy.run(); }, Fz.slow),
        std::nullopt);
    add(timePair("load, plain game (" + Fw + ")", "load", [&] { loadGame(plain); }, "read the file into memory",
                 [&] { readFileBaseline(plain); }, Fz.slow),
        std::nullopt);
}

// The walk and the readers alone, on images already in memory.
void Run::walk()
{
    std::vector<double> times;
    for (const int32_t width : Fz.walkWidths) {
        const mzqtest::Bytes image = realisticImage(width);
        mzq::TMemoryStream stream;
        stream.write(image.data(), static_cast<int64_t>(image.size()));
        mzq::TmzqSavedGame sg;
        if (!sg.loadFromMemory(std::move(stream), "memory"))
            throw std::runtime_error("the generated game does not load");
        Figure f = timeAgainstLimit(
            "layout walk + readers (W = " + std::to_string(width) + ")", "parseImage",
            [&] {
                if (!sg.parseImage())
                    throw std::runtime_error("parseImage failed");
            },
            1.0, Fz.fast);
        times.push_back(f.subjectValue);
        add(f, 1.0);
    }
    Figure f;
    const std::string largest = "W = " + std::to_string(Fz.walkWidths.back());
    const std::string smallest = "W = " + std::to_string(Fz.walkWidths.front());
    f.name = "layout walk + readers, " + largest + " against " + smallest;
    f.subject = largest;
    f.baseline = smallest;
    f.unit = "ms";
    f.subjectValue = times.back();
    f.baselineValue = times.front();
    f.ratio = f.ratioLow = f.ratioHigh = f.subjectValue / f.baselineValue;
    add(f, 1.5, "flat: the walk skips the map layers, so their size must not show");
}

#if MZQ_BENCH_WITH_GUI
void Run::list()
{
    const fs::path folder = savedGameFolder(Fwork, Fz.folderGames);
    SavedGameListBench bench((folder / "Autosave 0.QuorvaleSavedGame").string());
    add(timePair("saved-game list of a folder of " + std::to_string(Fz.folderGames), "fillSavedGameList",
                 [&] { consume(bench.run()); }, "bare listing", [&] { bareListingBaseline(folder.string()); },
                 Fz.fast),
        3.0, "the window's own rebuild, events processed after each entry as the window does");
    const size_t entries = bench.run();
    add(timePair("the list's floor: pending events processed once per entry",
                 "processEvents x " + std::to_string(entries), [&] { bench.processEventsOnly(entries); },
                 "bare listing", [&] { bareListingBaseline(folder.string()); }, Fz.fast),
        std::nullopt,
        "processEvents with nothing pending, once per entry: a lower bound on what the rebuild spends "
        "processing events");
    add(timePair("saved-game list of a folder of " + std::to_string(Fz.folderGames) + ", against its floor",
                 "fillSavedGameList", [&] { consume(bench.run()); },
                 "bare listing + processEvents x " + std::to_string(entries),
                 [&] {
                     bareListingBaseline(folder.string());
                     bench.processEventsOnly(entries);
                 },
                 Fz.fast),
        1.5, "the rebuild adds little to listing and letting events through");
}

// The same rebuild in a window shown on a real X server (DISPLAY, e.g. Xvfb), against the same
// window hidden in the same process.
void Run::listShown()
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no DISPLAY: the list in a shown window is skipped\n");
        return;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const fs::path folder = savedGameFolder(Fwork, Fz.folderGames);
    const std::string game = (folder / "Autosave 0.QuorvaleSavedGame").string();
    SavedGameListBench hidden(game);
    SavedGameListBench shown(game);
    shown.show();
    add(timePair("saved-game list of a folder of " + std::to_string(Fz.folderGames) + " in a shown window",
                 "fillSavedGameList, window shown on X", [&] { consume(shown.run()); },
                 "the same rebuild, window not shown", [&] { consume(hidden.run()); }, Fz.process),
        2.0, "painted at most once a frame while it fills");
}

void Run::convert()
{
    ConvertBitmapBench bench(Fz.pictureWidth);
    WarmCopy copy(bench.pictureBytes(), bench.pictureSize());
    add(timePair("convertBitmap, " + std::to_string(Fz.pictureWidth) + "² 24-bit picture", "convertBitmap",
                 [&] { consume(static_cast<uint64_t>(bench.run())); },
                 "memcpy of " + mb(static_cast<int64_t>(bench.pictureSize())), [&] { copy.run(); }, Fz.fast),
        3.0, "the panel's own conversion: the checks, the blue byte of every pixel from the scanlines, layer "
             "image decoded");
}

void Run::panel()
{
    mzq::TmzqSavedGame sg;
    if (!sg.load(gzipPath()))
        throw std::runtime_error("load failed");
    const mzq::LayerPlace first = sg.layerPlace(0);
    if (!first.found())
        throw std::runtime_error(first.problem);
    const size_t layerBytes = static_cast<size_t>(first.length);
    WarmCopy copy(sg.image().data() + first.position, layerBytes);
    MakeMapPanelBench bench(sg);
    int32_t next = 0;
    add(timePair("makeMapPanel (" + Fw + ")", "makeMapPanel",
                 [&] {
                     bench.run(next);
                     next = (next + 1) % mzq::kMapLayers;
                 },
                 "memcpy of " + mb(static_cast<int64_t>(layerBytes)), [&] { copy.run(); }, Fz.fast),
        3.0, "one panel filled with one layer after another");
}
#endif

// The map tools on a W = 4096 game: a brush stroke against the least that changes the same cells
// and repaints them, colour relief against the grey picture, and the 3D view against a bare
// OpenGL widget drawing as many triangles (on an X server only: the offscreen platform has no
// OpenGL for widgets).
#if MZQ_BENCH_WITH_GUI
void Run::tools()
{
    const int32_t width = Fo.smoke ? 256 : 4096;
    const GameFiles game = gameFiles(Fwork, width);
    const std::string gz = game.gzip.string();
    const std::string w = "W = " + std::to_string(width);
    const int dabs = Fo.smoke ? 8 : 64, size = 64;
    const bool withOpenGl = TerrainBench::available();
    {
        MapToolsBench bench(gz);
        int32_t row = 100;
        auto nextRow = [&] {
            row = 100 + (row + 70) % std::max(1, width - 200);
            return row;
        };
        bench.stroke(dabs, size, nextRow());  // the picture's first change copies it once
        add(timePair("tools: a stroke of " + std::to_string(dabs) + " dabs of size 64 (" + w + ")", "Raise stroke, relief on",
                     [&] { bench.stroke(dabs, size, nextRow()); }, "the same cells' bytes + repaint",
                     [&] { bench.bytesAndRepaint(dabs, size, nextRow()); }, Fz.slow),
            3.0, "each dab painted before the next, the stroke one undo step");
        add(timePair("tools: colour relief on (" + w + ")", "switch relief on",
                     [&] {
                         bench.setRelief(false);
                         bench.setRelief(true);
                     },
                     "the layer's grey picture", [&] { bench.greyPicture(); }, Fz.slow),
            2.0, "relief at the fitted view's zoom (every few cells), legend and minimap; switching off is in it too");
    }
    if (!withOpenGl) {
        std::fprintf(stderr, "no X server: the 3D view's figures are skipped\n");
        return;
    }
    TerrainBench bench(gz);
    const std::string triangles = std::to_string(bench.triangles()) + " triangles";
    add(timePair("tools: 3D view, first frame (" + w + ")", "TterrainView", [&] { bench.firstFrame(); },
                 "bare OpenGL widget, " + triangles, [&] { bench.bareFirstFrame(); }, Fz.slow),
        1.5, "made, shown, drawn and finished on Mesa's software renderer");
    add(timePair("tools: 3D view, frame after a stroke (" + w + ")", "TterrainView", [&] { bench.frameAfterStroke(); },
                 "bare OpenGL widget, " + triangles, [&] { bench.bareFrame(); }, Fz.slow),
        1.5, "the stroke's grid points and drape pixels sent again, then drawn");
}
#endif

// The game editor: switching layers against makeMapPanel alone, the save summary against a memcmp
// of the two images, and opening the editor against the model's load plus the window's start-up.
#if MZQ_BENCH_WITH_GUI
fs::path editedCopy(const fs::path& work, const fs::path& path);

void Run::editor()
{
    const std::string gz = gzipPath();
    {
        mzq::TmzqSavedGame sg;
        if (!sg.load(gz))
            throw std::runtime_error("load failed");
        EditorBench bench(gz);  // first: it makes the application object
        MakeMapPanelBench panel(sg);
        int32_t shown = 0, made = 0;
        add(timePair("editor: switch layer (" + Fw + ")", "showLayer",
                     [&] {
                         bench.showLayer(shown);
                         shown = (shown + 1) % mzq::kMapLayers;
                     },
                     "makeMapPanel",
                     [&] {
                         panel.run(made);
                         made = (made + 1) % mzq::kMapLayers;
                     },
                     Fz.fast),
            2.0, "the editor's panel filled with one layer after another, zoom and list kept");
        bench.change();
        const mzq::TMemoryStream& image = bench.game().image();
        // Equal copies, so memcmp runs their whole length.
        const std::vector<uint8_t> copy(image.data(), image.data() + image.size());
        volatile int sink = 0;
        add(timePair("editor: save summary (" + Fw + ")", "change summary", [&] { sink = int(bench.summary()); },
                     "memcmp of the two images",
                     [&] { sink = std::memcmp(image.data(), copy.data(), copy.size()) == 0 ? 0 : 1; }, Fz.fast),
            2.0, "a cash, the current year and one layer changed");
        (void)sink;
    }
    const std::string missing = (Fwork / "no such game.QuorvaleSavedGame").string();
    add(timePair("editor: open a gzip game (" + Fw + ")", "open the editor", [&] { EditorBench::openAndClose(gz); },
                 "model load + the editor's start-up",
                 [&] {
                     loadGame(gz);
                     EditorBench::openAndClose(missing);
                 },
                 Fz.slow),
        1.5, "opened, shown with layer 0 and closed again");
    const std::string edited = editedCopy(Fwork, Fgame.gzip).string();
    add(measurePair("comparison window: open on two games (" + Fw + ", gzip, one layer and two facts differ)",
                    "open the window until the differences show",
                    [&] { return EditorBench::openComparison(gz, edited); }, "mzqsg diff A B, whole process",
                    [&] { return runProcess({mzqsgPath(), "diff", gz, edited}, 1); }, "ms", Fz.process),
        1.3, "both games read at once, then compared, off the window's thread");
}
#endif

// Peak memory, each measurement in a fresh child process.
void Run::peak()
{
    const double inflated = static_cast<double>(Fgame.plainSize) / (1024.0 * 1024.0);
    const double compressed = static_cast<double>(Fgame.gzipSize) / (1024.0 * 1024.0);
    add(measurePair("peak memory of a gzip load (" + Fw + ")", "peak growth of load",
                    [&] { return childPeak(Fgame.gzip); }, "inflated + compressed size",
                    [&] { return inflated + compressed; }, "MiB", Fz.process),
        1.10);
    // Each large buffer (the file read, the inflated image) is whole huge pages: up to one unused
    // part of one at its end, and one more for the alignment of the kernel's pages.
    constexpr double kHugePagesAllowed = 2 * 2 * 2.0;
    add(measurePair("peak memory of a gzip load (" + Fw + "), against its allowance", "peak growth of load",
                    [&] { return childPeak(Fgame.gzip); }, "inflated + compressed + 2 huge pages per buffer",
                    [&] { return inflated + compressed + kHugePagesAllowed; }, "MiB", Fz.process),
        1.00);
    add(measurePair("peak memory of a plain load (" + Fw + ")", "peak growth of load",
                    [&] { return childPeak(Fgame.plain); }, "file size", [&] { return inflated; }, "MiB", Fz.process),
        1.10);
}

// Whole processes, in alternating pairs.
void Run::process()
{
    // What a fresh page costs this machine, which sets what peers that use 4 KiB pages pay.
    add(measurePair("page-fault cost: the first touch of a fresh 4 KiB page", "µs per 4 KiB page",
                    [] { return firstTouchMicroseconds(false); }, "µs per 4 KiB of a fresh 2 MiB page",
                    [] { return firstTouchMicroseconds(true); }, "µs", Fz.process),
        std::nullopt, "recorded with each run: ratios against peers that use 4 KiB pages depend on it");
    const std::string mzqsg = mzqsgPath();
    const std::string gz = gzipPath();
    const std::vector<std::string> info = {mzqsg, "info", gz};
    auto infoTime = [&] { return runProcess(info); };
    const std::string name = "mzqsg info, whole process (" + Fw + ", gzip)";
    const std::string loader = besideSelf("mzq-minimal-loader");
    if (onPath(loader))
        add(measurePair(name + ", against a minimal loader", "mzqsg info FILE", infoTime,
                        "minimal loader process (huge pages, libdeflate, exit)",
                        [&] { return runProcess({loader, gz}); }, "ms", Fz.process),
            1.05, "figure of record");
    // igzip streams and keeps nothing: the fastest inflater process here.
    if (onPath("igzip")) {
        for (const int32_t width : Fz.processWidths) {
            const std::string path = width == Fz.loadWidth ? gz : gameFiles(Fwork, width).gzip.string();
            add(measurePair("mzqsg info, whole process (W = " + std::to_string(width) + ", gzip), against igzip",
                            "mzqsg info FILE", [&] { return runProcess({mzqsg, "info", path}); },
                            "igzip -d -c FILE > /dev/null", [&] { return runProcess({"igzip", "-d", "-c", path}); },
                            "ms", Fz.process),
                1.0, "figure of record");
        }
    } else {
        std::fprintf(stderr, "igzip is not installed: its figures are skipped\n");
    }
    const std::string plain = Fgame.plain.string();
    add(measurePair("mzqsg info, whole process (" + Fw + ", plain), against cat", "mzqsg info FILE",
                    [&] { return runProcess({mzqsg, "info", plain}); }, "cat FILE > /dev/null",
                    [&] { return runProcess({"cat", plain}); }, "ms", Fz.process),
        1.3, "a plain game: the read, its checksum and the walk against the read alone");
    const struct {
        const char* program;
        std::optional<double> target;
    } peers[] = {{"libdeflate-gunzip", 0.30}, {"pigz", std::nullopt}};
    for (const auto& peer : peers) {
        if (!onPath(peer.program)) {
            std::fprintf(stderr, "%s is not installed: its figure is skipped\n", peer.program);
            continue;
        }
        add(measurePair(name + ", against " + peer.program, "mzqsg info FILE", infoTime,
                        std::string(peer.program) + (peer.program == std::string("pigz") ? " -dc" : " -c") +
                            " FILE > /dev/null",
                        [&] { return runProcess({peer.program, peer.program == std::string("pigz") ? "-dc" : "-c", gz}); },
                        "ms", Fz.process),
            peer.target, peer.target ? "" : "context");
    }
    add(measurePair(name, "mzqsg info FILE", infoTime, "gzip -dc FILE > /dev/null",
                    [&] { return runProcess({"gzip", "-dc", gz}); }, "ms", Fz.process),
        1.0, "the slowest peer, kept for comparison with earlier runs");

    const std::string minimal = besideSelf("mzq-minimal-zlib-program");
    add(measurePair("mzqsg --version, whole process", "mzqsg --version",
                    [&] { return runProcess({mzqsg, "--version"}); }, "minimal C++ program linking zlib",
                    [&] { return runProcess({minimal}); }, "ms", Fz.process),
        2.0, "the tool's start-up");

    const double inflated = static_cast<double>(Fgame.plainSize) / (1024.0 * 1024.0);
    const double compressed = static_cast<double>(Fgame.gzipSize) / (1024.0 * 1024.0);
    add(measurePair("peak memory of mzqsg info, whole process (" + Fw + ", gzip)", "peak resident size",
                    [&] { return runProcessCost(info).peakMiB; },
                    "inflated + compressed + 2 huge pages per buffer + 5 MiB of base process",
                    [&] { return inflated + compressed + 2 * 2 * 2 + 5; }, "MiB", Fz.process),
        1.0);

#if MZQ_BENCH_WITH_GUI
    // The window from start to a loaded game: its start-up, then the load and nothing more. On the
    // display when there is one, offscreen otherwise.
    const std::string startup = besideSelf("mzq-window-startup");
    if (onPath(startup)) {
        if (!std::getenv("DISPLAY"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        add(measurePair("window from start to loaded (" + Fw + ", gzip)", "mzqSGI's window with FILE",
                        [&] { return runProcess({startup, gz}); },
                        "start to shown with no file + 1.1 x the model's load",
                        [&] {
                            const double empty = runProcess({startup});
                            // Into fresh memory, as the window's process loads: not into the
                            // buffers this process's earlier loads freed and keeps.
                            mzq::hugeMappings::dropKept();
                            const double start = nowSeconds();
                            loadGame(gz);
                            return empty + 1.1 * (nowSeconds() - start) * 1e3;
                        },
                        "ms", Fz.process),
            1.0, std::getenv("DISPLAY") ? "on the X server of DISPLAY" : "offscreen: no display");
    }

    // Every layer as a PNG picture, against deflating the same cells with zlib's default level in
    // one thread.
    mzq::TmzqSavedGame sg;
    if (!sg.load(gz))
        throw std::runtime_error("load failed: " + gz);
    const std::string layers = (Fwork / "layers of the export").string();
    add(measurePair("mzqsg layer export FILE all DIR (" + Fw + ", gzip)", "the whole process",
                    [&] {
                        fs::remove_all(layers);
                        return runProcess({mzqsg, "layer", "export", gz, "all", layers});
                    },
                    "zlib level 6 over the 18 layers, one thread",
                    [&] {
                        const double start = nowSeconds();
                        std::vector<Bytef> packed;
                        for (int32_t n = 0; n < mzq::kMapLayers; ++n) {
                            const mzq::LayerPlace place = sg.layerPlace(n);
                            if (!place.found())
                                throw std::runtime_error(place.problem);
                            uLongf size = compressBound(static_cast<uLong>(place.length));
                            packed.resize(size);
                            if (compress2(packed.data(), &size, sg.image().data() + place.position,
                                          static_cast<uLong>(place.length), 6) != Z_OK)
                                throw std::runtime_error("compress2 failed");
                            consume(size);
                        }
                        return (nowSeconds() - start) * 1e3;
                    },
                    "ms", Fz.process),
        0.6, "both cores, zlib's fastest level; the pictures decode to the same cells");
#endif
}

// The game of path with two facts and one cell of one layer changed, written gzip beside it once.
fs::path editedCopy(const fs::path& work, const fs::path& path)
{
    const fs::path edited = work / (path.stem().string() + " (edited, gzip)" + std::string(mzq::kSavedGameExtension));
    if (fs::exists(edited))
        return edited;
    mzq::TmzqSavedGame sg;
    if (!sg.load(path.string()) || !sg.setStartYear(sg.startYear() - 1) || !sg.setPlayerCash(0, 123456))
        throw std::runtime_error("cannot edit " + path.string());
    mzqtest::Bytes image(sg.image().data(), sg.image().data() + sg.image().size());
    const mzq::LayerPlace place = sg.layerPlace(3);
    if (!place.found())
        throw std::runtime_error(place.problem);
    image[size_t(place.position + place.length / 2)] ^= 0x5a;
    writeAtomically(edited, mzqtest::gzipBytes(image, 6));
    return edited;
}

// A folder of `games` gzip games of width w, each its own file.
fs::path folderOfGames(const fs::path& work, int32_t w, int games)
{
    const fs::path folder = work / ("folder of " + std::to_string(games) + " games of width " + std::to_string(w));
    const fs::path done = folder / ".complete";
    if (fs::exists(done))
        return folder;
    std::cerr << "Writing a folder of " << games << " games of width " << w << "...\n";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const mzqtest::Bytes game = mzqtest::gzipBytes(realisticImage(w), 6);
    for (int i = 0; i < games; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Game %04d", i);
        mzqtest::writeFile((folder / (name + std::string(mzq::kSavedGameExtension))).string(), game);
    }
    mzqtest::writeFile(done.string(), {});
    return folder;
}

// The commands that compare games, list the layout and read many games, as whole processes.
void Run::commands()
{
    const std::string mzqsg = mzqsgPath();
    const std::string gz = gzipPath();
    const std::string edited = editedCopy(Fwork, Fgame.gzip).string();
    add(measurePair("mzqsg diff A B, whole process (" + Fw + ", gzip, one layer and two facts differ)",
                    "mzqsg diff A B", [&] { return runProcess({mzqsg, "diff", gz, edited}, 1); },
                    "both loads in one process + memcmp of the images",
                    [&] {
                        // Into fresh memory, as the command's process loads.
                        mzq::hugeMappings::dropKept();
                        const double start = nowSeconds();
                        mzq::TmzqSavedGame a, b;
                        if (!a.load(gz) || !b.load(edited))
                            throw std::runtime_error("load failed");
                        const size_t n = std::min(a.image().size(), b.image().size());
                        consume(static_cast<uint64_t>(std::memcmp(a.image().data(), b.image().data(), n) != 0));
                        return (nowSeconds() - start) * 1e3;
                    },
                    "ms", Fz.process),
        1.5);

    add(measurePair("mzqsg sections, whole process (" + Fw + ", gzip)", "mzqsg sections FILE",
                    [&] { return runProcess({mzqsg, "sections", gz}); }, "mzqsg info FILE",
                    [&] { return runProcess({mzqsg, "info", gz}); }, "ms", Fz.process),
        1.1);

    const fs::path folder = folderOfGames(Fwork, Fz.manyWidth, Fz.manyGames);
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.path().extension() == mzq::kSavedGameExtension)
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    const PairOptions few = Fo.smoke ? PairOptions{0, 1} : PairOptions{1, 5};
    add(measurePair("mzqsg info --json FOLDER, whole process (" + std::to_string(Fz.manyGames) + " games, W = " +
                        std::to_string(Fz.manyWidth) + ", gzip)",
                    "one mzqsg info --json FOLDER", [&] { return runProcess({mzqsg, "info", "--json", folder.string()}); },
                    "mzqsg info --json FILE once per file, in sequence",
                    [&] {
                        double total = 0;
                        for (const std::string& file : files)
                            total += runProcess({mzqsg, "info", "--json", file});
                        return total;
                    },
                    "ms", few),
        0.6, "read on every core of this machine");
}

// The folder as a library: the facts-only read against the full load.
void Run::library()
{
    const std::string mzqsg = mzqsgPath();
    const std::string gz = gzipPath();
    add(measurePair("mzqsg info --quick FILE, whole process (" + Fw + ", gzip)", "mzqsg info --quick FILE",
                    [&] { return runProcess({mzqsg, "info", "--quick", gz}); }, "mzqsg info FILE",
                    [&] { return runProcess({mzqsg, "info", gz}); }, "ms", Fz.process),
        0.2, "inflates the start of the image only, where the facts lie");

    const int32_t w = Fo.smoke ? 32 : 1024;
    const int games = Fo.smoke ? 8 : 1000;
    const fs::path folder = folderOfGames(Fwork, w, games);
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.path().extension() == mzq::kSavedGameExtension)
            files.push_back(e.path().string());
    const PairOptions few = Fo.smoke ? PairOptions{0, 1} : PairOptions{1, 5};
    add(timePair("details of a folder (" + std::to_string(games) + " games, W = " + std::to_string(w) +
                     ", gzip), on every core",
                 "facts-only reads", [&] { readOnEveryCore(files, true); }, "full loads",
                 [&] { readOnEveryCore(files, false); }, few),
        0.1, "the reads the folder's details view runs in the background");
#if MZQ_BENCH_WITH_GUI
    std::vector<std::string> names;
    for (const std::string& file : files)
        names.push_back(fs::path(file).filename().string());
    add(timePair("details view of a folder (" + std::to_string(games) + " games, W = " + std::to_string(w) +
                     ", gzip), filled",
                 "the view's model until every row is read", [&] { fillFolderDetails(folder.string(), names); },
                 "full loads on every core", [&] { readOnEveryCore(files, false); }, few),
        0.1, "names at once, details from the background reads as they arrive");
#endif
}

// The levers, each on its own.
void Run::levers()
{
    const std::string path = gzipPath();
    const std::vector<uint8_t> gz = fileBytes(path);
    RawBuffer out(static_cast<size_t>(Fgame.plainSize));
    std::memset(out.data, 0, out.size);
    if (haveLibdeflate())
        add(timePair("lever: inflate with libdeflate (warm buffer)", "libdeflate",
                     [&] { inflateWarmLibdeflate(gz, out.data, out.size); }, "zlib",
                     [&] { inflateWarmZlib(gz, out.data, out.size); }, Fz.slow),
            std::nullopt);
    if (haveLibdeflate()) {
        add(timePair("lever: the inflate checked by the walk beside it, against libdeflate unchecked", "inflateGame",
                     [&] { consume(inflateProduct(gz)); }, "libdeflate into a buffer sized from ISIZE",
                     [&] { consume(inflateUncheckedLibdeflate(gz)); }, Fz.slow),
            std::nullopt, "the walk confirms that zlib accepts what libdeflate answered; on a thread of its own");
        add(timePair("lever: the walk over the deflate data alone", "findResumePoint",
                     [&] { consume(walkDeflate(gz)); }, "libdeflate (warm buffer)",
                     [&] { inflateWarmLibdeflate(gz, out.data, out.size); }, Fz.slow),
            std::nullopt, "what the check would cost on the loading thread");
    }
    if (haveLibdeflate() && haveIsal())
        add(timePair("lever: inflate with ISA-L (warm buffer)", "ISA-L", [&] { inflateWarmIsal(gz, out.data, out.size); },
                     "libdeflate", [&] { inflateWarmLibdeflate(gz, out.data, out.size); }, Fz.slow),
            std::nullopt, "not taken: ISA-L accepts incomplete Huffman codes, which zlib refuses");
    add(timePair("lever: inflate into fresh huge pages", "2 MiB pages (madvise)",
                 [&] { inflateIntoFresh(gz, out.size, true); }, "4 KiB pages",
                 [&] { inflateIntoFresh(gz, out.size, false); }, Fz.slow),
        std::nullopt);
    add(timePair("lever: read the compressed file into fresh huge pages", "2 MiB pages (madvise)",
                 [&] { consume(readIntoFresh(path, true)); }, "4 KiB pages",
                 [&] { consume(readIntoFresh(path, false)); }, Fz.fast),
        std::nullopt);
    add(timePair("lever: map the compressed file instead of reading it", "mmap + MAP_POPULATE",
                 [&] { consume(mapWithPopulate(path)); }, "read() into fresh huge pages",
                 [&] { consume(readIntoFresh(path, true)); }, Fz.fast),
        std::nullopt, "not taken: a file truncated by another program while mapped kills the process");
}

// Small files that inflate to nearly the ceiling: one inflate pass whatever the size hint, then a
// walk over half a billion entries. Whether the load succeeds does not matter, only its cost.
void Run::hostile()
{
    const HostileFiles f = hostileFiles(Fwork, Fo.smoke);
    const PairOptions once = Fo.smoke ? PairOptions{0, 1} : PairOptions{0, 3};
    const std::string size = mb(static_cast<int64_t>(fs::file_size(f.whole))) + " gzip inflating to " + mb(f.inflated);
    add(timeAgainstLimit("load, hostile " + size, "load",
                         [&] {
                             mzq::TmzqSavedGame sg;
                             sg.load(f.whole.string());
                         },
                         5000.0, once),
        1.0, "the walk and the player reader each move over every entry of 8 bytes");
    add(timeAgainstLimit("load, hostile " + size + ", cut short (junk size hint)", "load",
                         [&] {
                             mzq::TmzqSavedGame sg;
                             sg.load(f.cut.string());
                         },
                         5000.0, once),
        1.0, "libdeflate up to the last symbol zlib would still decode, zlib for the rest");
    add(timeAgainstLimit("load, hostile " + size + ", with the header-CRC flag", "load",
                         [&] {
                             mzq::TmzqSavedGame sg;
                             sg.load(f.headerCrc.string());
                         },
                         5000.0, once),
        1.0, "the header CRC checked as zlib checks it, then the same fast paths");
}

void runGroup(Run& r, const std::string& group)
{
    const std::pair<const char*, void (Run::*)()> groups[] = {
        {"load", &Run::loads},       {"walk", &Run::walk},
#if MZQ_BENCH_WITH_GUI
        {"list", &Run::list},        {"shown", &Run::listShown}, {"convert", &Run::convert},
        {"panel", &Run::panel},      {"editor", &Run::editor},   {"tools", &Run::tools},
#endif
        {"peak", &Run::peak},        {"process", &Run::process}, {"commands", &Run::commands}, {"library", &Run::library},
        {"hostile", &Run::hostile},
        {"lever", &Run::levers},
    };
    for (const auto& [name, figures] : groups)
        if (group == name)
            return (r.*figures)();
    throw std::invalid_argument("no group named " + group);
}

// The parent makes the saved games, runs each group in a child process, and writes the results.
int run(const Options& o)
{
    if (!o.group.empty()) {
        Run r(o);
        runGroup(r, o.group);
        for (const Figure& f : r.figures())
            std::printf("%s\n", figureToLine(f).c_str());
        return 0;
    }
    MachineInfo machine = machineInfo();
    machine.inflater = haveLibdeflate() ? "libdeflate fast path with zlib fallback" : "zlib";
    const Sizes z = sizesFor(o.smoke);
    auto wanted = [&](const std::string& group) {
        if (std::find(o.only.begin(), o.only.end(), group) != o.only.end())
            return true;
        const bool onRequest = std::find(std::begin(kOnlyOnRequest), std::end(kOnlyOnRequest), group) !=
                               std::end(kOnlyOnRequest);
        return o.only.empty() && (!onRequest || o.smoke);  // the smoke run keeps every group working
    };
    gameFiles(o.work, z.loadWidth);
    if (wanted("list"))
        savedGameFolder(o.work, z.folderGames);

    std::vector<std::vector<Figure>> runs;
    for (int run = 0; run < o.runs; ++run) {
        if (o.runs > 1)
            std::fprintf(stderr, "Run %d of %d\n", run + 1, o.runs);
        std::vector<Figure>& figures = runs.emplace_back();
        for (const std::string group : kGroups) {
            if (!wanted(group))
                continue;
            std::vector<std::string> args = {"--group", group, "--work", o.work};
            if (o.smoke)
                args.push_back("--smoke");
            if (!o.mzqsg.empty())
                args.insert(args.end(), {"--mzqsg", o.mzqsg});
            std::istringstream lines(runSelf(args, true));
            for (std::string line; std::getline(lines, line);)
                if (!line.empty())
                    figures.push_back(figureFromLine(line));
        }
    }
    const std::vector<Figure> figures = o.runs > 1 ? combineRuns(runs) : runs.front();

    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        machine.loadAfter = load[0];
    if (!o.json.empty())
        writeJson(o.json, machine, figures, o.command);
    if (!o.doc.empty())
        writeMarkdownBlock(o.doc, machine, figures, o.command);
    int unmet = 0;
    for (const Figure& f : figures)
        unmet += f.met() ? 0 : 1;
    if (o.smoke)
        std::fprintf(stderr, "%zu figures ran (smoke run: sizes too small to judge)\n", figures.size());
    else
        std::fprintf(stderr, "%zu figures, %d target(s) not met\n", figures.size(), unmet);
    return 0;
}

void usage(std::ostream& out)
{
    out << "Usage: mzq-bench [--smoke] [--work DIR] [--json FILE] [--doc FILE] [--mzqsg PATH] [--command TEXT]\n"
           "  --smoke    every figure once on tiny sizes, no timing judged\n"
           "  --runs N   N whole runs; each figure from its median run, with every run's ratio\n"
           "  --work     folder for the generated saved games (kept between runs)\n"
           "  --json     write the figures as JSON\n"
           "  --doc      replace the generated table in a Markdown document\n"
           "  --mzqsg    the command-line tool to time (default: next to this program)\n"
           "  --only     run one group of figures: load, walk, list, shown (needs DISPLAY), convert, panel,\n"
           "             editor, tools (these six with the window), peak, process, commands, hostile, or lever (only when named;\n"
           "             may be repeated)\n";
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 3 && std::strcmp(argv[1], "--child-peak") == 0)
            return childPeakMain(argv[2]);
        Options o;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= argc)
                    throw std::invalid_argument(a + " needs a value");
                return argv[++i];
            };
            if (a == "--smoke")
                o.smoke = true;
            else if (a == "--work")
                o.work = value();
            else if (a == "--json")
                o.json = value();
            else if (a == "--doc")
                o.doc = value();
            else if (a == "--mzqsg")
                o.mzqsg = value();
            else if (a == "--only")
                o.only.push_back(value());
            else if (a == "--group")
                o.group = value();
            else if (a == "--command")
                o.command = value();
            else if (a == "--runs")
                o.runs = std::max(1, std::stoi(value()));
            else if (a == "--help") {
                usage(std::cout);
                return 0;
            } else {
                usage(std::cerr);
                return 2;
            }
        }
        return run(o);
    } catch (const std::exception& e) {
        std::cerr << "mzq-bench: " << e.what() << "\n";
        return 1;
    }
}
