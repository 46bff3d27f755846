// Module causal_inference.uplift: evaluation of an uplift score. Units are
// ranked by score, highest first (a stable sort: equal scores keep input
// order); uplift_by_bin cuts the ranking into equal-count bins and reports
// the treated-minus-control mean outcome per bin, qini_curve the Qini curve
// at chosen cut points with its trapezoid areas and coefficient.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "library/causal_inference/base.h"
#include "core/rtmath.h"

namespace vorn::lib::causal_inference::uplift {

using namespace base;

struct UpliftCurve {
  int64_t status = 0;
  bool ok = false;
  int64_t n_bins = 0;
  int64_t n_units = 0;
  int64_t n_unusable_bins = 0;
  int64_t n_monotonicity_violations = 0;
  std::vector<int64_t> bin_count;
  std::vector<int64_t> bin_treated;
  std::vector<int64_t> bin_control;
  std::vector<double> bin_mean_treated;
  std::vector<double> bin_mean_control;
  std::vector<double> bin_uplift;
  std::vector<bool> bin_usable;
  std::vector<double> bin_top_score;
  std::vector<double> bin_bottom_score;
};
VORN_RECORD(UpliftCurve, status, ok, n_bins, n_units, n_unusable_bins, n_monotonicity_violations, bin_count,
            bin_treated, bin_control, bin_mean_treated, bin_mean_control, bin_uplift, bin_usable, bin_top_score,
            bin_bottom_score)

struct QiniResult {
  int64_t status = 0;
  bool ok = false;
  int64_t n_points = 0;
  int64_t n_units = 0;
  int64_t n_undefined_points = 0;
  std::vector<double> fraction;
  std::vector<double> qini;
  std::vector<bool> point_defined;
  std::vector<int64_t> position;
  double total_gain = 0.0;
  bool total_gain_ok = false;
  double area_qini = -1.0;
  double area_random = -1.0;
  double qini_coefficient = 0.0;
  bool areas_ok = false;
  double normalized_qini = 0.0;
  bool normalized_ok = false;
};
VORN_RECORD(QiniResult, status, ok, n_points, n_units, n_undefined_points, fraction, qini, point_defined, position,
            total_gain, total_gain_ok, area_qini, area_random, qini_coefficient, areas_ok, normalized_qini,
            normalized_ok)

namespace {

template <class R>
R failed(int64_t status) {
  R r;
  r.status = status;
  return r;
}

// The checks both functions begin with; b is n_bins or n_points.
int64_t input_defect(const std::vector<double>& scores, const std::vector<int64_t>& t, const std::vector<double>& y,
                     int64_t b) {
  const std::size_t n = scores.size();
  if (n == 0) return kInsufficientData;
  if (t.size() != n || y.size() != n) return kLengthMismatch;
  if (!ci_all_finite(scores)) return kNonFiniteInput;
  if (!ci_all_finite(y)) return kNonFiniteInput;
  if (b < 1 || static_cast<uint64_t>(b) > n) return kInvalidShape;
  return ci_treatment_defect(t);
}

}  // namespace

// Uplift by score bin: units ranked by score, highest first (ties keep input order), cut into n_bins
// (1..number of units) bins of near-equal count; each bin's uplift is the treated minus control mean
// outcome. A bin lacking either arm is unusable (0.0 entries); no usable bin answers status 354.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `n_bins`, `n_units`, `n_unusable_bins`; `n_monotonicity_violations`
// (usable bins whose uplift exceeds the previous usable bin's); per bin, best-scored first, its count,
// treated and control counts, arm means, `bin_uplift`, `bin_usable`, and highest and lowest score.
UpliftCurve uplift_by_bin(const std::vector<double>& scores, const std::vector<int64_t>& t,
                          const std::vector<double>& y, int64_t n_bins) {
  if (const int64_t s = input_defect(scores, t, y, n_bins); s != kOk) return failed<UpliftCurve>(s);
  const std::size_t n = scores.size();
  const auto bins = static_cast<std::size_t>(n_bins);
  // Nine lists of one value per bin come back.
  guard::check_result_at_least(bins, 24);
  const std::vector<int64_t> order = ci_argsort(scores, true);
  UpliftCurve c;
  c.n_bins = n_bins;
  c.n_units = static_cast<int64_t>(n);
  c.bin_count.assign(bins, 0);
  c.bin_treated.assign(bins, 0);
  c.bin_control.assign(bins, 0);
  c.bin_top_score.assign(bins, 0.0);
  c.bin_bottom_score.assign(bins, 0.0);
  std::vector<double> t_sum(bins, 0.0), c_sum(bins, 0.0);
  for (std::size_t rank = 0; rank < n; ++rank) {
    // rank * bins stays far below 2^64: n is bounded by the request size.
    std::size_t b = static_cast<std::size_t>(static_cast<uint64_t>(rank) * bins / n);
    if (b > bins - 1) b = bins - 1;
    const auto unit = static_cast<std::size_t>(order[rank]);
    if (c.bin_count[b] == 0) c.bin_top_score[b] = scores[unit];
    c.bin_bottom_score[b] = scores[unit];
    ++c.bin_count[b];
    if (t[unit] == 1) {
      ++c.bin_treated[b];
      t_sum[b] += y[unit];
    } else {
      ++c.bin_control[b];
      c_sum[b] += y[unit];
    }
  }
  bool have_previous = false;
  double previous = 0.0;
  for (std::size_t b = 0; b < bins; ++b) {
    if (c.bin_treated[b] >= 1 && c.bin_control[b] >= 1) {
      const double mt = t_sum[b] / static_cast<double>(c.bin_treated[b]);
      const double mc = c_sum[b] / static_cast<double>(c.bin_control[b]);
      const double up = mt - mc;
      if (!std::isfinite(mt) || !std::isfinite(mc) || !std::isfinite(up)) return failed<UpliftCurve>(kNonFiniteInput);
      c.bin_mean_treated.push_back(mt);
      c.bin_mean_control.push_back(mc);
      c.bin_uplift.push_back(up);
      c.bin_usable.push_back(true);
      if (have_previous && up > previous) ++c.n_monotonicity_violations;
      have_previous = true;
      previous = up;
    } else {
      c.bin_mean_treated.push_back(0.0);
      c.bin_mean_control.push_back(0.0);
      c.bin_uplift.push_back(0.0);
      c.bin_usable.push_back(false);
      ++c.n_unusable_bins;
    }
  }
  c.ok = have_previous;
  c.status = c.ok ? kOk : kInsufficientData;
  return c;
}

// Qini curve of an uplift score: units ranked by score, highest first (ties keep input order); at each of
// n_points cut points (1..number of units, the k-th after floor(k n / n_points) units) the gain is Y_t -
// N_t Y_c / N_c over the units so far (Y sums of outcomes, N counts per arm). A cut with no control unit is
// undefined and leaves the areas unset. Areas are trapezoids from (0, 0) against the random line total
// gain * fraction.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `n_points`, `n_units`, `n_undefined_points`; per cut point `fraction`
// of units, `qini` gain, `point_defined`, `position` (units included); `total_gain` with its flag;
// `area_qini`, `area_random` (-1 unset), `qini_coefficient` (their difference), `areas_ok`;
// `normalized_qini` (coefficient over the random area) with `normalized_ok`.
QiniResult qini_curve(const std::vector<double>& scores, const std::vector<int64_t>& t, const std::vector<double>& y,
                      int64_t n_points) {
  if (const int64_t s = input_defect(scores, t, y, n_points); s != kOk) return failed<QiniResult>(s);
  const std::size_t n = scores.size();
  const auto points = static_cast<std::size_t>(n_points);
  // Four lists of one value per cut point come back.
  guard::check_result_at_least(points, 15);
  const std::vector<int64_t> order = ci_argsort(scores, true);
  std::vector<int64_t> nt(n + 1, 0), nc(n + 1, 0);
  std::vector<double> yt(n + 1, 0.0), yc(n + 1, 0.0);
  for (std::size_t r = 0; r < n; ++r) {
    const auto unit = static_cast<std::size_t>(order[r]);
    const bool treated = t[unit] == 1;
    nt[r + 1] = nt[r] + (treated ? 1 : 0);
    nc[r + 1] = nc[r] + (treated ? 0 : 1);
    yt[r + 1] = treated ? yt[r] + y[unit] : yt[r];
    yc[r + 1] = treated ? yc[r] : yc[r] + y[unit];
    if (!std::isfinite(yt[r + 1]) || !std::isfinite(yc[r + 1])) return failed<QiniResult>(kNonFiniteInput);
  }
  auto gain_at = [&](std::size_t pos) {
    return yt[pos] - (static_cast<double>(nt[pos]) * yc[pos]) / static_cast<double>(nc[pos]);
  };
  QiniResult q;
  q.n_points = n_points;
  q.n_units = static_cast<int64_t>(n);
  q.fraction.reserve(points);
  q.qini.reserve(points);
  q.point_defined.reserve(points);
  q.position.reserve(points);
  for (std::size_t k = 1; k <= points; ++k) {
    std::size_t pos = static_cast<std::size_t>(static_cast<uint64_t>(k) * n / points);
    if (pos > n) pos = n;
    if (pos < 1) pos = 1;
    q.position.push_back(static_cast<int64_t>(pos));
    q.fraction.push_back(static_cast<double>(pos) / static_cast<double>(n));
    if (nc[pos] == 0) {
      q.qini.push_back(0.0);
      q.point_defined.push_back(false);
      ++q.n_undefined_points;
      continue;
    }
    const double value = gain_at(pos);
    if (!std::isfinite(value)) return failed<QiniResult>(kNonFiniteInput);
    q.qini.push_back(value);
    q.point_defined.push_back(true);
  }
  const double total = gain_at(n);
  if (!std::isfinite(total)) return failed<QiniResult>(kNonFiniteInput);
  q.total_gain = total;
  q.total_gain_ok = true;
  q.status = kOk;
  q.ok = true;
  if (q.n_undefined_points > 0) return q;

  double area_q = 0.0, area_r = 0.0, x_prev = 0.0, q_prev = 0.0, r_prev = 0.0;
  for (std::size_t k = 0; k < points; ++k) {
    const double x = q.fraction[k];
    const double rk = total * x;
    const double dx = x - x_prev;
    area_q = rt::fma((q_prev + q.qini[k]) * 0.5, dx, area_q);
    area_r = rt::fma((r_prev + rk) * 0.5, dx, area_r);
    x_prev = x;
    q_prev = q.qini[k];
    r_prev = rk;
  }
  if (!std::isfinite(area_q) || !std::isfinite(area_r)) return failed<QiniResult>(kNonFiniteInput);
  const double coefficient = area_q - area_r;
  if (!std::isfinite(coefficient)) return failed<QiniResult>(kNonFiniteInput);
  q.area_qini = area_q;
  q.area_random = area_r;
  q.qini_coefficient = coefficient;
  q.areas_ok = true;
  if (area_r != 0.0) {
    const double normalized = coefficient / area_r;
    if (std::isfinite(normalized)) {
      q.normalized_qini = normalized;
      q.normalized_ok = true;
    }
  }
  return q;
}

const Module& module() {
  static const Module m{"causal_inference.uplift",
                        {
                            fn("uplift_by_bin", &uplift_by_bin),
                            fn("qini_curve", &qini_curve),
                        }};
  return m;
}

}  // namespace vorn::lib::causal_inference::uplift
