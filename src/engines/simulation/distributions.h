// Distribution kinds of the simulation engines: the kind table, the samplers
// that draw from the process-wide random state, and the quantiles used by the
// stratified and quasi-random engines.
//
// The number and order of random draws of every sampler are part of each
// engine's result: a seeded request must reproduce its reply byte for byte.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::engines::sim {

enum Kind : int64_t {
  kNormal = 0, kUniform = 1, kTriangular = 2, kLognormal = 3, kConstant = 4, kBeta = 5,
  kExponential = 7, kWeibull = 8, kGamma = 9, kPert = 10, kBernoulli = 11, kPoisson = 12,
  kDiscrete = 13, kStudentT = 14, kCauchy = 15, kLaplace = 16, kPareto = 17, kGumbel = 18,
  kRayleigh = 19, kArcsine = 20, kLogistic = 21, kHalfnormal = 22, kVonMises = 23,
  kNegBinomial = 24, kHypergeometric = 25, kCategorical = 26,
};

struct ParamSlot {
  std::string_view member;  // empty: the slot is unused (0)
  double def = 0;
};
struct KindEntry {
  std::string_view name;
  int64_t kind;
  ParamSlot slots[4];
};

// The named kinds; "constant" (or no name) is the constant kind.
std::span<const KindEntry> kind_table();
// The entry of a distribution name (the constant kind's for any other name:
// the request reader refuses a name other than "constant" first).
const KindEntry& kind_entry(std::string_view name);

// The parameters a kind reads from a variable's params, for the simulation
// and decision engines alike: its slots' members, then a table's lists
// ("values" for discrete, "probabilities" for discrete and categorical).
struct ParameterNames {
  std::array<std::string_view, 5> names{};
  std::size_t count = 0;
  std::span<const std::string_view> list() const { return {names.data(), count}; }
};
ParameterNames parameters_of(const KindEntry& entry);
bool reads_parameter(const KindEntry& entry, std::string_view key);
// Those names, comma-separated, in that order.
std::string parameter_names(const KindEntry& entry);
// "<where>.distribution: unknown distribution '<name>'" and
// json::known_names_note over known ("distributions").
std::string unknown_distribution_message(std::string_view where, std::string_view name,
                                         const std::vector<std::string_view>& known);
// "<where>.params: unknown parameter '<key>' of distribution '<name>' (did
// you mean '<near>'?); known: <parameter_names>" ("of a variable without a
// distribution" when name is empty; the nearest name only when one is within
// two edits).
std::string unknown_parameter_message(std::string_view where, std::string_view name, const KindEntry& entry,
                                      std::string_view key);

// One draw of the kind. values and cumulative are used by kinds 13 and 26.
double sample_distribution(int64_t kind, std::span<const double> values, std::span<const double> cumulative,
                           double p0, double p1, double p2, double p3);
double sample_gamma(double shape, double scale);
double sample_poisson(double lambda);
double sample_hypergeometric(double N, double K, double n);
// The draw-by-draw rounds of the hypergeometric count (0 without a draw when
// N, K or n is at most 0): one uniform per round, at most ceil(min(n, N))
// rounds, so callers bound that count first.
double hypergeometric_rounds(double N, double K, double n);

// The one-draw samplers of kinds 7, 8, 16, 18, 19, 21 and 23, also the
// distributions library module's functions of these names. u is one
// uniform; "floored" replaces u by 1e-15 unless u > 1e-15, "clamped" caps it
// at 0.999999999999999 first.
double sample_exponential(double rate);              // -ln(floored u) / rate
double sample_weibull(double shape, double scale);   // scale * (-ln(floored u))^(1 / shape)
double sample_laplace(double mu, double b);          // g = u - 0.5: mu -+ b ln(1 - 2|g|), u = 0 gives -+inf
double sample_gumbel(double mu, double beta);        // mu - beta ln(-ln(clamped u))
double sample_rayleigh(double sigma);                // sigma sqrt(-2 ln(floored u))
double sample_logistic(double mu, double s);         // mu + s ln(u / (1 - u)), u clamped
// Best-Fisher rejection with the three-term arccosine series, at most 1000
// trials (two uniforms each) and then mu; kappa <= 0: 2 pi u without mu.
double sample_vonmises(double mu, double kappa);

// The triangular law's quantile at u in [0, 1] (low = high answers low).
double triangular_quantile(double u, double low, double mode, double high);

// Quantile of the kind at u (limited to [1e-10, 0.9999999999]); kinds
// without a closed form return the limited u.
double inverse_cdf(int64_t kind, double u, double p0, double p1, double p2);
// (The normal kinds take numeric::normal_quantile_hastings_raw of the
// limited u.)

// Kinds the stratified engines draw with the ordinary sampler instead of a
// quantile (the stratum or sequence coordinate is still consumed).
bool drawn_not_stratified(int64_t kind);

// Call-meter steps of one draw of the kind (a quantile costs about as much):
// a uniform guard::kFormula, a draw through ln, exp, pow or a normal
// guard::kElementary; a discrete or categorical draw also scans its
// list_length cumulative values, a Poisson product takes about lambda + 1
// uniforms and the hypergeometric rounds one uniform each.
uint64_t draw_steps(int64_t kind, double p0, double p1, double p2, std::size_t list_length);

}  // namespace vorn::engines::sim
