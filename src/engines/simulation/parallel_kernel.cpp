// The parallel Monte Carlo path: W contiguous chunks of runs, each with its
// own xorshift64 stream seeded from a fixed base and the chunk index, so the
// samples depend on W only, never on how many pool threads run the chunks.
#include <cmath>
#include <memory>
#include <span>

#include "core/parallel.h"
#include "core/rtmath.h"
#include "engines/simulation/distributions.h"
#include "engines/simulation/engines.h"
#include "engines/simulation/output.h"

namespace vorn::engines::sim {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

struct Stream {
  uint64_t x;

  explicit Stream(int64_t chunk)
      : x(0xa341316caabb3d29ull + static_cast<uint64_t>(chunk) * 0x5851f42d4c957f2dull) {
    step();
    step();
    step();
  }
  void step() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
  }
  double uniform() {
    step();
    return static_cast<double>(x >> 11) * 0x1p-53;
  }
  double uniform_positive() {
    step();
    return std::fma(static_cast<double>(x >> 11), 0x1p-53, 1e-300);
  }
  // r and cos(2 pi u2) of one normal pair; z = r * c.
  void normal_pair(double& r, double& c) {
    r = std::sqrt(-2.0 * rt::ln(uniform_positive()));
    c = std::cos(kTwoPi * uniform());
  }
  double normal() {
    double r, c;
    normal_pair(r, c);
    return r * c;
  }

