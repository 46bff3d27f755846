// Module feature_engineering: per-value feature transforms. The caller
// passes the statistics (ranges, means, counts); every function maps a few
// Float64 numbers to one.
//
// ln and e^x are the runtime's (e^x clamps its argument, so a large power
// overflows to a non-finite result rather than a huge finite one). Inputs
// outside a transform's domain answer a sentinel, not an error: -1e300 for
// the logarithms, 0.0 for degenerate scales, the prior for an empty
// encoding. Kept as documented: feature_cross of a non-positive product with
// a whole degree computes on the base 1e-300.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::feature_engineering {

namespace {

constexpr double kOutOfDomain = -1e300;
constexpr double kTwo63 = 9223372036854775808.0;

// (e^(lam * l) - 1) / lam, the shared step of the power transforms.
double power_step(double lam, double l) { return (rt::exp(lam * l) - 1) / lam; }

}  // namespace

double minmax_scale(double value, double min_value, double max_value) {
  const double d = max_value - min_value;
  return d > 0 ? (value - min_value) / d : 0.0;
}

double standard_scale(double value, double mean, double std_dev) {
  return std_dev > 0 ? (value - mean) / std_dev : 0.0;
}

double robust_scale(double value, double median, double iqr) { return iqr > 0 ? (value - median) / iqr : 0.0; }

// ln(1 + value), the sum rounded first.
double log_transform(double value) {
  if (value <= -1) return kOutOfDomain;
  return rt::ln(1 + value);
}

double box_cox_transform(double value, double lam) {
  if (value <= 0) return kOutOfDomain;
  const double l = rt::ln(value);
  if (lam == 0) return l;
  return power_step(lam, l);
}

double yeo_johnson_transform(double value, double lam) {
  if (value >= 0) {
    const double l = rt::ln(value + 1);
    if (lam == 0) return l;
    return power_step(lam, l);
  }
  const double m = 2 - lam;
  const double l = rt::ln(1 - value);
  if (m == 0) return -l;
  return -power_step(m, l);
}

// (sqrt(x1 * x2))^degree for a positive product; degree 2 answers the
// product itself whatever its sign.
double feature_cross(double x1, double x2, double degree) {
  const double p = x1 * x2;
  if (degree == 2) return p;
  if (p <= 0) {
    const bool whole = degree >= -kTwo63 && degree < kTwo63 && std::trunc(degree) == degree;
    if (!whole) return 0.0;
  }
  const double base = p > 0 ? p : 1e-300;
  return rt::exp((degree * 0.5) * rt::ln(base));
}

// The value is decoded (and must be finite) but takes no part.
double quantile_rank([[maybe_unused]] double value, double rank, double count) {
  return count > 0 ? rank / count : 0.0;
}

double target_encode_smooth(double category_mean, double prior_mean, double category_count, double smoothing) {
  const double total = category_count + smoothing;
  if (total <= 0) return prior_mean;
  return rt::fma(category_count, category_mean, smoothing * prior_mean) / total;
}

// The bin index as Float64: values at or above the top fall into bin
// n_bins - 1 (n_bins need not be whole), values below the bottom into bin 0.
// The index converts saturating: NaN and negatives give 0.
double binning_equal_width(double value, double min_value, double max_value, double n_bins) {
  const double range = max_value - min_value;
  if (range <= 0 || n_bins <= 0) return 0.0;
  const double t = ((value - min_value) / range) * n_bins;
  const double whole = std::trunc(t);
  if (n_bins <= whole) return n_bins - 1;
  if (!(whole > 0)) return 0.0;
  if (whole >= kTwo63) return static_cast<double>(INT64_MAX);
  return static_cast<double>(static_cast<int64_t>(whole));
}

const Module& module() {
  static const Module m{"feature_engineering", {
      fn("minmax_scale", &minmax_scale),
      fn("standard_scale", &standard_scale),
      fn("robust_scale", &robust_scale),
      fn("log_transform", &log_transform),
      fn("box_cox_transform", &box_cox_transform),
      fn("yeo_johnson_transform", &yeo_johnson_transform),
      fn("feature_cross", &feature_cross),
      fn("quantile_rank", &quantile_rank),
      fn("target_encode_smooth", &target_encode_smooth),
      fn("binning_equal_width", &binning_equal_width),
  }};
  return m;
}

}  // namespace vorn::lib::feature_engineering
