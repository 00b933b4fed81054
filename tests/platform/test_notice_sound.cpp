// The notices' sound through libcanberra, on a sound server of the test's
// own: one stream for each sound; none, and no wait, without a server.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/desktop/NoticeSound.h"
#include "tests/support/PrivatePulseAudio.h"
#include "tests/support/TempDir.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;

// Looks every 20 ms for about 10 s, without running a Qt event loop. The condition is tested
// before the clock, so it is tried at least once.
bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(NoticeSound, EachPlayIsOneStreamOnTheServer) {
    PrivatePulseAudio pulse;
    ASSERT_TRUE(pulse.ready()) << "the private PulseAudio did not start";
    ::setenv("PULSE_SERVER", pulse.server().c_str(), 1);
    // Made after PULSE_SERVER is set, so that it cannot reach the desktop's own sound server.
    NoticeSound sound;
    EXPECT_EQ(sound.Play(), 0);
    // The count runs over the server's life. Waiting for 1 before playing again ties the second
    // stream, count 2, to the second Play().
    EXPECT_TRUE(WaitFor([&] { return pulse.SinkInputsMade() == 1; })) << pulse.SinkInputsMade();
    EXPECT_EQ(sound.Play(), 0);
    EXPECT_TRUE(WaitFor([&] { return pulse.SinkInputsMade() == 2; })) << pulse.SinkInputsMade();
    ::unsetenv("PULSE_SERVER");
}

TEST(NoticeSound, WithoutAServerItFailsAtOnceAndQuietly) {
    // A fresh folder with no socket in it, so the server address below leads to nothing.
    TempDir nowhere;
    ::setenv("PULSE_SERVER", ("unix:" + nowhere.file("native")).c_str(), 1);
    NoticeSound sound;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(sound.Play(), 0);
    // A loose bound: it catches a wait for a server, not a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace vigilo::test
