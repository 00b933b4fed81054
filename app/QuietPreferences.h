#pragma once

#include <functional>
#include <string>

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include "app/QuietTime.h"
#include "watch/PreferencesFile.h"

namespace vigilo {

class TrayIcon;

// The notices' preferences as the tray menu (and the window's menu without a
// tray) shows and changes them, kept in vigilo.ini: "Не показывать поверх
// полноэкранных окон", "Звук при уведомлении", "Не беспокоить", whose end
// the tray's hint tells, "Уведомления рабочего стола", "Сообщать о потере
// связи" and "Экран для уведомлений"; also the topics a row's "Без
// уведомлений" has muted. A preference whose file cannot be
// written still holds for the run; stderr hears of it once.
class QuietPreferences : public QObject {
    Q_OBJECT

public:
    // `clock` gives the local time now; unset: the system's.
    QuietPreferences(TrayIcon& tray, const std::string& dir, std::function<QDateTime()> clock = {},
                     QObject* parent = nullptr);

    const Preferences& values() const { return store_.values(); }
    QDateTime now() const;
    // Whether the user's own "Не беспокоить" holds now.
    bool quiet() const;

    void setHideOverFullScreen(bool on);
    void setSound(bool on);
    void setDesktopNotices(bool on);
    void setTellOutage(bool on);
    // No cards can be placed: the desktop shows the notices whatever is
    // chosen, and its item stays checked and cannot be changed.
    void ForceDesktopNotices();
    // Whether notices go to the desktop's notification centre now.
    bool desktopNotices() const;
    // "Без уведомлений" of one topic; kept in vigilo.ini.
    bool muted(const TopicKey& topic) const { return values().muted.count(topic) > 0; }
    void setMuted(const TopicKey& topic, bool on);
    // kPrimaryScreen, kPointerScreen or a screen's name; the next notice's
    // column is laid out there.
    void setScreen(const std::string& choice);
    void BeQuiet(QuietChoice choice);
    void EndQuiet();

signals:
    // A preference changed, or the user's quiet came to its end.
    void changed();

private:
    void Change(const Preferences& values);
    // The menu's checks, "Выключить", the tray's line and the timer for the
    // quiet's end, as the values are now.
    void Show();
    // The screen submenu anew: the two choices, then the screens there are now,
    // and a chosen screen that is gone, marked so.
    void FillScreenMenu();

    TrayIcon& tray_;
    std::function<QDateTime()> clock_;
    PreferencesStore store_;
    QTimer quietEnd_;
    bool desktopForced_ = false;
};

}  // namespace vigilo
