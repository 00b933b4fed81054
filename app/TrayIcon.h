#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QIcon>
#include <QList>
#include <QObject>

#include "app/TrayAnimation.h"

class QAction;
class QTimer;
class QMenu;
class QSystemTrayIcon;

namespace vigilo {

// The program's icon in the system tray: its two image lists and the
// attention animation, its hint and its menu ("Отметить все просмотренными",
// "Запускать при входе в систему", "Не показывать поверх полноэкранных окон",
// "Звук при уведомлении", the submenu "Не беспокоить", "Уведомления рабочего
// стола", "Сообщать о потере связи", the submenu "Экран для уведомлений",
// "Выход"), and the
// decision whether there is a tray at all. A click asks for the window; the
// menu's items reach the window and the program's life through signals.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    // `available` says whether the desktop has a tray now; unset, Qt is asked.
    explicit TrayIcon(std::function<bool()> available = {}, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Whether a tray icon can bring the window back now. Without one the
    // window keeps its taskbar button and "Выход" moves to the window's menu.
    bool available() const;
    void Show();
    void Hide();
    // Quiet once every topic has been seen, the attention animation otherwise.
    void Follow(bool allSeen);
    // The release of a mouse button over the icon; Qt opens the menu itself
    // for the right button, and it stays above the window brought forward.
    void TrayIcon2MouseUp();
    // A session whose panel starts after its programs has no tray yet: look
    // for one until `limit`, then say that none came (noTrayCame). The icon
    // docks by itself once a tray is there.
    void WaitForTray(std::chrono::milliseconds limit);

    // The commands the menu carries besides "Выход"; a window without a tray
    // offers the same actions in its own menu.
    QAction& markAllSeenItem() const { return *markAllSeenItem_; }
    QAction& startAtLoginItem() const { return *startAtLoginItem_; }
    // The notices' preferences: two checkable items and "Не беспокоить" with
    // "на 1 час", "до утра" and "Выключить".
    QAction& hideOverFullScreenItem() const { return *hideOverFullScreenItem_; }
    QAction& soundItem() const { return *soundItem_; }
    QMenu& quietMenu() const { return *quietMenu_; }
    QAction& quietHourItem() const { return *quietHourItem_; }
    QAction& quietMorningItem() const { return *quietMorningItem_; }
    QAction& quietOffItem() const { return *quietOffItem_; }
    // Checked: notices go to the desktop's notification centre, not the cards.
    QAction& desktopNoticesItem() const { return *desktopNoticesItem_; }
    // Checked: a notice when the checker has not answered for three passes,
    // and one when it answers again.
    QAction& tellOutageItem() const { return *tellOutageItem_; }
    // "Экран для уведомлений": its items are made by whoever keeps the choice.
    QMenu& screenMenu() const { return *screenMenu_; }
    // A second line under the icon's hint ("Не беспокоить до 14:30"); empty: none.
    void setStatusLine(const QString& line);
    // A line under those about the checker ("Форум не отвечает с 14:02"); empty: none.
    void setOutageLine(const QString& line);
    // How many topics have unseen replies, told in the hint above the status
    // line ("Новые ответы в 3 темах"); none for 0.
    void setUnseenTopics(int topics);
    QString toolTip() const;

    QSystemTrayIcon& icon() const { return *TrayIcon2; }
    QMenu& menu() const { return *PopupMenu1; }
    const TrayAnimation& animation() const { return *trayAnimation; }
    TrayAnimation& animation() { return *trayAnimation; }
    const QList<QIcon>& attentionImages() const { return ImageList1; }
    const QList<QIcon>& quietImages() const { return ImageList2; }

signals:
    void activated();  // the window is wanted
    void exitRequested();
    void markAllSeenRequested();
    void noTrayCame();

private:
    void ShowTrayFrame(TrayAnimation::Images images, int index);
    // The menu a right click opened, above the window the click brought forward.
    void KeepMenuOnTop();
    void ShowHint();

    std::function<bool()> available_;
    QAction* markAllSeenItem_;
    QAction* startAtLoginItem_;
    QAction* hideOverFullScreenItem_;
    QAction* soundItem_;
    QMenu* quietMenu_;
    QAction* quietHourItem_;
    QAction* quietMorningItem_;
    QAction* quietOffItem_;
    QAction* desktopNoticesItem_;
    QAction* tellOutageItem_;
    QMenu* screenMenu_;
    QTimer* trayWait_ = nullptr;
    QString statusLine_;
    QString outageLine_;
    int unseenTopics_ = 0;
    QList<QIcon> ImageList1;  // attention
    QList<QIcon> ImageList2;  // quiet
    std::unique_ptr<QMenu> PopupMenu1;
    QAction* N1;
    TrayAnimation* trayAnimation;
    QSystemTrayIcon* TrayIcon2;
};

}  // namespace vigilo
