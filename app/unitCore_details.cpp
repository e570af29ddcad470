// The main window's ways into the folder as a library: the View menu with the details table in
// place of the list, and the context menu's "Backups…" and "Compare with…". The start layout is
// the list; the details are chosen, and remembered, by the user.
#include <QAction>
#include <QActionGroup>
#include <QSplitter>
#include <QKeySequence>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QTableView>

#include <algorithm>

#include "folderDetails.h"
#include "libraryWindows.h"
#include "unitCore.h"

namespace {

constexpr int kDetailsWidth = 1360;
constexpr int kFactsWidth = 280;

// In the application's default format, as the editor keeps its settings, so that a test can put
// them in a file of its own (QSettings(organization, application) always takes the native one).
QSettings settings()
{
    return QSettings(QSettings::defaultFormat(), QSettings::UserScope, QStringLiteral("MZQ"), QStringLiteral("mzqSGI"));
}

const QString kDetailsKey = QStringLiteral("mainWindow/details");

}  // namespace

void TfrmCore::connectLibraryEntries()
{
    FdetailsView = new mzqapp::TfolderDetailsView(lbSGs->parentWidget());
    FdetailsView->hide();
    FlistRow->insertWidget(1, FdetailsView);
    FlistRow->setStretchFactor(1, 3);
    connect(FdetailsView, &mzqapp::TfolderDetailsView::gameChosen, this, &TfrmCore::detailsGameChosen);
    connect(FdetailsView, &mzqapp::TfolderDetailsView::contextMenuFor, this,
            [this](const QByteArray& fileName, const QPoint& at) {
                selectEntry(fileName);
                const QList<QListWidgetItem*> selected = lbSGs->selectedItems();
                if (!selected.isEmpty())
                    popupEditMenu(at, FFilePath + entryFileName(selected.constFirst()));
            });

    FeditMenu->addSeparator();
    FeditMenu->addAction(QStringLiteral("Backups\u2026"), this, [this] { mzqlib::showBackups(FeditMenuPath); });
    FeditMenu->addAction(QStringLiteral("Compare with\u2026"), this,
                         [this] { mzqlib::compareWithChosen(FeditMenuPath, this); });
    FeditMenu->addSeparator();
    FviewMenu = FeditMenu->addMenu(QStringLiteral("View"));
    FviewMenu->setObjectName(QStringLiteral("mnuView"));
    FviewGroup = new QActionGroup(this);
    QAction* list = FviewMenu->addAction(QStringLiteral("List"));
    QAction* details = FviewMenu->addAction(QStringLiteral("Details"));
    list->setObjectName(QStringLiteral("actViewList"));
    details->setObjectName(QStringLiteral("actViewDetails"));
    list->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    details->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
    for (QAction* action : {list, details}) {
        action->setCheckable(true);
        FviewGroup->addAction(action);
        addAction(action);  // the shortcuts work without the menu open
    }
    list->setChecked(true);
    connect(list, &QAction::triggered, this, [this] { setDetailsShown(false); });
    connect(details, &QAction::triggered, this, [this] { setDetailsShown(true); });

    // A right click on the list's empty part offers the View menu alone.
    connect(lbSGs, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (!lbSGs->itemAt(at))
            FviewMenu->popup(lbSGs->viewport()->mapToGlobal(at));
    });
}

bool TfrmCore::detailsShown() const
{
    return FdetailsView && FdetailsView->isVisibleTo(this);
}

void TfrmCore::setDetailsShown(bool shown)
{
    FviewGroup->actions().at(shown ? 1 : 0)->setChecked(true);
    settings().setValue(kDetailsKey, shown);
    if (shown == detailsShown())
        return;
    lbSGs->setVisible(!shown);
    FdetailsView->setVisible(shown);
    if (shown) {
        FlistSizes = FlistRow->sizes();
        FlistWidth = width();
        if (width() < kDetailsWidth) {
            resize(kDetailsWidth, height());
            // Widened to the right as far as the screen allows, then to the left; before the
            // window is first shown it is centred again.
            if (!isVisible()) {
                placeOnScreen();
            } else if (const QScreen* display = screen()) {
                const QRect desktop = display->availableGeometry();
                const int overhang = frameGeometry().right() - desktop.right();
                if (overhang > 0)
                    move(std::max(desktop.left(), x() - overhang), y());
            }
        }
        // The facts keep the width their labels need; the table takes the rest.
        FlistRow->setSizes({0, std::max(0, width() - kFactsWidth), kFactsWidth});
        syncDetails();
        FdetailsView->table()->setFocus();
    } else {
        if (FlistWidth > 0)
            resize(FlistWidth, height());
        if (!FlistSizes.isEmpty())
            FlistRow->setSizes(FlistSizes);  // the list as wide as it was
        lbSGs->setFocus();
    }
}

void TfrmCore::restoreRememberedView()
{
    setDetailsShown(settings().value(kDetailsKey, false).toBool());
}

void TfrmCore::syncDetails()
{
    if (!detailsShown())
        return;
    mzqapp::TfolderDetailsModel* model = FdetailsView->model();
    QList<QByteArray> names;
    QStringList texts;
    names.reserve(lbSGs->count());
    texts.reserve(lbSGs->count());
    bool same = model->folder() == FfolderBytes && model->rowCount() == lbSGs->count();
    for (int row = 0; row < lbSGs->count(); ++row) {
        const QListWidgetItem* item = lbSGs->item(row);
        names.append(item->data(kFileBytesRole).toByteArray());
        texts.append(item->text());
        same = same && model->details(row).fileName == names.constLast();
    }
    if (!same)
        model->setFolder(FfolderBytes, names, texts);
    FdetailsView->selectFileName(selectedEntry());
}

void TfrmCore::detailsGameChosen(const QByteArray& fileName)
{
    // Exactly what a click on the list entry does.
    selectEntry(fileName);
    if (selectedEntry() == fileName)
        lbSGsClick();
}
