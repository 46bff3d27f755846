// Module regression_tree: greedy mean-squared-error regression trees kept by
// the caller as a flat pre-order node table.
//
// Trees sent back by callers are checked before any walk: every list must
// hold n_nodes entries, both children of every node that is not a leaf
// (feature other than -1) must be node ids below n_nodes, and no chain of
// such links may lead back to a node on its path. A tree breaking these answers the
// generic failure; a well-formed chain of any length is walked without
// recursion. Growth, split search and walks count against one work budget.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/work_meter.h"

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
    acc = std::fma(d, d, acc);
  }
  for (int64_t i : b) {
    const double d = y[static_cast<std::size_t>(i)] - m;
    acc = std::fma(d, d, acc);
  }
  return acc / static_cast<double>(count);
}

double gain_of(double mse_all, double mse_left, double mse_right, std::size_t n_left, std::size_t n_right) {
  const double nl = static_cast<double>(n_left), nr = static_cast<double>(n_right);
  return mse_all - std::fma(mse_left, nl, mse_right * nr) / (nl + nr);
}

bool valid_indices(const Index& set, std::size_t size) {
  for (int64_t i : set)
    if (i < 0 || static_cast<uint64_t>(i) >= size) return false;
  return true;
}

std::vector<double> split_search(const Rows& x, const std::vector<double>& y, const Index& set) {
  std::vector<double> best{-1.0, 0.0, 0.0};
  if (x.size() != y.size() || x.empty() || set.size() < 2) return best;
  const std::size_t features = x[0].size();
  if (!valid_indices(set, x.size())) return best;
  for (int64_t i : set) {
    const auto k = static_cast<std::size_t>(i);
    if (x[k].size() < features || !std::isfinite(y[k])) return best;
  }
  const std::size_t n = set.size();
  double best_feature = -1.0, best_threshold = 0.0, best_gain = 0.0;
  std::vector<std::size_t> order(n);
  Index sorted(n), left, right;
  // A feature sorts the set; each cut between distinct values then copies
  // both sides and sums them twice, paid once the cuts are counted.
  const uint64_t sort_steps = guard::saturating_product(n, std::bit_width(n) * guard::kFewOps);
  for (std::size_t f : guard::passes(features, sort_steps)) {
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto value = [&](std::size_t p) { return x[static_cast<std::size_t>(set[p])][f]; };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return value(a) < value(b); });
    uint64_t cuts = 0;
    for (std::size_t k = 1; k < n; ++k) cuts += !(std::fabs(value(order[k]) - value(order[k - 1])) < kTiny);
    guard::charge(cuts, guard::saturating_product(n, 3 * guard::kOp));
    for (std::size_t k = 0; k < n; ++k) sorted[k] = set[order[k]];
    // Every cut splits the same sorted sequence, so its variance is shared.
    const double mse_all = joined_mse(y, sorted, {});
    for (std::size_t k = 1; k < n; ++k) {
      const double lo = value(order[k - 1]), hi = value(order[k]);
      if (std::fabs(hi - lo) < kTiny) continue;
      double threshold = (lo + hi) * 0.5;
      if (!std::isfinite(lo + hi)) threshold = lo * 0.5 + hi * 0.5;
      left.assign(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(k));
      right.assign(sorted.begin() + static_cast<std::ptrdiff_t>(k), sorted.end());
      const double gain = gain_of(mse_all, joined_mse(y, left, {}), joined_mse(y, right, {}), k, n - k);
      if (gain > best_gain) {
        best_feature = static_cast<double>(f);
        best_threshold = threshold;
        best_gain = gain;
      }
    }
  }
  return {best_feature, best_threshold, best_gain};
}

struct Grower {
  const Rows& x;
  const std::vector<double>& y;
  int64_t depth_cap;
  int64_t min_split;
  RegressionTree tree;

  int64_t append(int64_t feature, double threshold, double value) {
    tree.features.push_back(feature);
    tree.thresholds.push_back(threshold);
    tree.left_children.push_back(-1);
    tree.right_children.push_back(-1);
    tree.values.push_back(value);
    return tree.n_nodes++;
  }

  // Depth is at most kDepthCap, so the recursion is bounded.
  int64_t grow(const Index& set, int64_t depth) {
    const double mean = subset_mean(y, set);
    if (static_cast<int64_t>(set.size()) < min_split || depth >= depth_cap) return append(-1, 0.0, mean);
    const double first = y[static_cast<std::size_t>(set[0])];
    bool spread = false;
    for (int64_t i : set) spread = spread || std::fabs(y[static_cast<std::size_t>(i)] - first) > kTiny;
    if (!spread) return append(-1, 0.0, mean);
    const std::vector<double> s = split_search(x, y, set);
    const int64_t f = static_cast<int64_t>(s[0]);
    const double t = s[1];
    if (f < 0 || s[2] < kTiny) return append(-1, 0.0, mean);
    Index left, right;
    for (int64_t i : set)
      (x[static_cast<std::size_t>(i)][static_cast<std::size_t>(f)] <= t ? left : right).push_back(i);
    if (left.empty() || right.empty()) return append(-1, 0.0, mean);
    const int64_t id = append(f, t, mean);
    const int64_t l = grow(left, depth + 1);
    const int64_t r = grow(right, depth + 1);
    tree.left_children[static_cast<std::size_t>(id)] = l;
    tree.right_children[static_cast<std::size_t>(id)] = r;
    return id;
  }
};

