/*
 * Puts the icon, its hint and its menu in the system tray. The constructor builds the menu and
 * connects everything; frames then flow from the animation's signal to ShowTrayFrame, which sets
 * the icon. The unseen count, the status line and the outage line are kept as state, and ShowHint
 * rebuilds the whole hint from them. Clicks, exit and marking as seen only emit signals, so acting
 * on them is left to the receivers.
 */
#include "app/TrayIcon.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/AppPictures.h"
#include "app/UnseenTopics.h"

namespace vigilo {

namespace {

const char* const kTrayHint = "Щёлкните мышкой, чтобы открыть Vigilo";

}  // namespace

TrayIcon::TrayIcon(std::function<bool()> available, QObject* parent)
    : QObject(parent),
      available_(std::move(available)),
      ImageList1(AppPictures::attentionImages()),
      ImageList2(AppPictures::quietImages()),
      PopupMenu1(std::make_unique<QMenu>()) {
    setObjectName(QStringLiteral("TrayIcon2"));
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->setAccessibleName(QStringLiteral("Vigilo"));
    markAllSeenItem_ = PopupMenu1->addAction(QStringLiteral("Отметить все просмотренными"));
    markAllSeenItem_->setObjectName(QStringLiteral("markAllSeenItem"));
    startAtLoginItem_ = PopupMenu1->addAction(QStringLiteral("Запускать при входе в систему"));
    startAtLoginItem_->setObjectName(QStringLiteral("startAtLoginItem"));
    startAtLoginItem_->setCheckable(true);
    hideOverFullScreenItem_ =
        PopupMenu1->addAction(QStringLiteral("Не показывать поверх полноэкранных окон"));
    hideOverFullScreenItem_->setObjectName(QStringLiteral("hideOverFullScreenItem"));
    hideOverFullScreenItem_->setCheckable(true);
    soundItem_ = PopupMenu1->addAction(QStringLiteral("Звук при уведомлении"));
    soundItem_->setObjectName(QStringLiteral("soundItem"));
    soundItem_->setCheckable(true);
    quietMenu_ = PopupMenu1->addMenu(QStringLiteral("Не беспокоить"));
    quietMenu_->setObjectName(QStringLiteral("quietMenu"));
    quietHourItem_ = quietMenu_->addAction(QStringLiteral("на 1 час"));
    quietHourItem_->setObjectName(QStringLiteral("quietHourItem"));
    quietMorningItem_ = quietMenu_->addAction(QStringLiteral("до утра"));
    quietMorningItem_->setObjectName(QStringLiteral("quietMorningItem"));
    quietOffItem_ = quietMenu_->addAction(QStringLiteral("Выключить"));
    quietOffItem_->setObjectName(QStringLiteral("quietOffItem"));
    desktopNoticesItem_ = PopupMenu1->addAction(QStringLiteral("Уведомления рабочего стола"));
    desktopNoticesItem_->setObjectName(QStringLiteral("desktopNoticesItem"));
    desktopNoticesItem_->setCheckable(true);
    tellOutageItem_ = PopupMenu1->addAction(QStringLiteral("Сообщать о потере связи"));
    tellOutageItem_->setObjectName(QStringLiteral("tellOutageItem"));
    tellOutageItem_->setCheckable(true);
    screenMenu_ = PopupMenu1->addMenu(QStringLiteral("Экран для уведомлений"));
    screenMenu_->setObjectName(QStringLiteral("screenMenu"));
    PopupMenu1->addSeparator();
    N1 = PopupMenu1->addAction(QStringLiteral("Выход"));
    N1->setObjectName(QStringLiteral("N1"));

    // The quiet count comes first, and it belongs to ImageList2: the lists' numbers run opposite
    // to the arguments.
    trayAnimation = new TrayAnimation(static_cast<int>(ImageList2.size()),
                                      static_cast<int>(ImageList1.size()), this);
    TrayIcon2 = new QSystemTrayIcon(this);
    TrayIcon2->setToolTip(QString::fromUtf8(kTrayHint));
    TrayIcon2->setContextMenu(PopupMenu1.get());
    // The animation emits nothing until its first switch, so the starting image is set by hand.
    ShowTrayFrame(TrayAnimation::Images::Quiet, 0);

    connect(N1, &QAction::triggered, this, &TrayIcon::exitRequested);
    connect(markAllSeenItem_, &QAction::triggered, this, &TrayIcon::markAllSeenRequested);
    // The reason is not filtered: a left, middle or right click each leads to activated().
    connect(TrayIcon2, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // For a right click Qt has opened the menu already, before it
                // tells of the click (not so where the desktop's tray shows
                // the menu itself).
                const bool menuOpen = reason == QSystemTrayIcon::Context && PopupMenu1->isVisible();
                // The menu's visibility is read before this call, since a window brought forward
                // by the signal may close the menu.
                TrayIcon2MouseUp();
                if (menuOpen) KeepMenuOnTop();
            });
    connect(trayAnimation, &TrayAnimation::frameChanged, this, &TrayIcon::ShowTrayFrame);
}

