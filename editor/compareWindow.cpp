/*
 * Shows two saved games side by side and lets the user carry a value or a layer from one into the
 * editor of the other. The constructor builds the controls, then starts two loads on pool threads;
 * the later one to finish queues a step on the window's thread, which starts the comparison on the
 * pool or reports the load failures. Its result comes back by a queued call and fills the table,
 * the lists and the map. Worker tasks never touch widgets, and the games stay as loaded: a take
 * goes to an editor, so the comparison still shows what was read.
 */
#include "compareWindow.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <string>

#include "ansiCodePage.h"
#include "ansiText.h"
#include "gameDiff.h"
#include "libraryPaths.h"
#include "gameSections.h"
#include "layerImage.h"
#include "layerPicture.h"
#include "unitEditor.h"
#include "unitMZQSavedGame.h"

namespace {

using mzqlib::fsPath;

// The slot and name roles sit on column 0 of the table's child rows and identify a value without
// parsing its label; the layer role sits on the entries of the layer list.
constexpr int kSlotRole = Qt::UserRole + 1;
constexpr int kNameRole = Qt::UserRole + 2;
constexpr int kLayerRole = Qt::UserRole + 3;
// The smallest side of the map in pixels. In a smaller viewport the scroll area scrolls instead of
// shrinking the map further.
constexpr int kMapSide = 512;

QString fromAnsi(const std::string& bytes)
{
    return mzqplatform::ansiText(bytes);
}

// Numbers are stored as decimal digits and need no code page; texts are the game's own 8-bit bytes
// and must be decoded before display.
QString shown(const mzq::FieldChange& f, const std::string& value)
{
    return f.text ? fromAnsi(value) : QString::fromStdString(value);
}

// The rows of the side-by-side table, named as the comparison names the values it compares.
struct Row {
    // Must be spelled exactly as the comparison's field name. fillFacts finds the row to mark by
    // this text, and a name without a match gets an extra row of its own.
    const char* name;
    bool text;
    std::string (*game)(const mzq::TmzqSavedGame&);
};

// None of these functions captures anything, which is what lets them be stored as plain function
// pointers. A row marked as text returns raw bytes and is decoded by the caller.
const Row kGameRows[] = {
    {"Scenario file name", true, [](const mzq::TmzqSavedGame& g) { return g.scenarioXML(); }},
    {"Scenario name", true, [](const mzq::TmzqSavedGame& g) { return g.scenarioName(); }},
    {"Map width", false, [](const mzq::TmzqSavedGame& g) { return std::to_string(g.mapWidthHeight()); }},
    {"Difficulty", false, [](const mzq::TmzqSavedGame& g) { return g.difficulty(); }},
    {"Player count", false, [](const mzq::TmzqSavedGame& g) { return std::to_string(g.playerCount()); }},
    {"Start year", false, [](const mzq::TmzqSavedGame& g) { return std::to_string(g.startYear()); }},
    {"End year", false, [](const mzq::TmzqSavedGame& g) { return std::to_string(g.endYear()); }},
    {"Current month", false, [](const mzq::TmzqSavedGame& g) { return std::to_string(g.currentMonth()); }},
    {"Current year", false, [](const mzq::TmzqSavedGame& g) { return std::to_string(g.currentYear()); }},
};

struct SlotRow {
    const char* name;
    bool money;  // a value of the financial record, "not read" without one
    std::string (*get)(const mzq::Tplayer&);
};

// A slot that is not active reads "empty" whatever its bot flag says, and its name, difficulty and
// id are left blank rather than showing leftover values. The names are matched against the
// comparison's fields just as those of the game rows are.
const SlotRow kSlotRows[] = {
    {"status", false, [](const mzq::Tplayer& p) { return std::string(!p.active ? "empty" : p.bot ? "bot" : "human"); }},
    {"name", false, [](const mzq::Tplayer& p) { return p.active ? p.name : std::string(); }},
    {"difficulty", false, [](const mzq::Tplayer& p) { return p.active ? std::to_string(p.difficulty) : std::string(); }},
    {"id", false, [](const mzq::Tplayer& p) { return p.active ? std::to_string(p.id) : std::string(); }},
    {"cash", true, [](const mzq::Tplayer& p) { return std::to_string(p.cash); }},
    {"net worth", true, [](const mzq::Tplayer& p) { return std::to_string(p.net); }},
    {"station expense", true, [](const mzq::Tplayer& p) { return std::to_string(p.expense.stations); }},
    {"train expense", true, [](const mzq::Tplayer& p) { return std::to_string(p.expense.trains); }},
    {"track expense", true, [](const mzq::Tplayer& p) { return std::to_string(p.expense.tracks); }},
    {"industry expense", true, [](const mzq::Tplayer& p) { return std::to_string(p.expense.industries); }},
    {"maintenance expense", true, [](const mzq::Tplayer& p) { return std::to_string(p.expense.maintenance); }},
    {"total expense", true, [](const mzq::Tplayer& p) { return std::to_string(p.expense.total); }},
    {"total revenue", true, [](const mzq::Tplayer& p) { return std::to_string(p.revenue.total); }},
    {"delivery total", true, [](const mzq::Tplayer& p) { return std::to_string(p.deliveries); }},
    {"industry revenue", true, [](const mzq::Tplayer& p) { return std::to_string(p.revenue.industries); }},
};

QString slotValue(const SlotRow& row, const mzq::Tplayer& p)
{
    // A zero cash pointer means there is no financial record, so the numbers in the player would
    // be meaningless; the test has to come before the getter is called.
    if (row.money && p.cashPointer == 0)
        return QStringLiteral("not read");
    const std::string value = row.get(p);
    // Wrapping the literal in a string compares the characters; two plain char pointers would be
    // compared by address. The player's name is the one slot value in 8-bit text.
    return row.name == std::string("name") ? fromAnsi(value) : QString::fromStdString(value);
}

// The editor's field for a compared value, or -1 when the value cannot be edited.
int editorField(int slot, const QString& name)
{
    // The editor's four timeline fields must be numbered consecutively in the order of this list.
    // "Current month" is index 2 and gives fStartYear + 2, while "Map width" matches nothing and
    // gives -1.
    if (slot < 0) {
        const QString names[] = {QStringLiteral("Start year"), QStringLiteral("End year"),
                                 QStringLiteral("Current month"), QStringLiteral("Current year")};
        for (int i = 0; i < 4; ++i)
            if (name == names[i])
                return TfrmEditor::fStartYear + i;
        return -1;
    }
    // Cash fields are numbered by slot in the same way: cash of slot 3 is fCash0 + 3. The other
    // values of a slot are for viewing only.
    return name == QStringLiteral("cash") && slot < mzq::kPlayerSlots ? TfrmEditor::fCash0 + slot : -1;
}

// The cells of layer n of a game, or null when the layer has no place in its image.
const uint8_t* layerCells(const mzq::TmzqSavedGame& g, int layer)
{
    const mzq::LayerPlace place = g.layerPlace(layer);
    if (!place.problem.empty())
        return nullptr;
    // The pointer leads into the game's own image and owns nothing, so it may be used only while
    // that game is alive and its image is unchanged.
    return g.image().data() + place.position;
}

}  // namespace

