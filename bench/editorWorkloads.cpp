#include "editorWorkloads.h"

#include <QApplication>
#include <QImage>
#include <stdexcept>

#include "editorDialogs.h"
#include "guiWorkloads.h"
#include "unitEditor.h"
#include "unitMZQSavedGame.h"

namespace mzqbench {

struct EditorBench::Impl {
    explicit Impl(const std::string& path) : editor(QString::fromStdString(path)) {}
    TfrmEditor editor;
};

EditorBench::EditorBench(const std::string& gamePath)
{
    ensureApplication();
    Fimpl = std::make_unique<Impl>(gamePath);
    if (!Fimpl->editor.gameLoaded())
        throw std::runtime_error("the editor could not load " + gamePath);
    Fimpl->editor.show();
    QCoreApplication::processEvents();
}

EditorBench::~EditorBench()
{
    // Its changes are dropped unasked.
    mzqeditor::setAskHook([](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons) {
        return QMessageBox::Discard;
    });
    Fimpl.reset();
    mzqeditor::setAskHook({});
}

void EditorBench::showLayer(int layer)
{
    Fimpl->editor.showLayer(layer);
}

void EditorBench::change()
{
    TfrmEditor& e = Fimpl->editor;
    e.applyField(TfrmEditor::fCurrentYear, QString::number(e.savedGame().currentYear() + 1));
    e.applyField(TfrmEditor::fCash0, QStringLiteral("123456"));
    const int32_t w = e.savedGame().mapWidthHeight();
    QImage picture(w, w, QImage::Format_Grayscale8);
    picture.fill(7);
    e.takeLayerPicture(e.shownLayer(), picture, QStringLiteral("bench"));
}

size_t EditorBench::summary()
{
    return size_t(Fimpl->editor.changeSummary().size());
}

const mzq::TmzqSavedGame& EditorBench::game() const
{
    return Fimpl->editor.savedGame();
}

void EditorBench::openAndClose(const std::string& path)
{
    ensureApplication();
    TfrmEditor editor(QString::fromStdString(path));
    editor.show();
    QCoreApplication::processEvents();
}

}  // namespace mzqbench
