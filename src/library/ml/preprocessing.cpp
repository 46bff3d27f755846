// Module ml.preprocessing. No randomness: every function is a function of
// its arguments. Means come from numeric::mean, order statistics from
// numeric::nan_segment_sorted; non-finite results are refused by the encoders.
#include "library/ml/preprocessing.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "numeric/descriptive.h"
#include "numeric/polynomial_features.h"
#include "numeric/quantile.h"
#include "numeric/sort.h"
#include "core/rtmath.h"

namespace vorn::lib::ml::preprocessing {

using List = std::vector<double>;
using Rows = std::vector<std::vector<double>>;

struct SplitResult {
  List x_train;
  List x_test;
  List y_train;
  List y_test;
};
VORN_RECORD(SplitResult, x_train, x_test, y_train, y_test)

namespace {

// Linear interpolation between the order statistics of s (ascending, n >= 1).
double quantile_of_sorted(const List& s, double q) {
  const std::size_t n = s.size();
  if (n == 1) return s[0];
  const double pos = (q < 1.0 ? q : 1.0) * static_cast<double>(n - 1);
  if (std::trunc(pos) < 0) return s[0];
  return numeric::quantile_lerp_fma(s, pos);
}

}  // namespace

// Min-max scaling of a list to [0, 1]: (v - min) / (max - min). A constant
// list (one value included) answers all zeros; an empty list answers [].
// Returns: the scaled values, in input order.
List normalize_minmax(const List& values) {
  const std::size_t n = values.size();
  if (n == 0) return {};
  double lo = values[0], hi = values[0];
  for (std::size_t i = 1; i < n; ++i) {
    if (values[i] > hi) hi = values[i];
    if (values[i] < lo) lo = values[i];
  }
  const double range = hi - lo;
  List out(n, 0.0);
  if (range == 0.0) return out;
  for (std::size_t i = 0; i < n; ++i) out[i] = (values[i] - lo) / range;
  return out;
}

// Z-score standardisation (v - mean) / s with s the sample standard deviation
// (divided by n - 1). One value, or a constant list, answers all zeros; an
// empty list answers [].
// Returns: the standardised values, in input order.
List normalize_zscore(const List& values) {
  const std::size_t n = values.size();
  if (n == 0) return {};
  if (n == 1) return {0.0};
  const double mean = numeric::mean(values);
  double ss = 0.0;
  for (double v : values) ss = rt::fma(v - mean, v - mean, ss);
  const double variance = ss / static_cast<double>(n - 1);
  List out(n, 0.0);
  if (variance == 0.0) return out;
  const double sd = std::sqrt(variance);
  for (std::size_t i = 0; i < n; ++i) out[i] = (values[i] - mean) / sd;
  return out;
}

// Robust scaling (v - median) / IQR, the quartiles interpolated linearly
// between order statistics (as NumPy's default percentile) and the median of
// an even count the mean of the middle two. A list whose quartiles coincide
// answers all zeros even when its values differ; an empty list answers [].
// Returns: the scaled values, in input order.
List normalize_robust(const List& values) {
  const std::size_t n = values.size();
  if (n == 0) return {};
  const List s = numeric::nan_segment_sorted(values);
  const double median = numeric::median_midpoint(s);
  const double q75 = quantile_of_sorted(s, 0.75);
  const double q25 = quantile_of_sorted(s, 0.25);
  const double iqr = q75 - q25;
  List out(n, 0.0);
  if (iqr == 0.0) return out;
  for (std::size_t i = 0; i < n; ++i) out[i] = (values[i] - median) / iqr;
  return out;
}

// One-hot rows of Int class labels 0 to n_classes - 1: 1.0 at the label's
// position, 0.0 elsewhere. A label out of range gives a row of zeros, and
// n_classes = 0 an empty row per label; a negative n_classes is refused.
// Returns: one row of n_classes values per label, in input order.
Rows one_hot_encode(const std::vector<int64_t>& labels, int64_t n_classes) {
  argument_checks::require_count("n_classes", n_classes);
  const uint64_t width = n_classes < 1 ? 0 : static_cast<uint64_t>(n_classes);
  const uint64_t cells = guard::saturating_product(labels.size(), width);
  guard::check_allocation(cells, sizeof(double));
  guard::check_result_text(guard::least_list_text(labels.size(), guard::least_list_text(width, guard::kLeastFloatText)));
  Rows out(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    out[i].assign(width, 0.0);
    const int64_t label = labels[i];
    if (label >= 0 && static_cast<uint64_t>(label) < width) out[i][static_cast<std::size_t>(label)] = 1.0;
  }
  return out;
}

// Splits two paired lists into training and test parts without shuffling:
// the last floor(test_size * n) positions form the test part, so the same
// arguments always give the same split. A test_size outside [0, 1] (a share of
// the positions) is refused; lists of different lengths answer four empty
// lists.
// Returns: {x_train, x_test, y_train, y_test}: the head and the tail of `x`
// and of `y`, each in input order.
SplitResult train_test_split(const List& x, const List& y, double test_size) {
  if (!(test_size >= 0.0 && test_size <= 1.0))
    fail("test_size = " + num::format_float64(test_size) + " is outside [0, 1]");
  if (x.size() != y.size()) return {};
  const std::size_t n = x.size();
  const double wanted = test_size * static_cast<double>(n);
  std::size_t n_test = 0;
  if (wanted >= static_cast<double>(n))
    n_test = n;
  else if (wanted > 0)
    n_test = static_cast<std::size_t>(wanted);
  const auto cut = static_cast<std::ptrdiff_t>(n - n_test);
  SplitResult r;
  r.x_train.assign(x.begin(), x.begin() + cut);
  r.x_test.assign(x.begin() + cut, x.end());
  r.y_train.assign(y.begin(), y.begin() + cut);
  r.y_test.assign(y.begin() + cut, y.end());
  return r;
}

const Module& module() {
  static const Module m{"ml.preprocessing",
                        {
                            fn("normalize_minmax", &normalize_minmax),
                            fn("normalize_zscore", &normalize_zscore),
                            fn("one_hot_encode", &one_hot_encode),
                            fn("polynomial_features", &numeric::polynomial_features),
                            fn("train_test_split", &train_test_split),
                            fn("normalize_robust", &normalize_robust),
                        }};
  return m;
}

}  // namespace vorn::lib::ml::preprocessing
