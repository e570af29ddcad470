/*
 * Works out how the edited game, the file as loaded and the file now on disk differ, and puts the
 * matching question to the user before a save. compareWithDisk makes the comparisons and touches
 * no widget, so it can run on a worker thread; askOverChanged turns its result into text and
 * buttons. askSummary needs no look at the disk, just lines already made. Nothing here writes a
 * file: the caller acts on the returned Answer.
 */
#include "saveQuestions.h"

#include "editorDialogs.h"
#include "unitMZQSavedGame.h"

namespace mzqeditor {

namespace {

QStringList linesOf(const std::vector<std::string>& from)
{
    QStringList list;
    for (const std::string& line : from)
        list.append(QString::fromStdString(line));
    return list;
}

}  // namespace

DiskComparison TsaveQuestions::compareWithDisk(const mzq::TmzqSavedGame& sg, const FileAsLoaded& loaded,
                                              const std::string& path)
{
    // With no baseline kept, mine stays empty: the game has not been changed, so its own image
    // stands for the file as loaded.
    DiskComparison made;
    // Until the first change the image is the file as loaded.
    const mzq::TMemoryStream& image = loaded.baseline ? *loaded.baseline : sg.image();
    const GameFacts facts = loaded.baselineFacts ? *loaded.baselineFacts : factsOf(sg);
    if (loaded.baseline)
        made.mine = compareWithBaseline(sg, image.data(), image.size(), facts);
    mzq::TmzqSavedGame disk;
    // A file that loads but could not be saved again also counts as not read, with the reason from
    // gameCanBeSaved; a failed load puts its own message in why below.
    made.read = disk.load(path) && gameCanBeSaved(disk, made.why);
    if (!disk.loaded())
        made.why = disk.loadFailure().message;
    // If cash was 100 at load, is 150 on disk and 100 here, theirs holds 100 to 150 and overDisk
    // 150 to 100: a change the save would undo.
    if (made.read) {
        made.theirs = compareWithBaseline(disk, image.data(), image.size(), facts);
        made.overDisk = compareWithBaseline(sg, disk.image().data(), disk.image().size(), factsOf(disk));
    }
    return made;
}

TsaveQuestions::Answer TsaveQuestions::askSummary(QWidget* owner, const QString& target, bool gzip,
                                                  const QStringList& summary)
{
    QString text = tr("Write %1 (%2)?").arg(target, gzip ? tr("gzip-compressed") : tr("plain, uncompressed"));
    text += summary.isEmpty() ? tr("\n\nNo fact or map cell differs from the file as loaded.")
                              : QStringLiteral("\n\n") + summary.join(QLatin1Char('\n'));
    return ask(owner, tr("Save"), text, QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Save) == QMessageBox::Save
               ? Answer::save
               : Answer::cancel;
}

TsaveQuestions::Answer TsaveQuestions::askOverChanged(QWidget* owner, const QString& target, const QString& name,
                                                      bool gzip, const DiskComparison& seen)
{
    QString text = tr("Write %1 (%2)?").arg(target, gzip ? tr("gzip-compressed") : tr("plain, uncompressed"));
    QMessageBox::StandardButtons buttons = QMessageBox::Save | QMessageBox::Cancel;
    if (!seen.read) {
        text += tr("\n\n%1 was changed on disk since it was loaded, and it is no longer a whole saved game "
                   "(%2). Saving replaces it with this game; the file on disk is kept as a backup.")
                    .arg(name, QString::fromStdString(seen.why));
    } else {
        const QStringList undone = linesOf(describeUndoneOnDisk(seen.theirs, seen.overDisk));
        text += tr("\n\n%1 was changed on disk by another program since it was loaded.").arg(name);
        text += undone.isEmpty() ? tr(" Saving keeps everything it changed.")
                                 : tr(" Saving puts back what it changed:\n") + undone.join(QLatin1Char('\n'));
        const QStringList mine = linesOf(describeChanges(seen.mine));
        text += tr("\n\nYour edits:\n") + (mine.isEmpty() ? tr("none") : mine.join(QLatin1Char('\n')));
        text += tr("\n\nThe file on disk is kept as a backup.");
        // Re-applying starts by reloading the file on disk, so it is offered for a whole file and
        // when no edit collides with the other program's change.
        if (!changesOverlap(seen.mine, seen.theirs))
            buttons |= QMessageBox::Apply;
    }
    // Cancel is the default button, and an answer other than Save or Apply counts as cancel, so a
    // dismissed box overwrites nothing.
    const QMessageBox::StandardButton answer =
        ask(owner, tr("Save"), text, buttons, QMessageBox::Cancel,
            {{QMessageBox::Save, tr("Save over it")}, {QMessageBox::Apply, tr("Reload and re-apply my edits")}});
    if (answer == QMessageBox::Save)
        return Answer::save;
    return answer == QMessageBox::Apply ? Answer::reapply : Answer::cancel;
}

}  // namespace mzqeditor
