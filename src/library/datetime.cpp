// Module datetime: Unix epoch seconds (signed, 86,400 seconds a day, no
// leap seconds, no zones) against the proleptic Gregorian calendar, year 0
// being the year before year 1.
//
// Every function answers for every Int except where day arithmetic leaves
// the Int range (add_days, days_between): that is the generic failure, never
// a wrapped value. iso_to_epoch reads fixed byte positions and validates
// nothing but the length, so text it reads need not be text epoch_to_iso
// writes.
#include <cstdint>
#include <ctime>
#include <string>

#include "core/bind.h"
#include "core/civil_date.h"
#include "core/error.h"
#include "core/intops.h"
#include "core/numtext.h"

namespace vorn::lib::datetime {

namespace {

constexpr int64_t kDay = 86400;

using intops::floor_div;

struct Civil {
  int64_t year, month, day, hour, minute, second;
};

Civil civil_from_epoch(int64_t e) {
  const int64_t days = floor_div(e, kDay);
  // e - days * 86400, without forming days * 86400 (below the Int range at the lowest epochs).
  const int64_t s = e % kDay < 0 ? e % kDay + kDay : e % kDay;
  Civil c{};
  c.hour = s / 3600;
  c.minute = (s % 3600) / 60;
  c.second = s % 60;
  const civil::Date d = civil::civil_from_days(days);
  c.year = d.year;
  c.month = d.month;
  c.day = d.day;
  return c;
}

void append_two(std::string& out, int64_t v) {
  if (v <= 9) out.push_back('0');
  out += std::to_string(v);
}

// Trailing zeros of three millisecond digits removed (500 -> "5", 5 -> "005").
std::string trimmed_millis(uint64_t f) {
  std::string d = {char('0' + f / 100), char('0' + f / 10 % 10), char('0' + f % 10)};
  while (!d.empty() && d.back() == '0') d.pop_back();
  return d;
}

std::string duration_text(uint64_t ms) {
  const uint64_t s = ms / 1000, f = ms % 1000;
  const uint64_t H = ms / 3600000, M = (s % 3600) / 60, S = s % 60;
  if (ms == 0) return "0ms";
  if (ms < 1000) return std::to_string(ms) + "ms";
  if (ms < 60000) return std::to_string(S) + (f != 0 ? "." + trimmed_millis(f) : "") + "s";
  if (ms < 3600000) {
    std::string t = std::to_string(M) + "m";
    if (S != 0)
      t += " " + std::to_string(S) + "s";
    else if (f != 0)
      t += " 0." + trimmed_millis(f) + "s";
    return t;
  }
  std::string t = std::to_string(H) + "h";
  if (M == 0 && S == 0) return t;
  t += " " + std::to_string(M) + "m";
  if (S != 0) t += " " + std::to_string(S) + "s";
  return t;
}

}  // namespace

// The current wall-clock time (the system's real-time clock) as Unix epoch seconds, truncated toward zero; it
// differs from call to call.
// Returns: whole seconds since 1970-01-01T00:00:00 UTC.
int64_t now_epoch() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) fail("clock unavailable");
  // Truncation toward zero, as int() of a float timestamp gives.
  int64_t secs = static_cast<int64_t>(ts.tv_sec);
  if (secs < 0 && ts.tv_nsec > 0) ++secs;
  return secs;
}

