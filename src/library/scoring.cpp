// Module scoring: scorecard arithmetic. Labels above 0.5 are positive; the
// score scale is a base score at even odds and the points to double the
// odds (600 and 20 unless given).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::scoring {

namespace {

constexpr double kLn2 = 0.6931471805599453;

bool positive(double label) { return label > 0.5; }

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

double sigmoid_direct(double x) { return 1 / (1 + rt::exp(-x)); }

double logit(double p) {
  const double q = rt::min(rt::max(p, 1e-15), 0.999999999999999);
  return rt::ln(q / (1 - q));
}

double log_odds_to_score(double log_odds, std::optional<double> base, std::optional<double> pdo) {
  if (!pdo) return log_odds * -20 / kLn2 + base.value_or(600.0);
  return (*pdo * log_odds) / -kLn2 + *base;
}

double score_to_log_odds(double score, double base, double pdo) { return (base - score) * kLn2 / pdo; }

// Each share is raised to at least 1e-15; a 0/0 share stays NaN.
double woe(int64_t bin_first, int64_t bin_second, int64_t total_first, int64_t total_second) {
  const double first = rt::max(1e-15, static_cast<double>(bin_first) / static_cast<double>(total_first));
  const double second = rt::max(1e-15, static_cast<double>(bin_second) / static_cast<double>(total_second));
  return rt::ln(second / first);
}

double iv(const std::vector<double>& w, const std::vector<double>& first, const std::vector<double>& second) {
  if (w.empty() || w.size() != first.size() || w.size() != second.size()) return 0.0;
  double s = 0.0;
  for (std::size_t i = 0; i < w.size(); ++i) s = rt::fma(second[i] - first[i], w[i], s);
  return s;
}

double gini_coefficient(const std::vector<double>& labels, const std::vector<double>& scores) {
  if (labels.empty() || labels.size() != scores.size()) return 0.0;
  const std::vector<std::size_t> order = ranked(scores, true);
  double p = 0, n = 0;
  for (double l : labels) (positive(l) ? p : n) += 1;
  if (p < 1 || n < 1) return 0.0;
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

double ks_statistic(const std::vector<double>& labels, const std::vector<double>& scores) {
  if (labels.empty() || labels.size() != scores.size()) return 0.0;
  const std::vector<std::size_t> order = ranked(scores, false);
  double p = 0, n = 0;
  for (double l : labels) (positive(l) ? p : n) += 1;
  if (p < 1 || n < 1) return 0.0;
  double tp = 0, fp = 0, best = 0;
  for (std::size_t i : order) {
    (positive(labels[i]) ? tp : fp) += 1;
    const double gap = std::fabs(tp / p - fp / n);
    if (gap > best) best = gap;
  }
  return best;
}

std::string score_band(double score, const std::vector<double>& limits, const std::vector<std::string>& labels) {
  if (labels.size() <= limits.size()) return "";
  for (std::size_t d = 0; d < limits.size(); ++d)
    if (score <= limits[d]) return labels[d];
  return labels.back();
}

double linear_score(const std::vector<double>& weights, const std::vector<double>& values, double intercept) {
  if (weights.size() != values.size()) return 0.0;
  double s = intercept;
  for (std::size_t i = 0; i < weights.size(); ++i) s = rt::fma(weights[i], values[i], s);
  return s;
}

double normalize_score(double x, double lo, double hi) {
  const double width = hi - lo;
  if (std::fabs(width) < 1e-15) return 0.0;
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
