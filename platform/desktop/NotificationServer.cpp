#include "platform/desktop/NotificationServer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>
#include <algorithm>
#include <optional>

namespace vigilo {

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kBus = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
// The key of the action a click on the notification's body chooses.
const QString kDefaultAction = QStringLiteral("default");
// Left to the server: it knows how long its notices stay.
constexpr int kServerExpiry = -1;

}  // namespace

const QString NotificationServer::kOpen = QStringLiteral("open");

QString EscapedBody(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

// The bus side: its slots are found by name, as QtDBus connects signals.
class NotificationServer::Connection : public QObject {
    Q_OBJECT

public:
    Connection(NotificationServer& owner, const Sources& sources,
               std::chrono::milliseconds answerWait)
        : owner_(owner),
          ownBus_(sources.bus == Sources::Bus::At),
          answerWait_(answerWait),
          bus_(Connect(sources)) {
        if (!connected()) return;
        // Another server (or the same one started again) may show other things.
        auto* watcher = new QDBusServiceWatcher(kNotifications, *bus_,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this] { capabilities_.reset(); });
        bus_->connect(kNotifications, kNotificationsPath, kNotifications,
                      QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
        bus_->connect(kNotifications, kNotificationsPath, kNotifications,
                      QStringLiteral("NotificationClosed"), this,
                      SLOT(NotificationClosed(uint, uint)));
    }

    ~Connection() override {
        if (ownBus_ && connected()) QDBusConnection::disconnectFromBus(bus_->name());
    }

    bool connected() const { return bus_ && bus_->isConnected(); }

    void Show(const Message& message, Shown shown) {
        if (!connected()) return shown(0);
        // One bound for the whole exchange, however many questions it takes.
        const QDeadlineTimer deadline(answerWait_);
        QDBusMessage has =
            QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("NameHasOwner"));
        has << kNotifications;
        Call(has, deadline, [this, message, shown, deadline](const QDBusMessage& reply) {
            if (!Answered(reply) || !reply.arguments().value(0).toBool()) return shown(0);
            if (capabilities_) return Notify(message, shown, deadline);
            QDBusMessage ask =
                QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications,
                                               QStringLiteral("GetCapabilities"));
            Call(ask, deadline, [this, message, shown, deadline](const QDBusMessage& reply) {
                if (!Answered(reply)) return shown(0);
                capabilities_ = reply.arguments().value(0).toStringList();
                Notify(message, shown, deadline);
            });
        });
    }

    void Close(uint32_t id) {
        if (!connected() || id == 0) return;
        QDBusMessage close =
            QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications,
                                           QStringLiteral("CloseNotification"));
        close << id;
        close.setAutoStartService(false);
        // A server that went meanwhile has closed it already.
        bus_->send(close);
    }

private slots:
    void ActionInvoked(uint id, const QString& action) {
        emit owner_.actionInvoked(id, action == kDefaultAction ? kOpen : action);
    }
    void NotificationClosed(uint id, uint) { emit owner_.closed(id); }

private:
    static std::optional<QDBusConnection> Connect(const Sources& sources) {
        if (sources.bus == Sources::Bus::None) return std::nullopt;
        if (sources.bus == Sources::Bus::Session) return QDBusConnection::sessionBus();
        // A name of its own, so that two servers never share a connection.
        return QDBusConnection::connectToBus(
            sources.address, QStringLiteral("vigilo-notifications-") +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    static bool Answered(const QDBusMessage& reply) {
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
    }

    bool Has(const QString& capability) const {
        return capabilities_ && capabilities_->contains(capability);
    }

    void Notify(const Message& message, const Shown& shown, const QDeadlineTimer& deadline) {
        QStringList actions;
        // The default action goes unlabelled: servers that show it as a
        // button as well (xfce4-notifyd) hide it then, instead of showing
        // the label twice.
        if (message.actions && Has(QStringLiteral("actions")))
            actions << kDefaultAction << QString() << kOpen << message.actionLabel;
        QVariantMap hints;
        if (!message.desktopEntry.isEmpty())
            hints.insert(QStringLiteral("desktop-entry"), message.desktopEntry);
        if (!message.category.isEmpty()) hints.insert(QStringLiteral("category"), message.category);
        const QString body =
            Has(QStringLiteral("body-markup")) ? EscapedBody(message.body) : message.body;
        QDBusMessage notify = QDBusMessage::createMethodCall(
            kNotifications, kNotificationsPath, kNotifications, QStringLiteral("Notify"));
        notify << message.appName << message.replaces << message.icon << message.summary << body
               << actions << hints << kServerExpiry;
        Call(notify, deadline, [shown](const QDBusMessage& reply) {
            shown(Answered(reply) ? reply.arguments().value(0).toUInt() : 0);
        });
    }

    // Asks without auto-start, within what is left of the deadline; a
    // timeout comes back as an error reply.
    void Call(QDBusMessage& message, const QDeadlineTimer& deadline,
              std::function<void(const QDBusMessage&)> answered) {
        message.setAutoStartService(false);
        const int wait = static_cast<int>(std::max<qint64>(1, deadline.remainingTime()));
        auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(message, wait), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [answered = std::move(answered)](QDBusPendingCallWatcher* call) {
                    call->deleteLater();
                    answered(call->reply());
                });
    }

    NotificationServer& owner_;
    bool ownBus_;
    std::chrono::milliseconds answerWait_;
    // None without a bus: then Qt D-Bus is not even started.
    std::optional<QDBusConnection> bus_;
    // Those of the server that owns the name now, once asked.
    std::optional<QStringList> capabilities_;
};

NotificationServer::NotificationServer(Sources sources, std::chrono::milliseconds answerWait,
                                       QObject* parent)
    : QObject(parent), connection_(std::make_unique<Connection>(*this, sources, answerWait)) {}

NotificationServer::~NotificationServer() = default;

void NotificationServer::Show(const Message& message, Shown shown) {
    connection_->Show(message, std::move(shown));
}

void NotificationServer::Close(uint32_t id) {
    connection_->Close(id);
}

bool NotificationServer::busConnected() const {
    return connection_->connected();
}

}  // namespace vigilo

#include "NotificationServer.moc"