TfrmCompare::TfrmCompare(const QString& pathA, const QString& pathB, QWidget* parent)
    : QMainWindow(parent), FpathA(pathA), FpathB(pathB)
{
    // Closing the window destroys it, so it must be created with new, and a caller must not keep a
    // plain pointer to it past the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmCompare"));
    setWindowTitle(QStringLiteral("Compare %1 and %2").arg(QFileInfo(pathA).fileName(), QFileInfo(pathB).fileName()));
    createControls();
    resize(1240, 780);
    // Comes last because the steps that follow the loads write to the controls created above.
    startReading();
}

// Tasks still waiting in the pool are dropped and running ones are waited for, since they use this
// window's members. A load under way cannot be interrupted, so closing may take as long as the
// load does. Calls already queued to the window are discarded by Qt together with it.
TfrmCompare::~TfrmCompare()
{
    // No read or comparison outlives the window.
    Fpool.clear();
    Fpool.waitForDone();    { const std::lock_guard<std::mutex> hold(Fhandover); }  // after the last task let go of it
}

void TfrmCompare::createControls()
{
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    FlblFiles = new QLabel(central);
    FlblFiles->setObjectName(QStringLiteral("lblFiles"));
    // Paths may contain characters that Qt would otherwise take for rich text, so they are shown
    // literally.
    FlblFiles->setTextFormat(Qt::PlainText);
    FlblFiles->setText(QStringLiteral("A: %1\nB: %2").arg(FpathA, FpathB));
    FlblFiles->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(FlblFiles);

    auto* split = new QSplitter(Qt::Horizontal, central);
    column->addWidget(split, 1);

    auto* left = new QWidget(split);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    FtblFacts = new QTreeWidget(left);
    FtblFacts->setObjectName(QStringLiteral("tblFacts"));
    FtblFacts->setHeaderLabels({QStringLiteral("Facts and finances"), QStringLiteral("A"), QStringLiteral("B")});
    FtblFacts->setRootIsDecorated(true);
    FtblFacts->setUniformRowHeights(true);
    FtblFacts->header()->setSectionResizeMode(QHeaderView::Interactive);
    FtblFacts->setColumnWidth(0, 175);
    FtblFacts->setColumnWidth(1, 135);
    leftColumn->addWidget(FtblFacts, 1);
    auto* valueButtons = new QHBoxLayout;
    FbtnValueToB = new QPushButton(QStringLiteral("Take A's value into B"), left);
    FbtnValueToA = new QPushButton(QStringLiteral("Take B's value into A"), left);
    FbtnValueToB->setObjectName(QStringLiteral("btnValueToB"));
    FbtnValueToA->setObjectName(QStringLiteral("btnValueToA"));
    valueButtons->addWidget(FbtnValueToB);
    valueButtons->addWidget(FbtnValueToA);
    leftColumn->addLayout(valueButtons);
    connect(FbtnValueToB, &QPushButton::clicked, this, [this] { takeValue(Side::a); });
    connect(FbtnValueToA, &QPushButton::clicked, this, [this] { takeValue(Side::b); });
    connect(FtblFacts, &QTreeWidget::currentItemChanged, this, &TfrmCompare::updateButtons);

    auto* middle = new QWidget(split);
    auto* middleColumn = new QVBoxLayout(middle);
    middleColumn->setContentsMargins(0, 0, 0, 0);
    middleColumn->addWidget(new QLabel(QStringLiteral("Layers that differ"), middle));
    FlstLayers = new QListWidget(middle);
    FlstLayers->setObjectName(QStringLiteral("lstLayers"));
    middleColumn->addWidget(FlstLayers, 2);
    middleColumn->addWidget(new QLabel(QStringLiteral("Other parts that differ"), middle));
    FlstSections = new QListWidget(middle);
    FlstSections->setObjectName(QStringLiteral("lstSections"));
    middleColumn->addWidget(FlstSections, 1);
    // The row is -1 when the list is cleared, and the bitmap's entry carries layer -1; in both
    // cases the layer on view stays. Selecting a row from code comes through here too, which
    // fillDifferences relies on to show the first layer.
    connect(FlstLayers, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) {
            const int layer = FlstLayers->item(row)->data(kLayerRole).toInt();
            if (layer >= 0)
                showLayer(layer);
        }
    });

    auto* right = new QWidget(split);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    auto* modes = new QHBoxLayout;
    FmodeGroup = new QButtonGroup(this);
    const struct {
        const char* text;
        const char* name;
        MapMode mode;
    } choices[] = {{"A", "radMapA", MapMode::a},
                   {"B", "radMapB", MapMode::b},
                   {"Differences over A", "radMapDifferences", MapMode::differences}};
    for (const auto& c : choices) {
        auto* radio = new QRadioButton(QString::fromLatin1(c.text), right);
        radio->setObjectName(QLatin1String(c.name));
        radio->setChecked(c.mode == Fmode);
        // The mode's number serves as the button's id, so a click can be turned back into a mode
        // by a cast and setMapMode can find the button to check.
        FmodeGroup->addButton(radio, int(c.mode));
        modes->addWidget(radio);
    }
    modes->addStretch(1);
    rightColumn->addLayout(modes);
    // idClicked fires for the user's clicks but not for setChecked, so setMapMode may check a
    // button without being called again.
    connect(FmodeGroup, &QButtonGroup::idClicked, this, [this](int id) { setMapMode(MapMode(id)); });
    FmapArea = new QScrollArea(right);
    FlblMap = new QLabel(FmapArea);
    FlblMap->setObjectName(QStringLiteral("lblMap"));
    FlblMap->setAlignment(Qt::AlignCenter);
    FlblMap->setMinimumSize(kMapSide, kMapSide);
    FmapArea->setWidget(FlblMap);
    FmapArea->setWidgetResizable(true);
    rightColumn->addWidget(FmapArea, 1);
    auto* layerButtons = new QHBoxLayout;
    FbtnLayerToB = new QPushButton(QStringLiteral("Take A's layer into B"), right);
    FbtnLayerToA = new QPushButton(QStringLiteral("Take B's layer into A"), right);
    FbtnLayerToB->setObjectName(QStringLiteral("btnLayerToB"));
    FbtnLayerToA->setObjectName(QStringLiteral("btnLayerToA"));
    layerButtons->addWidget(FbtnLayerToB);
    layerButtons->addWidget(FbtnLayerToA);
    rightColumn->addLayout(layerButtons);
    connect(FbtnLayerToB, &QPushButton::clicked, this, [this] { takeLayer(Side::a); });
    connect(FbtnLayerToA, &QPushButton::clicked, this, [this] { takeLayer(Side::b); });

    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setStretchFactor(2, 4);
    split->setSizes({470, 210, 500});
    FlblStatus = new QLabel(QStringLiteral("Reading both games\u2026"), central);
    FlblStatus->setObjectName(QStringLiteral("lblCompareStatus"));
    FlblStatus->setTextFormat(Qt::PlainText);
    column->addWidget(FlblStatus);
    setCentralWidget(central);
    // Needs the table and all four take buttons to exist. Nothing has been read yet, so it leaves
    // them all disabled.
    updateButtons();
}