  double gamma(double shape, double scale) {
    if (shape < 1.0) {
      double u = uniform();
      scale = scale * rt::pow(rt::max(u, 1e-15), 1.0 / shape);
      shape = shape + 1.0;
    }
    double d = shape - 1.0 / 3.0;
    double c = 1.0 / std::sqrt(9.0 * d);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      double z = normal();
      double v = 1.0 + c * z;
      if (v <= 0.0) continue;
      double u = uniform();
      double w = v * v * v;
      if (u < 1.0 - 0.0331 * (z * z) * (z * z) ||
          rt::ln(rt::max(u, 1e-300)) < 0.5 * (z * z) + d * (1.0 - w + rt::ln(rt::max(w, 1e-300))))
        return (d * scale) * w;
    }
    return d * scale;
  }

  double poisson(double lambda) {
    if (lambda <= 0.0) return 0.0;
    if (lambda > 30.0) {
      double z = normal();
      return std::trunc(rt::max(0.0, lambda + std::sqrt(lambda) * z) + 0.5);
    }
    double limit = rt::exp(-lambda);
    int64_t k = 0;
    double p = 1.0;
    while (p > limit) {
      p = p * uniform();
      ++k;
    }
    return k == 0 ? 0.0 : static_cast<double>(k - 1);
  }

  double two_gamma_fraction(double a, double b) {
    double x = gamma(a, 1.0);
    step();
    step();
    step();
    double y = gamma(b, 1.0);
    return x + y == 0.0 ? 0.5 : x / (x + y);
  }

  double vonmises(double mu, double kappa) {
    if (kappa <= 0.0) return kTwoPi * uniform();
    double a = 1.0 + std::sqrt(1.0 + 4.0 * (kappa * kappa));
    double b = (a - std::sqrt(2.0 * a)) / (2.0 * kappa);
    double s = (1.0 + b * b) / (2.0 * b);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      double u1 = uniform();
      double y = u1 < 0.5 ? std::cos(kPi * u1) : -std::cos(kPi * (u1 - 0.5));
      double f = (1.0 + s * y) / (s + y);
      double c = kappa * (s - f);
      double u2 = uniform();
      if (c * (2.0 - c) > u2 || rt::ln(rt::max(c / rt::max(u2, 1e-300), 1e-300)) + 1.0 >= c) {
        f = rt::max(rt::min(f, 1.0), -1.0);
        double f3 = f * f * f;
        double theta = kPi / 2.0 - (f + f3 / 6.0 + 3.0 * (f3 * f * f) / 40.0);
        double u3 = uniform();
        return u3 <= 0.5 ? mu - theta : mu + theta;
      }
    }
    return mu;
  }

  double hypergeometric(double N, double K, double n) {
    if (n <= 0.0 || K <= 0.0 || N <= 0.0) return 0.0;
    constexpr double kLoopLimit = 2147483648.0;
    if (!std::isfinite(N) || !std::isfinite(K) || !std::isfinite(n) || N > kLoopLimit || K > kLoopLimit ||
        n > kLoopLimit) {
      double q = K / N;
      double mean = n * q;
      double var = n * q * (1.0 - q) * (N - n) / (N - 1.0);
      double x = std::nearbyint(mean + std::sqrt(rt::max(var, 0.0)) * normal());
      return rt::max(rt::min(x, rt::min(n, K)), rt::max(0.0, n + K - N));
    }
    double steps = std::ceil(rt::min(n, N));
    double count = 0.0;
    for (double st = 0; st < steps; st += 1.0) {
      if (K / N > uniform()) {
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

  double draw(int64_t kind, double p0, double p1, double p2, double p3) {
    switch (kind) {
      case kNormal: {
        double r, c;
        normal_pair(r, c);
        return p0 + (p1 * r) * c;
      }
      case kUniform: return p0 + uniform() * (p1 - p0);
      case kTriangular: {
        double u = uniform();
        double w = p2 - p0;
        if (w == 0.0) return p0;
        if (u < (p1 - p0) / w) return p0 + std::sqrt((p1 - p0) * (u * w));
        return p2 - std::sqrt((p2 - p1) * ((1.0 - u) * w));
      }
      case kLognormal: return rt::exp(p0 + p1 * normal());
      case kBeta: return two_gamma_fraction(p0, p1);
      case kExponential: return -rt::ln(uniform_positive()) / p0;
      case kWeibull: return p1 * rt::pow(-rt::ln(uniform_positive()), 1.0 / p0);
      case kGamma: return gamma(p0, p1);
      case kPert: {
        if (p2 - p0 == 0.0) return p0;
        double mean = (p0 + p3 * p1 + p2) / (p3 + 2.0);
        double alpha = rt::max(0.01, (p3 + 2.0) * (mean - p0) / (p2 - p0) / (p3 + 1.0));
        double beta = rt::max(0.01, (p3 + 2.0) * (p2 - mean) / (p2 - p0) / (p3 + 1.0));
        return p0 + (p2 - p0) * two_gamma_fraction(alpha, beta);
      }
      case kBernoulli: return uniform() < p0 ? 1.0 : 0.0;
      case kPoisson: return poisson(p0);
      case kStudentT: {
        double z = normal();
        double g = gamma(p0 / 2.0, 2.0);
        if (g <= 0.0) return p1;
        return p1 + (z * p2) / std::sqrt(g / p0);
      }
      case kCauchy: {
        double v = rt::max(rt::min(uniform(), 0.9999999999), 1e-10);
        return p0 + kPi * p1 * (2.0 * v - 1.0) / (2.0 * rt::min(v, 1.0 - v));
      }
      case kLaplace: {
        double d = uniform() - 0.5;
        double m = rt::ln(rt::max(1.0 - 2.0 * std::fabs(d), 1e-15));
        return d >= 0.0 ? p0 - p1 * m : p0 + p1 * m;
      }
      case kPareto: return p1 * rt::pow(rt::max(uniform(), 1e-15), -1.0 / p0);
      case kGumbel: {
        double v = rt::max(rt::min(uniform(), 0.999999999999999), 1e-15);
        return p0 - p1 * rt::ln(-rt::ln(v));
      }
      case kRayleigh: return p0 * std::sqrt(-2.0 * rt::ln(rt::max(uniform(), 1e-15)));
      case kArcsine: {
        double s = std::sqrt(uniform());
        return p0 + (p1 - p0) * s * s;
      }
      case kLogistic: {
        double v = rt::max(rt::min(uniform(), 0.999999999999999), 1e-15);
        return p0 + p1 * rt::ln(v / (1.0 - v));
      }
      case kHalfnormal: return p0 * std::fabs(normal());
      case kVonMises: return vonmises(p0, p1);
      case kNegBinomial: {
        double scale = rt::max((1.0 - p1) / rt::max(p1, 1e-15), 1e-15);
        return poisson(gamma(p0, scale));
      }
      case kHypergeometric: return hypergeometric(p0, p1, p2);
      default: return p0;
    }
  }
};

struct KernelInput {
  const SimulationRequest* req;
  const formula::ParsedFormula* objective;
  bool has_objective;
  int64_t runs;
  int64_t workers;
};

void monte_carlo_chunk(int64_t a, const KernelInput& in, double* samples) {
  const SimulationRequest& r = *in.req;
  int64_t per = in.runs / in.workers;
  int64_t start = a * per;
  int64_t end = a < in.workers - 1 ? start + per : in.runs;
  if (start >= end) return;
  Stream s(a);
  std::vector<double> values;
  values.reserve(r.variables.size());
  for (int64_t i = start; i < end; ++i) {
    values.clear();
    for (std::size_t v = 0; v < r.variables.size(); ++v) {
      values.push_back(s.draw(r.variable_kinds[v], r.variable_p0[v], r.variable_p1[v], r.variable_p2[v],
                              r.variable_p3[v]));
      s.step();
    }
    double y = 0.0;
    if (in.has_objective) {
      y = formula::eval_formula(*in.objective, values);
    } else if (!values.empty()) {
      y = values[0];
    }
    samples[i] = y;
  }
}

}  // namespace

int64_t parallel_worker_count(const SimulationRequest& req) {
  if (req.workers >= 1) return req.workers;
  int cores = parallel::physical_cores();
  return cores >= 1 ? cores : 1;
}

namespace {

void check_kernel_sizes(const SimulationRequest& req) {
  check_alloc(static_cast<double>(req.runs), sizeof(double));
  check_work(static_cast<double>(req.runs) * (static_cast<double>(req.variables.size()) + 1.0));
}

// Writes samples[0, runs): every index belongs to exactly one chunk.
void run_chunks(const SimulationRequest& req, const formula::ParsedFormula& objective, bool has_objective,
                int64_t workers, bool use_pool, double* out) {
  KernelInput in{&req, &objective, has_objective, req.runs, workers};
  // With fewer runs than chunks only the last chunk has work: skip the rest.
  const bool all_chunks = req.runs / workers > 0;
  const int64_t tasks = all_chunks ? workers : 1;
  auto chunk_of = [&](int64_t t) { return all_chunks ? t : workers - 1; };
  if (use_pool) {
    parallel::parallel_for(
        tasks, [&](int64_t t) { monte_carlo_chunk(chunk_of(t), in, out); }, parallel::FpMode::flush_denormals);
  } else {
    parallel::parallel_for(
        1, [&](int64_t) {
          for (int64_t t = 0; t < tasks; ++t) monte_carlo_chunk(chunk_of(t), in, out);
        },
        parallel::FpMode::flush_denormals);
  }
}

}  // namespace

std::vector<double> parallel_samples(const SimulationRequest& req, const formula::ParsedFormula& objective,
                                     bool has_objective, int64_t workers, bool use_pool) {
  check_kernel_sizes(req);
  std::vector<double> samples(static_cast<std::size_t>(req.runs));
  run_chunks(req, objective, has_objective, workers, use_pool, samples.data());
  return samples;
}

std::string run_monte_carlo_parallel(const SimulationRequest& r, const Objective& objective) {
  int64_t w = parallel_worker_count(r);
  check_kernel_sizes(r);
  // Left uninitialised: the chunks write every sample, and touching the pages
  // first from the chunks spreads the page faults over the pool.
  const std::size_t n = static_cast<std::size_t>(r.runs);
  std::unique_ptr<double[]> samples(new double[n]);
  run_chunks(r, objective.parsed, objective.present, w, true, samples.get());
  JsonText frag;
  frag.raw("\"simulation_model\":\"monte_carlo\",\"parallel\":true,\"workers\":").integer(w);
  return summarize_samples(std::span<double>(samples.get(), n), r.runs,
                           {"0.7.0-vorn-parallel", "monte_carlo", "monte_carlo"}, r.expected_value_weight,
                           r.downside_risk_weight, frag);
}

}  // namespace vorn::engines::sim
