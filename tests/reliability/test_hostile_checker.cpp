// Hostile checkers against the real listener: every way a checker can fail,
// stall or flood. In each case the listener stays up, the hostile topic is
// left as the protocol says, and the next topic of the same pass is still
// asked. The time each case holds a pass is printed, not asserted.
// VIGILO_HOSTILE_TIMEOUT_MS sets the request time limit in ms (default 500;
// "program" for the program's own, which tools/reliability/long-run.sh uses).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/AddTopic.h"
#include "platform/TextCodec.h"
#include "tests/checking/ListenerFixture.h"
#include "tests/support/RawCheckerServer.h"
#include "watch/FieldText.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;
using Exchange = RawCheckerServer::Exchange;
using Behaviour = RawCheckerServer::Behaviour;

constexpr uint32_t kHostile = 1;  // asked first in every pass
constexpr uint32_t kNext = 2;     // asked right after it, grows from 5 to 6
constexpr uint32_t kElsewhere = 99;

Behaviour NeverAnswers() {
    return [](Exchange& e) {
        e.pause(24h);
        e.close();
    };
}

// The whole reply, status line included, one byte a second.
Behaviour DripsAByteASecond() {
    return [](Exchange& e) {
        for (char c : std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n17"))
            if (!e.send(std::string_view(&c, 1)) || !e.pause(1s)) break;
        e.close();
    };
}

Behaviour ClosesMidBody() {
    return [](Exchange& e) {
        e.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n12");
        e.close();
    };
}

// 100 MB announced and streamed until the client hangs up.
Behaviour HundredMegabytes() {
    return [](Exchange& e) {
        constexpr std::size_t kTotal = 100u << 20;
        e.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTotal) + "\r\n\r\n");
        static const std::string chunk(64 << 10, '7');
        for (std::size_t sent = 0; sent < kTotal && e.send(chunk); sent += chunk.size()) {
        }
        e.close();
    };
}

enum class Outcome { Unchanged, Gone };

struct HostileCase {
    const char* name;
    std::function<Behaviour(const RawCheckerServer&)> behaviour;
    Outcome outcome;
};

// "program" gives the limit the program itself uses.
std::chrono::milliseconds RequestLimit() {
    const char* text = std::getenv("VIGILO_HOSTILE_TIMEOUT_MS");
    if (text && std::string_view(text) == "program") return HttpClient::kTotalTimeout;
    const long ms = text ? std::atol(text) : 0;
    return std::chrono::milliseconds(ms > 0 ? ms : 500);
}

// Peak resident memory in KiB; the peak is first brought down to what is
// resident now, where the kernel allows it.
long PeakKiB(bool reset) {
    if (reset) {
        const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(fd, "5", 1);
            ::close(fd);
        }
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class HostileChecker : public ListenerFixture {
protected:
    HostileChecker() {
        SetFieldText(state.settings.checkerUrl, checker.url());
        state.settings.interval = 1;  // passes follow each other closely
        timing.requestTimeout = RequestLimit();
    }

    struct Result {
        std::chrono::milliseconds held;  // from the hostile request to the next one
        bool stayedUp;
    };

    // Two topics; runs until the second pass has begun, then stops.
    Result RunCase(const Behaviour& behaviour) {
        SPostInfo* hostile = AddTopic(kHostile, 7, 7);
        hostile->lastQuery = 1.5;
        AddTopic(kNext, 5, 5);
        checker.answer(kHostile, behaviour);
        checker.answer(kNext, RawCheckerServer::Reply(200, "6"));
        checker.answer(kElsewhere, RawCheckerServer::Reply(200, "12345"));

        StartListener();
        const bool secondPass = PumpUntil([&] { return checker.requestsFor(kHostile) >= 2; },
                                          2 * timing.requestTimeout + 20s);
        const bool stayedUp = secondPass && control->running() && control->restarts() == 0;
        // Held and dripping replies end at once, so that the stop need not wait.
        checker.stop();
        StopListener();

        const auto hostileAt = checker.arrivals(kHostile), nextAt = checker.arrivals(kNext);
        Result result{-1ms, stayedUp};
        if (!hostileAt.empty() && !nextAt.empty())
            result.held =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextAt[0] - hostileAt[0]);
        return result;
    }

    void ExpectOutcome(Outcome outcome) {
        const SPostInfo& hostile = *state.posts.FindById(kHostile);
        if (outcome == Outcome::Unchanged) {
            EXPECT_EQ(hostile.replies, 7);
            EXPECT_EQ(hostile.viewed, 7);
            EXPECT_EQ(hostile.lastQuery, 1.5);
            EXPECT_EQ(screen.count("refresh 1"), 0);
        } else {
            EXPECT_EQ(hostile.replies, -1);
            EXPECT_EQ(hostile.viewed, -1);
            EXPECT_EQ(screen.count("refresh 1"), 1) << "reported gone once, not again";
        }
        EXPECT_EQ(state.posts.FindById(kNext)->replies, 6) << "the next topic was asked";
        EXPECT_EQ(checker.requestsFor(kElsewhere), 0u) << "a redirect was followed";
    }

    static void Report(const char* name, std::chrono::milliseconds held) {
        std::cout << "hostile checker, " << name << ": held the pass " << held.count()
                  << " ms (request limit " << RequestLimit().count() << " ms)" << std::endl;
    }

    RawCheckerServer checker;
};

