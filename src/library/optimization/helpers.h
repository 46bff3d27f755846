// Small routines shared by the optimisation modules: the arithmetic mean, an
// adjacency-list graph with edge insertion and a topological order, and the
// removal of the minimum of a binary min-heap held in a list.
//
// What every routine here guarantees:
//   - plain functions on values: no state, no status, never raises; bad input
//     (an index out of range, an inconsistent graph) gives a fixed neutral
//     answer instead;
//   - no allocation larger than the inputs already hold, no recursion;
//   - the mean adds in index order with plain addition, never fused.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::optimization {

// Directed graph as adjacency lists; weights[i] runs parallel to adjacency[i].
// Nothing ties n to the list lengths: each routine checks what it reads.
struct Graph {
  int64_t n = 0;
  std::vector<std::vector<int64_t>> adjacency;
  std::vector<std::vector<double>> weights;
};
VORN_RECORD(Graph, n, adjacency, weights)

// 0.0 for an empty list; NaN and infinities propagate.
double math_ext_mean(std::span<const double> values);

// Appends source -> target with its weight when source indexes both lists
// and 0 <= target < n; otherwise the graph comes back unchanged. Duplicate
// edges are added again.
Graph graph_add_edge(Graph graph, int64_t source, int64_t target, double weight);

// Kahn's order with a first-in first-out queue seeded in index order. Empty
// when the graph is inconsistent or n < 1; shorter than n on a cycle (the
// caller compares the length with n).
std::vector<int64_t> topological_sort(const Graph& graph);

// Exchanges elements i and j; both must be below the length.
void heap_swap(std::vector<double>& list, std::size_t i, std::size_t j);

struct HeapPop {
  double minimum = 0.0;
  std::vector<double> heap;
};

// Removes the root of a min-heap: 0.0 and the list unchanged when empty.
// Sift-down keeps a parent equal to its smaller child, prefers the left child
// on ties, and compares only with children that exist.
HeapPop heap_pop_min(std::vector<double> heap);

}  // namespace vorn::lib::optimization
