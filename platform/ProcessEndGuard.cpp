/*
 * Ends the process by one path, reached from a Qt message handler or an atexit handler. The
 * constructor publishes pointers to its members before it installs the hooks. The first hook to
 * fire runs the close action, flushes stdio and leaves by _exit.
 */
#include "platform/ProcessEndGuard.h"

#include <unistd.h>

#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace vigilo {

namespace {

// Plain pointers to the live guard's members: the hooks run while the
// process ends, when nothing may be destroyed any more.
std::atomic<ProcessEndGuard*> activeGuard{nullptr};
std::atomic<bool> fired{false};
QtMessageHandler formerHandler = nullptr;
std::function<bool(const QString&)>* liveIsFinal = nullptr;
std::function<void()>* liveClose = nullptr;

[[noreturn]] void CloseAndEnd() {
    (*liveClose)();
    // _exit skips the stdio flush that exit() does, so buffered output is written here.
    std::fflush(nullptr);
    ::_exit(1);
}

void Fire() {
    // The exchange lets one caller through: a final message logged by the close action itself
    // returns here instead of recursing.
    if (!activeGuard.load() || fired.exchange(true)) return;
    CloseAndEnd();
}

void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (formerHandler)
        formerHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (activeGuard.load() && (*liveIsFinal)(message)) Fire();
}

extern "C" void OnExit() {
    Fire();
}

}  // namespace

ProcessEndGuard::ProcessEndGuard(std::function<bool(const QString&)> isFinalMessage,
                                 std::function<void()> closeAction)
    : isFinal_(std::move(isFinalMessage)), close_(std::move(closeAction)) {
    if (activeGuard.load()) throw std::logic_error("one process-end guard at a time");
    liveIsFinal = &isFinal_;
    liveClose = &close_;
    fired.store(false);
    activeGuard.store(this);
    formerHandler = qInstallMessageHandler(OnMessage);
    static std::once_flag registered;
    // An atexit handler cannot be taken back, so it is registered once and does nothing while no
    // guard lives.
    std::call_once(registered, [] { std::atexit(OnExit); });
}

ProcessEndGuard::~ProcessEndGuard() {
    qInstallMessageHandler(formerHandler);
    activeGuard.store(nullptr);
}

}  // namespace vigilo
