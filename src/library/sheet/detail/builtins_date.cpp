// Date built-ins: DATE, TIME, YEAR, MONTH, WEEKDAY, EDATE and EOMONTH, on the
// serials of the 1900 date system.
//
// Serials: 0 is 1900-01-00, 1..59 are 1900-01-01..1900-02-28, 60 is the
// non-existent 1900-02-29, and from 61 on serial s is 1899-12-30 + s days of
// the proleptic Gregorian calendar. Valid serials are 0..2958465
// (9999-12-31); serial_from_date never answers 60 and answers -1 before 0.
#include <cmath>
#include <cstdint>

#include "core/civil_date.h"
#include "core/intops.h"
#include "library/sheet/builtins.h"

namespace vorn::lib::sheet::engine {

namespace {

constexpr int64_t kSerialLimit = 2958466;  // first invalid serial
// The range checks on doubles compare with > against this, so 2958466 itself passes them. YEAR,
// MONTH and the month shifts then refuse it through date_from_serial; WEEKDAY does its arithmetic
// on it directly.
constexpr double kSerialLimitF = 2958466.0;
constexpr int64_t kSerialZero = -25569;    // 1899-12-30 in days from 1970-01-01

using intops::floor_div;
using intops::floor_mod;

struct Ymd {
  bool valid = false;
  int64_t year = 0, month = 0, day = 0;
};

Ymd date_from_serial(int64_t s) {
  Ymd d;
  // The unsigned cast turns a negative s into a huge value, so one comparison covers both ends of
  // the range.
  if (static_cast<uint64_t>(s) >= static_cast<uint64_t>(kSerialLimit)) return d;
  d.valid = true;
  if (s == 60) {
    d.year = 1900, d.month = 2, d.day = 29;
    return d;
  }
  // Serial 0 comes out as day 0 of January 1900, which month_shift has to raise to a real day.
  if (s <= 31) {
    d.year = 1900, d.month = 1, d.day = s;
    return d;
  }
  // Serials below 60 can't go through civil_from_days: 59 would be 1899-12-30 + 59 days =
  // 1900-02-27, one day short of the 1900-02-28 it stands for.
  if (s <= 59) {
    d.year = 1900, d.month = 2, d.day = s - 31;
    return d;
  }
  const civil::Date c = civil::civil_from_days(s + kSerialZero);
  d.year = c.year;
  d.month = c.month;
  d.day = c.day;
  return d;
}

// Any month and day (|values| below 2^31) are normalised.
int64_t serial_from_date(int64_t y, int64_t m, int64_t d) {
  // The year takes its carry before m is overwritten. Floor division keeps months below 1 right:
  // month 0 gives carry -1 and month 12, month 14 gives carry 1 and month 2.
  y += floor_div(m - 1, 12);
  m = floor_mod(m - 1, 12) + 1;
  // d goes in as it is, so this relies on days_from_civil counting on linearly from day 1;
  // month_shift passes day 0 to get the last day of the previous month.
  int64_t r = civil::days_from_civil(y, m, d) - kSerialZero;
  // Closes the gap left by serial 60: 1900-02-28 has r = 60 and becomes 59, while 1900-03-01 has r
  // = 61 and stays.
  if (r < 61) r -= 1;
  return r < 0 ? -1 : r;
}

bool valid_serial(int64_t s) { return static_cast<uint64_t>(s) < static_cast<uint64_t>(kSerialLimit); }

// The scalar-argument convention, then a whole number; NaN or |x| >= 2^31
// gives #NUM!.
bool whole_arg(Frame& f, const CellValue& arg, int64_t& out, CellValue& fail) {
  double x = 0.0;
  if (!scalar_number(f, arg, x, fail)) return false;
  const WholeNumber w = whole_number(x);
  if (!w.ok) {
    fail = error_value(kErrNum);
    return false;
  }
  out = w.value;
  return true;
}

// A serial argument: the scalar-argument convention, then 0 <= x <= 2958466
// (a NaN is refused as well).
bool serial_arg(Frame& f, const CellValue& arg, double& out, CellValue& fail) {
  if (!scalar_number(f, arg, out, fail)) return false;
  // NaN fails both comparisons, so it needs its own test; it must not reach the integer cast in
  // serial_floor.
  if (std::isnan(out) || out < 0.0 || out > kSerialLimitF) {
    fail = error_value(kErrNum);
    return false;
  }
  return true;
}

// floor(x) of a serial already checked to lie in [0, 2958466].
int64_t serial_floor(double x) { return static_cast<int64_t>(std::floor(x)); }

// Coerces by hand instead of through scalar_number, because it needs the fetched kind: a text that
// is no plain number is answered as unsupported date text, other failures with their error code.
CellValue year_or_month(Frame& f, Args args, bool want_year) {
  if (args.size() != 1) return error_value(kErrValue);
  const CellValue v = fetch_scalar(f, args[0]);
  if (is_taint_kind(v.kind)) return v;
  const NumberCoercion n = to_number(v);
  if (n.code != 0) {
    if (v.kind == kText) return unsupported_value(kReasonDateText);
    return error_value(n.code);
  }
  const double x = n.value;
  if (std::isnan(x) || x < 0.0 || x > kSerialLimitF) return error_value(kErrNum);
  const Ymd d = date_from_serial(serial_floor(x));
  if (!d.valid) return error_value(kErrNum);
  return number_value(static_cast<double>(want_year ? d.year : d.month));
}

CellValue month_shift(Frame& f, Args args, bool end_of_month) {
  if (args.size() != 2) return error_value(kErrValue);
  CellValue fail;
  double start = 0.0;
  if (!scalar_number(f, args[0], start, fail)) return fail;
  // A NaN start slips through here and is refused only after the months argument is read, so a
  // failure in that argument is answered first.
  if (start < 0.0 || start > kSerialLimitF) return error_value(kErrNum);
  int64_t months = 0;
  if (!whole_arg(f, args[1], months, fail)) return fail;
  if (std::isnan(start)) return error_value(kErrNum);
  const Ymd d = date_from_serial(serial_floor(start));
  if (!d.valid) return error_value(kErrNum);
  // Counts months from year 0, so the shift is one addition. 2023-01-31 plus 1 month gives 12 *
  // 2023 + 0 + 1 = 24277, which splits into year 2023 and month 2.
  const int64_t t = 12 * d.year + (d.month - 1) + months;
  const int64_t ty = floor_div(t, 12);
  const int64_t tm = floor_mod(t, 12) + 1;
  // Day 0 of the following month is the last day of this one; for December, tm + 1 = 13 is carried
  // into the next year by serial_from_date.
  const int64_t last = serial_from_date(ty, tm + 1, 0);
  int64_t candidate = last;
  if (!end_of_month) {
    const int64_t first = serial_from_date(ty, tm, 1);
    // -1 is a marker and must not enter the day count below. For December 1899 last is 0 but first
    // is -1, so EDATE gives #NUM! where EOMONTH answers 0.
    if (last < 0 || first < 0) return error_value(kErrNum);
    const int64_t days = last - first + 1;
    // Clamps to the target month's length: day 31 moved into February 2023 becomes 28.
    int64_t day = d.day < days ? d.day : days;
    if (day < 1) day = 1;
    candidate = serial_from_date(ty, tm, day);
  }
  if (!valid_serial(candidate)) return error_value(kErrNum);
  return number_value(static_cast<double>(candidate));
}

}  // namespace

CellValue builtin_date(Frame& f, Args args) {
  if (args.size() != 3) return error_value(kErrValue);
  int64_t part[3] = {0, 0, 0};
  CellValue fail;
  for (int i = 0; i < 3; ++i)
    if (!whole_arg(f, args[i], part[i], fail)) return fail;
  int64_t year = part[0];
  if (static_cast<uint64_t>(year) >= 10000) return error_value(kErrNum);
  // Years 0..1899 are offsets from 1900: 99 means 1999, and 1899 means 3799.
  if (year < 1900) year += 1900;
  const int64_t serial = serial_from_date(year, part[1], part[2]);
  if (!valid_serial(serial)) return error_value(kErrNum);
  return number_value(static_cast<double>(serial));
}

CellValue builtin_time(Frame& f, Args args) {
  if (args.size() != 3) return error_value(kErrValue);
  int64_t part[3] = {0, 0, 0};
  CellValue fail;
  for (int i = 0; i < 3; ++i) {
    if (!whole_arg(f, args[i], part[i], fail)) return fail;
    // Checked inside the loop, so an hour out of range is answered before a failure in the minutes
    // or seconds.
    if (static_cast<uint64_t>(part[i]) >= 32768) return error_value(kErrNum);
  }
  const int64_t total = part[0] * 3600 + part[1] * 60 + part[2];
  // Whole days are dropped, so the result stays in [0, 1): 25 hours is 90000 seconds, leaving 3600
  // / 86400.
  return number_value(static_cast<double>(total % 86400) / 86400.0);
}

CellValue builtin_year(Frame& f, Args args) { return year_or_month(f, args, true); }
CellValue builtin_month(Frame& f, Args args) { return year_or_month(f, args, false); }

CellValue builtin_weekday(Frame& f, Args args) {
  if (args.size() != 1 && args.size() != 2) return error_value(kErrValue);
  CellValue fail;
  double x = 0.0;
  if (!serial_arg(f, args[0], x, fail)) return fail;
  const int64_t s = serial_floor(x);
  int64_t type = 1;
  if (args.size() == 2 && args[1].kind != kEmpty)
    if (!whole_arg(f, args[1], type, fail)) return fail;
  // Types 1 and 17 number Sunday as 1, types 2 and 11 Monday, and each step from 11 to 17 starts
  // the week a day later; type 3 counts Monday as 0. Serial 61, Thursday 1900-03-01, gives
  // floor_mod(60, 7) + 1 = 5 for type 1. floor_mod keeps serial 0 in range: -1 becomes 6, so the
  // answer is 7.
  int64_t r = 0;
  if (type == 1)
    r = floor_mod(s - 1, 7) + 1;
  else if (type == 2)
    r = floor_mod(s + 5, 7) + 1;
  else if (type == 3)
    r = floor_mod(s + 5, 7);
  else if (type >= 11 && type <= 17)
    r = floor_mod(s - (type - 9), 7) + 1;
  else
    return error_value(kErrNum);
  return number_value(static_cast<double>(r));
}

CellValue builtin_edate(Frame& f, Args args) { return month_shift(f, args, false); }
CellValue builtin_eomonth(Frame& f, Args args) { return month_shift(f, args, true); }

}  // namespace vorn::lib::sheet::engine
