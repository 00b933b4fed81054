#pragma once

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/MainThreadCalls.h"

namespace vigilo::test {

// The one Qt application object of a test process, made on first use on the
// test's main thread and kept to the end (Qt allows one per process).
template <class App = QCoreApplication>
App& EnsureQtApp() {
    static int argc = 1;
    static char name[] = "vigilo-test";
    static char* argv[] = {name, nullptr};
    static App* app = new App(argc, argv);
    return *app;
}

// Runs the main thread's events and waiting synchronous calls until `done`
// holds; false when `limit` ran out first.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents();
        CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vigilo::test
