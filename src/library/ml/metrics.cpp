// Module ml.metrics: scores of predictions (first argument) against true
// values (second). Paired lists use their common prefix; a score over no
// positions (an empty list) is refused, zero denominators give 0.0,
// out-of-range labels are skipped.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/rtmath.h"

namespace vorn::lib::ml::metrics {

using List = std::vector<double>;
using IntList = std::vector<int64_t>;

struct PRF1Result {
  double precision = 0;
  double recall = 0;
  double f1 = 0;
};
VORN_RECORD(PRF1Result, precision, recall, f1)

namespace {

std::size_t common(std::size_t a, std::size_t b) { return a < b ? a : b; }

// The common prefix of a score's two lists, refused when it is empty: a mean
// over no positions has no value.
std::size_t scored(const List& y_pred, const List& y_true) {
  if (y_pred.empty()) fail("y_pred is empty: there is nothing to score");
  if (y_true.empty()) fail("y_true is empty: there is nothing to score");
  return common(y_pred.size(), y_true.size());
}

// The nearest whole label, halves up: floor(v + 0.5), held inside the Int
// range before the conversion (so -1.0 and 0.0 stay two labels).
int64_t label_of(double v) {
  constexpr double kLowest = -9223372036854775808.0;  // -2^63
  constexpr double kHighest = 9223372036854774784.0;  // the largest double below 2^63
  double r = std::floor(v + 0.5);
  if (r < kLowest) r = kLowest;
  if (r > kHighest) r = kHighest;
  return rt::to_int64_trunc(r);
}

}  // namespace

// Classification accuracy of Float64 labels: each value is rounded to the
// nearest whole label (halves up, so 2.5 is 3 and -0.6 is -1) and the
// positions whose two labels agree are counted, over the first
// min(len(y_pred), len(y_true)) positions. An empty list is refused.
// Returns: the fraction of matching positions, in [0, 1].
double accuracy(const List& y_pred, const List& y_true) {
  const std::size_t n = scored(y_pred, y_true);
  std::size_t hits = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (label_of(y_pred[i]) == label_of(y_true[i])) ++hits;
  return static_cast<double>(hits) / static_cast<double>(n);
}

// Mean squared error of predictions against true values, over the first
// min(len(y_pred), len(y_true)) positions. An empty list is refused.
// Returns: the mean of (y_pred[i] - y_true[i])^2.
double mse(const List& y_pred, const List& y_true) {
  const std::size_t n = scored(y_pred, y_true);
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = y_pred[i] - y_true[i];
    s = rt::fma(d, d, s);
  }
  return s / static_cast<double>(n);
}

// Root mean squared error: the square root of `ml.metrics.mse` of the same
// lists (common prefix; an empty list is refused).
// Returns: the RMSE, in the units of the values.
double rmse(const List& y_pred, const List& y_true) { return std::sqrt(mse(y_pred, y_true)); }

// Mean absolute error of predictions against true values, over the first
// min(len(y_pred), len(y_true)) positions. An empty list is refused.
// Returns: the mean of |y_pred[i] - y_true[i]|.
double mae(const List& y_pred, const List& y_true) {
  const std::size_t n = scored(y_pred, y_true);
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s = s + std::fabs(y_pred[i] - y_true[i]);
  return s / static_cast<double>(n);
}

// Coefficient of determination R^2 = 1 - SS_res / SS_tot, the total sum of
// squares taken about the mean of `y_true` (the second argument), over the
// common prefix of the two lists. Not clamped: a model worse than the mean
// scores below 0. A constant `y_true` answers 0.0; an empty list is refused.
// Returns: R^2, at most 1.
double r2_score(const List& y_pred, const List& y_true) {
  const std::size_t n = scored(y_pred, y_true);
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum = sum + y_true[i];
  const double mean = sum / static_cast<double>(n);
  double ss_res = 0.0, ss_tot = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double r = y_true[i] - y_pred[i];
    const double t = y_true[i] - mean;
    ss_res = rt::fma(r, r, ss_res);
    ss_tot = rt::fma(t, t, ss_tot);
  }
  if (ss_tot == 0.0) return 0.0;
  return 1 - ss_res / ss_tot;
}

// Confusion matrix of Int labels 0 to n_classes - 1 over the common prefix of
// the two lists; a position with a label outside that range on either side is
// skipped. n_classes = 0 answers []; a negative n_classes is refused.
// Returns: n_classes rows of n_classes counts; entry [t][p] counts positions
// with true label t (row) and predicted label p (column).
std::vector<IntList> confusion_matrix(const IntList& y_pred, const IntList& y_true, int64_t n_classes) {
  argument_checks::require_count("n_classes", n_classes);
  if (n_classes < 1) return {};
  const auto k = static_cast<uint64_t>(n_classes);
  const uint64_t cells = guard::saturating_product(k, k);
  guard::check_allocation(cells, sizeof(int64_t));
  guard::check_result_text(guard::least_list_text(k, guard::least_list_text(k, guard::kLeastIntText)));
  std::vector<IntList> m(k, IntList(k, 0));
  const std::size_t n = common(y_pred.size(), y_true.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int64_t t = y_true[i], p = y_pred[i];
    if (t >= 0 && t < n_classes && p >= 0 && p < n_classes)
      ++m[static_cast<std::size_t>(t)][static_cast<std::size_t>(p)];
  }
  return m;
}

// Precision, recall and F1 of a two-class labelling with 1 the positive and 0
// the negative class, over the common prefix of the two lists; a pair with
// any other label counts nowhere. A zero denominator gives 0.0 for that
// field.
// Returns: {precision: TP / (TP + FP), recall: TP / (TP + FN), f1: their
// harmonic mean}.
PRF1Result precision_recall_f1(const IntList& y_pred, const IntList& y_true) {
  const std::size_t n = common(y_pred.size(), y_true.size());
  uint64_t tp = 0, fp = 0, fn = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int64_t p = y_pred[i], t = y_true[i];
    if (p == 1 && t == 1) ++tp;
    else if (p == 1 && t == 0) ++fp;
    else if (p == 0 && t == 1) ++fn;
  }
  PRF1Result r;
  if (tp + fp > 0) r.precision = static_cast<double>(tp) / static_cast<double>(tp + fp);
  if (tp + fn > 0) r.recall = static_cast<double>(tp) / static_cast<double>(tp + fn);
  if (r.precision + r.recall > 0) r.f1 = ((r.precision + r.precision) * r.recall) / (r.precision + r.recall);
  return r;
}

const Module& module() {
  static const Module m{"ml.metrics",
                        {
                            fn("accuracy", &accuracy),
                            fn("mse", &mse),
                            fn("rmse", &rmse),
                            fn("mae", &mae),
                            fn("r2_score", &r2_score),
                            fn("confusion_matrix", &confusion_matrix),
                            fn("precision_recall_f1", &precision_recall_f1),
                        }};
  return m;
}

}  // namespace vorn::lib::ml::metrics
