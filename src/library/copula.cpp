// Module copula: closed-form approximations of the standard normal
// distribution function (Abramowitz-Stegun 26.2.17) and quantile (Acklam,
// no refinement step), a bivariate Gaussian copula sampler drawing from the
// process-wide random state, and Spearman's and Kendall's (tau-b) rank
// correlations. Exponentials and logarithms are the runtime's.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/random_state.h"
#include "core/reply_text.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/ranks.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::copula {

using Vec = std::vector<double>;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Box-Muller's cosine and sine as truncated Taylor series on (-pi, pi].
double series_cos(double t) {
  const double t2 = t * t, t4 = t2 * t2, t6 = t2 * t4, t8 = t2 * t6, t10 = t2 * t8;
  return (1.0 + t2 * -0.5) + t4 / 24.0 - t6 / 720.0 + t8 / 40320.0 - t10 / 3628800.0;
}

double series_sin(double t) {
  const double t2 = t * t, t3 = t * t2, t5 = t2 * t3, t7 = t2 * t5, t9 = t2 * t7, t11 = t2 * t9;
  return t + t3 / -6.0 + t5 / 120.0 - t7 / 5040.0 + t9 / 362880.0 - t11 / 39916800.0;
}

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

int sign_of(double value) { return value > 1e-12 ? 1 : (value < -1e-12 ? -1 : 0); }

struct TauCounts {
  int64_t concordant = 0, discordant = 0, tx = 0, ty = 0;
};

// Every pair's signs, ties within 1e-12.
TauCounts tau_counts_pairwise(const Vec& x, const Vec& y) {
  const std::size_t n = x.size();
  TauCounts c;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const int sx = sign_of(x[j] - x[i]), sy = sign_of(y[j] - y[i]);
      const int product = sx * sy;
      if (product > 0) ++c.concordant;
      if (product < 0) ++c.discordant;
      if (sx == 0) ++c.tx;
      if (sy == 0) ++c.ty;
    }
    guard::settle_paid((n - i - 1) * guard::kFormula);  // the pairs were paid before the loop
  }
  return c;
}

int64_t pairs_of(int64_t run) { return run * (run - 1) / 2; }

// Tied pairs of a sorted series, ties being equal values; false when two
// distinct neighbours lie within 1e-12, where the tolerance would tie
// values that are not equal and no longer partitions the series.
bool sorted_ties(const Vec& v, int64_t& ties) {
  ties = 0;
  int64_t run = 1;
  for (std::size_t k = 1; k < v.size(); ++k) {
    if (v[k] == v[k - 1]) {
      ++run;
      continue;
    }
    if (!(v[k] - v[k - 1] > 1e-12)) return false;
    ties += pairs_of(run);
    run = 1;
  }
  ties += pairs_of(run);
  return true;
}

