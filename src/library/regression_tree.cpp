// Module regression_tree: greedy mean-squared-error regression trees kept by
// the caller as a flat pre-order node table.
//
// Trees sent back by callers are checked before any walk: every list must
// hold n_nodes entries, both children of every node that is not a leaf
// (feature other than -1) must be node ids below n_nodes, and no chain of
// such links may lead back to a node on its path. A tree breaking these answers the
// generic failure; a well-formed chain of any length is walked without
// recursion. Growth, split search and walks count against one work budget.
// A sample index outside the data, a row too short for a node's feature or
// for the first row's width, X and y of different lengths, no samples and
// an empty tree are refused rather than answered as no split, a leaf of 0 or
// a prediction of 0.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::lib::regression_tree {

using Rows = std::vector<std::vector<double>>;
using Index = std::vector<int64_t>;

struct RegressionTree {
  std::vector<int64_t> features;
  std::vector<double> thresholds;
  std::vector<int64_t> left_children;
  std::vector<int64_t> right_children;
  std::vector<double> values;
  int64_t n_nodes = 0;
};
VORN_RECORD(RegressionTree, features, thresholds, left_children, right_children, values, n_nodes)

namespace {

constexpr double kTiny = 1e-15;
constexpr int64_t kDepthCap = 64;
// Past this many rows a cut search's gathers (a row of x is a block of its
// own), side bounds and the node's own passes run out of cache: each row is
// paid as three scattered visits (measured on 2,000,000 rows of one feature).
constexpr std::size_t kInCacheRows = std::size_t{1} << 16;

// Sums in the order of the set (callers pass valid indices).
double subset_mean(const std::vector<double>& y, const Index& set) {
  if (set.empty()) return 0.0;
  double sum = 0.0;
  for (int64_t i : set) sum += y[static_cast<std::size_t>(i)];
  return sum / static_cast<double>(set.size());
}

// Population variance of the targets of a, then b, taken as one sequence.
double joined_mse(const std::vector<double>& y, const Index& a, const Index& b) {
  const std::size_t count = a.size() + b.size();
  if (count == 0) return 0.0;
  double sum = 0.0;
  for (int64_t i : a) sum += y[static_cast<std::size_t>(i)];
  for (int64_t i : b) sum += y[static_cast<std::size_t>(i)];
  const double m = sum / static_cast<double>(count);
  double acc = 0.0;
  for (int64_t i : a) {
    const double d = y[static_cast<std::size_t>(i)] - m;
    acc = rt::fma(d, d, acc);
  }
  for (int64_t i : b) {
    const double d = y[static_cast<std::size_t>(i)] - m;
    acc = rt::fma(d, d, acc);
  }
  return acc / static_cast<double>(count);
}

double gain_of(double mse_all, double mse_left, double mse_right, std::size_t n_left, std::size_t n_right) {
  const double nl = static_cast<double>(n_left), nr = static_cast<double>(n_right);
  return mse_all - rt::fma(mse_left, nl, mse_right * nr) / (nl + nr);
}

// X must hold one row per target.
void require_rows(const Rows& x, const std::vector<double>& y) {
  if (x.size() != y.size())
    fail("X holds " + std::to_string(x.size()) + " rows for the " + std::to_string(y.size()) + " targets of y");
}

// Row i must be as wide as the first row.
void require_width(const Rows& x, std::size_t i, std::size_t features) {
  if (x[i].size() < features)
    fail("row " + std::to_string(i) + " of X holds " + std::to_string(x[i].size()) + " values, row 0 holds " +
         std::to_string(features));
}

// Every index of the list `name` must name one of `size` samples of `what`.
void require_indices(const char* name, const Index& set, std::size_t size, const char* what) {
  for (std::size_t k = 0; k < set.size(); ++k) {
    const int64_t i = set[k];
    if (i < 0 || static_cast<uint64_t>(i) >= size)
      fail(std::string(name) + "[" + std::to_string(k) + "] = " + std::to_string(i) + " is outside the " +
           std::to_string(size) + " " + what);
  }
}

// The error of one side as joined_mse computes it, over targets in a row.
double run_mse(const double* v, std::size_t count) {
  if (count == 0) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) sum += v[i];
  const double m = sum / static_cast<double>(count);
  double acc = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double d = v[i] - m;
    acc = rt::fma(d, d, acc);
  }
  return acc / static_cast<double>(count);
}

