#include "platform/desktop/LogindSleep.h"

#include <QDBusConnection>
#include <QObject>
#include <QUuid>
#include <optional>

namespace vigilo {

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

// The bus side: its slot is found by name, as QtDBus connects signals.
class LogindSleep::Listener : public QObject {
    Q_OBJECT

public:
    Listener(std::shared_ptr<SleepState> state, const Sources& sources)
        : state_(std::move(state)),
          ownBus_(sources.bus == Sources::Bus::At),
          bus_(Connect(sources)) {
        if (!bus_ || !bus_->isConnected()) return;
        // Given with logind's name, QtDBus takes the signal from its owner
        // only, also from one that comes later.
        listening_ =
            bus_->connect(kLogin1, kLogin1Path, kManager, QStringLiteral("PrepareForSleep"), this,
                          SLOT(PrepareForSleep(bool)));
    }

    ~Listener() override {
        if (!bus_) return;
        bus_->disconnect(kLogin1, kLogin1Path, kManager, QStringLiteral("PrepareForSleep"), this,
                         SLOT(PrepareForSleep(bool)));
    }

    bool listening() const { return listening_; }
    // The connection made for this listener alone; empty for the system bus.
    QString ownBusName() const { return ownBus_ && bus_ ? bus_->name() : QString(); }

private slots:
    void PrepareForSleep(bool sleeping) {
        if (sleeping)
            state_->BeginSleep();
        else
            state_->EndSleep();
    }

private:
    static std::optional<QDBusConnection> Connect(const Sources& sources) {
        switch (sources.bus) {
            case Sources::Bus::None:
                return std::nullopt;
            case Sources::Bus::System:
                return QDBusConnection::systemBus();
            case Sources::Bus::At:
                break;
        }
        // A name of its own, so that two watchers never share a connection.
        return QDBusConnection::connectToBus(
            sources.address,
            QStringLiteral("vigilo-sleep-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    std::shared_ptr<SleepState> state_;
    bool ownBus_;
    std::optional<QDBusConnection> bus_;
    bool listening_ = false;
};

LogindSleep::LogindSleep(std::shared_ptr<SleepState> state, Sources sources)
    : listener_(std::make_unique<Listener>(std::move(state), sources)) {}

LogindSleep::~LogindSleep() {
    const QString ownBus = listener_->ownBusName();
    // The connection goes only once the object it called is gone, so that
    // Qt's D-Bus thread, taking the connection down, never meets the object
    // half destroyed.
    listener_.reset();
    if (!ownBus.isEmpty()) QDBusConnection::disconnectFromBus(ownBus);
}

bool LogindSleep::listening() const {
    return listener_->listening();
}

}  // namespace vigilo

#include "LogindSleep.moc"
