// Module scoring: scorecard arithmetic. Labels above 0.5 are positive; the
// score scale is a base score at even odds and the points to double the
// odds (600 and 20 unless given). Lists that must pair up element by element
// are refused when their lengths differ, and so is a statistic that needs
// both classes when one is missing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::scoring {

namespace {

constexpr double kLn2 = 0.6931471805599453;

bool positive(double label) { return label > 0.5; }

// Refuses two lists of different lengths.
void require_same_length(std::size_t a, std::size_t b, const char* names) {
  if (a != b)
    fail(std::string(names) + " must have the same length, got " + std::to_string(a) + " and " + std::to_string(b));
}

// Counts the positive and negative labels, refusing a sample without both classes.
void count_classes(const std::vector<double>& labels, double& p, double& n) {
  p = 0;
  n = 0;
  for (double l : labels) (positive(l) ? p : n) += 1;
  if (p < 1 || n < 1) fail("labels must hold both classes, got " + std::to_string(static_cast<int64_t>(p)) +
                           " positive and " + std::to_string(static_cast<int64_t>(n)) + " negative");
}

// Case indices ordered by score, highest first or lowest first; equal
// scores keep their input order.
std::vector<std::size_t> ranked(const std::vector<double>& scores, bool highest_first) {
  std::vector<std::size_t> order(scores.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (highest_first)
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
  else
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] < scores[b]; });
  return order;
}

}  // namespace

// The logistic function 1 / (1 + e^(-x)).
// Returns: a probability in (0, 1) (0 or 1 at the extremes).
double sigmoid_direct(double x) { return 1 / (1 + rt::exp(-x)); }

// The log-odds ln(p / (1 - p)), p first clamped to [1e-15, 1 - 1e-15] so 0 and 1 give finite
// values; a p outside [0, 1] is refused.
// Returns: the log-odds.
double logit(double p) {
  if (!(p >= 0 && p <= 1)) fail("p = " + num::format_float64(p) + " is outside [0, 1]");
  const double q = rt::min(rt::max(p, 1e-15), 0.999999999999999);
  return rt::ln(q / (1 - q));
}

// Converts log-odds to scorecard points: base - pdo * log_odds / ln 2, base the score at even odds
// (600 when omitted) and pdo the points to double the odds (20 when omitted), so higher scores mean
// lower odds of the event.
// Returns: the score in points.
double log_odds_to_score(double log_odds, std::optional<double> base, std::optional<double> pdo) {
  if (!pdo) return log_odds * -20 / kLn2 + base.value_or(600.0);
  return (*pdo * log_odds) / -kLn2 + *base;
}

// The inverse of `scoring.log_odds_to_score`: (base - score) * ln 2 / pdo, base 600 and pdo 20 by
// default.
// Returns: the log-odds.
double score_to_log_odds(double score, double base, double pdo) { return (base - score) * kLn2 / pdo; }

// The weight of evidence of a bin, ln(share_second / share_first), each share the bin count over
// its class total, raised to at least 1e-15. A 0/0 share (zero count and zero total) fails with
// non_finite_result.
// Returns: the WOE in nats.
//
// Each share is raised to at least 1e-15; a 0/0 share stays NaN.
double woe(int64_t bin_first, int64_t bin_second, int64_t total_first, int64_t total_second) {
  const double first = rt::max(1e-15, static_cast<double>(bin_first) / static_cast<double>(total_first));
  const double second = rt::max(1e-15, static_cast<double>(bin_second) / static_cast<double>(total_second));
  return rt::ln(second / first);
}

// The information value of a binned variable, sum over bins of (second share - first share) * woe.
// Lists of different lengths are refused; no bins answer the empty sum 0.0.
// Returns: the IV.
double iv(const std::vector<double>& w, const std::vector<double>& first, const std::vector<double>& second) {
  require_same_length(w.size(), first.size(), "w and first");
  require_same_length(w.size(), second.size(), "w and second");
  double s = 0.0;
  for (std::size_t i = 0; i < w.size(); ++i) s = rt::fma(second[i] - first[i], w[i], s);
  return s;
}