// Bounds on what run_mse gives for every cut of one sorted sequence, from
// prefix sums about the mean: the exact error of a side lies in [lo, hi].
// Targets past kWide in magnitude get no bounds (every cut is then worked out).
class SideBounds {
 public:
  static constexpr double kWide = 1e100;

  // False when the bounds do not apply.
  bool prepare(const std::vector<double>& v) {
    n_ = v.size();
    double sum = 0.0;
    for (double t : v) {
      if (!(std::fabs(t) <= kWide)) return false;
      sum += t;
    }
    const double c = sum / static_cast<double>(n_);
    w_.resize(n_ + 1);
    q_.resize(n_ + 1);
    a_.resize(n_ + 1);
    w_[0] = q_[0] = a_[0] = 0.0;
    if (inverse_.size() != n_ + 1) {
      inverse_.resize(n_ + 1);
      for (std::size_t count = 1; count <= n_; ++count) inverse_[count] = 1.0 / static_cast<double>(count);
    }
    double b = 0.0;
    for (std::size_t i = 0; i < n_; ++i) {
      const double d = v[i] - c;
      w_[i + 1] = w_[i] + d;
      q_[i + 1] = q_[i] + d * d;
      a_[i + 1] = a_[i] + std::fabs(v[i]);
      b += std::fabs(d);
    }
    // One slack for every sum, difference of two of them and rounded term.
    const double g = 4.0 * static_cast<double>(n_ + 16) * kUnit;
    err_q_ = g * q_[n_];
    err_w_ = g * b;
    err_a_ = g * a_[n_];
    return true;
  }

  // Bounds for the first k targets (left) or the rest.
  std::pair<double, double> side(std::size_t k, bool left) const {
    const std::size_t count = left ? k : n_ - k;
    const double w = left ? w_[k] : w_[n_] - w_[k];
    const double q = left ? q_[k] : q_[n_] - q_[k];
    const double a = left ? a_[k] : a_[n_] - a_[k];
    const double inv = inverse_[count];
    const double mean_q = q * inv, mean_w = w * inv;
    const double var = mean_q - mean_w * mean_w;
    // The rounded 1 / count costs one more rounding in each mean.
    const double err = err_q_ * inv + (2.0 * std::fabs(w) + err_w_) * inv * (err_w_ * inv) +
                       16.0 * kUnit * (std::fabs(mean_q) + mean_w * mean_w);
    // run_mse: a mean off by at most em, then count + 3 roundings of a sum
    // of non-negative terms; the bounds' own roundings add a little more.
    // Squares that underflow lose up to half the least subnormal each, in
    // the prefix sums (n of them) and in run_mse (count).
    const double em = rounding(count + 4) * (std::fabs(a) + err_a_) * inv;
    const double grow = rounding(count + 12);
    const double floor = static_cast<double>(2 * n_ + count + 32) * std::numeric_limits<double>::denorm_min();
    const double hi = (var + 2.0 * err + em * em) * (1.0 + grow) + floor;
    const double lo = (var - 2.0 * err) * (1.0 - grow) - floor;
    return {std::max(0.0, lo), hi};
  }

 private:
  static constexpr double kUnit = std::numeric_limits<double>::epsilon() / 2;

  // gamma_j, the bound on j chained roundings, with room to spare.
  static double rounding(std::size_t j) { return 1.01 * static_cast<double>(j) * kUnit; }

  std::size_t n_ = 0;
  std::vector<double> w_, q_, a_, inverse_;
  double err_q_ = 0.0, err_w_ = 0.0, err_a_ = 0.0;
};

