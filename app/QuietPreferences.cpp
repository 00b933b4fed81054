/*
 * Connects the tray menu's items to the stored preferences and keeps the menu showing what is
 * stored. A setter copies the current values, alters one of them and hands the copy to Change,
 * which stores it, refreshes the menu through Show and then emits changed. Forcing desktop notices
 * is the exception: it sets a flag beside the store. The time comes from one clock function, and a
 * single-shot timer, set again by Show, brings the menu up to date when the quiet ends.
 */
#include "app/QuietPreferences.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <algorithm>

#include "app/TrayIcon.h"
#include "notices/NoticeGate.h"
#include "platform/Warning.h"

namespace vigilo {

namespace {

void Warn(const std::string& line) {
    WriteWarning(line);
}

// QTimer takes an int of milliseconds; a far end is looked at again hourly.
constexpr qint64 kLongestWaitMs = 3600 * 1000;

}  // namespace

// The store's constructor argument calls clock_, so clock_ must stay declared before store_ in the
// class.
QuietPreferences::QuietPreferences(TrayIcon& tray, const std::string& dir,
                                   std::function<QDateTime()> clock, QObject* parent)
    : QObject(parent),
      tray_(tray),
      clock_(clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); }),
      store_(dir, &Warn, clock_().toSecsSinceEpoch()) {
    quietEnd_.setSingleShot(true);
    // A timeout may come before the end, because waits are capped at an hour and a coarse QTimer
    // can fire early. Show then sets the timer again, and changed is emitted only once the quiet
    // is over: with three hours left, the wakes after one and two hours emit nothing.
    connect(&quietEnd_, &QTimer::timeout, this, [this] {
        Show();
        if (!quiet()) emit changed();
    });
    // These use triggered, not toggled: setChecked in Show doesn't emit triggered, so refreshing
    // the menu never calls back into the setters.
    connect(&tray_.hideOverFullScreenItem(), &QAction::triggered, this,
            &QuietPreferences::setHideOverFullScreen);
    connect(&tray_.soundItem(), &QAction::triggered, this, &QuietPreferences::setSound);
    connect(&tray_.desktopNoticesItem(), &QAction::triggered, this,
            &QuietPreferences::setDesktopNotices);
    connect(&tray_.tellOutageItem(), &QAction::triggered, this, &QuietPreferences::setTellOutage);
    connect(&tray_.quietHourItem(), &QAction::triggered, this,
            [this] { BeQuiet(QuietChoice::OneHour); });
    connect(&tray_.quietMorningItem(), &QAction::triggered, this,
            [this] { BeQuiet(QuietChoice::UntilMorning); });
    connect(&tray_.quietOffItem(), &QAction::triggered, this, &QuietPreferences::EndQuiet);
    // The tray's line may have gone stale while the menu was closed.
    connect(&tray_.menu(), &QMenu::aboutToShow, this, &QuietPreferences::Show);
    // Monitors come and go while the program runs.
    connect(&tray_.screenMenu(), &QMenu::aboutToShow, this, &QuietPreferences::FillScreenMenu);
    // Filled before Show, which checks the screen items by their data. Show also starts the timer
    // if the stored quiet is still running.
    FillScreenMenu();
    Show();
}

QDateTime QuietPreferences::now() const {
    return clock_();
}

bool QuietPreferences::quiet() const {
    return QuietTimeRuns(values().quietUntil, now().toSecsSinceEpoch());
}

void QuietPreferences::setHideOverFullScreen(bool on) {
    Preferences values = store_.values();
    values.hideOverFullScreen = on;
    Change(values);
}

void QuietPreferences::setSound(bool on) {
    Preferences values = store_.values();
    values.sound = on;
    Change(values);
}

void QuietPreferences::setDesktopNotices(bool on) {
    Preferences values = store_.values();
    values.style = on ? NoticeStyle::Desktop : NoticeStyle::Card;
    Change(values);
}

void QuietPreferences::setTellOutage(bool on) {
    Preferences values = store_.values();
    values.tellOutage = on;
    Change(values);
}

// The stored style is left as it was, so the user's choice isn't overwritten; the flag lasts as
// long as this object.
void QuietPreferences::ForceDesktopNotices() {
    desktopForced_ = true;
    Show();
    emit changed();
}

bool QuietPreferences::desktopNotices() const {
    return desktopForced_ || values().style == NoticeStyle::Desktop;
}

