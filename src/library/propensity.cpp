// Module propensity: one-pass propensity scores, greedy matching with
// replacement (strictly smaller distance wins, so ties keep the lowest
// index), and effect, balance and overlap summaries. A unit is treated when
// its label is 1; -1 in a match list marks a treated unit without a match.
// Lists read in step with another must be at least as long (extra entries
// are ignored); a shorter list, or an empty group or set that a summary
// needs, is refused, naming the list and the lengths.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::propensity {

using Floats = std::vector<double>;
using Ints = std::vector<int64_t>;
using Rows = std::vector<Floats>;

namespace {

// A list read in step with n units must hold at least n entries.
void require_covers(const char* list, std::size_t size, std::size_t n, const char* units) {
  if (size < n)
    fail(std::string(list) + " hold " + std::to_string(size) + " values for " + std::to_string(n) + " " + units);
}

void require_nonempty(const char* list, std::size_t size) {
  if (size == 0) fail(std::string(list) + " must not be empty");
}

// No stratum of the n scores holds both groups: named by how many of them
// labels marks treated.
[[noreturn]] void refuse_no_stratum(const Ints& labels, std::size_t n, int64_t strata) {
  std::size_t treated = 0;
  for (std::size_t i = 0; i < n; ++i) treated += labels[i] == 1 ? 1 : 0;
  fail("no stratum holds both a treated and a control unit: labels marks " + std::to_string(treated) + " of the " +
       std::to_string(n) + " scores treated (label 1), strata = " + std::to_string(strata));
}

// Mean outcome of the treated minus that of the others among `members`;
// false when either group is empty.
bool group_difference(const Floats& outcomes, const Ints& labels, const std::vector<std::size_t>& members,
                      double& diff) {
  double st = 0.0, sc = 0.0;
  std::size_t nt = 0, nc = 0;
  for (std::size_t i : members) {
    if (labels[i] == 1) {
      st += outcomes[i];
      ++nt;
    } else {
      sc += outcomes[i];
      ++nc;
    }
  }
  if (nt == 0 || nc == 0) return false;
  diff = st / static_cast<double>(nt) - sc / static_cast<double>(nc);
  return true;
}

}  // namespace

// One-pass propensity scores, not a fitted logistic regression: each covariate column (the rows of
// x; row 0 sets the width) is standardised with its population deviation (1.0 below 1e-12),
// weighted by its covariance with the treatment labels (1 treated; labels enter as numbers) over
// its variance, and the summed linear score z goes through the logistic function, clamped to [1e-6,
// 0.999999]. No rows answer []; fewer labels than rows, or a row shorter than row 0, are refused.
// Returns: one score per row, in row order.
Floats propensity_scores(const Rows& x, const Ints& labels) {
  const std::size_t n = x.size();
  if (n == 0) return {};
  require_covers("labels", labels.size(), n, "rows");
  const std::size_t d = x[0].size();
  for (std::size_t i = 0; i < n; ++i)
    if (x[i].size() < d)
      fail("row " + std::to_string(i) + " of x holds " + std::to_string(x[i].size()) + " values, row 0 holds " +
           std::to_string(d));
  const double nf = static_cast<double>(n);
  Floats mean(d), sd(d), beta(d);
  for (std::size_t j = 0; j < d; ++j) {
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += x[i][j];
    mean[j] = s / nf;
    double q = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double dev = x[i][j] - mean[j];
      q = rt::fma(dev, dev, q);
    }
    sd[j] = std::sqrt(q / nf);
    if (sd[j] < 1e-12) sd[j] = 1.0;
  }
  double tsum = 0.0;
  for (std::size_t i = 0; i < n; ++i) tsum += static_cast<double>(labels[i]);
  const double pbar = tsum / nf;
  for (std::size_t j = 0; j < d; ++j) {
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      s = rt::fma(x[i][j] - mean[j], static_cast<double>(labels[i]) - pbar, s);
    beta[j] = s / nf / (sd[j] * sd[j]);
  }
  Floats scores(n);
  for (std::size_t i = 0; i < n; ++i) {
    double z = 0.0;
    for (std::size_t j = 0; j < d; ++j) z += beta[j] * (x[i][j] - mean[j]) / sd[j];
    double s;
    if (z > 500)
      s = 1.0;
    else if (z < -500)
      s = 0.0;
    else
      s = 1 / (1 + rt::exp(-z));
    // A NaN score becomes the lower clamp end.
    scores[i] = rt::min(rt::max(s, 1e-6), 0.999999);
  }
  return scores;
}

