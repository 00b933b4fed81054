#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace vigilo::test {

// A private Xvfb on a display number it picks itself (1024 x 768 unless
// told, 24 bits, no TCP), and optionally trayer as the desktop's tray host.
class XServer {
public:
    XServer() : XServer(1024, 768) {}
    XServer(int width, int height);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    struct WindowGeometry {
        int left = -1;
        int top = -1;
        int width = -1;
        int height = -1;
        bool operator==(const WindowGeometry&) const = default;
    };

    const std::string& display() const { return display_; }
    // Runs an X client against this display to its end: what it printed, or
    // empty when it failed.
    std::string Run(const std::vector<std::string>& argv) const;
    // The windows whose names match `pattern` (xdotool's search), only those
    // on the screen when asked.
    std::vector<std::string> WindowsNamed(const std::string& pattern, bool onlyVisible) const;
    // Where a window is on the screen, as xwininfo tells; nothing when it cannot.
    std::optional<WindowGeometry> GeometryOf(const std::string& window) const;
    // Starts trayer at the bottom right and waits until it is on the screen.
    void StartTray();
    // Ends the X server at once, as a crash or the end of a desktop session
    // does: every client loses its connection.
    void Kill();

private:
    std::unique_ptr<ChildProcess> xvfb_;
    std::unique_ptr<ChildProcess> trayer_;
    std::string display_;
};

}  // namespace vigilo::test
