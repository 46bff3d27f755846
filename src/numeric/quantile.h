// Quantiles of an ascending list s (n >= 1) by linear interpolation between
// order statistics. The caller scales its level to a position pos in sorted
// places (NumPy's type 7: pos = q (n - 1)), with pos > -1 and not NaN. A
// position at or past n - 1 answers s[n - 1]; otherwise lo is pos truncated
// toward zero and f = pos - lo weighs s[lo + 1]. The variants differ only in how the two
// order statistics are combined, each rounding once or twice as written.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include "core/rtmath.h"

namespace vorn::numeric {

namespace detail {
inline std::size_t quantile_lo(double pos) { return static_cast<std::size_t>(static_cast<int64_t>(pos)); }
}  // namespace detail

// The lower of the places the interpolations below read at pos (the other is
// the next one, when below n), so that a selection can place just those two.
inline std::size_t quantile_lower_place(std::size_t n, double pos) {
  if (pos >= static_cast<double>(n - 1)) return n - 1;
  const std::size_t lo = detail::quantile_lo(pos);
  return lo + 1 >= n ? n - 1 : lo;
}

// fma(s[lo + 1], f, (1 - f) s[lo]): the lower term rounded, then one fused step.
inline double quantile_lerp_fma(std::span<const double> s, double pos) {
  const std::size_t n = s.size();
  if (pos >= static_cast<double>(n - 1)) return s[n - 1];
  const std::size_t lo = detail::quantile_lo(pos);
  if (lo + 1 >= n) return s[n - 1];
  const double f = pos - static_cast<double>(lo);
  return rt::fma(s[lo + 1], f, (1.0 - f) * s[lo]);
}

// fma(1 - f, s[lo], f s[lo + 1]): the upper term rounded, then one fused step.
inline double quantile_lerp_fma_upper_rounded(std::span<const double> s, double pos) {
  const std::size_t n = s.size();
  if (pos >= static_cast<double>(n - 1)) return s[n - 1];
  const std::size_t lo = detail::quantile_lo(pos);
  if (lo + 1 >= n) return s[n - 1];
  const double f = pos - static_cast<double>(lo);
  return rt::fma(1.0 - f, s[lo], f * s[lo + 1]);
}

// s[lo] + f (s[lo + 1] - s[lo]): the gap rounded, its product rounded, then
// the sum rounded; never fused.
inline double quantile_lerp_gap(std::span<const double> s, double pos) {
  const std::size_t n = s.size();
  if (pos >= static_cast<double>(n - 1)) return s[n - 1];
  const std::size_t lo = detail::quantile_lo(pos);
  if (lo + 1 >= n) return s[n - 1];
  const double f = pos - static_cast<double>(lo);
  const double d = s[lo + 1] - s[lo];
  return s[lo] + f * d;
}

// The median of an ascending non-empty list as the midpoint rule gives it:
// the middle value, or (s[n/2 - 1] + s[n/2]) * 0.5 for even n (the sum
// rounded first, so it may overflow where the true mean would not).
inline double median_midpoint(std::span<const double> s) {
  const std::size_t n = s.size();
  if (n % 2 == 1) return s[n / 2];
  return (s[n / 2 - 1] + s[n / 2]) * 0.5;
}

}  // namespace vorn::numeric
