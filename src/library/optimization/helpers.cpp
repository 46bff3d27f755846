#include "library/optimization/helpers.h"

#include <utility>

namespace vorn::lib::optimization {

double math_ext_mean(std::span<const double> values) {
  if (values.empty()) return 0.0;
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

Graph graph_add_edge(Graph graph, int64_t source, int64_t target, double weight) {
  if (source < 0 || target < 0 || target >= graph.n) return graph;
  const auto s = static_cast<uint64_t>(source);
  if (s >= graph.weights.size() || s >= graph.adjacency.size()) return graph;
  graph.adjacency[s].push_back(target);
  graph.weights[s].push_back(weight);
  return graph;
}

std::vector<int64_t> topological_sort(const Graph& graph) {
  if (graph.n < 1) return {};
  const auto n = static_cast<uint64_t>(graph.n);
  if (graph.adjacency.size() != n || graph.weights.size() != n) return {};
  // Every list is checked before anything is sized by n, so n is bounded by
  // memory the caller already holds.
  for (std::size_t i = 0; i < n; ++i) {
    if (graph.weights[i].size() < graph.adjacency[i].size()) return {};
    for (int64_t t : graph.adjacency[i])
      if (t < 0 || t >= graph.n) return {};
  }
  // Counts fit: each is at most the total edge count the lists hold.
  std::vector<uint64_t> in_degree(n, 0);
  for (const auto& targets : graph.adjacency)
    for (int64_t t : targets) ++in_degree[static_cast<std::size_t>(t)];

  // Each node enters the queue at most once, so the result doubles as the
  // queue: the front is `head`, the back is the end of the vector.
  std::vector<int64_t> order;
  order.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (in_degree[i] == 0) order.push_back(static_cast<int64_t>(i));
  for (std::size_t head = 0; head < order.size(); ++head) {
    for (int64_t t : graph.adjacency[static_cast<std::size_t>(order[head])]) {
      auto& d = in_degree[static_cast<std::size_t>(t)];
      if (--d == 0) order.push_back(t);
    }
  }
  return order;
}

void heap_swap(std::vector<double>& list, std::size_t i, std::size_t j) { std::swap(list[i], list[j]); }

HeapPop heap_pop_min(std::vector<double> heap) {
  HeapPop r;
  if (heap.empty()) return r;
  r.minimum = heap.front();
  heap.front() = heap.back();
  heap.pop_back();
  const std::size_t len = heap.size();
  std::size_t c = 0;
  // Children are compared only when they exist; the loop ends at a leaf.
  while (2 * c + 1 < len) {
    const std::size_t l = 2 * c + 1, rr = 2 * c + 2;
    std::size_t choice = heap[c] > heap[l] ? l : c;
    if (rr < len && heap[choice] > heap[rr]) choice = rr;
    if (choice == c) break;
    heap_swap(heap, c, choice);
    c = choice;
  }
  r.heap = std::move(heap);
  return r;
}

}  // namespace vorn::lib::optimization
