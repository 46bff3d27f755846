// Module gbdt: gradient-boosted regression trees for squared-error loss. A
// fitted ensemble travels as one GBDTModel record; the module keeps nothing
// between calls.
//
// GBDTModel as gbdt_fit writes it: the five node lists have one length, the
// node count; every tree is a contiguous block of nodes in boosting order,
// numbered in pre-order (a node, its left subtree, its right subtree), so
// children have larger indexes than their parent and a block starts with its
// root. Leaves have feature -1, threshold 0.0 and children -1. Node values
// already carry the learning rate, inner nodes included.
//
// Records come back from callers unchecked but for a negative n_features,
// which is refused. A walk that leaves the node
// lists, reaches an entry a shorter list lacks, or visits more nodes than the
// model holds (a cycle) makes that tree contribute nothing.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/xorshift64.h"

namespace vorn::lib::gbdt {

using List = std::vector<double>;
using IntList = std::vector<int64_t>;

struct GBDTModel {
  int64_t n_features = 0;
  double base_score = 0;
  IntList tree_roots;
  IntList node_feature;
  List node_threshold;
  IntList node_left;
  IntList node_right;
  List node_value;
};
VORN_RECORD(GBDTModel, n_features, base_score, tree_roots, node_feature, node_threshold, node_left, node_right,
            node_value)

namespace {

// Inner steps of one call (node visits, rows scanned, sort steps).
// No node takes fewer bytes of reply text than this ("0,1.5,1,2,0.0," and so on).
constexpr uint64_t kMinNodeText = 12;

// The least text of a model of `trees` roots and `nodes` nodes: the feature
// count at one digit, the base score, the roots, and each node in three
// lists of Int and two of Float64.
uint64_t least_model_text(uint64_t trees, uint64_t nodes) {
  using guard::saturating_product, guard::saturating_sum, guard::least_list_text;
  uint64_t fields = saturating_sum(guard::kLeastIntText + guard::kLeastFloatText,
                                   least_list_text(trees, guard::kLeastIntText));
  fields = saturating_sum(fields, saturating_product(3, least_list_text(nodes, guard::kLeastIntText)));
  fields = saturating_sum(fields, saturating_product(2, least_list_text(nodes, guard::kLeastFloatText)));
  return guard::least_record_text(9, 8, fields);
}

// ---- Prediction ---------------------------------------------------------------

// The leaf value reached from root, or false when the tree contributes
// nothing. A feature index beyond the row goes right, as NaN does. visits
// counts the nodes seen.
bool walk_tree(const GBDTModel& m, int64_t root, std::span<const double> row, double& value, uint64_t& visits) {
  const uint64_t count = m.node_feature.size();
  int64_t i = root;
  for (uint64_t seen = 0;; ++seen) {
    if (i < 0 || static_cast<uint64_t>(i) >= count || seen >= count) return false;
    const auto at = static_cast<std::size_t>(i);
    ++visits;
    const int64_t f = m.node_feature[at];
    if (f < 0) {
      if (at >= m.node_value.size()) return false;
      value = m.node_value[at];
      return true;
    }
    if (at >= m.node_threshold.size() || at >= m.node_left.size() || at >= m.node_right.size()) return false;
    const double t = m.node_threshold[at];
    const bool left = static_cast<uint64_t>(f) < row.size() && t >= row[static_cast<std::size_t>(f)];
    i = left ? m.node_left[at] : m.node_right[at];
  }
}

// base_score plus every tree's contribution, in tree_roots order.
double predict_row(const GBDTModel& m, std::span<const double> row) {
  double sum = m.base_score;
  for (int64_t root : m.tree_roots) {
    double value = 0.0;
    uint64_t visits = 0;
    if (walk_tree(m, root, row, value, visits)) sum += value;
    guard::charge(visits + 1);
  }
  return sum;
}

// ---- Fitting ------------------------------------------------------------------

// Ascending heap sort of keys, every swap applied to the payload too. A child
// replaces its parent only when strictly greater, the right child only when
// strictly greater than the left; the order of equal keys follows from that.
void sift_down_pairs(double* keys, std::size_t* payload, std::size_t a, std::size_t e) {
  while (2 * a < e) {
    std::size_t c = 2 * a + 1;
    if (2 * a + 2 <= e && keys[2 * a + 2] > keys[2 * a + 1]) c = 2 * a + 2;
    if (!(keys[c] > keys[a])) return;
    std::swap(keys[a], keys[c]);
    std::swap(payload[a], payload[c]);
    a = c;
  }
}

void heap_sort_pairs(std::span<double> keys, std::span<std::size_t> payload) {
  const std::size_t n = keys.size();
  if (n < 2) return;
  double* k = keys.data();
  std::size_t* p = payload.data();
  // Paid by the caller; each sift reports as it ends.
  guard::PaidPasses paid(static_cast<uint64_t>(std::bit_width(n)) * guard::kFewOps);
  for (std::size_t a = n / 2; a-- > 0;) {
    sift_down_pairs(k, p, a, n - 1);
    paid.pass();
  }
  for (std::size_t w = n - 1; w >= 1; --w) {
    paid.pass();
    std::swap(k[0], k[w]);
    std::swap(p[0], p[w]);
    sift_down_pairs(k, p, 0, w - 1);
  }
}

// A heap sort's step: a few ns in cache, about 15 ns once its n rows leave it.
uint64_t sort_weight(uint64_t n) { return n > (uint64_t{1} << 18) ? guard::kFormula : guard::kFewOps; }

// 2·n·floor(log2 n) for n >= 2: the price of sorting n rows locally, against
// one pass over all N rows in presorted order.
uint64_t local_sort_cost(uint64_t n) {
  uint64_t cost = 0;
  for (uint64_t v = n;; v >>= 1) {
    cost += 2 * n;
    if (v <= 3) return cost;
  }
}

struct KeyRow {
  double key;
  std::size_t row;
};

struct Split {
  int64_t feature = -1;
  double threshold = 0.0;
  double gain = 0.0;
};

// One call's working state. Rows are indexes into y; the nodes of the tree
// being grown hold their rows as ranges of `rows`.
struct Fit {
  Fit(std::span<const double> x_flat, std::size_t rows, std::size_t features, GBDTModel& m)
      : x(x_flat), n_rows(rows), n_features(features), model(m) {}

