#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QString>

#include "app/TrayAnimation.h"
#include "checking/ListenerControl.h"
#include "checking/ListenerScreen.h"
#include "notices/NoticeHost.h"
#include "platform/HttpClient.h"
#include "platform/KeychainCredentialStore.h"
#include "watch/WatchState.h"

class QAction;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QSystemTrayIcon;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace vigilo {

class CHintManager;
class NoticeHostRelay;
class SettingsGrid;
class TerminationSignals;
class TPostIdWnd;

// The main window: the watch-list table, the settings grid, the commands,
// the countdown field and the tray icon. It owns the watch list, the settings
// and the lock that guards them, and keeps the one listener running. Closing
// it only hides it into the tray; "Выход" (or SIGTERM, SIGINT, SIGHUP, the
// session manager's quit) ends the program after the listener has stopped and
// the list has been saved.
class TmainWnd : public QMainWindow, public ListenerScreen, public NoticeHost {
    Q_OBJECT

public:
    // What the program always uses; tests may change it.
    struct Environment {
        ListenerTiming timing{};
        std::chrono::milliseconds restartDelay = ListenerControl::kRestartDelay;
        CredentialStore* store = nullptr;  // null: the desktop's keychain
        bool watchSignals = true;          // SIGTERM, SIGINT and SIGHUP close the program
        // Whether the desktop has a tray now: QSystemTrayIcon::isSystemTrayAvailable.
        std::function<bool()> trayAvailable;
        std::function<void()> onClosed;  // after the closing sequence: end the program
    };

    // Runs FormCreate. noticeHost is the notice manager's host; the window
    // serves it from now on.
    TmainWnd(CHintManager& hintManager, NoticeHostRelay& noticeHost, Environment environment);
    TmainWnd(CHintManager& hintManager, NoticeHostRelay& noticeHost);
    ~TmainWnd() override;

    // false: the settings could be neither read nor written; the program
    // ends at once, without the closing sequence.
    bool started() const { return started_; }
    void setPostIdWnd(TPostIdWnd* dialog) { postIdWnd_ = dialog; }

    // The commands.
    void BitBtn1Click();  // add a topic
    void BitBtn2Click();  // stop watching the selected topic
    void BitBtn5Click();  // one own reply in the selected topic
    void Button1Click();  // forget the own replies of the selected topic
    void BitBtn4Click();  // check now
    void BitBtn3Click();  // save the settings
    void ListView1DblClick();
    void N1Click();  // "Выход"
    // Every way an exit is asked ends here. The closing sequence runs soon
    // after from the event loop itself, never inside a modal box, a nested
    // loop or a call the listener waits for; a second request does nothing.
    void RequestExit();
    // The display connection is gone and the process is about to end: stop
    // the listener, save, and touch no widget any more. Any thread; once.
    void CloseWithoutDisplay();
    void N2Click();  // the About box
    void TrayIcon2MouseUp();
    // Out of the tray or the minimised state, raised and active: what a
    // later start of the program in the same folder asks for.
    void BringForward();

    // The screen side of the listener's synchronous calls.
    void RefreshPostRow(SPostInfo& post) override;
    void SetRowImage(SPostInfo& post, int image) override;
    void UpdateTrayIcon() override;
    int SavePosts() override;
    void SetCountdownText(const QString& text) override;
    void AddHint(const std::string& url, const QString& text, PostRef post, bool clickable,
                 int kind) override;

    // What the notices need of the window.
    void MarkSeen(PostRef post) override;
    void OpenPage(const std::string& url) override;
    const QImage& NoticeBackground(int kind) override;

    WatchState& watch() { return state_; }
    ListenerControl* listener() { return listener_.get(); }
    SettingsGrid& settingsGrid() { return *settingsGrid_; }
    // The topic a table row shows.
    static SPostInfo* RowPost(const QTreeWidgetItem* item);
    // The table's image index of a row.
    static int RowImage(const QTreeWidgetItem* item);

    // Components.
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
    QSystemTrayIcon* TrayIcon2;
    QList<QIcon> ImageList1, ImageList2, ImageList3;
    TrayAnimation* trayAnimation;
    QMenu* PopupMenu1;
    QAction* N1;
    QAction* N2;
    // "Выход" in the main menu, shown only while there is no tray icon to
    // carry the tray menu: the user must always have a way to quit.
    QAction* exitMenuItem;
    HttpClient Http;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    void FormCreate();
    bool FormCloseQuery();
    void FormClose();
    // The closing save: after it, no save writes either file again.
    void SaveForTheLastTime();
    // Closes the window once nothing nested is under way; tries again later
    // otherwise, answering an open modal box with its escape button.
    void CloseWhenSafe();
    void AddRow(SPostInfo& post);
    QTreeWidgetItem* SelectedRow() const;
    // Hidden into the tray, or minimised while there is no tray to come back from.
    void PutAway();
    bool TrayAvailable() const;
    void ShowTrayFrame(TrayAnimation::Images images, int index);
    // Shared by the own-reply commands: changes `expected` of the selected topic.
    void ChangeExpected(const std::function<uint8_t(uint8_t)>& change);
    std::string DataDir() const;

    CHintManager& hintManager_;
    NoticeHostRelay& noticeHost_;
    Environment environment_;
    KeychainCredentialStore keychain_;
    CredentialStore* store_;
    WatchState state_;
    SettingsGrid* settingsGrid_;
    TPostIdWnd* postIdWnd_ = nullptr;
    std::unique_ptr<ListenerControl> listener_;
    std::unique_ptr<TerminationSignals> terminationSignals_;
    bool started_ = false;
    bool exitRequested_ = false;
    bool exitQueued_ = false;
    bool closed_ = false;
    // Set when the display is gone: the listener's calls leave the widgets alone.
    std::atomic<bool> displayGone_{false};
};

}  // namespace vigilo
