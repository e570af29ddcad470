/*
 * Opens the History panel and the comparison windows, and adds their entries to an editor's File
 * menu. The panel sits in a dock owned by its editor and is found again by object name, so a
 * second request shows the same one. Its signals are connected once, when it is made, and lead to
 * a reload, a backup opened in an editor or a comparison. Each way to compare ends in
 * openComparison, which makes a new window at every call.
 */
#include "libraryWindows.h"

#include <QDockWidget>
#include <QFileInfo>
#include <QMenu>
#include <QUndoStack>

#include "compareWindow.h"
#include "editorDialogs.h"
#include "historyPanel.h"
#include "unitEditor.h"

namespace mzqlib {

void showBackups(const QString& path)
{
    if (!path.isEmpty())
        showHistory(TfrmEditor::openEditor(path));
}

THistoryPanel* showHistory(TfrmEditor* editor)
{
    // The object name is the key of this lookup: the name set below must match it, or each call
    // would add another dock.
    auto* dock = editor->findChild<QDockWidget*>(QStringLiteral("dockHistory"));
    if (!dock) {
        dock = new QDockWidget(QStringLiteral("History"), editor);
        dock->setObjectName(QStringLiteral("dockHistory"));
        auto* panel = new THistoryPanel(editor->filePath(), dock);
        dock->setWidget(panel);
        editor->addDockWidget(Qt::BottomDockWidgetArea, dock);
        // The editor is the context object of the connections, so they end with it and the
        // captured pointer is not used after it is gone.
        QObject::connect(panel, &THistoryPanel::restored, editor, [editor] {
            // A game without changes of the user's is read again at once; one with changes
            // keeps them, and the editor offers to reload as for any change on disk.
            if (editor->undoStack()->isClean())
                editor->reload();
            else
                editor->checkFileOnDisk();
        });
        QObject::connect(panel, &THistoryPanel::openRequested, editor,
                         [](const QString& backup) { TfrmEditor::openEditor(backup); });
        // The path is asked for at each request, while the panel was given the one the editor had
        // when the dock was made.
        QObject::connect(panel, &THistoryPanel::compareRequested, editor,
                         [editor](const QString& backup) { openComparison(editor->filePath(), backup); });
    }
    dock->show();
    // A dock tabbed with others can be shown and still lie behind them; raising it brings its tab
    // to the front.
    dock->raise();
    return static_cast<THistoryPanel*>(dock->widget());
}

void compareWithChosen(const QString& path, QWidget* parent)
{
    if (path.isEmpty())
        return;
    const QString other = mzqeditor::chooseFile(parent, mzqeditor::FileChoice::open,
                                                QStringLiteral("Compare %1 with").arg(QFileInfo(path).fileName()),
                                                QFileInfo(path).absolutePath(),
                                                QStringLiteral("Quorvale saved games (*.QuorvaleSavedGame);;All files (*)"));
    if (!other.isEmpty())
        openComparison(path, other);
}

TfrmCompare* openComparison(const QString& a, const QString& b)
{
    auto* window = new TfrmCompare(a, b);
    window->show();
    return window;
}

void addEditorEntries(TfrmEditor* editor, QMenu* file)
{
    QAction* compare = file->addAction(QStringLiteral("Compare &with\u2026"), editor,
                                       [editor] { compareWithChosen(editor->filePath(), editor); });
    compare->setObjectName(QStringLiteral("actCompareWith"));
    QAction* history = file->addAction(QStringLiteral("&History"), editor, [editor] { showHistory(editor); });
    history->setObjectName(QStringLiteral("actHistory"));
}

}  // namespace mzqlib
