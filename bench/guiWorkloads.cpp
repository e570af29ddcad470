#include "guiWorkloads.h"

#include <algorithm>
#include <stdexcept>

#include "unitMZQSavedGame.h"
#include "workloads.h"

#if MZQ_BENCH_WITH_WINDOW || MZQ_BENCH_WITH_MAP
#include <QApplication>
#endif
#if MZQ_BENCH_WITH_WINDOW
#include <QListWidget>

#include "unitCore.h"
#endif
#if MZQ_BENCH_WITH_MAP
#include <QImage>

#include "unitPnlMap.h"
#endif

namespace mzqbench {

#if MZQ_BENCH_WITH_WINDOW || MZQ_BENCH_WITH_MAP
namespace {

// One application object for the whole run, on the offscreen platform unless told otherwise.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "mzq-bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(argc, argv);
}

}  // namespace
#endif

// --- The list of a folder's saved games ---------------------------------------------------------

#if MZQ_BENCH_WITH_WINDOW

struct SavedGameListBench::Impl {
    explicit Impl(const std::string& gamePath) : window(QStringList{QString::fromStdString(gamePath)}) {}
    TfrmCore window;
};

SavedGameListBench::SavedGameListBench(const std::string&, const std::string& gamePath)
{
    ensureApplication();
    Fimpl = std::make_unique<Impl>(gamePath);
    if (Fimpl->window.savedGameList()->count() == 0)
        throw std::runtime_error("the window listed no saved game");
}

size_t SavedGameListBench::run()
{
    Fimpl->window.fillSavedGameList();
    return static_cast<size_t>(Fimpl->window.savedGameList()->count());
}

void SavedGameListBench::processEventsOnly(size_t times)
{
    for (size_t i = 0; i < times; ++i)
        QCoreApplication::processEvents();
}

bool SavedGameListBench::real()
{
    return true;
}

#else

struct SavedGameListBench::Impl {
    std::string folder;
};

SavedGameListBench::SavedGameListBench(const std::string& folder, const std::string&)
    : Fimpl(std::make_unique<Impl>(Impl{folder}))
{
}

size_t SavedGameListBench::run()
{
    return listSavedGamesStandIn(Fimpl->folder).size();
}

void SavedGameListBench::processEventsOnly(size_t) {}

bool SavedGameListBench::real()
{
    return false;
}

#endif

SavedGameListBench::~SavedGameListBench() = default;

// --- The pasted-bitmap conversion ---------------------------------------------------------------

#if MZQ_BENCH_WITH_MAP

struct ConvertBitmapBench::Impl {
    QImage picture;
    TpnlMap panel;
};

ConvertBitmapBench::ConvertBitmapBench(int32_t width)
{
    ensureApplication();
    Fimpl = std::make_unique<Impl>();
    const Picture24 grey = greyPicture24(width, 3);
    Fimpl->picture = QImage(width, width, QImage::Format_RGB888);
    for (int32_t y = 0; y < width; ++y)
        std::copy_n(&grey.bytes[static_cast<size_t>(y) * grey.stride], size_t(width) * 3, Fimpl->picture.scanLine(y));
    Fimpl->panel.setMapWidth(width);
}

int32_t ConvertBitmapBench::run()
{
    QImage result;
    Fimpl->panel.convertBitmap(Fimpl->picture, result);
    return result.width();
}

const uint8_t* ConvertBitmapBench::pictureBytes() const
{
    return Fimpl->picture.constBits();
}

size_t ConvertBitmapBench::pictureSize() const
{
    return static_cast<size_t>(Fimpl->picture.sizeInBytes());
}

bool ConvertBitmapBench::real()
{
    return true;
}

#else

struct ConvertBitmapBench::Impl {
    Picture24 picture;
    int32_t width = 0;
};

ConvertBitmapBench::ConvertBitmapBench(int32_t width) : Fimpl(std::make_unique<Impl>(Impl{greyPicture24(width, 3), width}))
{
}

int32_t ConvertBitmapBench::run()
{
    return convertBitmapStandIn(Fimpl->picture, Fimpl->width).width;
}

const uint8_t* ConvertBitmapBench::pictureBytes() const
{
    return Fimpl->picture.bytes.data();
}

size_t ConvertBitmapBench::pictureSize() const
{
    return Fimpl->picture.bytes.size();
}

bool ConvertBitmapBench::real()
{
    return false;
}

#endif

ConvertBitmapBench::~ConvertBitmapBench() = default;

// --- makeMapPanel -------------------------------------------------------------------------------

#if MZQ_BENCH_WITH_MAP

// A host makes its panel once and has makeMapPanel fill it with one layer after another.
struct MakeMapPanelBench::Impl {
    explicit Impl(mzq::TmzqSavedGame& g) : game(g) {}
    mzq::TmzqSavedGame& game;
    TpnlMap panel;
};

MakeMapPanelBench::MakeMapPanelBench(mzq::TmzqSavedGame& game)
{
    ensureApplication();
    Fimpl = std::make_unique<Impl>(game);
}

void MakeMapPanelBench::run(int32_t num)
{
    Fimpl->game.makeMapPanel(Fimpl->panel, num);
}

bool MakeMapPanelBench::real()
{
    return true;
}

#else

struct MakeMapPanelBench::Impl {
    mzq::TmzqSavedGame& game;
    PanelStandIn panel;
};

MakeMapPanelBench::MakeMapPanelBench(mzq::TmzqSavedGame& game) : Fimpl(std::make_unique<Impl>(Impl{game, {}})) {}

void MakeMapPanelBench::run(int32_t num)
{
    makeMapPanelStandIn(Fimpl->game, Fimpl->panel, num);
}

bool MakeMapPanelBench::real()
{
    return false;
}

#endif

MakeMapPanelBench::~MakeMapPanelBench() = default;

}  // namespace mzqbench
