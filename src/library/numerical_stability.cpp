// Module numerical_stability: log-sum-exp and the softmax family, compensated
// sums, one-pass mean and variance, overflow-safe logistic functions,
// probability normalisation and guarded quotients.
//
// exp and ln are the runtime's (core/rtmath.h); every formula is evaluated in
// the order written. List elements may be infinite (the decoder lets them
// through): a scalar result that is then non-finite answers
// non_finite_result, a list result holding one the generic failure.
#include "library/numerical_stability.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/kahan.h"
#include "core/rtmath.h"

namespace vorn::lib::numerical_stability {

namespace {

double running_max(std::span<const double> values) {
  double m = values[0];
  for (double x : values.subspan(1))
    if (x > m) m = x;
  return m;
}

}  // namespace

double logsumexp(std::span<const double> values) {
  if (values.empty()) return -1e308;
  const double m = running_max(values);
  double s = 0.0;
  for (double x : values) s += rt::exp(x - m);
  return m + rt::ln(s);
}

double logsumexp_vector(std::span<const double> values, double* scratch) {
  if (values.empty()) return -1e308;
  const double m = running_max(values);
  const std::size_t n = values.size();
  for (std::size_t i = 0; i < n; ++i) scratch[i] = values[i] - m;
  rt::exp_n(scratch, scratch, static_cast<int64_t>(n));
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s += scratch[i];
  return m + rt::ln(s);
}

std::vector<double> softmax(std::span<const double> values) {
  guard::check_result_floats(values.size());
  guard::check_allocation(values.size(), sizeof(double));
  std::vector<double> e;
  if (values.empty()) return e;
  const double m = running_max(values);
  e.reserve(values.size());
  double s = 0.0;
  for (double x : values) {
    e.push_back(rt::exp(x - m));
    s += e.back();
  }
  for (double& v : e) v /= s;
  return e;
}

namespace {

// log(sum exp(x_i)) computed stably: the running maximum m is taken out, so the answer is m +
// ln(sum exp(x_i - m)) in index order, with the runtime's exp (relative error up to about 3e-10)
// and ln. The empty sum is 0, so an empty list's value is -infinity: refused with non_finite_result
// (the in-process kernel keeps -1e308 for its callers), as is an infinite element's non-finite value.
// Returns: the log of the sum of exponentials.
double logsumexp_of(const std::vector<double>& values) {
  if (values.empty()) return -std::numeric_limits<double>::infinity();
  return logsumexp(values);
}
// Softmax of a list, stabilised by subtracting the running maximum before exponentiating: exp(x_i -
// m) divided by their sum. An empty list answers []; an infinite element leaves NaN and the call
// fails.
// Returns: one probability per input value, in input order, summing to 1.
std::vector<double> softmax_of(const std::vector<double>& values) { return softmax(values); }

// Log-softmax of a list: each x_i minus `numerical_stability.logsumexp` of the list. An empty list
// answers []; an infinite element leaves a non-finite entry and the call fails.
// Returns: one log-probability per input value, in input order.
std::vector<double> log_softmax(const std::vector<double>& values) {
  guard::check_result_floats(values.size());
  std::vector<double> out;
  if (values.empty()) return out;
  const double l = logsumexp(values);
  out.reserve(values.size());
  for (double x : values) out.push_back(x - l);
  return out;
}

// Sum of a list by Kahan compensated summation in index order, far more accurate than plain
// addition on long lists. An empty list answers 0.0; an infinite element is refused with
// non_finite_result.
// Returns: the compensated sum.
double kahan_sum(const std::vector<double>& values) { return kahan::kahan_sum(values); }

// Mean and population variance (divided by n, not n - 1) of a list in one pass by Welford's update.
// One value answers [value, 0.0]; an empty list answers [0.0, 0.0].
// Returns: [mean, population variance].
std::vector<double> welford_mean_var(const std::vector<double>& values) {
  const auto mv = kahan::welford_mean_var(values);
  return {mv[0], mv[1]};
}

// log(exp(a) + exp(b)) without overflow: the larger argument m is taken out, m + ln(exp(a - m) +
// exp(b - m)).
// Returns: the log of the sum of the two exponentials.
double log_add_exp(double a, double b) {
  const double m = b > a ? b : a;
  return m + rt::ln(rt::exp(a - m) + rt::exp(b - m));
}

// Logistic sigmoid 1 / (1 + exp(-x)), evaluated as exp(x) / (1 + exp(x)) for negative x so neither
// branch overflows.
// Returns: sigmoid(x), in [0, 1].
double sigmoid_stable(double x) {
  if (x >= 0.0) return 1.0 / (1.0 + rt::exp(-x));
  const double e = rt::exp(x);
  return e / (1.0 + e);
}

// Softplus ln(1 + exp(x)), computed without overflow: x itself above 20 and exp(x) below -20.
// Returns: softplus(x), never negative.
double softplus(double x) {
  if (x > 20.0) return x;
  if (x < -20.0) return rt::exp(x);
  return rt::ln(1.0 + rt::exp(x));
}

// Logarithm of the logistic sigmoid, -ln(1 + exp(-x)), computed without overflow: x itself below
// -20 and -exp(-x) above 20.
// Returns: ln(sigmoid(x)), always at most 0.
double log_sigmoid(double x) {
  if (x < -20.0) return x;
  if (x > 20.0) return -rt::exp(-x);
  return -rt::ln(1.0 + rt::exp(-x));
}

// Scales a list of non-negative weights to sum to 1 by dividing each by their sum. A sum that is
// not positive (all zeros, negative, or cancelling signs) answers the uniform distribution 1/n; an
// empty list answers [].
// Returns: one probability per input value, in input order.
//
// A sum that is not positive (zero, negative, or both signs cancelling) gives the uniform
// distribution; a NaN sum divides and fails at encoding.
std::vector<double> normalize_probabilities(const std::vector<double>& values) {
  guard::check_result_floats(values.size());
  std::vector<double> out;
  if (values.empty()) return out;
  double s = 0.0;
  for (double x : values) s += x;
  out.reserve(values.size());
  if (s <= 0.0) {
    out.assign(values.size(), 1.0 / static_cast<double>(values.size()));
  } else {
    for (double x : values) out.push_back(x / s);
  }
  return out;
}

// Relative error |value - reference| / |reference|. A reference below 1e-300 in magnitude answers
// the absolute error |value| instead.
// Returns: the relative error, as a fraction (not a percentage).
double relative_error(double value, double reference) {
  if (std::fabs(reference) < 1e-300) return std::fabs(value);
  return std::fabs((value - reference) / reference);
}

// numerator / denominator, answering fallback (0.0 by default) when the denominator is below 1e-300
// in magnitude.
// Returns: the quotient, or fallback for a near-zero denominator.
double safe_divide(double numerator, double denominator, double fallback) {
  if (std::fabs(denominator) < 1e-300) return fallback;
  return numerator / denominator;
}

}  // namespace

const Module& module() {
  static const Module m{"numerical_stability",
                        {
                            fn("logsumexp", &logsumexp_of),
                            fn("log_softmax", &log_softmax),
                            fn("softmax", &softmax_of),
                            fn("kahan_sum", &kahan_sum),
                            fn("welford_mean_var", &welford_mean_var),
                            fn("log_add_exp", &log_add_exp),
                            fn("log_sigmoid", &log_sigmoid),
                            fn("sigmoid_stable", &sigmoid_stable),
                            fn("softplus", &softplus),
                            fn("normalize_probabilities", &normalize_probabilities),
                            fn("relative_error", &relative_error),
                            fn("safe_divide", &safe_divide, 0.0),
                        }};
  return m;
}

}  // namespace vorn::lib::numerical_stability
