// Tournament routines: work charge, row copy and the paired
// difference test with its two-sided Student-t p-value.
#include "library/strategy/core.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engines/simulation/stats.h"
#include "numeric/agreement.h"
#include "numeric/special.h"
#include "numeric/special_pinned.h"
#include "core/rtmath.h"

namespace vorn::lib::strategy {

namespace {

// Prices a tournament before it runs, copies rows out of flat score arrays, and tests whether two
// score lists differ. The paired test works on per-scenario differences: it screens them with the
// finiteness check, takes their mean and variance, and hands the resulting t with n - 1 degrees of
// freedom to the p-value function. Refusals come back as -1, an empty vector, NaN or a status
// code, and the functions keep no shared state.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kStatusOk = 450;
constexpr int64_t kStatusNonFinite = 451;
constexpr int64_t kStatusShortList = 453;
constexpr int64_t kStatusNoEstimate = 472;
constexpr int64_t kChargeCeiling = int64_t{1} << 29;

bool finite(double x) { return std::isfinite(x); }

}  // namespace

bool strat_all_finite(std::span<const double> values, int64_t n) {
  // Settled before the cast below, which would turn a negative n into a huge unsigned count.
  if (n <= 0) return true;
  if (static_cast<uint64_t>(n) > values.size()) return false;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
    if (!finite(values[i])) return false;
  return true;
}

// The work units a tournament of P strategies on S scenarios is charged: P (16 S + 2^20) + pairs
// (32 S + 2,048), pairs = P (P - 1) / 2, with 2 <= P <= 1,024, 2 <= S <= 4,096 and at most 2^29 units.
// Returns: the charge, or -1 outside the limits.
int64_t tourney_work_charge(int64_t players, int64_t scenarios) {
  if (players < 2 || players > 1024 || scenarios < 2 || scenarios > 4096) return -1;
  // Halves whichever factor is even, so the division is exact: 5 players give 2 * 5 = 10 pairs, 6
  // give 3 * 5 = 15.
  const int64_t pairs = players % 2 == 1 ? ((players - 1) / 2) * players : (players / 2) * (players - 1);
  if (pairs >= 1048577) return -1;
  const int64_t player_unit = 16 * scenarios + (int64_t{1} << 20);
  const int64_t pair_unit = 32 * scenarios + 2048;
  // Dividing the ceiling bounds each product before it is formed. With 2 scenarios a player costs
  // 1,048,608 units, so 511 players pass this first test and 512 do not.
  if (players > kChargeCeiling / player_unit || pairs > kChargeCeiling / pair_unit) return -1;
  const int64_t charge = players * player_unit + pairs * pair_unit;
  return charge <= kChargeCeiling ? charge : -1;
}

std::vector<double> flat_row_copy(std::span<const double> values, int64_t offset, int64_t count) {
  const auto length = static_cast<int64_t>(values.size());
  // Compares against length - count so that offset + count is never formed and cannot overflow;
  // length 6, offset 4, count 3 gives 4 > 3 and an empty result.
  if (count <= 0 || offset < 0 || offset > length - count) return {};
  const auto begin = values.begin() + offset;
  return std::vector<double>(begin, begin + count);
}

double inference_t_sf_two_sided(double t, double df) {
  if (!finite(df) || !(df > 0.0) || !finite(t)) return kNaN;
  const double x2 = t * t;
  const double c = df + x2;
  const double a = std::fabs(t);
  // The small tail itself, by the t distribution also against a huge df, so that a strong difference keeps its
  // digits.
  if (!finite(x2) || !finite(c) || c == 0.0 || x2 / c >= 1e-8 || a > 3.0) return 2.0 * numeric::student_t_cdf(-a, df);
  // Reached only for |t| <= 3 with t^2 below 1e-8 of df + t^2, such as t = 2 at df = 1e9 (about
  // 4e-9).
  const double s = numeric::t_central_series(a, df);
  if (!finite(s)) return kNaN;
  return rt::fma(-2.0, s, 1.0);
}

PairTest tourney_paired_diff(std::span<const double> a, std::span<const double> b, double mean_a, double mean_b,
                             double var_a, double var_b, double tolerance, int64_t n) {
  PairTest out;
  if (n < 2 || static_cast<uint64_t>(n) > a.size() || static_cast<uint64_t>(n) > b.size()) {
    out.status = kStatusShortList;
    return out;
  }
  // Preset so that every early return up to the variance sum reports 451, negative variances
  // included.
  out.status = kStatusNonFinite;
  const auto count = static_cast<std::size_t>(n);
  std::vector<double> d(count);
  for (std::size_t k = 0; k < count; ++k) d[k] = a[k] - b[k];
  // Finite scores can still overflow when subtracted.
  if (!strat_all_finite(d, n)) return out;
  const double m = engines::sim::stats_mean(d, n);
  if (!finite(mean_a) || !finite(mean_b) || !finite(m)) return out;
  const double v = engines::sim::stats_sample_variance(d, n, m);
  if (!finite(v) || !finite(var_a) || !finite(var_b)) return out;
  if (var_a < 0.0 || var_b < 0.0 || v < 0.0) return out;
  const double w = var_a + var_b;
  if (!finite(w)) return out;
  // From here the record keeps its moments even if the status later becomes 472.
  out.computed = true;
  out.mean_a = mean_a;
  out.mean_b = mean_b;
  out.var_a = var_a;
  out.var_b = var_b;
  out.mean_difference = m;
  out.variance_difference = v;
  // Reported only; the standard error below uses the variance of the differences.
  out.variance_sum = w;
  // Moved last, after the mean and variance have read d.
  out.differences = std::move(d);
  const double q = v / static_cast<double>(n);
  const double se = std::sqrt(q);
  out.zero_spread = q == 0.0 && !std::isinf(se);
  if (q < 0.0 || std::isnan(q) || std::isinf(se)) {
    out.status = kStatusNoEstimate;
    return out;
  }
  // For n = 4, m = 3, v = 4: q = 1, se = 1, t = 3 with 3 degrees of freedom.
  if (q != 0.0) {
    out.std_error = se;
    const double t = m / se;
    if (!finite(t)) {
      out.status = kStatusNoEstimate;
      return out;
    }
    out.has_t = true;
    out.t = t;
    const double p = inference_t_sf_two_sided(std::fabs(t), static_cast<double>(n - 1));
    if (!finite(p) || p < 0.0 || p > 1.0) {
      out.status = kStatusNoEstimate;
      return out;
    }
    out.status = kStatusOk;
    out.has_p_value = true;
    out.p_value = p;
    return out;
  }
  // Without spread t would divide by zero, so the p-value is 1 when the mean difference agrees
  // with 0 within tolerance, else 0.
  const bool agree = numeric::scaled_agreement(n, m, 0.0, tolerance).verdict;
  out.status = kStatusOk;
  out.has_p_value = true;
  out.p_value = agree ? 1.0 : 0.0;
  return out;
}

}  // namespace vorn::lib::strategy
