// Module feature_engineering: per-value feature transforms. The caller
// passes the statistics (ranges, means, counts); every function maps a few
// Float64 numbers to one.
//
// ln and e^x are the runtime's (e^x clamps its argument, so a large power
// overflows to a non-finite result rather than a huge finite one). A
// logarithm outside its domain has no finite value and is refused as a
// non-finite result (ln 0 is -inf, the log of a negative number has none);
// degenerate scales answer 0.0 and an empty encoding the prior. A pole is
// refused: feature_cross of a zero product to a negative power; so is a
// cross with no real value, a negative product to a power that is no whole
// number.
#include <cmath>
#include <limits>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::feature_engineering {

namespace {

// (e^(lam * l) - 1) / lam, the shared step of the power transforms.
double power_step(double lam, double l) { return (rt::exp(lam * l) - 1) / lam; }

}  // namespace

// Min-max scaling of one value to [0, 1] by the caller's range: (value - min) / (max - min); not
// clamped, so a value outside the range maps outside [0, 1]. A range of zero or less answers 0.0.
// Returns: the scaled value, or 0.0.
double minmax_scale(double value, double min_value, double max_value) {
  const double d = max_value - min_value;
  return d > 0 ? (value - min_value) / d : 0.0;
}

// Standardises one value by the caller's mean and standard deviation: (value - mean) / std_dev. A
// std_dev at or below 0 answers 0.0.
// Returns: the z-score, or 0.0.
double standard_scale(double value, double mean, double std_dev) {
  return std_dev > 0 ? (value - mean) / std_dev : 0.0;
}

// Robust scaling of one value by the caller's median and interquartile range: (value - median) /
// iqr. An iqr at or below 0 answers 0.0.
// Returns: the scaled value, or 0.0.
double robust_scale(double value, double median, double iqr) { return iqr > 0 ? (value - median) / iqr : 0.0; }

// The log1p transform ln(1 + value), with 1 + value rounded first (so not accurate for tiny
// values). A value of -1 (ln 0 = -inf) or below (no real logarithm) is refused as a non-finite
// result; it once answered -1e300, which is no logarithm.
// Returns: ln(1 + value).
double log_transform(double value) {
  return rt::ln(1 + value);
}

// Box-Cox power transform of a positive value: (value^lam - 1) / lam, and ln(value) for lam = 0. A
// value at or below 0, outside the transform's domain, is refused as a non-finite result (it once
// answered -1e300); so is a power that overflows.
// Returns: the transformed value.
double box_cox_transform(double value, double lam) {
  if (value <= 0) return std::numeric_limits<double>::quiet_NaN();
  const double l = rt::ln(value);
  if (lam == 0) return l;
  return power_step(lam, l);
}

// Yeo-Johnson power transform, defined for any sign: ((value + 1)^lam - 1) / lam for value >= 0
// (ln(value + 1) when lam = 0), and -((1 - value)^(2 - lam) - 1) / (2 - lam) for value < 0 (-ln(1 -
// value) when lam = 2). A power that overflows is refused (a non-finite result).
// Returns: the transformed value.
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

// Interaction feature of two values: (sqrt(x1 x2))^degree, that is the product p = x1 x2 to the
// power degree / 2, taken as exp((degree / 2) ln p), except that degree 2 answers the product
// itself. A negative product takes an even degree with the power's sign, -exp((degree / 2) ln |p|)
// where degree / 2 is odd (so degree 0 gives 1.0 and degree -2 about 1 / p). A zero product answers
// 0.0 for a positive degree and 1.0 for degree 0, and is refused for a negative degree (a pole). A
// negative product to any other degree (degree / 2 no whole number) has no real value and is
// refused too (the generic failure), naming x1, x2 and degree.
// Returns: the crossed feature.
double feature_cross(double x1, double x2, double degree) {
  const double p = x1 * x2;
  if (degree == 2) return p;
  if (p == 0) {
    if (degree < 0) fail("feature_cross: a zero product to a negative power");
    return degree == 0 ? 1.0 : 0.0;
  }
  const double half = degree * 0.5;
  if (p > 0) return rt::exp(half * rt::ln(p));
  if (std::trunc(half) != half)
    fail("feature_cross: x1 * x2 = " + num::format_float64(x1) + " * " + num::format_float64(x2) + " = " +
         num::format_float64(p) + " is negative and degree = " + num::format_float64(degree) +
         " is not even: (x1 x2)^(degree / 2) has no real value");
  const double m = rt::exp(half * rt::ln(-p));
  return std::fmod(half, 2.0) != 0 ? -m : m;
}

// Empirical quantile of a value from its rank among count values: rank / count. The value itself
// must be finite but takes no part. A count of 0 answers 0.0; a negative count is refused.
// Returns: rank / count, or 0.0.
double quantile_rank([[maybe_unused]] double value, double rank, double count) {
  argument_checks::require_non_negative("count", count);
  return count > 0 ? rank / count : 0.0;
}

// Smoothed target encoding of a category: (n * category_mean + m * prior_mean) / (n + m), with n
// the category's count and m the smoothing weight, so rare categories shrink toward the prior. A
// total n + m at or below 0 answers the prior; a negative category_count is refused.
// Returns: the encoded value.
double target_encode_smooth(double category_mean, double prior_mean, double category_count, double smoothing) {
  argument_checks::require_non_negative("category_count", category_count);
  const double total = category_count + smoothing;
  if (total <= 0) return prior_mean;
  return rt::fma(category_count, category_mean, smoothing * prior_mean) / total;
}

// Equal-width bin of a value among n_bins bins over [min_value, max_value]: floor((value - min) /
// (max - min) * n_bins), 0-based. Values below the bottom fall into bin 0 and values at or above
// the top into bin n_bins - 1 (n_bins need not be whole). A negative n_bins is refused; a range at
// or below 0, or n_bins of 0, answers 0.0.
// Returns: the bin index, as a Float64.
//
// NaN and negatives give bin 0; a whole index past 2^63 is answered as it is.
double binning_equal_width(double value, double min_value, double max_value, double n_bins) {
  argument_checks::require_non_negative("n_bins", n_bins);
  const double range = max_value - min_value;
  if (range <= 0 || n_bins <= 0) return 0.0;
  const double t = ((value - min_value) / range) * n_bins;
  const double whole = std::trunc(t);
  if (n_bins <= whole) return n_bins - 1;
  if (!(whole > 0)) return 0.0;
  return whole;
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
