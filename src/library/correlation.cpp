// correlation: the engine core's correlation routines as library calls. The
// factor and the correlated draw are the Monte Carlo engine's own
// (engines/simulation/correlation.h); the draws come from the process-wide
// random state, so correlation calls and simulation runs in one worker
// advance the same generator (a seeded engine request resets it). probit and
// icdf are the simulation engines' quantiles.
#include <cstdint>
#include <span>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/random_state.h"
#include "core/rtmath.h"
#include "engines/simulation/correlation.h"
#include "engines/simulation/distributions.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::correlation {

using Matrix = std::vector<std::vector<double>>;

// n <= 0 gives []; fewer than n rows, or a row i shorter than i + 1, fails
// before anything is allocated.
Matrix cholesky_lower(const Matrix& a, int64_t n) {
  if (n <= 0) return {};
  const auto m = static_cast<uint64_t>(n);
  if (a.size() < m) fail("index out of bounds");
  for (uint64_t i = 0; i < m; ++i)
    if (a[i].size() <= i) fail("index out of bounds");
  guard::check_allocation(guard::saturating_product(m, m), sizeof(double));
  guard::check_result_text(guard::least_list_text(m, guard::least_list_text(m, guard::kLeastFloatText)));
  // The row-by-row factor pays for each row as it begins.
  return engines::sim::cholesky_factor(a, static_cast<std::size_t>(m));
}

// [] without a draw for n < 1, fewer than n rows or a row i shorter than
// i + 1; otherwise n standard normal draws in order, then x = L z.
std::vector<double> sample_correlated_normal(const Matrix& l, int64_t n) {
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

double probit(double p) {
  return numeric::normal_quantile_hastings_raw(rt::max(rt::min(p, 0.9999999999), 1e-10));
}

double icdf(double u, int64_t kind, double a, double b, double c) {
  return engines::sim::inverse_cdf(kind, u, a, b, c);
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