// The best cut over n rows; sorted_rows(f, rows) fills rows with the row
// ids in the stable order of feature f. Each feature is paid as it begins.
template <class SortedRows>
std::vector<double> search_cuts(const Rows& x, const std::vector<double>& y, std::size_t n, std::size_t features,
                                uint64_t feature_steps, SortedRows&& sorted_rows) {
  double best_feature = -1.0, best_threshold = 0.0, best_gain = 0.0;
  std::vector<std::size_t> rows(n);
  std::vector<double> xs(n), ys(n), upper(n);
  SideBounds bounds;
  // The exact gain of a cut runs over both sides; a cut whose upper bound
  // is below the best lower bound seen, or no better than the best exact
  // gain so far, cannot be chosen and is skipped.
  double floor_gain = -std::numeric_limits<double>::infinity();
  for (std::size_t f : guard::passes(features, feature_steps)) {
    sorted_rows(f, rows);
    guard::charge(n, n > kInCacheRows ? 3 * guard::kScattered : guard::kFewOps * 4);
    for (std::size_t k = 0; k < n; ++k) {
      xs[k] = x[rows[k]][f];
      ys[k] = y[rows[k]];
    }
    // Every cut splits the same sorted sequence, so its variance is shared.
    const double mse_all = run_mse(ys.data(), n);
    const bool bounded = bounds.prepare(ys);
    for (std::size_t k = 1; k < n; ++k) {
      upper[k] = -std::numeric_limits<double>::infinity();
      if (std::fabs(xs[k] - xs[k - 1]) < kTiny) continue;
      if (!bounded) {
        upper[k] = std::numeric_limits<double>::infinity();
        continue;
      }
      const auto [left_lo, left_hi] = bounds.side(k, true);
      const auto [right_lo, right_hi] = bounds.side(k, false);
      upper[k] = gain_of(mse_all, left_lo, right_lo, k, n - k);
      floor_gain = std::max(floor_gain, gain_of(mse_all, left_hi, right_hi, k, n - k));
    }
    uint64_t open = 0;
    for (std::size_t k = 1; k < n; ++k) open += upper[k] >= floor_gain && upper[k] > best_gain;
    guard::charge(open, guard::saturating_product(n, 3 * guard::kOp));
    for (std::size_t k = 1; k < n; ++k) {
      if (!(upper[k] >= floor_gain && upper[k] > best_gain)) continue;
      const double lo = xs[k - 1], hi = xs[k];
      double threshold = (lo + hi) * 0.5;
      if (!std::isfinite(lo + hi)) threshold = lo * 0.5 + hi * 0.5;
      const double gain = gain_of(mse_all, run_mse(ys.data(), k), run_mse(ys.data() + k, n - k), k, n - k);
      if (gain > best_gain) {
        best_feature = static_cast<double>(f);
        best_threshold = threshold;
        best_gain = gain;
      }
    }
  }
  return {best_feature, best_threshold, best_gain};
}

uint64_t sort_steps(std::size_t n) { return guard::saturating_product(n, std::bit_width(n) * guard::kFewOps); }

std::vector<double> split_search(const Rows& x, const std::vector<double>& y, const Index& set) {
  std::vector<double> best{-1.0, 0.0, 0.0};
  require_rows(x, y);
  require_indices("set", set, x.size(), "rows of X");
  if (set.size() < 2) return best;
  const std::size_t features = x[0].size();
  for (int64_t i : set) {
    const auto k = static_cast<std::size_t>(i);
    require_width(x, k, features);
    if (!std::isfinite(y[k])) return best;
  }
  const std::size_t n = set.size();
  std::vector<std::size_t> order(n);
  return search_cuts(x, y, n, features, sort_steps(n), [&](std::size_t f, std::vector<std::size_t>& rows) {
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto value = [&](std::size_t p) { return x[static_cast<std::size_t>(set[p])][f]; };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return value(a) < value(b); });
    for (std::size_t k = 0; k < n; ++k) rows[k] = static_cast<std::size_t>(set[order[k]]);
  });
}

