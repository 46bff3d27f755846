// The samplers of the distribution kinds over any source of uniforms and
// normals, so that the process-wide state (distributions.cpp) and a loop
// drawing ahead from it (the Monte Carlo run loop) share one body; the
// parallel kernel's stream takes the rules it shares with them from here too.
// Src has uniform(), normal(mean, std) and static ln and exp with the
// runtime's results (a member needs only what it calls). Every draw, its
// count and its order are those documented in distributions.h.
#pragma once
#include <cmath>
#include <cstdint>
#include <span>

#include "core/rtmath.h"
#include "core/work_meter.h"
#include "engines/simulation/distributions.h"

namespace vorn::engines::sim {

#define VORN_SAMPLER_INLINE [[gnu::always_inline]] inline

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;

// Marsaglia-Tsang's shape constants d and 1 / sqrt(9 d), of shape + 1 for
// shapes below 1 as the samplers boost them.
struct GammaShape {
  double d = 0, c = 0;
};
VORN_SAMPLER_INLINE GammaShape gamma_shape(double shape) {
  if (shape < 1.0) shape = shape + 1.0;
  GammaShape g;
  g.d = shape - 1.0 / 3.0;
  g.c = 1.0 / std::sqrt(9.0 * g.d);
  return g;
}

// PERT's two beta shapes (for high - low != 0).
VORN_SAMPLER_INLINE void pert_shapes(double low, double likely, double high, double gamma_, double& alpha,
                                     double& beta) {
  double mean = (low + gamma_ * likely + high) / (gamma_ + 2.0);
  alpha = rt::max(0.01, (gamma_ + 2.0) * (mean - low) / (high - low) / (gamma_ + 1.0));
  beta = rt::max(0.01, (gamma_ + 2.0) * (high - mean) / (high - low) / (gamma_ + 1.0));
}

// What a kind's draws compute from the parameters alone, worked out once
// for a loop of many draws.
struct KindShapes {
  GammaShape a, b;
  double alpha = 0, beta = 0;
};
VORN_SAMPLER_INLINE KindShapes kind_shapes(int64_t kind, double p0, double p1, double p2, double p3) {
  KindShapes k;
  switch (kind) {
    case kBeta:
      k.a = gamma_shape(p0);
      k.b = gamma_shape(p1);
      break;
    case kGamma:
    case kNegBinomial: k.a = gamma_shape(p0); break;
    case kStudentT: k.a = gamma_shape(p0 / 2.0); break;
    case kPert:
      if (p2 - p0 != 0.0) {
        pert_shapes(p0, p1, p2, p3, k.alpha, k.beta);
        k.a = gamma_shape(k.alpha);
        k.b = gamma_shape(k.beta);
      }
      break;
    default: break;
  }
  return k;
}

template <class Src>
struct Draws {
  // Far more rounds than any finite shape needs; keeps NaN-ish shapes finite.
  static constexpr int64_t kMaxGammaRounds = 10'000'000;

  Src& src;

  VORN_SAMPLER_INLINE double U() { return src.uniform(); }
  VORN_SAMPLER_INLINE static double clamp(double x, double lo, double hi) { return rt::max(rt::min(x, hi), lo); }

  // First position whose cumulative value reaches u; -1 when none does.
  VORN_SAMPLER_INLINE static int64_t first_reaching(std::span<const double> cumulative, double u) {
    for (std::size_t j = 0; j < cumulative.size(); ++j)
      if (u <= cumulative[j]) return static_cast<int64_t>(j);
    return -1;
  }

  VORN_SAMPLER_INLINE double exponential(double rate) { return -Src::ln(rt::max(U(), 1e-15)) / rate; }

  VORN_SAMPLER_INLINE double weibull(double shape, double scale) {
    return scale * rt::pow(-Src::ln(rt::max(U(), 1e-15)), 1.0 / shape);
  }

  // The inverse CDF of the clamped uniform: quartiles at location +/- scale.
  VORN_SAMPLER_INLINE double cauchy(double location, double scale) {
    double u = clamp(U(), 1e-10, 0.9999999999);
    return location + scale * std::tan(kPi * (u - 0.5));
  }

  VORN_SAMPLER_INLINE double pareto(double alpha, double x_min) {
    return x_min * rt::pow(rt::max(U(), 1e-15), -1.0 / alpha);
  }

  // The inverse of the arcsine law's CDF (2 / pi) asin(sqrt((x - low) / (high - low))).
  VORN_SAMPLER_INLINE double arcsine(double low, double high) {
    double s = std::sin(kPi * U() / 2.0);
    return low + (high - low) * (s * s);
  }

