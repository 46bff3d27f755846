/*
 * Both tails follow one pattern: answer the ends of the range directly, check and charge the
 * table, update it in place one stage per rank or factor, then sum it. Entry j belongs to the
 * statistic's value j, and cutting the table at k is exact because a stage reads only lower
 * entries. The direction of each inner loop is part of the algorithm.
 */
#include "numeric/rank_distributions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/error.h"
#include "core/guard.h"
#include "core/work_meter.h"

namespace vorn::numeric {

double signed_rank_lower_tail(int64_t n, int64_t k) {
  if (n < 0) fail("signed_rank_lower_tail: n must not be negative, got " + std::to_string(n));
  if (k < 0) return 0.0;
  const uint64_t un = static_cast<uint64_t>(n);
  if (un > 0 && static_cast<uint64_t>(k) >= guard::saturating_product(un, un + 1) / 2) return 1.0;
  // Here k < n(n + 1)/2, so the table is no larger than the statistic's range.
  const uint64_t len = static_cast<uint64_t>(k) + 1;
  guard::check_allocation(len, sizeof(double));
  guard::charge(un, len, guard::kOp);
  std::vector<double> c(len, 0.0);
  c[0] = 1.0;
  // Each stage halves, so the table holds probabilities (halving is exact).
  for (uint64_t i = 1; i <= un; ++i) {
    // Runs downward so that c[j - i] still holds the previous stage; upward, rank i could count
    // twice. For n = 3, k = 2 the table ends as 1/8, 1/8, 1/8, giving 0.375.
    for (uint64_t j = len - 1; j >= i && j < len; --j) c[j] = 0.5 * (c[j] + c[j - i]);
    for (uint64_t j = 0; j < i && j < len; ++j) c[j] *= 0.5;
  }
  double below = 0.0;
  for (double v : c) below += v;
  return std::min(below, 1.0);
}

double mann_whitney_lower_tail(int64_t m, int64_t n, int64_t k) {
  if (m < 0 || n < 0)
    fail("mann_whitney_lower_tail: sizes must not be negative, got " + std::to_string(m) + " and " +
         std::to_string(n));
  if (k < 0) return 0.0;
  const uint64_t s = static_cast<uint64_t>(std::min(m, n));
  const uint64_t t = static_cast<uint64_t>(std::max(m, n));
  // Also answers an empty sample, whose product is 0, so s is at least 1 below.
  if (static_cast<uint64_t>(k) >= guard::saturating_product(s, t)) return 1.0;
  const uint64_t len = static_cast<uint64_t>(k) + 1;
  guard::check_allocation(len, sizeof(double));
  guard::charge(2 * s, len, guard::kOp);
  std::vector<double> c(len, 0.0);
  c[0] = 1.0;
  for (uint64_t i = 1; i <= s; ++i) {
    // times (1 - q^{t+i}), from the top down, then over (1 - q^i), from the bottom up.
    for (uint64_t j = len - 1; j >= t + i && j < len; --j) c[j] -= c[j - t - i];
    const double scale = static_cast<double>(i) / static_cast<double>(t + i);
    // Runs upward on purpose: c[j - i] is already updated, which carries out the division by (1 -
    // q^i). For sizes 1 and 2 with k = 1 the scaled table is 1/3, 1/3, giving 2/3.
    for (uint64_t j = i; j < len; ++j) c[j] += c[j - i];
    for (uint64_t j = 0; j < len; ++j) c[j] *= scale;
  }
  double below = 0.0;
  for (double v : c) below += v;
  // Rounding in the stages and the sum could otherwise push a probability just above 1.
  return std::min(below, 1.0);
}

}  // namespace vorn::numeric
