// Module bayesian: conjugate updates (Beta-Binomial, Gamma-Poisson, Normal
// with known noise), Beta and Normal posterior summaries, a Bayes factor and
// a simulated A/B test. Elementary functions are the C library's.
//
// bayesian_ab_test draws from the process-wide random state (never seeding
// it): per iteration four Gamma variates, each Marsaglia-Tsang attempt taking
// two uniforms (u1, u2) and, when w > 0, a third (u3); a shape below 1 is
// raised by one per step and takes one more uniform per step, drawn after
// the variate, innermost step first.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/intops.h"
#include "core/random_state.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::bayesian {

namespace {

constexpr double kPi = 3.141592653589793;

double beta_sum(double alpha, double beta) { return alpha + beta; }

// No Beta or Gamma distribution has a negative parameter: its mean or
// variance would be no probability or spread.
void check_parameters(double alpha, double beta) {
  argument_checks::require_non_negative("alpha", alpha);
  argument_checks::require_non_negative("beta", beta);
}

// A level outside [0, 1] would answer a reversed or a silently capped interval.
void check_level(double level) {
  if (!(level >= 0 && level <= 1)) fail("level must lie in [0, 1]");
}

void check_count(int64_t n, const char* name) {
  if (n < 0) fail(std::string(name) + " must not be negative");
}

// An arm's counts: neither negative, the successes within the trials.
void check_arm(int64_t successes, int64_t trials, const char* successes_name, const char* trials_name) {
  argument_checks::require_count(successes_name, successes);
  argument_checks::require_count(trials_name, trials);
  if (successes > trials)
    fail(std::string(successes_name) + " = " + num::format_int(successes) + " is more than " + trials_name +
         " = " + num::format_int(trials));
}

// Abramowitz-Stegun 26.2.23 through the C library's log, -8 / 8 at the ends.
double interval_z(double level) { return numeric::normal_quantile_hastings_libm((level + 1.0) * 0.5); }

// Gamma(shape, 1) by Marsaglia-Tsang at base >= 1, then one uniform per
// lower shape, the nearest base first. Shapes here are whole numbers, so the
// lower shapes are exactly shape + j for j < steps and the base is 1; only
// the call's budget bounds their count.
struct GammaPlan {
  double d = 0, c = 0;
  double first = 0;    // the lowest shape, below 1
  uint64_t steps = 0;  // lower shapes: first, first + 1, ... below 1
};

GammaPlan gamma_plan(double shape) {
  GammaPlan g;
  if (shape < 1) {
    g.first = shape;
    g.steps = static_cast<uint64_t>(1.0 - shape);
    shape = 1.0;
  }
  g.d = shape - 1.0 / 3.0;
  g.c = 1.0 / std::sqrt(9.0 * g.d);
  return g;
}

double floored_uniform() {
  const double u = random::random_uniform();
  return u < 1e-15 ? 1e-15 : u;
}

double gamma_variate(const GammaPlan& g) {
  double v = 0;
  for (;;) {
    const double u1 = floored_uniform();
    const double u2 = random::random_uniform();
    const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2 - kPi);
    const double w = 1.0 + g.c * z;
    if (w <= 0) continue;
    v = w * w * w;
    const double u3 = floored_uniform();
    const double zz = z * z;
    if (u3 < 1.0 - 0.0331 * (zz * zz)) break;
    if (std::log(u3) < 0.5 * zz + g.d * (1.0 - v + std::log(v))) break;
  }
  double x = g.d * v;
  // The lower shapes, as many as a count far below zero makes: paid with
  // the sample, each reports as it ends.
  guard::PaidPasses lower(guard::kElementary);
  for (uint64_t j = g.steps; j-- > 0;) {
    x = x * std::exp(std::log(floored_uniform()) / (g.first + static_cast<double>(j)));
    lower.pass();
  }
  return x;
}

double rate(double first, double second) {
  const double sum = first + second;
  return sum < 1e-300 ? 0.5 : first / sum;
}

}  // namespace

// Beta-Binomial conjugate update: a Beta(alpha, beta) prior after the given successes and failures.
// A negative parameter or count is refused.
// Returns: [posterior alpha, posterior beta] = [alpha + successes, beta + failures].
std::vector<double> beta_posterior(double alpha, double beta, int64_t successes, int64_t failures) {
  check_parameters(alpha, beta);
  check_count(successes, "successes");
  check_count(failures, "failures");
  return {alpha + static_cast<double>(successes), beta + static_cast<double>(failures)};
}

