/*
 * Leads a save from its questions to its result, reaching the window only through the Host
 * callbacks. saveTo checks that the game can be saved, asks about the summary or about a change on
 * disk, runs the save off the window's thread and reports the outcome. A reapply answer reloads
 * the file, pushes the player's edits onto it and starts saveTo again. The game is fetched through
 * Host after a reload, because the reload replaces it.
 */
#include "saveFlow.h"

#include <QFileInfo>
#include <QMessageBox>

#include <string>
#include <utility>
#include <vector>

#include "editorDialogs.h"
#include "editorPaths.h"
#include "gameChanges.h"
#include "gameSave.h"
#include "unitEditor.h"
#include "unitMZQSavedGame.h"

using mzqeditor::ask;
using mzqeditor::fsPath;

TsaveFlow::TsaveFlow(QWidget* owner, Host host) : Fowner(owner), Fhost(std::move(host)) {}

// Needs baselineFacts to be set; reloadAndReapply calls it only when there is a baseline. A field
// outside the four dates is taken as a cash field and indexed from fCash0.
int32_t TsaveFlow::baselineValue(int field) const
{
    const mzqeditor::GameFacts& f = *Fhost.fileAsLoaded().baselineFacts;
    switch (field) {
    case TfrmEditor::fStartYear: return f.startYear;
    case TfrmEditor::fEndYear: return f.endYear;
    case TfrmEditor::fCurrentMonth: return f.currentMonth;
    case TfrmEditor::fCurrentYear: return f.currentYear;
    default: return f.cash[size_t(field - TfrmEditor::fCash0)];
    }
}

// The file on disk is no longer the one loaded: the question (TsaveQuestions) lists what the save
// would put back of the other program's change apart from the player's own edits.
TsaveFlow::OverChanged TsaveFlow::askSavingOverChanged(const QString& target)
{
    using mzqeditor::TsaveQuestions;
    const mzqeditor::FileAsLoaded loaded = Fhost.fileAsLoaded();
    const QString filePath = Fhost.filePath();
    const std::string path = fsPath(filePath);
    const mzq::TmzqSavedGame& sg = Fhost.game();
    mzqeditor::DiskComparison seen;
    // The work fills seen by reference and the next lines read it, so away must not return before
    // the work is done.
    Fhost.away([&] { seen = TsaveQuestions::compareWithDisk(sg, loaded, path); });
    const QString name = QFileInfo(filePath).fileName();
    switch (TsaveQuestions::askOverChanged(Fowner, target, name, Fhost.gzip(), seen)) {
    case TsaveQuestions::Answer::save: return OverChanged::replace;
    case TsaveQuestions::Answer::reapply: return OverChanged::reapply;
    case TsaveQuestions::Answer::cancel: break;
    }
    Fhost.message(tr("Not saved: %1 changed on disk").arg(name));
    return OverChanged::cancel;
}

// Collects the player's edits first, since the reload replaces the game that holds them, then
// pushes them onto the fresh one. Where both sides changed the same fact or layer, the player's
// version wins. False means the reload did not succeed and nothing was pushed.
bool TsaveFlow::reloadAndReapply()
{
    using F = TfrmEditor;
    std::vector<std::pair<int, int32_t>> facts;
    std::vector<std::pair<int, QByteArray>> layers;
    if (Fhost.fileAsLoaded().baseline) {  // something was changed since the load or the save
        for (int f = 0; f < F::kFieldCount; ++f) {
            // A cash field counts only if its financial record exists. The test is repeated after
            // the reload, as the new file may have other records.
            const bool has = f < F::fCash0 || mzqeditor::hasFinancialRecord(Fhost.game(), f - F::fCash0);
            if (has && Fhost.fieldValue(f) != baselineValue(f))
                facts.emplace_back(f, Fhost.fieldValue(f));
        }
        for (int n = 0; n < mzq::kMapLayers; ++n)
            if (Fhost.layerDiffers(n))
                layers.emplace_back(n, Fhost.layerBytes(n));
    }
    if (!Fhost.reload())
        return false;
    for (const auto& [field, value] : facts) {
        const bool has = field < F::fCash0 || mzqeditor::hasFinancialRecord(Fhost.game(), field - F::fCash0);
        // A value the fresh file already holds is not pushed, which avoids an undo step that
        // changes nothing.
        if (has && Fhost.fieldValue(field) != value)
            Fhost.pushFact(field, Fhost.fieldValue(field), value);
    }
    for (const auto& [layer, cells] : layers) {
        const QByteArray was = Fhost.layerBytes(layer);
        // Layers go back whole, so one whose size differs in the fresh file is left as that file
        // has it.
        if (was.size() == cells.size() && was != cells)
            Fhost.pushLayer(layer, was, cells, tr("Change %1").arg(QString::fromLatin1(mzq::mapLayerNames[size_t(layer)])));
    }
    Fhost.message(tr("Reloaded %1 and applied your edits to it again").arg(QFileInfo(Fhost.filePath()).fileName()));
    return true;
}

