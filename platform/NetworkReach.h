#pragma once

#include <chrono>

namespace vigilo {

// Whether the desktop says the machine has a network, for the thread that
// polls. Online() is called from any thread.
class NetworkReach {
public:
    virtual ~NetworkReach() = default;
    virtual bool Online() const = 0;
};

// What the desktop last said of the network.
enum class NetworkWord {
    None,     // no network at all (NetworkManager: disconnected, disconnecting)
    Unsure,   // NetworkManager asleep, connecting, or its state unknown
    Reached,  // some network: the local one, a site, the Internet
};

// The desktop's words of the network as a hold on polling. Only "none" holds
// for as long as it lasts. "Unsure" right after another word is the network
// going to sleep or coming back (NetworkManager reconnecting after a wake-up):
// it holds, so that the first pass waits for the network instead of failing
// on it, but for kUnsureHold of awake time at most. "Unsure" as the first
// word says nothing and holds nothing.
class NetworkHoldRule {
public:
    static constexpr std::chrono::seconds kUnsureHold{60};
    using Clock = std::chrono::steady_clock;  // stands still while the machine sleeps

    void Tell(NetworkWord word, Clock::time_point at);
    bool Online(Clock::time_point now) const;

private:
    NetworkWord word_ = NetworkWord::Reached;
    bool told_ = false;
    bool holdUnsure_ = false;
    Clock::time_point unsureSince_{};
};

}  // namespace vigilo