// Whether a year of the proleptic Gregorian calendar is a leap year: divisible by 4 and not by 100, or
// divisible by 400. Year 0 and negative years follow the same rule (0 and -4 are leap years).
// Returns: true for a leap year.
bool is_leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The calendar year of an epoch time, in UTC on the proleptic Gregorian calendar (86,400 seconds a day, no
// leap seconds); negative epochs are before 1970 (-1 is in 1969) and year 0 is the year before year 1.
// Returns: the year.
int64_t year(int64_t e) { return civil_from_epoch(e).year; }
// The month of an epoch time, in UTC on the proleptic Gregorian calendar; negative epochs are before 1970.
// Returns: the month, 1 (January) to 12.
int64_t month(int64_t e) { return civil_from_epoch(e).month; }
// The day of the month of an epoch time, in UTC on the proleptic Gregorian calendar; negative epochs are
// before 1970.
// Returns: the day, 1 to 31.
int64_t day(int64_t e) { return civil_from_epoch(e).day; }
// The hour of an epoch time, in UTC; negative epochs count back from 1970 (-1 is 23:59:59 on 1969-12-31).
// Returns: the hour, 0 to 23.
int64_t hour(int64_t e) { return civil_from_epoch(e).hour; }
// The minute within the hour of an epoch time, in UTC; negative epochs count back from 1970.
// Returns: the minute, 0 to 59.
int64_t minute(int64_t e) { return civil_from_epoch(e).minute; }
// The second within the minute of an epoch time, in UTC (no leap seconds); negative epochs count back from
// 1970.
// Returns: the second, 0 to 59.
int64_t second(int64_t e) { return civil_from_epoch(e).second; }

// Writes an epoch time as an ISO 8601 UTC timestamp, YYYY-MM-DDTHH:MM:SSZ, to the second. Years 0 to 9999
// have four digits; years before 0 get a minus sign and at least four digits ("-0001-12-31T23:59:59Z"), years
// past 9999 as many digits as they need.
// Returns: the timestamp text.
std::string epoch_to_iso(int64_t e) {
  const Civil c = civil_from_epoch(e);
  std::string out;
  if (c.year < 0) {
    // Years before 0: a sign and at least four digits of the magnitude.
    const std::string mag = std::to_string(-c.year);
    out = "-" + std::string(mag.size() < 4 ? 4 - mag.size() : 0, '0') + mag;
  } else {
    if (c.year <= 9)
      out = "000";
    else if (c.year <= 99)
      out = "00";
    else if (c.year <= 999)
      out = "0";
    out += std::to_string(c.year);
  }
  out.push_back('-');
  append_two(out, c.month);
  out.push_back('-');
  append_two(out, c.day);
  out.push_back('T');
  append_two(out, c.hour);
  out.push_back(':');
  append_two(out, c.minute);
  out.push_back(':');
  append_two(out, c.second);
  out.push_back('Z');
  return out;
}

// Reads a timestamp of the form YYYY-MM-DDTHH:MM:SSZ from fixed byte positions, without checking it: the
// digits of each field are read and any other byte in it skipped, a time zone offset or fraction after the
// seconds is ignored (read as UTC), and an out-of-range date rolls over (2024-02-30 reads as 2024-03-01). A
// text shorter than 20 bytes, so one without the trailing Z, is refused (the generic failure) rather than
// answered as 0, which is 1970-01-01T00:00:00Z itself; negative years cannot be read.
// Returns: the epoch seconds.
int64_t iso_to_epoch(const std::string& text) {
  if (text.size() < 20)
    fail("text has " + num::format_int(static_cast<int64_t>(text.size())) +
         " bytes, shorter than the 20 of YYYY-MM-DDTHH:MM:SSZ");
  auto field = [&](std::size_t from, std::size_t to) {
    int64_t v = 0;
    for (std::size_t i = from; i <= to; ++i)
      if (text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i] - '0');
    return v;
  };
  const int64_t yr = field(0, 3), mo = field(5, 6), dd = field(8, 9);
  const int64_t hh = field(11, 12), mi = field(14, 15), ss = field(17, 18);
  const int64_t days = civil::days_from_civil(yr, mo, dd);
  return days * kDay + hh * 3600 + mi * 60 + ss;
}

// Writes a duration in milliseconds as short text: under a second "250ms" ("0ms" for 0); under a minute
// seconds with up to three decimals ("1.5s"); under an hour minutes and seconds ("1m 30s", or "1m 0.5s" when
// the whole seconds are 0, the milliseconds dropped otherwise); from an hour hours, minutes and seconds ("1h
// 2m 3s", "1h" when both are 0, milliseconds dropped). A negative duration gets a leading "-".
// Returns: the duration text.
std::string format_duration_ms(int64_t ms) {
  if (ms >= 0) return duration_text(static_cast<uint64_t>(ms));
  // The magnitude in unsigned arithmetic, so the most negative Int has one.
  return "-" + duration_text(uint64_t{0} - static_cast<uint64_t>(ms));
}

// The number of whole days between two epoch times, in either order: |a - b| / 86,400 rounded down (0 and -1
// are 0 days apart). A difference outside the Int range is refused with the generic failure.
// Returns: the whole days, 0 or more.
int64_t days_between(int64_t a, int64_t b) {
  int64_t d = 0;
  if (__builtin_sub_overflow(a, b, &d) || d == INT64_MIN)
    fail("a = " + num::format_int(a) + " and b = " + num::format_int(b) + " are further apart than the Int range");
  return (d < 0 ? -d : d) / kDay;
}

// Moves an epoch time by n days of 86,400 seconds (n may be negative). A result outside the Int range is
// refused with the generic failure.
// Returns: the epoch seconds e + 86,400 * n.
int64_t add_days(int64_t e, int64_t n) {
  int64_t shift = 0, out = 0;
  if (__builtin_mul_overflow(n, kDay, &shift) || __builtin_add_overflow(e, shift, &out))
    fail("e = " + num::format_int(e) + " moved by n = " + num::format_int(n) + " days is past the Int range");
  return out;
}

// The day of the week of an epoch time, in UTC, counted from Monday (1970-01-01, epoch 0, was a Thursday: 3).
// Returns: 0 for Monday through 6 for Sunday.
int64_t day_of_week(int64_t e) {
  const int64_t r = (floor_div(e, kDay) + 3) % 7;
  return r < 0 ? r + 7 : r;
}

const Module& module() {
  static const Module m{"datetime",
                        {
                            fn("now_epoch", &now_epoch),
                            fn("is_leap_year", &is_leap_year),
                            fn("year", &year),
                            fn("month", &month),
                            fn("day", &day),
                            fn("hour", &hour),
                            fn("minute", &minute),
                            fn("second", &second),
                            fn("epoch_to_iso", &epoch_to_iso),
                            fn("iso_to_epoch", &iso_to_epoch),
                            fn("format_duration_ms", &format_duration_ms),
                            fn("days_between", &days_between),
                            fn("add_days", &add_days),
                            fn("day_of_week", &day_of_week),
                        }};
  return m;
}

}  // namespace vorn::lib::datetime
