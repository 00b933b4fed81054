#pragma once

#include <memory>

#include <QObject>
#include <QString>

namespace vigilo {

// The desktop's Do Not Disturb, wherever the desktop keeps it:
// - the Inhibited property of org.freedesktop.Notifications on the session
//   bus (KDE Plasma and other notification servers), followed through
//   PropertiesChanged;
// - GNOME's show-banners switched off;
// - Xfce's xfce4-notifyd channel, property /do-not-disturb, through xfconf's
//   D-Bus service when it runs.
// Every question on the bus goes without auto-start, so that asking never
// starts a notification server or xfconfd. Without a session bus, or without
// such a service or schema, nothing asks for quiet. User-interface thread.
class DesktopDoNotDisturb : public QObject {
    Q_OBJECT

public:
    struct State {
        bool notificationsInhibited = false;
        bool bannersShown = true;
        bool xfceDoNotDisturb = false;
    };

    // Where to look: the program looks at the session bus and GNOME's
    // settings; tests give a bus of their own, or none.
    struct Sources {
        enum class Bus { Session, None, At } bus = Bus::Session;
        QString address;  // for Bus::At
        bool gnome = true;
    };

    explicit DesktopDoNotDisturb(Sources sources, QObject* parent = nullptr);
    ~DesktopDoNotDisturb() override;

    State state() const;
    // Whether the answers to the questions asked so far have all come.
    bool settled() const;
    bool busConnected() const;

signals:
    void changed();

private:
    class Listener;
    std::unique_ptr<Listener> listener_;
};

}  // namespace vigilo
