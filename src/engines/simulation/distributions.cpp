#include "engines/simulation/distributions.h"

#include <algorithm>
#include <cmath>

#include "core/members.h"
#include "core/random_state.h"
#include "core/reply.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "engines/simulation/samplers.h"
#include "numeric/special_pinned.h"

namespace vorn::engines::sim {

namespace {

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

// The process-wide state's draws, with the runtime's ln and exp.
struct ProcessSource {
  double uniform() { return random::random_uniform(); }
  double normal(double mean, double std) { return random::random_normal(mean, std); }
  static double ln(double x) { return rt::ln(x); }
  static double exp(double x) { return rt::exp(x); }
};

Draws<ProcessSource> process_draws() {
  static ProcessSource source;
  return Draws<ProcessSource>{source};
}

}  // namespace

std::span<const KindEntry> kind_table() { return kKinds; }

const KindEntry& kind_entry(std::string_view name) {
  for (const KindEntry& e : kKinds)
    if (e.name == name) return e;
  return kConstantEntry;
}

ParameterNames parameters_of(const KindEntry& entry) {
  ParameterNames p;
  for (const ParamSlot& slot : entry.slots)
    if (!slot.member.empty()) p.names[p.count++] = slot.member;
  if (entry.kind == kDiscrete) p.names[p.count++] = "values";
  if (entry.kind == kDiscrete || entry.kind == kCategorical) p.names[p.count++] = "probabilities";
  return p;
}

bool reads_parameter(const KindEntry& entry, std::string_view key) {
  const ParameterNames p = parameters_of(entry);
  const auto names = p.list();
  return std::find(names.begin(), names.end(), key) != names.end();
}

std::string parameter_names(const KindEntry& entry) {
  std::string s;
  const ParameterNames p = parameters_of(entry);  // list() views into it
  for (std::string_view name : p.list()) s.append(s.empty() ? "" : ", ").append(name);
  return s;
}

std::string unknown_distribution_message(std::string_view where, std::string_view name,
                                         const std::vector<std::string_view>& known) {
  std::string m(where);
  m.append(".distribution: unknown distribution '").append(reply::quoted_text(name)).append("'");
  return m.append(json::known_names_note(name, known, "distributions"));
}

std::string unknown_parameter_message(std::string_view where, std::string_view name, const KindEntry& entry,
                                      std::string_view key) {
  std::string m(where);
  m.append(".params: unknown parameter '").append(reply::quoted_text(key)).append("' of ");
  if (name.empty()) m.append("a variable without a distribution");
  else m.append("distribution '").append(name).append("'");
  const ParameterNames p = parameters_of(entry);
  if (const std::string_view near = json::nearest_name(key, p.list()); !near.empty())
    m.append(" (did you mean '").append(near).append("'?)");
  return m.append("; known: ").append(parameter_names(entry));
}

// One exponential variate -ln(u) / rate (u at least 1e-15), rate the inverse mean. Bound as
// `distributions.sample_exponential`. Draws from the worker's process-wide random stream: no seed reaches it from the
// call, so successive calls differ (a fresh worker, or a simulation request carrying a seed, restarts the stream).
// Parameters are not checked; a formula that then gives NaN or an infinity answers the non-finite-result failure (rate
// 0 answers it).
// Returns: the variate (>= 0 for a positive rate).
double sample_exponential(double rate) { return process_draws().exponential(rate); }
// One Weibull variate scale (-ln u)^(1/shape) (u at least 1e-15). Bound as `distributions.sample_weibull`. Draws from
// the worker's process-wide random stream: no seed reaches it from the call, so successive calls differ (a fresh
// worker, or a simulation request carrying a seed, restarts the stream). Parameters are not checked; a formula that
// then gives NaN or an infinity answers the non-finite-result failure.
// Returns: the variate (>= 0 for a positive scale).
double sample_weibull(double shape, double scale) { return process_draws().weibull(shape, scale); }
// One Laplace variate with location mu and scale b by inverting the CDF. Bound as `distributions.sample_laplace`. Draws
// from the worker's process-wide random stream: no seed reaches it from the call, so successive calls differ (a fresh
// worker, or a simulation request carrying a seed, restarts the stream). Parameters are not checked; a formula that
// then gives NaN or an infinity answers the non-finite-result failure.
// Returns: the variate.
double sample_laplace(double mu, double b) { return process_draws().laplace(mu, b); }
// One Gumbel (maximum) variate mu - beta ln(-ln u) (u clamped to [1e-15, 1 - 1e-15]). Bound as
// `distributions.sample_gumbel`. Draws from the worker's process-wide random stream: no seed reaches it from the call,
// so successive calls differ (a fresh worker, or a simulation request carrying a seed, restarts the stream).
// Returns: the variate.
double sample_gumbel(double mu, double beta) { return process_draws().gumbel(mu, beta); }
// One Rayleigh variate sigma sqrt(-2 ln u) (u at least 1e-15). Bound as `distributions.sample_rayleigh`. Draws from the
// worker's process-wide random stream: no seed reaches it from the call, so successive calls differ (a fresh worker, or
// a simulation request carrying a seed, restarts the stream).
// Returns: the variate (>= 0 for a positive sigma).
double sample_rayleigh(double sigma) { return process_draws().rayleigh(sigma); }
// One logistic variate mu + s ln(u / (1 - u)) (u clamped to [1e-15, 1 - 1e-15]). Bound as
// `distributions.sample_logistic`. Draws from the worker's process-wide random stream: no seed reaches it from the
// call, so successive calls differ (a fresh worker, or a simulation request carrying a seed, restarts the stream).
// Returns: the variate.
double sample_logistic(double mu, double s) { return process_draws().logistic(mu, s); }
// One von Mises angle with mean mu and concentration kappa by the Best-Fisher rejection method, the arccosine taken by
// the series of `distributions.acos_approx`; kappa <= 0 draws a uniform angle on [0, 2 pi) without adding mu. Bound as
// `distributions.sample_vonmises`. Draws from the worker's process-wide random stream: no seed reaches it from the
// call, so successive calls differ (a fresh worker, or a simulation request carrying a seed, restarts the stream).
// Returns: the angle in radians (mu +/- an angle in [0, pi]; mu when 1,000 rounds all reject).
double sample_vonmises(double mu, double kappa) { return process_draws().vonmises(mu, kappa); }
// One gamma variate with the given shape and scale by the Marsaglia-Tsang method (a shape below 1 boosted by
// u^(1/shape)). Bound as `distributions.sample_gamma_mt`. Draws from the worker's process-wide random stream: no seed
// reaches it from the call, so successive calls differ (a fresh worker, or a simulation request carrying a seed,
// restarts the stream).
// Returns: the variate (>= 0).
double sample_gamma(double shape, double scale) { return process_draws().gamma(shape, scale); }
// One Poisson count with mean lambda: by multiplying uniforms for lambda up to 30, and above 30 by a normal draw of
// mean and variance lambda rounded to the nearest whole number (at least 0), so large means are approximate. Bound as
// `distributions.sample_poisson`. Draws from the worker's process-wide random stream: no seed reaches it from the call,
// so successive calls differ (a fresh worker, or a simulation request carrying a seed, restarts the stream).
// Returns: the count as a Float64 (0 when lambda <= 0).
double sample_poisson(double lambda) { return process_draws().poisson(lambda); }
double sample_hypergeometric(double N, double K, double n) { return process_draws().hypergeometric(N, K, n); }
double hypergeometric_rounds(double N, double K, double n) { return process_draws().hypergeometric_rounds(N, K, n); }

double sample_distribution(int64_t kind, std::span<const double> values, std::span<const double> cumulative,
                           double p0, double p1, double p2, double p3) {
  return process_draws().distribution(kind, values, cumulative, p0, p1, p2, p3);
}

double triangular_quantile(double u, double low, double mode, double high) {
  if (high - low == 0.0) return low;
  const double f = (mode - low) / (high - low);
  if (u < f) return low + std::sqrt(u * (high - low) * (mode - low));
  return high - std::sqrt((1.0 - u) * (high - low) * (high - mode));
}

double inverse_cdf(int64_t kind, double u, double p0, double p1, double p2) {
  double v = rt::max(rt::min(u, 0.9999999999), 1e-10);
  switch (kind) {
    case kNormal: return p0 + p1 * numeric::normal_quantile_hastings_raw(v);
    case kUniform: return p0 + (p1 - p0) * v;
    case kTriangular: return triangular_quantile(v, p0, p1, p2);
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

uint64_t draw_steps(int64_t kind, double p0, double p1, double p2, std::size_t list_length) {
  constexpr double kLoopLimit = 2147483648.0;  // the hypergeometric rounds' regime, as the samplers test it
  switch (kind) {
    case kConstant: return guard::kOp;
    case kUniform:
    case kTriangular:
    case kBernoulli: return guard::kFormula;
    // Their inverse CDFs are a tangent and a sine of the C library's.
    case kCauchy:
    case kArcsine: return guard::kElementary;
    case kDiscrete:
    case kCategorical: return guard::kFormula + guard::saturating_product(list_length, guard::kOp);
    case kBeta:
    case kPert:
    case kStudentT:
    case kVonMises: return 2 * guard::kElementary;
    case kPoisson:
      if (p0 > 0.0 && p0 <= 30.0) return guard::kElementary + (static_cast<uint64_t>(p0) + 2) * guard::kFormula;
      return guard::kElementary;
    case kNegBinomial: return 2 * guard::kElementary + 32 * guard::kFormula;
    case kHypergeometric: {
      const double N = p0, K = p1, n = p2;
      if (n <= 0.0 || K <= 0.0 || N <= 0.0) return guard::kOp;
      if (!std::isfinite(N) || !std::isfinite(K) || !std::isfinite(n) || N > kLoopLimit || K > kLoopLimit ||
          n > kLoopLimit)
        return guard::kElementary;
      return static_cast<uint64_t>(std::ceil(rt::min(n, N))) * guard::kFormula;
    }
    default: return guard::kElementary;
  }
}

}  // namespace vorn::engines::sim
