// Module ml.naive_bayes: Gaussian naive Bayes over class labels
// 0 .. n_classes-1, and its scores. The fitted model is a plain list the
// caller passes back: one row per class, mean and population standard
// deviation interleaved per feature, every deviation at least 1e-9.
//
// The per-class variance takes two passes (the mean, then the sum of squared
// deviations from it in sample order, each step fused), so features far from
// zero keep their spread instead of cancelling to the floor.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::ml::naive_bayes {

using Vec = std::vector<double>;
using Matrix = std::vector<Vec>;
using Labels = std::vector<int64_t>;
using IntMatrix = std::vector<std::vector<int64_t>>;

namespace {

constexpr double kMinStd = 1e-9;
// -0.5 * ln(2 pi) as the runtime's ln gives it.
constexpr double kLogNorm = -0.9189385333314124;

bool in_range(int64_t label, int64_t n_classes) { return label >= 0 && label < n_classes; }

double log_density(double x, double mean, double std) {
  const double s = std < kMinStd ? kMinStd : std;
  const double d = x - mean;
  return (kLogNorm - rt::ln(s)) - d * d / (s * (s + s));
}

}  // namespace

// Class priors from label counts: the share of `labels` equal to each class
// 0 to n_classes - 1. The shares are taken of all labels, out-of-range ones
// included, so those make the priors sum to less than 1. No labels answer
// zeros; n_classes = 0 answers [], a negative n_classes is refused.
// Returns: n_classes priors, indexed by class.
Vec compute_priors(const Labels& labels, int64_t n_classes) {
  argument_checks::require_count("n_classes", n_classes);
  if (n_classes < 1) return {};
  guard::check_allocation(static_cast<uint64_t>(n_classes), sizeof(double));
  guard::check_result_floats(static_cast<uint64_t>(n_classes));
  Vec priors(static_cast<std::size_t>(n_classes), 0.0);
  for (int64_t l : labels)
    if (in_range(l, n_classes)) priors[static_cast<std::size_t>(l)] += 1.0;
  if (!labels.empty())
    for (double& p : priors) p /= static_cast<double>(labels.size());
  return priors;
}

// Natural log of the normal density at x with this mean and standard
// deviation; a deviation below 1e-9 (zero or negative included) is taken as
// 1e-9.
// Returns: ln N(x; mean, std^2).
double gaussian_log_likelihood(double x, double mean, double std) { return log_density(x, mean, std); }

// Fits Gaussian naive Bayes: per class 0 to n_classes - 1, the mean and the
// population standard deviation (divided by the count, floored at 1e-9) of
// each feature over that class's rows. The width is that of row 0; a
// labelled row shorter than it is refused (the generic failure), labels out
// of range are ignored, and a class with no rows gets mean 0.0 and deviation
// 1e-9. n_classes = 0 answers []; a `labels` list of another length than
// `points`, or a negative n_classes, is refused.
// Returns: the model, one row per class of [mean_0, std_0, mean_1, std_1,
// ...] (two values per feature), for `ml.naive_bayes.gaussian_nb_predict`.
Matrix gaussian_nb_fit(const Matrix& points, const Labels& labels, int64_t n_classes) {
  if (labels.size() != points.size())
    fail("labels has " + num::format_int(static_cast<int64_t>(labels.size())) + " values, points has " +
         num::format_int(static_cast<int64_t>(points.size())) + " rows");
  argument_checks::require_count("n_classes", n_classes);
  if (n_classes < 1) return {};
  const std::size_t f = points.empty() ? 0 : points[0].size();
  const auto nc = static_cast<uint64_t>(n_classes);
  // n_classes rows of 2F values: at least "[]," a row and "0.0," a value.
  guard::check_result_at_least(nc, 3);
  guard::check_result_at_least(guard::saturating_product(nc, 2 * f), 2);
  guard::check_allocation(guard::saturating_product(nc, 2 * f + 4), sizeof(double));
  for (std::size_t i = 0; i < points.size(); ++i)
    if (in_range(labels[i], n_classes) && points[i].size() < f) fail("gaussian_nb_fit: a row is shorter than row 0");
  // The rows checked, n_classes of 2F values at "0.0".
  guard::check_result_text(guard::least_list_text(nc, guard::least_list_text(2 * f, guard::kLeastFloatText)));

  std::vector<uint64_t> counts(static_cast<std::size_t>(nc), 0);
  for (int64_t l : labels)
    if (in_range(l, n_classes)) ++counts[static_cast<std::size_t>(l)];
  Matrix model(static_cast<std::size_t>(nc));
  if (f == 0) return model;
  Matrix sums(static_cast<std::size_t>(nc));
  for (std::size_t c = 0; c < sums.size(); ++c)
    if (counts[c] > 0) sums[c].assign(f, 0.0);
  for (std::size_t i = 0; i < points.size(); ++i)
    if (in_range(labels[i], n_classes))
      for (std::size_t j = 0; j < f; ++j) sums[static_cast<std::size_t>(labels[i])][j] += points[i][j];
  for (std::size_t c = 0; c < sums.size(); ++c)
    for (double& s : sums[c]) s /= static_cast<double>(counts[c]);  // now the means
  Matrix squares(static_cast<std::size_t>(nc));
  for (std::size_t c = 0; c < squares.size(); ++c)
    if (counts[c] > 0) squares[c].assign(f, 0.0);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!in_range(labels[i], n_classes)) continue;
    const auto c = static_cast<std::size_t>(labels[i]);
    for (std::size_t j = 0; j < f; ++j) {
      const double d = points[i][j] - sums[c][j];
      squares[c][j] = rt::fma(d, d, squares[c][j]);
    }
  }
  guard::PaidPasses rows(guard::kScattered);  // uncharged: each row's allocation only lets the clock be read
  for (std::size_t c = 0; c < model.size(); ++c, rows.pass()) {
    Vec& row = model[c];
    row.reserve(2 * f);
    for (std::size_t j = 0; j < f; ++j) {
      if (counts[c] == 0) {
        row.push_back(0.0);
        row.push_back(kMinStd);
        continue;
      }
      double sd = std::sqrt(squares[c][j] / static_cast<double>(counts[c]));
      if (sd < kMinStd) sd = kMinStd;
      row.push_back(sums[c][j]);
      row.push_back(sd);
    }
  }
  return model;
}

