// Value at risk and expected shortfall of a return series.
#include "numeric/risk_measures.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/error.h"
#include "core/work_meter.h"
#include "numeric/quantile.h"
#include "numeric/sort.h"

namespace vorn::numeric {

namespace {


// The lower-tail quantile of a non-empty series at the level; only the two
// places the interpolation reads are selected in the sorted order.
double tail_quantile(std::span<const double> returns, double level) {
  const std::size_t n = returns.size();
  if (n == 1) return returns[0];
  const double g = (1.0 - level) * static_cast<double>(n - 1);
  if (!(g > -1.0) || !(g < 0x1p63)) fail("confidence level outside the quantile's domain");
  std::vector<double> s(returns.begin(), returns.end());
  numeric::nan_segment_select(s, numeric::quantile_lower_place(n, g));
  return numeric::quantile_lerp_fma(s, g);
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
  if (k == 0) return -q;
  return -(sum / static_cast<double>(k));
}

}  // namespace vorn::numeric