  VORN_SAMPLER_INLINE double laplace(double mu, double b) {
    double g = U() - 0.5;
    double m = Src::ln(1.0 - 2.0 * std::fabs(g));
    return g >= 0.0 ? mu - b * m : mu + b * m;
  }

  VORN_SAMPLER_INLINE double gumbel(double mu, double beta) {
    double u = clamp(U(), 1e-15, 0.999999999999999);
    return mu - beta * Src::ln(-Src::ln(u));
  }

  VORN_SAMPLER_INLINE double rayleigh(double sigma) { return sigma * std::sqrt(-2.0 * Src::ln(rt::max(U(), 1e-15))); }

  VORN_SAMPLER_INLINE double logistic(double mu, double s) {
    double u = clamp(U(), 1e-15, 0.999999999999999);
    return mu + s * Src::ln(u / (1.0 - u));
  }

  VORN_SAMPLER_INLINE double vonmises(double mu, double kappa) {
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
      if (c * (2.0 - c) > u2 || Src::ln(c / u2) + 1.0 >= c) {
        f = clamp(f, -1.0, 1.0);
        double f3 = f * f * f;
        double theta = kPi / 2.0 - (f + f3 / 6.0 + 3.0 * (f3 * f * f) / 40.0);
        double u3 = U();
        return u3 > 0.5 ? mu + theta : mu - theta;
      }
    }
    return mu;
  }

  VORN_SAMPLER_INLINE double gamma(double shape, double scale) { return gamma(shape, scale, gamma_shape(shape)); }

  // g is gamma_shape(shape).
  VORN_SAMPLER_INLINE double gamma(double shape, double scale, GammaShape g) {
    if (shape < 1.0) {
      double u = rt::max(U(), 1e-15);
      scale = scale * rt::pow(u, 1.0 / shape);
    }
    const double d = g.d;
    const double c = g.c;
    for (int64_t round = 0; round < kMaxGammaRounds; ++round) {
      double z = 0, v = 0;
      do {
        z = src.normal(0.0, 1.0);
        v = 1.0 + c * z;
      } while (v <= 0.0);
      double u = U();
      double w = v * v * v;
      if (u < 1.0 - 0.0331 * (z * z) * (z * z) || Src::ln(u) < 0.5 * (z * z) + d * (1.0 - w + Src::ln(w)))
        return (d * scale) * w;
    }
    return d * scale;
  }

  using Shapes = KindShapes;
  VORN_SAMPLER_INLINE static Shapes shapes(int64_t kind, double p0, double p1, double p2, double p3) {
    return kind_shapes(kind, p0, p1, p2, p3);
  }

  VORN_SAMPLER_INLINE double pert(double low, double likely, double high, double gamma_, const Shapes* pre) {
    if (high - low == 0.0) return low;
    double alpha, beta;
    if (pre) {
      alpha = pre->alpha;
      beta = pre->beta;
    } else {
      pert_shapes(low, likely, high, gamma_, alpha, beta);
    }
    double x = pre ? gamma(alpha, 1.0, pre->a) : gamma(alpha, 1.0);
    double y = pre ? gamma(beta, 1.0, pre->b) : gamma(beta, 1.0);
    double f = x + y == 0.0 ? 0.5 : x / (x + y);
    return low + (high - low) * f;
  }

  // Large lambda: the source's normal(lambda, sqrt(lambda)), rounded to even, at least 0.
  VORN_SAMPLER_INLINE double poisson(double lambda) {
    if (lambda <= 0.0) return 0.0;
    if (lambda > 30.0) {
      double x = src.normal(lambda, std::sqrt(lambda));
      return rt::max(0.0, std::nearbyint(x));
    }
    return poisson_product(lambda);
  }

  // Knuth's product of uniforms: the Poisson draw for 0 < lambda <= 30.
  VORN_SAMPLER_INLINE double poisson_product(double lambda) {
    double limit = Src::exp(-lambda);
    int64_t k = 0;
    double p = 1.0;
    while (p > limit) {
      ++k;
      p = p * U();
    }
    return k == 0 ? 0.0 : static_cast<double>(k - 1);
  }

