/*
 * Checks the rules for an unreachable or busy checker with a clock moved by hand and no network:
 * how a Retry-After value becomes a delay, how long to wait after a pass, when failures stop a
 * pass, and when an outage is told. The pass tests write a pass as a string of letters, which
 * RunPass plays through BeginPass, MayAsk, Record and EndPass in that order. CheckerHealth carries
 * its state from one pass to the next, so each table row starts with a fresh one and a fresh
 * clock. OutageTelling reads that state after a pass has ended.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "checking/CheckerHealth.h"
#include "checking/OutageTelling.h"

namespace vigilo::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::seconds;
using std::chrono::system_clock;

// Both clocks of CheckerMoment, moved by hand.
struct FakeClock {
    // Sun, 06 Nov 1994 08:49:00 GMT
    system_clock::time_point wall = system_clock::time_point(seconds(784111740));
    // The two clocks have unrelated origins: 1000 s here stands beside 08:49:00 on the wall. The
    // tests use only differences of it.
    std::chrono::nanoseconds boot = 1000s;

    CheckerMoment now() const { return {boot, wall}; }
    // Both clocks move by the same amount, so a date read against the wall gives a delay that also
    // holds on the boot clock. After 10 s they read 08:49:10 and 1010 s.
    void advance(seconds by) {
        wall += by;
        boot += by;
    }
};

// No delay means the value could not be read. That differs from 0, a readable value that asks for
// no wait.
struct RetryAfterCase {
    const char* value;
    std::optional<long> delay;  // seconds from 08:49:00 GMT, 6 Nov 1994
};

// Dates are measured from the wall clock passed in: 09:19:00 less 08:49:00 is 1800 s. Long waits
// are capped at 3600, even for a number with too many digits for an integer, while a date gone by
// gives 0 and not a negative delay.
TEST(RetryAfter, ReadsSecondsAndTheThreeDateFormsUpToOneHour) {
    const RetryAfterCase cases[] = {
        {"120", 120},
        {"0", 0},
        {" 30 ", 30},
        {"3600", 3600},
        {"3601", 3600},
        {"99999999999999999999999", 3600},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 37},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 37},
        {"Sun Nov  6 08:49:37 1994", 37},
        {"Sun, 06 Nov 1994 09:19:00 GMT", 1800},
        {"Sun, 06 Nov 1994 10:49:00 GMT", 3600},  // two hours ahead: the longest wait
        {"Sun, 06 Nov 1994 08:00:00 GMT", 0},     // gone by
        {"Mon, 07 Nov 1994 00:00:00 GMT", 3600},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"soon", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49 GMT", std::nullopt},
        {"Sun, 32 Nov 1994 08:49:37 GMT", std::nullopt},
    };
    const FakeClock clock;
    for (const RetryAfterCase& c : cases) {
        const auto delay = RetryAfterDelay(c.value, clock.wall);
        if (c.delay) {
            ASSERT_TRUE(delay.has_value()) << c.value;
            EXPECT_EQ(delay->count(), *c.delay) << c.value;
        } else {
            // The message is built only when the expectation fails, that is when delay holds a
            // value, so reading it here is sound.
            EXPECT_FALSE(delay.has_value()) << c.value << " read as " << delay->count();
        }
    }
}

// The wait is the interval plus share times a tenth of it, rounded to the nearest second: 9 with
// 0.99 gives 9.891, so 10, while 1 with 0.9 gives 1.09, so 1. The last case needs 64 bits, as
// 2200000000 does not fit in an int32_t.
TEST(PassWait, AFailedPassAddsUpToATenthOfTheInterval) {
    struct Case {
        int64_t interval;
        double share;
        int64_t wait;
    };
    const Case cases[] = {
        {300, 0, 300}, {300, 0.5, 315}, {300, 0.999, 330}, {300, 1.0, 330},
        {9, 0.99, 10}, {1, 0.9, 1},     {0, 0.5, 0},       {2000000000, 1, 2200000000}};
    for (const Case& c : cases)
        EXPECT_EQ(WaitAfterPass(c.interval, c.share), c.wait) << c.interval << " with " << c.share;
}

TEST(PassWait, JitterStaysWithinItsBoundsAndSpreads) {
    PassJitter jitter;
    double lowest = 1, highest = 0;
    // With evenly spread shares, 2000 draws leave practically no chance of missing the lowest or
    // the highest twentieth, so the two bounds after the loop do not fail by luck.
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(jitter.Next(false), 0) << "a pass that answered waits the interval";
        const double share = jitter.Next(true);
        ASSERT_GE(share, 0);
        ASSERT_LT(share, 1);
        const int64_t wait = WaitAfterPass(300, share);
        ASSERT_GE(wait, 300);
        ASSERT_LE(wait, 330);
        lowest = std::min(lowest, share);
        highest = std::max(highest, share);
    }
    // Clients that lost the same checker must not come back in step.
    EXPECT_LT(lowest, 0.05);
    EXPECT_GT(highest, 0.95);
}

// One pass as a script of request results, one letter a request:
// a: a 200 answer, h: an HTTP 404, c: the connection refused, t: connect
// timeout, n: closed before any reply, s: TLS failure, x: abandoned.
struct Outcome {
    // What Record is told of one request. The status stays 0 when no HTTP reply came.
    HttpFailure failure;
    long status;
};
Outcome Letter(char c) {
    switch (c) {
        case 'a':
            return {HttpFailure::None, 200};
        case 'h':
            return {HttpFailure::Status, 404};
        case 'c':
            return {HttpFailure::Refused, 0};
        case 't':
            return {HttpFailure::ConnectTimeout, 0};
        case 'n':
            return {HttpFailure::NoReply, 0};
        case 's':
            return {HttpFailure::Tls, 0};
        // Any letter not listed above lands here too, so a mistyped script reads as an abandoned
        // request.
        default:
            return {HttpFailure::Aborted, 0};
    }
}

struct PassRun {
    // Counts the requests MayAsk let through, which can be fewer than the letters in the script.
    int asked;
    PassOutcome outcome;
};

// Runs one pass over the topics of `script`, as the listener does; each
// request takes ten seconds of the fake clock.
PassRun RunPass(CheckerHealth& health, FakeClock& clock, const std::string& script) {
    health.BeginPass();
    int asked = 0;
    for (char c : script) {
        if (!health.MayAsk(clock.boot)) break;
        ++asked;
        // Time passes before Record, so a failure is dated at the end of its request: the first
        // one at +10 s.
        clock.advance(10s);
        const Outcome o = Letter(c);
        health.Record(o.failure, o.status, "", clock.now());
    }
    return {asked, health.EndPass()};
}

// The three lists run in parallel, with one entry for each pass.
struct PassesCase {
    const char* name;
    std::vector<std::string> passes;
    std::vector<int> asked;
    std::vector<PassOutcome> outcomes;
};

TEST(CheckerHealthPasses, ThreeConnectionFailuresInARowStopAPassAndTheNextOneProbes) {
    using enum PassOutcome;
    // Far longer than the limit, so a pass that failed to stop would show at once in the number
    // asked.
    const std::string dead(1000, 'c');
    const PassesCase cases[] = {
        {"AllAnswer", {"aaaa"}, {4}, {Answered}},
        {"SingleFailuresDoNotStop", {"acacanac"}, {8}, {Answered}},
        {"HttpErrorsAreAnswers", {"hhhhh"}, {5}, {Answered}},
        {"ThreeInARowStop", {dead}, {3}, {Failed}},
        {"EveryKindOfConnectionFailureCounts", {"ctsnaaa"}, {3}, {Failed}},
        {"StopAfterAnswers", {"aacccaa"}, {5}, {Failed}},
        {"AnAnswerBreaksTheRun", {"ccaccaccc"}, {9}, {Failed}},
        {"FewerTopicsThanTheLimitAllFailing", {"cc"}, {2}, {Failed}},
        {"EmptyListSaysNothing", {""}, {0}, {Silent}},
        {"AbandonedSaysNothing", {"x"}, {1}, {Silent}},
        {"ProbeFailsAlone", {dead, dead, dead}, {3, 1, 1}, {Failed, Failed, Failed}},
        {"ProbeAnswersAndThePassGoesOn", {dead, "aaaa" + dead}, {3, 7}, {Failed, Failed}},
        {"RecoveryEndsProbing", {dead, "aaaa", "caca"}, {3, 4, 4}, {Failed, Answered, Answered}},
        {"AHttpErrorAnswersTheProbe", {dead, "haa"}, {3, 3}, {Failed, Answered}},
    };
    for (const PassesCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One health object serves all passes of a row, because probing depends on how the pass
        // before ended. After a failed pass a single failure stops the next one, while an answered
        // probe restores the limit of three: "aaaa" and then failures asks 4 + 3 = 7.
        CheckerHealth health;
        FakeClock clock;
        for (std::size_t i = 0; i < c.passes.size(); ++i) {
            const PassRun run = RunPass(health, clock, c.passes[i]);
            EXPECT_EQ(run.asked, c.asked[i]) << "pass " << i;
            EXPECT_EQ(run.outcome, c.outcomes[i]) << "pass " << i;
            // A silent pass has to leave probing as it was, so the expectation looks one pass
            // back. A silent first pass has nothing before it and must not start probing.
            EXPECT_EQ(health.probing(), run.outcome == Failed || (run.outcome == Silent && i > 0 &&
                                                                  c.outcomes[i - 1] == Failed))
                << "pass " << i;
        }
    }
}

// The lone failure at +20 s is followed by an answer and so does not count. The run of three ends
// its requests at +40, +50 and +60 s, which dates the outage at +40 s.
TEST(CheckerHealthPasses, OutageDatesFromTheFirstFailureOfTheRunThatFailedThePass) {
    CheckerHealth health;
    FakeClock clock;
    const system_clock::time_point start = clock.wall;
    // Requests end at +10 s, +20 s, ...: the run that stops the pass begins
    // with the fourth request.
    RunPass(health, clock, "acaccc");
    ASSERT_TRUE(health.unreachableSince().has_value());
    EXPECT_EQ(*health.unreachableSince() - start, 40s);
    EXPECT_EQ(health.failedPasses(), 1);

    clock.advance(300s);
    // The health is probing now, so only the first letter is asked. failedPasses counts passes,
    // not requests.
    RunPass(health, clock, "ccc");
    EXPECT_EQ(*health.unreachableSince() - start, 40s) << "the outage keeps its beginning";
    EXPECT_EQ(health.failedPasses(), 2);

    RunPass(health, clock, "a");
    EXPECT_FALSE(health.unreachableSince().has_value());
    EXPECT_EQ(health.failedPasses(), 0);
}

// Of the statuses tried here, only 429 and 503 make the header count. A date is measured from the
// moment of the reply: 08:59:10 less 08:49:10 is 600 s.
TEST(CheckerHealthPasses, RetryAfterKeepsEveryRequestBackUntilItsEnd) {
    struct Case {
        const char* name;
        long status;
        const char* retryAfter;
        std::optional<seconds> quiet;  // nullopt: asks again at once
    };
    const Case cases[] = {
        {"ServiceUnavailableSeconds", 503, "120", 120s},
        {"TooManyRequestsSeconds", 429, "30", 30s},
        {"Date", 503, "Sun, 06 Nov 1994 08:59:10 GMT", 600s},  // the request ends at 08:49:10
        {"CappedAtAnHour", 429, "86400", 3600s},
        {"DateGoneBy", 503, "Sun, 06 Nov 1994 08:00:00 GMT", std::nullopt},
        {"Unreadable", 503, "later", std::nullopt},
        {"OtherStatus", 500, "120", std::nullopt},
        {"NoHeader", 503, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckerHealth health;
        FakeClock clock;
        health.BeginPass();
        ASSERT_TRUE(health.MayAsk(clock.boot));
        clock.advance(10s);
        health.Record(HttpFailure::Status, c.status, c.retryAfter, clock.now());
        const auto answered = clock.boot;
        if (c.quiet) {
            EXPECT_FALSE(health.MayAsk(answered));
            // The end itself is already free: with 120 s from a reply at 1010 s, 1129 s is refused
            // and 1130 s allowed.
            EXPECT_FALSE(health.MayAsk(answered + *c.quiet - 1s));
            EXPECT_TRUE(health.MayAsk(answered + *c.quiet));
        } else {
            EXPECT_TRUE(health.MayAsk(answered));
        }
        // The checker answered: no outage, whatever it asked for.
        EXPECT_EQ(health.EndPass(), PassOutcome::Answered);
        EXPECT_FALSE(health.unreachableSince().has_value());
        // The quiet time outlives the pass.
        health.BeginPass();
        EXPECT_EQ(health.MayAsk(answered), !c.quiet.has_value());
    }
}

// The strings are read column by column. In TurnedOnMidOutage the third failure comes with the
// preference off, so the loss is told at the fourth. In SilentPassesChangeNothing the silent pass
// neither counts nor resets, so the third F, at the fourth place, is the one told.
TEST(OutageTellingRule, OneNoticeAfterThreeFailedPassesAndOneOnRecovery) {
    struct Case {
        const char* name;
        std::string passes;  // F: a failed pass, A: one that answered, S: silent
        std::string tell;    // the preference at each pass: 1 on, 0 off
        std::string told;    // at each pass: - nothing, L lost, R restored
    };
    const Case cases[] = {
        {"ThreeFailedPasses", "FFF", "111", "--L"},
        {"OnceOnly", "FFFFFF", "111111", "--L---"},
        {"Recovery", "FFFAA", "11111", "--LR-"},
        {"ShortOutageSaysNothing", "FFAFFA", "111111", "------"},
        {"SilentPassesChangeNothing", "FFSFSA", "111111", "---L-R"},
        {"PreferenceOff", "FFFFA", "00000", "-----"},
        {"TurnedOffMidOutage", "FFFFA", "11100", "--L--"},
        {"TurnedOnMidOutage", "FFFFA", "00011", "---LR"},
        {"SecondOutageToldAgain", "FFFAFFFA", "11111111", "--LR--LR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckerHealth health;
        OutageTelling telling;
        FakeClock clock;
        std::string told;
        for (std::size_t i = 0; i < c.passes.size(); ++i) {
            // "ccc" fails a pass whether or not the health is probing, and an empty script asks
            // nothing and gives a silent pass.
            RunPass(health, clock, c.passes[i] == 'F' ? "ccc" : c.passes[i] == 'A' ? "a" : "");
            const OutageNotice notice = telling.AfterPass(health, c.tell[i] == '1');
            told += notice == OutageNotice::Lost       ? 'L'
                    : notice == OutageNotice::Restored ? 'R'
                                                       : '-';
        }
        EXPECT_EQ(told, c.told);
    }
}

}  // namespace
}  // namespace vigilo::test
