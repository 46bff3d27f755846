#include "numeric/descriptive.h"

#include <algorithm>
#include <cmath>

namespace vorn::numeric {

double mean(std::span<const double> values) {
  if (values.empty()) return 0.0;
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

double mean_unguarded(std::span<const double> values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

double squared_deviations_fma(std::span<const double> values, double m) {
  double s = 0.0;
  for (double v : values) s = std::fma(v - m, v - m, s);
  return s;
}

double population_variance_fma(std::span<const double> values) {
  if (values.empty()) return 0.0;
  return squared_deviations_fma(values, mean(values)) / static_cast<double>(values.size());
}

double sample_variance_fma(std::span<const double> values) {
  if (values.size() < 2) return 0.0;
  const double m = mean(values);
  double s = 0.0;
  for (double v : values) s = std::fma(v - m, v - m, s);
  return s / static_cast<double>(values.size() - 1);
}

double sample_variance_unfused(std::span<const double> values) {
  if (values.size() < 2) return 0.0;
  const double m = mean(values);
  double acc = 0.0;
  for (double v : values) acc = acc + (v - m) * (v - m);
  return acc / static_cast<double>(values.size() - 1);
}

double pearson_r_fma(std::span<const double> x, std::span<const double> y) {
  const std::size_t m = std::min(x.size(), y.size());
  if (m < 2) return 0.0;
  const double mx = mean(x);
  const double my = mean(y);
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double dx = x[i] - mx;
    const double dy = y[i] - my;
    sxx = std::fma(dx, dx, sxx);
    syy = std::fma(dy, dy, syy);
    sxy = std::fma(dx, dy, sxy);
  }
  const double spread = sxx * syy;
  if (spread == 0.0) return 0.0;
  return sxy / std::sqrt(spread);
}

}  // namespace vorn::numeric
