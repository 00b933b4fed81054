#pragma once

#include <memory>
#include <string>

#include "ChildProcess.h"

namespace vigilo::test {

// A private Xvfb on a display number it picks itself (1024 x 768, 24 bits,
// no TCP), and optionally trayer as the desktop's tray host.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }
    // Starts trayer at the bottom right and waits until it is on the screen.
    void StartTray();

private:
    std::unique_ptr<ChildProcess> xvfb_;
    std::unique_ptr<ChildProcess> trayer_;
    std::string display_;
};

}  // namespace vigilo::test