void TfrmCompare::startReading()
{
    // Both games load at once on threads of their own; the comparison runs when both are there.
    auto done = std::make_shared<int>(0);
    // Runs on the window's thread, once for each game. The game is stored in its member before the
    // task starts, and the task holds its own shared pointer to it.
    const auto read = [this, done](const QString& path, std::shared_ptr<mzq::TmzqSavedGame>& into) {
        auto game = std::make_shared<mzq::TmzqSavedGame>();
        into = game;  // set before any task starts; only read on other threads from here on
        const std::string file = fsPath(path);
        // The new task begins by taking this mutex, so it cannot go on until start() has returned
        // and this lock is released. Everything written before the handover is then visible to it.
        const std::lock_guard<std::mutex> handing(Fhandover);  // held while the task is handed over
        Fpool.start([this, game, file, done] {
            { const std::lock_guard<std::mutex> hold(Fhandover); }
            // Done without the lock; holding it here would make the two loads run one after the
            // other.
            game->load(file);
            const std::lock_guard<std::mutex> hold(Fhandover);
            // The counter is a plain int shared by both tasks and guarded by the mutex. The first
            // load to finish makes it 1 and does nothing more, the second makes it 2 and queues
            // bothRead, which therefore runs once, whichever game is slower.
            if (++*done == 2)
                QMetaObject::invokeMethod(this, &TfrmCompare::bothRead, Qt::QueuedConnection);
        });
    };
    read(FpathA, Fa);
    read(FpathB, Fb);
}

