// Module forecast_metrics: scores of probability forecasts of yes/no events
// against observed outcomes.
//
// Paired functions use the first n = min(len(forecasts), len(outcomes))
// elements. Sums run in index order from 0; squared terms go through one
// fused multiply-add each. reliability_bins is the one binning routine.
// Kept as documented: murphy_decomposition's base rate is the mean of the
// whole outcome list, and spearman_rho ranks both whole lists before it
// pairs the first n ranks.
//
// Bins above 2,097,152 and lists above 4,194,304 values are refused with the
// generic failure before anything is allocated.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "numeric/ranks.h"

namespace vorn::lib::forecast_metrics {

using List = std::vector<double>;

struct ReliabilityBins {
  List centres;
  List mean_forecast;
  List observed_frequency;
  List counts;
};
VORN_RECORD(ReliabilityBins, centres, mean_forecast, observed_frequency, counts)

struct MurphyTerms {
  double brier = 0;
  double reliability = 0;
  double resolution = 0;
  double uncertainty = 0;
  int64_t n = 0;
  double base_rate = 0;
};
VORN_RECORD(MurphyTerms, brier, reliability, resolution, uncertainty, n, base_rate)

namespace {

constexpr std::size_t kMaxList = 4194304;
constexpr int64_t kMaxBins = 2097152;

void check_list(const List& v) {
  if (v.size() > kMaxList) fail("list longer than 4194304 values");
}

std::size_t paired(const List& a, const List& b) {
  check_list(a);
  check_list(b);
  return std::min(a.size(), b.size());
}

// The pairs of a score that is a mean (or a correlation) over them: fewer
// than `least` pairs have no such value and are refused.
std::size_t scored_pairs(const List& a, const char* a_name, const List& b, const char* b_name,
                         std::size_t least = 1) {
  const std::size_t n = paired(a, b);
  if (n < least) {
    fail(std::string(a_name) + " has " + std::to_string(a.size()) + " values and " + b_name + " " +
         std::to_string(b.size()) + ": " + (least == 1 ? "no pair to score" : "fewer than 2 pairs to correlate"));
  }
  return n;
}

// 1-based average ranks; ties (exactly equal values) share their mean place.
List average_ranks(const List& v) {
  if (v.empty()) return {};
  guard::check_allocation(v.size(), sizeof(std::size_t));
  return numeric::average_ranks_stable(v);
}

}  // namespace

// Brier score of probability forecasts of yes/no events, the mean of (forecast - outcome)^2 over
// the first n = min(len(forecasts), len(outcomes)) pairs; lower is better. No pairs (a mean of
// nothing) or a list over 4,194,304 values is refused (the generic failure).
// Returns: the Brier score.
double brier_score(const List& forecasts, const List& outcomes) {
  const std::size_t n = scored_pairs(forecasts, "forecasts", outcomes, "outcomes");
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = forecasts[i] - outcomes[i];
    sum = rt::fma(d, d, sum);
  }
  return (1.0 / static_cast<double>(n)) * sum;
}

// Observed frequency of the event, the mean of the whole outcome list (0/1 outcomes give the share
// of yeses). An empty list (a mean of nothing) or one over 4,194,304 values is refused (the generic
// failure).
// Returns: the mean outcome.
double base_rate(const List& outcomes) {
  check_list(outcomes);
  if (outcomes.empty()) fail("outcomes is empty: the mean of no outcomes has no value");
  double sum = 0.0;
  for (double y : outcomes) sum += y;
  return sum / static_cast<double>(outcomes.size());
}

// Brier skill score against a constant reference forecast: 1 - BS / BS_ref, with BS_ref the Brier
// score of always forecasting reference (e.g. the base rate), over the first n = min of the two
// lengths pairs. Positive means better than the reference. No pairs are refused; against a perfect
// reference (score 0) an imperfect forecast's skill is unbounded below (non_finite_result) and a
// perfect one's has no value (refused).
// Returns: the skill score (at most 1).
double brier_skill_score(const List& forecasts, const List& outcomes, double reference) {
  const std::size_t n = scored_pairs(forecasts, "forecasts", outcomes, "outcomes");
  const double bs = brier_score(forecasts, outcomes);
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = reference - outcomes[i];
    sum = rt::fma(d, d, sum);
  }
  const double ref = (1.0 / static_cast<double>(n)) * sum;
  if (ref == 0.0 && bs == 0.0) fail("the forecasts and the reference are both perfect: there is no skill to measure");
  return 1.0 - bs / ref;
}