  // The draw-by-draw walk: one uniform an item drawn, a success while K / N
  // exceeds it, until n, K or N runs out. Callers pay for the rounds before
  // they begin (up to hundreds of millions); each reports as it ends so
  // that the CPU backstop looks while they run.
  VORN_SAMPLER_INLINE double hypergeometric_rounds(double N, double K, double n) {
    if (n <= 0.0 || K <= 0.0 || N <= 0.0) return 0.0;
    double steps = std::ceil(rt::min(n, N));
    double count = 0.0;
    guard::PaidPasses paid(guard::kFormula);
    for (double step = 0; step < steps; step += 1.0) {
      paid.pass();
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

  // Large counts (any not finite or above 2^31): the source's normal(mean,
  // sd) of the same mean and variance, rounded to even, kept inside the support.
  VORN_SAMPLER_INLINE double hypergeometric(double N, double K, double n) {
    if (n <= 0.0 || K <= 0.0 || N <= 0.0) return 0.0;
    constexpr double kLoopLimit = 2147483648.0;  // 2^31
    bool finite = std::isfinite(N) && std::isfinite(K) && std::isfinite(n);
    if (!finite || N > kLoopLimit || K > kLoopLimit || n > kLoopLimit) {
      double q = K / N;
      double mean = n * q;
      double var = n * q * (1.0 - q) * (N - n) / (N - 1.0);
      double x = std::nearbyint(src.normal(mean, std::sqrt(rt::max(var, 0.0))));
      return clamp(x, rt::max(0.0, n + K - N), rt::min(n, K));
    }
    return hypergeometric_rounds(N, K, n);
  }

  // pre: shapes(kind, p0, p1, p2, p3), or null to compute them per draw.
  VORN_SAMPLER_INLINE double distribution(int64_t kind, std::span<const double> values,
                                          std::span<const double> cumulative, double p0, double p1, double p2,
                                          double p3, const Shapes* pre = nullptr) {
    switch (kind) {
      case kNormal: return src.normal(p0, p1);
      case kUniform: return p0 + (p1 - p0) * U();
      case kTriangular: {
        double u = U();
        if (p2 == p0) return p0;
        double f = (p1 - p0) / (p2 - p0);
        if (u < f) return p0 + std::sqrt(u * (p2 - p0) * (p1 - p0));
        return p2 - std::sqrt((1.0 - u) * (p2 - p0) * (p2 - p1));
      }
      case kLognormal: return Src::exp(src.normal(p0, p1));
      case kBeta: {
        double x = pre ? gamma(p0, 1.0, pre->a) : gamma(p0, 1.0);
        double y = pre ? gamma(p1, 1.0, pre->b) : gamma(p1, 1.0);
        return x + y == 0.0 ? 0.5 : x / (x + y);
      }
      case kExponential: return exponential(p0);
      case kWeibull: return weibull(p0, p1);
      case kGamma: return pre ? gamma(p0, p1, pre->a) : gamma(p0, p1);
      case kPert: return pert(p0, p1, p2, p3, pre);
      case kBernoulli: return U() < p0 ? 1.0 : 0.0;
      case kPoisson: return poisson(p0);
      case kDiscrete: {
        double u = U();
        if (values.empty()) return 0.0;
        int64_t j = first_reaching(cumulative, u);
        return j < 0 || static_cast<std::size_t>(j) >= values.size() ? values.back()
                                                                     : values[static_cast<std::size_t>(j)];
      }
      case kStudentT: {
        double z = src.normal(0.0, 1.0);
        double g = pre ? gamma(p0 / 2.0, 2.0, pre->a) : gamma(p0 / 2.0, 2.0);
        if (g <= 0.0) return p1;
        return p1 + p2 * z / std::sqrt(g / p0);
      }
      case kCauchy: return cauchy(p0, p1);
      case kLaplace: return laplace(p0, p1);
      case kPareto: return pareto(p0, p1);
      case kGumbel: return gumbel(p0, p1);
      case kRayleigh: return rayleigh(p0);
      case kArcsine: return arcsine(p0, p1);
      case kLogistic: return logistic(p0, p1);
      case kHalfnormal: return std::fabs(src.normal(0.0, p0));
      case kVonMises: return vonmises(p0, p1);
      case kNegBinomial: return poisson(pre ? gamma(p0, (1.0 - p1) / p1, pre->a) : gamma(p0, (1.0 - p1) / p1));
      case kHypergeometric: return hypergeometric(p0, p1, p2);
      case kCategorical: {
        double u = U();
        if (cumulative.empty()) return 0.0;
        int64_t j = first_reaching(cumulative, u);
        return j < 0 ? static_cast<double>(cumulative.size() - 1) : static_cast<double>(j);
      }
      default: return p0;
    }
  }
};

#undef VORN_SAMPLER_INLINE

}  // namespace vorn::engines::sim
