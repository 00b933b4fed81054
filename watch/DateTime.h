#pragma once

#include <string>

namespace vigilo {

// Date-times are doubles counting days since 30 December 1899, 00:00 local
// time, with the fraction of the day (the posts.dat format).
double NowAsDateTime();
double DateTimeFromLocal(int year, int month, int day, int hour, int minute, int second);
// "yyyy-mm-dd hh:nn:ss"; a value no calendar holds gives an empty text.
std::string FormatDateTime(double value);

}  // namespace vigilo
