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

double logsumexp_of(const std::vector<double>& values) { return logsumexp(values); }
std::vector<double> softmax_of(const std::vector<double>& values) { return softmax(values); }

std::vector<double> log_softmax(const std::vector<double>& values) {
  guard::check_result_floats(values.size());
  std::vector<double> out;
  if (values.empty()) return out;
  const double l = logsumexp(values);
  out.reserve(values.size());
  for (double x : values) out.push_back(x - l);
  return out;
}

double kahan_sum(const std::vector<double>& values) { return kahan::kahan_sum(values); }

std::vector<double> welford_mean_var(const std::vector<double>& values) {
  const auto mv = kahan::welford_mean_var(values);
  return {mv[0], mv[1]};
}

double log_add_exp(double a, double b) {
  const double m = b > a ? b : a;
  return m + rt::ln(rt::exp(a - m) + rt::exp(b - m));
}

double sigmoid_stable(double x) {
  if (x >= 0.0) return 1.0 / (1.0 + rt::exp(-x));
  const double e = rt::exp(x);
  return e / (1.0 + e);
}

double softplus(double x) {
  if (x > 20.0) return x;
  if (x < -20.0) return rt::exp(x);
  return rt::ln(1.0 + rt::exp(x));
}

double log_sigmoid(double x) {
  if (x < -20.0) return x;
  if (x > 20.0) return -rt::exp(-x);
  return -rt::ln(1.0 + rt::exp(-x));
}

// A sum that is not positive (zero, negative, or both signs cancelling)
// gives the uniform distribution; a NaN sum divides and fails at encoding.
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

double relative_error(double value, double reference) {
  if (std::fabs(reference) < 1e-300) return std::fabs(value);
  return std::fabs((value - reference) / reference);
}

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
