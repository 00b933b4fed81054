#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace vigilo::test {

// One object of an application's accessible tree, as a screen reader sees it.
struct AccessibleNode {
    int depth = 0;  // 0: the application
    std::string role;
    std::string name;
    std::string description;
    std::vector<std::string> states;               // enabled, focusable, focused, showing, visible
    int left = 0, top = 0, width = 0, height = 0;  // on the screen

    bool has(const std::string& state) const;
};

// A private D-Bus session bus on which the desktop's accessibility bus (from
// at-spi2-core) has been started and switched on, as in a session where a
// screen reader runs; and a small assistive-technology client
// (tests/support/atspi_probe.py, python3-dbus) that reads it. Start the
// programs under test with environment() once it exists: Qt registers with
// the accessibility bus only when it is on at start.
class AccessibilityBus {
public:
    // `runtimeDir`: a private folder for the buses' sockets and their
    // services' files; made private to the user (0700).
    explicit AccessibilityBus(const std::string& runtimeDir);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // What a client of this session bus needs in its environment.
    std::map<std::string, std::string> environment() const;

    // The tree of the application registered under `application`, in
    // depth-first order; empty while there is none.
    std::vector<AccessibleNode> Tree(const std::string& application) const;

    // Listens for objects of one role that start showing (the AT-SPI event
    // object:state-changed:showing), from the moment Watch returns.
    class ShowingWatch {
    public:
        // The objects seen so far, in order.
        std::vector<AccessibleNode> seen() const;

    private:
        friend class AccessibilityBus;
        ShowingWatch() = default;
        TempDir dir_;
        std::unique_ptr<ChildProcess> probe_;  // goes first: killed if still listening
    };
    // Null when the listener could not register within `limit`.
    std::unique_ptr<ShowingWatch> Watch(const std::string& role, std::chrono::seconds lasting,
                                        std::chrono::milliseconds limit) const;

private:
    std::string runtimeDir_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

}  // namespace vigilo::test
