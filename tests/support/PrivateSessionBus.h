#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace vigilo::test {

// A session bus of the test's own (dbus-daemon in a temporary folder), so
// that no desktop service of whoever runs the tests answers. Each name in
// `watched` gets an activation file that only leaves a mark: a program that
// asks for such a name with auto-start would start it, and Activated tells.
class PrivateSessionBus {
public:
    // Each name in `hanging` is activatable too, but its program leaves the
    // mark and then sleeps without ever taking the name, so that whoever
    // asked with auto-start waits out D-Bus's own limit.
    explicit PrivateSessionBus(const std::vector<std::string>& watched = {},
                               const std::vector<std::string>& hanging = {});
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return address_; }
    std::map<std::string, std::string> environment() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", address_}};
    }
    // Whether the bus ever started the program of a watched name.
    bool Activated(const std::string& name) const;
    // dbus-send with these arguments on this bus, waiting for the reply; false
    // when it failed.
    bool Send(const std::vector<std::string>& arguments) const;

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

// Stands in for a desktop's notification server (org.freedesktop.Notifications
// with its Inhibited property) and for xfconf (org.xfce.Xfconf), on a bus.
// Started by the test, never by the bus.
class DesktopStandIn {
public:
    // `inhibited`: Inhibited is already true when the stand-in comes up.
    explicit DesktopStandIn(const PrivateSessionBus& bus, bool inhibited = false);
    ~DesktopStandIn();
    DesktopStandIn(const DesktopStandIn&) = delete;
    DesktopStandIn& operator=(const DesktopStandIn&) = delete;

    // Both names are owned (false when the stand-in did not come up).
    bool ready() const { return ready_; }
    // Changes Inhibited and says so with PropertiesChanged.
    bool SetInhibited(bool inhibited) const;
    // xfce4-notifyd's /do-not-disturb: set (PropertyChanged) or reset (PropertyRemoved).
    bool SetXfceDoNotDisturb(bool on) const;
    bool ResetXfceDoNotDisturb() const;
    // Ends the stand-in; its names go from the bus.
    void Stop();

private:
    const PrivateSessionBus& bus_;
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// A service on a bus that owns `name` and takes every call made to it without
// ever answering, as a keyring waiting for an unlock prompt nobody sees.
class SilentService {
public:
    SilentService(const PrivateSessionBus& bus, const std::string& name);
    ~SilentService();
    SilentService(const SilentService&) = delete;
    SilentService& operator=(const SilentService&) = delete;

    // The name is owned (false when the service did not come up).
    bool ready() const { return ready_; }
    // How many calls it has taken so far.
    int callsTaken() const;

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// A notification server gone wrong: owns org.freedesktop.Notifications,
// never answers a call (Get included) and, when asked, floods the bus with
// PropertiesChanged about Inhibited (notification-flood.py).
class NotificationFlood {
public:
    explicit NotificationFlood(const PrivateSessionBus& bus);
    ~NotificationFlood();
    NotificationFlood(const NotificationFlood&) = delete;
    NotificationFlood& operator=(const NotificationFlood&) = delete;

    bool ready() const { return ready_; }
    enum class Kind { InhibitedTrue, InhibitedInvalidated };
    // Starts sending up to `count` signals for at most `seconds`; false when
    // the flooder did not take the order.
    bool Start(Kind kind, int count, double seconds) const;
    // How many were sent, once the flood is over; nullopt while it goes on.
    std::optional<int> sent() const;
    // How many Get calls it has taken (and left unanswered) so far.
    int getsTaken() const;

private:
    const PrivateSessionBus& bus_;
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// A notification server of the test's own (notification-stand-in.py) that
// announces only the capabilities it is given and records every call it
// takes. Started by the test, never by the bus.
class NotificationStandIn {
public:
    // `capabilities`: comma-separated, e.g. "actions,body-markup"; "" for none.
    NotificationStandIn(const PrivateSessionBus& bus, const std::string& capabilities);
    ~NotificationStandIn();
    NotificationStandIn(const NotificationStandIn&) = delete;
    NotificationStandIn& operator=(const NotificationStandIn&) = delete;

    bool ready() const { return ready_; }
    // The calls taken so far, in order, each a JSON object ("call": "Notify"
    // with every argument, or "CloseNotification" with its "id").
    std::vector<std::string> Calls() const;
    // Says that the user chose an action of notification `id`.
    bool InvokeAction(uint32_t id, const std::string& key) const;

private:
    const PrivateSessionBus& bus_;
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// Stands in for logind (org.freedesktop.login1, logind-stand-in.py): says
// PrepareForSleep when the test asks. Started by the test, never by the bus.
class LogindStandIn {
public:
    explicit LogindStandIn(const PrivateSessionBus& bus);
    ~LogindStandIn();
    LogindStandIn(const LogindStandIn&) = delete;
    LogindStandIn& operator=(const LogindStandIn&) = delete;

    bool ready() const { return ready_; }
    // Emits PrepareForSleep(start): true before a sleep, false after it.
    bool PrepareForSleep(bool start) const;

private:
    const PrivateSessionBus& bus_;
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// Stands in for NetworkManager (network-manager-stand-in.py) as far as Qt's
// networkmanager backend reads it: its State, changed by the test.
class NetworkManagerStandIn {
public:
    // NetworkManager's states: no network, connecting, and connected to the Internet.
    static constexpr uint32_t kDisconnected = 20;
    static constexpr uint32_t kConnecting = 40;
    static constexpr uint32_t kConnectedGlobal = 70;

    NetworkManagerStandIn(const PrivateSessionBus& bus, uint32_t state);
    ~NetworkManagerStandIn();
    NetworkManagerStandIn(const NetworkManagerStandIn&) = delete;
    NetworkManagerStandIn& operator=(const NetworkManagerStandIn&) = delete;

    bool ready() const { return ready_; }
    // Changes State and says so with PropertiesChanged.
    bool SetState(uint32_t state) const;

private:
    const PrivateSessionBus& bus_;
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// Debian's dunst on a bus and an X server of the test's own, with markup on
// and a rule that shows a notification's desktop-entry hint in its text as
// "entry=NAME|", so that the history tells it. dunstctl reads its state.
class Dunst {
public:
    Dunst(const PrivateSessionBus& bus, const std::string& display);
    ~Dunst();
    Dunst(const Dunst&) = delete;
    Dunst& operator=(const Dunst&) = delete;

    // It owns org.freedesktop.Notifications.
    bool ready() const { return ready_; }
    // Notifications on the screen and waiting for room; -1 when unknown.
    int Shown() const;
    // The first notification on the screen does its default action.
    bool DefaultAction() const;
    // Closes all that are shown (into the history).
    bool CloseAll() const;
    // `dunstctl history` as printed (JSON), newest first.
    std::string History() const;
    void Stop();

private:
    std::optional<std::string> Control(const std::vector<std::string>& arguments) const;

    const PrivateSessionBus& bus_;
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

}  // namespace vigilo::test
