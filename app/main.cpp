#include "app/main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <mutex>

#include "app/AboutText.h"
#include "app/AddTopic.h"
#include "app/AppPictures.h"
#include "app/ColumnFit.h"
#include "app/DataFileWarnings.h"
#include "app/FormGrowth.h"
#include "app/GridLineDelegate.h"
#include "app/ListImport.h"
#include "app/PostRowText.h"
#include "app/QuietPreferences.h"
#include "app/ReadablePalettes.h"
#include "app/SettingsValueDelegate.h"
#include "app/TrayIcon.h"
#include "app/UserMessages.h"
#include "app/postid_unit.h"
#include "checking/EventTexts.h"
#include "notices/NoticePictures.h"
#include "platform/DataFolder.h"
#include "platform/FileOperations.h"
#include "platform/OpenInBrowser.h"
#include "platform/TextCodec.h"
#include "platform/desktop/TaskbarEntry.h"
#include "watch/DateTime.h"
#include "watch/EventKind.h"
#include "watch/PostsFile.h"
#include "watch/SeenMarks.h"
#include "watch/SettingsGrid.h"
#include "watch/SetupFile.h"
#include "watch/TopicUrl.h"

namespace vigilo {

namespace {

// Where a row keeps the address of its topic, and its image index.
constexpr int kPostRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

}  // namespace

TmainWnd::TmainWnd(TrayIcon& tray, Environment environment)
    : tray_(tray),
      environment_(environment),
      keychain_(environment_.keyringWait),
      store_(environment_.store ? environment_.store : &keychain_) {
    BuildForm();
    FormCreate();
    GrowWithFont();
}

TmainWnd::~TmainWnd() = default;

void TmainWnd::SetUpKeyboardAndNames() {
    // What a screen reader says of the controls that have no caption of their own.
    ListView1->setAccessibleName(QStringLiteral("Отслеживаемые посты"));
    ListView1->setAccessibleDescription(
        QStringLiteral("Enter или двойной щелчок открывает пост в браузере, Delete перестаёт "
                       "следить за ним, Insert добавляет новый, Ctrl+M включает и выключает "
                       "уведомления о нём, клавиша меню или Shift+F10 открывает его меню"));
    ValueListEditor1->setAccessibleName(QStringLiteral("Настройки"));
    ValueListEditor1->setAccessibleDescription(
        QStringLiteral("F2 или Enter изменяет значение; изменения сохраняет кнопка "
                       "«Сохранить настройки»"));
    Edit1->setAccessibleName(QStringLiteral("До следующей проверки"));
    BitBtn5->setAccessibleDescription(
        QStringLiteral("Следующий ответ в выбранном посте ваш собственный: о нём не будет "
                       "уведомления"));
    Button1->setAccessibleDescription(
        QStringLiteral("Забыть объявленные свои ответы выбранного поста"));
    BitBtn4->setAccessibleDescription(QStringLiteral("F5"));

    // Tab walks the list, the grid, then the buttons from the top.
    const QList<QWidget*> order{ListView1, ValueListEditor1, BitBtn1, BitBtn2,
                                BitBtn5,   Button1,          BitBtn4, BitBtn3};
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

    // The captions are fixed texts without mnemonics, so the commands that
    // need a key get a shortcut of their own.
    auto* insert = new QShortcut(QKeySequence(Qt::Key_Insert), ListView1);
    insert->setContext(Qt::WidgetShortcut);
    connect(insert, &QShortcut::activated, this, &TmainWnd::BitBtn1Click);
    auto* remove = new QShortcut(QKeySequence(Qt::Key_Delete), ListView1);
    remove->setContext(Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, &TmainWnd::BitBtn2Click);
    auto* checkNow = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(checkNow, &QShortcut::activated, this, &TmainWnd::BitBtn4Click);
}

void TmainWnd::ApplyPalettes() {
    // From the application's palette, not the widgets' own: those still hold
    // the colours set here from the palette before.
    ListView1->setPalette(SelectionPalette(QApplication::palette(ListView1)));
    Edit1->setPalette(CountdownPalette(QApplication::palette(Edit1)));
}

bool TmainWnd::ListKey(const QKeyEvent& key) {
    // The Menu key and Shift+F10 open the current row's menu, under it.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if ((key.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
        (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        QTreeWidgetItem* item = ListView1->currentItem();
        if (item) {
            const QRect row = ListView1->visualItemRect(item);
            OpenRowMenu(item, ListView1->viewport()->mapToGlobal(row.bottomLeft()));
        }
        return true;
    }
    // Enter opens the selected topic as a double click does. Handled here and
    // swallowed: the view's `activated` fires on double clicks too.
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    ListView1DblClick();
    return true;
}

bool TmainWnd::GridKey(const QKeyEvent& key) {
    // F2 or Enter edits the value of the current row, also from its key cell.
    // While an editor is open it has the keys, not the grid.
    const bool edit =
        key.key() == Qt::Key_F2 || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    if (!edit || (key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    const QModelIndex current = ValueListEditor1->currentIndex();
    if (!current.isValid()) return false;
    const QModelIndex value = current.siblingAtColumn(SettingsGrid::ValueColumn);
    // A new current cell opens its editor by itself (the grid edits on every
    // change of the current cell).
    ValueListEditor1->setCurrentIndex(value);
    if (!ValueListEditor1->indexWidget(value)) ValueListEditor1->edit(value);
    return true;
}

void TmainWnd::FormCreate() {
    state_.checkNow = 0;
    QApplication::setWindowIcon(windowIcon());
    Http.setAccept("text/plain");

    ListView1->setColumnCount(kPostColumnCount);
    QStringList captions;
    for (const PostColumnInfo& column : kPostColumns) captions << QString::fromUtf8(column.caption);
    ListView1->setHeaderLabels(captions);
    for (int column = 0; column < kPostColumnCount; ++column)
        ListView1->setColumnWidth(column, Grown(kPostColumns[column].width, fontGrowth_));

    const std::string dir = DataDir();
    const int setupRead = LoadSetup(state_, *settingsGrid_, *store_, dir);
    // Another user's link refuses the save too; the defaults stand, unsaved.
    const int setupSaved =
        setupRead == kFileOk ? kFileOk : SaveSetup(state_, *settingsGrid_, *store_, dir);
    if (setupSaved != kFileOk && setupSaved != kFileForeignLink) {
        ShowError(QStringLiteral("Ошибка записи на диск"));
        return;
    }

    // The listener does not exist yet: the rows are built without the lock.
    const int postsRead = LoadPosts(state_.posts, dir);
    if (postsRead == kFileOk)
        for (const auto& post : state_.posts) AddRow(*post);
    ReportForeignLinks(setupRead == kFileForeignLink, postsRead == kFileForeignLink, this);
    // The icon waits for the first change, but the hint tells what waits from the start.
    tray_.setUnseenTopics(UnseenTopics());

    started_ = true;
}

std::string TmainWnd::DataDir() const {
    return DataFolder();
}

void TmainWnd::AddRow(SPostInfo& post) {
    auto* item = new QTreeWidgetItem(ListView1);
    for (int column = 0; column < kPostColumnCount; ++column)
        item->setText(column, PostCellText(post, column));
    item->setData(0, kPostRole, QVariant::fromValue(reinterpret_cast<quintptr>(&post)));
    post.item = item;
    item->setData(kColumnId, kImageRole, PostRowImage(post));
    ShowMuted(post);
}

void TmainWnd::setPreferences(QuietPreferences* preferences) {
    preferences_ = preferences;
    std::lock_guard lock(state_.watchLock);
    for (const auto& post : state_.posts) ShowMuted(*post);
}

bool TmainWnd::Muted(const SPostInfo& post) const {
    return preferences_ && preferences_->muted({post.id, post.forum});
}

void TmainWnd::ShowMuted(SPostInfo& post) {
    QTreeWidgetItem* item = post.item;
    if (!item || displayGone_) return;
    const bool muted = Muted(post);
    SetRowImage(post, RowImage(item));
    QFont font = ListView1->font();
    font.setItalic(muted);
    for (int column = 0; column < kPostColumnCount; ++column) item->setFont(column, font);
    // The picture and the slant are not heard: the name says it. Only the
    // cells that never change carry it, so no refresh makes it stale.
    for (int column : {kColumnId, kColumnName})
        item->setData(
            column, Qt::AccessibleTextRole,
            muted ? PostCellText(post, column) + QStringLiteral(", без уведомлений") : QVariant());
    item->setToolTip(kColumnId, muted ? QStringLiteral("Без уведомлений") : QString());
    if (item == ListView1->currentItem()) muteItem_->setChecked(muted);
}

void TmainWnd::OpenRowMenu(QTreeWidgetItem* item, const QPoint& where) {
    const SPostInfo* post = RowPost(item);
    if (!post) return;
    // The commands act on the selected row: the clicked one becomes it.
    ListView1->setCurrentItem(item);
    bool gone = false;
    {
        std::lock_guard lock(state_.watchLock);
        gone = post->replies == -1;
    }
    // A topic deleted on the server has no page and takes no own replies.
    for (QAction* action : {rowOpenItem_, rowOwnReplyItem_, rowResetOwnItem_})
        action->setEnabled(!gone);
    muteItem_->setChecked(Muted(*post));
    rowMenu_->popup(where);
}

SPostInfo* TmainWnd::RowPost(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<SPostInfo*>(item->data(0, kPostRole).value<quintptr>())
                : nullptr;
}

int TmainWnd::RowImage(const QTreeWidgetItem* item) {
    return item ? item->data(0, kImageRole).toInt() : 0;
}

QTreeWidgetItem* TmainWnd::SelectedRow() const {
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

// --- the screen side of the listener ---------------------------------------

void TmainWnd::RefreshPostRow(SPostInfo& post) {
    if (!post.item || displayGone_) return;
    for (int column : {kColumnReplies, kColumnLastQuery, kColumnExpected})
        post.item->setText(column, PostCellText(post, column));
}

void TmainWnd::SetRowImage(SPostInfo& post, int image) {
    if (!post.item || image < 0 || image >= ImageList3.size() || displayGone_) return;
    post.item->setIcon(kColumnId, (Muted(post) ? mutedRowImages_ : ImageList3)[image]);
    post.item->setData(kColumnId, kImageRole, image);
}

void TmainWnd::UpdateTrayIcon() {
    if (displayGone_) return;
    const int unseen = UnseenTopics();
    tray_.Follow(unseen == 0);
    tray_.setUnseenTopics(unseen);
}

int TmainWnd::UnseenTopics() {
    std::lock_guard lock(state_.watchLock);
    int unseen = 0;
    for (const auto& post : state_.posts)
        if (post->isNew) ++unseen;
    return unseen;
}

int TmainWnd::SavePosts() {
    return vigilo::SavePosts(state_, DataDir());
}

void TmainWnd::SetCountdownText(const QString& text) {
    if (!displayGone_) Edit1->setText(text);
}

void TmainWnd::SetOutageLine(const QString& line) {
    tray_.setOutageLine(line);
}

// --- what the notices need -------------------------------------------------

void TmainWnd::MarkSeen(PostRef ref) {
    std::lock_guard lock(state_.watchLock);
    if (SPostInfo* post = state_.posts.Resolve(ref)) {
        post->isNew = 0;
        SetRowImage(*post, 0);
    }
}

void TmainWnd::OpenPage(const std::string& url) {
    if (!url.empty()) OpenInBrowser(FromCp1251(url));
}

const QImage& TmainWnd::NoticeBackground(int kind) {
    switch (kind) {
        case ekRemoved:
            return Image1;
        case ekNewReply:
            return Image2;
        case ekDeleted:
            return Image3;
        default: {  // the held summary
            static const QImage other = NoticePictures::background(kind);
            return other;
        }
    }
}

// --- the commands ----------------------------------------------------------

void TmainWnd::BitBtn1Click() {
    if (!postIdWnd_ || !postIdWnd_->Execute()) return;
    const PostIdChoice choice{postIdWnd_->id, postIdWnd_->forum, postIdWnd_->session};
    PreparedTopic prepared;
    {
        // The window answers nothing while it talks to the checker: say so.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        prepared = PrepareNewTopic(state_, Http, choice, &NowAsDateTime);
    }
    // An exit asked meanwhile ends the command as if it had been cancelled.
    if (prepared.outcome == AddOutcome::Abandoned) return;
    if (prepared.outcome != AddOutcome::Added) {
        ShowError(AddFailureText(prepared.outcome, choice.id));
        return;
    }
    AddRow(*prepared.record);
    {
        std::lock_guard lock(state_.watchLock);
        state_.posts.append(std::move(prepared.record));
    }
    SavePosts();
}

void TmainWnd::BitBtn2Click() {
    if (!SelectedRow()) return;
    if (!AskYesNo(QStringLiteral("Вы уверены, что хотите перестать следить за этим постом?")))
        return;
    QTreeWidgetItem* item = SelectedRow();
    if (!item) return;
    SPostInfo* post = RowPost(item);
    const PostRef ref = post_list::refTo(post);
    const TopicKey topic{post->id, post->forum};
    {
        std::lock_guard lock(state_.watchLock);
        // Freed here, under the lock; the listener and the notices find the
        // record gone by its identity.
        std::unique_ptr<SPostInfo> removed = state_.posts.remove(post);
    }
    delete item;
    // A removal that only the closing save would write comes back after a crash.
    SavePosts();
    // A topic added again later starts with its notices.
    if (preferences_) preferences_->setMuted(topic, false);
    // The icon keeps asking for a deleted topic's unseen change until
    // everything is marked seen; the count only tells what the list holds.
    if (!displayGone_) tray_.setUnseenTopics(UnseenTopics());
    emit topicsSeen({ref});
}

void TmainWnd::ChangeExpected(const std::function<uint8_t(uint8_t)>& change) {
    QTreeWidgetItem* item = SelectedRow();
    if (!item) return;
    std::lock_guard lock(state_.watchLock);
    SPostInfo* post = RowPost(item);
    if (!post || post->replies == -1) return;
    post->expected = change(post->expected);
    item->setText(kColumnExpected, PostCellText(*post, kColumnExpected));
}

void TmainWnd::BitBtn5Click() {
    // An unsigned byte: one more after 255 is 0.
    ChangeExpected([](uint8_t expected) { return static_cast<uint8_t>(expected + 1); });
}

void TmainWnd::Button1Click() {
    ChangeExpected([](uint8_t) { return uint8_t{0}; });
}

void TmainWnd::BitBtn4Click() {
    std::lock_guard lock(state_.watchLock);
    state_.checkNow = 1;
}

void TmainWnd::BitBtn3Click() {
    SaveSetup(state_, *settingsGrid_, *store_, DataDir());
}

void TmainWnd::ListView1DblClick() {
    QTreeWidgetItem* item = SelectedRow();
    if (!item) return;
    SPostInfo* post = RowPost(item);
    std::string url;
    {
        std::lock_guard lock(state_.watchLock);
        if (!post || post->replies == -1) return;
        url = TopicUrl(state_.settings, *post, DoubleClickStart(*post));
        post->isNew = 0;
    }
    SetRowImage(*post, 0);
    UpdateTrayIcon();
    SavePosts();
    OpenPage(url);
    emit topicsSeen({post_list::refTo(post)});
}

void TmainWnd::MuteClick() {
    SPostInfo* post = RowPost(SelectedRow());
    // The item ticks itself when chosen; it shows the row's state, whatever came of it.
    const auto showState =
        qScopeGuard([this, post] { muteItem_->setChecked(post && Muted(*post)); });
    if (!post || !preferences_) return;
    const bool on = !Muted(*post);
    preferences_->setMuted({post->id, post->forum}, on);
    ShowMuted(*post);
    if (on) emit topicMuted(post_list::refTo(post));
}

void TmainWnd::N2Click() {
    ShowInformation(AboutText(tray_.available()));
}

void TmainWnd::MarkEverythingSeen() {
    const bool marked = MarkAllSeen(state_);
    std::vector<PostRef> topics;
    {
        std::lock_guard lock(state_.watchLock);
        for (const auto& post : state_.posts) {
            if (marked) SetRowImage(*post, 0);
            topics.push_back(post_list::refTo(post.get()));
        }
    }
    // Also when no row was marked: a topic deleted while unseen leaves the
    // tray asking for attention with nothing left to see.
    UpdateTrayIcon();
    if (marked) SavePosts();
    // Every topic: a notice may outlive its mark (a removal sets none).
    emit topicsSeen(topics);
}

void TmainWnd::N1Click() {
    if (life_) life_->RequestExit();
}

// --- the tray and the window's life ----------------------------------------

void TmainWnd::BringForward() {
    // After "Выход" the window stays closed.
    if (Closed()) return;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

bool TmainWnd::Closed() const {
    return life_ && life_->state() == ProgramLife::State::Closed;
}

void TmainWnd::PutAway() {
    if (tray_.available())
        hide();
    else
        // With no tray icon to come back from, keep the taskbar button.
        showMinimized();
}

bool TmainWnd::FormCloseQuery() {
    const bool canClose = life_ && life_->exitRequested();
    if (canClose)
        hide();
    else
        PutAway();
    return canClose;
}

void TmainWnd::closeEvent(QCloseEvent* event) {
    if (Closed() || !FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TmainWnd::FormClose() {
    // An import ends before the closing save: what the checker answered
    // before the exit is listed and in that save.
    if (importJob_) {
        importJob_->Stop();
        importJob_->DeliverPending();
    }
    importJob_.reset();
    delete importProgress_;
    importProgress_ = nullptr;
    importBar_ = nullptr;
    life_->Close();
    ListView1->clear();
    tray_.Hide();
}

void TmainWnd::CloseForm() {
    close();
}

void TmainWnd::AbandonRequests() {
    addAbort_->Raise();
    if (importJob_) importJob_->Cancel();
    // "Сохранить настройки" may wait for the keyring; the password then stays
    // for this run only, as when the keyring is not there.
    store_->Abandon();
}

void TmainWnd::LeaveWidgetsAlone() {
    displayGone_ = true;
}

void TmainWnd::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_.available()) {
        // Minimised into the tray: only the tray icon remains.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) hide();
        });
    }
}

void TmainWnd::showEvent(QShowEvent* event) {
    // While a tray icon can bring the window back, it needs no taskbar button.
    const bool tray = tray_.available();
    SetTaskbarEntry(*this, !tray);
    exitMenuItem->setVisible(!tray);
    commandsMenu_->menuAction()->setVisible(!tray);
    QMainWindow::showEvent(event);
}

bool TmainWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListView1->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        ListView1DblClick();
    // A right click opens the clicked row's menu. The keyboard's own menu
    // event is left out: ListKey opens the menu for the Menu key, which
    // some platforms also send as such an event.
    if (event->type() == QEvent::ContextMenu) {
        const auto& menu = *static_cast<QContextMenuEvent*>(event);
        if (watched == ListView1->viewport() && menu.reason() == QContextMenuEvent::Mouse) {
            OpenRowMenu(ListView1->itemAt(menu.pos()), menu.globalPos());
            return true;
        }
        if (watched == ListView1 && menu.reason() == QContextMenuEvent::Keyboard) return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (watched == ListView1 && ListKey(key)) return true;
        if (watched == ValueListEditor1 && GridKey(key)) return true;
    }
    if (watched == this && event->type() == QEvent::ApplicationPaletteChange) ApplyPalettes();
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace vigilo
