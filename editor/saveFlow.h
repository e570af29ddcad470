// The editor's Save and Save As, from the first question to the result: the summary against the
// file as loaded (or, when the file changed on disk, the question about that change), the safe
// save run away from the window, its result and the name of the backup, and the "reload and
// re-apply my edits" answer. The window owns the flow and lends it what it needs through Host.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "saveQuestions.h"

class QWidget;

namespace mzq {
class TmzqSavedGame;
}

class TsaveFlow {
    // The window's texts, as they were when the flow was part of it.
    Q_DECLARE_TR_FUNCTIONS(TfrmEditor)
public:
    // What the flow needs of the window that owns it.
    struct Host {
        std::function<mzq::TmzqSavedGame&()> game;  // the game now (a reload replaces it)
        std::function<QString()> filePath;
        std::function<bool(const QString& target)> isTheFile;  // target names the game's own file
        std::function<bool()> gzip;
        std::function<mzqeditor::FileAsLoaded()> fileAsLoaded;
        std::function<bool()> fileChangedOnDisk;  // by a look at it (no read)
        // Runs work on a thread of its own while the window keeps painting.
        std::function<void(const std::function<void()>& work)> away;
        std::function<QStringList()> changeSummary;
        // The edits here: a fact's value, a layer's bytes and whether it differs from the file.
        std::function<int32_t(int field)> fieldValue;
        std::function<QByteArray(int layer)> layerBytes;
        std::function<bool(int layer)> layerDiffers;
        std::function<bool()> reload;
        // Undoable writes of a fact and of a layer.
        std::function<void(int field, int32_t was, int32_t now)> pushFact;
        std::function<void(int layer, const QByteArray& was, const QByteArray& now, const QString& text)> pushLayer;
        // The game is in target now: the window takes it as its file, as loaded.
        std::function<void(const QString& target)> saved;
        std::function<void(const QString& text)> message;
    };
    TsaveFlow(QWidget* owner, Host host);

    // Saves to target after the questions; false when refused, cancelled or failed (it says why).
    bool saveTo(const QString& target);
    // Reads the file afresh and applies the facts and layers changed here to it again (undoable).
    bool reloadAndReapply();

private:
    enum class OverChanged { replace, reapply, cancel };
    OverChanged askSavingOverChanged(const QString& target);
    int32_t baselineValue(int field) const;

    QWidget* Fowner;
    Host Fhost;
};
