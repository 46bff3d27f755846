// Value at risk and expected shortfall of a return series.
#include "library/detail/risk_measures.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/error.h"
#include "core/work_meter.h"
#include "library/stat_tests.h"

namespace vorn::lib::risk {

namespace {


// The lower-tail quantile of a non-empty series at the level.
double tail_quantile(std::span<const double> returns, double level) {
  std::vector<double> sorted(returns.begin(), returns.end());
  stat_tests::stable_insertion_sort(sorted);
  const std::size_t n = sorted.size();
  if (n == 1) return sorted[0];
  // Fractional rank in the ascending order: level 0.75 with 7 returns gives g = 1.5, so h = 1, t =
  // 0.5 and the result lies midway between sorted[1] and sorted[2].
  const double g = (1.0 - level) * static_cast<double>(n - 1);
  // The negated comparisons also reject NaN, and the bounds keep the integer cast defined; g
  // between -1 and 0 truncates to index 0.
  if (!(g > -1.0) || !(g < 0x1p63)) fail("confidence level outside the quantile's domain");
  const auto h = static_cast<int64_t>(g);
  // Keeps sorted[k + 1] in range; a level of 0 or below ends here with the largest return.
  if (static_cast<uint64_t>(h) + 1 >= n) return sorted[n - 1];
  const double t = g - static_cast<double>(h);
  const auto k = static_cast<std::size_t>(h);
  return std::fma(t, sorted[k + 1], (1.0 - t) * sorted[k]);
}

}  // namespace

double value_at_risk(std::span<const double> returns, double level) {
  if (returns.empty()) return 0.0;
  return -tail_quantile(returns, level);
}

double conditional_var(std::span<const double> returns, double level) {
  if (returns.empty()) return 0.0;
  const double q = tail_quantile(returns, level);
  double sum = 0.0;
  uint64_t k = 0;
  for (double x : returns)
    if (x <= q) {
      sum += x;
      ++k;
    }
  // No return compares <= q when q is NaN, so this avoids dividing by zero.
  if (k == 0) return -q;
  return -(sum / static_cast<double>(k));
}

}  // namespace vorn::lib::risk
