#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>

#include "platform/HttpClient.h"

namespace vigilo {

// The longest Retry-After that is honoured: a checker asking for more is
// asked again after this.
inline constexpr std::chrono::seconds kLongestRetryAfter{3600};

// How long a Retry-After value asks to wait from `now`: delay-seconds or an
// HTTP date (IMF-fixdate, RFC 850 or asctime form, always GMT), at most
// kLongestRetryAfter; a date gone by is zero. nullopt: neither form.
std::optional<std::chrono::seconds> RetryAfterDelay(std::string_view value,
                                                    std::chrono::system_clock::time_point now);

// The wait after a pass, in the interval's steps: the interval, plus
// `share` (in [0, 1]) of a tenth of it, rounded. Many clients that lost the same
// checker then do not all come back at the same second.
int64_t WaitAfterPass(int64_t interval, double share);

// Draws the share of WaitAfterPass for a pass that failed; 0 for one that did not.
class PassJitter {
public:
    PassJitter();
    double Next(bool passFailed);

private:
    std::mt19937_64 random_;
};

// How a pass ended for the checker's health.
enum class PassOutcome {
    Answered,  // the checker answered and the pass was not stopped
    Failed,    // stopped by the rules, or every request failed to connect
    Silent,    // no request was made or none counted (an empty list, a stop, a quiet time)
};

// When a request ended, on two clocks: the boot-time one (CLOCK_BOOTTIME,
// ClockPair::boot) for pauses, which runs on while the machine sleeps, and
// the wall one for what the user is told.
struct CheckerMoment {
    std::chrono::nanoseconds boot;
    std::chrono::system_clock::time_point wall;
};

// Whether the checker can be reached, pass by pass. A pass stops after
// kFailuresToStop requests in a row that failed to connect; after a failed
// pass the next one begins with one topic as a probe and stops unless it
// answers. A 429 or 503 with Retry-After keeps every request back until
// then. A single failed request changes nothing the user sees.
class CheckerHealth {
public:
    static constexpr int kFailuresToStop = 3;

    void BeginPass();
    // Whether the pass may send its next request now; false ends the pass.
    // `now` on the boot-time clock.
    bool MayAsk(std::chrono::nanoseconds now) const;
    // One request's end: how it failed (None for an answer), its HTTP
    // status and Retry-After.
    void Record(HttpFailure failure, long status, std::string_view retryAfter,
                const CheckerMoment& at);
    PassOutcome EndPass();

    // The next pass begins with a probe.
    bool probing() const { return failedPasses_ > 0; }
    // Failed passes in a row, up to the last one ended.
    int failedPasses() const { return failedPasses_; }
    // The first failure of the outage under way; nullopt while the checker answers.
    std::optional<std::chrono::system_clock::time_point> unreachableSince() const { return since_; }
    // No request before this, on the boot-time clock; nullopt: none asked for.
    std::optional<std::chrono::nanoseconds> quietUntil() const { return quietUntil_; }

private:
    bool StoppedByFailures() const;

    int failedPasses_ = 0;
    int failuresInRow_ = 0;
    int answered_ = 0;  // requests of this pass that got an HTTP answer
    bool probe_ = false;
    std::optional<std::chrono::system_clock::time_point> runStart_;  // first of failuresInRow_
    std::optional<std::chrono::system_clock::time_point> since_;
    std::optional<std::chrono::nanoseconds> quietUntil_;
};

}  // namespace vigilo
