#include "engines/simulation/distributions.h"

#include <cmath>

#include "core/random_state.h"
#include "core/rtmath.h"
#include "numeric/special.h"

namespace vorn::engines::sim {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

constexpr KindEntry kKinds[] = {
    {"normal", kNormal, {{"mean", 0}, {"std", 0}, {}, {}}},
    {"uniform", kUniform, {{"low", 0}, {"high", 0}, {}, {}}},
    {"triangular", kTriangular, {{"low", 0}, {"mode", 0}, {"high", 0}, {}}},
    {"lognormal", kLognormal, {{"mean", 0}, {"std", 0}, {}, {}}},
    {"beta", kBeta, {{"alpha", 2}, {"beta", 2}, {}, {}}},
    {"exponential", kExponential, {{"rate", 1}, {}, {}, {}}},
    {"weibull", kWeibull, {{"shape", 1}, {"scale", 1}, {}, {}}},
    {"gamma", kGamma, {{"shape", 1}, {"scale", 1}, {}, {}}},
    {"pert", kPert, {{"low", 0}, {"likely", 0.5}, {"high", 1}, {"gamma", 4}}},
    {"bernoulli", kBernoulli, {{"p", 0.5}, {}, {}, {}}},
    {"poisson", kPoisson, {{"lambda", 1}, {}, {}, {}}},
    {"discrete", kDiscrete, {{}, {}, {}, {}}},
    {"student_t", kStudentT, {{"df", 5}, {"loc", 0}, {"scale", 1}, {}}},
    {"cauchy", kCauchy, {{"location", 0}, {"scale", 1}, {}, {}}},
    {"laplace", kLaplace, {{"mu", 0}, {"b", 1}, {}, {}}},
    {"pareto", kPareto, {{"alpha", 1}, {"x_min", 1}, {}, {}}},
    {"gumbel", kGumbel, {{"mu", 0}, {"beta", 1}, {}, {}}},
    {"rayleigh", kRayleigh, {{"sigma", 1}, {}, {}, {}}},
    {"arcsine", kArcsine, {{"low", 0}, {"high", 1}, {}, {}}},
    {"logistic", kLogistic, {{"mu", 0}, {"scale", 1}, {}, {}}},
    {"halfnormal", kHalfnormal, {{"sigma", 1}, {}, {}, {}}},
    {"vonmises", kVonMises, {{"mu", 0}, {"kappa", 1}, {}, {}}},
    {"neg_binomial", kNegBinomial, {{"r", 1}, {"p", 0.5}, {}, {}}},
    {"negative_binomial", kNegBinomial, {{"r", 1}, {"p", 0.5}, {}, {}}},
    {"hypergeometric", kHypergeometric, {{"N", 100}, {"K", 50}, {"n", 10}, {}}},
    {"categorical", kCategorical, {{}, {}, {}, {}}},
};
constexpr KindEntry kConstantEntry = {"", kConstant, {{"value", 0}, {}, {}, {}}};

double U() { return random::random_uniform(); }
double clamp(double x, double lo, double hi) { return rt::max(rt::min(x, hi), lo); }

// First position whose cumulative value reaches u; -1 when none does.
int64_t first_reaching(std::span<const double> cumulative, double u) {
  for (std::size_t j = 0; j < cumulative.size(); ++j)
    if (u <= cumulative[j]) return static_cast<int64_t>(j);
  return -1;
}

// Far more rounds than any finite shape needs; keeps NaN-ish shapes finite.
constexpr int64_t kMaxGammaRounds = 10'000'000;

double sample_pert(double low, double likely, double high, double gamma) {
  if (high - low == 0.0) return low;
  double mean = (low + gamma * likely + high) / (gamma + 2.0);
  double alpha = rt::max(0.01, (gamma + 2.0) * (mean - low) / (high - low) / (gamma + 1.0));
  double beta = rt::max(0.01, (gamma + 2.0) * (high - mean) / (high - low) / (gamma + 1.0));
  double x = sample_gamma(alpha, 1.0);
  double y = sample_gamma(beta, 1.0);
  double f = x + y == 0.0 ? 0.5 : x / (x + y);
  return low + (high - low) * f;
}

}  // namespace

std::span<const KindEntry> kind_table() { return kKinds; }

const KindEntry& kind_entry(std::string_view name) {
  for (const KindEntry& e : kKinds)
    if (e.name == name) return e;
  return kConstantEntry;
}

double sample_exponential(double rate) { return -rt::ln(rt::max(U(), 1e-15)) / rate; }

