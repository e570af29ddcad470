#include "guiWorkloads.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QWindow>

#include <stdexcept>

#include "folderDetails.h"
#include "unitCore.h"
#include "unitMZQSavedGame.h"
#include "unitPnlMap.h"

namespace mzqbench {

void fillFolderDetails(const std::string& folder, const std::vector<std::string>& fileNames)
{
    ensureApplication();
    mzqapp::TfolderDetailsModel model;
    QList<QByteArray> names;
    QStringList texts;
    for (const std::string& name : fileNames) {
        names << QByteArray::fromStdString(name);
        texts << QFile::decodeName(names.constLast());
    }
    QEventLoop loop;
    QObject::connect(&model, &mzqapp::TfolderDetailsModel::allRead, &loop, &QEventLoop::quit);
    model.setFolder(QByteArray::fromStdString(folder + "/"), names, texts);
    if (model.pending() > 0)
        loop.exec();
}

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "mzq-bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Left for the process's end to take: destroyed among the exit handlers it would outlive the
    // toolkit's own input devices.
    new QApplication(argc, argv);
}

// --- The list of a folder's saved games ---------------------------------------------------------

struct SavedGameListBench::Impl {
    explicit Impl(const std::string& gamePath) : window(QStringList{QString::fromStdString(gamePath)}) {}
    TfrmCore window;
};

SavedGameListBench::SavedGameListBench(const std::string& gamePath)
{
    ensureApplication();
    Fimpl = std::make_unique<Impl>(gamePath);
    if (Fimpl->window.savedGameList()->count() == 0)
        throw std::runtime_error("the window listed no saved game");
}

SavedGameListBench::~SavedGameListBench() = default;

size_t SavedGameListBench::run()
{
    Fimpl->window.fillSavedGameList();
    return static_cast<size_t>(Fimpl->window.savedGameList()->count());
}

void SavedGameListBench::show()
{
    Fimpl->window.show();
    QElapsedTimer waited;
    waited.start();
    while (!(Fimpl->window.windowHandle() && Fimpl->window.windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!Fimpl->window.windowHandle() || !Fimpl->window.windowHandle()->isExposed())
        throw std::runtime_error("the window did not appear on the display");
}

void SavedGameListBench::processEventsOnly(size_t times)
{
    for (size_t i = 0; i < times; ++i)
        QCoreApplication::processEvents();
}

// --- The pasted-bitmap conversion ---------------------------------------------------------------

struct ConvertBitmapBench::Impl {
    QImage picture;
    TpnlMap panel;
};

ConvertBitmapBench::ConvertBitmapBench(int32_t width)
{
    ensureApplication();
    Fimpl = std::make_unique<Impl>();
    // Grey squares of 16 pixels, as a painted layer would hold them.
    Fimpl->picture = QImage(width, width, QImage::Format_RGB888);
    for (int32_t y = 0; y < width; ++y) {
        uchar* row = Fimpl->picture.scanLine(y);
        for (int32_t x = 0; x < width; ++x)
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = static_cast<uchar>((x / 16 + y / 16 + 3) * 37 % 256);
    }
    Fimpl->panel.setMapWidth(width);
}

ConvertBitmapBench::~ConvertBitmapBench() = default;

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

// --- makeMapPanel -------------------------------------------------------------------------------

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

MakeMapPanelBench::~MakeMapPanelBench() = default;

void MakeMapPanelBench::run(int32_t num)
{
    Fimpl->game.makeMapPanel(Fimpl->panel, num);
}

}  // namespace mzqbench
