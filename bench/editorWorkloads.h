// The benchmarks' share of the game editor: opening it on a game, switching the layer shown, and
// the summary a save shows. Built only with the editor.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace mzq {
class TmzqSavedGame;
}

namespace mzqbench {

class EditorBench {
public:
    // An editor on the game at gamePath, shown.
    explicit EditorBench(const std::string& gamePath);
    ~EditorBench();
    EditorBench(const EditorBench&) = delete;
    EditorBench& operator=(const EditorBench&) = delete;
    void showLayer(int layer);
    // A few edits for the summary to find: a cash, the current year and a block of one layer.
    void change();
    // The summary's lines.
    size_t summary();
    const mzq::TmzqSavedGame& game() const;
    // Opens an editor on path, lets it draw, and closes it. A path with no game measures the
    // window's own start-up.
    static void openAndClose(const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> Fimpl;
};

}  // namespace mzqbench
