/*
 * Reduces spans of doubles to a mean, variance or correlation. The variances and the correlation
 * first take the mean, then sum deviations from it in a second pass. The fused variances share one
 * loop body, compiled for the baseline CPU and, on x86-64, also for AVX2 with FMA; a runtime check
 * picks between them.
 */
#include "numeric/descriptive.h"

#include <algorithm>
#include <cmath>

#include "core/cpu_features.h"
#include "core/rtmath.h"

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

namespace {

// The fused accumulation, built twice: where the CPU has FMA each step is
// one instruction instead of a call into the C library (same bits).
[[gnu::always_inline]] inline double squared_deviations_body(const double* v, std::size_t n, double m) {
  double s = 0.0;
  // Each deviation is rounded first; only its square and the addition share a single rounding.
  for (std::size_t i = 0; i < n; ++i) s = std::fma(v[i] - m, v[i] - m, s);
  return s;
}

double squared_deviations_baseline(const double* v, std::size_t n, double m) {
  return squared_deviations_body(v, n, m);
}

#if defined(__x86_64__)
[[gnu::target("avx2,fma")]] double squared_deviations_avx2(const double* v, std::size_t n, double m) {
  return squared_deviations_body(v, n, m);
}
#endif

}  // namespace

double squared_deviations_fma(std::span<const double> values, double m) {
#if defined(__x86_64__)
  // The check must precede the call, since the AVX2 build may hold instructions that fault on a
  // CPU lacking them.
  if (cpu::has_avx2_fma()) return squared_deviations_avx2(values.data(), values.size(), m);
#endif
  return squared_deviations_baseline(values.data(), values.size(), m);
}

double population_variance_fma(std::span<const double> values) {
  if (values.empty()) return 0.0;
  return squared_deviations_fma(values, mean(values)) / static_cast<double>(values.size());
}

double sample_variance_fma(std::span<const double> values) {
  // Also keeps the unsigned size() - 1 from wrapping on an empty span. For {1, 2, 3} the mean is
  // 2, the squares sum to 2 and the result is 2 / 2 = 1.
  if (values.size() < 2) return 0.0;
  return squared_deviations_fma(values, mean(values)) / static_cast<double>(values.size() - 1);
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
  // With x = {1, 2, 3} and y = {2, 4}, mx = 2 still counts the unpaired 3 and my = 3; the two
  // pairs give sxx = 1, syy = 2, sxy = 1, so r = 1 / sqrt(2).
  const double mx = mean(x);
  const double my = mean(y);
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double dx = x[i] - mx;
    const double dy = y[i] - my;
    sxx = rt::fma(dx, dx, sxx);
    syy = rt::fma(dy, dy, syy);
    sxy = rt::fma(dx, dy, sxy);
  }
  const double spread = sxx * syy;
  // A NaN spread fails this comparison, so NaN input reaches the result.
  if (spread == 0.0) return 0.0;
  return sxy / std::sqrt(spread);
}

}  // namespace vorn::numeric
