// Module ml.random_forest: bagged regression stumps over plain lists, fitted
// afresh on every call. Every draw comes from the process-wide random state
// (core/random_state.h), in the order each function states, two words per
// uniform; a call that fails its checks before its first tree draws nothing.
//
// Invariants:
//   - bootstrap_indices makes n_draws index draws (also for n_samples <= 0,
//     every entry then 0) and feature_subsample min(max_features, n_features)
//     draws; on the wire both refuse past 1,000,000 rather than answer fewer.
//     A forest prediction fits min(n_trees, 10,000) trees, each one
//     bootstrap of min(n, 1,000,000) draws and then one feature subset.
//   - A stump fit does not depend on the query point, so oob_score fits each
//     tree once and evaluates it at every out-of-bag row; the answers are the
//     ones a fit per row would give.
//   - The work a call will do is known before its first draw and is paid
//     then: beyond the call's work budget it fails before drawing anything.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/random_state.h"
#include "core/work_meter.h"
#include "numeric/descriptive.h"
#include "core/rtmath.h"

namespace vorn::lib::ml::random_forest {

using List = std::vector<double>;
using IntList = std::vector<int64_t>;
using Rows = std::vector<std::vector<double>>;

namespace {

constexpr int64_t kMaxDraws = 1000000;
constexpr int64_t kMaxTrees = 10000;

double sse_of(const List& values) {
  if (values.empty()) return 0.0;
  return numeric::squared_deviations_fma(values, numeric::mean(values));
}

// A training set: rows (pointers into the caller's matrix, repeats allowed)
// and its whole target list.
struct Sample {
  std::vector<const List*> rows;
  List y;
};

// A fitted stump: invalid answers 0.0 everywhere; without a split it answers
// the mean of all targets.
struct Stump {
  bool valid = false;
  std::size_t d = 0;
  bool split = false;
  std::size_t feature = 0;
  double threshold = 0.0;
  double below = 0.0;  // mean of the left targets (x <= threshold), or of all without a split
  double above = 0.0;
};

// Mean and sum of squared deviations of the targets of the rows on one side
// of the threshold, in row order.
struct Side {
  std::size_t count = 0;
  double mean = 0.0;
  double sse = 0.0;
};

void split_sides(const Sample& s, std::size_t n, std::size_t f, double t, Side& left, Side& right) {
  double sl = 0.0, sr = 0.0;
  left = right = Side{};
  for (std::size_t r = 0; r < n; ++r) {
    if ((*s.rows[r])[f] <= t) {
      sl = sl + s.y[r];
      ++left.count;
    } else {
      sr = sr + s.y[r];
      ++right.count;
    }
  }
  if (left.count) left.mean = sl / static_cast<double>(left.count);
  if (right.count) right.mean = sr / static_cast<double>(right.count);
  for (std::size_t r = 0; r < n; ++r) {
    const double v = s.y[r];
    if ((*s.rows[r])[f] <= t)
      left.sse = rt::fma(v - left.mean, v - left.mean, left.sse);
    else
      right.sse = rt::fma(v - right.mean, v - right.mean, right.sse);
  }
}

Stump fit_stump(const Sample& s, const IntList& features) {
  Stump st;
  const std::size_t n = s.rows.size();
  if (n == 0 || s.y.size() < n) return st;
  const std::size_t d = s.rows[0]->size();
  for (std::size_t r = 0; r < n; ++r) {
    if (s.rows[r]->size() < d || !std::isfinite(s.y[r])) return st;
  }
  for (int64_t f : features)
    if (f < 0 || static_cast<uint64_t>(f) >= d) return st;
  st.valid = true;
  st.d = d;
  const double parent = sse_of(s.y);
  double best_gain = -1.0;
  Side left, right;
  for (int64_t fi : features) {
    const auto f = static_cast<std::size_t>(fi);
    double lo = (*s.rows[0])[f], hi = lo;
    for (std::size_t r = 1; r < n; ++r) {
      const double v = (*s.rows[r])[f];
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    const double range = hi - lo;
    if (range < 1e-12) continue;
    for (int q = 1; q <= 5; ++q) {
      const double t = rt::fma(range, static_cast<double>(q) / 6.0, lo);
      split_sides(s, n, f, t, left, right);
      if (left.count == 0 || right.count == 0) continue;
      const double gain = (parent - left.sse) - right.sse;
      if (gain > best_gain) {
        best_gain = gain;
        st.split = true;
        st.feature = f;
        st.threshold = t;
        st.below = left.mean;
        st.above = right.mean;
      }
    }
  }
  if (best_gain < 0) {
    st.split = false;
    st.below = numeric::mean(s.y);
  }
  return st;
}

double evaluate(const Stump& st, const List& x) {
  if (!st.valid || x.size() < st.d) return 0.0;
  if (!st.split) return st.below;
  return x[st.feature] <= st.threshold ? st.below : st.above;
}

// Steps of one visit of a row through its own pointer, the rows (of d
// values) `rows` in all: a pointer and then the row, each a miss once they
// outgrow the caches (one feature, measured beside the yardstick: 5-14 ns a
// visit up to 50,000 rows, 16-23 ns at 100,000, 35-39 ns from 200,000 to
// 1,000,000, 50 ns at 2,000,000).
uint64_t visit_steps(uint64_t rows, uint64_t d) {
  const uint64_t bytes = guard::saturating_product(rows, guard::saturating_product(d, sizeof(double)) + 40);
  if (bytes <= (uint64_t{1} << 22)) return guard::kFormula;
  if (bytes <= (uint64_t{1} << 23)) return 24;
  return bytes <= (uint64_t{1} << 26) ? 40 : 48;
}

// Steps of one stump fit over n rows with k candidate features: a range
// pass and five two-pass splits per feature, and four passes besides, each
// a visit of every row.
uint64_t stump_work(uint64_t n, uint64_t k, uint64_t visit) {
  return guard::saturating_product(guard::saturating_product(n, guard::saturating_product(k, 12) + 4), visit);
}

uint64_t add(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// Length of the list feature_subsample(m, max_features) returns.
uint64_t subset_size(int64_t n_features, int64_t max_features) {
  const int64_t m = n_features < kMaxDraws ? n_features : kMaxDraws;
  const int64_t k = max_features < m ? max_features : m;
  return k < 1 ? 0 : static_cast<uint64_t>(k);
}

// Steps of one tree of a forest over n rows of width d (a bootstrap draw
// and its copies a row, the feature pool and its draws, the fit).
uint64_t tree_work(uint64_t n, uint64_t d, int64_t max_features) {
  const uint64_t drawn = n < kMaxDraws ? n : kMaxDraws;
  const uint64_t k = subset_size(static_cast<int64_t>(d), max_features);
  const uint64_t pool = d < kMaxDraws ? d : kMaxDraws;
  return add(add(drawn * guard::kFormula, (pool + k) * guard::kFormula), stump_work(drawn, k, visit_steps(n, d)));
}

Sample bootstrap_sample(const Rows& x_train, const List& y_train, const IntList& idx) {
  Sample s;
  s.rows.reserve(idx.size());
  s.y.reserve(idx.size());
  for (int64_t i : idx) {
    s.rows.push_back(&x_train[static_cast<std::size_t>(i)]);
    s.y.push_back(y_train[static_cast<std::size_t>(i)]);
  }
  return s;
}

[[noreturn]] void refuse_here(const char* function, const std::string& what) {
  refuse_invalid(std::string("ml.random_forest.") + function + ": " + what);
}

void require_count(const char* function, const char* name, int64_t v) {
  if (v < 0) refuse_here(function, std::string(name) + " = " + std::to_string(v) + " must not be negative");
}

// Training rows to fit on: at least one row, a target for each.
void require_training(const char* function, const Rows& x_train, const List& y_train) {
  if (x_train.empty()) refuse_here(function, "x_train has no rows");
  if (y_train.size() < x_train.size())
    refuse_here(function, "y_train has " + std::to_string(y_train.size()) + " values, fewer than the " +
                              std::to_string(x_train.size()) + " rows of x_train");
}

// A query point with a value for every feature of row 0.
void require_query(const char* function, const char* name, const List& x, const Rows& x_train) {
  if (x.size() < x_train[0].size())
    refuse_here(function, std::string(name) + " has " + std::to_string(x.size()) + " values, fewer than the " +
                              std::to_string(x_train[0].size()) + " features of x_train's row 0");
}

}  // namespace

// min(n_draws, 1,000,000) draws with replacement from 0 to n_samples - 1, the
// forests' bootstrap.
IntList bootstrap_indices(int64_t n_samples, int64_t n_draws) {
  if (n_draws < 1) return {};
  const int64_t m = n_draws < kMaxDraws ? n_draws : kMaxDraws;
  IntList out(static_cast<std::size_t>(m));
  for (int64_t& v : out) v = random::random_index_below(n_samples);
  return out;
}

// The forests' feature subset: a partial Fisher-Yates shuffle of the pool 0 to
// min(n_features, 1,000,000) - 1.
IntList feature_subsample(int64_t n_features, int64_t max_features) {
  const int64_t m = n_features < kMaxDraws ? n_features : kMaxDraws;
  const int64_t k = max_features < m ? max_features : m;
  if (k < 1) return {};
  IntList pool(static_cast<std::size_t>(m));
  for (int64_t i = 0; i < m; ++i) pool[static_cast<std::size_t>(i)] = i;
  for (int64_t i = 0; i < k; ++i) {
    const double u = random::random_uniform();
    int64_t j = i + static_cast<int64_t>(u * static_cast<double>(m - i));
    if (j >= m) j = m - 1;
    std::swap(pool[static_cast<std::size_t>(i)], pool[static_cast<std::size_t>(j)]);
  }
  pool.resize(static_cast<std::size_t>(k));
  return pool;
}

// Bootstrap sample of row indices: n_draws independent draws with replacement from 0 to
// n_samples - 1, taken from the process's random stream, which no argument seeds, so results vary
// from call to call. A negative n_samples or n_draws is refused (invalid_arguments); n_samples 0
// gives zeros; n_draws 0 answers []. More than 1,000,000 draws
// are refused with the generic failure before any is drawn (a shorter sample is not the one asked
// for).
// Returns: the 0-based indices in draw order.
IntList bootstrap_indices_wire(int64_t n_samples, int64_t n_draws) {
  require_count("bootstrap_indices", "n_samples", n_samples);
  require_count("bootstrap_indices", "n_draws", n_draws);
  if (n_draws > kMaxDraws) fail("bootstrap_indices: n_draws above 1,000,000");
  return bootstrap_indices(n_samples, n_draws);
}

// Random subset of feature indices without replacement (a partial Fisher-Yates shuffle of 0 to
// n_features - 1) of size min(max_features, n_features), drawn from the process's random stream,
// which no argument seeds, so results vary from call to call. A negative size is refused
// (invalid_arguments); a size of 0 answers []. More than
// 1,000,000 features are refused with the generic failure before any draw (a pool cut short would
// never draw the features past it).
// Returns: distinct 0-based feature indices in draw order.
IntList feature_subsample_wire(int64_t n_features, int64_t max_features) {
  require_count("feature_subsample", "n_features", n_features);
  require_count("feature_subsample", "max_features", max_features);
  if (n_features > kMaxDraws) fail("feature_subsample: n_features above 1,000,000");
  return feature_subsample(n_features, max_features);
}

// Fits one regression stump (a single split) on all of `x_train` / `y_train`
// and evaluates it at `x`. For each feature in `feature_indices` five
// thresholds at 1/6 to 5/6 of that feature's range are tried and the split
// with the largest drop in squared error wins (rows with x <= threshold go
// left); with no useful split the stump answers the mean target. No rows,
// fewer targets than rows or an `x` shorter than row 0 is refused
// (invalid_arguments); a row shorter than row 0, a non-finite target or a
// feature index out of range answers 0.0.
// Returns: the stump's prediction: the mean target of the side `x` falls on.
double tree_predict_simple(const Rows& x_train, const List& y_train, const List& x, const IntList& feature_indices) {
  require_training("tree_predict_simple", x_train, y_train);
  require_query("tree_predict_simple", "x", x, x_train);
  const uint64_t n = x_train.size();
  guard::charge(stump_work(n, feature_indices.size(), visit_steps(n, n == 0 ? 0 : x_train[0].size())));
  Sample s;
  s.rows.reserve(x_train.size());
  for (const List& row : x_train) s.rows.push_back(&row);
  s.y = y_train;
  return evaluate(fit_stump(s, feature_indices), x);
}

namespace {

// One forest prediction; the caller has checked n >= 1, len(y) >= n and
// spent the work.
double forest_predict(const Rows& x_train, const List& y_train, const List& x, int64_t trees, int64_t max_features) {
  const auto n = static_cast<int64_t>(x_train.size());
  const auto d = static_cast<int64_t>(x_train[0].size());
  double sum = 0.0;
  for (int64_t t = 0; t < trees; ++t) {
    const IntList idx = bootstrap_indices(n, n);
    const Sample s = bootstrap_sample(x_train, y_train, idx);
    const IntList feats = feature_subsample(d, max_features);
    sum = sum + evaluate(fit_stump(s, feats), x);
  }
  return sum / static_cast<double>(trees);
}

bool forest_usable(const Rows& x_train, const List& y_train) {
  return !x_train.empty() && y_train.size() >= x_train.size();
}

int64_t tree_count(int64_t n_trees) { return n_trees < kMaxTrees ? n_trees : kMaxTrees; }

// No tree means no forest: its prediction would read as a real 0.0.
void check_trees(int64_t n_trees) {
  if (n_trees < 1) fail("n_trees must be at least 1");
}

uint64_t forest_work(const Rows& x_train, int64_t trees, int64_t max_features) {
  return guard::saturating_product(static_cast<uint64_t>(trees),
                                   tree_work(x_train.size(), x_train[0].size(), max_features));
}

List predict_rows(const Rows& x_train, const List& y_train, const Rows& x_query, int64_t trees, int64_t max_features) {
  List out(x_query.size(), 0.0);
  if (trees < 1) return out;
  for (std::size_t i = 0; i < x_query.size(); ++i)
    out[i] = forest_predict(x_train, y_train, x_query[i], trees, max_features);
  return out;
}

double mean_squared_gap(const List& y, const List& p, std::size_t n) {
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s = rt::fma(y[i] - p[i], y[i] - p[i], s);
  return s / static_cast<double>(n);
}

}  // namespace

// Random-forest regression of one point, refitted on every call: each of
// min(n_trees, 10,000) trees is a stump (as
// `ml.random_forest.tree_predict_simple`) fitted on a bootstrap sample of the
// rows with `max_features` features drawn at random, and the trees' predictions
// are averaged. The draws come from the process's random stream, which no
// argument seeds, so results vary from call to call. No rows, fewer targets
// than rows, an `x` shorter than row 0 or a negative max_features is refused
// (invalid_arguments). n_trees < 1 grows no forest to average and is refused
// with the generic failure before any draw.
// Returns: the mean prediction of the trees at `x`.
double random_forest_predict(const Rows& x_train, const List& y_train, const List& x, int64_t n_trees,
                             int64_t max_features) {
  check_trees(n_trees);
  require_count("random_forest_predict", "max_features", max_features);
  require_training("random_forest_predict", x_train, y_train);
  require_query("random_forest_predict", "x", x, x_train);
  const int64_t trees = tree_count(n_trees);
  guard::charge(forest_work(x_train, trees, max_features));
  return forest_predict(x_train, y_train, x, trees, max_features);
}

// `ml.random_forest.random_forest_predict` for each row of `x_query`, every
// query fitting its own fresh forest from the process's random stream (no
// seed). No queries answer []; otherwise n_trees < 1 is refused as there, and
// no rows, fewer targets than rows, a query row shorter than row 0 or a
// negative max_features (invalid_arguments).
// Returns: one prediction per query row, in order.
List random_forest_predict_batch(const Rows& x_train, const List& y_train, const Rows& x_query, int64_t n_trees,
                                 int64_t max_features) {
  if (x_query.empty()) return {};
  check_trees(n_trees);
  require_count("random_forest_predict_batch", "max_features", max_features);
  require_training("random_forest_predict_batch", x_train, y_train);
  for (const List& q : x_query) require_query("random_forest_predict_batch", "a row of x_query", q, x_train);
  const int64_t trees = tree_count(n_trees);
  guard::charge(x_query.size(), forest_work(x_train, trees, max_features));
  return predict_rows(x_train, y_train, x_query, trees, max_features);
}

// Out-of-bag R^2 of a random forest of min(n_trees, 10,000) stumps: each row is
// predicted by the mean of the trees whose bootstrap sample left it out, and
// R^2 = 1 - SS_res / SS_tot is taken over the rows that got a prediction
// (SS_tot about the mean of all targets). Draws come from the process's random
// stream, which no argument seeds, so results vary from call to call. No rows,
// fewer targets than rows or a negative max_features is refused
// (invalid_arguments); no out-of-bag row or SS_tot below 1e-15 answers 0.0;
// n_trees < 1 is refused with the generic failure before any draw.
// Returns: the out-of-bag R^2 (can be negative).
double oob_score(const Rows& x_train, const List& y_train, int64_t n_trees, int64_t max_features) {
  check_trees(n_trees);
  require_count("oob_score", "max_features", max_features);
  require_training("oob_score", x_train, y_train);
  const std::size_t n = x_train.size();
  const int64_t trees = tree_count(n_trees);
  const uint64_t per_tree = add(tree_work(n, x_train[0].size(), max_features), n);
  guard::charge(trees, per_tree);
  guard::PaidPasses paid(per_tree);
  const auto d = static_cast<int64_t>(x_train[0].size());
  List oob_sum(n, 0.0);
  std::vector<uint64_t> oob_count(n, 0);
  std::vector<bool> in_bag(n);
  for (int64_t t = 0; t < trees; ++t) {
    if (t > 0) paid.pass();
    const IntList idx = bootstrap_indices(static_cast<int64_t>(n), static_cast<int64_t>(n));
    in_bag.assign(n, false);
    for (int64_t i : idx) in_bag[static_cast<std::size_t>(i)] = true;
    const Sample s = bootstrap_sample(x_train, y_train, idx);
    const IntList feats = feature_subsample(d, max_features);
    const Stump st = fit_stump(s, feats);
    for (std::size_t pos = 0; pos < n; ++pos) {
      if (in_bag[pos]) continue;
      oob_sum[pos] = oob_sum[pos] + evaluate(st, x_train[pos]);
      ++oob_count[pos];
    }
  }
  const double mean_y = numeric::mean(y_train);
  double ss_res = 0.0, ss_tot = 0.0;
  bool any = false;
  for (std::size_t pos = 0; pos < n; ++pos) {
    if (oob_count[pos] == 0) continue;
    any = true;
    const double pred = oob_sum[pos] / static_cast<double>(oob_count[pos]);
    const double y = y_train[pos];
    ss_res = rt::fma(y - pred, y - pred, ss_res);
    ss_tot = rt::fma(y - mean_y, y - mean_y, ss_tot);
  }
  if (!any || ss_tot < 1e-15) return 0.0;
  return 1 - ss_res / ss_tot;
}

// Permutation-style feature importance: for each feature, the rise in the
// training-set mean squared error of `ml.random_forest.random_forest_predict`
// when that feature's column is shifted by one row (row i takes row i + 1's
// value, cyclically) instead of shuffled. Every prediction fits a fresh forest
// from the process's random stream (no seed), so the figures are noisy and can
// be negative. A negative max_features is refused (invalid_arguments); no rows,
// fewer targets than rows or a row shorter than row 0 answer []; n_trees < 1 is
// refused with the generic failure before any draw.
// Returns: one importance per feature of row 0, in feature order.
List feature_importance_rf(const Rows& x_train, const List& y_train, int64_t n_trees, int64_t max_features) {
  check_trees(n_trees);
  require_count("feature_importance_rf", "max_features", max_features);
  if (!forest_usable(x_train, y_train)) return {};
  const std::size_t n = x_train.size(), d = x_train[0].size();
  for (const List& row : x_train)
    if (row.size() < d) return {};
  const int64_t trees = tree_count(n_trees);
  guard::check_allocation(guard::saturating_product(n, d), sizeof(double));
  if (trees >= 1) {
    const uint64_t batch = guard::saturating_product(n, forest_work(x_train, trees, max_features));
    guard::charge(d + 1, batch);
  }
  const List base = predict_rows(x_train, y_train, x_train, trees, max_features);
  const double base_mse = mean_squared_gap(y_train, base, n);
  if (d < 1) return {};
  Rows rotated(n);
  for (std::size_t i = 0; i < n; ++i) rotated[i].assign(x_train[i].begin(), x_train[i].begin() + static_cast<std::ptrdiff_t>(d));
  List importance(d);
  for (std::size_t j = 0; j < d; ++j) {
    for (std::size_t i = 0; i < n; ++i) rotated[i][j] = x_train[(i + 1) % n][j];
    const List perm = predict_rows(x_train, y_train, rotated, trees, max_features);
    importance[j] = mean_squared_gap(y_train, perm, n) - base_mse;
    for (std::size_t i = 0; i < n; ++i) rotated[i][j] = x_train[i][j];
  }
  return importance;
}

// Spread of an ensemble's predictions: `predictions` holds one row per model
// and one column per sample (the width of row 0; shorter rows miss their
// last columns), and each column's population variance (divided by the count)
// is taken over the models. A column with fewer than 2 values gives 0.0; no
// rows or an empty row 0 answer [].
// Returns: one variance per column of row 0, in column order.
List bagging_variance(const Rows& predictions) {
  if (predictions.empty() || predictions[0].empty()) return {};
  const std::size_t cols = predictions[0].size();
  // Column by column in row order, rows too short for a column skipped; the
  // sums run over the rows once each, so the work is the element count.
  List sum(cols, 0.0), mean(cols, 0.0), sse(cols, 0.0);
  std::vector<uint64_t> count(cols, 0);
  for (const List& row : predictions) {
    const std::size_t m = row.size() < cols ? row.size() : cols;
    for (std::size_t c = 0; c < m; ++c) {
      sum[c] = sum[c] + row[c];
      ++count[c];
    }
  }
  for (std::size_t c = 0; c < cols; ++c)
    if (count[c]) mean[c] = sum[c] / static_cast<double>(count[c]);
  for (const List& row : predictions) {
    const std::size_t m = row.size() < cols ? row.size() : cols;
    for (std::size_t c = 0; c < m; ++c) sse[c] = rt::fma(row[c] - mean[c], row[c] - mean[c], sse[c]);
  }
  List out(cols, 0.0);
  for (std::size_t c = 0; c < cols; ++c)
    if (count[c] >= 2) out[c] = sse[c] / static_cast<double>(count[c]);
  return out;
}

const Module& module() {
  static const Module m{"ml.random_forest",
                        {
                            fn("bootstrap_indices", &bootstrap_indices_wire),
                            fn("feature_subsample", &feature_subsample_wire),
                            fn("tree_predict_simple", &tree_predict_simple),
                            fn("random_forest_predict", &random_forest_predict),
                            fn("random_forest_predict_batch", &random_forest_predict_batch),
                            fn("oob_score", &oob_score),
                            fn("feature_importance_rf", &feature_importance_rf),
                            fn("bagging_variance", &bagging_variance),
                        }};
  return m;
}

}  // namespace vorn::lib::ml::random_forest