// The menu is a member and is destroyed before QObject's destructor deletes the icon, a child
// object. Without the reset the icon would outlive the menu it was given.
TrayIcon::~TrayIcon() {
    // The menu goes before the icon that shows it.
    TrayIcon2->setContextMenu(nullptr);
}

bool TrayIcon::available() const {
    return available_ ? available_() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setStatusLine(const QString& line) {
    statusLine_ = line;
    ShowHint();
}

void TrayIcon::setOutageLine(const QString& line) {
    outageLine_ = line;
    ShowHint();
}

void TrayIcon::setUnseenTopics(int topics) {
    if (topics == unseenTopics_) return;
    unseenTopics_ = topics;
    ShowHint();
}

void TrayIcon::ShowHint() {
    QString hint = QString::fromUtf8(kTrayHint);
    // The order here is the order in the hint, and empty lines add no line break. With 3 unseen
    // topics, no status line and an outage line, the hint has three lines: the fixed text, the
    // topics, the outage.
    for (const QString& line : {UnseenTopicsLine(unseenTopics_), statusLine_, outageLine_})
        if (!line.isEmpty()) hint += QLatin1Char('\n') + line;
    TrayIcon2->setToolTip(hint);
}

QString TrayIcon::toolTip() const {
    return TrayIcon2->toolTip();
}

void TrayIcon::Show() {
    TrayIcon2->show();
}

void TrayIcon::Hide() {
    TrayIcon2->hide();
}

void TrayIcon::Follow(bool allSeen) {
    trayAnimation->Follow(allSeen);
}

void TrayIcon::TrayIcon2MouseUp() {
    emit activated();
}

void TrayIcon::KeepMenuOnTop() {
    // The window that came forward meanwhile closed the menu (a window that
    // was hidden) or covers it (with no window manager to keep menus above).
    if (PopupMenu1->isVisible())
        PopupMenu1->raise();
    else
        PopupMenu1->popup(QCursor::pos());
}

void TrayIcon::WaitForTray(std::chrono::milliseconds limit) {
    // With a tray already there no timer is started, and noTrayCame is not emitted.
    if (available()) return;
    // Qt says nothing when a tray appears: ask now and then.
    constexpr std::chrono::milliseconds kLookAgain{250};
    // A repeated call replaces the earlier wait, so two timers never report separately; on the
    // first call the pointer is null and the delete does nothing.
    delete trayWait_;
    trayWait_ = new QTimer(this);
    trayWait_->setInterval(kLookAgain);
    // A steady clock keeps the deadline unmoved when the system time is changed. The deadline is
    // looked at only on a tick: a limit of 600 ms gives up at about 750 ms, the third tick.
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    connect(trayWait_, &QTimer::timeout, this, [this, giveUp] {
        // The tray is asked for before the deadline is compared, so one that appeared just before
        // the last tick still counts.
        if (available()) {
            trayWait_->stop();
        } else if (std::chrono::steady_clock::now() >= giveUp) {
            trayWait_->stop();
            emit noTrayCame();
        }
    });
    trayWait_->start();
}

void TrayIcon::ShowTrayFrame(TrayAnimation::Images images, int index) {
    const QList<QIcon>& list = images == TrayAnimation::Images::Quiet ? ImageList2 : ImageList1;
    // An empty list counts as one image in the animation, so index 0 can arrive with nothing to
    // show; the icon then keeps its image.
    if (index >= 0 && index < list.size()) TrayIcon2->setIcon(list[index]);
}

}  // namespace vigilo