// Knight's counts: sort the pairs by x, then y; the discordant pairs are
// the inversions of y left in that order, counted by a merge sort. The
// same counts as the pair loop wherever equality is its tie rule: no NaN,
// and no distinct values within 1e-12 (then a difference's sign is the
// order's, and inf - inf ties as equal values do). False otherwise.
bool tau_counts_sorted(const Vec& x, const Vec& y, int64_t pairs, TauCounts& c) {
  const std::size_t n = x.size();
  for (std::size_t i = 0; i < n; ++i)
    if (std::isnan(x[i]) || std::isnan(y[i])) return false;
  guard::check_allocation(n, 4 * sizeof(double));
  // a step of the sort and of the merges, their branches mostly mispredicted
  guard::charge(n, std::bit_width(n) * guard::kFormula);
  struct Point {
    double x, y;
  };
  std::vector<Point> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = {x[i], y[i]};
  // The sort and the merges were paid above: they report as they run, so
  // that the CPU backstop reads its clock.
  guard::PaidComparisons paid(guard::kFormula);
  std::sort(p.begin(), p.end(), paid.less_than([](const Point& a, const Point& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  }));
  Vec a(n), b(n);
  int64_t both = 0, run = 1;
  for (std::size_t k = 0; k < n; ++k) {
    a[k] = p[k].x;
    if (k == 0) continue;
    if (p[k].x == p[k - 1].x && p[k].y == p[k - 1].y) {
      ++run;
    } else {
      both += pairs_of(run);
      run = 1;
    }
  }
  both += pairs_of(run);
  int64_t tx = 0;
  if (!sorted_ties(a, tx)) return false;
  for (std::size_t k = 0; k < n; ++k) a[k] = p[k].y;
  int64_t swaps = 0;
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (a[j] < a[i]) {
          swaps += static_cast<int64_t>(mid - i);
          b[k++] = a[j++];
        } else {
          b[k++] = a[i++];
        }
      }
      while (i < mid) b[k++] = a[i++];
      while (j < hi) b[k++] = a[j++];
      guard::settle_paid((hi - lo) * guard::kFormula);
    }
    a.swap(b);
  }
  int64_t ty = 0;
  if (!sorted_ties(a, ty)) return false;
  c.tx = tx;
  c.ty = ty;
  c.discordant = swaps;
  c.concordant = pairs - tx - ty + both - swaps;
  return true;
}

}  // namespace

// Standard normal distribution function by the Abramowitz-Stegun 26.2.17 polynomial (absolute error
// about 7.5e-8), with the runtime exponential.
// Returns: P(Z <= x), from 0 to 1.
double norm_cdf_approx(double x) { return numeric::normal_cdf_hastings_powers(x); }

// Standard normal quantile by Acklam's rational approximation without a refinement step (relative
// error below about 1.2e-9). p at or below 0 or at or above 1 is refused: the quantile there is
// infinite or undefined, so the kernel's +-1e10 edge is no value to answer.
// Returns: the z with P(Z <= z) = p.
double norm_ppf_approx(double p) {
  if (!(p > 0.0 && p < 1.0)) fail("p outside (0, 1)");
  return numeric::normal_quantile_acklam_fma(p, 1e10);
}

// Draws n pairs from a bivariate Gaussian copula with correlation rho: Box-Muller normals z1, z2
// (series sine and cosine), then u = Phi(z1) and v = Phi(rho z1 + sqrt(1 - rho^2) z2) with
// `copula.norm_cdf_approx` (the second term dropped when rho^2 >= 1). Draws from the worker's
// process-wide random stream: no seed reaches it from the call, so successive calls differ (a fresh
// worker, or a request carrying a seed, restarts the stream). A negative n is refused and 0 answers
// an empty list; a sample too large for a reply is refused before drawing.
// Returns: n rows [u, v], each in [0, 1], in draw order.
std::vector<Vec> gaussian_copula_sample(int64_t n, double rho) {
  argument_checks::require_count("n", n);
  std::vector<Vec> rows;
  if (n == 0) return rows;
  guard::check_allocation(static_cast<uint64_t>(n), sizeof(Vec) + 4 * sizeof(double));
  // A row's text takes about 40 bytes (two values of 17 or more digits):
  // a sample that could not fit one reply is refused before drawing.
  guard::check_result_at_least(static_cast<uint64_t>(n), 40);
  Vec flat;
  flat.reserve(2 * static_cast<std::size_t>(n));
  const double w = rho * rho < 1.0 ? std::sqrt(1.0 - rho * rho) : 0.0;
  for (int64_t i = 0; i < n; ++i) {
    double u1 = random::random_uniform();
    if (u1 < 1e-15) u1 = 1e-15;
    const double u2 = random::random_uniform();
    const double radius = std::sqrt(-2.0 * rt::ln(u1));
    double theta = u2 * kTwoPi;
    if (theta > kPi) {
      while (theta > kPi) theta -= kTwoPi;
      while (theta < -kPi) theta += kTwoPi;
    }
    const double z1 = radius * series_cos(theta);
    const double z2 = series_sin(theta) * radius;
    flat.push_back(clamp01(norm_cdf_approx(z1)));
    flat.push_back(clamp01(norm_cdf_approx(rt::fma(z1, rho, z2 * w))));
  }
  reply::check_rows_reply<double>(flat, static_cast<uint64_t>(n));
  rows.reserve(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < flat.size(); i += 2) rows.push_back({flat[i], flat[i + 1]});
  return rows;
}

