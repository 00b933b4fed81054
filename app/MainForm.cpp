// The main window's form: its components, their layout, captions and names,
// as the designer would have laid them out.
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/AddTopic.h"
#include "app/AppPictures.h"
#include "app/ColumnFit.h"
#include "app/FormGrowth.h"
#include "app/GridLineDelegate.h"
#include "app/PostRowText.h"
#include "app/SettingsGridView.h"
#include "app/SettingsValueDelegate.h"
#include "app/TrayIcon.h"
#include "app/main.h"
#include "checking/EventTexts.h"
#include "notices/NoticePictures.h"
#include "platform/HttpClient.h"
#include "watch/EventKind.h"
#include "watch/SettingsGrid.h"

namespace vigilo {

namespace {

// Makes a command button owned by its parent, with the same icon size as the table's rows. An
// empty QIcon gives a button with text only, as for Button1.
QPushButton* CommandButton(const QString& text, const QIcon& glyph, QWidget* parent) {
    auto* button = new QPushButton(glyph, text, parent);
    button->setIconSize(QSize(AppPictures::kListImageSize, AppPictures::kListImageSize));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// Builds the window from the outside in: the splitter, the table and the group box in it, then the
// buttons, menus and connections. The font growth is worked out first because the widths and
// heights below depend on it. Qt parents own the widgets, so the members are plain pointers.
// GrowWithFont needs the result, as it measures these widgets.
void TmainWnd::BuildForm() {
    setWindowTitle(QStringLiteral("Vigilo v.0.4"));
    setWindowIcon(AppPictures::programIcon());
    // The sizes below are the designed ones, for a 9-point font; a larger
    // font grows them (see GrowWithFont).
    fontGrowth_ = FontGrowth(QFontInfo(font()).pixelSize());

    ImageList3 = AppPictures::rowImages();
    mutedRowImages_ = AppPictures::mutedRowImages();
    Image1 = NoticePictures::background(ekRemoved);
    Image2 = NoticePictures::background(ekNewReply);
    Image3 = NoticePictures::background(ekDeleted);

    Http.setAccept("text/plain");
    Http.setUserAgent("Quillmark Post");
    Http.setTimeouts(HttpClient::kConnectTimeout, kAddRequestTimeout);
    // Shared with Http, so the window keeps hold of the same signal that its requests are given.
    addAbort_ = std::make_shared<AbortSignal>();
    Http.setAbortSignal(addAbort_);

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 4);
    Splitter1 = new QSplitter(Qt::Vertical, central);
    Splitter1->setHandleWidth(3);
    Splitter1->setOpaqueResize(true);
    // Neither half can be dragged down to nothing; each stops at its minimum size.
    Splitter1->setChildrenCollapsible(false);
    outer->addWidget(Splitter1);
    setCentralWidget(central);

    ListView1 = new QTreeWidget(Splitter1);
    // The lasting minimum. GrowWithFont raises the width for a moment to measure the window and
    // then puts this back.
    ListView1->setMinimumSize(447, 97);
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    // Lets the view measure one row and use its height for the others, so rows must not differ in
    // height.
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSortingEnabled(false);
    ListView1->setIconSize(QSize(AppPictures::kListImageSize, AppPictures::kListImageSize));
    ListView1->setItemDelegate(new GridLineDelegate(ListView1));
    ListView1->header()->setSectionsMovable(false);
    ListView1->header()->setHighlightSections(false);
    // Two filters are needed because Qt sends mouse events to a view's viewport, while key presses
    // go to the view that has the focus.
    ListView1->viewport()->installEventFilter(this);
    // Enter and the shortcuts on a row.
    ListView1->installEventFilter(this);
    {
        // Filled in the order of kPostColumns, which is that of the PostColumn values, so
        // kColumnName also picks the right width from this list.
        QVector<int> designed;
        for (const PostColumnInfo& column : kPostColumns)
            designed.append(Grown(column.width, fontGrowth_));
        // Long titles are elided before any other column is narrowed.
        new ColumnFit(*ListView1, designed, kColumnName, this);
    }

    GroupBox1 = new QGroupBox(Splitter1);
    // Their parent has already put both into the splitter; adding them again in this order makes
    // the table index 0 and the group box index 1, which the stretch factors here and setSizes in
    // GrowWithFont count on.
    Splitter1->addWidget(ListView1);
    Splitter1->addWidget(GroupBox1);
    // When the window grows, the extra height goes to the settings, and the table keeps its own
    // until the user drags the handle.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);

    settingsGrid_ = new SettingsGrid(this);
    ValueListEditor1 = new SettingsGridView(GroupBox1);
    // The model has to be set before the key column is measured below; without it there are no
    // keys to take a width from.
    ValueListEditor1->setModel(settingsGrid_);
    ValueListEditor1->setItemDelegateForColumn(SettingsGrid::ValueColumn,
                                               new SettingsValueDelegate(ValueListEditor1));
    ValueListEditor1->setMinimumSize(439, 212);
    ValueListEditor1->verticalHeader()->hide();
    // The hidden header still decides the row height. It comes from the font itself plus 6 pixels,
    // so it needs no Grown.
    ValueListEditor1->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    ValueListEditor1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
    ValueListEditor1->horizontalHeader()->setHighlightSections(false);
    // The value column takes the rest of the grid's width; the key column
    // shows the longest key whole.
    const int longestKey = static_cast<QAbstractItemView*>(ValueListEditor1)
                               ->sizeHintForColumn(SettingsGrid::KeyColumn);
    // The measuring above goes through QAbstractItemView because QTableView makes
    // sizeHintForColumn protected. The wider value wins: if the designed width comes to 233 and
    // the longest key needs 260, the column gets 260.
    ValueListEditor1->setColumnWidth(SettingsGrid::KeyColumn,
                                     std::max(Grown(233, fontGrowth_), longestKey));
    ValueListEditor1->setSelectionMode(QAbstractItemView::SingleSelection);
    ValueListEditor1->setAlternatingRowColors(true);
    ValueListEditor1->setWordWrap(false);
    // An editable cell opens its editor as soon as it becomes current, by mouse or by arrow key,
    // without a double click.
    ValueListEditor1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Reached by Tab like any other control; Tab leaves it instead of
    // walking its cells.
    ValueListEditor1->setFocusPolicy(Qt::StrongFocus);
    // Otherwise Tab would move from cell to cell and the keyboard could not easily get past the
    // grid.
    ValueListEditor1->setTabKeyNavigation(false);
    ValueListEditor1->installEventFilter(this);

    BitBtn1 = CommandButton(QStringLiteral("Новый пост..."),
                            AppPictures::glyph(AppPictures::Glyph::Add), GroupBox1);
    BitBtn2 = CommandButton(QStringLiteral("Удалить пост"),
                            AppPictures::glyph(AppPictures::Glyph::Delete), GroupBox1);
    BitBtn5 = CommandButton(QStringLiteral("Был свой ответ"),
                            AppPictures::glyph(AppPictures::Glyph::OwnReply), GroupBox1);
    Button1 = CommandButton(QStringLiteral("Сбросить свои"), QIcon(), GroupBox1);
    BitBtn4 = CommandButton(QStringLiteral("Проверить сейчас"),
                            AppPictures::glyph(AppPictures::Glyph::CheckNow), GroupBox1);
    BitBtn3 = CommandButton(QStringLiteral("Сохранить настройки"),
                            AppPictures::glyph(AppPictures::Glyph::Save), GroupBox1);

    // A line edit used only to show the countdown: read-only, disabled and without focus, so
    // neither the mouse nor Tab can enter it.
    Edit1 = new QLineEdit(GroupBox1);
    Edit1->setReadOnly(true);
    Edit1->setEnabled(false);
    Edit1->setFrame(false);
    Edit1->setFocusPolicy(Qt::NoFocus);
    Edit1->setAlignment(Qt::AlignCenter);
    Edit1->setAutoFillBackground(true);
    ApplyPalettes();
    // Qt tells a change of the application's palette to windows only.
    installEventFilter(this);

    // Both stacks share one width, wide enough for the longest caption and
    // for the countdown's "checking" text, which would otherwise be cut.
    const QList<QWidget*> column{BitBtn1, BitBtn2, BitBtn5, Button1, Edit1, BitBtn4, BitBtn3};
    // Starts from the designed width and widens to the largest size hint, so a longer caption or a
    // bigger font is not cut.
    int width = Grown(145, fontGrowth_);
    for (QWidget* w : column) width = std::max(width, w->sizeHint().width());
    // A line edit's size hint does not depend on its text, so the countdown's texts are measured
    // separately. The margin is two average characters and 4 pixels: with characters 7 pixels
    // wide, 18.
    const int countdownMargins = 2 * Edit1->fontMetrics().averageCharWidth() + 4;
    for (const QString& text : {CountdownText(0), CountdownText(86400)})
        width = std::max(width, Edit1->fontMetrics().horizontalAdvance(text) + countdownMargins);
    for (QWidget* w : column) {
        // A fixed width keeps the column even and leaves all further width to the grid beside it.
        w->setFixedWidth(width);
        w->setMinimumHeight(Grown(25, fontGrowth_));
    }

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(7);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn5);
    buttons->addWidget(Button1);
    // The stretch takes up the spare height, which keeps the topic commands at the top and the
    // countdown, check and save at the bottom.
    buttons->addStretch(1);
    buttons->addWidget(Edit1);
    buttons->addWidget(BitBtn4);
    buttons->addWidget(BitBtn3);
    auto* group = new QHBoxLayout(GroupBox1);
    group->setContentsMargins(6, 6, 6, 6);
    group->addWidget(ValueListEditor1, 1);
    group->addLayout(buttons);

