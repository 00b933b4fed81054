#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

namespace vigilo {

// The desktop's notification server (org.freedesktop.Notifications) on the
// session bus. Every call goes without auto-start and only after the bus has
// said that the name has an owner, so that asking never starts a server.
// Nothing waits: each notification's answer comes later, from the event
// loop, within a bound. User-interface thread.
class NotificationServer : public QObject {
    Q_OBJECT

public:
    // Where the server is looked for: the program looks at the session bus;
    // tests give a bus of their own, or none.
    struct Sources {
        enum class Bus { Session, None, At } bus = Bus::Session;
        QString address;  // for Bus::At
    };

    struct Message {
        QString appName;
        QString icon;  // an icon theme's name
        QString summary;
        // Plain text; escaped where the server reads the body as markup.
        QString body;
        QString desktopEntry;  // the .desktop file's name without ".desktop"
        QString category;
        // Sent only to a server that shows actions: the default action (a
        // click on the notification) and a button of this label; either
        // comes back as kOpen.
        bool actions = false;
        QString actionLabel;
        // The server's id of a notification this one replaces; 0: none.
        uint32_t replaces = 0;
    };

    // The action either of a message's actions comes back as.
    static const QString kOpen;

    // The server's id of the notification it shows; 0: no server took it
    // (none owns the name, it failed, or it did not answer in time).
    using Shown = std::function<void(uint32_t id)>;

    explicit NotificationServer(Sources sources,
                                std::chrono::milliseconds answerWait = std::chrono::seconds(2),
                                QObject* parent = nullptr);
    ~NotificationServer() override;

    // Asks the server to show the message; `shown` is called once, within
    // answerWait of this call (or at once without a bus), unless this object
    // goes first.
    void Show(const Message& message, Shown shown);
    // Withdraws a notification shown before; nothing waits for the answer.
    void Close(uint32_t id);
    bool busConnected() const;

signals:
    // The user chose an action of a notification (kOpen for ours).
    void actionInvoked(uint32_t id, const QString& action);
    // The notification left the server: expired, dismissed, closed.
    void closed(uint32_t id);

private:
    class Connection;
    std::unique_ptr<Connection> connection_;
};

// `text` with &, < and > written as entities, for a body read as markup.
QString EscapedBody(const QString& text);

}  // namespace vigilo
