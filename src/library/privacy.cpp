// Module privacy: differential-privacy noise, budgets and sensitivities.
//
// Noise uniforms come from the operating system (8 bytes of getrandom each,
// u = (w >> 11) * 2^-53), so no client can predict or replay them by
// reseeding. Each uniform still reads and discards two words of the
// process-wide random state, so every other stream keeps the position it
// would have. A failing getrandom is the generic failure. The samplers
// themselves are the documented ones: the clamped inverse-CDF Laplace
// (|noise| <= 33.846428811742555 |scale|) and Box-Muller with a truncated
// Taylor cosine.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "core/error.h"
#include "core/os_random.h"
#include "core/random_state.h"
#include "core/rtmath.h"

namespace vorn::lib::privacy {

namespace {

constexpr double kTwoPi = 6.283185307179586;

double draw_uniform() {
  random::next_random_word();
  random::next_random_word();
  uint64_t w = 0;
  if (!os_random::u64(w)) fail("operating-system random bytes unavailable");
  return static_cast<double>(w >> 11) * 0x1.0p-53;
}

double laplace_noise(double scale) {
  double u = draw_uniform();
  if (u < 1e-15) u = 1e-15;
  if (u > 0.999999999999999) u = 0.999999999999999;
  if (u >= 0.5) return rt::ln((1 - u) * 2) * (-scale);
  return rt::ln(u + u) * scale;
}

double taylor_cos(double theta) {
  const double t = theta * theta;
  const double t2 = t * t, t3 = t * t2, t4 = t2 * t2, t5 = t2 * t3;
  return ((((t * -0.5 + 1) + t2 / 24) - t3 / 720) + t4 / 40320) - t5 / 3628800;
}

double gaussian_z() {
  double u1 = draw_uniform();
  if (u1 < 1e-15) u1 = 1e-15;
  const double u2 = draw_uniform();
  double theta = u2 * kTwoPi;
  while (theta >= kTwoPi) theta -= kTwoPi;
  if (theta > 3.141592653589793) theta -= kTwoPi;
  return std::sqrt(rt::ln(u1) * -2) * taylor_cos(theta);
}

}  // namespace

// Laplace mechanism of differential privacy: value plus Laplace noise of scale sensitivity /
// epsilon, drawn by the inverse CDF from a uniform clamped to [1e-15, 1 - 1e-15] (so |noise| <=
// about 33.85 scale). The uniform comes from the operating system's random bytes, not the worker's
// stream, so no seed reaches it and calls cannot be replayed (each draw still advances the
// process-wide stream by two words). Unguarded: an epsilon of 0 is refused with non_finite_result.
// Returns: the noisy value.
double laplace_mechanism(double value, double sensitivity, double epsilon) {
  const double scale = sensitivity / epsilon;
  return value + laplace_noise(scale);
}

// Gaussian mechanism of (epsilon, delta)-differential privacy: value + sigma z with sigma = sqrt(2
// ln(1.25 / delta)) * sensitivity / epsilon and z standard normal by Box-Muller (a truncated Taylor
// cosine). The uniforms come from the operating system's random bytes; no seed reaches them. A
// delta at or below 0 or above 1.25, or an epsilon of 0, is refused with non_finite_result (a delta
// of 1.25 adds no noise).
// Returns: the noisy value.
double gaussian_mechanism(double value, double sensitivity, double epsilon, double delta) {
  const double sigma = (std::sqrt(rt::ln(1.25 / delta) * 2) * sensitivity) / epsilon;
  return rt::fma(sigma, gaussian_z(), value);
}

// Unnormalised weights of the exponential mechanism, exp(epsilon * score / (2 sensitivity)) per
// score; no choice is drawn. An empty list answers []; an overflowing or NaN weight (a zero
// sensitivity with a zero score) fails the call with the generic failure.
// Returns: one weight per score, in input order.
std::vector<double> exponential_mechanism_scores(const std::vector<double>& scores, double sensitivity,
                                                 double epsilon) {
  std::vector<double> w(scores.size());
  for (std::size_t i = 0; i < scores.size(); ++i) w[i] = rt::exp((epsilon * scores[i]) / (sensitivity + sensitivity));
  return w;
}

// Randomised response: the true answer with probability p, otherwise its negation, from one uniform
// of the operating system's random bytes (no seed reaches it).
// A p outside [0, 1] is refused with the generic failure (before any draw).
// Returns: the reported Bool.
bool randomized_response(bool truth, double p) {
  if (!(p >= 0 && p <= 1)) fail("p = " + num::format_float64(p) + " is outside [0, 1]");
  return draw_uniform() < p ? truth : !truth;
}

// Privacy loss under basic sequential composition, the sum of the epsilons. An empty list answers
// 0.0.
// Returns: the total epsilon.
double composition_epsilon(const std::vector<double>& epsilons) {
  double s = 0.0;
  for (double e : epsilons) s += e;
  return s;
}

// Epsilon of k-fold adaptive composition by the advanced composition theorem, epsilon sqrt(2 k ln(1
// / delta)) + k epsilon (e^epsilon - 1), for the extra failure probability delta. A delta of 0 is
// refused with non_finite_result: without a failure probability ln(1 / delta) is infinite and so is
// the bound, which no finite epsilon stands for. A negative delta, or a negative product under the
// root, is refused the same way. A negative number of mechanisms k is refused with the generic
// failure.
// Returns: the composed epsilon.
double advanced_composition(double epsilon, double delta, int64_t k) {
  argument_checks::require_count("k", k);
  if (!(delta > 0)) return std::numeric_limits<double>::quiet_NaN();
  const double kf = static_cast<double>(k);
  return rt::fma(epsilon * kf, rt::exp(epsilon) - 1, epsilon * std::sqrt(kf * 2 * rt::ln(1 / delta)));
}

// Sensitivity taken as the largest absolute value in the list (not a sum of magnitudes). An empty
// list answers 0.0; NaN entries are passed over.
// Returns: max |value|.
double sensitivity_l1(const std::vector<double>& values) {
  double m = 0.0;
  for (double v : values)
    if (std::fabs(v) > m) m = std::fabs(v);
  return m;
}

// The same largest absolute value as `privacy.sensitivity_l1` (not a root of a sum of squares). An
// empty list answers 0.0.
// Returns: max |value|.
//
// The same computation as sensitivity_l1 (largest magnitude).
double sensitivity_l2(const std::vector<double>& values) { return sensitivity_l1(values); }

// Differentially private mean: the values clamped to [lower, upper], their mean, plus Laplace noise
// of scale (upper - lower) / (n epsilon) as in `privacy.laplace_mechanism` (operating-system
// randomness, no seed). An empty list has no mean and is refused.
// Returns: the noisy mean.
double dp_mean(const std::vector<double>& values, double lower, double upper, double epsilon) {
  if (values.empty()) fail("values must not be empty");
  const double n = static_cast<double>(values.size());
  double sum = 0.0;
  for (double v : values) sum += rt::min(upper, rt::max(v, lower));
  const double mean = sum / n;
  const double scale = ((upper - lower) / n) / epsilon;
  return laplace_noise(scale) + mean;
}

// Differentially private count: count plus Laplace noise of scale 1 / epsilon, as in
// `privacy.laplace_mechanism` (operating-system randomness, no seed). A negative count is refused
// with the generic failure.
// Returns: the noisy count, a Float64.
double dp_count(int64_t count, double epsilon) {
  argument_checks::require_count("count", count);
  const double scale = 1 / epsilon;
  return static_cast<double>(count) + laplace_noise(scale);
}

const Module& module() {
  static const Module m{"privacy", {
      fn("laplace_mechanism", &laplace_mechanism),
      fn("gaussian_mechanism", &gaussian_mechanism),
      fn("exponential_mechanism_scores", &exponential_mechanism_scores),
      fn("randomized_response", &randomized_response),
      fn("composition_epsilon", &composition_epsilon),
      fn("advanced_composition", &advanced_composition),
      fn("sensitivity_l1", &sensitivity_l1),
      fn("sensitivity_l2", &sensitivity_l2),
      fn("dp_mean", &dp_mean),
      fn("dp_count", &dp_count),
  }};
  return m;
}

}  // namespace vorn::lib::privacy
