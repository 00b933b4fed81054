#pragma once

namespace vigilo {

// Whether the desktop says the machine has a network, for the thread that
// polls. Online() is called from any thread.
class NetworkReach {
public:
    virtual ~NetworkReach() = default;
    virtual bool Online() const = 0;
};

}  // namespace vigilo
