#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QString>

#include "app/ProgramLife.h"
#include "checking/ListenerScreen.h"
#include "notices/NoticeHost.h"
#include "platform/AbortSignal.h"
#include "platform/HttpClient.h"
#include "platform/KeychainCredentialStore.h"
#include "watch/WatchState.h"

class QAction;
class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QSplitter;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace vigilo {

class QuietPreferences;
class ListImportJob;
struct ImportTally;
class SettingsGrid;
class TPostIdWnd;
class TrayIcon;

// The main window: the watch-list table, the settings grid, the commands and
// the countdown field. It owns the watch list, the settings and the lock that
// guards them, and serves the listener's and the notices' calls. Closing it
// only puts it away into the tray; the program's life decides when it really
// closes.
class TmainWnd : public QMainWindow, public ListenerScreen, public NoticeHost, public ClosingForm {
    Q_OBJECT

public:
    struct Environment {
        CredentialStore* store = nullptr;  // null: the desktop's keychain
        // How long the desktop's keychain may take to answer one call.
        std::chrono::milliseconds keyringWait = KeychainCredentialStore::kTimeLimit;
    };

    // Runs FormCreate: loads the settings and the list. Nothing starts yet.
    TmainWnd(TrayIcon& tray, Environment environment);
    ~TmainWnd() override;

    // false: the settings could be neither read nor written; the program
    // ends at once, without the closing sequence.
    bool started() const { return started_; }
    void setPostIdWnd(TPostIdWnd* dialog) { postIdWnd_ = dialog; }
    void setProgramLife(ProgramLife* life) { life_ = life; }
    // Where the topics under "Без уведомлений" are kept; their rows show it.
    void setPreferences(QuietPreferences* preferences);

    // The commands.
    void BitBtn1Click();  // add a topic
    void BitBtn2Click();  // stop watching the selected topic
    void BitBtn5Click();  // one own reply in the selected topic
    void Button1Click();  // forget the own replies of the selected topic
    void BitBtn4Click();  // check now
    void BitBtn3Click();  // save the settings
    void ListView1DblClick();
    // "Без уведомлений" of the selected topic, on or off (the row menu, Ctrl+M).
    void MuteClick();
    void N1Click();  // "Выход"
    // "Экспорт списка..." and "Импорт списка...": a file dialog, then the
    // two below.
    void ExportListClick();
    void ImportListClick();
    // Writes the list file; false (and the user told) when it cannot be written.
    bool ExportList(const QString& path);
    // Reads the list file and adds its topics through the checker on a
    // thread of its own, behind a progress dialog that can cancel it; each
    // topic is listed and saved as it comes. The end is reported in a box.
    // A file that is not a list is refused with a message and changes nothing.
    void ImportList(const QString& path);
    // The import under way, or null.
    ListImportJob* importJob() const { return importJob_.get(); }
    QProgressDialog* importProgress() const { return importProgress_; }
    void N2Click();  // the About box
    // "Отметить все просмотренными": every unseen mark goes and the tray
    // icon follows the list, always; the list is saved once when a mark went.
    void MarkEverythingSeen();
    // Out of the tray or the minimised state, raised and active: what the
    // tray icon, a later start in the same folder and the summary of held
    // notices ask for.
    void BringForward() override;

    // The screen side of the listener's synchronous calls.
    void RefreshPostRow(SPostInfo& post) override;
    void SetRowImage(SPostInfo& post, int image) override;
    void UpdateTrayIcon() override;
    int SavePosts() override;
    void SetCountdownText(const QString& text) override;
    void SetOutageLine(const QString& line) override;

    // What the notices need of the window.
    void MarkSeen(PostRef ref) override;
    void OpenPage(const std::string& url) override;
    const QImage& NoticeBackground(int kind) override;

    // What the program's life needs of the window.
    void CloseForm() override;
    void AbandonRequests() override;
    void LeaveWidgetsAlone() override;
    bool widgetsLeftAlone() const { return displayGone_; }

