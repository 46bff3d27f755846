// Module sampling: low-discrepancy and stratified point sets on the unit
// interval, square and hypercube, and the L2-star discrepancy of a planar
// point set. The stratified and Latin hypercube samplers draw from the
// process-wide random state and never seed it.
#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/random_state.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::sampling {

namespace {

using Vec = std::vector<double>;
using Rows = std::vector<std::vector<double>>;

constexpr double kInvPlastic = 0.7548776662466927;
constexpr double kInvPlasticSquared = 0.5698402909980532;

// Radical inverse of a positive index with floored division and remainder
// (a negative base stops after the first digit).
double radical_inverse(int64_t i, int64_t b) {
  const double base = static_cast<double>(b);
  double f = 1.0, r = 0.0;
  do {
    f = f / base;
    int64_t q = i / b;
    int64_t digit = i % b;
    if (digit != 0 && ((digit < 0) != (b < 0))) {
      digit += b;
      q -= 1;
    }
    r = rt::fma(f, static_cast<double>(digit), r);
    i = q;
  } while (i > 0);
  return r;
}

// Steps of a radical inverse of an index up to n: two divisions a digit.
uint64_t inverse_steps(uint64_t n, int64_t b) {
  uint64_t digits = 1;
  if (b > 1)
    for (uint64_t q = n / static_cast<uint64_t>(b); q > 0; q /= static_cast<uint64_t>(b)) ++digits;
  return digits * guard::kFewOps;
}

// A list of n values, or of n rows of them, checked before anything is
// allocated; a negative n is refused, naming it.
uint64_t checked_count(const char* name, int64_t n, uint64_t bytes_each) {
  argument_checks::require_count(name, n);
  if (n == 0) return 0;
  const auto count = static_cast<uint64_t>(n);
  guard::check_result_floats(count);
  guard::check_allocation(count, bytes_each);
  return count;
}

}  // namespace

// The first n values of the one-dimensional Halton (radical-inverse) sequence in an integer base, starting at index 1
// (never 0), with no skip or scrambling. A negative base stops after one digit, giving (i mod b) / b with the remainder
// signed like the base; base 0 or 1 with n >= 1 and a negative n are refused with the generic failure, and n = 0
// answers [].
// Returns: n values in [0, 1) for a base of 2 or more, value k being the radical inverse of k + 1.
Vec halton_sequence(int64_t n, int64_t base) {
  const uint64_t count = checked_count("n", n, sizeof(double));
  if (count == 0) return {};
  // Base 0 makes every element NaN; base 1 never ends its digit expansion.
  if (base == 0 || base == 1) fail("halton base outside the domain");
  Vec out(count);
  for (uint64_t k : guard::passes(count, inverse_steps(count, base)))
    out[k] = radical_inverse(static_cast<int64_t>(k + 1), base);
  return out;
}

// The first n points of the two-dimensional Halton set on the unit square, bases 2 and 3, starting at index 1;
// deterministic. n = 0 answers []; a negative n is refused with the generic failure.
// Returns: n points [x, y], x the base-2 and y the base-3 radical inverse of the point's 1-based index.
Rows halton_2d(int64_t n) {
  const uint64_t count = checked_count("n", n, 2 * sizeof(double) + sizeof(Vec));
  Vec xs(count), ys(count);
  for (uint64_t k : guard::passes(count, inverse_steps(count, 2) + inverse_steps(count, 3))) {
    xs[k] = radical_inverse(static_cast<int64_t>(k + 1), 2);
    ys[k] = radical_inverse(static_cast<int64_t>(k + 1), 3);
  }
  Rows out(count);
  for (uint64_t k = 0; k < count; ++k) out[k] = {xs[k], ys[k]};
  return out;
}

// A jittered stratified sample of the unit interval: one uniform point in each of the n strata [i/n, (i+1)/n), in
// stratum order, not shuffled. Draws come from the process-wide random stream (one uniform per value), which no
// argument seeds, so results vary from call to call; n = 0 answers [] and a negative n is refused with the generic
// failure.
// Returns: n values, value i in [i/n, (i+1)/n).
Vec stratified_sample_1d(int64_t n) {
  const uint64_t count = checked_count("n", n, sizeof(double));
  if (count == 0) return {};
  const double w = 1.0 / static_cast<double>(n);
  Vec out(count);
  for (uint64_t i = 0; i < count; ++i) {
    const double u = random::random_uniform();
    out[i] = rt::fma(static_cast<double>(i), w, u * w);
  }
  return out;
}

