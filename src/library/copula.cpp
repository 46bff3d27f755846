// Module copula: closed-form approximations of the standard normal
// distribution function (Abramowitz-Stegun 26.2.17) and quantile (Acklam,
// no refinement step), a bivariate Gaussian copula sampler drawing from the
// process-wide random state, and Spearman's and Kendall's (tau-b) rank
// correlations. Exponentials and logarithms are the runtime's.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/random_state.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/detail/reply_text.h"

namespace vorn::lib::copula {

using Vec = std::vector<double>;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Pairs one Kendall call may visit.

// Horner's rule from the first coefficient, one fused step each.
template <std::size_t N>
double horner(const double (&c)[N], double x) {
  double p = c[0];
  for (std::size_t i = 1; i < N; ++i) p = std::fma(p, x, c[i]);
  return p;
}

constexpr double kA[] = {-39.69683028665376, 220.9460984245205, -275.9285104469687,
                         138.357751867269,   -30.66479806614716, 2.506628277459239};
constexpr double kB[] = {-54.47609879822406, 161.5858368580409, -155.6989798598866, 66.80131188771972,
                         -13.28068155288572};
constexpr double kC[] = {-0.007784894002430293, -0.3223964580411365, -2.400758277161838,
                         -2.549732539343734,    4.374664141464968,   2.938163982698783};
constexpr double kD[] = {0.007784695709041462, 0.3224671290700398, 2.445134137142996, 3.754408661907416};

// Tail branch of the quantile: C(q) / (D(q) q + 1).
double tail_quantile(double q) { return horner(kC, q) / std::fma(horner(kD, q), q, 1.0); }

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

// Mean 1-based rank per position; a tie group runs while values stay within
// 1e-12 of the group's first value in sorted order.
Vec average_ranks(const Vec& v) {
  const std::size_t n = v.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
  Vec ranks(n, 0.0);
  std::size_t s = 0;
  while (s < n) {
    std::size_t e = s;
    while (e + 1 < n && std::fabs(v[order[e + 1]] - v[order[s]]) < 1e-12) ++e;
    const double rank = static_cast<double>(s + e) * 0.5 + 1.0;
    for (std::size_t i = s; i <= e; ++i) ranks[order[i]] = rank;
    s = e + 1;
  }
  return ranks;
}

int sign_of(double d) { return d > 1e-12 ? 1 : (d < -1e-12 ? -1 : 0); }

}  // namespace

double norm_cdf_approx(double x) {
  if (x < -8.0) return 0.0;
  if (x > 8.0) return 1.0;
  const double a = std::fabs(x);
  const double t = 1.0 / std::fma(0.2316419, a, 1.0);
  const double density = rt::exp(a * (-0.5 * a)) / 2.5066282746310002;
  const double t2 = t * t, t3 = t * t2, t4 = t * t3, t5 = t * t4;
  double poly = -0.356563782 * t2;
  poly = std::fma(0.31938153, t, poly);
  poly = std::fma(1.781477937, t3, poly);
  poly = std::fma(-1.821255978, t4, poly);
  poly = std::fma(1.330274429, t5, poly);
  const double c = std::fma(-density, poly, 1.0);
  return x >= 0 ? c : 1.0 - c;
}

double norm_ppf_approx(double p) {
  if (p <= 0.0) return -1e10;
  if (p >= 1.0) return 1e10;
  if (p < 0.02425) return tail_quantile(std::sqrt(-2.0 * rt::ln(p)));
  if (p > 0.97575) return -tail_quantile(std::sqrt(-2.0 * rt::ln(1.0 - p)));
  const double q = p - 0.5, r = q * q;
  return (q * horner(kA, r)) / std::fma(horner(kB, r), r, 1.0);
}

std::vector<Vec> gaussian_copula_sample(int64_t n, double rho) {
  std::vector<Vec> rows;
  if (n <= 0) return rows;
  guard::check_allocation(static_cast<uint64_t>(n), sizeof(Vec) + 4 * sizeof(double));
  // A row's text takes about 40 bytes (two values of 17 or more digits):
  // a sample that could not fit one reply is refused before drawing.
  guard::check_result(static_cast<uint64_t>(n), 40);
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
    flat.push_back(clamp01(norm_cdf_approx(std::fma(z1, rho, z2 * w))));
  }
  check_float64_reply(flat, 3 * static_cast<uint64_t>(n) + 64);
  rows.reserve(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < flat.size(); i += 2) rows.push_back({flat[i], flat[i + 1]});
  return rows;
}

double rank_correlation(const Vec& x, const Vec& y) {
  const std::size_t n = x.size();
  if (n < 2 || y.size() != n) return 0.0;
  const Vec rx = average_ranks(x), ry = average_ranks(y);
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
    sxx = std::fma(dx, dx, sxx);
    syy = std::fma(dy, dy, syy);
  }
  const double d = std::sqrt(sxx * syy);
  return d < 1e-15 ? 0.0 : sxy / d;
}

double kendall_tau(const Vec& x, const Vec& y) {
  const std::size_t n = x.size();
  if (y.size() != n || n < 2) return 0.0;
  const int64_t pairs = static_cast<int64_t>(n) * static_cast<int64_t>(n - 1) / 2;
  guard::charge(static_cast<uint64_t>(pairs), 16);  // a pair compared, ~16 steps
  int64_t concordant = 0, discordant = 0, tx = 0, ty = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const int sx = sign_of(x[j] - x[i]), sy = sign_of(y[j] - y[i]);
      const int product = sx * sy;
      if (product > 0) ++concordant;
      if (product < 0) ++discordant;
      if (sx == 0) ++tx;
      if (sy == 0) ++ty;
    }
  const double d = std::sqrt(static_cast<double>(pairs - tx) * static_cast<double>(pairs - ty));
  return d < 1e-15 ? 0.0 : static_cast<double>(concordant - discordant) / d;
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