// Mean of a Beta(alpha, beta) distribution, alpha / (alpha + beta). Both parameters 0 (the
// uninformed limit) answer 0.5, however small a positive sum is divided by; a negative parameter is
// refused.
// Returns: the mean, in [0, 1].
double beta_mean(double alpha, double beta) {
  check_parameters(alpha, beta);
  const double s = beta_sum(alpha, beta);
  return s == 0 ? 0.5 : alpha / s;
}

// Variance of a Beta(alpha, beta) distribution, alpha beta / ((a + b)^2 (a + b + 1)). Both
// parameters 0 answer 0.0, however small a positive sum is divided by; a negative parameter is
// refused.
// Returns: the variance of the Beta distribution (below 0.25).
double beta_variance(double alpha, double beta) {
  check_parameters(alpha, beta);
  const double s = beta_sum(alpha, beta);
  return s == 0 ? 0.0 : alpha * beta / ((s + 1.0) * (s * s));
}

// Approximate central credible interval of a Beta(alpha, beta) posterior by the normal
// approximation: mean +- z sd, z the normal quantile of (1 + level) / 2 (Abramowitz-Stegun 26.2.23,
// error below 4.5e-4), level 0.95 by default, clipped to [0, 1]. Both parameters 0 give an
// interval centred at 0.5 with zero width. A negative parameter, or a level outside [0, 1], is
// refused.
// Returns: [lower, upper].
std::vector<double> beta_credible_interval(double alpha, double beta, double level) {
  check_parameters(alpha, beta);
  check_level(level);
  const double s = beta_sum(alpha, beta);
  double centre = 0.5, spread = 0.0;
  if (s != 0) {
    centre = alpha / s;
    spread = std::sqrt(alpha * beta / ((s * s) * (s + 1.0)));
  }
  const double z = interval_z(level);
  return {rt::max(0.0, centre - z * spread), rt::min(1.0, centre + z * spread)};
}

// Normal-Normal conjugate update with known noise: prior N(mu0, var0), n observations of mean xbar
// with noise variance s2; precisions add (1/var0 + n / s2). A zero variance is an exact value: a
// zero prior variance keeps the prior mean, zero noise over n >= 1 observations takes the sample
// mean, both with variance 0 (a certain prior and certain data that disagree are refused). A
// negative variance or count n is refused.
// Returns: [posterior mean, posterior variance].
std::vector<double> normal_posterior(double prior_mean, double prior_variance, double sample_mean,
                                     double noise_variance, int64_t n) {
  check_count(n, "n");
  if (prior_variance < 0) fail("prior_variance must not be negative");
  if (noise_variance < 0) fail("noise_variance must not be negative");
  const bool certain_data = noise_variance == 0 && n > 0;
  if (prior_variance == 0) {
    if (certain_data && sample_mean != prior_mean)
      fail("a zero prior_variance and zero noise_variance leave no posterior for different means");
    return {prior_mean, 0.0};
  }
  if (certain_data) return {sample_mean, 0.0};
  const double prior_precision = 1.0 / prior_variance;
  const double data_precision = n == 0 ? 0.0 : static_cast<double>(n) / noise_variance;
  const double total = prior_precision + data_precision;
  return {rt::fma(prior_precision, prior_mean, data_precision * sample_mean) / total, 1.0 / total};
}

// Gamma-Poisson conjugate update of a Gamma(shape alpha, rate beta) prior after observing
// total_count events in `observations` intervals. A negative parameter or count is refused.
// Returns: [posterior shape, posterior rate] = [alpha + total_count, beta + observations].
std::vector<double> poisson_posterior(double alpha, double beta, int64_t total_count, int64_t observations) {
  check_parameters(alpha, beta);
  check_count(total_count, "total_count");
  check_count(observations, "observations");
  return {alpha + static_cast<double>(total_count), beta + static_cast<double>(observations)};
}

