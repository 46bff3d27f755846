// Module graph.algorithms: a directed graph held by the caller as the Graph
// value, extended edge by edge, and searched by Dijkstra, breadth-first and
// depth-first traversal, Kahn's order, weak components and a single-pair
// shortest path.
//
// An invalid graph or a node index outside 0..n-1 gives the empty list (the
// graph unchanged for graph_add_edge); nothing raises for graph contents.
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "library/graph/core.h"

namespace vorn::lib::graph::algorithms {

namespace {

bool node_ok(const Graph& g, int64_t node) { return node >= 0 && node < g.n; }

}  // namespace

Graph graph_new(int64_t n) {
  Graph g;
  g.n = n;
  if (n >= 1) {
    const auto rows = static_cast<uint64_t>(n);
    // The record: n, and two lists of an empty row per node.
    guard::check_allocation(rows, 2 * sizeof(std::vector<double>));
    guard::check_result_text(guard::least_record_text(
        5, 3, guard::saturating_sum(guard::kLeastIntText, guard::saturating_product(2, guard::least_list_text(rows, 2)))));
    g.adjacency.resize(rows);
    g.weights.resize(rows);
  }
  return g;
}

void add_edge(Graph& graph, int64_t src, int64_t dst, double weight) {
  graph = graph::graph_add_edge(std::move(graph), src, dst, weight);
}

std::vector<double> dijkstra(const Graph& graph, int64_t source) {
  if (!graph_is_valid(graph) || !node_ok(graph, source)) return {};
  const CsrGraph csr = csr_from_graph(graph);
  return graph::dijkstra(csr.view(), static_cast<std::size_t>(source), DijkstraRule::lazy_heap).dist;
}

std::vector<int64_t> bfs(const Graph& graph, int64_t start) {
  if (!graph_is_valid(graph) || !node_ok(graph, start)) return {};
  const CsrGraph csr = csr_from_graph(graph);
  return graph::bfs(csr.view(), static_cast<std::size_t>(start)).order;
}

std::vector<int64_t> dfs(const Graph& graph, int64_t start) {
  if (!graph_is_valid(graph) || !node_ok(graph, start)) return {};
  const CsrGraph csr = csr_from_graph(graph);
  return dfs_preorder(csr.view(), static_cast<std::size_t>(start));
}

std::vector<int64_t> connected_components(const Graph& graph) {
  if (graph.n < 1 || !graph_is_valid(graph)) return {};
  const CsrGraph csr = csr_from_graph(graph);
  return weak_components(csr.view());
}

std::vector<int64_t> shortest_path(const Graph& graph, int64_t source, int64_t target) {
  if (!graph_is_valid(graph) || !node_ok(graph, source) || !node_ok(graph, target)) return {};
  const CsrGraph csr = csr_from_graph(graph);
  const DijkstraResult r =
      graph::dijkstra(csr.view(), static_cast<std::size_t>(source), DijkstraRule::lazy_heap, target);
  const auto t = static_cast<std::size_t>(target);
  if (!(r.dist[t] < kUnreached)) return {};
  // Negative weights can close the predecessor chain into a cycle: a walk
  // that has not met the source after n nodes answers no path.
  std::vector<int64_t> path;
  for (int64_t x = target; x >= 0; x = r.predecessor[static_cast<std::size_t>(x)]) {
    if (path.size() == csr.n) return {};
    path.push_back(x);
    if (x == source) break;
  }
  if (path.back() != source) return {};
  return {path.rbegin(), path.rend()};
}

const Module& module() {
  static const Module m{"graph.algorithms",
                        {
                            fn("graph_new", &graph_new),
                            fn("graph_add_edge", &add_edge),
                            fn("dijkstra", &dijkstra),
                            fn("bfs", &bfs),
                            fn("dfs", &dfs),
                            fn("topological_sort", &graph::topological_sort),
                            fn("connected_components", &connected_components),
                            fn("shortest_path", &shortest_path),
                        }};
  return m;
}

}  // namespace vorn::lib::graph::algorithms
