// The questions a save of the editor asks before it writes, in a class of their own: the summary
// of what the save changes, and, when the file changed on disk since it was loaded, what the save
// would put back of that change apart from the player's own edits. The comparisons are plain work
// over the model (the window runs them away from itself); the window carries out the answer.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <string>

#include "gameChanges.h"
#include "memoryStream.h"

class QWidget;

namespace mzq {
class TmzqSavedGame;
}

namespace mzqeditor {

// The file as it was loaded or last saved: baseline and baselineFacts, or, with no baseline kept
// (nothing changed since), the game's own image and facts.
struct FileAsLoaded {
    const mzq::TMemoryStream* baseline = nullptr;
    const GameFacts* baselineFacts = nullptr;
};

// What a look at the file on disk now found, against the file as loaded and the edited game.
struct DiskComparison {
    bool read = false;  // the file on disk is a whole saved game
    std::string why;    // why not
    GameChanges mine;   // the player's edits: the file as loaded -> the edited game
    GameChanges theirs; // the other program's change: the file as loaded -> the file on disk
    GameChanges overDisk;  // what the save writes: the file on disk -> the edited game
};

class TsaveQuestions {
    Q_DECLARE_TR_FUNCTIONS(TsaveQuestions)
public:
    enum class Answer { save, reapply, cancel };

    // Reads the file at path afresh and compares (no window work; safe on another thread while
    // the game is not changed).
    static DiskComparison compareWithDisk(const mzq::TmzqSavedGame& sg, const FileAsLoaded& loaded,
                                          const std::string& path);

    // "Write TARGET (plain, uncompressed)?" with the summary lines; save or cancel.
    static Answer askSummary(QWidget* owner, const QString& target, bool gzip, const QStringList& summary);
    // The question when the file changed on disk: save over it, reload and re-apply the edits (only
    // when they touch other facts and layers than the other program's change), or cancel.
    static Answer askOverChanged(QWidget* owner, const QString& target, const QString& name, bool gzip,
                                 const DiskComparison& seen);
};

}  // namespace mzqeditor