    N2 = menuBar()->addAction(QStringLiteral("О программе"));
    listMenu_ = menuBar()->addMenu(QStringLiteral("Список"));
    listMenu_->setObjectName(QStringLiteral("listMenu"));
    QAction* exportItem = listMenu_->addAction(QStringLiteral("Экспорт списка..."));
    exportItem->setObjectName(QStringLiteral("exportListItem"));
    QAction* importItem = listMenu_->addAction(QStringLiteral("Импорт списка..."));
    importItem->setObjectName(QStringLiteral("importListItem"));
    connect(exportItem, &QAction::triggered, this, &TmainWnd::ExportListClick);
    connect(importItem, &QAction::triggered, this, &TmainWnd::ImportListClick);
    commandsMenu_ = menuBar()->addMenu(QStringLiteral("Действия"));
    // These are the tray's own actions and submenus, not copies, so a check mark or a disabled
    // state is the same in both places. The tray object must therefore outlive this menu's use of
    // them.
    commandsMenu_->addAction(&tray_.markAllSeenItem());
    commandsMenu_->addAction(&tray_.startAtLoginItem());
    commandsMenu_->addAction(&tray_.hideOverFullScreenItem());
    commandsMenu_->addAction(&tray_.soundItem());
    commandsMenu_->addMenu(&tray_.quietMenu());
    commandsMenu_->addAction(&tray_.desktopNoticesItem());
    commandsMenu_->addAction(&tray_.tellOutageItem());
    commandsMenu_->addMenu(&tray_.screenMenu());
    // A menu is taken off the bar through its menuAction; hiding the QMenu itself would only close
    // its popup. The exit item below starts hidden as well.
    commandsMenu_->menuAction()->setVisible(false);
    exitMenuItem = menuBar()->addAction(QStringLiteral("Выход"));
    exitMenuItem->setVisible(false);

