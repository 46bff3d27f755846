// correlation: the engine core's correlation routines as library calls. The
// factor and the correlated draw are the Monte Carlo engine's own
// (engines/simulation/correlation.h); the draws come from the process-wide
// random state, so correlation calls and simulation runs in one worker
// advance the same generator (a seeded engine request resets it). probit and
// icdf are the quantiles of the simulation engines' laws.
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/random_state.h"
#include "core/rtmath.h"
#include "engines/simulation/correlation.h"
#include "engines/simulation/distributions.h"
#include "numeric/special.h"

namespace vorn::lib::correlation {

using Matrix = std::vector<std::vector<double>>;

// Cholesky factor L (A = L L^T) of the leading n-by-n block of a symmetric matrix given as a
// list of rows; only the lower triangle (row i up to column i) is read. Never fails on the
// values: a non-positive pivot gives a zero diagonal and a zero column below it, so a matrix
// that is not positive definite answers a partial factor rather than an error. n = 0 answers [];
// a negative n, fewer than n rows, or a row i shorter than i + 1 entries, is refused.
// Returns: L as n rows of n numbers, zeros above the diagonal.
//
// n <= 0 gives []; fewer than n rows, or a row i shorter than i + 1, fails
// before anything is allocated.
Matrix cholesky_lower(const Matrix& a, int64_t n) {
  argument_checks::require_count("n", n);
  if (n <= 0) return {};
  const auto m = static_cast<uint64_t>(n);
  if (a.size() < m) fail("a has " + std::to_string(a.size()) + " rows, fewer than n = " + num::format_int(n));
  for (uint64_t i = 0; i < m; ++i) {
    if (a[i].size() <= i) {
      fail("a[" + std::to_string(i) + "] has " + std::to_string(a[i].size()) + " values, row " + std::to_string(i) +
           " needs at least " + std::to_string(i + 1));
    }
  }
  guard::check_allocation(guard::saturating_product(m, m), sizeof(double));
  guard::check_result_text(guard::least_list_text(m, guard::least_list_text(m, guard::kLeastFloatText)));
  // The row-by-row factor pays for each row as it begins.
  return engines::sim::cholesky_factor(a, static_cast<std::size_t>(m));
}

// One draw of n correlated standard normals: n independent standard normals z from the
// process's random stream (shared with the simulation engines, not seeded by this call, so
// results vary from call to call), then x = L z with L lower triangular as from
// `correlation.cholesky_lower` (entries above the diagonal ignored). A negative n is refused; n = 0,
// fewer than n rows or a row i shorter than i + 1 answer [] without drawing.
// Returns: the n correlated values x, in row order.
//
// [] without a draw for n < 1, fewer than n rows or a row i shorter than
// i + 1; otherwise n standard normal draws in order, then x = L z.
std::vector<double> sample_correlated_normal(const Matrix& l, int64_t n) {
  argument_checks::require_count("n", n);
  if (n < 1) return {};
  const auto m = static_cast<uint64_t>(n);
  if (l.size() < m) return {};
  for (uint64_t i = 0; i < m; ++i)
    if (l[i].size() <= i) return {};
  std::vector<double> z(static_cast<std::size_t>(m));
  for (double& zi : z) zi = random::random_normal(0.0, 1.0);
  std::vector<double> x(z.size());
  engines::sim::correlate(l, z, x);
  return x;
}

// Standard normal quantile Phi^-1(p), by the engine's normal quantile kernel: relative error below
// 5e-16 on (0, 1), from p = 5e-324 (z about -38.47) to 1 - 1e-16 (z about 8.29); 0.5 answers 0.
// 0 and 1 have unbounded quantiles (non_finite_result), and a p outside [0, 1] is refused.
// Returns: z with P(Z <= z) = p.
double probit(double p) {
  if (!(p >= 0 && p <= 1)) fail("p must lie in [0, 1], got " + num::format_float64(p));
  if (p == 0) return -std::numeric_limits<double>::infinity();
  if (p == 1) return std::numeric_limits<double>::infinity();
  return numeric::normal_quantile(p);
}

// Inverse CDF of a simulation-engine distribution at u in [0, 1] (a u outside [0, 1] is refused).
// kind and parameters (a, b, c): 0 normal (mean, sd), 1 uniform (low, high), 2 triangular (min,
// mode, max; min = max answers min), 3 lognormal (mu, sigma of the log), 4 constant (a), 7
// exponential (rate), 8 Weibull (shape, scale); unused parameters are ignored. Any other kind, the
// engine's beta and gamma among them, has no quantile here and is refused as invalid_arguments
// naming it. Normal and lognormal take the quantile of `correlation.probit` (relative error below
// 5e-16 in z); exponential and Weibull take -ln(1 - u) by the C library's log1p, so small u keep
// their digits. Where the quantile is infinite (u = 0 or 1 for the normal, u = 1 for lognormal,
// exponential and Weibull) or a zero exponential rate leaves none, the call answers
// non_finite_result.
// Returns: the quantile, in the distribution's units.
double icdf(double u, int64_t kind, double a, double b, double c) {
  namespace sim = engines::sim;
  switch (kind) {
    case sim::kNormal: case sim::kUniform: case sim::kTriangular: case sim::kLognormal:
    case sim::kConstant: case sim::kExponential: case sim::kWeibull: break;
    default:
      refuse_invalid("correlation.icdf: no quantile for kind " + std::to_string(kind) +
                     " (argument 2); kinds with one: 0 normal, 1 uniform, 2 triangular, 3 lognormal, "
                     "4 constant, 7 exponential, 8 weibull");
  }
  if (!(u >= 0 && u <= 1)) fail("u must lie in [0, 1], got " + num::format_float64(u));
  switch (kind) {
    case sim::kNormal: return a + b * probit(u);
    case sim::kUniform: return a + (b - a) * u;
    case sim::kTriangular: return sim::triangular_quantile(u, a, b, c);
    case sim::kLognormal: return std::exp(a + b * probit(u));
    case sim::kExponential: return -std::log1p(-u) / a;
    case sim::kWeibull: return b * std::pow(-std::log1p(-u), 1.0 / a);
    default: return a;  // constant
  }
}

const Module& module() {
  static const Module m{"correlation", {
      fn("cholesky_lower", &cholesky_lower),
      fn("sample_correlated_normal", &sample_correlated_normal),
      fn("probit", &probit),
      fn("icdf", &icdf),
  }};
  return m;
}

}  // namespace vorn::lib::correlation