RegressionTree single_leaf() { return {{-1}, {0.0}, {-1}, {-1}, {0.0}, 1}; }

// Every node but a leaf (feature -1) has two links.
bool is_link(const RegressionTree& t, int64_t k) { return t.features[static_cast<std::size_t>(k)] != -1; }

// Refuses a tree with short lists, out-of-range links or a cycle of links.
void check_tree(const RegressionTree& t) {
  if (t.n_nodes <= 0) return;
  const auto n = static_cast<uint64_t>(t.n_nodes);
  if (t.features.size() < n || t.thresholds.size() < n || t.left_children.size() < n || t.right_children.size() < n ||
      t.values.size() < n)
    fail("tree lists shorter than n_nodes");
  for (std::size_t k = 0; k < n; ++k) {
    if (!is_link(t, static_cast<int64_t>(k))) continue;
    for (int64_t c : {t.left_children[k], t.right_children[k]})
      if (c < 0 || static_cast<uint64_t>(c) >= n) fail("tree link out of range");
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
      const auto child = static_cast<std::size_t>(next++ == 0 ? t.left_children[node] : t.right_children[node]);
      if (state[child] == 1) fail("tree links form a cycle");
      if (state[child] == 0) {
        state[child] = 1;
        stack.push_back({child, 0});
      }
    }
  }
}

// The walk of a checked tree: at most n_nodes steps.
double walk(const RegressionTree& t, const std::vector<double>& row, uint64_t& steps) {
  if (t.n_nodes <= 0) return 0.0;
  std::size_t node = 0;
  for (;;) {
    ++steps;
    const int64_t f = t.features[node];
    if (f == -1) return t.values[node];
    if (f < 0 || static_cast<uint64_t>(f) >= row.size()) return 0.0;
    const int64_t next =
        row[static_cast<std::size_t>(f)] <= t.thresholds[node] ? t.left_children[node] : t.right_children[node];
    if (next < 0 || next >= t.n_nodes) return 0.0;
    node = static_cast<std::size_t>(next);
  }
}

std::vector<double> predict_rows(const RegressionTree& tree, const Rows& rows) {
  std::vector<double> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    uint64_t steps = 0;
    out.push_back(walk(tree, row, steps));
    guard::charge(steps);
  }
  return out;
}

}  // namespace

double mse_reduction(const std::vector<double>& y, const Index& left, const Index& right) {
  if (left.empty() && right.empty()) return 0.0;
  for (const Index* set : {&left, &right}) {
    if (!valid_indices(*set, y.size())) return 0.0;
    for (int64_t i : *set)
      if (!std::isfinite(y[static_cast<std::size_t>(i)])) return 0.0;
  }
  return gain_of(joined_mse(y, left, right), joined_mse(y, left, {}), joined_mse(y, right, {}), left.size(),
                 right.size());
}

std::vector<double> best_split(const Rows& x, const std::vector<double>& y, const Index& set) {
  return split_search(x, y, set);
}

RegressionTree build_tree(const Rows& x, const std::vector<double>& y, int64_t max_depth, int64_t min_split) {
  if (y.empty() || min_split < 0 || x.size() != y.size()) return single_leaf();
  const std::size_t features = x[0].size();
  for (std::size_t i = 0; i < y.size(); ++i)
    if (x[i].size() < features || !std::isfinite(y[i])) return single_leaf();
  Grower g{x, y, std::min(max_depth, kDepthCap), min_split, {}};
  Index all(y.size());
  std::iota(all.begin(), all.end(), int64_t{0});
  g.grow(all, 0);
  return std::move(g.tree);
}

double predict_single(const RegressionTree& tree, const std::vector<double>& row) {
  check_tree(tree);
  uint64_t steps = 0;
  return walk(tree, row, steps);
}

std::vector<double> predict_batch(const RegressionTree& tree, const Rows& rows) {
  check_tree(tree);
  return predict_rows(tree, rows);
}

int64_t tree_depth(const RegressionTree& tree) {
  check_tree(tree);
  if (tree.n_nodes <= 0) return 0;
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

int64_t tree_n_leaves(const RegressionTree& tree) {
  check_tree(tree);
  int64_t count = 0;
  for (int64_t k = 0; k < tree.n_nodes; ++k) count += tree.features[static_cast<std::size_t>(k)] == -1;
  return count;
}

double tree_mse(const RegressionTree& tree, const Rows& x, const std::vector<double>& y) {
  check_tree(tree);
  const std::size_t n = y.size();
  if (n == 0 || x.size() < n) return 0.0;
  for (double v : y)
    if (!std::isfinite(v)) return 0.0;
  const std::vector<double> p = predict_rows(tree, x);
  double acc = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = p[i] - y[i];
    acc = std::fma(d, d, acc);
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