    // The row menu: the same commands as the buttons, with their questions.
    rowMenu_ = new QMenu(this);
    rowOpenItem_ = rowMenu_->addAction(QStringLiteral("Открыть в браузере"));
    rowOwnReplyItem_ = rowMenu_->addAction(QStringLiteral("Был свой ответ"));
    rowResetOwnItem_ = rowMenu_->addAction(QStringLiteral("Сбросить свои"));
    muteItem_ = rowMenu_->addAction(QStringLiteral("Без уведомлений"));
    muteItem_->setCheckable(true);
    // With the widget context, Ctrl+M acts only while a widget that holds the action has the
    // focus, so it does not mute a topic while a setting is being typed.
    muteItem_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    muteItem_->setShortcutContext(Qt::WidgetShortcut);
    // The key works in the table too, not only in the open menu.
    ListView1->addAction(muteItem_);
    rowMenu_->addSeparator();
    rowDeleteItem_ = rowMenu_->addAction(QStringLiteral("Удалить пост"));
    // The row items lead to the same slots as the double click and the buttons, so a change in a
    // slot applies to both ways in.
    connect(rowOpenItem_, &QAction::triggered, this, &TmainWnd::ListView1DblClick);
    connect(rowOwnReplyItem_, &QAction::triggered, this, &TmainWnd::BitBtn5Click);
    connect(rowResetOwnItem_, &QAction::triggered, this, &TmainWnd::Button1Click);
    // Must stay triggered and not toggled: setChecked in the handler below emits toggled when the
    // check changes, so merely moving to another row would run MuteClick.
    connect(muteItem_, &QAction::triggered, this, &TmainWnd::MuteClick);
    connect(rowDeleteItem_, &QAction::triggered, this, &TmainWnd::BitBtn2Click);
    // The item's check follows the current row, for the key and screen readers.
    connect(ListView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The item is null when no row is current, for instance in an emptied table; without a
        // topic the check is cleared.
        const SPostInfo* post = RowPost(item);
        muteItem_->setChecked(post && Muted(*post));
    });

    connect(BitBtn1, &QPushButton::clicked, this, &TmainWnd::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TmainWnd::BitBtn2Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TmainWnd::BitBtn5Click);
    connect(Button1, &QPushButton::clicked, this, &TmainWnd::Button1Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TmainWnd::BitBtn4Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TmainWnd::BitBtn3Click);
    connect(N2, &QAction::triggered, this, &TmainWnd::N2Click);
    connect(exitMenuItem, &QAction::triggered, this, &TmainWnd::N1Click);

