// The longest time the main event loop does not answer during a burst of 40
// notices, 250 ms apart (goal: under 100 ms; while the window slept between
// notices it was the whole 250 ms at every notice):
// - in this process: the whole program on the offscreen platform against a
//   local checker, and a 5 ms timer of the event loop that records how late
//   it fires, from the first notice to the last;
// - from outside: the real program under a private X server, and a small X
//   client that pings the main window with _NET_WM_PING, as a window manager
//   does to find a hung program, one ping after another through the burst.
// Each iteration's time is that longest stall.

#include <benchmark/benchmark.h>

#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "app/Program.h"
#include "notices/hint_unit.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DataFileImages.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/MemoryCredentialStore.h"
#include "tests/support/ProgramUnderX.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowManagerPing.h"
#include "tests/support/XServer.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kNotices = 40;
constexpr auto kSpacing = 250ms;

// A checker on which every topic has two replies more than the list says.
void ServeGrownTopics(LocalHttpServer& checker) {
    checker.setHandler("/forums/post_test.php", [](const LocalHttpServer::Request& r) {
        return LocalHttpServer::Reply{200,
                                      r.query.find("how_many") != std::string::npos ? "7" : "-1"};
    });
}

std::string GrownList() {
    std::string posts;
    for (int i = 0; i < kNotices; ++i)
        posts += Record("Topic", 3, 1000 + static_cast<uint32_t>(i), 5, 5);
    return posts;
}

// Counts the notice windows that open.
class OpenedNotices : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<THintWnd*>(watched)) ++opened;
        return false;
    }
    int opened = 0;
};

void InProcess(benchmark::State& state) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    EnsureQtApp<QApplication>();
    QApplication::setQuitOnLastWindowClosed(false);
    for (auto _ : state) {
        TempDir dir;
        const QString former = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir.path()));
        LocalHttpServer checker;
        ServeGrownTopics(checker);
        WriteFile(dir.file("setup.dat"), SetupFile(checker.url("/forums/post_test.php"), 3600));
        WriteFile(dir.file("posts.dat"), GrownList());

        NoCredentialStore store;
        Program::Environment environment;
        environment.window.store = &store;
        environment.life.watchSignals = false;
        environment.life.watchDisplay = false;
        environment.trayAvailable = [] { return false; };
        environment.noticeScreen = [] { return QRect(0, 0, 1024, 768); };
        environment.desktop = {DesktopDoNotDisturb::Sources::Bus::None, {}, false};
        environment.autostartPlaces = AutostartPlaces{QByteArray::fromStdString(dir.path()),
                                                      QByteArray::fromStdString(dir.file("config")),
                                                      QByteArray::fromStdString(dir.file("data"))};
        OpenedNotices notices;
        qApp->installEventFilter(&notices);
        std::chrono::microseconds longest{0};
        {
            Program program(std::move(environment));
            program.Start();
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            tick.setInterval(5);
            auto last = Clock::now();
            QObject::connect(&tick, &QTimer::timeout, [&] {
                const auto now = Clock::now();
                if (notices.opened > 0 && notices.opened < kNotices)
                    longest = std::max(
                        longest,
                        std::chrono::duration_cast<std::chrono::microseconds>(now - last - 5ms));
                last = now;
            });
            tick.start();
            const bool done = PumpUntil([&] { return notices.opened == kNotices; }, 120s);
            tick.stop();
            program.life.RequestExit();
            PumpUntil([&] { return program.life.state() == ProgramLife::State::Closed; }, 30s);
            if (!done) state.SkipWithError("the burst did not come");
        }
        qApp->removeEventFilter(&notices);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QDir::setCurrent(former);
        state.SetIterationTime(std::chrono::duration<double>(longest).count());
    }
}
BENCHMARK(InProcess)
    ->Name("LongestStallDuringABurstOfFortyNotices/InProcess")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void FromOutside(benchmark::State& state) {
    for (auto _ : state) {
        XServer x;
        TempDir runtime;
        TempDir data;
        LocalHttpServer checker;
        ServeGrownTopics(checker);
        WriteFile(data.file("setup.dat"), SetupFile(checker.url("/forums/post_test.php"), 3600));
        WriteFile(data.file("posts.dat"), GrownList());
        UnderX how;
        how.argv = {VIGILO_BINARY};
        how.runtimeDir = runtime.path();
        how.ownHomes = true;
        how.directory = data.path();
        const auto vigilo = StartUnderX(x, how);
        const std::string window = WaitForWindow(x, "^Vigilo v.0.4$", 60s, vigilo.get());
        WindowManagerPing ping(x.display());
        const auto noticeShown = [&] {
            return !x.Run({"xdotool", "search", "--onlyvisible", "--name", "^HintWnd$"}).empty();
        };
        if (window.empty() || !ping.connected() || !WaitFor(noticeShown, 60s, vigilo.get(), 5ms)) {
            state.SkipWithError("the program or its first notice never came");
            return;
        }
        const auto burstEnd = Clock::now() + (kNotices - 1) * kSpacing;
        std::chrono::microseconds longest{0};
        while (Clock::now() < burstEnd) {
            const auto roundTrip = ping.RoundTrip(static_cast<uint32_t>(std::stoul(window)), 30s);
            if (!roundTrip) {
                state.SkipWithError("a ping was never answered");
                return;
            }
            longest = std::max(longest, *roundTrip);
            std::this_thread::sleep_for(2ms);
        }
        vigilo->Signal(SIGTERM);
        vigilo->WaitExit(60s);
        state.SetIterationTime(std::chrono::duration<double>(longest).count());
    }
}
BENCHMARK(FromOutside)
    ->Name("LongestStallDuringABurstOfFortyNotices/PingFromOutside")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace vigilo::test

BENCHMARK_MAIN();
