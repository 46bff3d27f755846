// Compound growth over n periods at a rate per period, for the annuity, loan
// and accumulation formulas (pension, currency, finance, actuarial, lottery,
// real_estate, photovoltaics): one implementation, through the C library's
// log1p and expm1, so that a rate lost in 1 + rate (1e-15, 1e-300) keeps its
// digits and (1 + rate)^n - 1 never cancels.
//
// - growth_minus_one(rate, n): (1 + rate)^n - 1 = expm1(n log1p(rate)); 0
//   for n = 0; -1 for rate = -1 and n > 0, +inf for rate = -1 and n < 0.
// - accumulation_factor(rate, n): ((1 + rate)^n - 1) / rate, the value of 1
//   paid at the end of each of n periods; n for rate = 0 and for every rate
//   too small to move it, 0 for n = 0. Written n (e^y - 1) / y * log1p(rate)
//   / rate with y = n log1p(rate) while |y| < 1, so each factor is near 1.
// - annuity_factor(rate, n): (1 - (1 + rate)^-n) / rate, the present value
//   of 1 paid at the end of each of n periods: -accumulation_factor(rate, -n)
//   (0 for n = 0).
//
// For rate >= -1 (a rate below -1 answers NaN: the caller decides). Within
// a few units in the last place of the exact value, plus about |n
// log1p(rate)| of them where that exceeds 1.
#pragma once
#include <cmath>

namespace vorn::numeric {

inline double growth_minus_one(double rate, double n) {
  if (n == 0) return 0.0;
  return std::expm1(n * std::log1p(rate));
}

inline double accumulation_factor(double rate, double n) {
  if (n == 0) return 0.0;
  if (rate == 0) return n;
  const double l = std::log1p(rate);
  const double y = n * l;
  if (!(std::fabs(y) < 1)) return std::expm1(y) / rate;
  const double e = y == 0 ? 1.0 : std::expm1(y) / y;
  return n * (e * (l / rate));
}

inline double annuity_factor(double rate, double n) {
  if (n == 0) return 0.0;
  return -accumulation_factor(rate, -n);
}

}  // namespace vorn::numeric
