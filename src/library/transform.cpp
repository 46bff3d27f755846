// Module transform: element-wise and whole-list rescalings of a Float64 list.
//
// Ranks, empirical quantiles and the robust scale's order statistics come
// from one sort of the list (O(n log n)); the results are the per-element
// counts "how many are smaller, how many are equal", ties included. Powers
// are exp of a clamped exponent (rt::exp_clamped_libm), logarithms the C
// library's.
#include "library/transform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/quantile.h"

namespace vorn::lib::transform {

using List = std::vector<double>;

namespace {

// An output list of n values: within the allocation and reply limits.
List output_for(std::size_t n) {
  guard::check_result_floats(n);
  guard::check_allocation(n, sizeof(double));
  return List(n);
}

// The same for a transform that may still fail on one of its values: a
// list no reply could hold at "0.0," a value is refused here, one just past
// the frame only once every value has passed (check_output below), so that
// a failing value answers its failure as before.
List output_failing_for(std::size_t n) {
  guard::check_result_at_least(n, 4);
  guard::check_allocation(n, sizeof(double));
  return List(n);
}

List check_output(List out) {
  guard::check_result_floats(out.size());
  return out;
}

// "<function>: v[<i>] = <value> <what>".
[[noreturn]] void fail_at(const char* function, std::size_t i, double value, const char* what) {
  fail(std::string(function) + ": v[" + std::to_string(i) + "] = " + num::format_float64(value) + " " + what);
}

// For every element: the number of elements strictly smaller and the number
// equal to it (itself included). A NaN is smaller than, larger than and
// equal to nothing, so it gets (0, 0) and never counts for another.
template <typename Emit>
void for_each_count(const List& v, Emit emit) {
  const std::size_t n = v.size();
  guard::check_allocation(n, sizeof(std::pair<double, uint32_t>));
  if (n > UINT32_MAX) fail("list too long");
  std::vector<std::pair<double, uint32_t>> order;
  order.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(v[i]))
      emit(i, uint64_t{0}, uint64_t{0});
    else
      order.emplace_back(v[i], static_cast<uint32_t>(i));
  }
  guard::PaidComparisons comparisons(guard::kOp);  // uncharged: the comparisons only let the clock be read
  std::sort(order.begin(), order.end(),
            comparisons.less_than([](const auto& a, const auto& b) { return a.first < b.first; }));
  std::size_t g = 0;
  while (g < order.size()) {
    std::size_t e = g + 1;
    while (e < order.size() && order[e].first == order[g].first) ++e;
    for (std::size_t k = g; k < e; ++k) emit(order[k].second, uint64_t{g}, uint64_t{e - g});
    g = e;
  }
}

// Linear interpolation between order statistics of the sorted list s.
double quantile_sorted(const List& s, double p) {
  const std::size_t n = s.size();
  if (n == 1) return s[0];
  return numeric::quantile_lerp_fma_upper_rounded(s, p * static_cast<double>(n - 1));
}

double signed_power(double x, double exponent) {
  if (x == 0) return 0;
  if (x > 0) return rt::exp_clamped_libm(exponent * std::log(x));
  return -rt::exp_clamped_libm(exponent * std::log(-x));
}

}  // namespace

// Natural logarithm of every element. A value of zero or below is refused with the generic failure.
// Returns: ln x for each value, in order.
List log_transform(const List& v) {
  List out = output_failing_for(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] <= 0) fail_at("log_transform", i, v[i], "is not positive");
    out[i] = std::log(v[i]);
  }
  return check_output(std::move(out));
}

// Natural log of one plus every element, ln(1 + x). A value with 1 + x <= 0 is refused with the
// generic failure.
// Returns: the transformed values, in order.
List log1p_transform(const List& v) {
  List out = output_failing_for(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double t = 1.0 + v[i];
    if (t <= 0) fail_at("log1p_transform", i, v[i], "is not above -1");
    out[i] = std::log(t);
  }
  return check_output(std::move(out));
}