namespace {

// The shortest model row, which bounds the samples a model can score.
std::size_t shortest_row(const Matrix& model) {
  std::size_t m = SIZE_MAX;
  for (const Vec& row : model) m = std::min(m, row.size());
  return m;
}

// Class 0 is a real class, so a sample that cannot be scored is refused
// rather than labelled 0.
void check_model(const Matrix& model, const Vec& priors) {
  if (model.empty()) fail("the model has no class");
  if (priors.size() < model.size()) {
    fail("fewer priors than classes: priors has " + num::format_int(static_cast<int64_t>(priors.size())) +
         " values, the model " + num::format_int(static_cast<int64_t>(model.size())) + " classes");
  }
}

int64_t predict_with(const Matrix& model, std::size_t shortest, const Vec& priors, const Vec& sample) {
  const std::size_t k = model.size();
  if (shortest / 2 < sample.size()) fail("a sample has more features than the shortest model row");
  // A log density is a ln of the runtime and a few flops: about 10 ns.
  guard::charge(k, guard::kFormula * (sample.size() + 1));
  double best = -1e308;
  int64_t winner = 0;
  for (std::size_t c = 0; c < k; ++c) {
    double score = priors[c] > 0.0 ? rt::ln(priors[c]) : -1e308;
    for (std::size_t j = 0; j < sample.size(); ++j)
      score += log_density(sample[j], model[c][2 * j], model[c][2 * j + 1]);
    if (score > best) {
      best = score;
      winner = static_cast<int64_t>(c);
    }
  }
  if (!(best > -1e308)) {
    std::size_t positive = 0;
    for (std::size_t c = 0; c < k; ++c) positive += priors[c] > 0.0 ? 1 : 0;
    if (positive == 0) {
      fail("no class scores above -1e308: priors must hold a value above 0 for some class, and each of the " +
           num::format_int(static_cast<int64_t>(k)) + " is at or below 0 (priors[0] = " +
           num::format_float64(priors[0]) + ")");
    }
    fail("no class scores above -1e308: the sample is beyond every class");
  }
  return winner;
}

}  // namespace

// Classifies one sample with a model from `ml.naive_bayes.gaussian_nb_fit`:
// the class with the largest log posterior ln(prior) + sum of the features'
// Gaussian log densities (a zero prior scores -1e308); ties go to the lower
// class. A sample shorter than the model reads only its own features. An
// empty model, fewer priors than classes, a sample with more features than
// the shortest model row, or no class scoring above -1e308 (every prior at or
// below 0, or a sample too far from every class) is refused with the generic
// failure: class 0 is a real class, so answering it would name a winner that
// was never scored.
// Returns: the predicted class index.
int64_t gaussian_nb_predict(const Matrix& model, const Vec& priors, const Vec& sample) {
  check_model(model, priors);
  return predict_with(model, shortest_row(model), priors, sample);
}

