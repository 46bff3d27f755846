// Module calibration: isotonic regression (pool-adjacent-violators fit and
// piecewise-linear transform), Platt scaling (Newton's method with a
// backtracking line search on Lin's smoothed targets) and the binned
// reliability curve of numeric/calibration_curve.h.
//
// Paired lists use their first min(len) pairs. Results holding a NaN or an
// infinity fail when they are encoded.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/calibration.h"

namespace vorn::lib::calibration {

struct IsotonicFit {
  std::vector<double> xs;
  std::vector<double> ys;
};
VORN_RECORD(IsotonicFit, xs, ys)

struct PlattParams {
  double a = 0;
  double b = 0;
};
VORN_RECORD(PlattParams, a, b)

namespace {

struct Pool {
  double value;
  double weight;
  std::size_t blocks;
};

// Platt's objective at (a, b): the cross-entropy against the targets, each
// term's log taken of 1 + exp(-|z|).
double platt_objective(const std::vector<double>& s, const std::vector<double>& t, double a, double b) {
  double f = 0.0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double z = s[i] * a + b;
    f += z >= 0 ? rt::fma(t[i], z, rt::ln(1 + rt::exp(-z))) : rt::fma(t[i] - 1, z, rt::ln(1 + rt::exp(z)));
  }
  return f;
}

// 1 / (1 + exp(z)) without overflow on either side.
double platt_probability(double z) {
  if (z >= 0) {
    const double e = rt::exp(-z);
    return e / (1 + e);
  }
  return 1 / (1 + rt::exp(z));
}

}  // namespace

// Isotonic (non-decreasing) regression of y on x by pool-adjacent-violators: pairs are sorted by x,
// equal x values are merged into one block of their mean y, and adjacent decreasing blocks are
// pooled by weighted mean. Uses the first min(len) pairs; a non-finite value is refused. Empty
// input answers empty lists.
// Returns: a record: xs (the distinct x values, ascending) and ys (the fitted non-decreasing value
// at each), for `calibration.isotonic_transform`.
IsotonicFit isotonic_fit(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t n = std::min(x.size(), y.size());
  // A NaN or an infinity would reach xs or ys and fail there; failing first
  // keeps the sort away from unordered values.
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) fail("non-finite pair");
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) { return x[l] < x[r]; });

  IsotonicFit fit;
  std::vector<Pool> pools;
  for (std::size_t i = 0; i < n;) {
    const double bx = x[order[i]];
    double sum = 0.0;
    std::size_t j = i;
    for (; j < n && x[order[j]] == bx; ++j) sum += y[order[j]];
    const double weight = static_cast<double>(j - i);
    fit.xs.push_back(bx);
    pools.push_back({sum / weight, weight, 1});
    while (pools.size() >= 2 && pools[pools.size() - 2].value > pools.back().value) {
      const Pool top = pools.back();
      pools.pop_back();
      Pool& low = pools.back();
      const double w = low.weight + top.weight;
      low.value = rt::fma(low.weight, low.value, top.weight * top.value) / w;
      low.weight = w;
      low.blocks += top.blocks;
    }
    i = j;
  }
  for (const Pool& p : pools) fit.ys.insert(fit.ys.end(), p.blocks, p.value);
  return fit;
}

// Applies an isotonic fit (xs ascending, ys as from `calibration.isotonic_fit`) to queries by
// linear interpolation between the knots; queries at or below the first knot take its y, at or
// above the last its y. An empty fit answers zeros.
// Returns: one calibrated value per query, in query order.
std::vector<double> isotonic_transform(const std::vector<double>& xs, const std::vector<double>& ys,
                                       const std::vector<double>& queries) {
  const std::size_t m = std::min(xs.size(), ys.size());
  std::vector<double> out(queries.size(), 0.0);
  if (m == 0) return out;
  for (std::size_t k = 0; k < queries.size(); ++k) {
    const double q = queries[k];
    if (q <= xs[0]) {
      out[k] = ys[0];
    } else if (q >= xs[m - 1]) {
      out[k] = ys[m - 1];
    } else {
      std::size_t lo = 0, hi = m - 1;
      while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (q < xs[mid])
          hi = mid;
        else
          lo = mid;
      }
      const double d = xs[hi] - xs[lo];
      out[k] = d <= 0 ? ys[lo] : rt::fma((q - xs[lo]) / d, ys[hi] - ys[lo], ys[lo]);
    }
  }
  return out;
}