struct Grower {
  const Rows& x;
  const std::vector<double>& y;
  int64_t depth_cap;
  int64_t min_split;
  RegressionTree tree;
  // Per feature, the rows in stable order of that feature; every node owns
  // a segment of each, the rows of its set (which stay in ascending order)
  // in the order a stable sort of the set gives. Empty when x holds a NaN,
  // which has no order: nodes then sort their own sets.
  std::vector<std::vector<std::size_t>> sorted;
  std::vector<uint8_t> goes_left;
  std::vector<std::size_t> spill;
  bool presorted = false;

  // Run before the first search, which is the root's.
  void presort() {
    presorted = true;
    const std::size_t n = y.size(), features = x[0].size();
    guard::charge(n, features);
    for (const auto& row : x)
      for (std::size_t f = 0; f < features; ++f)
        if (std::isnan(row[f])) return;
    sorted.assign(features, std::vector<std::size_t>(n));
    for (std::size_t f : guard::passes(features, sort_steps(n))) {
      auto& rows = sorted[f];
      std::iota(rows.begin(), rows.end(), std::size_t{0});
      std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) { return x[a][f] < x[b][f]; });
    }
    goes_left.assign(n, 0);
    spill.resize(n);
  }

  std::vector<double> search(const Index& set, std::size_t begin) {
    if (!presorted) presort();
    if (sorted.empty()) return split_search(x, y, set);
    if (set.size() < 2) return {-1.0, 0.0, 0.0};
    const std::size_t n = set.size();
    return search_cuts(x, y, n, sorted.size(), guard::saturating_product(n, guard::kFewOps),
                       [&](std::size_t f, std::vector<std::size_t>& rows) {
                         std::copy_n(sorted[f].begin() + static_cast<std::ptrdiff_t>(begin), n, rows.begin());
                       });
  }

  // Splits every feature's segment stably, the left set first.
  void partition(const Index& set, const Index& left, std::size_t begin) {
    if (sorted.empty()) return;
    for (int64_t i : set) goes_left[static_cast<std::size_t>(i)] = 0;
    for (int64_t i : left) goes_left[static_cast<std::size_t>(i)] = 1;
    const std::size_t n = set.size();
    for (std::size_t f : guard::passes(sorted.size(), guard::saturating_product(n, 2 * guard::kOp))) {
      const auto seg = sorted[f].begin() + static_cast<std::ptrdiff_t>(begin);
      std::size_t l = 0, r = 0;
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t row = seg[static_cast<std::ptrdiff_t>(k)];
        if (goes_left[row])
          seg[static_cast<std::ptrdiff_t>(l++)] = row;
        else
          spill[r++] = row;
      }
      std::copy_n(spill.begin(), r, seg + static_cast<std::ptrdiff_t>(l));
    }
  }

  int64_t append(int64_t feature, double threshold, double value) {
    tree.features.push_back(feature);
    tree.thresholds.push_back(threshold);
    tree.left_children.push_back(-1);
    tree.right_children.push_back(-1);
    tree.values.push_back(value);
    return tree.n_nodes++;
  }

  // Depth is at most kDepthCap, so the recursion is bounded.
  int64_t grow(const Index& set, std::size_t begin, int64_t depth) {
    const double mean = subset_mean(y, set);
    if (static_cast<int64_t>(set.size()) < min_split || depth >= depth_cap) return append(-1, 0.0, mean);
    const double first = y[static_cast<std::size_t>(set[0])];
    bool spread = false;
    for (int64_t i : set) spread = spread || std::fabs(y[static_cast<std::size_t>(i)] - first) > kTiny;
    if (!spread) return append(-1, 0.0, mean);
    const std::vector<double> s = search(set, begin);
    const int64_t f = static_cast<int64_t>(s[0]);
    const double t = s[1];
    if (f < 0 || s[2] < kTiny) return append(-1, 0.0, mean);
    Index left, right;
    for (int64_t i : set)
      (x[static_cast<std::size_t>(i)][static_cast<std::size_t>(f)] <= t ? left : right).push_back(i);
    if (left.empty() || right.empty()) return append(-1, 0.0, mean);
    const int64_t id = append(f, t, mean);
    partition(set, left, begin);
    const int64_t l = grow(left, begin, depth + 1);
    const int64_t r = grow(right, begin + left.size(), depth + 1);
    tree.left_children[static_cast<std::size_t>(id)] = l;
    tree.right_children[static_cast<std::size_t>(id)] = r;
    return id;
  }
};