// Runs on the window's thread after both loads have ended, whether they succeeded or not. Taking
// the mutex once makes what the tasks wrote visible here before the games are looked at.
void TfrmCompare::bothRead()
{
    { const std::lock_guard<std::mutex> hold(Fhandover); }
    QStringList failures;
    for (const auto& [game, path] : {std::pair{Fa.get(), FpathA}, std::pair{Fb.get(), FpathB}}) {
        if (!game->loaded())
            failures << QStringLiteral("%1 did not load: %2").arg(path, fromAnsi(mzq::loadFailureMessage(*game)));
    }
    if (!failures.isEmpty()) {
        Fproblem = failures.join(QLatin1Char('\n'));
        FlblStatus->setText(Fproblem);
        // Ready means that reading is over, not that a comparison exists. After a failure Fdiff
        // stays null and Fproblem keeps the take buttons disabled, while the table still shows the
        // game that did load. The signal is sent on this path too, so a listener is not left
        // waiting.
        Fready = true;
        fillFacts();
        emit compared();
        return;
    }
    const std::shared_ptr<mzq::TmzqSavedGame> a = Fa, b = Fb;
    const std::lock_guard<std::mutex> handing(Fhandover);  // held while the task is handed over
    Fpool.start([this, a, b] {
        { const std::lock_guard<std::mutex> hold(Fhandover); }
        // The result is built on the pool thread and reaches the window only through the queued
        // call, so no lock is needed around the members that call sets.
        auto diff = std::make_shared<mzq::GameDiff>(mzq::compareGames(*a, *b));
        { const std::lock_guard<std::mutex> hold(Fhandover); }
        QMetaObject::invokeMethod(
            this,
            [this, diff] {
                { const std::lock_guard<std::mutex> hold(Fhandover); }
                // Both members must be set before the fill calls: fillFacts marks rows only when
                // there is a result, and mapPicture returns nothing until the window is ready.
                Fdiff = diff;
                Fready = true;
                fillFacts();
                fillDifferences();
                emit compared();
            },
            Qt::QueuedConnection);
    });
}

