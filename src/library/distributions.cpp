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
// negative binomial, 25 hypergeometric, 26 categorical); any other kind
// returns p1 without a draw.
//
// Refused with the generic failure, nothing drawn: a hypergeometric call
// whose rounds (at most min(n, N)) the call's budget could not pay for, and
// a discrete draw whose cdf index lies beyond the end of values.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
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

// First index whose cumulative value reaches u, or cdf.size().
std::size_t first_reaching(const std::vector<double>& cdf, double u) {
  std::size_t i = 0;
  while (i < cdf.size() && !(cdf[i] >= u)) ++i;
  return i;
}

}  // namespace

double acos_approx(double x) {
  double c = rt::min(x, 1.0);
  c = rt::max(c, -1.0);
  const double t = c * (c * (3.0 * c));
  return 1.5707963267948966 - ((c + ((c * c) * c) / 6.0) + ((t * c) * c) / 40.0);
}

double sample_uniform(double low, double high) { return rt::fma(U(), high - low, low); }

double sample_normal(double mu, double sigma) { return rt::fma(sigma, Z(), mu); }

double sample_lognormal(double mu, double sigma) { return rt::exp(rt::fma(sigma, Z(), mu)); }

double sample_halfnormal(double sigma) { return std::fabs(sigma * Z()); }

double sample_triangular(double a, double c, double b) {
  const double range = b - a;
  const double u = U();
  if (range == 0.0) return a;
  if (u < (c - a) / range) return a + std::sqrt((c - a) * (range * u));
  return b - std::sqrt((b - c) * (range * (1.0 - u)));
}

double sample_arcsine(double a, double b) {
  const double s = std::sqrt(U());
  return rt::fma(s, (b - a) * s, a);
}

double sample_bernoulli(double p) { return U() < p ? 1.0 : 0.0; }

double sample_cauchy(double x0, double gamma) {
  double v = rt::min(U(), 0.9999999999);
  v = rt::max(v, 1e-10);
  const double d = v < 0.5 ? v : 1.0 - v;
  return rt::fma((rt::fma(2.0, v, -1.0) * gamma) / (d + d), kPi, x0);
}

double sample_pareto(double alpha, double xm) { return xm * rt::pow(rt::max(U(), 1e-15), -1.0 / alpha); }

double sample_beta(double alpha, double beta) {
  const double x = sim::sample_gamma(alpha, 1.0);
  const double y = sim::sample_gamma(beta, 1.0);
  const double s = x + y;
  return s == 0.0 ? 0.5 : x / s;
}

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

double sample_student_t(double df, double mu, double sigma) {
  const double t = sigma * Z();
  const double g = sim::sample_gamma(df * 0.5, 2.0);
  if (g <= 0.0) return mu;
  return mu + t / std::sqrt(g / df);
}

double sample_neg_binomial(double r, double p) { return sim::sample_poisson(sim::sample_gamma(r, (1.0 - p) / p)); }

double sample_hypergeometric(double N, double K, double n) {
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
    case sim::kBernoulli: return sample_bernoulli(p1);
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
    case sim::kNegBinomial: return sample_neg_binomial(p1, p2);
    case sim::kHypergeometric: return sample_hypergeometric(p1, p2, p3);
    case sim::kCategorical: {
      const std::size_t i = first_reaching(cdf, U());
      if (i < cdf.size()) return static_cast<double>(i);
      return cdf.empty() ? 0.0 : static_cast<double>(cdf.size() - 1);
    }
    default: return p1;
  }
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
                            fn("sample_pert", &sample_pert),
                            fn("sample_poisson", &sim::sample_poisson),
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
