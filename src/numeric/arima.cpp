// ARIMA routines used by the autoregressive forecasts.
#include "numeric/arima.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/work_meter.h"
#include "numeric/descriptive.h"
#include "core/rtmath.h"

namespace vorn::numeric {

namespace {
constexpr int64_t kMaxSteps = 100000;
}

double arima_mean(std::span<const double> values) {
  return numeric::mean(values);
}

std::vector<double> ar_forecast(std::span<const double> series, std::span<const double> phi, int64_t steps) {
  if (series.empty() || steps < 1) return {};
  if (steps > kMaxSteps) steps = kMaxSteps;
  const double m = arima_mean(series);
  std::vector<double> z;
  z.reserve(series.size() + static_cast<std::size_t>(steps));
  for (double v : series) z.push_back(v - m);
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(steps));
  const auto p = static_cast<int64_t>(phi.size());
  for (int64_t s = 0; s < steps; ++s) {
    // A step takes a term for each of the last p values at most: one chain
    // of dependent fused multiply-adds, about 2 ns a term.
    guard::charge(std::min<uint64_t>(static_cast<uint64_t>(p), z.size()) + 1, guard::kFewOps);
    const auto last = static_cast<int64_t>(z.size()) - 1;
    double pred = 0.0;
    for (int64_t k = 0; k < p && last - k >= 0; ++k)
      pred = rt::fma(phi[static_cast<std::size_t>(k)], z[static_cast<std::size_t>(last - k)], pred);
    z.push_back(pred);
    out.push_back(pred + m);
  }
  return out;
}

}  // namespace vorn::numeric