// Rebuilds the whole table from the two games. It is also called when a load failed, and a game
// that did not load gets blank cells in its column.
void TfrmCompare::fillFacts()
{
    FtblFacts->clear();
    const bool both = Fa->loaded() && Fb->loaded();
    auto addRow = [&](QTreeWidgetItem* parent, int slot, const QString& name, const QString& a, const QString& b) {
        auto* item = new QTreeWidgetItem(parent, {name, a, b});
        item->setData(0, kSlotRole, slot);
        item->setData(0, kNameRole, name);
        return item;
    };
    auto* game = new QTreeWidgetItem(FtblFacts, {QStringLiteral("Game")});
    for (const Row& r : kGameRows) {
        const auto value = [&](const mzq::TmzqSavedGame& g) {
            if (!g.loaded())
                return QString();
            return r.text ? fromAnsi(r.game(g)) : QString::fromStdString(r.game(g));
        };
        addRow(game, -1, QString::fromLatin1(r.name), value(*Fa), value(*Fb));
    }
    QTreeWidgetItem* slotItems[mzq::kPlayerSlots] = {};
    for (int s = 0; s < mzq::kPlayerSlots; ++s) {
        slotItems[s] = new QTreeWidgetItem(FtblFacts, {QStringLiteral("Slot %1").arg(s)});
        const mzq::Tplayer pa = Fa->player(s), pb = Fb->player(s);
        for (const SlotRow& r : kSlotRows) {
            addRow(slotItems[s], s, QString::fromLatin1(r.name), Fa->loaded() ? slotValue(r, pa) : QString(),
                   Fb->loaded() ? slotValue(r, pb) : QString());
        }
    }
    // The values that differ, marked by the comparison itself; one it names that has no row gets one.
    if (both && Fdiff) {
        QFont bold = FtblFacts->font();
        bold.setBold(true);
        const QBrush marked(QColor(255, 224, 150));
        for (const mzq::FieldChange& f : Fdiff->fields) {
            // A change that belongs to no slot from 0 to 3 goes under the "Game" heading.
            QTreeWidgetItem* parent = f.slot >= 0 && f.slot < mzq::kPlayerSlots ? slotItems[f.slot] : game;
            const QString name = QString::fromStdString(f.name);
            QTreeWidgetItem* row = nullptr;
            for (int i = 0; i < parent->childCount() && !row; ++i)
                if (parent->child(i)->data(0, kNameRole).toString() == name)
                    row = parent->child(i);
            if (!row)
                row = addRow(parent, f.slot, name, QString(), QString());
            // The comparison's own values replace what the getters gave, so a marked row shows
            // exactly what was found to differ. takeValue later reads these cells, so they must
            // hold the bare value without decoration.
            row->setText(1, shown(f, f.oldValue));
            row->setText(2, shown(f, f.newValue));
            for (int c = 0; c < 3; ++c) {
                row->setFont(c, bold);
                row->setBackground(c, marked);
            }
            row->setToolTip(0, QStringLiteral("Differs"));
            parent->setFont(0, bold);
        }
    }
    FtblFacts->expandAll();
}

