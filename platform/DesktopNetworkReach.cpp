#include "platform/DesktopNetworkReach.h"

#include <QNetworkInformation>

namespace vigilo {

namespace {

// "Local" or "site" may still reach a forum on the same network; Qt's
// "unknown" is NetworkManager asleep, connecting or unsure.
NetworkWord WordOf(QNetworkInformation::Reachability reachability) {
    switch (reachability) {
        case QNetworkInformation::Reachability::Disconnected:
            return NetworkWord::None;
        case QNetworkInformation::Reachability::Unknown:
            return NetworkWord::Unsure;
        default:
            return NetworkWord::Reached;
    }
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
    Tell(WordOf(information->reachability()));
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) { Tell(WordOf(reachability)); });
}

bool DesktopNetworkReach::Online() const {
    std::lock_guard lock(ruleLock_);
    return rule_.Online(NetworkHoldRule::Clock::now());
}

void DesktopNetworkReach::Tell(NetworkWord word) {
    std::lock_guard lock(ruleLock_);
    rule_.Tell(word, NetworkHoldRule::Clock::now());
}

}  // namespace vigilo