  std::span<const double> x;
  std::size_t n_rows = 0;
  std::size_t n_features = 0;
  int64_t max_depth = 0;
  double learning_rate = 0;
  uint64_t min_leaf = 1;
  GBDTModel& model;

  List pred, resid;
  std::vector<std::size_t> order;  // feature j's rows by ascending value at j·N
  std::vector<bool> has_ties;
  std::vector<uint64_t> stamp;
  uint64_t stamp_counter = 0;

  std::vector<std::size_t> rows, scratch_rows;
  List keys, sorted_x, sorted_r;
  std::vector<KeyRow> pairs;

  double at(std::size_t row, std::size_t feature) const { return x[row * n_features + feature]; }
};

void presort(Fit& fit) {
  const std::size_t n = fit.n_rows;
  const std::size_t nf = fit.n_features;
  guard::charge(nf, local_sort_cost(n) * sort_weight(n) + n);
  fit.order.resize(nf * n);
  fit.has_ties.assign(nf, false);
  List keys(n);
  std::vector<std::size_t> payload(n);
  for (std::size_t j = 0; j < nf; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      keys[i] = fit.at(i, j);
      payload[i] = i;
    }
    heap_sort_pairs(keys, payload);
    for (std::size_t i = 0; i < n; ++i) fit.order[j * n + i] = payload[i];
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (!(keys[i] < keys[i + 1])) fit.has_ties[j] = true;
    }
  }
}

