#pragma once

#include <QObject>
#include <QString>
#include <mutex>

#include "platform/NetworkReach.h"

namespace vigilo {

// The network as NetworkManager reports it, through Qt's network information
// (its networkmanager backend, on the system bus). Made and followed on the
// user-interface thread; Online() reads the last report from any thread.
// Where the backend does not load (no NetworkManager, no system bus) the
// machine counts as online, so that nothing stops polling for want of it.
// Its reports hold polling by NetworkHoldRule.
class DesktopNetworkReach : public QObject, public NetworkReach {
public:
    explicit DesktopNetworkReach(QObject* parent = nullptr);
    bool Online() const override;
    // The backend followed; empty when none loaded.
    QString backend() const { return backend_; }

private:
    void Tell(NetworkWord word);

    mutable std::mutex ruleLock_;
    NetworkHoldRule rule_;
    QString backend_;
};

}  // namespace vigilo
