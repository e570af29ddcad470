// The windows of the folder as a library: a game's backups in the editor's History panel, and two
// games compared side by side. The entry points that the main window and the editor offer.
#pragma once

#include <QString>

class QMenu;
class QWidget;
class TfrmCompare;
class TfrmEditor;
class THistoryPanel;

namespace mzqlib {

// The editor of the game at path with its History panel shown.
void showBackups(const QString& path);
// The History panel of an editor, shown beside its map; made on first use.
THistoryPanel* showHistory(TfrmEditor* editor);
// Asks for a second game and compares the game at path with it; nothing when the choice is cancelled.
void compareWithChosen(const QString& path, QWidget* parent);
// A comparison window of a and b (it deletes itself when closed). Always shown.
TfrmCompare* openComparison(const QString& a, const QString& b);
// The editor's File menu entries: "Compare with…" and "History".
void addEditorEntries(TfrmEditor* editor, QMenu* file);

}  // namespace mzqlib