// Greedy nearest-neighbour matching with replacement on scores: each treated score takes the
// control with the smallest absolute difference (ties keep the lowest index). No treated scores
// answer []; with no controls every treated unit is unmatched (-1, as `propensity.caliper_match`).
// The work counts against the call's budget.
// Returns: one 0-based control index (or -1) per treated unit, in treated order.
Ints nearest_neighbor_match(const Floats& treated, const Floats& controls) {
  if (treated.empty()) return {};
  if (controls.empty()) return Ints(treated.size(), -1);
  if (controls.size() == 1) return Ints(treated.size(), 0);
  guard::charge(treated.size(), controls.size(), guard::kOp);
  Ints out(treated.size());
  for (std::size_t t = 0; t < treated.size(); ++t) {
    const double s = treated[t];
    double best = std::fabs(s - controls[0]);
    int64_t idx = 0;
    for (std::size_t k = 1; k < controls.size(); ++k) {
      const double dist = std::fabs(s - controls[k]);
      if (dist < best) {
        best = dist;
        idx = static_cast<int64_t>(k);
      }
    }
    out[t] = idx;
  }
  return out;
}

// Nearest-neighbour matching with replacement within a caliper: each treated score takes the
// closest control at most caliper away (ties keep the lowest index), or -1 when none is. An empty
// treated list answers []. The work counts against the call's budget.
// Returns: one 0-based control index (or -1) per treated unit, in treated order.
Ints caliper_match(const Floats& treated, const Floats& controls, double caliper) {
  if (treated.empty()) return {};
  guard::charge(treated.size(), controls.size(), guard::kOp);
  Ints out(treated.size(), -1);
  for (std::size_t t = 0; t < treated.size(); ++t) {
    const double s = treated[t];
    double best = caliper + 1.0;
    for (std::size_t k = 0; k < controls.size(); ++k) {
      const double dist = std::fabs(s - controls[k]);
      if (dist < best && dist <= caliper) {
        best = dist;
        out[t] = static_cast<int64_t>(k);
      }
    }
  }
  return out;
}

// Average treatment effect on the treated from a matching: the treated units (label 1) and the
// controls are numbered separately in input order, and the r-th treated outcome is paired with
// control matches[r] (as `propensity.nearest_neighbor_match` answers it); pairs with -1 or an index
// out of range are skipped. Empty labels, fewer outcomes than labels, no treated unit or no valid
// pair are refused.
// Returns: the mean treated-minus-control outcome difference over the valid pairs.
double matched_ate(const Floats& outcomes, const Ints& labels, const Ints& matches) {
  require_nonempty("labels", labels.size());
  require_covers("outcomes", outcomes.size(), labels.size(), "labels");
  Floats treated, control;
  for (std::size_t i = 0; i < labels.size(); ++i) (labels[i] == 1 ? treated : control).push_back(outcomes[i]);
  if (treated.empty()) {
    fail("no unit is treated: labels holds no 1 among its " + std::to_string(labels.size()) + " values");
  }
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t r = 0; r < treated.size() && r < matches.size(); ++r) {
    const int64_t m = matches[r];
    if (m < 0 || static_cast<uint64_t>(m) >= control.size()) continue;
    sum += treated[r] - control[static_cast<std::size_t>(m)];
    ++count;
  }
  if (count == 0) {
    fail("no treated unit has a control match among the " + std::to_string(control.size()) +
         " controls: matches (" + std::to_string(matches.size()) + " values) holds no index in 0.." +
         std::to_string(static_cast<int64_t>(control.size()) - 1) + " for the " + std::to_string(treated.size()) +
         " treated units of labels");
  }
  return sum / static_cast<double>(count);
}

namespace {

// Sum of squared deviations over (count - 1), the plain sum for one value.
double spread(const Floats& v, double& mean) {
  double s = 0.0;
  for (double x : v) s += x;
  mean = s / static_cast<double>(v.size());
  double q = 0.0;
  for (double x : v) q += (x - mean) * (x - mean);
  return v.size() > 1 ? q / static_cast<double>(v.size() - 1) : q;
}

}  // namespace

// Standardised mean difference of a covariate between groups, |mean_t - mean_c| / sqrt((var_t +
// var_c) / 2) with sample variances (one value contributes 0). A pooled deviation below 1e-12
// answers 0.0; an empty group is refused.
// Returns: the absolute standardised difference (below about 0.1 counts as balanced).
double balance_check(const Floats& treated, const Floats& control) {
  require_nonempty("treated", treated.size());
  require_nonempty("control", control.size());
  double mt = 0.0, mc = 0.0;
  const double vt = spread(treated, mt), vc = spread(control, mc);
  const double pooled = std::sqrt((vt + vc) * 0.5);
  if (pooled < 1e-12) return 0.0;
  return std::fabs(mt - mc) / pooled;
}

