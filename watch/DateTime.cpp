#include "watch/DateTime.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace vigilo {

namespace {

constexpr int64_t kMsPerDay = 86'400'000;
// Days from 0001-01-01 to 1899-12-30 (the epoch) and to 9999-12-31.
constexpr double kFirstDay = -693593.0;
constexpr double kPastLastDay = 2958466.0;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's method).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

constexpr int64_t kEpochFrom1970 = -25569;  // 1899-12-30 counted from 1970-01-01

}  // namespace

double DateTimeFromLocal(int year, int month, int day, int hour, int minute, int second) {
    const int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
        kEpochFrom1970;
    return static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

double NowAsDateTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return DateTimeFromLocal(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec) +
           (ts.tv_nsec / 1'000'000) / static_cast<double>(kMsPerDay);
}

std::string FormatDateTime(double value) {
    // The date is the whole part, so 0001-01-01 runs down to (not including) -693594.
    if (!std::isfinite(value) || value <= kFirstDay - 1.0 || value >= kPastLastDay) return {};
    // The whole part is the date; the fraction's size is the time of day, also
    // for dates before the epoch.
    double whole = std::trunc(value);
    int64_t ms = std::llround(std::fabs(value - whole) * kMsPerDay);
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        whole += value < 0 ? -1 : 1;
        // Rounded past 9999-12-31 or before 0001-01-01: no four-digit year holds it.
        if (whole < kFirstDay || whole >= kPastLastDay) return {};
    }
    int64_t y;
    unsigned m, d;
    CivilFromDays(static_cast<int64_t>(whole) + kEpochFrom1970, y, m, d);
    const int64_t secs = ms / 1000;
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld",
                  static_cast<long long>(y), m, d, static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    return text;
}

}  // namespace vigilo