    WatchState& watch() { return state_; }
    SettingsGrid& settingsGrid() { return *settingsGrid_; }
    // The add command's own client.
    HttpClient& checkerClient() { return Http; }
    const QList<QIcon>& rowImages() const { return ImageList3; }
    // The tray menu's commands, offered in the window's menu while there is
    // no tray.
    QMenu& commandsMenu() const { return *commandsMenu_; }
    // A row's menu: its commands for the row clicked with the right button,
    // or the current row for the Menu key and Shift+F10.
    QMenu& rowMenu() const { return *rowMenu_; }
    QAction& muteItem() const { return *muteItem_; }
    // The topic a table row shows.
    static SPostInfo* RowPost(const QTreeWidgetItem* item);
    // The table's image index of a row.
    static int RowImage(const QTreeWidgetItem* item);

signals:
    // Topics were marked seen by the window's own commands (opened from
    // their row, all marked seen, taken off the list).
    void topicsSeen(const std::vector<vigilo::PostRef>& topics);
    // A topic was put under "Без уведомлений": its notices still waiting go.
    void topicMuted(vigilo::PostRef topic);
    // An import ended (finished or cancelled); `report` is its box's text.
    void listImported(const QString& report);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    // The window's size: the designed one, grown with a larger font and as
    // far as the designed texts need, within the screen. Needs the columns.
    void GrowWithFont();
    // Accessible names, the Tab order and the shortcuts.
    void SetUpKeyboardAndNames();
    // The colours the window sets, taken anew from the application's palette.
    void ApplyPalettes();
    // A key pressed in the topic table or the settings grid; true when used.
    bool ListKey(const QKeyEvent& key);
    bool GridKey(const QKeyEvent& key);
    void FormCreate();
    bool FormCloseQuery();
    void FormClose();
    void AddRow(SPostInfo& post);
    bool Muted(const SPostInfo& post) const;
    // The row of a muted topic: crossed-out image, italic text, and a name
    // that says so; a row no longer muted goes back to plain.
    void ShowMuted(SPostInfo& post);
    // The row menu for `item` (made the selected row) at `where`, global.
    void OpenRowMenu(QTreeWidgetItem* item, const QPoint& where);
    // Topics with unseen changes, for the tray's hint.
    int UnseenTopics();
    QTreeWidgetItem* SelectedRow() const;
    // Hidden into the tray, or minimised while there is no tray to come back from.
    void PutAway();
    bool Closed() const;
    // Shared by the own-reply commands: changes `expected` of the selected topic.
    void ChangeExpected(const std::function<uint8_t(uint8_t)>& change);
    std::string DataDir() const;
    // One topic of the import under way came back from the checker.
    void ImportedTopic(std::size_t index, int outcome, const std::shared_ptr<SPostInfo>& record);
    void ImportEnded();

    TrayIcon& tray_;
    Environment environment_;
    KeychainCredentialStore keychain_;
    CredentialStore* store_;
    WatchState state_;
    SettingsGrid* settingsGrid_;
    TPostIdWnd* postIdWnd_ = nullptr;
    QuietPreferences* preferences_ = nullptr;
    ProgramLife* life_ = nullptr;
    bool started_ = false;
    // How much larger than the designed one the font is (FontGrowth).
    double fontGrowth_ = 1.0;
    // Set when the display is gone: the listener's calls leave the widgets alone.
    std::atomic<bool> displayGone_{false};

    // Components; each carries its name as objectName.
    QSplitter* Splitter1;
    QTreeWidget* ListView1;
    QGroupBox* GroupBox1;
    QTableView* ValueListEditor1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn5;
    QPushButton* Button1;
    QLineEdit* Edit1;
    QPushButton* BitBtn4;
    QPushButton* BitBtn3;
    QImage Image1, Image2, Image3;
    QList<QIcon> ImageList3;
    QList<QIcon> mutedRowImages_;
    QMenu* rowMenu_;
    QAction* rowOpenItem_;
    QAction* rowOwnReplyItem_;
    QAction* rowResetOwnItem_;
    QAction* muteItem_;
    QAction* rowDeleteItem_;
    QAction* N2;
    // "Выход" in the main menu, shown only while there is no tray icon to
    // carry the tray menu: the user must always have a way to quit.
    QAction* exitMenuItem;
    QMenu* commandsMenu_;
    HttpClient Http;
    // Raised by an exit: the add command's request under way ends at once.
    std::shared_ptr<AbortSignal> addAbort_;
    QMenu* listMenu_;
    std::unique_ptr<ListImportJob> importJob_;
    std::unique_ptr<ImportTally> importTally_;
    QProgressDialog* importProgress_ = nullptr;
    // The dialog's bar, moved directly: the modal dialog's own setValue runs
    // the event loop inside each outcome, and outcomes inside each other.
    QProgressBar* importBar_ = nullptr;
};

}  // namespace vigilo