// First in this file, so that no earlier case has raised the peak already.
TEST_F(HostileChecker, AHundredMegabyteBodyIsCutAtTheCapAndMemoryStaysBounded) {
    const long before = PeakKiB(true);
    const Result result = RunCase(HundredMegabytes());
    const long growthKiB = PeakKiB(false) - before;

    EXPECT_TRUE(result.stayedUp);
    ExpectOutcome(Outcome::Unchanged);
    EXPECT_LT(growthKiB, 64 * 1024) << "peak memory grew by " << growthKiB << " KiB";
    const std::size_t sent = checker.bytesSentFor(kHostile);
    EXPECT_LT(sent, 100u << 20) << "the client read the whole body";
    Report("100 MB body", result.held);
    std::cout << "    peak memory growth " << growthKiB << " KiB; the checker got " << sent / 1024
              << " KiB out before the client hung up" << std::endl;
    RecordProperty("peak_growth_kib", std::to_string(growthKiB));
    RecordProperty("held_ms", std::to_string(result.held.count()));
}

// The add command's title request against titles no forum should send: the
// record keeps at most 254 bytes, markup stays text all the way to the notice.
TEST_F(HostileChecker, TitlesAreCutToTheFieldAndKeptAsText) {
    const std::string longTitle = ToCp1251(QString(10000, QChar(u'Я')));
    const QString markup = QString::fromUtf8(
        "<b>Жирный</b> <a href=\"http://evil.example/\">ссылка</a> <img src=x onerror=alert(1)>");
    struct TitleCase {
        const char* name;
        std::string body;
        AddOutcome outcome;
        std::string stored;
    };
    const TitleCase cases[] = {
        {"10,000 bytes", "  " + longTitle + "\r\n", AddOutcome::Added, longTitle.substr(0, 254)},
        {"markup", ToCp1251(markup), AddOutcome::Added, ToCp1251(markup)},
        {"2 MiB, over the client's cap", std::string(2 << 20, 'x'), AddOutcome::Unreachable, ""},
    };
    HttpClient http;
    http.setTimeouts(timing.connectTimeout, timing.requestTimeout);
    uint32_t id = 10;
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const RawCheckerServer::Behaviour title = RawCheckerServer::Reply(200, c.body);
        const RawCheckerServer::Behaviour count = RawCheckerServer::Reply(200, "3");
        checker.answer(id, [title, count](Exchange& e) { (e.key == "name" ? title : count)(e); });
        PreparedTopic prepared =
            PrepareNewTopic(state, http, {static_cast<int32_t>(id), 3, {}}, [] { return 1.0; });
        ASSERT_EQ(prepared.outcome, c.outcome);
        if (c.outcome != AddOutcome::Added) continue;
        EXPECT_EQ(FieldText(prepared.record->name), c.stored);
        std::lock_guard lock(state.watchLock);
        state.posts.append(std::move(prepared.record));
    }

    // A new reply in the markup topic: its notice shows the markup as it is.
    checker.answer(12, RawCheckerServer::Reply(200, "4"));
    RunOnePass();
    ASSERT_EQ(screen.hints.size(), 1u);
    EXPECT_TRUE(screen.hints[0].text.contains(markup)) << screen.hints[0].text.toStdString();
}

class HostileMatrix : public HostileChecker, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileMatrix, LeavesTheListenerUpAndThePassGoingOn) {
    const HostileCase& c = GetParam();
    const Result result = RunCase(c.behaviour(checker));
    EXPECT_TRUE(result.stayedUp);
    ExpectOutcome(c.outcome);
    Report(c.name, result.held);
    RecordProperty("held_ms", std::to_string(result.held.count()));
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, HostileMatrix,
    ::testing::Values(
        HostileCase{"404", [](const auto&) { return RawCheckerServer::Reply(404, "7"); },
                    Outcome::Unchanged},
        // Were the redirect followed, the topic would read the other address's 12345.
        HostileCase{"302 with a Location",
                    [](const RawCheckerServer& c) {
                        return RawCheckerServer::Reply(
                            302, "", {"Location: " + c.url() + "?post_id=99&how_many"});
                    },
                    Outcome::Unchanged},
        HostileCase{"500", [](const auto&) { return RawCheckerServer::Reply(500, "7"); },
                    Outcome::Unchanged},
        HostileCase{"accepts and never answers", [](const auto&) { return NeverAnswers(); },
                    Outcome::Unchanged},
        HostileCase{"drips a byte a second", [](const auto&) { return DripsAByteASecond(); },
                    Outcome::Unchanged},
        HostileCase{"closes mid-body", [](const auto&) { return ClosesMidBody(); },
                    Outcome::Unchanged},
        // Not a whole number: read as -1, the topic is gone.
        HostileCase{"bytes that are not text",
                    [](const auto&) {
                        return RawCheckerServer::Reply(
                            200, std::string("\x89PNG\r\n\x1a\n\0\0\xff\xfe", 12));
                    },
                    Outcome::Gone},
        HostileCase{"count of 2147483648",
                    [](const auto&) { return RawCheckerServer::Reply(200, "2147483648"); },
                    Outcome::Gone}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

}  // namespace
}  // namespace vigilo::test