    // The components carry their names, so that they can be found by them.
    const std::pair<QObject*, const char*> names[] = {{Splitter1, "Splitter1"},
                                                      {ListView1, "ListView1"},
                                                      {GroupBox1, "GroupBox1"},
                                                      {ValueListEditor1, "ValueListEditor1"},
                                                      {BitBtn1, "BitBtn1"},
                                                      {BitBtn2, "BitBtn2"},
                                                      {BitBtn5, "BitBtn5"},
                                                      {Button1, "Button1"},
                                                      {Edit1, "Edit1"},
                                                      {BitBtn4, "BitBtn4"},
                                                      {BitBtn3, "BitBtn3"},
                                                      {N2, "N2"},
                                                      {exitMenuItem, "exitMenuItem"},
                                                      {commandsMenu_, "commandsMenu"},
                                                      {rowMenu_, "rowMenu"},
                                                      {rowOpenItem_, "rowOpenItem"},
                                                      {rowOwnReplyItem_, "rowOwnReplyItem"},
                                                      {rowResetOwnItem_, "rowResetOwnItem"},
                                                      {muteItem_, "muteItem"},
                                                      {rowDeleteItem_, "rowDeleteItem"}};
    for (const auto& [object, name] : names) object->setObjectName(QLatin1String(name));
    // Comes last, when the components above exist and have their object names.
    SetUpKeyboardAndNames();
}

// Finds the window size at which the designed texts fit, then resizes, centres and divides the
// window. It works out a width for each view, sets both as temporary minimums and lets the layouts
// add up the rest. BuildForm must have run, since the widgets, the settings model and fontGrowth_
// come from it.
void TmainWnd::GrowWithFont() {
    // What the designed texts need: the table's captions, the grid's keys
    // (its key column is wide enough already) and its default values, each
    // view with its frame and a vertical scroll bar.
    const QHeaderView& captions = *ListView1->header();
    // Begins with what surrounds the columns, the frame on both sides and the scroll bar, and then
    // adds the width each caption needs.
    int tableWidth =
        2 * ListView1->frameWidth() + ListView1->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < captions.count(); ++column)
        tableWidth += captions.sectionSizeHint(column);

    const QFontMetrics metrics(ValueListEditor1->font());
    const QModelIndex sample = settingsGrid_->index(0, SettingsGrid::ValueColumn);
    // What the view adds around a cell's text, found from the first value: a hint of 58 for a text
    // 50 wide gives 8, so a default value 120 wide needs 128.
    const int cellPadding = ValueListEditor1->sizeHintForIndex(sample).width() -
                            metrics.horizontalAdvance(sample.data().toString());
    int values = ValueListEditor1->horizontalHeader()->sectionSizeHint(SettingsGrid::ValueColumn);
    for (const SettingRow& row : kSettingRows)
        values = std::max(
            values, metrics.horizontalAdvance(QString::fromUtf8(row.defaultValue)) + cellPadding);
    const int gridWidth = 2 * ValueListEditor1->frameWidth() +
                          ValueListEditor1->verticalScrollBar()->sizeHint().width() +
                          ValueListEditor1->columnWidth(SettingsGrid::KeyColumn) + values;

    // The window's layouts add the buttons, margins and menu around them.
    const QSize tableMinimum = ListView1->minimumSize();
    // Both minimums are kept so that they can be put back after the measuring; left raised, they
    // would stop the user from making the window narrower.
    const QSize gridMinimum = ValueListEditor1->minimumSize();
    ListView1->setMinimumWidth(std::max(tableMinimum.width(), tableWidth));
    ValueListEditor1->setMinimumWidth(std::max(gridMinimum.width(), gridWidth));
    // Has to be asked between raising the minimums and restoring them, as it reflects the minimums
    // in force at that moment.
    const QSize needed = minimumSizeHint();
    ListView1->setMinimumSize(tableMinimum);
    ValueListEditor1->setMinimumSize(gridMinimum);

    const QScreen* screen = QGuiApplication::primaryScreen();
    // The available area leaves out panels and docks. Without a screen the room is 0 by 0 and the
    // window is not moved.
    const QRect room = screen ? screen->availableGeometry() : QRect();
    resize(GrownSize(QSize(856, 527), fontGrowth_, needed, room.size()));
    if (screen) {
        // Uses the size after the resize. In a room of 1920 by 1040 at the origin, a window of 856
        // by 527 gets its corner at 532, 256.
        QRect placed(QPoint(), size());
        placed.moveCenter(room.center());
        move(placed.topLeft());
    }
    // The table gets its designed share and the settings the rest: in a height of 527 with the
    // table at 241, that is 286. The splitter treats these as proportions, as the menu bar and
    // margins also take height. The lower bound of 1 keeps the second size positive in a very low
    // window.
    const int tableHeight = Grown(241, fontGrowth_);
    Splitter1->setSizes({tableHeight, std::max(1, height() - tableHeight)});
}

}  // namespace vigilo