// Mean negative log-likelihood (natural log) of probability forecasts over the first n = min of the
// two lengths pairs, each forecast clipped to [eps, 1 - eps] (eps outside (0, 0.5) is replaced by
// 1e-15); an outcome above 0.5 counts as a yes. No pairs (a mean of nothing) are refused.
// Returns: the log loss (nats per forecast).
double log_loss(const List& forecasts, const List& outcomes, double eps) {
  const std::size_t n = scored_pairs(forecasts, "forecasts", outcomes, "outcomes");
  const double margin = (eps <= 0.0 || eps >= 0.5) ? 1e-15 : eps;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double q = rt::min(rt::max(forecasts[i], margin), 1.0 - margin);
    sum += outcomes[i] > 0.5 ? rt::ln(q) : rt::ln(1.0 - q);
  }
  return -((1.0 / static_cast<double>(n)) * sum);
}

// Reliability-diagram bins of the first n = min of the two lengths forecast/outcome pairs: bins
// equal-width bins over [0, 1] (fewer than 1 taken as 1; more than 2,097,152 refused, the generic
// failure), forecasts clamped to [0, 1] and 1.0 put in the last bin. Empty bins keep zero means.
// Returns: a ReliabilityBins record, each list one value per bin in bin order: centres ((k + 0.5) /
// bins), mean_forecast, observed_frequency (mean outcome) and counts (as Float64).
ReliabilityBins reliability_bins(const List& forecasts, const List& outcomes, int64_t bins) {
  const std::size_t n = paired(forecasts, outcomes);
  if (bins > kMaxBins) fail("more than 2097152 bins");
  const int64_t b = bins < 1 ? 1 : bins;
  const auto count = static_cast<std::size_t>(b);
  const double bd = static_cast<double>(b);
  ReliabilityBins out;
  out.centres.resize(count);
  out.mean_forecast.assign(count, 0.0);
  out.observed_frequency.assign(count, 0.0);
  out.counts.assign(count, 0.0);
  for (std::size_t k = 0; k < count; ++k) out.centres[k] = (static_cast<double>(k) + 0.5) / bd;
  for (std::size_t i = 0; i < n; ++i) {
    const double c = rt::min(rt::max(forecasts[i], 0.0), 1.0);
    auto k = static_cast<std::size_t>(c * bd);
    if (k > count - 1) k = count - 1;
    out.counts[k] += 1.0;
    out.mean_forecast[k] += c;
    out.observed_frequency[k] += outcomes[i];
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (out.counts[k] > 0.0) {
      out.mean_forecast[k] /= out.counts[k];
      out.observed_frequency[k] /= out.counts[k];
    }
  }
  return out;
}

// Expected calibration error of the first n = min of the two lengths pairs over bins equal-width
// bins (as `forecast_metrics.reliability_bins`): the count-weighted mean of |mean forecast -
// observed frequency| over occupied bins. No pairs (a mean over no bin) are refused.
// Returns: the ECE, in [0, 1] for forecasts and outcomes in [0, 1].
double expected_calibration_error(const List& forecasts, const List& outcomes, int64_t bins) {
  scored_pairs(forecasts, "forecasts", outcomes, "outcomes");
  const ReliabilityBins r = reliability_bins(forecasts, outcomes, bins);
  double total = 0.0;
  for (double c : r.counts) total += c;
  if (total <= 0.0) return 0.0;
  double sum = 0.0;
  for (std::size_t k = 0; k < r.counts.size(); ++k)
    if (r.counts[k] > 0.0) sum += r.counts[k] * std::fabs(r.mean_forecast[k] - r.observed_frequency[k]);
  return sum / total;
}