// Best single-feature threshold split of rows[begin, end), whose residual sum
// in row order is s. Lower feature, then lower threshold, wins a tie in gain.
Split find_best_split(Fit& fit, std::size_t begin, std::size_t end, double s) {
  const std::size_t n = end - begin;
  const uint64_t min_leaf = fit.min_leaf;
  if (n < 2 || n / 2 < min_leaf || fit.n_features < 1) return {};
  const double nd = static_cast<double>(n);
  const double parent = s * s / nd;
  const uint64_t cost = local_sort_cost(n);
  const bool presorted_ok = cost >= fit.n_rows;
  std::span<const std::size_t> rows(fit.rows.data() + begin, n);
  if (presorted_ok) {
    ++fit.stamp_counter;
    for (std::size_t row : rows) fit.stamp[row] = fit.stamp_counter;
  }
  fit.keys.resize(n);
  fit.sorted_x.resize(n);
  fit.sorted_r.resize(n);
  fit.scratch_rows.resize(n);
  Split best;
  for (std::size_t j = 0; j < fit.n_features; ++j) {
    if (presorted_ok && !fit.has_ties[j]) {
      // A feature without ties has one sorted order, so this visits the
      // rows exactly as the local sort would (each row's stamp read out of
      // order, about 4 ns).
      guard::charge(fit.n_rows * guard::kFewOps + n);
      const std::size_t* block = fit.order.data() + j * fit.n_rows;
      std::size_t c = 0;
      for (std::size_t p = 0; p < fit.n_rows && c < n; ++p) {
        const std::size_t row = block[p];
        if (fit.stamp[row] != fit.stamp_counter) continue;
        fit.sorted_x[c] = fit.at(row, j);
        fit.sorted_r[c] = fit.resid[row];
        ++c;
      }
    } else {
      guard::charge(cost * sort_weight(n) + n * guard::kFewOps);
      if (fit.has_ties[j]) {
        // Equal keys end where the heap sort puts them, which fixes the
        // order their residuals are summed in.
        for (std::size_t c = 0; c < n; ++c) {
          fit.keys[c] = fit.at(rows[c], j);
          fit.scratch_rows[c] = rows[c];
        }
        heap_sort_pairs(fit.keys, fit.scratch_rows);
      } else {
        // Distinct keys have one ascending order, whatever sort finds it.
        fit.pairs.resize(n);
        for (std::size_t c = 0; c < n; ++c) fit.pairs[c] = {fit.at(rows[c], j), rows[c]};
        std::sort(fit.pairs.begin(), fit.pairs.end(),
                  [](const KeyRow& a, const KeyRow& b) { return a.key < b.key; });
        for (std::size_t c = 0; c < n; ++c) {
          fit.keys[c] = fit.pairs[c].key;
          fit.scratch_rows[c] = fit.pairs[c].row;
        }
      }
      for (std::size_t c = 0; c < n; ++c) {
        fit.sorted_x[c] = fit.keys[c];
        fit.sorted_r[c] = fit.resid[fit.scratch_rows[c]];
      }
    }
    double g = 0.0;
    for (std::size_t k = 1; k < n; ++k) {
      g += fit.sorted_r[k - 1];
      if (k < min_leaf || n - k < min_leaf) continue;
      const double lo = fit.sorted_x[k - 1], hi = fit.sorted_x[k];
      if (std::fabs(hi - lo) < 1e-15) continue;
      const double rest = s - g;
      const double gain = g * g / static_cast<double>(k) + rest * rest / static_cast<double>(n - k) - parent;
      if (gain > best.gain) {
        best.feature = static_cast<int64_t>(j);
        best.threshold = (lo + hi) * 0.5;
        best.gain = gain;
      }
    }
  }
  return best;
}

int64_t append_node(GBDTModel& m, int64_t feature, double threshold, double value) {
  const std::size_t k = m.node_feature.size();
  guard::check_result_text(least_model_text(m.tree_roots.size(), k + 1));
  m.node_feature.push_back(feature);
  m.node_threshold.push_back(threshold);
  m.node_left.push_back(-1);
  m.node_right.push_back(-1);
  m.node_value.push_back(value);
  return static_cast<int64_t>(k);
}

// Moves the rows of [begin, end) that go left (value <= threshold; NaN goes
// right) in front of the others, both sides keeping their order; returns
// where the right side starts.
std::size_t partition_rows(Fit& fit, std::size_t begin, std::size_t end, const Split& split) {
  const auto f = static_cast<std::size_t>(split.feature);
  std::size_t* rows = fit.rows.data();
  fit.scratch_rows.clear();
  std::size_t mid = begin;
  for (std::size_t p = begin; p < end; ++p) {
    if (split.threshold >= fit.at(rows[p], f)) {
      rows[mid++] = rows[p];
    } else {
      fit.scratch_rows.push_back(rows[p]);
    }
  }
  for (std::size_t q = 0; q < fit.scratch_rows.size(); ++q) rows[mid + q] = fit.scratch_rows[q];
  return mid;
}