// Width of the common support of the scores: min(max treated, max control) - max(min treated, min
// control). Empty scores, fewer labels than scores, or a group with no member are refused.
// Returns: the overlap width (negative when the ranges do not meet).
double propensity_overlap(const Floats& scores, const Ints& labels) {
  require_covers("labels", labels.size(), scores.size(), "scores");
  require_nonempty("scores", scores.size());
  double tmin = 1e18, tmax = -1e18, cmin = 1e18, cmax = -1e18;
  bool any_t = false, any_c = false;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    const double s = scores[i];
    if (labels[i] == 1) {
      any_t = true;
      if (s < tmin) tmin = s;
      if (s > tmax) tmax = s;
    } else {
      any_c = true;
      if (s < cmin) cmin = s;
      if (s > cmax) cmax = s;
    }
  }
  if (!any_t) {
    fail("no score is of a treated unit (label 1): labels holds no 1 for the " + std::to_string(scores.size()) +
         " scores");
  }
  if (!any_c) {
    fail("no score is of a control unit: labels gives each of the " + std::to_string(scores.size()) +
         " scores label 1");
  }
  return rt::min(cmax, tmax) - rt::max(cmin, tmin);
}

// Indices of the units whose score lies in [low, high]; the labels are not used. A low above high
// answers [].
// Returns: the kept 0-based indices, in increasing order.
Ints trimmed_sample(const Floats& scores, [[maybe_unused]] const Ints& labels, double low, double high) {
  Ints kept;
  if (low > high) return kept;
  for (std::size_t i = 0; i < scores.size(); ++i)
    if (scores[i] >= low && scores[i] <= high) kept.push_back(static_cast<int64_t>(i));
  return kept;
}

// Treatment effect by stratification on the score: the score range is cut into strata equal-width
// bins, each bin with both groups present gives its treated-minus-control mean outcome, and these
// are averaged unweighted. A range narrower than 1e-12 uses one stratum. Empty scores, strata below
// 1, outcomes or labels shorter than the scores, or no stratum holding both groups are refused. The
// work counts against the call's budget.
// Returns: the mean within-stratum effect.
double stratified_estimate(const Floats& outcomes, const Ints& labels, const Floats& scores, int64_t strata) {
  const std::size_t n = scores.size();
  require_nonempty("scores", n);
  if (strata < 1) fail("strata must be at least 1, got " + std::to_string(strata));
  require_covers("outcomes", outcomes.size(), n, "scores");
  require_covers("labels", labels.size(), n, "scores");
  double lo = scores[0], hi = scores[0];
  for (double s : scores) {
    if (s < lo) lo = s;
    if (s > hi) hi = s;
  }
  const double width = (hi - lo) / static_cast<double>(strata);
  std::vector<std::size_t> members;
  if (width < 1e-12) {
    members.resize(n);
    for (std::size_t i = 0; i < n; ++i) members[i] = i;
    double diff = 0.0;
    if (!group_difference(outcomes, labels, members, diff)) refuse_no_stratum(labels, n, strata);
    return diff;
  }
  // A stratum's bounds and member scan: about 10 ns over two scores.
  guard::charge(static_cast<uint64_t>(strata), 2 * static_cast<uint64_t>(n) + 8, guard::kOp);
  double sum = 0.0;
  int64_t contributing = 0;
  guard::PaidPasses paid((2 * static_cast<uint64_t>(n) + 8) * guard::kOp);  // the strata report as they end
  for (int64_t s = 0; s < strata; ++s, paid.pass()) {
    const double lower = rt::fma(static_cast<double>(s), width, lo);
    const double upper = s == strata - 1 ? hi + 1e-12 : lower + width;
    members.clear();
    for (std::size_t i = 0; i < n; ++i)
      if (lower <= scores[i] && scores[i] < upper) members.push_back(i);
    double diff = 0.0;
    if (group_difference(outcomes, labels, members, diff)) {
      sum += diff;
      ++contributing;
    }
  }
  if (contributing == 0) refuse_no_stratum(labels, n, strata);
  return sum / static_cast<double>(contributing);
}

// Share of treated units that found a match, the entries at or above 0 over all entries. An empty
// list is refused.
// Returns: the matched fraction.
double match_quality(const Ints& matches) {
  require_nonempty("matches", matches.size());
  std::size_t matched = 0;
  for (int64_t m : matches)
    if (m >= 0) ++matched;
  return static_cast<double>(matched) / static_cast<double>(matches.size());
}

const Module& module() {
  static const Module m{"propensity", {
      fn("propensity_scores", &propensity_scores),
      fn("nearest_neighbor_match", &nearest_neighbor_match),
      fn("caliper_match", &caliper_match),
      fn("matched_ate", &matched_ate),
      fn("balance_check", &balance_check),
      fn("propensity_overlap", &propensity_overlap),
      fn("trimmed_sample", &trimmed_sample),
      fn("stratified_estimate", &stratified_estimate),
      fn("match_quality", &match_quality),
  }};
  return m;
}

}  // namespace vorn::lib::propensity