// Platt scaling: fits P(y = 1 | s) = 1 / (1 + e^(a s + b)) to scores and labels (a label above 0.5
// is positive) by Newton's method with a backtracking line search on Platt's smoothed targets (N+ +
// 1) / (N+ + 2) and 1 / (N- + 2), from a = 0, b = ln((N- + 1) / (N+ + 1)); at most max_iter
// iterations (100 by default), stopping once both gradient components are below 1e-5. Uses the
// first min(len) pairs; empty input answers a = b = 0.
// Returns: a record: a (the slope, negative when higher scores mean positive) and b (the
// intercept).
PlattParams platt_fit(const std::vector<double>& scores, const std::vector<double>& labels, int64_t max_iter) {
  const std::size_t n = std::min(scores.size(), labels.size());
  if (n == 0) return {0.0, 0.0};
  double positives = 0, negatives = 0;
  for (std::size_t i = 0; i < n; ++i) (labels[i] > 0.5 ? positives : negatives) += 1;
  const double hi_target = (positives + 1) / (positives + 2);
  const double lo_target = 1 / (negatives + 2);
  std::vector<double> t(n);
  for (std::size_t i = 0; i < n; ++i) t[i] = labels[i] > 0.5 ? hi_target : lo_target;

  // One pass over the scores (an exp, and a log in the objective: about
  // 15 ns each, measured on a set that never converges) and its fixed cost.
  const uint64_t pass_steps = guard::saturating_product(n + 2, 2 * guard::kFormula);

  double a = 0.0;
  double b = rt::ln((negatives + 1) / (positives + 1));
  guard::charge(pass_steps);
  double f = platt_objective(scores, t, a, b);
  for ([[maybe_unused]] int64_t it : guard::passes(max_iter, pass_steps)) {
    double h11 = 0, h22 = 0, h21 = 0, g1 = 0, g2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double s = scores[i];
      const double p = platt_probability(s * a + b);
      const double q = p * (1 - p);
      const double d = t[i] - p;
      h11 += s * s * q;
      h22 += q;
      h21 += s * q;
      g1 += s * d;
      g2 += d;
    }
    h11 = 1e-12 + h11;
    h22 = 1e-12 + h22;
    if (std::fabs(g1) < 1e-5 && std::fabs(g2) < 1e-5) break;
    const double det = h11 * h22 - h21 * h21;
    const double da = -(h22 * g1 - h21 * g2) / det;
    const double db = -(h11 * g2 - h21 * g1) / det;
    const double gd = g1 * da + g2 * db;
    bool accepted = false;
    for (double step = 1; step >= 1e-10; step /= 2) {
      guard::charge(pass_steps);
      const double na = a + step * da, nb = b + step * db;
      const double fn = platt_objective(scores, t, na, nb);
      if (fn < f + 0.0001 * step * gd) {
        a = na;
        b = nb;
        f = fn;
        accepted = true;
        break;
      }
    }
    if (!accepted) break;
  }
  return {a, b};
}

// Applies Platt parameters to scores: 1 / (1 + e^(a s + b)) for each score, computed without
// overflow.
// Returns: one probability per score, in input order.
std::vector<double> platt_transform(double a, double b, const std::vector<double>& scores) {
  std::vector<double> out(scores.size());
  for (std::size_t i = 0; i < scores.size(); ++i) out[i] = platt_probability(scores[i] * a + b);
  return out;
}

namespace {

// Reliability curve: probabilities are clamped to [0, 1] and put into n_bins equal-width bins (1.0
// in the last bin), and each bin gets the mean of its outcomes. Uses the first min(len) pairs;
// outcomes may be any reals. n_bins below 1 (no bins to fill) is refused.
// Returns: a record: bin_centres ((j + 0.5) / n_bins), mean_outcome (0.0 for an empty bin) and
// counts, one entry per bin in ascending order.
//
// The wire takes lists; the shared routine reads spans. (A NaN probability cannot arrive: the list
// reader yields only numbers and infinities.)
numeric::CalibrationCurve calibration_curve_of_lists(const std::vector<double>& probs,
                                                     const std::vector<double>& outcomes, int64_t n_bins) {
  if (n_bins < 1) fail("n_bins must be at least 1, got " + num::format_int(n_bins));
  return numeric::calibration_curve(probs, outcomes, n_bins);
}

}  // namespace

const Module& module() {
  static const Module m{"calibration", {
      fn("isotonic_fit", &isotonic_fit),
      fn("isotonic_transform", &isotonic_transform),
      fn("platt_fit", &platt_fit, int64_t{100}),
      fn("platt_transform", &platt_transform),
      fn("calibration_curve", &calibration_curve_of_lists),
  }};
  return m;
}

}  // namespace vorn::lib::calibration