// Grows one tree on fit.rows[0, count) and returns its root. Depth-first
// with an explicit stack: a node is appended before its left subtree, which
// is finished before the right one starts, so the numbering is pre-order
// however deep the tree gets.
int64_t grow_tree(Fit& fit, std::size_t count) {
  struct Pending {
    std::size_t begin, end;
    int64_t depth;
    int64_t parent;  // -1 for the root
    bool left;
  };
  GBDTModel& m = fit.model;
  std::vector<Pending> stack{{0, count, 0, -1, false}};
  int64_t root = -1;
  while (!stack.empty()) {
    const Pending node = stack.back();
    stack.pop_back();
    const std::size_t n = node.end - node.begin;
    guard::charge(n + 1);
    double r = 0.0;
    for (std::size_t p = node.begin; p < node.end; ++p) r += fit.resid[fit.rows[p]];
    const double w = n == 0 ? 0.0 : fit.learning_rate * (r / static_cast<double>(n));

    Split split;
    std::size_t mid = node.begin;
    if (n >= 2 && node.depth < fit.max_depth && n / 2 >= fit.min_leaf) {
      split = find_best_split(fit, node.begin, node.end, r);
      if (split.feature >= 0 && split.gain > 1e-12) {
        mid = partition_rows(fit, node.begin, node.end, split);
        if (mid == node.begin || mid == node.end) split = {};
      } else {
        split = {};
      }
    }
    const int64_t k = append_node(m, split.feature, split.threshold, w);
    if (node.parent < 0) {
      root = k;
    } else {
      auto& link = node.left ? m.node_left : m.node_right;
      link[static_cast<std::size_t>(node.parent)] = k;
    }
    if (split.feature >= 0) {
      stack.push_back({mid, node.end, node.depth + 1, k, false});
      stack.push_back({node.begin, mid, node.depth + 1, k, true});
    }
  }
  return root;
}

// A model's feature count is a count: a negative one is no model.
void check_model(const GBDTModel& model) {
  if (model.n_features < 0)
    fail("model.n_features must not be negative, got " + std::to_string(model.n_features));
}

}  // namespace

// Prediction of a boosted-tree model (a record from `gbdt.gbdt_fit`) for one row of features:
// base_score plus the leaf value each tree reaches, going left when the row's value is at or below
// the node threshold and right otherwise (also for NaN or a feature index past the row). A tree
// whose walk leaves the node lists or loops contributes nothing. A model with a negative n_features
// is refused.
// Returns: the predicted value.
double gbdt_predict(const GBDTModel& model, const List& row) {
  check_model(model);
  return predict_row(model, row);
}

// Predictions of a boosted-tree model for many rows: x_flat flat row-major with n_features values
// per row (values past the last whole row ignored), each row as `gbdt.gbdt_predict`. A negative
// n_features (or model n_features) is refused; n_features of 0, node lists of unequal length, a
// node feature at or beyond n_features, or no whole row answer [].
// Returns: one prediction per row, in row order.
List gbdt_predict_batch(const GBDTModel& model, const List& x_flat, int64_t n_features) {
  check_model(model);
  argument_checks::require_count("n_features", n_features);
  if (n_features < 1) return {};
  const std::size_t count = model.node_feature.size();
  if (model.node_threshold.size() < count || model.node_left.size() < count || model.node_right.size() < count ||
      model.node_value.size() < count)
    return {};
  for (int64_t f : model.node_feature) {
    if (f >= n_features) return {};
  }
  const auto nf = static_cast<uint64_t>(n_features);
  const std::size_t r = x_flat.size() / nf;
  if (r < 1) return {};
  guard::check_result_floats(r);
  List out;
  out.reserve(r);
  const std::span<const double> x(x_flat);
  for (std::size_t k = 0; k < r; ++k) out.push_back(predict_row(model, x.subspan(k * nf, nf)));
  return out;
}

// Size of a boosted-tree model: the length of its node_feature list, all trees together. A model
// with a negative n_features is refused.
// Returns: the node count.
int64_t gbdt_n_nodes(const GBDTModel& model) {
  check_model(model);
  return static_cast<int64_t>(model.node_feature.size());
}