double sample_weibull(double shape, double scale) { return scale * rt::pow(-rt::ln(rt::max(U(), 1e-15)), 1.0 / shape); }

double sample_laplace(double mu, double b) {
  double g = U() - 0.5;
  double m = rt::ln(1.0 - 2.0 * std::fabs(g));
  return g >= 0.0 ? mu - b * m : mu + b * m;
}

double sample_gumbel(double mu, double beta) {
  double u = clamp(U(), 1e-15, 0.999999999999999);
  return mu - beta * rt::ln(-rt::ln(u));
}

double sample_rayleigh(double sigma) { return sigma * std::sqrt(-2.0 * rt::ln(rt::max(U(), 1e-15))); }

double sample_logistic(double mu, double s) {
  double u = clamp(U(), 1e-15, 0.999999999999999);
  return mu + s * rt::ln(u / (1.0 - u));
}

double sample_vonmises(double mu, double kappa) {
  if (kappa <= 0.0) return kTwoPi * U();
  double a = 1.0 + std::sqrt(1.0 + 4.0 * (kappa * kappa));
  double b = (a - std::sqrt(2.0 * a)) / (2.0 * kappa);
  double s = (1.0 + b * b) / (2.0 * b);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    double u1 = U();
    double z = u1 < 0.5 ? std::cos(kPi * u1) : -std::cos(kPi * (u1 - 0.5));
    double f = (1.0 + s * z) / (s + z);
    double c = kappa * (s - f);
    double u2 = U();
    if (c * (2.0 - c) > u2 || rt::ln(c / u2) + 1.0 >= c) {
      f = clamp(f, -1.0, 1.0);
      double f3 = f * f * f;
      double theta = kPi / 2.0 - (f + f3 / 6.0 + 3.0 * (f3 * f * f) / 40.0);
      double u3 = U();
      return u3 > 0.5 ? mu + theta : mu - theta;
    }
  }
  return mu;
}

double sample_gamma(double shape, double scale) {
  if (shape < 1.0) {
    double u = rt::max(U(), 1e-15);
    scale = scale * rt::pow(u, 1.0 / shape);
    shape = shape + 1.0;
  }
  double d = shape - 1.0 / 3.0;
  double c = 1.0 / std::sqrt(9.0 * d);
  for (int64_t round = 0; round < kMaxGammaRounds; ++round) {
    double z = 0, v = 0;
    do {
      z = random::random_normal(0.0, 1.0);
      v = 1.0 + c * z;
    } while (v <= 0.0);
    double u = U();
    double w = v * v * v;
    if (u < 1.0 - 0.0331 * (z * z) * (z * z) || rt::ln(u) < 0.5 * (z * z) + d * (1.0 - w + rt::ln(w)))
      return (d * scale) * w;
  }
  return d * scale;
}

double sample_poisson(double lambda) {
  if (lambda <= 0.0) return 0.0;
  if (lambda > 30.0) {
    double x = random::random_normal(lambda, std::sqrt(lambda));
    return rt::max(0.0, std::nearbyint(x));
  }
  double limit = rt::exp(-lambda);
  int64_t k = 0;
  double p = 1.0;
  while (p > limit) {
    ++k;
    p = p * U();
  }
  return k == 0 ? 0.0 : static_cast<double>(k - 1);
}

double sample_hypergeometric(double N, double K, double n) {
  if (n <= 0.0 || K <= 0.0 || N <= 0.0) return 0.0;
  constexpr double kLoopLimit = 2147483648.0;  // 2^31
  bool finite = std::isfinite(N) && std::isfinite(K) && std::isfinite(n);
  if (!finite || N > kLoopLimit || K > kLoopLimit || n > kLoopLimit) {
    // Too large to walk draw by draw: a rounded normal with the same mean and
    // variance, kept inside the support.
    double q = K / N;
    double mean = n * q;
    double var = n * q * (1.0 - q) * (N - n) / (N - 1.0);
    double x = std::nearbyint(random::random_normal(mean, std::sqrt(rt::max(var, 0.0))));
    return clamp(x, rt::max(0.0, n + K - N), rt::min(n, K));
  }
  return hypergeometric_rounds(N, K, n);
}

double hypergeometric_rounds(double N, double K, double n) {
  if (n <= 0.0 || K <= 0.0 || N <= 0.0) return 0.0;
  double steps = std::ceil(rt::min(n, N));
  double count = 0.0;
  for (double step = 0; step < steps; step += 1.0) {
    if (K / N > U()) {
      K -= 1.0;
      count += 1.0;
    }
    n -= 1.0;
    if (n <= 0.0 || K <= 0.0) break;
    N -= 1.0;
    if (N <= 0.0) break;
  }
  return count;
}

