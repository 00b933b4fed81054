#include "platform/desktop/TrayWatcherShape.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QObject>

namespace vigilo {
namespace {

constexpr const char* kShapePath = "/org/vigilo/TrayWatcherShape";

// The part of the watcher's interface Qt's tray reads.
class TrayWatcherShape : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)

public:
    explicit TrayWatcherShape(QObject* owner) : QDBusAbstractAdaptor(owner) {}
    bool IsStatusNotifierHostRegistered() const { return false; }
};

}  // namespace

bool TellQtTheTrayWatcherShape() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QObject owner;
    new TrayWatcherShape(&owner);
    if (!bus.registerObject(QString::fromLatin1(kShapePath), &owner,
                            QDBusConnection::ExportAdaptors))
        return false;
    // Describing our own object is answered by this connection itself; Qt
    // keeps the interface's shape for every later interface of that name.
    const QDBusInterface self(bus.baseService(), QString::fromLatin1(kShapePath),
                              QStringLiteral("org.kde.StatusNotifierWatcher"), bus);
    const bool known = self.isValid();
    bus.unregisterObject(QString::fromLatin1(kShapePath));
    return known;
}

}  // namespace vigilo

#include "TrayWatcherShape.moc"
