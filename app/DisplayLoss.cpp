#include "app/DisplayLoss.h"

#include <unistd.h>

#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace vigilo {

namespace {

std::atomic<DisplayLossGuard*> activeGuard{nullptr};
std::atomic<bool> fired{false};
QtMessageHandler formerHandler = nullptr;
std::function<void()>* closeAction = nullptr;

[[noreturn]] void CloseAndEnd() {
    (*closeAction)();
    std::fflush(nullptr);
    ::_exit(1);
}

void Fire() {
    if (!activeGuard.load() || fired.exchange(true)) return;
    CloseAndEnd();
}

void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (formerHandler)
        formerHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (IsDisplayLossMessage(message)) Fire();
}

extern "C" void OnExit() {
    Fire();
}

}  // namespace

bool IsDisplayLossMessage(const QString& message) {
    // The xcb plugin's two ways of noticing, and the Wayland plugin's.
    for (const char* start : {"The X11 connection broke", "The Wayland connection broke",
                              "The Wayland connection experienced a fatal error"})
        if (message.startsWith(QLatin1String(start))) return true;
    return false;
}

DisplayLossGuard::DisplayLossGuard(std::function<void()> closeWithoutDisplay)
    : close_(std::move(closeWithoutDisplay)) {
    if (activeGuard.load()) throw std::logic_error("one display-loss guard at a time");
    closeAction = &close_;
    fired.store(false);
    activeGuard.store(this);
    formerHandler = qInstallMessageHandler(OnMessage);
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(OnExit); });
}

DisplayLossGuard::~DisplayLossGuard() {
    qInstallMessageHandler(formerHandler);
    activeGuard.store(nullptr);
}

}  // namespace vigilo