// `ml.naive_bayes.gaussian_nb_predict` for each row of `samples` with the
// same model and priors; a row it cannot score refuses the whole call, as
// there (no samples answer []).
// Returns: one predicted class index per sample, in order.
Labels gaussian_nb_predict_batch(const Matrix& model, const Vec& priors, const Matrix& samples) {
  if (samples.empty()) return {};
  check_model(model, priors);
  const std::size_t shortest = shortest_row(model);
  Labels out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) out[i] = predict_with(model, shortest, priors, samples[i]);
  return out;
}

// Classification accuracy of Int labels: the share of positions where the
// two lists agree, over the first min(len(y_pred), len(y_true)) positions.
// An empty list is refused: there is nothing to score.
// Returns: the fraction of matching positions, in [0, 1].
double accuracy(const Labels& y_pred, const Labels& y_true) {
  if (y_pred.empty()) fail("y_pred is empty: there is nothing to score");
  if (y_true.empty()) fail("y_true is empty: there is nothing to score");
  const std::size_t n = std::min(y_pred.size(), y_true.size());
  std::size_t hits = 0;
  for (std::size_t i = 0; i < n; ++i) hits += y_pred[i] == y_true[i];
  return static_cast<double>(hits) / static_cast<double>(n);
}

// Confusion matrix of Int labels 0 to n_classes - 1 over the common prefix of
// the two lists; a position with a label outside that range on either side is
// skipped. n_classes = 0 answers []; a negative n_classes is refused.
// Returns: n_classes rows of n_classes counts; entry [t][p] counts positions
// with true label t (row) and predicted label p (column).
IntMatrix confusion_matrix(const Labels& y_pred, const Labels& y_true, int64_t n_classes) {
  argument_checks::require_count("n_classes", n_classes);
  if (n_classes < 1) return {};
  const auto nc = static_cast<uint64_t>(n_classes);
  guard::check_result_text(guard::least_list_text(nc, guard::least_list_text(nc, guard::kLeastIntText)));
  guard::check_allocation(guard::saturating_product(nc, nc + 3), sizeof(int64_t));
  IntMatrix m(static_cast<std::size_t>(nc), std::vector<int64_t>(static_cast<std::size_t>(nc), 0));
  const std::size_t n = std::min(y_pred.size(), y_true.size());
  for (std::size_t i = 0; i < n; ++i)
    if (in_range(y_true[i], n_classes) && in_range(y_pred[i], n_classes))
      ++m[static_cast<std::size_t>(y_true[i])][static_cast<std::size_t>(y_pred[i])];
  return m;
}

// Precision, recall and F1 of one class against all others (one-vs-rest),
// over the common prefix of the two lists. A zero denominator gives 0.0.
// Returns: [precision, recall, f1] for `target_class`.
Vec precision_recall(const Labels& y_pred, const Labels& y_true, int64_t target_class) {
  const std::size_t n = std::min(y_pred.size(), y_true.size());
  uint64_t tp = 0, fp = 0, fn = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const bool p = y_pred[i] == target_class, t = y_true[i] == target_class;
    tp += p && t;
    fp += p && !t;
    fn += !p && t;
  }
  const double precision = tp + fp > 0 ? static_cast<double>(tp) / static_cast<double>(tp + fp) : 0.0;
  const double recall = tp + fn > 0 ? static_cast<double>(tp) / static_cast<double>(tp + fn) : 0.0;
  const double f1 = precision + recall > 0 ? ((precision + precision) * recall) / (precision + recall) : 0.0;
  return {precision, recall, f1};
}

const Module& module() {
  static const Module m{"ml.naive_bayes",
                        {
                            fn("compute_priors", &compute_priors),
                            fn("gaussian_log_likelihood", &gaussian_log_likelihood),
                            fn("gaussian_nb_fit", &gaussian_nb_fit),
                            fn("gaussian_nb_predict", &gaussian_nb_predict),
                            fn("gaussian_nb_predict_batch", &gaussian_nb_predict_batch),
                            fn("accuracy", &accuracy),
                            fn("confusion_matrix", &confusion_matrix),
                            fn("precision_recall", &precision_recall),
                        }};
  return m;
}

}  // namespace vorn::lib::ml::naive_bayes