// Spearman's rank correlation: the Pearson correlation of average ranks, values within 1e-12 of a
// tie group's first value sharing its rank. Fewer than two values, lists of different lengths or a
// constant list (no correlation to measure) are refused.
// Returns: rho from -1 to 1.
double rank_correlation(const Vec& x, const Vec& y) {
  const std::size_t n = x.size();
  if (y.size() != n) fail("x and y must have the same length");
  if (n < 2) fail("x and y need at least 2 values");
  // Tie groups run while values stay within 1e-12 of the group's first value.
  const Vec rx = numeric::average_ranks_within(x, 1e-12), ry = numeric::average_ranks_within(y, 1e-12);
  double sum_x = 0.0, sum_y = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    sum_x += rx[i];
    sum_y += ry[i];
  }
  const double mx = sum_x / static_cast<double>(n), my = sum_y / static_cast<double>(n);
  double sxy = 0.0, sxx = 0.0, syy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = rx[i] - mx, dy = ry[i] - my;
    sxy = sxy + dx * dy;
    sxx = rt::fma(dx, dx, sxx);
    syy = rt::fma(dy, dy, syy);
  }
  const double d = std::sqrt(sxx * syy);
  if (d < 1e-15)
    fail(std::string(sxx <= syy ? "x" : "y") + " is constant (all its values tied): no rank correlation");
  return sxy / d;
}

// Kendall's tau-b: (concordant - discordant) / sqrt((pairs - ties in x) * (pairs - ties in y)),
// differences within 1e-12 counting as ties. Fewer than two values, lists of different lengths or
// an all-tied list (no pair to order) are refused.
// Returns: tau-b from -1 to 1.
double kendall_tau(const Vec& x, const Vec& y) {
  const std::size_t n = x.size();
  if (y.size() != n) fail("x and y must have the same length");
  if (n < 2) fail("x and y need at least 2 values");
  const int64_t pairs = static_cast<int64_t>(n) * static_cast<int64_t>(n - 1) / 2;
  TauCounts c;
  if (!tau_counts_sorted(x, y, pairs, c)) {
    guard::charge(static_cast<uint64_t>(pairs), guard::kFormula);  // a pair compared
    c = tau_counts_pairwise(x, y);
  }
  const double d = std::sqrt(static_cast<double>(pairs - c.tx) * static_cast<double>(pairs - c.ty));
  if (d < 1e-15) {
    // Every pair of x (or of y) is tied: each value lies within 1e-12 of the first.
    auto tied = [&](const char* name, const Vec& v) {
      std::string m(name);
      m.append(" (");
      num::append_uint(m, n);
      m.append(" values, all within 1e-12 of ").append(num::format_float64(v[0])).append(")");
      return m;
    };
    if (c.tx == pairs && c.ty == pairs) fail(tied("x", x) + " and " + tied("y", y) + " are all tied: there is no tau");
    fail((c.tx == pairs ? tied("x", x) : tied("y", y)) + " is all tied: there is no tau");
  }
  return static_cast<double>(c.concordant - c.discordant) / d;
}

const Module& module() {
  static const Module m{"copula", {
      fn("norm_cdf_approx", &norm_cdf_approx),
      fn("norm_ppf_approx", &norm_ppf_approx),
      fn("gaussian_copula_sample", &gaussian_copula_sample),
      fn("rank_correlation", &rank_correlation),
      fn("kendall_tau", &kendall_tau),
  }};
  return m;
}

}  // namespace vorn::lib::copula
