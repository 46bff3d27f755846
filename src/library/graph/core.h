// One graph representation and one set of traversal and shortest-path
// routines for every graph module: the adjacency-list Graph value, a
// compressed-sparse-row view that any graph record can be turned into, and
// breadth-first and depth-first search, Dijkstra, weak components and Kahn's
// topological order written once over that view.
//
// What callers rely on:
// - CsrView is non-owning. Before handing one to a routine the caller
//   guarantees: offsets has n + 1 entries, offsets[0] = 0, offsets never
//   decrease, offsets[n] = targets.size(), every target lies in 0..n-1, and
//   (for dijkstra only) weights has at least targets.size() entries, weights
//   [k] belonging to targets[k]. The edges of node u are positions
//   offsets[u] .. offsets[u+1]-1, visited in that order by every routine.
//   Nothing here checks these again; a record is validated by its owner.
// - Source indices passed in are below n (the caller checks them).
// - No routine allocates more than a few arrays of n or e entries, or
//   recurses. Memory is bounded by what the caller's lists already hold.
// - Every routine charges its work to the running call's meter
//   (guard::charge: the builders and Kahn's order and the components up
//   front, the searches once done, by what they visited), so a caller that
//   runs them once per node is bounded by the call's budget; that charge is
//   the only way any of them raises.
// - Graph, graph_add_edge and topological_sort behave exactly as the
//   optimisation build's scheduling code expects: an edge is appended only
//   when its indices fit, and the order is Kahn's with a first-in first-out
//   queue seeded in index order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::graph {

// Distance given to a node that no path reaches; finite so it travels in JSON.
inline constexpr double kUnreached = 1e18;

// Directed graph as adjacency lists; weights[i] runs parallel to adjacency[i]
// (a longer weight row is allowed, its extra entries are never read).
struct Graph {
  int64_t n = 0;
  std::vector<std::vector<int64_t>> adjacency;
  std::vector<std::vector<double>> weights;
};
VORN_RECORD(Graph, n, adjacency, weights)

// n >= 0, n rows in both lists, every weight row at least as long as its
// target row, every target in 0..n-1.
bool graph_is_valid(const Graph& graph);

// Appends source -> target with its weight when source indexes both lists
// and 0 <= target < n; otherwise the graph comes back unchanged. Duplicate
// edges are added again.
Graph graph_add_edge(Graph graph, int64_t source, int64_t target, double weight);

// Kahn's order with a first-in first-out queue seeded in index order. Empty
// when the graph is inconsistent or n < 1; shorter than n on a cycle (the
// caller compares the length with n).
std::vector<int64_t> topological_sort(const Graph& graph);

struct CsrView {
  std::size_t n = 0;
  std::span<const int64_t> offsets;
  std::span<const int64_t> targets;
  std::span<const double> weights;

  std::size_t row_begin(std::size_t u) const { return static_cast<std::size_t>(offsets[u]); }
  std::size_t row_end(std::size_t u) const { return static_cast<std::size_t>(offsets[u + 1]); }
  std::size_t target(std::size_t k) const { return static_cast<std::size_t>(targets[k]); }
};

// Owning storage for a view built here.
struct CsrGraph {
  std::size_t n = 0;
  std::vector<int64_t> offsets;
  std::vector<int64_t> targets;
  std::vector<double> weights;
  CsrView view() const { return CsrView{n, offsets, targets, weights}; }
};

// A valid Graph (graph_is_valid) as CSR: rows in node order, each row's
// edges in adjacency order with their weights.
CsrGraph csr_from_graph(const Graph& graph);

// Directed edges source[k] -> target[k] with weight[k] (the three lists of
// one length, every endpoint in 0..n-1), each row keeping list order.
CsrGraph csr_from_edge_list(std::size_t n, std::span<const int64_t> sources, std::span<const int64_t> targets,
                            std::span<const double> weights);

// Breadth-first search from source. A node is marked when queued; each taken
// node's edges are scanned in row order. order lists the nodes in the order
// they were queued (= taken); level[v] is the hop count, -1 when unreached.
struct BfsResult {
  std::vector<int64_t> order;
  std::vector<int64_t> level;
};
BfsResult bfs(const CsrView& g, std::size_t source);

// Depth-first preorder from source with an explicit stack: a popped node that
// is not yet visited is appended and its unvisited targets are pushed from
// the last edge of its row to the first, so the first-listed target is
// visited first. A node may be pushed more than once; only its first pop
// counts.
std::vector<int64_t> dfs_preorder(const CsrView& g, std::size_t source);

// Kahn's order: in-degrees count every edge (parallel edges and self-loops
// too); the queue starts with the nodes of in-degree 0 in index order; each
// taken node's targets, in row order, lose one in-degree and are queued when
// it reaches 0. Shorter than n when the graph has a cycle.
std::vector<int64_t> kahn_order(const CsrView& g);

// Weak component label of every node (edges taken as undirected), components
// numbered 0, 1, 2, ... in the order of their lowest-numbered node.
std::vector<int64_t> weak_components(const CsrView& g);

// How Dijkstra orders entries of equal distance, and the rules that go with
// each ordering. In all three, entries are never updated in place: a node
// whose distance improves is pushed again, and the relaxation from a popped
// entry uses the popped key; settled targets are relaxed too (a negative
// weight can lower a settled node's distance; it is not settled again).
enum class DijkstraRule {
  // A binary min-heap of (key, node) compared on keys alone, strictly: an
  // entry rises only past a strictly greater parent; sinking prefers the
  // parent on ties and the left child over the right. A candidate c replaces
  // dist[v] when c < dist[v] (dist starts at kUnreached, so a candidate of
  // kUnreached or more never counts). A popped entry is skipped only when
  // its node is settled.
  lazy_heap,
  // Smallest distance first, then the entry pushed last. A candidate replaces
  // dist[v] when v is not yet reached or c < dist[v]. A popped entry is
  // skipped when its node is settled or its key differs from dist[node].
  latest_push,
  // Smallest distance first, then the lowest node index (the array-scan
  // selection). Replacement as lazy_heap; skipping as latest_push.
  lowest_index,
};

struct DijkstraResult {
  std::vector<double> dist;          // kUnreached where never replaced
  std::vector<int64_t> predecessor;  // node whose edge set dist[v] last; -1 for the source and unreached nodes
  std::vector<bool> reached;         // dist was set (the source included)
  std::vector<bool> settled;         // popped and expanded
  uint64_t settled_count = 0;
  uint64_t pushes = 0;  // entries pushed, the source's included
};

// Single-source distances. The search stops right after settling stop_at
// when that is a node index (before relaxing its edges); -1 runs to the end.
DijkstraResult dijkstra(const CsrView& g, std::size_t source, DijkstraRule rule, int64_t stop_at = -1);

}  // namespace vorn::lib::graph