// Box-Cox power transform of every element: (x^lambda - 1) / lambda, or ln x when |lambda| < 1e-12.
// Every value must be positive; a value of zero or below is refused with the generic failure.
// Returns: the transformed values, in order.
List box_cox(const List& v, double lambda) {
  List out = output_failing_for(v.size());
  const bool log_form = std::fabs(lambda) < 1e-12;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double x = v[i];
    if (x <= 0) fail_at("box_cox", i, x, "is not positive");
    out[i] = log_form ? std::log(x) : (rt::exp_clamped_libm(lambda * std::log(x)) - 1) / lambda;
  }
  return check_output(std::move(out));
}

// Z-score standardisation of a list: (x - mean) / sd with the population standard deviation
// (divisor n). An empty list, or a constant one, is refused with the generic failure; a spread
// whose squares underflow is measured in units of its largest deviation.
// Returns: the standardised values, in order (mean 0, population sd 1).
List standardize(const List& v) {
  const std::size_t n = v.size();
  if (n == 0) fail("standardize: v is empty");
  double sum = 0;
  for (double x : v) sum += x;
  const double dn = static_cast<double>(n);
  const double mean = sum / dn;
  double m2 = 0;
  for (double x : v) {
    const double d = x - mean;
    m2 = rt::fma(d, d, m2);
  }
  double sd = std::sqrt(m2 / dn);
  if (std::all_of(v.begin(), v.end(), [&](double x) { return x == v[0]; }))
    fail("standardize: v is constant, every value " + num::format_float64(v[0]) + ": it has no spread");
  if (!(sd >= std::numeric_limits<double>::min())) {
    double top = 0;
    for (double x : v) top = std::max(top, std::fabs(x - mean));
    double s2 = 0;
    for (double x : v) {
      const double d = (x - mean) / top;
      s2 = rt::fma(d, d, s2);
    }
    sd = top * std::sqrt(s2 / dn);
  }
  List out = output_for(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = (v[i] - mean) / sd;
  return out;
}

// Min-max normalisation of a list onto [new_min, new_max] (defaults 0 and 1): new_min + (new_max -
// new_min)(x - min) / (max - min). An empty list, or a constant one (a range of 0), is refused
// with the generic failure.
// Returns: the rescaled values, in order (the minimum maps to new_min, the maximum to new_max).
List min_max_scale(const List& v, double new_min, double new_max) {
  const std::size_t n = v.size();
  if (n == 0) fail("min_max_scale: v is empty");
  double lo = v[0], hi = v[0];
  for (std::size_t i = 1; i < n; ++i) {
    if (v[i] < lo) lo = v[i];
    if (v[i] > hi) hi = v[i];
  }
  const double range = hi - lo;
  if (range == 0) fail("min_max_scale: v is constant, every value " + num::format_float64(lo) + ": its range is 0.0");
  const double span = new_max - new_min;
  List out = output_for(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = rt::fma(span, (v[i] - lo) / range, new_min);
  return out;
}

// Robust scaling of a list: (x - median) / IQR, with the median and the quartiles interpolated
// linearly between order statistics (positions p (n - 1)). An empty list, a NaN value or an IQR
// of 0 is refused with the generic failure.
// Returns: the scaled values, in input order.
List robust_scale(const List& v) {
  const std::size_t n = v.size();
  if (n == 0) fail("robust_scale: v is empty");
  List out = output_failing_for(n);
  guard::check_allocation(n, sizeof(double));
  List s = v;
  // Stable, so equal values (0.0 and -0.0) keep their order, as an insertion
  // sort that moves past strictly greater neighbours leaves them. A NaN has
  // no place in that order; it makes its own output NaN, which fails anyway.
  if (std::any_of(s.begin(), s.end(), [](double x) { return std::isnan(x); }))
    fail("robust_scale: NaN value");
  guard::PaidComparisons comparisons(guard::kOp);  // uncharged: the comparisons only let the clock be read
  std::stable_sort(s.begin(), s.end(), comparisons.less_than([](double a, double b) { return a < b; }));
  const double median = quantile_sorted(s, 0.5);
  const double q1 = quantile_sorted(s, 0.25);
  const double q3 = quantile_sorted(s, 0.75);
  const double iqr = q3 - q1;
  if (iqr == 0) fail("robust_scale: the IQR of v is 0.0 (q1 = q3 = " + num::format_float64(q1) + ")");
  for (std::size_t i = 0; i < n; ++i) out[i] = (v[i] - median) / iqr;
  return check_output(std::move(out));
}

// Empirical quantile (normalised mid-rank) of every element: (less + (equal - 1) / 2) / (n - 1),
// with less the count of strictly smaller values and equal the count of equal ones (itself
// included), so ties share one value. An empty list is refused with the generic failure.
// Returns: values from 0 (the minimum) to 1 (the maximum), in input order; [0.5] for a single
// value.
List quantile_transform(const List& v) {
  const std::size_t n = v.size();
  if (n == 0) fail("quantile_transform: v is empty");
  List out = output_for(n);
  if (n == 1) {
    out[0] = 0.5;
    return out;
  }
  const double denom = static_cast<double>(n - 1);
  for_each_count(v, [&](std::size_t i, uint64_t less, uint64_t equal) {
    out[i] = (0.5 * (static_cast<double>(equal) - 1) + static_cast<double>(less)) / denom;
  });
  return out;
}

// Sign-preserving power of every element: sign(x) * |x|^exponent, computed as exp(exponent * ln|x|)
// with the exponent clamped; 0 stays 0.
// Returns: the transformed values, in order.
List power_transform(const List& v, double exponent) {
  List out = output_for(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = signed_power(v[i], exponent);
  return out;
}

// Clamps every element of a list to [lower, upper]: values below lower become lower, then values
// above upper become upper (so upper wins when the bounds cross).
// Returns: the clamped values, in order.
List clamp_values(const List& v, double lower, double upper) {
  List out = output_for(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double t = lower > v[i] ? lower : v[i];
    out[i] = upper < t ? upper : t;
  }
  return out;
}

// Average (mid) ranks of a list, 1-based: less + (equal + 1) / 2, so tied values share the mean of
// their ranks. NaN elements get rank 0.5 and count for no other.
// Returns: one rank per element, in input order; an empty list for an empty input.
List rank_transform(const List& v) {
  List out = output_for(v.size());
  for_each_count(v, [&](std::size_t i, uint64_t less, uint64_t equal) {
    out[i] = static_cast<double>(less) + static_cast<double>(equal + 1) * 0.5;
  });
  return out;
}

// Absolute value of every element of a list.
// Returns: |x| for each value, in order; an empty list for an empty input.
List abs_transform(const List& v) {
  List out = output_for(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = std::fabs(v[i]);
  return out;
}

// Reciprocal 1 / x of every element. A zero is refused with the generic failure.
// Returns: the reciprocals, in order.
List reciprocal_transform(const List& v) {
  List out = output_failing_for(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == 0) fail_at("reciprocal_transform", i, v[i], "is zero");
    out[i] = 1 / v[i];
  }
  return check_output(std::move(out));
}

const Module& module() {
  static const Module m{"transform", {
      fn("log_transform", &log_transform),
      fn("log1p_transform", &log1p_transform),
      fn("box_cox", &box_cox),
      fn("standardize", &standardize),
      fn("min_max_scale", &min_max_scale, 0.0, 1.0),
      fn("robust_scale", &robust_scale),
      fn("quantile_transform", &quantile_transform),
      fn("power_transform", &power_transform),
      fn("clamp_values", &clamp_values),
      fn("rank_transform", &rank_transform),
      fn("abs_transform", &abs_transform),
      fn("reciprocal_transform", &reciprocal_transform),
  }};
  return m;
}

}  // namespace vorn::lib::transform