// The Gini coefficient 2 AUC - 1 of scores against binary labels (a label above 0.5 is positive),
// the AUC by the trapezoid rule over the ROC curve with cases ranked by descending score (ties in
// input order). Lists of different lengths, or labels without both classes (empty lists included),
// are refused.
// Returns: the Gini coefficient, in [-1, 1].
double gini_coefficient(const std::vector<double>& labels, const std::vector<double>& scores) {
  require_same_length(labels.size(), scores.size(), "labels and scores");
  double p, n;
  count_classes(labels, p, n);
  const std::vector<std::size_t> order = ranked(scores, true);
  double tp = 0, fp = 0, prev_tpr = 0, prev_fpr = 0, area = 0;
  for (std::size_t i : order) {
    (positive(labels[i]) ? tp : fp) += 1;
    const double tpr = tp / p;
    const double fpr = fp / n;
    area += ((fpr - prev_fpr) * (prev_tpr + tpr)) * 0.5;
    prev_tpr = tpr;
    prev_fpr = fpr;
  }
  return rt::fma(2, area, -1);
}

// The Kolmogorov-Smirnov statistic of a scorecard: the largest gap between the cumulative shares of
// positives (label above 0.5) and negatives with cases ranked by ascending score (ties in input
// order). Lists of different lengths, or labels without both classes (empty lists included), are
// refused.
// Returns: the KS statistic, in [0, 1].
double ks_statistic(const std::vector<double>& labels, const std::vector<double>& scores) {
  require_same_length(labels.size(), scores.size(), "labels and scores");
  double p, n;
  count_classes(labels, p, n);
  const std::vector<std::size_t> order = ranked(scores, false);
  double tp = 0, fp = 0, best = 0;
  for (std::size_t i : order) {
    (positive(labels[i]) ? tp : fp) += 1;
    const double gap = std::fabs(tp / p - fp / n);
    if (gap > best) best = gap;
  }
  return best;
}

// The label of the band a score falls in: limits are the bands' upper limits in order (inclusive)
// and labels has one more entry for scores above the last limit; the first limit with score <=
// limit picks its label. Fewer labels than limits + 1 are refused.
// Returns: the band label.
std::string score_band(double score, const std::vector<double>& limits, const std::vector<std::string>& labels) {
  if (labels.size() <= limits.size())
    fail("labels must hold one more entry than limits (" + std::to_string(limits.size() + 1) + "), got " +
         std::to_string(labels.size()));
  for (std::size_t d = 0; d < limits.size(); ++d)
    if (score <= limits[d]) return labels[d];
  return labels.back();
}

// A linear scorecard score, intercept + sum weights[i] * values[i]. Lists of different lengths are
// refused.
// Returns: the score.
double linear_score(const std::vector<double>& weights, const std::vector<double>& values, double intercept) {
  require_same_length(weights.size(), values.size(), "weights and values");
  double s = intercept;
  for (std::size_t i = 0; i < weights.size(); ++i) s = rt::fma(weights[i], values[i], s);
  return s;
}

// Maps x linearly from [lo, hi] to [0, 1], clamped at both ends. A range of no width (hi = lo) is
// refused.
// Returns: the normalised value in [0, 1].
double normalize_score(double x, double lo, double hi) {
  const double width = hi - lo;
  if (width == 0) fail("range hi - lo must not be empty, got hi = lo = " + num::format_float64(lo));
  double q = (x - lo) / width;
  q = rt::min(q, 1.0);
  return q < 0 ? 0.0 : q;
}

const Module& module() {
  static const Module m{"scoring", {
      fn("sigmoid", &sigmoid_direct),
      fn("logit", &logit),
      fn("log_odds_to_score", &log_odds_to_score),
      fn("score_to_log_odds", &score_to_log_odds, 600.0, 20.0),
      fn("woe", &woe),
      fn("iv", &iv),
      fn("gini_coefficient", &gini_coefficient),
      fn("ks_statistic", &ks_statistic),
      fn("score_band", &score_band),
      fn("linear_score", &linear_score),
      fn("normalize_score", &normalize_score),
  }};
  return m;
}

}  // namespace vorn::lib::scoring
