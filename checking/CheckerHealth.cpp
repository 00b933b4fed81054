/*
 * Decides from the outcome of each request whether a pass may go on asking the checker, and how
 * long to hold back afterwards. A pass runs BeginPass, then MayAsk before and Record after each
 * request, then EndPass. The run of failures and the answer count start afresh with each pass,
 * while the failed-pass count, the start of the outage and the quiet time carry over to the next.
 * The local helpers turn the text of a Retry-After header into the delay from which Record sets
 * the quiet time.
 */
#include "checking/CheckerHealth.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ctime>

namespace vigilo {

namespace {

std::string_view Trim(std::string_view s) {
    // The result is a view into the caller's text. The early return for blank text keeps npos out
    // of the length arithmetic.
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool ReadNumber(std::string_view text, int& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "06" gives 6, while "6x" fails although value has already
    // been set to 6.
    return error == std::errc() && end == text.data() + text.size();
}

// The index is zero-based, as tm_mon wants it: "Nov" gives 10. The match is case-sensitive, and -1
// means no such month.
int MonthNumber(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (name == kMonths[i]) return static_cast<int>(i);
    return -1;
}

// Splits at spaces, dropping empty pieces.
std::array<std::string_view, 6> Words(std::string_view text, std::size_t& count) {
    // Six is the word count of the longest date form. A seventh word sets count to 7, which
    // matches no form in ReadHttpDate.
    std::array<std::string_view, 6> words{};
    count = 0;
    while (!text.empty()) {
        const auto start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        const auto end = text.find(' ');
        if (count == words.size()) {
            count = words.size() + 1;  // too many: no date
            break;
        }
        words[count++] = text.substr(0, end);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end);
    }
    return words;
}

// "08:49:37"
bool ReadClock(std::string_view text, std::tm& tm) {
    // The length is tested first, so the fixed positions after it exist. Seconds may reach 60, for
    // a leap second.
    return text.size() == 8 && text[2] == ':' && text[5] == ':' &&
           ReadNumber(text.substr(0, 2), tm.tm_hour) && ReadNumber(text.substr(3, 2), tm.tm_min) &&
           ReadNumber(text.substr(6, 2), tm.tm_sec) && tm.tm_hour < 24 && tm.tm_min < 60 &&
           tm.tm_sec < 61;
}

// The three date forms HTTP allows; seconds since the epoch.
std::optional<int64_t> ReadHttpDate(std::string_view text) {
    // The number of words picks the form; dropping empty pieces lets the padded day in "Nov  6"
    // still count as one word. The weekday, w[0], is not checked in any form.
    std::size_t count = 0;
    const auto w = Words(text, count);
    std::tm tm{};
    std::string_view day, month, year, clock;
    if (count == 6 && w[5] == "GMT") {
        // Sun, 06 Nov 1994 08:49:37 GMT
        day = w[1], month = w[2], year = w[3], clock = w[4];
    } else if (count == 4 && w[3] == "GMT") {
        // Sunday, 06-Nov-94 08:49:37 GMT
        const std::string_view date = w[1];
        if (date.size() != 9 || date[2] != '-' || date[6] != '-') return std::nullopt;
        day = date.substr(0, 2), month = date.substr(3, 3), year = date.substr(7, 2), clock = w[2];
    } else if (count == 5) {
        // Sun Nov  6 08:49:37 1994
        month = w[1], day = w[2], clock = w[3], year = w[4];
    } else {
        return std::nullopt;
    }
    tm.tm_mon = MonthNumber(month);
    if (tm.tm_mon < 0 || !ReadNumber(day, tm.tm_mday) || !ReadNumber(year, tm.tm_year) ||
        !ReadClock(clock, tm) || tm.tm_mday < 1 || tm.tm_mday > 31)
        return std::nullopt;
    // Two-digit years as RFC 850 wrote them; HTTP reads them as the nearest century.
    if (year.size() == 2) tm.tm_year += tm.tm_year < 70 ? 2000 : 1900;
    // tm_year counts from 1900: "94" became 1994 above and is stored as 94, "26" became 2026 and
    // is stored as 126.
    tm.tm_year -= 1900;
    // timegm reads the fields as UTC, where mktime would apply the local time zone.
    const time_t seconds = timegm(&tm);
    if (seconds == static_cast<time_t>(-1)) return std::nullopt;
    return static_cast<int64_t>(seconds);
}

}  // namespace

std::optional<std::chrono::seconds> RetryAfterDelay(std::string_view value,
                                                    std::chrono::system_clock::time_point now) {
    value = Trim(value);
    if (value.empty()) return std::nullopt;
    // Digits alone mean the seconds form. Anything else, "-5" included, is tried as a date.
    if (value.find_first_not_of("0123456789") == std::string_view::npos) {
        // A number too large for int64 is longer than the longest wait anyway.
        int64_t seconds = 0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), seconds);
        // Overflow has to be tested by its error code, since from_chars then leaves seconds at 0.
        // "7200" is cut to 3600 here, and "120" passes on unchanged.
        if (error == std::errc::result_out_of_range || seconds > kLongestRetryAfter.count())
            return kLongestRetryAfter;
        if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
        return std::chrono::seconds(seconds);
    }
    const std::optional<int64_t> date = ReadHttpDate(value);
    if (!date) return std::nullopt;
    const int64_t nowSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const int64_t ahead = *date - nowSeconds;
    if (ahead <= 0) return std::chrono::seconds(0);
    return std::min(std::chrono::seconds(ahead), kLongestRetryAfter);
}

