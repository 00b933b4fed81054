#include "platform/DesktopNetworkReach.h"

#include <QNetworkInformation>

namespace vigilo {

namespace {

// Only a machine with no network at all is offline: "local" or "site" may
// still reach a forum on the same network, and "unknown" says nothing.
bool Reaches(QNetworkInformation::Reachability reachability) {
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

}  // namespace

DesktopNetworkReach::DesktopNetworkReach(QObject* parent) : QObject(parent) {
    // NetworkManager's backend only: GLib's monitor reads the routing table
    // and calls a machine without a default route offline even where the
    // forum is reachable through a narrower one.
    if (!QNetworkInformation::loadBackendByName(u"networkmanager")) return;
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information) return;
    backend_ = information->backendName();
    online_.store(Reaches(information->reachability()));
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                online_.store(Reaches(reachability));
            });
}

}  // namespace vigilo