double sample_distribution(int64_t kind, std::span<const double> values, std::span<const double> cumulative,
                           double p0, double p1, double p2, double p3) {
  switch (kind) {
    case kNormal: return random::random_normal(p0, p1);
    case kUniform: return p0 + (p1 - p0) * U();
    case kTriangular: {
      double u = U();
      if (p2 == p0) return p0;
      double f = (p1 - p0) / (p2 - p0);
      if (u < f) return p0 + std::sqrt(u * (p2 - p0) * (p1 - p0));
      return p2 - std::sqrt((1.0 - u) * (p2 - p0) * (p2 - p1));
    }
    case kLognormal: return rt::exp(random::random_normal(p0, p1));
    case kBeta: {
      double x = sample_gamma(p0, 1.0);
      double y = sample_gamma(p1, 1.0);
      return x + y == 0.0 ? 0.5 : x / (x + y);
    }
    case kExponential: return sample_exponential(p0);
    case kWeibull: return sample_weibull(p0, p1);
    case kGamma: return sample_gamma(p0, p1);
    case kPert: return sample_pert(p0, p1, p2, p3);
    case kBernoulli: return U() < p0 ? 1.0 : 0.0;
    case kPoisson: return sample_poisson(p0);
    case kDiscrete: {
      double u = U();
      if (values.empty()) return 0.0;
      int64_t j = first_reaching(cumulative, u);
      return j < 0 || static_cast<std::size_t>(j) >= values.size() ? values.back()
                                                                   : values[static_cast<std::size_t>(j)];
    }
    case kStudentT: {
      double z = random::random_normal(0.0, 1.0);
      double g = sample_gamma(p0 / 2.0, 2.0);
      if (g <= 0.0) return p1;
      return p1 + p2 * z / std::sqrt(g / p0);
    }
    case kCauchy: {
      double u = clamp(U(), 1e-10, 0.9999999999);
      return p0 + kPi * p1 * (2.0 * u - 1.0) / (2.0 * rt::min(u, 1.0 - u));
    }
    case kLaplace: return sample_laplace(p0, p1);
    case kPareto: return p1 * rt::pow(rt::max(U(), 1e-15), -1.0 / p0);
    case kGumbel: return sample_gumbel(p0, p1);
    case kRayleigh: return sample_rayleigh(p0);
    case kArcsine: {
      double s = std::sqrt(U());
      return p0 + (p1 - p0) * s * s;
    }
    case kLogistic: return sample_logistic(p0, p1);
    case kHalfnormal: return std::fabs(random::random_normal(0.0, p0));
    case kVonMises: return sample_vonmises(p0, p1);
    case kNegBinomial: return sample_poisson(sample_gamma(p0, (1.0 - p1) / p1));
    case kHypergeometric: return sample_hypergeometric(p0, p1, p2);
    case kCategorical: {
      double u = U();
      if (cumulative.empty()) return 0.0;
      int64_t j = first_reaching(cumulative, u);
      return j < 0 ? static_cast<double>(cumulative.size() - 1) : static_cast<double>(j);
    }
    default: return p0;
  }
}

double inverse_cdf(int64_t kind, double u, double p0, double p1, double p2) {
  double v = rt::max(rt::min(u, 0.9999999999), 1e-10);
  switch (kind) {
    case kNormal: return p0 + p1 * numeric::normal_quantile_hastings_raw(v);
    case kUniform: return p0 + (p1 - p0) * v;
    case kTriangular: {
      if (p2 - p0 == 0.0) return p0;
      double f = (p1 - p0) / (p2 - p0);
      if (v < f) return p0 + std::sqrt(v * (p2 - p0) * (p1 - p0));
      return p2 - std::sqrt((1.0 - v) * (p2 - p0) * (p2 - p1));
    }
    case kLognormal: return rt::exp(p0 + p1 * numeric::normal_quantile_hastings_raw(v));
    case kConstant: return p0;
    case kExponential: return -rt::ln(1.0 - v) / p0;
    case kWeibull: return p1 * rt::pow(-rt::ln(1.0 - v), 1.0 / p0);
    default: return v;
  }
}

bool drawn_not_stratified(int64_t kind) {
  return kind == kBeta || (kind >= kGamma && kind <= kCategorical);
}

}  // namespace vorn::engines::sim