// Murphy's decomposition of the Brier score over bins equal-width bins (as
// `forecast_metrics.reliability_bins`): reliability sum n_k (f_k - o_k)^2 / n, resolution sum n_k
// (o_k - base)^2 / n and uncertainty base (1 - base), with n = min of the two lengths. The base
// rate is the mean of the whole outcome list, even when it is longer than the forecasts (kept as
// is). No pairs answer all zeros; more than 2,097,152 bins are refused (the generic failure).
// Returns: a MurphyTerms record: brier, reliability, resolution, uncertainty, n (pairs used) and
// base_rate.
MurphyTerms murphy_decomposition(const List& forecasts, const List& outcomes, int64_t bins) {
  const std::size_t n = paired(forecasts, outcomes);
  if (bins > kMaxBins) fail("more than 2097152 bins");
  MurphyTerms t;
  if (n == 0) return t;
  const double b = base_rate(outcomes);
  const ReliabilityBins r = reliability_bins(forecasts, outcomes, bins);
  double rel = 0.0, res = 0.0;
  for (std::size_t k = 0; k < r.counts.size(); ++k) {
    if (r.counts[k] <= 0.0) continue;
    const double d = r.mean_forecast[k] - r.observed_frequency[k];
    const double e = r.observed_frequency[k] - b;
    rel = rt::fma(r.counts[k] * d, d, rel);
    res = rt::fma(r.counts[k] * e, e, res);
  }
  const double inv = 1.0 / static_cast<double>(n);
  t.brier = brier_score(forecasts, outcomes);
  t.reliability = inv * rel;
  t.resolution = inv * res;
  t.uncertainty = b * (1.0 - b);
  t.n = static_cast<int64_t>(n);
  t.base_rate = b;
  return t;
}

// Spearman rank correlation: the Pearson correlation of average ranks (ties share their mean rank).
// Each whole list is ranked first and then the first n = min of the two lengths ranks are paired
// (kept as is, so unequal lengths rank over different sets). Fewer than 2 pairs have no
// correlation and are refused; a constant list answers 0.0.
// Returns: rho in [-1, 1].
double spearman_rho(const List& x, const List& y) {
  const std::size_t n = scored_pairs(x, "x", y, "y", 2);
  const List rx = average_ranks(x), ry = average_ranks(y);
  double sx = 0.0, sy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    sx += rx[i];
    sy += ry[i];
  }
  const double mx = sx / static_cast<double>(n), my = sy / static_cast<double>(n);
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = rx[i] - mx, dy = ry[i] - my;
    sxx = rt::fma(dx, dx, sxx);
    syy = rt::fma(dy, dy, syy);
    sxy = rt::fma(dx, dy, sxy);
  }
  if (sxx > 0.0 && syy > 0.0) return sxy / std::sqrt(sxx * syy);
  return 0.0;
}

// The version tag of the forecast metrics' definitions, for telling results of different releases
// apart.
// Returns: "forecast-metrics/v1".
std::string metrics_version() { return "forecast-metrics/v1"; }

// Runs the Murphy decomposition on a built-in, perfectly calibrated sample (100 forecasts of 0.2
// and 0.8 whose outcomes occur at exactly those rates, 10 bins) as a check.
// Returns: the reliability term, which should be 0 up to rounding.
double metrics_selftest() {
  List f(100), y(100);
  for (std::size_t i = 0; i < 100; ++i) {
    f[i] = i < 50 ? 0.2 : 0.8;
    y[i] = (i < 10 || (i >= 50 && i < 90)) ? 1.0 : 0.0;
  }
  return murphy_decomposition(f, y, 10).reliability;
}

const Module& module() {
  static const Module m{"forecast_metrics",
                        {
                            fn("brier_score", &brier_score),
                            fn("base_rate", &base_rate),
                            fn("brier_skill_score", &brier_skill_score),
                            fn("log_loss", &log_loss),
                            fn("reliability_bins", &reliability_bins),
                            fn("expected_calibration_error", &expected_calibration_error),
                            fn("murphy_decomposition", &murphy_decomposition),
                            fn("spearman_rho", &spearman_rho),
                            fn("metrics_version", &metrics_version),
                            fn("metrics_selftest", &metrics_selftest),
                        }};
  return m;
}

}  // namespace vorn::lib::forecast_metrics
