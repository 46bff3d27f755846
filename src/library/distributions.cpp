// Module distributions: one variate per call from the process-wide random
// state, which the module never reseeds; acos_approx draws nothing.
//
// The number and order of draws of every function are part of its result
// (they decide what the next call sees): u is one uniform (two words), z one
// standard normal of the state's generator, Gamma and Poisson one draw of the
// simulation engines' samplers. Exponential, Weibull, Laplace, Gumbel,
// Rayleigh, logistic and von Mises are the engines' own samplers; the others
// are computed here, fused steps written as std::fma.
//
// sample_one(kind, p1..p4, values, cdf) draws exactly as the function of its
// kind (0 normal, 1 uniform, 2 triangular, 3 lognormal, 5 beta, 7
// exponential, 8 Weibull, 9 gamma, 10 PERT, 11 Bernoulli, 12 Poisson, 13
// discrete, 14 Student t, 15 Cauchy, 16 Laplace, 17 Pareto, 18 Gumbel, 19
// Rayleigh, 20 arcsine, 21 logistic, 22 half-normal, 23 von Mises, 24
// negative binomial, 25 hypergeometric, 26 categorical); 4 (constant) and
// 6 (no distribution assigned) return p1 without a draw. Any other kind is
// refused (invalid_arguments), nothing drawn: it names no distribution, and
// answering p1 would look like a draw.
//
// Refused with the generic failure, nothing drawn: a probability outside
// [0, 1] (Bernoulli's p, the negative binomial's p), a hypergeometric call
// whose rounds (at most min(n, N)) the call's budget could not pay for, and
// a discrete draw whose cdf index lies beyond the end of values.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/random_state.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "engines/simulation/distributions.h"