// Needs Fdiff to be set. It fills both lists and the status line, and then chooses the layer to
// show first.
void TfrmCompare::fillDifferences()
{
    FlstLayers->clear();
    FlstSections->clear();
    const mzq::GameDiff& d = *Fdiff;
    if (!d.layersComparable)
        FlstLayers->addItem(QString::fromStdString(d.layersNote));
    for (const mzq::CellChange& c : d.layers) {
        QString text = QStringLiteral("%1: %2 %3").arg(QString::fromStdString(c.name)).arg(c.cells)
                           .arg(c.cells == 1 ? QStringLiteral("cell") : QStringLiteral("cells"));
        if (!c.caption.empty())
            text += QStringLiteral(" (%1)").arg(QString::fromStdString(c.caption));
        auto* item = new QListWidgetItem(text, FlstLayers);
        // The bitmap's entry stores -1 here, which the selection handler takes as nothing to draw.
        item->setData(kLayerRole, c.layer);
        item->setToolTip(QStringLiteral("x %1 to %2, y %3 to %4").arg(c.left).arg(c.right).arg(c.top).arg(c.bottom));
    }
    for (const mzq::SectionChange& s : d.sections) {
        QString text = QStringLiteral("%1: ").arg(QString::fromStdString(s.name));
        // Where one walk never reached the section, byte counts and lengths would say nothing
        // about a difference, so they are left out.
        if (!s.presentInBoth) {
            text += QStringLiteral("only in one game's walk");
        } else {
            text += QStringLiteral("%1 bytes differ").arg(s.differingBytes);
            if (s.lengthsDiffer())
                text += QStringLiteral(", lengths %1 and %2").arg(s.oldLength).arg(s.newLength);
        }
        new QListWidgetItem(text, FlstSections);
    }
    // The layer count includes the bitmap's entry when the bitmap differs.
    const qsizetype values = qsizetype(d.fields.size()), layers = qsizetype(d.layers.size()),
                    parts = qsizetype(d.sections.size());
    FlblStatus->setText(d.equal() ? QStringLiteral("The games are equal.")
                                  : QStringLiteral("The games differ: %1 values, %2 layers, %3 other parts.")
                                        .arg(values)
                                        .arg(layers)
                                        .arg(parts));
    int first = 0;
    for (const mzq::CellChange& c : d.layers) {
        if (c.layer >= 0) {
            first = c.layer;
            break;
        }
    }
    // Row 0 is a layer only when no note was put first and the bitmap is not the sole entry. With
    // layers 3 and 7 differing, selecting row 0 shows layer 3 through the selection handler. With
    // only the bitmap differing, the front entry is -1, first is still 0 and layer 0 is shown
    // directly.
    if (FlstLayers->count() > 0 && d.layersComparable && !d.layers.empty() && d.layers.front().layer >= 0)
        FlstLayers->setCurrentRow(0);
    else
        showLayer(first);
    updateButtons();
}

// The result as plain lines, for example "Slot 2 cash: 100 -> 250". The list is also empty while
// no comparison has been made, so an empty list alone does not mean equal games.
QStringList TfrmCompare::differences() const
{
    QStringList lines;
    if (!Fdiff)
        return lines;
    for (const mzq::FieldChange& f : Fdiff->fields) {
        const QString name = (f.slot >= 0 ? QStringLiteral("Slot %1 ").arg(f.slot) : QString()) +
                             QString::fromStdString(f.name);
        lines << QStringLiteral("%1: %2 -> %3").arg(name, shown(f, f.oldValue), shown(f, f.newValue));
    }
    if (!Fdiff->layersComparable)
        lines << QStringLiteral("Layers: ") + QString::fromStdString(Fdiff->layersNote);
    for (const mzq::CellChange& c : Fdiff->layers)
        lines << QStringLiteral("%1: %2 cells").arg(QString::fromStdString(c.name)).arg(c.cells);
    for (const mzq::SectionChange& s : Fdiff->sections) {
        lines << QStringLiteral("Section %1: %2").arg(QString::fromStdString(s.name),
                                                      s.presentInBoth ? QStringLiteral("%1 bytes differ").arg(s.differingBytes)
                                                                      : QStringLiteral("only in one game's walk"));
    }
    return lines;
}

