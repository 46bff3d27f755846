// Day counts against the proleptic Gregorian calendar (year 0 the year
// before year 1), in the era arithmetic that needs no tables: 400-year eras
// of 146,097 days counted from 0000-03-01, so the leap day ends each year.
//
// days_from_civil takes any month m (m <= 2 counts in the previous year's
// era, m beyond 12 runs on past February) and any day offset d; its callers
// keep |y|, m and d small enough (below 2^31) for the products here.
// Day 0 is 1970-01-01.
#pragma once
#include <cstdint>

#include "core/intops.h"

namespace vorn::civil {

struct Date {
  int64_t year, month, day;
};

constexpr int64_t kDaysFrom0000_03_01 = 719468;  // to 1970-01-01

constexpr Date civil_from_days(int64_t days) {
  const int64_t z = days + kDaysFrom0000_03_01;
  const int64_t era = intops::floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  Date c{};
  c.day = doy - (153 * mp + 2) / 5 + 1;
  c.month = mp < 10 ? mp + 3 : mp - 9;
  c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
  return c;
}

constexpr int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  const int64_t yp = m <= 2 ? y - 1 : y;
  const int64_t era = intops::floor_div(yp, 400);
  const int64_t yoe = yp - era * 400;
  const int64_t mp = m <= 2 ? m + 9 : m - 3;
  const int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - kDaysFrom0000_03_01;
}

}  // namespace vorn::civil
