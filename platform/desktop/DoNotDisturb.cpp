#include "platform/desktop/DoNotDisturb.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QUuid>
#include <QVariantMap>
#include <optional>

#include "platform/desktop/GnomeBannerSetting.h"

namespace vigilo {

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kInhibited = QStringLiteral("Inhibited");
const QString kXfconf = QStringLiteral("org.xfce.Xfconf");
const QString kXfconfPath = QStringLiteral("/org/xfce/Xfconf");
const QString kXfconfChannel = QStringLiteral("xfce4-notifyd");
const QString kXfconfProperty = QStringLiteral("/do-not-disturb");
// Notices wait for the first answers; a service that hangs must not hold
// them for D-Bus's own 25 seconds.
constexpr int kAnswerWaitMs = 2000;

QVariant Unwrapped(QVariant value) {
    if (value.canConvert<QDBusVariant>()) return qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

}  // namespace

// The bus side: its slots are found by name, as QtDBus connects signals.
class DesktopDoNotDisturb::Listener : public QObject {
    Q_OBJECT

public:
    Listener(DesktopDoNotDisturb& owner, const Sources& sources)
        : owner_(owner), ownBus_(sources.bus != Sources::Bus::Session), bus_(Connect(sources)) {
        if (sources.gnome) banners_ = GnomeBannerSetting::Open([this] { Tell(); });
        if (!connected()) return;
        // A server that starts later, or ends, changes the answer.
        for (const QString& service : {kNotifications, kXfconf}) {
            auto* watcher = new QDBusServiceWatcher(service, *bus_,
                                                    QDBusServiceWatcher::WatchForOwnerChange, this);
            connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                    [this](const QString& name, const QString&, const QString& owner) {
                        ServiceChanged(name, !owner.isEmpty());
                    });
        }
        bus_->connect(kNotifications, kNotificationsPath, kProperties,
                      QStringLiteral("PropertiesChanged"), this,
                      SLOT(NotificationsChanged(QString, QVariantMap, QStringList)));
        bus_->connect(kXfconf, kXfconfPath, kXfconf, QStringLiteral("PropertyChanged"), this,
                      SLOT(XfconfChanged(QString, QString, QDBusVariant)));
        bus_->connect(kXfconf, kXfconfPath, kXfconf, QStringLiteral("PropertyRemoved"), this,
                      SLOT(XfconfRemoved(QString, QString)));
        AskInhibited();
        AskXfconf();
    }

    ~Listener() override {
        if (ownBus_ && connected()) QDBusConnection::disconnectFromBus(bus_->name());
    }

    State state() const {
        State s;
        s.notificationsInhibited = inhibited_;
        s.xfceDoNotDisturb = xfce_;
        s.bannersShown = !banners_ || banners_->bannersShown();
        return s;
    }
    bool settled() const { return asking_ == 0; }
    bool connected() const { return bus_ && bus_->isConnected(); }

private slots:
    void NotificationsChanged(const QString& interface, const QVariantMap& changed,
                              const QStringList& invalidated) {
        if (interface != kNotifications) return;
        if (changed.contains(kInhibited)) {
            ++inhibitedAsked_;  // an answer to an older question must not win
            Set(inhibited_, Unwrapped(changed.value(kInhibited)).toBool());
        } else if (invalidated.contains(kInhibited)) {
            AskInhibited();
        }
    }
    void XfconfChanged(const QString& channel, const QString& property, const QDBusVariant& value) {
        if (channel != kXfconfChannel || property != kXfconfProperty) return;
        ++xfconfAsked_;
        Set(xfce_, value.variant().toBool());
    }
    void XfconfRemoved(const QString& channel, const QString& property) {
        if (channel != kXfconfChannel || property != kXfconfProperty) return;
        ++xfconfAsked_;
        Set(xfce_, false);
    }

private:
    static std::optional<QDBusConnection> Connect(const Sources& sources) {
        if (sources.bus == Sources::Bus::None) return std::nullopt;
        if (sources.bus == Sources::Bus::Session) return QDBusConnection::sessionBus();
        // A name of its own, so that two watchers never share a connection.
        return QDBusConnection::connectToBus(
            sources.address,
            QStringLiteral("vigilo-quiet-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    void ServiceChanged(const QString& name, bool running) {
        if (name == kNotifications) {
            if (running) return AskInhibited();
            ++inhibitedAsked_;
            Set(inhibited_, false);
        } else if (name == kXfconf) {
            if (running) return AskXfconf();
            ++xfconfAsked_;
            Set(xfce_, false);
        }
    }

    void AskInhibited() {
        QDBusMessage get = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath,
                                                          kProperties, QStringLiteral("Get"));
        get << kNotifications << kInhibited;
        Ask(get, inhibitedAsked_, inhibited_);
    }

    void AskXfconf() {
        QDBusMessage get = QDBusMessage::createMethodCall(kXfconf, kXfconfPath, kXfconf,
                                                          QStringLiteral("GetProperty"));
        get << kXfconfChannel << kXfconfProperty;
        Ask(get, xfconfAsked_, xfce_);
    }

    // Asks without waiting and without starting the service; no answer (no
    // such service, no such property) is "no quiet asked for".
    void Ask(QDBusMessage& message, int& generation, bool& field) {
        message.setAutoStartService(false);
        const int asked = ++generation;
        ++asking_;
        auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(message, kAnswerWaitMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, asked, &generation, &field](QDBusPendingCallWatcher* call) {
                    call->deleteLater();
                    --asking_;
                    const QDBusMessage reply = call->reply();
                    if (asked == generation)
                        Set(field, reply.type() == QDBusMessage::ReplyMessage &&
                                       Unwrapped(reply.arguments().value(0)).toBool());
                    else if (settled())
                        Tell();
                });
    }

    void Set(bool& field, bool value) {
        const bool was = field;
        field = value;
        if (was != value || settled()) Tell();
    }

    void Tell() { emit owner_.changed(); }

    DesktopDoNotDisturb& owner_;
    bool ownBus_;
    // None without a bus: then Qt D-Bus is not even started.
    std::optional<QDBusConnection> bus_;
    std::unique_ptr<GnomeBannerSetting> banners_;
    bool inhibited_ = false;
    bool xfce_ = false;
    int inhibitedAsked_ = 0;
    int xfconfAsked_ = 0;
    int asking_ = 0;
};

DesktopDoNotDisturb::DesktopDoNotDisturb(Sources sources, QObject* parent)
    : QObject(parent), listener_(std::make_unique<Listener>(*this, sources)) {}

DesktopDoNotDisturb::~DesktopDoNotDisturb() = default;

DesktopDoNotDisturb::State DesktopDoNotDisturb::state() const {
    return listener_->state();
}

bool DesktopDoNotDisturb::settled() const {
    return listener_->settled();
}

bool DesktopDoNotDisturb::busConnected() const {
    return listener_->connected();
}

}  // namespace vigilo

#include "DoNotDisturb.moc"