// Bayes factor of model 1 over model 2: the ratio of their evidences (marginal likelihoods, not
// logs). A zero evidence_2 has no finite factor and answers non_finite_result (0.0 would read as
// decisive evidence for model 2).
// Returns: evidence_1 / evidence_2.
double bayes_factor(double evidence_1, double evidence_2) { return evidence_1 / evidence_2; }

// Posterior predictive probability that the next trial succeeds under a Beta(alpha, beta)
// posterior: its mean, as `bayesian.beta_mean` (0.5 when both parameters are 0; a negative parameter
// refused).
// Returns: the probability of success.
double posterior_predictive_beta(double alpha, double beta) { return beta_mean(alpha, beta); }

// Highest-posterior-density interval of a normal posterior: mean +- z sd, z the normal quantile of
// (1 + level) / 2 (Abramowitz-Stegun 26.2.23), level 0.95 by default. A negative sd, or a level
// outside [0, 1], is refused (the bounds would come reversed).
// Returns: [lower, upper].
std::vector<double> hpd_interval_normal(double mean, double sd, double level) {
  if (sd < 0) fail("sd must not be negative");
  check_level(level);
  const double z = interval_z(level);
  return {mean - z * sd, z * sd + mean};
}

// Monte Carlo probability that arm B's conversion rate exceeds arm A's: samples draws (10,000 by
// default) from the Beta(successes + 1, failures + 1) posteriors of both arms (uniform priors),
// each Beta sampled as a ratio of Marsaglia-Tsang Gamma variates. Draws from the process-wide
// random stream (never seeded), so results vary from call to call. samples below 1 (no draw gives
// no fraction), a negative count, or more successes than trials in an arm, is refused.
// Returns: the fraction of draws in which B's rate is the higher, in [0, 1].
double bayesian_ab_test(int64_t successes_a, int64_t trials_a, int64_t successes_b, int64_t trials_b,
                        int64_t samples) {
  if (samples < 1) fail("samples must be at least 1, got " + num::format_int(samples));
  check_arm(successes_a, trials_a, "successes_a", "trials_a");
  check_arm(successes_b, trials_b, "successes_b", "trials_b");
  int64_t wins = 0;
  if (samples > 0) {
    using intops::wrap_add, intops::wrap_sub;
    const int64_t counts[4] = {wrap_add(successes_a, 1), wrap_add(wrap_sub(trials_a, successes_a), 1),
                               wrap_add(successes_b, 1), wrap_add(wrap_sub(trials_b, successes_b), 1)};
    std::vector<GammaPlan> plans;
    uint64_t steps = 4;
    for (int64_t k : counts) {
      plans.push_back(gamma_plan(static_cast<double>(k)));
      const uint64_t more = plans.back().steps;
      steps = more > UINT64_MAX - steps ? UINT64_MAX : steps + more;
    }
    // Every sample draws its four variates and their lower shapes: a draw
    // and a log or a power each, certain up front.
    guard::charge(static_cast<uint64_t>(samples), steps, guard::kElementary);
    // The samples report their four variates as they run (the lower
    // shapes report their own).
    guard::PaidPasses paid(4 * guard::kElementary);
    for (int64_t i = 0; i < samples; ++i, paid.pass()) {
      const double a1 = gamma_variate(plans[0]);
      const double a2 = gamma_variate(plans[1]);
      const double b1 = gamma_variate(plans[2]);
      const double b2 = gamma_variate(plans[3]);
      if (rate(b1, b2) > rate(a1, a2)) ++wins;
    }
  }
  return static_cast<double>(wins) / static_cast<double>(samples);
}

const Module& module() {
  static const Module m{"bayesian",
                        {
                            fn("beta_posterior", &beta_posterior),
                            fn("beta_mean", &beta_mean),
                            fn("beta_variance", &beta_variance),
                            fn("beta_credible_interval", &beta_credible_interval, 0.95),
                            fn("normal_posterior", &normal_posterior),
                            fn("poisson_posterior", &poisson_posterior),
                            fn("bayes_factor", &bayes_factor),
                            fn("posterior_predictive_beta", &posterior_predictive_beta),
                            fn("hpd_interval_normal", &hpd_interval_normal, 0.95),
                            fn("bayesian_ab_test", &bayesian_ab_test, int64_t{10000}),
                        }};
  return m;
}

}  // namespace vorn::lib::bayesian