// A Latin hypercube sample of n points in the d-dimensional unit cube: each column is a Fisher-Yates permutation of the
// n strata [k/n, (k+1)/n) with a uniform jitter inside each. Draws come from the process-wide random stream (2n - 1
// uniforms per column), which no argument seeds, so results vary from call to call. n = 0 answers [], and d = 0
// answers n empty rows; a negative n or d is refused with the generic failure (before any draw).
// Returns: n rows of d values in [0, 1), each column holding one value per stratum.
//
// Every column holds one jittered value per stratum [k/n, (k+1)/n).
Rows latin_hypercube_sample(int64_t n_in, int64_t d_in) {
  const uint64_t n = checked_count("n_in", n_in, sizeof(Vec) + sizeof(int64_t));
  argument_checks::require_count("d_in", d_in);
  if (n == 0) return {};
  const auto d = static_cast<uint64_t>(d_in);
  guard::check_result_text(guard::least_list_text(n, guard::least_list_text(d, guard::kLeastFloatText)));
  guard::check_allocation(guard::saturating_product(n, d), sizeof(double));
  Rows out(n, Vec(d, 0.0));
  const double w = 1.0 / static_cast<double>(n);
  std::vector<uint64_t> perm(n);
  // A column pays for its draws, two a row, as it begins; they report as
  // they run, so that the CPU backstop looks.
  guard::PaidPasses paid(guard::kFewOps);
  for (uint64_t j : guard::passes(d, guard::saturating_product(n, 2 * guard::kFewOps))) {
    std::iota(perm.begin(), perm.end(), uint64_t{0});
    for (uint64_t i = n - 1; i >= 1; --i) {
      paid.pass();
      const double u = random::random_uniform();
      auto k = static_cast<uint64_t>(u * static_cast<double>(i + 1));
      if (k > i) k = i;
      std::swap(perm[i], perm[k]);
    }
    for (uint64_t r = 0; r < n; ++r) {
      paid.pass();
      const double u = random::random_uniform();
      out[r][j] = rt::fma(u, w, static_cast<double>(perm[r]) * w);
    }
  }
  return out;
}

// A two-dimensional low-discrepancy point set on the unit square from an additive (Kronecker) recurrence on the plastic
// number, not a Sobol digital net despite the name: point k (from 1) is the fractional part of 0.5 + k / rho and 0.5 +
// k / rho^2; deterministic. n = 0 answers []; a negative n is refused with the generic failure.
// Returns: n points [x, y] in [0, 1).
//
// An additive recurrence on the plastic number, reduced to [0, 1).
Rows sobol_like_2d(int64_t n) {
  const uint64_t count = checked_count("n", n, 2 * sizeof(double) + sizeof(Vec));
  Rows out;
  out.reserve(count);
  for (uint64_t k = 1; k <= count; ++k) {
    const double kk = static_cast<double>(k);
    const double x = rt::fma(kk, kInvPlastic, 0.5);
    const double y = rt::fma(kk, kInvPlasticSquared, 0.5);
    out.push_back({x - std::trunc(x), y - std::trunc(y)});
  }
  return out;
}

// The L2-star discrepancy of a planar point set by Warnock's closed form (lower means more even in the unit square),
// reading the first two coordinates of each point; coordinates outside [0, 1] are used as given. An empty set (whose
// averages divide by 0) and a point with fewer than two coordinates are refused with the generic failure.
// Returns: the discrepancy, 0.0 or more.
//
// Warnock's closed form in two dimensions; coordinates past the second are
// ignored, a point with fewer than two is outside the domain.
double discrepancy_l2_star(const Rows& points) {
  const std::size_t n = points.size();
  if (n == 0) fail("points must not be empty");
  for (const auto& p : points)
    if (p.size() < 2) fail("point with fewer than two coordinates");
  guard::charge(n, n * guard::kFewOps);  // a pair: a short formula, ~2.4 ns measured
  // The pairs read two flat arrays of the coordinates: through the rows, a
  // page-long row puts every point on a page of its own, ~11 ns a pair.
  Vec xs(n), ys(n);
  for (std::size_t i = 0; i < n; ++i) {
    xs[i] = points[i][0];
    ys[i] = points[i][1];
  }
  double s1 = 0.0;
  for (std::size_t i = 0; i < n; ++i) s1 = rt::fma(rt::fma(-xs[i], xs[i], 1.0), rt::fma(-ys[i], ys[i], 1.0), s1);
  double s2 = 0.0;
  // Paid above; each point's row of pairs reports as it ends, so that the
  // CPU backstop looks while tens of thousands of points are paired.
  guard::PaidPasses paired(guard::saturating_product(n, guard::kFewOps));
  for (std::size_t i = 0; i < n; ++i, paired.pass())
    for (std::size_t j = 0; j < n; ++j) s2 = rt::fma(1 - rt::max(xs[i], xs[j]), 1 - rt::max(ys[i], ys[j]), s2);
  const double count = static_cast<double>(n);
  const double d2 = (0.1111111111111111 - s1 / (2 * count)) + s2 / (count * count);
  return std::sqrt(rt::max(0.0, d2));
}

const Module& module() {
  static const Module m{"sampling", {
      fn("halton_sequence", &halton_sequence),
      fn("halton_2d", &halton_2d),
      fn("stratified_sample_1d", &stratified_sample_1d),
      fn("latin_hypercube_sample", &latin_hypercube_sample),
      fn("sobol_like_2d", &sobol_like_2d),
      fn("discrepancy_l2_star", &discrepancy_l2_star),
  }};
  return m;
}

}  // namespace vorn::lib::sampling