RegressionTree single_leaf() { return {{-1}, {0.0}, {-1}, {-1}, {0.0}, 1}; }

// Every node but a leaf (feature -1) has two links.
bool is_link(const RegressionTree& t, int64_t k) { return t.features[static_cast<std::size_t>(k)] != -1; }

// Refuses a tree with a negative n_nodes, short lists, out-of-range links or
// a cycle of links.
void check_tree(const RegressionTree& t) {
  if (t.n_nodes < 0) fail("n_nodes must not be negative, got " + std::to_string(t.n_nodes));
  if (t.n_nodes == 0) return;
  const auto n = static_cast<uint64_t>(t.n_nodes);
  const std::pair<const char*, std::size_t> lists[] = {{"features", t.features.size()},
                                                       {"thresholds", t.thresholds.size()},
                                                       {"left_children", t.left_children.size()},
                                                       {"right_children", t.right_children.size()},
                                                       {"values", t.values.size()}};
  for (const auto& list : lists)
    if (list.second < n)
      fail(std::string(list.first) + " holds " + std::to_string(list.second) + " values, fewer than n_nodes = " +
           std::to_string(n));
  for (std::size_t k = 0; k < n; ++k) {
    if (!is_link(t, static_cast<int64_t>(k))) continue;
    for (const bool left : {true, false}) {
      const int64_t c = left ? t.left_children[k] : t.right_children[k];
      if (c < 0 || static_cast<uint64_t>(c) >= n)
        fail(std::string("node ") + std::to_string(k) + " splits (features[" + std::to_string(k) +
             "] = " + std::to_string(t.features[k]) + ") but " + (left ? "left_children[" : "right_children[") +
             std::to_string(k) + "] = " + std::to_string(c) + " is outside the " + std::to_string(n) + " nodes");
    }
  }
  // Colour walk: 1 while a node is on the path, 2 when done.
  std::vector<uint8_t> state(n, 0);
  std::vector<std::pair<std::size_t, int>> stack;
  for (std::size_t root = 0; root < n; ++root) {
    if (state[root]) continue;
    stack.push_back({root, 0});
    state[root] = 1;
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      if (!is_link(t, static_cast<int64_t>(node)) || next == 2) {
        state[node] = 2;
        stack.pop_back();
        continue;
      }
      const bool left = next++ == 0;
      const auto child = static_cast<std::size_t>(left ? t.left_children[node] : t.right_children[node]);
      if (state[child] == 1)
        fail(std::string("tree links form a cycle: ") + (left ? "left_children[" : "right_children[") +
             std::to_string(node) + "] = " + std::to_string(child) + " links back to a node on its own path");
      if (state[child] == 0) {
        state[child] = 1;
        stack.push_back({child, 0});
      }
    }
  }
}

// A prediction needs a node to start from.
void require_nodes(const RegressionTree& t) {
  if (t.n_nodes == 0) fail("n_nodes = 0: the tree has no nodes");
}

// The walk of a checked tree with nodes: at most n_nodes steps.
double walk(const RegressionTree& t, const std::vector<double>& row, uint64_t& steps) {
  std::size_t node = 0;
  for (;;) {
    ++steps;
    const int64_t f = t.features[node];
    if (f == -1) return t.values[node];
    if (f < 0 || static_cast<uint64_t>(f) >= row.size())
      fail("feature index features[" + std::to_string(node) + "] = " + std::to_string(f) + " outside the row of " +
           std::to_string(row.size()) + " values");
    const int64_t next =
        row[static_cast<std::size_t>(f)] <= t.thresholds[node] ? t.left_children[node] : t.right_children[node];
    if (next < 0 || next >= t.n_nodes)
      fail("the link " + std::to_string(next) + " of node " + std::to_string(node) + " is outside the " +
           std::to_string(t.n_nodes) + " nodes (left_children, right_children)");
    node = static_cast<std::size_t>(next);
  }
}