// An interval of 300 with a share of 0.5 gives 300 + 15 = 315. Small intervals can round to no
// addition: 4 with 0.9 adds 0.36 and stays 4.
int64_t WaitAfterPass(int64_t interval, double share) {
    if (interval <= 0 || share <= 0) return interval;
    share = std::min(share, 1.0);
    return interval + std::llround(static_cast<double>(interval) / 10 * share);
}

// A seed per object, so that separate clients draw different shares.
PassJitter::PassJitter() : random_(std::random_device{}()) {}

double PassJitter::Next(bool passFailed) {
    if (!passFailed) return 0;
    return std::uniform_real_distribution<double>(0.0, 1.0)(random_);
}

void CheckerHealth::BeginPass() {
    failuresInRow_ = 0;
    answered_ = 0;
    // Taken from the passes already ended, so it must be fixed before this pass's own result
    // changes failedPasses_.
    probe_ = probing();
    runStart_.reset();
}

bool CheckerHealth::StoppedByFailures() const {
    // A probe that failed ends the pass at once; once it answered, the pass
    // goes on under the usual limit.
    const int limit = probe_ && answered_ == 0 ? 1 : kFailuresToStop;
    // After a failed pass, a first connection failure gives 1 >= 1 and stops. If the first request
    // is answered instead, three failures in a row are needed.
    return failuresInRow_ >= limit;
}

bool CheckerHealth::MayAsk(std::chrono::nanoseconds now) const {
    // The quiet time is not cleared when it ends; the comparison simply stops holding. A pass
    // begun within it sends nothing and ends as Silent.
    if (quietUntil_ && now < *quietUntil_) return false;
    return !StoppedByFailures();
}

void CheckerHealth::Record(HttpFailure failure, long status, std::string_view retryAfter,
                           const CheckerMoment& at) {
    if (IsConnectionFailure(failure)) {
        // Only the first failure of a run sets the time, which EndPass may later take as the start
        // of the outage.
        if (failuresInRow_++ == 0) runStart_ = at.wall;
        return;
    }
    // An abandoned request or a local fault says nothing about the checker.
    if (failure == HttpFailure::Aborted || failure == HttpFailure::Other) return;
    // What is left counts as an answer whatever its status, so even a 503 breaks the run of
    // failures.
    ++answered_;
    failuresInRow_ = 0;
    runStart_.reset();
    if (status == 429 || status == 503) {
        // The wall clock resolves a date form, but the end is kept on the boot clock: a delay of
        // 120 s at boot time 1000 s gives 1120 s. An unreadable value leaves an earlier quiet time
        // standing.
        if (const auto delay = RetryAfterDelay(retryAfter, at.wall)) quietUntil_ = at.boot + *delay;
    }
}

PassOutcome CheckerHealth::EndPass() {
    // Fewer topics than the limit, all failing, fail the pass too.
    if (StoppedByFailures() || (answered_ == 0 && failuresInRow_ > 0)) {
        ++failedPasses_;
        // Set once per outage, so later failed passes keep the first one's start.
        if (!since_) since_ = runStart_;
        return PassOutcome::Failed;
    }
    // One answer followed by two failures still lands here, because two is below the limit.
    if (answered_ > 0) {
        failedPasses_ = 0;
        since_.reset();
        return PassOutcome::Answered;
    }
    // Nothing was learned, so failedPasses_ and since_ stay, and a pending probe is still due next
    // time.
    return PassOutcome::Silent;
}

}  // namespace vigilo