// Fits gradient-boosted regression trees for squared-error loss: x_flat is flat row-major with n =
// len(y) rows of n_features values; the ensemble starts from the mean of y, and each of n_trees
// trees is grown depth-first to max_depth on the current residuals, splitting a node at the
// threshold (midpoint between sorted values) with the largest variance reduction (above 1e-12),
// each side keeping at least min_samples_leaf rows (default 1). A value at or below the threshold
// goes left, NaN right. Node values are the mean residual times learning_rate. With subsample in
// (0, 1) (default 1.0, all rows) each tree sees floor(subsample n) rows drawn without replacement
// by a xorshift64 shuffle seeded by seed (default 0). A negative n_features or n_trees is refused;
// an empty y, n_trees or n_features of 0, or an x_flat shorter than n * n_features answers a model
// with no trees.
// Returns: a GBDTModel record: n_features, base_score (mean of y), tree_roots (each tree's root
// node index, in boosting order) and the node lists node_feature (-1 for a leaf), node_threshold,
// node_left and node_right (child indices, -1 for a leaf) and node_value, one entry per node, each
// tree a contiguous block in pre-order.
GBDTModel gbdt_fit(const List& x_flat, const List& y, int64_t n_features, int64_t n_trees, int64_t max_depth,
                   double learning_rate, int64_t min_samples_leaf, double subsample, int64_t seed) {
  argument_checks::require_count("n_features", n_features);
  argument_checks::require_count("n_trees", n_trees);
  const std::size_t n = y.size();
  GBDTModel model;
  if (n > 0) {
    double sum = 0.0;
    for (double v : y) sum += v;
    model.base_score = sum / static_cast<double>(n);
  }
  if (n == 0 || n_trees <= 0 || n_features <= 0) return model;
  const auto nf = static_cast<uint64_t>(n_features);
  if (guard::saturating_product(n, nf) > x_flat.size()) return model;

  // Every tree adds one node at least.
  guard::check_result_at_least(static_cast<uint64_t>(n_trees), kMinNodeText);
  guard::check_allocation(guard::saturating_product(n, nf), sizeof(std::size_t));

  Fit fit(x_flat, n, nf, model);
  fit.max_depth = max_depth;
  fit.learning_rate = learning_rate;
  fit.min_leaf = min_samples_leaf < 1 ? 1 : static_cast<uint64_t>(min_samples_leaf);
  std::size_t samples = n;
  if (subsample > 0.0 && subsample < 1.0) {
    const auto m = static_cast<std::size_t>(subsample * static_cast<double>(n));
    samples = m < 1 ? 1 : (m > n ? n : m);
  }
  uint64_t s = numeric::xorshift64::seeded(seed);

  // The residual, shuffle and prediction passes of every tree, up front.
  guard::charge(static_cast<uint64_t>(n_trees), guard::saturating_product(n, 3));
  // Once admitted: every tree adds a root and one node at least.
  guard::check_result_text(least_model_text(static_cast<uint64_t>(n_trees), static_cast<uint64_t>(n_trees)));
  presort(fit);
  fit.stamp.assign(n, 0);
  fit.pred.assign(n, model.base_score);
  fit.resid.resize(n);
  fit.rows.resize(n);
  const std::span<const double> x(x_flat);
  for (int64_t t = 0; t < n_trees; ++t) {
    for (std::size_t i = 0; i < n; ++i) fit.resid[i] = y[i] - fit.pred[i];
    for (std::size_t i = 0; i < n; ++i) fit.rows[i] = i;
    if (samples < n) {
      for (std::size_t i = n - 1; i >= 1; --i) {
        s = numeric::xorshift64::step(s);
        std::swap(fit.rows[i], fit.rows[static_cast<std::size_t>(s % (uint64_t{i} + 1))]);
      }
    }
    const int64_t root = grow_tree(fit, samples);
    model.tree_roots.push_back(root);
    for (std::size_t i = 0; i < n; ++i) {
      double value = 0.0;
      uint64_t visits = 0;
      if (walk_tree(model, root, x.subspan(i * nf, nf), value, visits)) fit.pred[i] += value;
      guard::charge(visits);
    }
  }
  model.n_features = n_features;
  return model;
}

const Module& module() {
  static const Module m{"gbdt", {
      fn("gbdt_fit", &gbdt_fit, int64_t{1}, 1.0, int64_t{0}),
      fn("gbdt_predict", &gbdt_predict),
      fn("gbdt_predict_batch", &gbdt_predict_batch),
      fn("gbdt_n_nodes", &gbdt_n_nodes),
  }};
  return m;
}

}  // namespace vorn::lib::gbdt