void QuietPreferences::setMuted(const TopicKey& topic, bool on) {
    // Without a real change nothing is stored and changed isn't emitted.
    if (muted(topic) == on) return;
    Preferences values = store_.values();
    if (on)
        values.muted.insert(topic);
    else
        values.muted.erase(topic);
    Change(values);
}

// A new choice replaces the end instead of extending it: an hour chosen at 14:20 and again at
// 14:50 ends at 15:50.
void QuietPreferences::BeQuiet(QuietChoice choice) {
    Preferences values = store_.values();
    values.quietUntil = QuietEnd(choice, now()).toSecsSinceEpoch();
    Change(values);
}

void QuietPreferences::EndQuiet() {
    Preferences values = store_.values();
    // Zero stands for no quiet; Show then stops the timer and disables the item that ends the
    // quiet.
    values.quietUntil = 0;
    Change(values);
}

void QuietPreferences::setScreen(const std::string& choice) {
    Preferences values = store_.values();
    values.screen = choice;
    Change(values);
}

void QuietPreferences::FillScreenMenu() {
    QMenu& menu = tray_.screenMenu();
    menu.clear();
    // QMenu::clear removes the actions but not the group, a child of the menu, so old groups would
    // pile up with each opening.
    for (QActionGroup* group : menu.findChildren<QActionGroup*>()) delete group;
    auto* group = new QActionGroup(&menu);
    const std::string& chosen = store_.values().screen;
    const auto add = [&](const QString& text, const std::string& choice) {
        QAction* item = menu.addAction(text);
        item->setCheckable(true);
        item->setChecked(choice == chosen);
        // Show compares this data with the stored choice, since the visible text also carries the
        // size or a note.
        item->setData(QString::fromStdString(choice));
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, choice] { setScreen(choice); });
    };
    add(QStringLiteral("Основной"), kPrimaryScreen);
    add(QStringLiteral("Под указателем мыши"), kPointerScreen);
    menu.addSeparator();
    bool chosenThere = chosen == kPrimaryScreen || chosen == kPointerScreen;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const std::string name = screen->name().toStdString();
        // A screen without a name, or named like one of the two fixed choices, couldn't be told
        // apart once stored.
        if (name.empty() || name == kPrimaryScreen || name == kPointerScreen) continue;
        const QRect area = screen->geometry();
        add(QStringLiteral("%1 (%2×%3)").arg(screen->name()).arg(area.width()).arg(area.height()),
            name);
        chosenThere = chosenThere || name == chosen;
    }
    // Notices go to the primary screen meanwhile; the choice holds for its return.
    if (!chosenThere)
        add(QStringLiteral("%1 (не подключён)").arg(QString::fromStdString(chosen)), chosen);
}

// The store comes first because Show, and whoever hears changed, read the values back from it.
void QuietPreferences::Change(const Preferences& values) {
    store_.Change(values);
    Show();
    emit changed();
}

void QuietPreferences::Show() {
    const Preferences& values = store_.values();
    tray_.hideOverFullScreenItem().setChecked(values.hideOverFullScreen);
    tray_.soundItem().setChecked(values.sound);
    tray_.desktopNoticesItem().setChecked(desktopNotices());
    tray_.desktopNoticesItem().setEnabled(!desktopForced_);
    tray_.tellOutageItem().setChecked(values.tellOutage);
    // Only the checks: the items are made anew as the submenu opens, never
    // while one of them is being triggered.
    for (QAction* item : tray_.screenMenu().actions())
        if (item->isCheckable())
            item->setChecked(item->data().toString().toStdString() == values.screen);
    const QDateTime at = now();
    const bool quietNow = quiet();
    tray_.quietOffItem().setEnabled(quietNow);
    const QDateTime end = QDateTime::fromSecsSinceEpoch(values.quietUntil);
    const QString line = quietNow ? QuietLine(end, at) : QString();
    tray_.setStatusLine(line);
    // Without a tray there is no hint: the submenu's title tells the end.
    tray_.quietMenu().setTitle(line.isEmpty() ? QStringLiteral("Не беспокоить") : line);
    if (quietNow) {
        // An end 90 minutes off gives 5400000 ms, cut to 3600000; the next round waits the
        // remaining 1800000. Starting a running timer replaces its earlier wait.
        const qint64 left = std::clamp<qint64>(at.msecsTo(end), 0, kLongestWaitMs);
        quietEnd_.start(static_cast<int>(left));
    } else {
        quietEnd_.stop();
    }
}

}  // namespace vigilo