void TfrmCompare::showLayer(int layer)
{
    // Must be set first, because both the drawing and the button states depend on it.
    FshownLayer = layer;
    renderMap();
    updateButtons();
}

void TfrmCompare::setMapMode(MapMode mode)
{
    Fmode = mode;
    // Keeps the radio buttons in step when the mode is set from code rather than by a click.
    if (QAbstractButton* button = FmodeGroup->button(int(mode)))
        button->setChecked(true);
    renderMap();
}

// Draws one pixel per cell and leaves the scaling to renderMap. A null image means that there is
// nothing to draw in the current mode.
QImage TfrmCompare::mapPicture() const
{
    if (!Fready || !Fa->loaded() || !Fb->loaded() || FshownLayer < 0)
        return {};
    const uint8_t* a = layerCells(*Fa, FshownLayer);
    const uint8_t* b = layerCells(*Fb, FshownLayer);
    const int32_t w = Fa->mapWidthHeight();
    // The modes A and B each need only their own game's layer and use that game's width, so one
    // can be shown even where the other game has no such layer.
    if (Fmode == MapMode::a)
        return a ? mzqmap::layerPictureOf(a, w) : QImage();
    if (Fmode == MapMode::b)
        return b ? mzqmap::layerPictureOf(b, Fb->mapWidthHeight()) : QImage();
    // The loop below steps through both layers with one width; with different widths it would pair
    // the wrong cells and could run past the end of the smaller layer.
    if (!a || !b || w != Fb->mapWidthHeight())
        return {};
    // A in pale grey, every cell whose value differs in B in red: the comparison's own judgement.
    QImage picture(w, w, QImage::Format_RGB32);
    for (int32_t y = 0; y < w; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        // The offset is computed in 64 bits, since the product of row and width can exceed 32 bits
        // on a very wide map.
        const uint8_t* rowA = a + int64_t(y) * w;
        const uint8_t* rowB = b + int64_t(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            if (rowA[x] != rowB[x]) {
                line[x] = qRgb(230, 0, 0);
            } else {
                const uint8_t* c = mzq::layerPalette.data() + 3 * rowA[x];  // blue, green, red
                // Squeezes the brightness into 150 to 250, so that equal cells stay pale and the
                // red ones stand out: black gives 150, a grey of 128 gives 150 + 50 = 200 and
                // white gives 250.
                const int grey = 150 + qGray(c[2], c[1], c[0]) * 100 / 255;
                line[x] = qRgb(grey, grey, grey);
            }
        }
    }
    return picture;
}

void TfrmCompare::renderMap()
{
    const QImage picture = mapPicture();
    if (picture.isNull()) {
        FlblMap->setPixmap(QPixmap());
        FlblMap->setText(Fready ? QStringLiteral("This layer cannot be shown for both games")
                                : QStringLiteral("Reading\u2026"));
        return;
    }
    // The map fills the shorter side of the viewport but never goes below kMapSide: a viewport of
    // 700 by 600 gives 600, one of 400 by 300 gives 512. The fast transformation does not blend
    // neighbouring cells, so the colours remain exact.
    const int side = std::max(kMapSide, std::min(FmapArea->viewport()->width(), FmapArea->viewport()->height()));
    FlblMap->setPixmap(QPixmap::fromImage(picture.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation)));
    FlblMap->setToolTip(QStringLiteral("Layer %1").arg(FshownLayer));
}

