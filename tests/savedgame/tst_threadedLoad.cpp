// Loads and container tests on many threads at once, as `mzqsg info FOLDER` and the editor's
// background work run them: every outcome belongs to its own call.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "testSupport.h"
#include "unitMZQDecompress.h"

using namespace mzq;
using namespace mzqtest;

namespace {

// One input file: the name is only for failure messages, the bytes are what gets loaded.
struct Sample {
    const char* name;
    Bytes bytes;
};

// Games and non-games whose outcomes differ at every step of the container routines.
std::vector<Sample> mixedSamples()
{
    // A complete ten-byte gzip header followed by 0xFF bytes. The first of these announces a
    // deflate block of the reserved type 3, so inflating fails at once with a data error.
    Bytes badDeflate{0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes older{'F', 'I', 'R', 'E', 174, 0, 0, 0};
    Bytes game = buildSavedGame(workedExample()).bytes;
    // Half of a valid gzip stream: the header is intact but the data stops early, which is the
    // case reported as cutShort.
    Bytes cut = gzipBytes(game);
    cut.resize(cut.size() / 2);
    // The order matters: ContainerOutcomesAreValuesOfTheirCall picks samples 3, 4, 7 and 8 by
    // index, so a new sample belongs at the end.
    return {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}},
        {"random", pseudoRandomBytes(700, 3)},
        {"bad deflate", badDeflate},
        {"older", older},
        {"gzip of text", gzipBytes(Bytes{'n', 'o', 't', ' ', 'a', ' ', 'g', 'a', 'm', 'e'})},
        {"game", game},
        {"gzip game", gzipBytes(game)},
        {"cut gzip game", cut},
    };
}

}  // namespace

TEST(ThreadedLoad, EveryLoadLogsWhatItsOwnFileGives)
{
    TempDir dir;
    const std::vector<Sample> samples = mixedSamples();
    std::vector<std::string> paths;
    // What a full load and a facts-only read (the window's list of games) log for each file.
    std::vector<std::vector<std::string>> expected, expectedFacts;
    for (size_t i = 0; i < samples.size(); ++i) {
        paths.push_back(dir.file("s" + std::to_string(i) + ".QuorvaleSavedGame"));
        writeFile(paths.back(), samples[i].bytes);
        // The reference messages are taken before any worker starts, with a fresh object for each
        // kind of load, so neither can carry messages into the other.
        TmzqSavedGame alone, facts;
        alone.load(paths.back());
        expected.push_back(messages(alone));
        facts.loadFacts(paths.back());
        expectedFacts.push_back(messages(facts));
    }

    // hardware_concurrency may return 0 when the count is unknown; the minimum of 8 still gives
    // real overlap.
    const unsigned threads = std::max(8u, std::thread::hardware_concurrency());
    constexpr int kRounds = 40;
    std::atomic<int> mismatches{0};
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<std::string> firstMismatch(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        // The index t is captured by value because the loop goes on changing it; the rest is
        // shared by reference and must outlive the joins below.
        workers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Each thread starts at another sample so neighbours meet different outcomes.
                for (size_t k = 0; k < samples.size(); ++k) {
                    const size_t i = (k + t + size_t(round)) % samples.size();
                    TmzqSavedGame sg;
                    // With nine samples, an odd number, each thread loads every sample both ways
                    // over the rounds. Thread 0 meets sample 0 at round 0, k 0 (sum 0, full load)
                    // and again at round 1, k 8 (sum 9, facts only). With an even number of
                    // samples the parity would stay fixed for each thread and sample.
                    const bool factsOnly = (k + size_t(round)) % 2 == 1;
                    if (factsOnly)
                        sg.loadFacts(paths[i]);
                    else
                        sg.load(paths[i]);
                    // The counter goes up only when the messages differ, since && stops early
                    // otherwise. Only the thread that finds it at 0 stores a name, so one name at
                    // most is kept while all mismatches are counted.
                    if (messages(sg) != (factsOnly ? expectedFacts[i] : expected[i]) && mismatches++ == 0)
                        firstMismatch[t] = samples[i].name;
                }
            }
        });
    }
    // Joining comes first because firstMismatch is plain memory that the workers may still be
    // writing.
    for (std::thread& w : workers)
        w.join();
    std::string names;
    for (const std::string& n : firstMismatch)
        names += n.empty() ? "" : n + " ";
    EXPECT_EQ(mismatches.load(), 0) << "first mismatch on: " << names;
}

TEST(ThreadedLoad, ContainerOutcomesAreValuesOfTheirCall)
{
    const std::vector<Sample> samples = mixedSamples();
    struct Expected {
        ContainerOutcome inflate, signature;
    };
    std::vector<Expected> expected;
    for (const Sample& s : samples) {
        // Both routines run on the same image, inflateGame first. The workers repeat that order,
        // so testSavedGame meets the image in the same state there.
        TMemoryStream image = streamOf(s.bytes);
        Expected e;
        e.inflate = inflateGame(image);
        e.signature = testSavedGame(image);
        expected.push_back(e);
    }
    // The table the outcomes stand for: a bad stream gives zlib's text, an older game its status.
    EXPECT_EQ(expected[3].inflate.code, 5);
    EXPECT_EQ(expected[3].inflate.message, "data error");
    EXPECT_FALSE(expected[3].inflate.result);
    EXPECT_EQ(expected[4].signature.code, 7);
    EXPECT_EQ(expected[4].signature.message, "Older version.  Unsupported");
    EXPECT_TRUE(expected[8].inflate.cutShort);
    EXPECT_TRUE(expected[7].inflate.inflated);
    EXPECT_FALSE(expected[7].inflate.cutShort);

    const unsigned threads = std::max(8u, std::thread::hardware_concurrency());
    std::atomic<int> mismatches{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // Neighbouring threads start on different samples, and a thread goes through all
                // nine in nine rounds.
                const size_t i = (t + size_t(round)) % samples.size();
                TMemoryStream image = streamOf(samples[i].bytes);
                const ContainerOutcome inflate = inflateGame(image);
                const ContainerOutcome signature = testSavedGame(image);
                // The Boolean routines' status names are this thread's alone.
                TMemoryStream again = streamOf(samples[i].bytes);
                // A fresh stream is needed because inflateGame and testSavedGame have already
                // worked on image.
                const bool decompressed = decompress(again);
                // isSavedGame runs only after a successful decompress, so after a failure
                // statusCode still holds the code decompress set.
                const bool accepted = decompressed && isSavedGame(again);
                // The expected statusCode follows the last routine run: for the bad deflate sample
                // decompress fails and it must be 5, and after a success it must be the
                // signature's code.
                const bool same =
                    inflate.result == expected[i].inflate.result && inflate.code == expected[i].inflate.code &&
                    inflate.message == expected[i].inflate.message &&
                    inflate.cutShort == expected[i].inflate.cutShort &&
                    signature.code == expected[i].signature.code &&
                    signature.message == expected[i].signature.message &&
                    decompressed == expected[i].inflate.result &&
                    statusCode == (decompressed ? expected[i].signature.code : expected[i].inflate.code) &&
                    accepted == (expected[i].inflate.result && expected[i].signature.result);
                if (!same)
                    ++mismatches;
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(mismatches.load(), 0);
}
