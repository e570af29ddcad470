// The benchmarks' share of the window and the map panel: rebuilding the list of a folder's saved
// games, converting a pasted picture and making a map panel. Built only with the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mzq {
class TmzqSavedGame;
}

namespace mzqbench {

// One application object for the whole run, on the offscreen platform unless told otherwise.
void ensureApplication();

// Fills the details view's model with the games of folder (file names in it) and waits until every
// row has its details: the background reads on every core and their reports on this thread.
void fillFolderDetails(const std::string& folder, const std::vector<std::string>& fileNames);

class SavedGameListBench {
public:
    // gamePath: a saved game in its folder, loaded once so that the window takes the folder as its own.
    explicit SavedGameListBench(const std::string& gamePath);
    ~SavedGameListBench();
    SavedGameListBench(const SavedGameListBench&) = delete;
    SavedGameListBench& operator=(const SavedGameListBench&) = delete;
    // Rebuilds the list; returns its number of entries.
    size_t run();
    // Lets the toolkit process pending events `times` times, as the rebuild does once per entry.
    void processEventsOnly(size_t times);
    // Shows the window and waits until it is on the screen.
    void show();

private:
    struct Impl;
    std::unique_ptr<Impl> Fimpl;
};

class ConvertBitmapBench {
public:
    // A grey 24-bit picture of width x width pixels, pasted on a panel of that map width.
    explicit ConvertBitmapBench(int32_t width);
    ~ConvertBitmapBench();
    ConvertBitmapBench(const ConvertBitmapBench&) = delete;
    ConvertBitmapBench& operator=(const ConvertBitmapBench&) = delete;
    // Converts the picture; returns the width of the result.
    int32_t run();
    // The pasted picture's pixel bytes.
    const uint8_t* pictureBytes() const;
    size_t pictureSize() const;

private:
    struct Impl;
    std::unique_ptr<Impl> Fimpl;
};

class MakeMapPanelBench {
public:
    // game: a loaded saved game with a map section.
    explicit MakeMapPanelBench(mzq::TmzqSavedGame& game);
    ~MakeMapPanelBench();
    MakeMapPanelBench(const MakeMapPanelBench&) = delete;
    MakeMapPanelBench& operator=(const MakeMapPanelBench&) = delete;
    // Fills a fresh panel with layer num.
    void run(int32_t num);

private:
    struct Impl;
    std::unique_ptr<Impl> Fimpl;
};

}  // namespace mzqbench
