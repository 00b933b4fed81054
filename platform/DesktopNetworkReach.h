#pragma once

#include <QObject>
#include <QString>
#include <atomic>

#include "platform/NetworkReach.h"

namespace vigilo {

// The network as NetworkManager reports it, through Qt's network information
// (its networkmanager backend, on the system bus). Made and followed on the
// user-interface thread; Online() reads the last report from any thread.
// Where the backend does not load (no NetworkManager, no system bus) the
// machine counts as online, so that nothing stops polling for want of it.
class DesktopNetworkReach : public QObject, public NetworkReach {
public:
    explicit DesktopNetworkReach(QObject* parent = nullptr);
    bool Online() const override { return online_.load(); }
    // The backend followed; empty when none loaded.
    QString backend() const { return backend_; }

private:
    std::atomic<bool> online_{true};
    QString backend_;
};

}  // namespace vigilo