// Predictions for the first `count` rows.
std::vector<double> predict_rows(const RegressionTree& tree, const Rows& rows, std::size_t count) {
  std::vector<double> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    uint64_t steps = 0;
    out.push_back(walk(tree, rows[i], steps));
    guard::charge(steps);
  }
  return out;
}

}  // namespace

// The mean-squared-error gain of splitting the samples of `left` and `right` (0-based indices into y, repeats allowed)
// into those two sets: the population variance of their union minus the size-weighted mean of the two sets' variances.
// A non-finite target answers 0.0. Both sets empty (no samples to split), or an index out of range (it names no
// sample), is refused.
// Returns: the gain (variance units of y); 0.0 or more for a real split.
double mse_reduction(const std::vector<double>& y, const Index& left, const Index& right) {
  if (left.empty() && right.empty()) fail("left and right must not both be empty");
  require_indices("left", left, y.size(), "targets of y");
  require_indices("right", right, y.size(), "targets of y");
  for (const Index* set : {&left, &right}) {
    for (int64_t i : *set)
      if (!std::isfinite(y[static_cast<std::size_t>(i)])) return 0.0;
  }
  return gain_of(joined_mse(y, left, right), joined_mse(y, left, {}), joined_mse(y, right, {}), left.size(),
                 right.size());
}

// The best single split of a sample set (0-based row indices into X and y) by mean-squared-error gain: every feature
// (as many as the first row of X has) and every cut between two distinct sorted values, the threshold halfway between
// them. Only a strictly positive gain is chosen; ties keep the lowest feature and the lowest cut. No split, fewer than
// 2 samples or a non-finite target answer [-1.0, 0.0, 0.0]. X and y of different lengths, an index out of range (it
// names no sample) or a sample's row shorter than the first row are refused.
// Returns: [feature index (as Float64, -1.0 for none), threshold (a value <= it goes left), gain].
std::vector<double> best_split(const Rows& x, const std::vector<double>& y, const Index& set) {
  return split_search(x, y, set);
}

// Grows a regression tree greedily by mean-squared-error gain (`regression_tree.best_split` at each node) from the rows
// of X (width its first row) and targets y; deterministic. A node becomes a leaf below min_split samples (default 2),
// at max_depth (default 5, capped at 64, which bounds the recursion), when its targets are all equal, or when no split
// gains 1e-15. A non-finite target answers the single leaf of value 0.0; empty y, X and y of different lengths, a
// negative min_split or a row shorter than the first row are refused.
// Returns: a RegressionTree, a flat pre-order node table (node 0 the root; a leaf has feature -1 and children -1;
// values holds each node's mean target).
RegressionTree build_tree(const Rows& x, const std::vector<double>& y, int64_t max_depth, int64_t min_split) {
  if (y.empty()) fail("y must not be empty");
  if (min_split < 0) fail("min_split must not be negative, got " + std::to_string(min_split));
  require_rows(x, y);
  const std::size_t features = x[0].size();
  for (std::size_t i = 0; i < y.size(); ++i) {
    require_width(x, i, features);
    if (!std::isfinite(y[i])) return single_leaf();
  }
  Grower g{x, y, std::min(max_depth, kDepthCap), min_split, {}, {}, {}, {}, false};
  Index all(y.size());
  std::iota(all.begin(), all.end(), int64_t{0});
  g.grow(all, 0, 0);
  return std::move(g.tree);
}

// The prediction of a tree for one feature row: from node 0 go left when row[feature] <= threshold, else right, to a
// leaf. A node's feature index beyond the row (or negative, other than a leaf's -1) is refused rather than predicted as
// 0.0, and so is an empty tree (no node) or a tree with a negative n_nodes, lists shorter than n_nodes, child links out
// of range or a cycle.
// Returns: the value of the leaf reached.
double predict_single(const RegressionTree& tree, const std::vector<double>& row) {
  check_tree(tree);
  require_nodes(tree);
  uint64_t steps = 0;
  return walk(tree, row, steps);
}