namespace vorn::lib::distributions {

namespace sim = engines::sim;

namespace {

constexpr double kPi = 3.141592653589793;

double U() { return random::random_uniform(); }
double Z() { return random::random_normal(0.0, 1.0); }

// A probability outside [0, 1] is no probability: refused before any draw.
void require_probability(const char* name, double p) {
  if (!(p >= 0.0 && p <= 1.0)) fail(std::string(name) + " must lie in [0, 1], got " + num::format_float64(p));
}

double bernoulli(double p) { return U() < p ? 1.0 : 0.0; }

double neg_binomial(double r, double p) { return sim::sample_poisson(sim::sample_gamma(r, (1.0 - p) / p)); }

// First index whose cumulative value reaches u, or cdf.size().
std::size_t first_reaching(const std::vector<double>& cdf, double u) {
  std::size_t i = 0;
  while (i < cdf.size() && !(cdf[i] >= u)) ++i;
  return i;
}

}  // namespace

// Arccosine by the three-term series pi/2 - (x + x^3/6 + 3x^5/40), x first clamped to [-1, 1]; no draw. Accurate only
// near 0: about 4e-4 off at x = 0.5 and 0.329 at x = 1 (where acos is 0).
// Returns: the approximate angle in radians.
double acos_approx(double x) {
  double c = rt::min(x, 1.0);
  c = rt::max(c, -1.0);
  const double t = c * (c * (3.0 * c));
  return 1.5707963267948966 - ((c + ((c * c) * c) / 6.0) + ((t * c) * c) / 40.0);
}

// One uniform variate on [low, high) as low + u (high - low). Draws from the worker's process-wide random stream: no
// seed reaches it from the call, so successive calls differ (a fresh worker, or a simulation request carrying a seed,
// restarts the stream).
// Returns: the variate (low when low = high).
double sample_uniform(double low, double high) { return rt::fma(U(), high - low, low); }

// One normal variate mu + sigma z, mean mu and standard deviation sigma. Draws from the worker's process-wide random
// stream: no seed reaches it from the call, so successive calls differ (a fresh worker, or a simulation request
// carrying a seed, restarts the stream). Parameters are not checked; a formula that then gives NaN or an infinity
// answers the non-finite-result failure.
// Returns: the variate.
double sample_normal(double mu, double sigma) { return rt::fma(sigma, Z(), mu); }

// One log-normal variate exp(mu + sigma z): mu and sigma are the mean and standard deviation of its logarithm. Draws
// from the worker's process-wide random stream: no seed reaches it from the call, so successive calls differ (a fresh
// worker, or a simulation request carrying a seed, restarts the stream). An exponent past about 709 answers the
// non-finite-result failure.
// Returns: the variate (> 0; 0 when the exponent underflows).
double sample_lognormal(double mu, double sigma) { return rt::exp(rt::fma(sigma, Z(), mu)); }

// One half-normal variate |sigma z| (a negative sigma draws like |sigma|). Draws from the worker's process-wide random
// stream: no seed reaches it from the call, so successive calls differ (a fresh worker, or a simulation request
// carrying a seed, restarts the stream).
// Returns: the variate (>= 0).
double sample_halfnormal(double sigma) { return std::fabs(sigma * Z()); }

// One triangular variate by inverting the CDF, arguments in the order low a, mode c, high b. Draws from the worker's
// process-wide random stream: no seed reaches it from the call, so successive calls differ (a fresh worker, or a
// simulation request carrying a seed, restarts the stream). Parameters are not checked; a formula that then gives NaN
// or an infinity answers the non-finite-result failure.
// Returns: the variate in [a, b] (a when a = b, one uniform still drawn).
double sample_triangular(double a, double c, double b) {
  const double range = b - a;
  const double u = U();
  if (range == 0.0) return a;
  if (u < (c - a) / range) return a + std::sqrt((c - a) * (range * u));
  return b - std::sqrt((b - c) * (range * (1.0 - u)));
}

// One arcsine variate on [a, b]: a + (b - a) sin^2(pi u / 2) of one uniform u, the inverse of the arcsine law's CDF
// (2 / pi) asin(sqrt((x - a) / (b - a))), so draws crowd towards both ends. Draws from the worker's process-wide
// random stream: no seed reaches it from the call, so successive calls differ (a fresh worker, or a simulation request
// carrying a seed, restarts the stream).
// Returns: the variate in [a, b] (a when a = b, one uniform still drawn).
double sample_arcsine(double a, double b) {
  const double s = std::sin(kPi * U() / 2.0);
  return a + (b - a) * (s * s);
}

// One Bernoulli trial with success probability p: 1 when a uniform falls below p. Draws from the worker's process-wide
// random stream: no seed reaches it from the call, so successive calls differ (a fresh worker, or a simulation request
// carrying a seed, restarts the stream). A p outside [0, 1] is refused, nothing drawn.
// Returns: 1.0 or 0.0.
double sample_bernoulli(double p) {
  require_probability("p", p);
  return bernoulli(p);
}

// One Cauchy variate with location x0 and scale gamma by the inverse CDF, x0 + gamma tan(pi (v - 1/2)) of one uniform
// v clamped to [1e-10, 1 - 1e-10] (so the draws stay within about 3.2e9 gamma of x0); the quartiles lie at
// x0 +/- gamma. Draws from the worker's process-wide random stream: no seed reaches it from the call, so successive
// calls differ (a fresh worker, or a simulation request carrying a seed, restarts the stream).
// Returns: the variate.
double sample_cauchy(double x0, double gamma) {
  double v = rt::min(U(), 0.9999999999);
  v = rt::max(v, 1e-10);
  return x0 + gamma * std::tan(kPi * (v - 0.5));
}

// One Pareto variate xm u^(-1/alpha) (u at least 1e-15), shape alpha and minimum xm. Draws from the worker's
// process-wide random stream: no seed reaches it from the call, so successive calls differ (a fresh worker, or a
// simulation request carrying a seed, restarts the stream). Parameters are not checked; a formula that then gives NaN
// or an infinity answers the non-finite-result failure.
// Returns: the variate (>= xm for positive alpha and xm).
double sample_pareto(double alpha, double xm) { return xm * rt::pow(rt::max(U(), 1e-15), -1.0 / alpha); }

// One Beta(alpha, beta) variate as X / (X + Y) of two Marsaglia-Tsang gamma draws of shapes alpha and beta. Draws from
// the worker's process-wide random stream: no seed reaches it from the call, so successive calls differ (a fresh
// worker, or a simulation request carrying a seed, restarts the stream).
// Returns: the variate in [0, 1] (0.5 when both gamma draws are 0).
double sample_beta(double alpha, double beta) {
  const double x = sim::sample_gamma(alpha, 1.0);
  const double y = sim::sample_gamma(beta, 1.0);
  const double s = x + y;
  return s == 0.0 ? 0.5 : x / s;
}

// One PERT-style variate on [a, b] around mode: a beta draw with shapes (lambda + 2)(mean - a) / ((lambda + 1)(b - a))
// and (lambda + 2)(b - mean) / ((lambda + 1)(b - a)) (each at least 0.01, mean = (a + lambda mode + b) / (lambda + 2))
// scaled to the range; lambda weights the mode (4 is the classic choice). Draws from the worker's process-wide random
// stream: no seed reaches it from the call, so successive calls differ (a fresh worker, or a simulation request
// carrying a seed, restarts the stream).
// Returns: the variate in [a, b] (a, with nothing drawn, when a = b).
double sample_pert(double a, double mode, double b, double lambda) {
  const double range = b - a;
  if (range == 0.0) return a;
  const double mean = (b + rt::fma(mode, lambda, a)) / (lambda + 2.0);
  const double alpha = rt::max(((lambda + 2.0) * ((mean - a) / range)) / (lambda + 1.0), 0.01);
  const double beta = rt::max(((lambda + 2.0) * ((b - mean) / range)) / (lambda + 1.0), 0.01);
  const double x = sim::sample_gamma(alpha, 1.0);
  const double y = sim::sample_gamma(beta, 1.0);
  const double f = x + y == 0.0 ? 0.5 : x / (x + y);
  return rt::fma(f, range, a);
}

// One Student t variate with df degrees of freedom, location mu and scale sigma: mu + sigma z / sqrt(G / df), G a
// chi-squared draw (gamma of shape df/2, scale 2). Draws from the worker's process-wide random stream: no seed reaches
// it from the call, so successive calls differ (a fresh worker, or a simulation request carrying a seed, restarts the
// stream).
// Returns: the variate (mu when the chi-squared draw is 0 or less).
double sample_student_t(double df, double mu, double sigma) {
  const double t = sigma * Z();
  const double g = sim::sample_gamma(df * 0.5, 2.0);
  if (g <= 0.0) return mu;
  return mu + t / std::sqrt(g / df);
}

// One negative binomial count (failures before the r-th success, success probability p) as a Poisson draw whose mean is
// a gamma draw of shape r and scale (1 - p) / p. Draws from the worker's process-wide random stream: no seed reaches it
// from the call, so successive calls differ (a fresh worker, or a simulation request carrying a seed, restarts the
// stream). A p outside [0, 1] is refused, nothing drawn; r is not checked, and a formula that then gives NaN or an
// infinity (p = 0, never a success) answers the non-finite-result failure.
// Returns: the count as a Float64.
double sample_neg_binomial(double r, double p) {
  require_probability("p", p);
  return neg_binomial(r, p);
}

// One hypergeometric count: the successes in n draws without replacement from a population of N holding K successes,
// simulated one draw at a time (one uniform per round, at most min(n, N) rounds; counts need not be whole). A call
// whose rounds its budget cannot pay for (e.g. N and n near 1e30) is refused with the generic failure before anything
// is drawn. Draws from the worker's process-wide random stream: no seed reaches it from the call, so successive calls
// differ (a fresh worker, or a simulation request carrying a seed, restarts the stream).
// Returns: the count as a Float64 (0, with nothing drawn, when N, K or n is 0); a negative N, K or n
// is refused.
double sample_hypergeometric(double N, double K, double n) {
  argument_checks::require_non_negative("N", N);
  argument_checks::require_non_negative("K", K);
  argument_checks::require_non_negative("n", n);
  if (n > 0.0 && K > 0.0 && N > 0.0) {
    // The rounds run in the engine's loop, charged up front at their bound
    // so that a refused call draws nothing. Only K running out stops them
    // earlier, and for K >= 1 that saves at most about half of them.
    const double rounds = std::ceil(rt::min(n, N));
    if (!(rounds < 0x1p62)) fail("sample_hypergeometric: more rounds than the budget");
    guard::charge(static_cast<uint64_t>(rounds), guard::kFormula);  // a uniform draw and a compare
  }
  return sim::hypergeometric_rounds(N, K, n);
}

// One variate of the distribution chosen by kind, drawn exactly as that sampler: 0 normal(p1 mean, p2 sd), 1
// uniform(p1, p2), 2 triangular(p1 low, p2 mode, p3 high), 3 lognormal(p1, p2), 5 beta(p1, p2), 7 exponential(p1 rate),
// 8 Weibull(p1 shape, p2 scale), 9 gamma(p1 shape, p2 scale), 10 PERT(p1..p4), 11 Bernoulli(p1), 12 Poisson(p1), 13
// discrete, 14 Student t(p1 df, p2, p3), 15 Cauchy, 16 Laplace, 17 Pareto(p1 alpha, p2 xm), 18 Gumbel, 19 Rayleigh(p1),
// 20 arcsine, 21 logistic, 22 half-normal(p1), 23 von Mises(p1, p2), 24 negative binomial(p1 r, p2 p), 25
// hypergeometric(p1 N, p2 K, p3 n), 26 categorical; kinds 4 (constant) and 6 (none assigned) answer p1 with no draw.
// A Bernoulli p1 or negative binomial p2 outside [0, 1] is refused with the generic failure, nothing drawn.
// Any other kind (negatives and 27 or more) is refused (invalid_arguments) with nothing drawn, as the simulation
// engines refuse a distribution they do not know. values and cdf are read only by kinds 13 and 26: cdf holds
// ascending cumulative probabilities, and one uniform u selects the first index i with cdf[i] >= u. A cdf index past
// the end of values is refused with the generic failure.
// Draws from the worker's process-wide random stream: no seed reaches it from the call, so successive calls differ (a
// fresh worker, or a simulation request carrying a seed, restarts the stream).
// Returns: the variate; for kind 13 values[i] (the last of values, or 0 when empty, when no cdf entry reaches u), for
// kind 26 the index i as a Float64 (len(cdf) - 1, or 0 when empty, when none reaches u).
double sample_one(int64_t kind, double p1, double p2, double p3, double p4, const std::vector<double>& values,
                  const std::vector<double>& cdf) {
  switch (kind) {
    case sim::kNormal: return sample_normal(p1, p2);
    case sim::kUniform: return sample_uniform(p1, p2);
    case sim::kTriangular: return sample_triangular(p1, p2, p3);
    case sim::kLognormal: return sample_lognormal(p1, p2);
    case sim::kBeta: return sample_beta(p1, p2);
    case sim::kExponential: return sim::sample_exponential(p1);
    case sim::kWeibull: return sim::sample_weibull(p1, p2);
    case sim::kGamma: return sim::sample_gamma(p1, p2);
    case sim::kPert: return sample_pert(p1, p2, p3, p4);
    case sim::kBernoulli:
      require_probability("p1 (the Bernoulli p)", p1);
      return bernoulli(p1);
    case sim::kPoisson: return sim::sample_poisson(p1);
    case sim::kDiscrete: {
      const std::size_t i = first_reaching(cdf, U());
      if (i == cdf.size()) return values.empty() ? 0.0 : values.back();
      if (i >= values.size()) fail("sample_one: cdf selects past the end of values");
      return values[i];
    }
    case sim::kStudentT: return sample_student_t(p1, p2, p3);
    case sim::kCauchy: return sample_cauchy(p1, p2);
    case sim::kLaplace: return sim::sample_laplace(p1, p2);
    case sim::kPareto: return sample_pareto(p1, p2);
    case sim::kGumbel: return sim::sample_gumbel(p1, p2);
    case sim::kRayleigh: return sim::sample_rayleigh(p1);
    case sim::kArcsine: return sample_arcsine(p1, p2);
    case sim::kLogistic: return sim::sample_logistic(p1, p2);
    case sim::kHalfnormal: return sample_halfnormal(p1);
    case sim::kVonMises: return sim::sample_vonmises(p1, p2);
    case sim::kNegBinomial:
      require_probability("p2 (the negative binomial p)", p2);
      return neg_binomial(p1, p2);
    case sim::kHypergeometric:
      argument_checks::require_non_negative("p1 (the hypergeometric N)", p1);
      argument_checks::require_non_negative("p2 (the hypergeometric K)", p2);
      argument_checks::require_non_negative("p3 (the hypergeometric n)", p3);
      return sample_hypergeometric(p1, p2, p3);
    case sim::kCategorical: {
      const std::size_t i = first_reaching(cdf, U());
      if (i < cdf.size()) return static_cast<double>(i);
      return cdf.empty() ? 0.0 : static_cast<double>(cdf.size() - 1);
    }
    case sim::kConstant:
    case 6: return p1;
    default:
      refuse_invalid("distributions.sample_one: unknown kind " + std::to_string(kind) +
                     " for kind (argument 1); known: 0 to 26 (0 normal, 1 uniform, 2 triangular, 3 lognormal, 4 "
                     "constant, 5 beta, 6 none, 7 exponential, 8 Weibull, 9 gamma, 10 PERT, 11 Bernoulli, 12 Poisson, "
                     "13 discrete, 14 Student t, 15 Cauchy, 16 Laplace, 17 Pareto, 18 Gumbel, 19 Rayleigh, 20 arcsine, "
                     "21 logistic, 22 half-normal, 23 von Mises, 24 negative binomial, 25 hypergeometric, 26 "
                     "categorical)");
  }
}

// One PERT-style variate as `distributions.sample_pert` describes it, bound as the library call: a
// negative lambda (the weight of the mode) is refused. Draws from the worker's process-wide random
// stream: no seed reaches it from the call, so successive calls differ (a fresh worker, or a
// simulation request carrying a seed, restarts the stream).
// Returns: the variate in [a, b] (a, with nothing drawn, when a = b).
double sample_pert_wire(double a, double mode, double b, double lambda) {
  argument_checks::require_non_negative("lambda", lambda);
  return sample_pert(a, mode, b, lambda);
}

// One Poisson count with mean lambda: by multiplying uniforms for lambda up to 30, and above 30 by a
// normal draw of mean and variance lambda rounded to the nearest whole number (at least 0), so large
// means are approximate. A negative lambda is refused. Draws from the worker's process-wide random
// stream: no seed reaches it from the call, so successive calls differ (a fresh worker, or a
// simulation request carrying a seed, restarts the stream).
// Returns: the count as a Float64 (0 when lambda = 0).
double sample_poisson_wire(double lambda) {
  argument_checks::require_non_negative("lambda", lambda);
  return sim::sample_poisson(lambda);
}

const Module& module() {
  static const Module m{"distributions",
                        {
                            fn("acos_approx", &acos_approx),
                            fn("sample_arcsine", &sample_arcsine),
                            fn("sample_bernoulli", &sample_bernoulli),
                            fn("sample_beta", &sample_beta),
                            fn("sample_cauchy", &sample_cauchy),
                            fn("sample_exponential", &sim::sample_exponential),
                            fn("sample_gamma_mt", &sim::sample_gamma),
                            fn("sample_gumbel", &sim::sample_gumbel),
                            fn("sample_halfnormal", &sample_halfnormal),
                            fn("sample_hypergeometric", &sample_hypergeometric),
                            fn("sample_laplace", &sim::sample_laplace),
                            fn("sample_logistic", &sim::sample_logistic),
                            fn("sample_lognormal", &sample_lognormal),
                            fn("sample_neg_binomial", &sample_neg_binomial),
                            fn("sample_normal", &sample_normal),
                            fn("sample_one", &sample_one),
                            fn("sample_pareto", &sample_pareto),
                            fn("sample_pert", &sample_pert_wire),
                            fn("sample_poisson", &sample_poisson_wire),
                            fn("sample_rayleigh", &sim::sample_rayleigh),
                            fn("sample_student_t", &sample_student_t),
                            fn("sample_triangular", &sample_triangular),
                            fn("sample_uniform", &sample_uniform),
                            fn("sample_vonmises", &sim::sample_vonmises),
                            fn("sample_weibull", &sim::sample_weibull),
                        }};
  return m;
}

}  // namespace vorn::lib::distributions
