// The benchmarks' share of the game editor: opening it on a game, switching the layer shown, and
// the summary a save shows. Built only with the editor.
#pragma once

#include <cstddef>
#include <cstdint>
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
    // Opens the comparison window on two games and waits until it shows their differences;
    // the milliseconds that took.
    static double openComparison(const std::string& a, const std::string& b);

private:
    struct Impl;
    std::unique_ptr<Impl> Fimpl;
};

// The map tools on a shown editor with the height map (in colour relief) shown.
class MapToolsBench {
public:
    explicit MapToolsBench(const std::string& gamePath);
    ~MapToolsBench();
    MapToolsBench(const MapToolsBench&) = delete;
    MapToolsBench& operator=(const MapToolsBench&) = delete;
    int32_t width() const;
    // A Raise stroke of `dabs` dabs of a round brush `size` cells across, along row y from x = 100,
    // each dab painted before the next (as a drag is), then made one undo step.
    void stroke(int dabs, int size, int32_t y);
    // The least the same stroke needs: the cells under each dab raised by one in the game and in
    // the panel's picture, and the dab's rectangle repainted.
    void bytesAndRepaint(int dabs, int size, int32_t y);
    // Relief on (with the part the view draws next at its zoom) or off.
    void setRelief(bool on);
    // The shown layer converted to the panel's grey picture.
    void greyPicture();

private:
    struct Impl;
    std::unique_ptr<Impl> Fimpl;
};

// The 3D view of the height map against a bare OpenGL widget drawing as many triangles. Needs an
// OpenGL platform (an X server): available() says whether there is one.
class TerrainBench {
public:
    // Chooses the X server of DISPLAY for the whole process when no platform was chosen; call it
    // before anything makes the application object.
    static bool available();
    explicit TerrainBench(const std::string& gamePath);
    ~TerrainBench();
    TerrainBench(const TerrainBench&) = delete;
    TerrainBench& operator=(const TerrainBench&) = delete;
    int64_t triangles() const;
    // A fresh view shown until its first frame is drawn and finished.
    void firstFrame();
    void bareFirstFrame();
    // A stroke's cells changed under the shown view, then its next frame.
    void frameAfterStroke();
    void bareFrame();

private:
    struct Impl;
    std::unique_ptr<Impl> Fimpl;
};

}  // namespace mzqbench