bool TsaveFlow::saveTo(const QString& target)
{
    mzq::TmzqSavedGame& sg = Fhost.game();
    std::string why;
    if (!mzqeditor::gameCanBeSaved(sg, why)) {
        const QString text =
            tr("%1 cannot be saved: %2.").arg(QFileInfo(Fhost.filePath()).fileName(), QString::fromStdString(why));
        Fhost.message(text);
        ask(Fowner, tr("Save"), text, QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }
    mzq::SaveOptions options;
    options.target = fsPath(target);
    options.container = Fhost.gzip() ? mzq::Container::Gzip : mzq::Container::Plain;
    // A change seen by a look at the file is asked about in place of the summary; the save's own
    // check, which also compares the bytes, refuses any change this look cannot see, and then it
    // is asked about.
    if (Fhost.isTheFile(target) && Fhost.fileChangedOnDisk()) {
        switch (askSavingOverChanged(target)) {
        case OverChanged::cancel: return false;
        // Starting over repeats the checks and questions against the reloaded game, so the player
        // sees a new summary before anything is written.
        case OverChanged::reapply: return reloadAndReapply() && saveTo(target);
        // The player has agreed to replace the changed file; force also keeps the check after the
        // save from asking again.
        case OverChanged::replace: options.force = true; break;
        }
    } else {
        QStringList summary;
        Fhost.away([this, &summary] { summary = Fhost.changeSummary(); });
        // Any answer other than save ends here with nothing written.
        if (mzqeditor::TsaveQuestions::askSummary(Fowner, target, Fhost.gzip(), summary) !=
            mzqeditor::TsaveQuestions::Answer::save) {
            Fhost.message(tr("Not saved"));
            return false;
        }
    }

    mzq::SaveOutcome outcome;
    // Captures by reference, so a second run uses the options as changed since and overwrites the
    // first outcome.
    const auto saveNow = [&] { Fhost.away([&] { outcome = mzq::saveSafely(sg, options); }); };
    saveNow();
    // Reached when the save itself found a change that the look above missed. Only a replace
    // answer goes on, to one forced second try.
    if (!outcome.saved && outcome.changedSinceLoaded && !options.force) {
        switch (askSavingOverChanged(target)) {
        case OverChanged::cancel: return false;
        case OverChanged::reapply: return reloadAndReapply() && saveTo(target);
        case OverChanged::replace: break;
        }
        options.force = true;
        saveNow();
    }
    if (!outcome.saved) {
        const QString failed = tr("Could not save %1: %2").arg(target, QString::fromStdString(outcome.problem));
        Fhost.message(failed);
        ask(Fowner, tr("Save"), failed, QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }
    // Runs only after a successful save; on failure or cancel the window keeps its file and
    // baseline.
    Fhost.saved(target);
    // Only the first backup is named, and front() is read only when there is one.
    Fhost.message(outcome.backups.empty() ? tr("Saved %1").arg(target)
                                          : tr("Saved %1; the file it replaced is kept as %2")
                                                .arg(target, QString::fromStdString(outcome.backups.front())));
    return true;
}