// The prediction of a tree for each feature row, as `regression_tree.predict_single` does it (no rows answer []); a
// row too short for a feature it is tested on, an empty tree or a malformed tree is refused.
// Returns: one prediction per row, in row order.
std::vector<double> predict_batch(const RegressionTree& tree, const Rows& rows) {
  check_tree(tree);
  if (!rows.empty()) require_nodes(tree);
  return predict_rows(tree, rows, rows.size());
}

// The depth of a tree, counting nodes on the longest path from node 0: a single leaf has depth 1, an empty tree
// (n_nodes 0) depth 0; a malformed tree (a negative n_nodes among its faults) is refused.
// Returns: the depth in levels.
int64_t tree_depth(const RegressionTree& tree) {
  check_tree(tree);
  if (tree.n_nodes == 0) return 0;
  // Post-order over the links from the root, one depth per node.
  const auto n = static_cast<std::size_t>(tree.n_nodes);
  std::vector<int64_t> depth(n, 0);
  std::vector<std::size_t> stack{0};
  while (!stack.empty()) {
    const std::size_t node = stack.back();
    if (!is_link(tree, static_cast<int64_t>(node))) {
      depth[node] = 1;
      stack.pop_back();
      continue;
    }
    const auto l = static_cast<std::size_t>(tree.left_children[node]);
    const auto r = static_cast<std::size_t>(tree.right_children[node]);
    if (depth[l] == 0) {
      stack.push_back(l);
    } else if (depth[r] == 0) {
      stack.push_back(r);
    } else {
      depth[node] = 1 + std::max(depth[l], depth[r]);
      stack.pop_back();
    }
  }
  return depth[0];
}

// The number of leaves of a tree, that is of its first n_nodes nodes whose feature is -1; a malformed tree (a negative
// n_nodes among its faults) is refused.
// Returns: the leaf count (0 for an empty tree).
int64_t tree_n_leaves(const RegressionTree& tree) {
  check_tree(tree);
  int64_t count = 0;
  for (int64_t k = 0; k < tree.n_nodes; ++k) count += tree.features[static_cast<std::size_t>(k)] == -1;
  return count;
}

// The mean squared error of a tree's predictions against the targets y, over the first len(y) rows of X (predicted as
// `regression_tree.predict_single` does). A non-finite target answers 0.0. Empty y, X with fewer rows than y, an empty
// or malformed tree, or one of those rows too short for a feature it is tested on, is refused.
// Returns: the mean of (prediction - y)^2 over the samples.
double tree_mse(const RegressionTree& tree, const Rows& x, const std::vector<double>& y) {
  check_tree(tree);
  const std::size_t n = y.size();
  if (n == 0) fail("y must not be empty");
  if (x.size() < n)
    fail("X holds " + std::to_string(x.size()) + " rows for the " + std::to_string(n) + " targets of y");
  require_nodes(tree);
  for (double v : y)
    if (!std::isfinite(v)) return 0.0;
  // Only the rows that meet a target are walked.
  const std::vector<double> p = predict_rows(tree, x, n);
  double acc = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = p[i] - y[i];
    acc = rt::fma(d, d, acc);
  }
  return acc / static_cast<double>(n);
}

const Module& module() {
  static const Module m{"regression_tree",
                        {
                            fn("mse_reduction", &mse_reduction),
                            fn("best_split", &best_split),
                            fn("build_tree", &build_tree, int64_t{5}, int64_t{2}),
                            fn("predict_single", &predict_single),
                            fn("predict_batch", &predict_batch),
                            fn("tree_depth", &tree_depth),
                            fn("tree_n_leaves", &tree_n_leaves),
                            fn("tree_mse", &tree_mse),
                        }};
  return m;
}

}  // namespace vorn::lib::regression_tree
