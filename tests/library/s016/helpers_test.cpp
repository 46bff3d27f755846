// The optimisation build's shared helpers, called directly: the mean, graph
// edge insertion, topological order and heap removal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "library/lp/core.h"
#include "library/graph/core.h"
#include "numeric/descriptive.h"
#include "numeric/heap.h"

namespace vorn::lib::optimization {
namespace {

using graph::Graph;
using graph::graph_add_edge;
using graph::topological_sort;
using numeric::heap_pop_min;
using numeric::HeapPop;

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so results expected to be NaN go through std::isnan and
// never through EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Addition order is part of the contract, so a compensated or reordered sum would fail here. In
// the second ordering 1 + 1 = 2 survives being added to 1e16, where neighbouring doubles are 2
// apart, and 2 / 4 gives 0.5. An empty list yields 0.0 rather than 0 / 0.
TEST(Helpers, MeanAddsPlainlyInIndexOrder) {
  struct Case {
    const char* label;
    std::vector<double> values;
    double mean;
  };
  const Case cases[] = {
      {"empty", {}, 0.0},
      {"two", {1, 2}, 1.5},
      {"plain sum overflows", {1e308, 1e308}, kInf},
      // Index order without compensation: 1e16 + 1 + 1 stays 1e16.
      {"order kept", {1e16, 1, 1, -1e16}, 0.0},
      {"other order, other sum", {1, 1, 1e16, -1e16}, 0.5},
      {"one", {-3.5}, -3.5},
      // 0.1 + 0.2 + 0.3 = 0.6000000000000001 by plain addition.
      {"rounding", {0.1, 0.2, 0.3}, 0.6000000000000001 / 3.0},
  };
  // EXPECT_EQ is exact on doubles, with no tolerance, so a last-bit change in the sum shows up.
  for (const Case& c : cases) EXPECT_EQ(numeric::mean(c.values), c.mean) << c.label;
  EXPECT_TRUE(std::isnan(numeric::mean(std::vector<double>{1, kNaN})));
  EXPECT_TRUE(std::isnan(numeric::mean(std::vector<double>{kInf, -kInf})));
}

// The adjacency and weights lists run in parallel, one row per node, and all rows start empty.
Graph three_nodes() { return Graph{3, {{}, {}, {}}, {{}, {}, {}}}; }

// Vector equality fails on NaN weights, so graphs that hold one have to be checked element by
// element instead.
void expect_same(const Graph& a, const Graph& b, const std::string& label) {
  EXPECT_EQ(a.n, b.n) << label;
  EXPECT_EQ(a.adjacency, b.adjacency) << label;
  EXPECT_EQ(a.weights, b.weights) << label;
}

// An edge is appended when the source indexes both lists and the target lies in [0, n). Otherwise
// the graph comes back unchanged, with no error reported.
TEST(Helpers, AddEdgeOnlyWhenIndicesFit) {
  struct Case {
    const char* label;
    Graph graph;
    int64_t source, target;
    bool appended;
  };
  // With one list cut to two rows, source 2 is still below n = 3 but has no row in that list. This
  // separates the check against list lengths from a check against n.
  Graph short_weights = three_nodes();
  short_weights.weights.pop_back();
  Graph short_adjacency = three_nodes();
  short_adjacency.adjacency.pop_back();
  // Target 9 is accepted although there are three rows, because targets are measured against n
  // alone.
  Graph large_n = three_nodes();
  large_n.n = 10;  // n is not compared with the list lengths
  const Case cases[] = {
      {"target = n", three_nodes(), 1, 3, false},
      {"last target", three_nodes(), 1, 2, true},
      {"negative source", three_nodes(), -1, 0, false},
      {"negative target", three_nodes(), 0, -1, false},
      {"source = n", three_nodes(), 3, 0, false},
      {"source beyond weights", short_weights, 2, 0, false},
      {"source beyond adjacency", short_adjacency, 2, 0, false},
      {"source inside shortened lists", short_weights, 1, 0, true},
      {"target inside a larger n", large_n, 0, 9, true},
      {"self loop", three_nodes(), 1, 1, true},
  };
  for (const Case& c : cases) {
    const Graph out = graph_add_edge(c.graph, c.source, c.target, 2.5);
    // The expectation starts as a copy of the input, so a rejected edge must leave every field as
    // it was.
    Graph expected = c.graph;
    if (c.appended) {
      expected.adjacency[static_cast<std::size_t>(c.source)].push_back(c.target);
      expected.weights[static_cast<std::size_t>(c.source)].push_back(2.5);
    }
    expect_same(out, expected, c.label);
  }
}

// Parallel edges are kept in insertion order, and NaN or infinite weights are stored as given.
TEST(Helpers, AddEdgeRepeatsEdgesAndKeepsWeightsUntested) {
  Graph g = three_nodes();
  g = graph_add_edge(g, 0, 1, 1.0);
  g = graph_add_edge(g, 0, 1, kNaN);
  g = graph_add_edge(g, 0, 2, -kInf);
  // ASSERT stops the test here, since the reads by index below need three entries in the row.
  ASSERT_EQ(g.adjacency[0], (std::vector<int64_t>{1, 1, 2}));
  ASSERT_EQ(g.weights[0].size(), 3u);
  EXPECT_EQ(g.weights[0][0], 1.0);
  EXPECT_TRUE(std::isnan(g.weights[0][1]));
  EXPECT_EQ(g.weights[0][2], -kInf);
}

// Edges that do not fit are dropped silently by graph_add_edge, so malformed graphs must be
// altered by hand afterwards. n must not be negative: the cast to size_t would turn -1 into a huge
// length.
Graph with_edges(int64_t n, const std::vector<std::pair<int64_t, int64_t>>& edges) {
  Graph g{n, std::vector<std::vector<int64_t>>(static_cast<std::size_t>(n)),
          std::vector<std::vector<double>>(static_cast<std::size_t>(n))};
  for (auto [s, t] : edges) g = graph_add_edge(std::move(g), s, t, 1.0);
  return g;
}

// Nodes on a cycle, or reachable from one, never reach in-degree zero and are left out, so the
// order can be shorter than n. A malformed graph gives an empty order, the same answer as n = 0.
TEST(Helpers, TopologicalSortKahnFifo) {
  struct Case {
    const char* label;
    Graph graph;
    std::vector<int64_t> order;
  };
  // Target 5 is pushed directly because graph_add_edge would refuse it in a graph of three nodes.
  Graph bad_target = with_edges(3, {{0, 1}});
  bad_target.adjacency[0].push_back(5);
  bad_target.weights[0].push_back(1.0);
  Graph negative_target = with_edges(3, {});
  negative_target.adjacency[1].push_back(-1);
  negative_target.weights[1].push_back(1.0);
  // Row 0 keeps two targets but one weight, which rejects the whole graph; a surplus weight does
  // not.
  Graph short_weight_row = with_edges(3, {{0, 1}, {0, 2}});
  short_weight_row.weights[0].pop_back();
  Graph long_weight_row = with_edges(3, {{0, 1}});
  long_weight_row.weights[0].push_back(7.0);  // more weights than targets is fine
  Graph n_above_lists = with_edges(3, {{0, 1}});
  n_above_lists.n = 4;
  Graph weights_missing = with_edges(3, {});
  weights_missing.weights.pop_back();
  const Case cases[] = {
      {"two into one", with_edges(3, {{0, 2}, {1, 2}}), {0, 1, 2}},
      {"queue seeded in index order", with_edges(3, {{2, 0}, {1, 0}}), {1, 2, 0}},
      {"cycle leaves only the free node", with_edges(3, {{0, 1}, {1, 0}}), {2}},
      {"n = 0", with_edges(0, {}), {}},
      {"n negative", Graph{-1, {}, {}}, {}},
      {"target out of range", bad_target, {}},
      {"negative target", negative_target, {}},
      {"weights row shorter than targets", short_weight_row, {}},
      {"weights row longer than targets", long_weight_row, {0, 2, 1}},
      {"n above the list lengths", n_above_lists, {}},
      {"weights list short", weights_missing, {}},
      // Duplicate edges count twice: 1 is freed only after both are removed.
      {"duplicate edges", with_edges(2, {{0, 1}, {0, 1}}), {0, 1}},
      {"self loop never frees its node", with_edges(2, {{1, 1}}), {0}},
      // FIFO, not LIFO: 1 and 2 (freed by 0) come before 3 (freed by 1).
      {"breadth first", with_edges(4, {{0, 1}, {0, 2}, {1, 3}}), {0, 1, 2, 3}},
      {"targets in row order", with_edges(4, {{0, 3}, {0, 1}, {3, 2}, {1, 2}}), {0, 3, 1, 2}},
      {"reachable from a cycle is missing", with_edges(4, {{0, 1}, {1, 0}, {1, 2}}), {3}},
  };
  for (const Case& c : cases) EXPECT_EQ(topological_sort(c.graph), c.order) << c.label;
}

// The last element moves to the root and sinks below its smaller child. For 1 to 7, 7 replaces 1,
// then swaps with 2 and with 4, giving {2, 4, 3, 7, 5, 6}. An empty heap reports minimum 0.0, so
// callers must check the size to tell it from a real zero.
TEST(Helpers, HeapPopMin) {
  struct Case {
    const char* label;
    std::vector<double> heap;
    double minimum;
    std::vector<double> rest;
  };
  const Case cases[] = {
      {"empty", {}, 0.0, {}},
      {"one", {4}, 4, {}},
      {"two: only a left child remains", {1, 3}, 1, {3}},
      {"right child missing after the move", {1, 3, 2}, 1, {2, 3}},
      {"tie goes left", {1, 2, 2, 5}, 1, {2, 5, 2}},
      {"parent equal to the smaller child stays", {1, 3, 4, 3}, 1, {3, 3, 4}},
      {"right child smaller", {0, 5, 2, 9}, 0, {2, 5, 9}},
      {"sift to a leaf", {1, 2, 3, 4, 5, 6, 7}, 1, {2, 4, 3, 7, 5, 6}},
      {"stops where the last child ends", {1, 2, 3, 4, 5, 6}, 1, {2, 4, 3, 6, 5}},
      {"signed zeros compare equal: left taken", {-1, 0.0, -0.0, 1}, -1, {0.0, 1, -0.0}},
  };
  for (const Case& c : cases) {
    const HeapPop r = heap_pop_min(c.heap);
    EXPECT_EQ(r.minimum, c.minimum) << c.label;
    ASSERT_EQ(r.heap.size(), c.rest.size()) << c.label;
    for (std::size_t i = 0; i < c.rest.size(); ++i) {
      EXPECT_EQ(r.heap[i], c.rest[i]) << c.label << " at " << i;
      // 0.0 == -0.0 holds, so the sign bit is compared too, to show which of two equal zeros moved
      // up.
      EXPECT_EQ(std::signbit(r.heap[i]), std::signbit(c.rest[i])) << c.label << " sign at " << i;
    }
  }
}

// Popping every element of a heap gives the values in order and keeps the
// heap property after each step, on every length up to 40.
TEST(Helpers, HeapPopMinDrainsInOrder) {
  for (std::size_t len = 0; len <= 40; ++len) {
    std::vector<double> heap;
    // Integer division and the remainder give unsorted values with repeats, for example 2 for both
    // i = 1 and i = 3.
    for (std::size_t i = 0; i < len; ++i) heap.push_back(static_cast<double>((i * 7) % 5 + i / 3));
    // Build the heap by sifting up, independent of the routine under test.
    for (std::size_t i = 1; i < heap.size(); ++i)
      for (std::size_t c = i; c > 0 && heap[(c - 1) / 2] > heap[c]; c = (c - 1) / 2)
        std::swap(heap[(c - 1) / 2], heap[c]);
    double last = -kInf;
    while (!heap.empty()) {
      HeapPop r = heap_pop_min(heap);
      EXPECT_GE(r.minimum, last) << len;
      last = r.minimum;
      // Losing exactly one element per pop is what makes this loop end, so a mismatch aborts the
      // test.
      ASSERT_EQ(r.heap.size() + 1, heap.size());
      for (std::size_t i = 1; i < r.heap.size(); ++i) EXPECT_LE(r.heap[(i - 1) / 2], r.heap[i]) << len << " " << i;
      heap = std::move(r.heap);
    }
  }
}

// The LP core uses the linear algebra module's dot product: fused, in index
// order, over the shorter list.
TEST(Helpers, LpCoreDotIsTheSharedOne) {
  // 1e16 + 1 rounds back to 1e16, so the result is 0; a compensated sum would give 1.
  EXPECT_EQ(lp::vec_dot({1e16, 1, -1e16}, {1, 1, 1}), 0.0);
  EXPECT_EQ(lp::vec_dot({-1, 0.1}, {1, 10}), 5.551115123125783e-17);  // fused: 0.1*10 is not rounded
  EXPECT_EQ(lp::vec_dot({1, 2, 3}, {4, 5}), 14.0);
  EXPECT_EQ(lp::vec_dot({}, {1}), 0.0);
  // The form value must keep the same fused residue; rounding 0.1 * 10 to 1 first would give 0.
  const lp::FormValue f = lp::linear_form_value({-1, 0.1}, 0.0, {1, 10});
  EXPECT_EQ(f.value, 5.551115123125783e-17);
}

}  // namespace
}  // namespace vorn::lib::optimization
