#include "platform/desktop/DoNotDisturb.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>
#include <algorithm>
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
// Each change makes the notice gate look again, the X server included: a
// service that signals thousands of times a second must not make it look
// thousands of times.
constexpr qint64 kTellGapMs = 100;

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
        tell_.setSingleShot(true);
        connect(&tell_, &QTimer::timeout, this, [this] {
            told_.start();
            emit owner_.changed();
        });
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
        s.notificationsInhibited = inhibited_.value;
        s.xfceDoNotDisturb = xfce_.value;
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
            ++inhibited_.generation;  // an answer to an older question must not win
            Set(inhibited_, Unwrapped(changed.value(kInhibited)).toBool());
        } else if (invalidated.contains(kInhibited)) {
            AskInhibited();
        }
    }
    void XfconfChanged(const QString& channel, const QString& property, const QDBusVariant& value) {
        if (channel != kXfconfChannel || property != kXfconfProperty) return;
        ++xfce_.generation;
        Set(xfce_, value.variant().toBool());
    }
    void XfconfRemoved(const QString& channel, const QString& property) {
        if (channel != kXfconfChannel || property != kXfconfProperty) return;
        ++xfce_.generation;
        Set(xfce_, false);
    }

private:
    // What one property is known to be, and the question about it.
    struct Property {
        bool value = false;
        int generation = 0;
        // At most one question on the bus at a time: more invalidations
        // while it waits ask once more when it ends.
        bool inFlight = false;
        bool askAgain = false;
        // The last question got no answer in time: until the service
        // answers again, its questions do not hold notices.
        bool silent = false;
    };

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
            ++inhibited_.generation;
            Set(inhibited_, false);
        } else if (name == kXfconf) {
            if (running) return AskXfconf();
            ++xfce_.generation;
            Set(xfce_, false);
        }
    }

    void AskInhibited() {
        QDBusMessage get = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath,
                                                          kProperties, QStringLiteral("Get"));
        get << kNotifications << kInhibited;
        Ask(get, inhibited_);
    }

    void AskXfconf() {
        QDBusMessage get = QDBusMessage::createMethodCall(kXfconf, kXfconfPath, kXfconf,
                                                          QStringLiteral("GetProperty"));
        get << kXfconfChannel << kXfconfProperty;
        Ask(get, xfce_);
    }

    // Asks without waiting and without starting the service; no answer (no
    // such service, no such property) is "no quiet asked for".
    void Ask(QDBusMessage& message, Property& property) {
        if (property.inFlight) {
            property.askAgain = true;
            return;
        }
        message.setAutoStartService(false);
        const int asked = ++property.generation;
        property.inFlight = true;
        const bool holds = !property.silent;
        if (holds) ++asking_;
        auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(message, kAnswerWaitMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, asked, holds, message, &property](QDBusPendingCallWatcher* call) {
                    call->deleteLater();
                    property.inFlight = false;
                    if (holds) --asking_;
                    const QDBusMessage reply = call->reply();
                    property.silent =
                        reply.type() == QDBusMessage::ErrorMessage &&
                        (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                         reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"));
                    const bool answered = asked == property.generation;
                    if (answered)
                        Set(property,
                            reply.type() == QDBusMessage::ReplyMessage &&
                                Unwrapped(reply.arguments().value(0)).toBool(),
                            holds);
                    else if (holds && settled())
                        Tell();
                    if (property.askAgain) {
                        property.askAgain = false;
                        QDBusMessage again = message;
                        Ask(again, property);
                    }
                });
    }

    // `settling`: an answer that may be the last one the notices wait for.
    void Set(Property& property, bool value, bool settling = false) {
        const bool was = property.value;
        property.value = value;
        if (was != value || (settling && settled())) Tell();
    }

    // The first change after a quiet spell is told at once; those that
    // follow within kTellGapMs make one look when the gap is over.
    void Tell() {
        if (tell_.isActive()) return;
        const qint64 since = told_.isValid() ? told_.elapsed() : kTellGapMs;
        if (since >= kTellGapMs) {
            told_.start();
            emit owner_.changed();
            return;
        }
        tell_.start(static_cast<int>(kTellGapMs - since));
    }

    DesktopDoNotDisturb& owner_;
    bool ownBus_;
    // None without a bus: then Qt D-Bus is not even started.
    std::optional<QDBusConnection> bus_;
    std::unique_ptr<GnomeBannerSetting> banners_;
    Property inhibited_;
    Property xfce_;
    int asking_ = 0;
    QTimer tell_;
    QElapsedTimer told_;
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