void TfrmCompare::updateButtons()
{
    const QTreeWidgetItem* row = FtblFacts->currentItem();
    // The headings have no parent and hold no slot or name, so they never enable the buttons; nor
    // does a row without an editor field.
    const bool valueEditable =
        Fready && Fproblem.isEmpty() && row &&
        editorField(row->data(0, kSlotRole).toInt(), row->data(0, kNameRole).toString()) >= 0 && row->parent();
    FbtnValueToB->setEnabled(valueEditable);
    FbtnValueToA->setEnabled(valueEditable);
    const bool layerShown = Fready && Fproblem.isEmpty() && FshownLayer >= 0;
    FbtnLayerToB->setEnabled(layerShown);
    FbtnLayerToA->setEnabled(layerShown);
}

// Returns true when the editor accepted the value. Otherwise the reason goes to the status line
// and, if the caller passed a pointer, to problem, which is set to an empty text on success.
bool TfrmCompare::takeValue(Side from, QString* problem)
{
    QString why;
    const QTreeWidgetItem* row = FtblFacts->currentItem();
    // No selection, a heading and a value that cannot be edited all end as -1. Once past the
    // checks below, a valid field therefore also guarantees that row is not null.
    const int field = row && row->parent() ? editorField(row->data(0, kSlotRole).toInt(), row->data(0, kNameRole).toString())
                                           : -1;
    if (!Fready || !Fproblem.isEmpty())
        why = QStringLiteral("Both games must be read first");
    else if (field < 0)
        why = QStringLiteral("Only the timeline and cash can be taken");
    // The value goes the other way: taking from A opens the editor of B's file. No editor is
    // opened once a reason to refuse is known, and the later steps test that reason before using
    // the pointer.
    TfrmEditor* editor = why.isEmpty() ? TfrmEditor::openEditor(path(from == Side::a ? Side::b : Side::a)) : nullptr;
    if (why.isEmpty() && !editor->gameLoaded())
        why = QStringLiteral("The other game cannot be edited");
    // Column 1 holds A's value and column 2 holds B's, as fillFacts laid them out.
    const QString value = row ? row->text(from == Side::a ? 1 : 2) : QString();
    if (why.isEmpty() && !editor->applyField(field, value))
        why = editor->fieldReason(field)->text();
    if (problem)
        *problem = why;
    FlblStatus->setText(why.isEmpty() ? QStringLiteral("%1 taken into the editor of %2; Undo there takes it back")
                                            .arg(row->text(0), QFileInfo(path(from == Side::a ? Side::b : Side::a)).fileName())
                                      : why);
    return why.isEmpty();
}

bool TfrmCompare::takeLayer(Side from, QString* problem)
{
    QString why;
    const mzq::TmzqSavedGame* source = from == Side::a ? Fa.get() : Fb.get();
    // The cells come from the source game itself and not from the picture on screen, so the result
    // is the same in every map mode and the red and grey of the difference view are never taken.
    const uint8_t* cells = Fready && Fproblem.isEmpty() && FshownLayer >= 0 ? layerCells(*source, FshownLayer) : nullptr;
    if (!cells)
        why = QStringLiteral("No layer of both games is shown");
    const QString target = path(from == Side::a ? Side::b : Side::a);
    TfrmEditor* editor = why.isEmpty() ? TfrmEditor::openEditor(target) : nullptr;
    if (why.isEmpty() && !editor->gameLoaded())
        why = QStringLiteral("The other game cannot be edited");
    if (why.isEmpty()) {
        // The layer travels as a picture made with the source's own width; whether it suits the
        // target is for the editor to decide.
        const QImage picture = mzqmap::layerPictureOf(cells, source->mapWidthHeight());
        const QString undoText = QStringLiteral("Take layer %1 from %2").arg(FshownLayer).arg(QFileInfo(path(from)).fileName());
        QString refused;
        // The editor may refuse without giving a reason; a general text then stands in, because an
        // empty one would count as success below.
        if (!editor->takeLayerPicture(FshownLayer, picture, undoText, &refused))
            why = refused.isEmpty() ? QStringLiteral("The layer was not taken") : refused;
    }
    if (problem)
        *problem = why;
    FlblStatus->setText(why.isEmpty() ? QStringLiteral("Layer %1 taken into the editor of %2; Undo there takes it back")
                                            .arg(FshownLayer)
                                            .arg(QFileInfo(target).fileName())
                                      : why);
    return why.isEmpty();
}
