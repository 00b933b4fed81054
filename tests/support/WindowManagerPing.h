#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace vigilo::test {

// Asks a window whether its program still answers, as a window manager does
// to find a hung one: _NET_WM_PING in a WM_PROTOCOLS client message, which
// the program's event loop sends back to the root window.
class WindowManagerPing {
public:
    explicit WindowManagerPing(const std::string& display);
    ~WindowManagerPing();
    WindowManagerPing(const WindowManagerPing&) = delete;
    WindowManagerPing& operator=(const WindowManagerPing&) = delete;

    bool connected() const;
    // The time from the ping to its answer; nothing when none came within `limit`.
    std::optional<std::chrono::microseconds> RoundTrip(uint32_t window,
                                                       std::chrono::milliseconds limit);

private:
    xcb_connection_t* x_;
    uint32_t root_ = 0;
    uint32_t protocols_ = 0;
    uint32_t ping_ = 0;
    uint32_t stamp_ = 0;
};

}  // namespace vigilo::test
