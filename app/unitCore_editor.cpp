// The main window's ways into the game editor: a double click on a list entry, "Edit…" in the
// context menus of the list and of the facts, and Ctrl+E for the game shown. The window itself
// looks and behaves as before.
#include <QFile>
#include <QKeySequence>
#include <QListWidget>
#include <QMenu>
#include <QShortcut>

#include "unitCore.h"
#include "unitEditor.h"
#include "unitMZQSavedGame.h"

void TfrmCore::connectEditorEntries()
{
    connect(lbSGs, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { editSavedGame(listEntryPath(item)); });
    lbSGs->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lbSGs, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (const QListWidgetItem* item = lbSGs->itemAt(at))
            popupEditMenu(lbSGs->viewport()->mapToGlobal(at), listEntryPath(item));
    });
    pnlCommon->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pnlCommon, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QString path = shownGamePath();
        if (!path.isEmpty())
            popupEditMenu(pnlCommon->mapToGlobal(at), path);
    });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    connect(shortcut, &QShortcut::activated, this, &TfrmCore::editShownGame);

    FeditMenu = new QMenu(this);
    FeditMenu->setObjectName(QStringLiteral("mnuEdit"));
    FeditMenu->addAction(QStringLiteral("Edit\u2026"), this, [this] { editSavedGame(FeditMenuPath); });
}

QString TfrmCore::listEntryPath(const QListWidgetItem* item) const
{
    return FFilePath + entryFileName(item);
}

QString TfrmCore::shownGamePath() const
{
    if (!Fsg || !Fsg->loaded())
        return QString();
    return QFile::decodeName(QByteArray::fromStdString(Fsg->filename()));
}

void TfrmCore::popupEditMenu(const QPoint& globalPos, const QString& path)
{
    FeditMenuPath = path;
    FeditMenu->popup(globalPos);
}

void TfrmCore::editSavedGame(const QString& path)
{
    if (!path.isEmpty())
        TfrmEditor::openEditor(path);
}

void TfrmCore::editShownGame()
{
    editSavedGame(shownGamePath());
}
