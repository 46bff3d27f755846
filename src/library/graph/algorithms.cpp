// Module graph.algorithms: a directed graph held by the caller as the Graph
// value, extended edge by edge, and searched by Dijkstra, breadth-first and
// depth-first traversal, Kahn's order, weak components and a single-pair
// shortest path.
//
// A malformed graph (a negative n, adjacency or weights of other than n rows,
// a row with fewer weights than targets, a target outside 0..n-1) is refused
// as invalid_arguments; a node index outside 0..n-1 gives the empty list (the
// graph unchanged for graph_add_edge).
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "library/graph/core.h"

namespace vorn::lib::graph::algorithms {

namespace {

bool node_ok(const Graph& g, int64_t node) { return node >= 0 && node < g.n; }
// Refuses a Graph record that is not one (graph_is_valid), saying why.
void require_graph(const Graph& g, const char* function) {
  const std::string at = std::string("graph.algorithms.") + function + ": graph ";
  if (g.n < 0) refuse_invalid(at + "n = " + num::format_int(g.n) + " must not be negative");
  const auto rows = [](std::size_t k) { return num::format_int(static_cast<int64_t>(k)); };
  if (g.adjacency.size() != static_cast<uint64_t>(g.n))
    refuse_invalid(at + "adjacency has " + rows(g.adjacency.size()) + " rows, n = " + num::format_int(g.n));
  if (g.weights.size() != static_cast<uint64_t>(g.n))
    refuse_invalid(at + "weights has " + rows(g.weights.size()) + " rows, n = " + num::format_int(g.n));
  for (std::size_t u = 0; u < g.adjacency.size(); ++u) {
    if (g.weights[u].size() < g.adjacency[u].size())
      refuse_invalid(at + "weights row " + rows(u) + " has " + rows(g.weights[u].size()) + " values for its " +
                     rows(g.adjacency[u].size()) + " targets");
    for (int64_t t : g.adjacency[u])
      if (t < 0 || t >= g.n)
        refuse_invalid(at + "adjacency row " + rows(u) + " holds node " + num::format_int(t) + ", outside 0.." +
                       num::format_int(g.n - 1));
  }
}

// Dijkstra settles a node once, so a negative edge would leave distances that
// are not the shortest: such a graph is refused (Bellman-Ford takes it).
void refuse_negative_weights(const Graph& g, const char* function) {
  for (std::size_t u = 0; u < g.adjacency.size(); ++u)
    for (std::size_t k = 0; k < g.adjacency[u].size(); ++k)
      if (g.weights[u][k] < 0) fail(std::string(function) + ": a negative edge weight");
}

}  // namespace

// A new directed graph of n nodes numbered 0..n-1 and no edges, as the Graph
// record the other `graph.algorithms` functions take: {n, adjacency (one
// target list per node), weights (one weight list per node, parallel)}. A
// negative n is refused as invalid_arguments.
// Returns: the Graph record {n, adjacency, weights} with n empty rows in each list.
Graph graph_new(int64_t n) {
  if (n < 0) refuse_invalid("graph.algorithms.graph_new: n = " + num::format_int(n) + " must not be negative");
  Graph g;
  g.n = n;
  if (n >= 1) {
    const auto rows = static_cast<uint64_t>(n);
    // The record: n, and two lists of an empty row per node.
    guard::check_allocation(rows, 2 * sizeof(std::vector<double>));
    guard::check_result_text(guard::least_record_text(
        5, 3, guard::saturating_sum(guard::kLeastIntText, guard::saturating_product(2, guard::least_list_text(rows, 2)))));
    // The empty rows, each pair paid as it is made.
    g.adjacency.reserve(rows);
    g.weights.reserve(rows);
    for ([[maybe_unused]] uint64_t row : guard::passes(rows, 2 * guard::kOp)) {
      g.adjacency.emplace_back();
      g.weights.emplace_back();
    }
  }
  return g;
}

// Appends the directed edge src -> dst with its weight to the graph passed
// in, which comes back changed (as mutated argument 0). Repeated edges are
// added again; an index outside 0..n-1 leaves the graph unchanged, with no
// error.
// Returns: nothing (null); the updated Graph is the call's mutated argument 0.
void add_edge(Graph& graph, int64_t src, int64_t dst, double weight) {
  require_graph(graph, "graph_add_edge");
  graph = graph::graph_add_edge(std::move(graph), src, dst, weight);
}

// Shortest-path distances from source by Dijkstra's algorithm over the
// directed weighted edges of a Graph record. A negative edge weight, which
// Dijkstra's algorithm cannot take, is refused with the generic failure (use
// `graph.weighted.bellman_ford`). A malformed graph is refused; a source outside
// 0..n-1 answers the empty list.
// Returns: one distance per node, 1e18 for a node not reached (standing for
// the infinite distance, which JSON cannot carry).
std::vector<double> dijkstra(const Graph& graph, int64_t source) {
  require_graph(graph, "dijkstra");
  if (!node_ok(graph, source)) return {};
  refuse_negative_weights(graph, "dijkstra");
  const CsrGraph csr = csr_from_graph(graph);
  return graph::dijkstra(csr.view(), static_cast<std::size_t>(source), DijkstraRule::lazy_heap).dist;
}

// Breadth-first traversal of a Graph record from start along directed edges,
// each node's targets taken in the order they were added. A malformed graph is
// refused; a start outside 0..n-1 answers the empty list.
// Returns: the reached nodes in the order visited, start first.
std::vector<int64_t> bfs(const Graph& graph, int64_t start) {
  require_graph(graph, "bfs");
  if (!node_ok(graph, start)) return {};
  const CsrGraph csr = csr_from_graph(graph);
  return graph::bfs(csr.view(), static_cast<std::size_t>(start)).order;
}

// Depth-first preorder of a Graph record from start along directed edges, a
// node's first-added target explored first. A malformed graph is
// refused; a start outside 0..n-1 answers the empty list.
// Returns: the reached nodes in preorder, start first.
std::vector<int64_t> dfs(const Graph& graph, int64_t start) {
  require_graph(graph, "dfs");
  if (!node_ok(graph, start)) return {};
  const CsrGraph csr = csr_from_graph(graph);
  return dfs_preorder(csr.view(), static_cast<std::size_t>(start));
}

// Weakly connected components of a Graph record (edges taken as undirected),
// numbered 0, 1, 2, ... in the order of their lowest node. A malformed graph
// is refused; n = 0 answers the empty list.
// Returns: one component label per node, in node order.
std::vector<int64_t> connected_components(const Graph& graph) {
  require_graph(graph, "connected_components");
  if (graph.n < 1) return {};
  const CsrGraph csr = csr_from_graph(graph);
  return weak_components(csr.view());
}

// Topological order of a Graph record's directed edges by Kahn's algorithm,
// the nodes of in-degree 0 taken first-in first-out in index order (parallel
// edges and self loops count). On a cycle the order stops short: it lists
// fewer than n nodes (compare its length with n). A malformed graph is
// refused as invalid_arguments; n = 0 answers the empty list.
// Returns: node indices in topological order, at most n of them.
std::vector<int64_t> topological_sort(const Graph& graph) {
  require_graph(graph, "topological_sort");
  return graph::topological_sort(graph);
}

// A least-weight path from source to target over the directed weighted
// edges of a Graph record, by Dijkstra's algorithm (a negative edge weight is
// refused, as in `graph.algorithms.dijkstra`). A malformed graph is
// refused; an unreachable target or an index outside 0..n-1 answers the empty list.
// Returns: the path's nodes from source to target inclusive ([source] when they are equal).
std::vector<int64_t> shortest_path(const Graph& graph, int64_t source, int64_t target) {
  require_graph(graph, "shortest_path");
  if (!node_ok(graph, source) || !node_ok(graph, target)) return {};
  refuse_negative_weights(graph, "shortest_path");
  const CsrGraph csr = csr_from_graph(graph);
  const DijkstraResult r =
      graph::dijkstra(csr.view(), static_cast<std::size_t>(source), DijkstraRule::lazy_heap, target);
  const auto t = static_cast<std::size_t>(target);
  if (!(r.dist[t] < kUnreached)) return {};
  // A walk that has not met the source after n nodes answers no path (a
  // guard: with no negative weight the chain always ends at the source).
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
                            fn("topological_sort", &topological_sort),
                            fn("connected_components", &connected_components),
                            fn("shortest_path", &shortest_path),
                        }};
  return m;
}

}  // namespace vorn::lib::graph::algorithms
