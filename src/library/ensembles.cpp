// Module ensembles: weighted hard voting, weighted blending and ridge
// stacking over the predictions of several trained models.
//
// Voting and blending read a model-major flat list (model m, sample i at
// m * n_samples + i) and take (n_models, n_samples); stacking reads a
// sample-major list (sample i, model m at i * n_models + m) and takes
// (n_samples, n_models). A shape that does not fit answers the empty list.
// Products of sizes are never formed before they are known to fit the list
// (compared by division), so huge dimensions are a misfit, not a wrap.
//
// Sums of products start at 0.0 and add one fused multiply-add per term in
// model order. The voting tally and the stacking matrices are sized by the
// request: they pass core/guard.h, and their loops are charged to the call.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/dense.h"

namespace vorn::lib::ensembles {

using List = std::vector<double>;
using IntList = std::vector<int64_t>;

namespace {

// rows * cols == len, both at least 1, without forming an overflowing product.
bool shape_fits(std::size_t len, int64_t rows, int64_t cols) {
  if (rows < 1 || cols < 1) return false;
  const uint64_t r = static_cast<uint64_t>(rows), c = static_cast<uint64_t>(cols);
  if (r > len / c) return false;
  return r * c == len;
}

[[noreturn]] void refuse(const char* function, const std::string& what) {
  refuse_invalid(std::string("ensembles.") + function + ": " + what);
}

// Refuses a negative size, and sizes of at least 1 whose product is not the
// list's length; a size of 0 passes (answered as a misfit).
void require_shape(const char* function, std::size_t len, const char* rows_name, int64_t rows,
                   const char* cols_name, int64_t cols) {
  if (rows < 0) refuse(function, std::string(rows_name) + " = " + std::to_string(rows) + " must not be negative");
  if (cols < 0) refuse(function, std::string(cols_name) + " = " + std::to_string(cols) + " must not be negative");
  if (rows >= 1 && cols >= 1 && !shape_fits(len, rows, cols)) {
    const unsigned __int128 want = static_cast<unsigned __int128>(rows) * static_cast<uint64_t>(cols);
    const std::string product =
        want > UINT64_MAX ? " is past 2^64" : " = " + std::to_string(static_cast<uint64_t>(want));
    refuse(function, "predictions has " + std::to_string(len) + " values, " + rows_name + " * " + cols_name +
                         product);
  }
}

void require_length(const char* function, const char* name, std::size_t len, const char* size_name, int64_t size) {
  if (size >= 1 && len != static_cast<uint64_t>(size))
    refuse(function, std::string(name) + " has " + std::to_string(len) + " values, " + size_name + " = " +
                         std::to_string(size));
}

// Weights are one per model, or none for one vote each.
void require_weights(const char* function, const List& weights, int64_t n_models) {
  if (!weights.empty()) require_length(function, "weights", weights.size(), "n_models", n_models);
}

// The weights when they name every model, else one vote each.
List resolve_weights(const List& weights, int64_t n_models) {
  if (weights.size() == static_cast<uint64_t>(n_models)) return weights;
  return List(static_cast<std::size_t>(n_models), 1.0);
}

// Stacking weights: 1e-12 from the diagonal fails, fused, zero factors
// skipped.
constexpr numeric::EliminationPolicy kStackElimination{1e-12, numeric::PivotScan::kFromDiagonal,
                                                       numeric::SmallPivot::kFail, true, true};

// Solves the row-major m x m system a x = b; empty when a pivot candidate is
// below 1e-12.
List solve_flat_system(const List& a, const List& b, std::size_t m) {
  List w(m * (m + 1));
  for (std::size_t i = 0; i < m; ++i) {
    std::copy(a.begin() + static_cast<std::ptrdiff_t>(i * m), a.begin() + static_cast<std::ptrdiff_t>(i * m + m),
              w.begin() + static_cast<std::ptrdiff_t>(i * (m + 1)));
    w[i * (m + 1) + m] = b[i];
  }
  std::vector<double*> rows = numeric::row_pointers(w, m, m + 1);
  if (!numeric::eliminate(rows, m + 1, kStackElimination)) return {};
  return numeric::back_substitute(rows, numeric::ZeroDiagonal::kDivide, 0.0);
}

}  // namespace

// Weighted hard voting: predictions is a model-major flat list of class labels (model m, sample i
// at m * n_samples + i); each model adds its weight (one vote each unless weights has exactly
// n_models entries, weights empty) to the class it predicts, labels outside 0 .. n_classes-1 are
// skipped, and the class with the largest tally wins, ties to the lower class. A negative size, a
// shape that does not match the list or weights neither empty nor one per model is refused
// (invalid_arguments); a size of 0 answers an empty list.
// Returns: one winning class per sample, in sample order.
IntList voting_classify(const IntList& predictions, int64_t n_models, int64_t n_samples, int64_t n_classes,
                        const List& weights) {
  require_shape("voting_classify", predictions.size(), "n_models", n_models, "n_samples", n_samples);
  if (n_classes < 0)
    refuse("voting_classify", "n_classes = " + std::to_string(n_classes) + " must not be negative");
  require_weights("voting_classify", weights, n_models);
  if (n_classes < 1 || !shape_fits(predictions.size(), n_models, n_samples)) return {};
  const auto classes = static_cast<uint64_t>(n_classes);
  guard::check_allocation(classes, sizeof(double));
  // Each sample clears and scans the tally and reads one label per model.
  guard::charge(guard::saturating_product(static_cast<uint64_t>(n_samples), classes), guard::kOp);
  guard::charge(predictions.size(), guard::kOp);
  const List w = resolve_weights(weights, n_models);
  const auto models = static_cast<std::size_t>(n_models), samples = static_cast<std::size_t>(n_samples);
  // Paid above; the tally is made cleared a block at a time (the first
  // sample's clear) and each class scanned reports as it ends, so that the
  // CPU backstop looks while a long tally runs.
  List tally;
  tally.reserve(classes);
  while (tally.size() < classes) {
    const std::size_t block = std::min<std::size_t>(classes - tally.size(), guard::kChargeBatch);
    tally.resize(tally.size() + block, 0.0);
    guard::settle_paid(block * guard::kOp);
  }
  IntList out;
  out.reserve(samples);
  guard::PaidPasses scanned(guard::kOp);
  for (std::size_t i = 0; i < samples; ++i) {
    if (i > 0)
      for (double& t : tally) t = 0.0;
    for (std::size_t m = 0; m < models; ++m) {
      const int64_t label = predictions[m * samples + i];
      if (label < 0 || label >= n_classes) continue;
      double& t = tally[static_cast<std::size_t>(label)];
      t = w[m] + t;
    }
    std::size_t best = 0;
    for (std::size_t k = 1; k < classes; ++k, scanned.pass())
      if (tally[k] > tally[best]) best = k;
    out.push_back(static_cast<int64_t>(best));
  }
  return out;
}

// Weighted average of regression predictions: predictions is model-major (model m, sample i at m *
// n_samples + i); weights (one each when empty, else one per model) are normalised to sum 1, and
// a weight sum below 1e-12 in magnitude falls back to equal weights. A negative size, a shape that
// does not match the list or weights neither empty nor one per model is refused
// (invalid_arguments); a size of 0 answers an empty list.
// Returns: one blended prediction per sample, in sample order.
List blend_regression(const List& predictions, int64_t n_models, int64_t n_samples, const List& weights) {
  require_shape("blend_regression", predictions.size(), "n_models", n_models, "n_samples", n_samples);
  require_weights("blend_regression", weights, n_models);
  if (!shape_fits(predictions.size(), n_models, n_samples)) return {};
  List w = resolve_weights(weights, n_models);
  double s = 0.0;
  for (double v : w) s += v;
  if (std::fabs(s) < 1e-12) {
    for (double& v : w) v = 1.0;
    s = static_cast<double>(n_models);
  }
  for (double& v : w) v /= s;
  const auto models = static_cast<std::size_t>(n_models), samples = static_cast<std::size_t>(n_samples);
  List out(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    double acc = 0.0;
    for (std::size_t m = 0; m < models; ++m) acc = rt::fma(w[m], predictions[m * samples + i], acc);
    out[i] = acc;
  }
  return out;
}

// Fits stacking coefficients by ridge regression of the targets on the model predictions:
// predictions is sample-major (sample i, model m at i * n_models + m), solving (X^T X + lambda I) w
// = X^T y with no intercept and no centring; a negative lambda acts as 0. A negative size, a shape
// that does not match or targets of another length is refused (invalid_arguments); a size of 0 or
// a pivot below 1e-12 (a singular system) answers an empty list.
// Returns: one coefficient per model, in model order.
//
// Ridge regression of the targets on the model columns, no intercept and no
// centring; a negative penalty acts as 0.
List stack_fit_ridge(const List& predictions, int64_t n_samples, int64_t n_models, const List& targets,
                     double ridge_lambda) {
  require_shape("stack_fit_ridge", predictions.size(), "n_samples", n_samples, "n_models", n_models);
  require_length("stack_fit_ridge", "targets", targets.size(), "n_samples", n_samples);
  if (!shape_fits(predictions.size(), n_samples, n_models) || targets.size() != static_cast<uint64_t>(n_samples))
    return {};
  const auto m = static_cast<std::size_t>(n_models), n = static_cast<std::size_t>(n_samples);
  const uint64_t cells = guard::saturating_product(m, m);
  guard::check_allocation(cells, 2 * sizeof(double));
  // The upper triangle per sample; the elimination pays for its columns.
  guard::charge(guard::saturating_product(n, cells / 2 + m), guard::kOp);
  const double lambda = rt::max(0.0, ridge_lambda);
  List a(cells, 0.0), b(m, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double* row = &predictions[i * m];
    for (std::size_t j = 0; j < m; ++j) {
      const double x = row[j];
      b[j] = rt::fma(x, targets[i], b[j]);
      for (std::size_t k = j; k < m; ++k) a[j * m + k] = rt::fma(x, row[k], a[j * m + k]);
    }
  }
  for (std::size_t c = 0; c < m; ++c) {
    for (std::size_t r = c + 1; r < m; ++r) a[r * m + c] = a[c * m + r];
    a[c * m + c] = lambda + a[c * m + c];
  }
  return solve_flat_system(a, b, m);
}

// Applies stacking coefficients: for each sample the sum over models of coefficient * prediction,
// predictions sample-major (sample i, model m at i * n_models + m). A negative size, a shape that
// does not match or coefficients not one per model is refused (invalid_arguments); a size of 0
// answers an empty list.
// Returns: one stacked prediction per sample, in sample order.
List stack_predict(const List& predictions, int64_t n_samples, int64_t n_models, const List& coefficients) {
  require_shape("stack_predict", predictions.size(), "n_samples", n_samples, "n_models", n_models);
  require_length("stack_predict", "coefficients", coefficients.size(), "n_models", n_models);
  if (!shape_fits(predictions.size(), n_samples, n_models) || coefficients.size() != static_cast<uint64_t>(n_models))
    return {};
  const auto m = static_cast<std::size_t>(n_models), n = static_cast<std::size_t>(n_samples);
  List out(n);
  for (std::size_t i = 0; i < n; ++i) {
    double acc = 0.0;
    for (std::size_t j = 0; j < m; ++j) acc = rt::fma(coefficients[j], predictions[i * m + j], acc);
    out[i] = acc;
  }
  return out;
}

const Module& module() {
  static const Module m{"ensembles", {
      fn("voting_classify", &voting_classify),
      fn("blend_regression", &blend_regression),
      fn("stack_fit_ridge", &stack_fit_ridge),
      fn("stack_predict", &stack_predict),
  }};
  return m;
}

}  // namespace vorn::lib::ensembles
