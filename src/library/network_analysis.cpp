// network_analysis: graph measures on a graph given as adjacency lists, node
// u's targets in adj[u], edges directed as passed. Two readings of a list
// run through the module: counting functions use a list's full length,
// whatever it holds; traversals skip entries outside 0..n-1. Nothing here
// fails on sizes or indices; each function has a fixed answer instead.
#include "library/network_analysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "core/guard.h"
#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/work_meter.h"

namespace vorn::lib::network_analysis {

namespace {

constexpr std::size_t kReplyCap = guard::kMaxReplyBytes;

int64_t node_count(const Adjacency& adj) { return static_cast<int64_t>(adj.size()); }

bool in_range(int64_t v, int64_t n) { return v >= 0 && v < n; }

// A node that names no list of the graph is refused.
void require_node(int64_t node, int64_t n) {
  if (!in_range(node, n)) {
    fail("node = " + std::to_string(node) + " is outside adj, which has " + std::to_string(n) + " nodes");
  }
}

// Past about 2^18 nodes a search misses the cache at every node it takes
// from the queue (each list is its own block).
constexpr std::size_t kCachedNodes = std::size_t{1} << 18;
// Ranks within a page of the last place added to stay in reach.
constexpr uint64_t kNearEntries = 512;
// Past about 2^19 nodes a sweep's ranks and lists no longer fit the last
// level of cache.
constexpr std::size_t kWideNodes = std::size_t{1} << 19;
// Ranks (8 MB) that the last level of cache holds while a sweep streams the
// lists and the rest.
constexpr uint64_t kReachedRanks = uint64_t{1} << 20;
// Past 2^22 nodes a vector of their distances (32 MB) passes the last level.
constexpr std::size_t kStreamedNodes = std::size_t{1} << 22;
// Entries a step: of a fill (0.14 ns an entry measured) and of a search
// through a list in order (0.24 ns).
constexpr uint64_t kFilledPerStep = 6;
constexpr uint64_t kSearchedPerStep = 3;
// Past about 2^20 entries (8 MB) a list read in order no longer stays in
// cache between reads.
constexpr uint64_t kCachedEntries = uint64_t{1} << 20;
// Steps of a pair of neighbours besides the entries its search reads.
constexpr uint64_t kPairSteps = guard::kFewOps + 1;
// Steps a node and level (log2 of the count) of a sort of a search's queue:
// about 1 ns measured up to 1,000 nodes, 4 ns from 10,000 on (no order).
constexpr uint64_t kSortedPerLevel = guard::kFewOps;

}  // namespace

// Out-degree of a node of a graph given as adjacency lists (adj[u] lists
// u's targets, 0-based, edges directed as given): the full length of its list,
// repeats and out-of-range entries included. A node outside 0..n-1 is refused with the generic
// failure.
// Returns: the node's list length.
int64_t degree(const Adjacency& adj, int64_t node) {
  require_node(node, node_count(adj));
  return static_cast<int64_t>(adj[static_cast<std::size_t>(node)].size());
}

// Out-degree of every node of a graph given as adjacency lists: each list's
// full length, repeats and out-of-range entries included.
// Returns: one degree per node, in node order.
std::vector<int64_t> degree_distribution(const Adjacency& adj) {
  std::vector<int64_t> out;
  out.reserve(adj.size());
  for (const auto& list : adj) out.push_back(static_cast<int64_t>(list.size()));
  return out;
}

// Density of a directed graph given as adjacency lists: the total number of
// list entries (repeats and self loops counted) over n (n - 1), so repeats can
// push it past 1. Fewer than 2 nodes answer 0.0.
// Returns: the density.
double density(const Adjacency& adj) {
  const int64_t n = node_count(adj);
  if (n < 2) return 0.0;
  int64_t entries = 0;
  for (const auto& list : adj) entries += static_cast<int64_t>(list.size());
  return static_cast<double>(entries) / static_cast<double>(n * (n - 1));
}

namespace {

// A search from `source` into `dist` (all -1 on entry): the nodes it
// reached, in the order taken, end up in `queue`. Bounded by the lists it
// walks: charged once done, by the nodes taken from the queue and the list
// entries read. A node taken far from the one taken before it misses the
// cache past kCachedNodes; one near it (a chain, a star's leaves, a source
// alone) streams: about 8 ns measured at 1,000,000 nodes and 10 ns at
// 4,000,000 with its list's entry and the caller's sum (a chain), the
// decoding of the lists aside. An entry near the entry read before it
// checks a distance in cache (a star's long list: under 1 ns an entry).
void search(const Adjacency& adj, int64_t source, std::vector<int64_t>& dist, std::vector<int64_t>& queue) {
  const int64_t n = node_count(adj);
  queue.clear();
  if (!in_range(source, n)) return;
  dist[static_cast<std::size_t>(source)] = 0;
  queue.push_back(source);
  auto far_from = [](int64_t a, int64_t b) {
    const uint64_t gap = a > b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                               : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
    return gap > kNearEntries;
  };
  uint64_t entries = 0, far = 0, far_entries = 0;
  int64_t taken = source, read = source;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const int64_t u = queue[head];
    far += far_from(u, taken);
    taken = u;
    entries += adj[static_cast<std::size_t>(u)].size();
    for (int64_t v : adj[static_cast<std::size_t>(u)]) {
      if (!in_range(v, n)) continue;
      far_entries += far_from(v, read);
      read = v;
      auto& dv = dist[static_cast<std::size_t>(v)];
      if (dv == -1) {
        dv = dist[static_cast<std::size_t>(u)] + 1;
        queue.push_back(v);
      }
    }
  }
  guard::charge(far, adj.size() > kCachedNodes ? guard::kScattered : guard::kFormula);
  guard::charge(queue.size() - far, adj.size() > kWideNodes ? 3 * guard::kFewOps : 2 * guard::kFewOps);
  guard::charge(far_entries, guard::kFormula);
  guard::charge(entries - far_entries, guard::kOp);
}

}  // namespace

// Hop distances by breadth-first search from source over directed adjacency
// lists, skipping entries outside 0..n-1. A source out of range reaches nothing.
// Returns: one distance per node, -1 for a node not reached (every node when the source is out of range).
std::vector<int64_t> bfs_distances(const Adjacency& adj, int64_t source) {
  guard::charge(adj.size() / kFilledPerStep + 1);  // the fill
  std::vector<int64_t> dist(adj.size(), -1);
  std::vector<int64_t> queue;
  search(adj, source, dist, queue);
  return dist;
}

// PageRank by power iteration over directed adjacency lists, each entry
// receiving an equal share of its node's rank, from uniform ranks 1/n;
// stops when a sweep's L1 change falls below tol or after max_iter sweeps
// (at most 10,000; none for max_iter <= 0). Dangling nodes (empty lists) pass
// no rank on, so the ranks then sum to less than 1 (not rescaled). damping is
// not checked. Defaults: damping 0.85, max_iter 100, tol 1e-6.
// Returns: one rank per node, in node order (empty for no nodes).
std::vector<double> pagerank(const Adjacency& adj, double damping, int64_t max_iter, double tol) {
  return pagerank_dangling(adj, damping, max_iter, tol, false);
}

std::vector<double> pagerank_dangling(const Adjacency& adj, double damping, int64_t max_iter, double tol,
                                      bool dangling_to_all) {
  const std::size_t n = adj.size();
  if (n == 0) return {};
  int64_t sweeps = std::min<int64_t>(std::max<int64_t>(max_iter, 0), 10000);
  std::vector<double> rank(n, 1.0 / static_cast<double>(n));
  std::vector<double> next(n, 0.0);
  const double base = (1.0 - damping) / static_cast<double>(n);
  const auto nn = static_cast<int64_t>(n);
  // A sweep fills, spreads and compares every node and adds every entry;
  // with dangling_to_all each node with an empty list adds to all n. Past
  // the cache a sweep streams the lists and the ranks (measured about 6 ns
  // a node up to 2^19 nodes, 8 to 14 ns from 1 to 2 million), and an entry
  // that adds to a place far from the one at its place in the list before
  // (or, past that list's end, the entry before it) is a miss (about 3 ns up
  // to 2^19 nodes, 10 to 20 ns past).
  uint64_t entries = 0, dangling = 0, scattered = 0;
  int64_t lowest = nn, highest = -1;
  const std::vector<int64_t>* before = nullptr;
  for (const auto& list : adj) {
    entries += list.size();
    dangling += list.empty();
    for (std::size_t k = 0; k < list.size(); ++k) {
      const int64_t v = list[k];
      if (in_range(v, nn)) {
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
      }
      const int64_t w = before != nullptr && k < before->size() ? (*before)[k] : k > 0 ? list[k - 1] : v;
      const uint64_t gap = v > w ? static_cast<uint64_t>(v) - static_cast<uint64_t>(w)
                                 : static_cast<uint64_t>(w) - static_cast<uint64_t>(v);
      scattered += gap > kNearEntries;
    }
    if (!list.empty()) before = &list;
  }
  const bool cached = n <= kCachedNodes, wide = n > kWideNodes;
  const uint64_t node_steps = cached ? 2 * guard::kOp + guard::kFewOps : wide ? 3 * guard::kFewOps : 2 * guard::kFewOps;
  // Adds within a span of kReachedRanks ranks miss to the last level of
  // cache only (about 5 ns, stride 7,919 over 1,000,000 ranks of 2,000,000).
  const bool reached = highest < lowest || static_cast<uint64_t>(highest - lowest) < kReachedRanks;
  const uint64_t miss_steps = cached ? guard::kOp : wide && !reached ? guard::kFormula : guard::kFewOps;
  const uint64_t sweep_steps = guard::saturating_product(n, node_steps) +
                               guard::saturating_product(entries - scattered, guard::kOp) +
                               guard::saturating_product(scattered, miss_steps) +
                               (dangling_to_all ? guard::saturating_product(dangling, n) * guard::kOp : 0);
  for ([[maybe_unused]] int64_t sweep : guard::passes(sweeps, sweep_steps)) {
    std::fill(next.begin(), next.end(), base);
    for (std::size_t u = 0; u < n; ++u) {
      const auto& list = adj[u];
      if (list.empty()) {
        if (!dangling_to_all) continue;
        const double share = damping * (rank[u] / static_cast<double>(n));
        for (std::size_t v = 0; v < n; ++v) next[v] += share;
        continue;
      }
      const double share = damping * (rank[u] / static_cast<double>(list.size()));
      for (int64_t v : list)
        if (in_range(v, nn)) next[static_cast<std::size_t>(v)] += share;
    }
    double change = 0.0;
    for (std::size_t i = 0; i < n; ++i) change += std::fabs(next[i] - rank[i]);
    rank.swap(next);
    if (change < tol) break;
  }
  return rank;
}

// Out-degree centrality over adjacency lists: each list's full length over
// n - 1 (repeats counted, so it can pass 1). A single node answers 0.0.
// Returns: one value per node, in node order (empty for no nodes).
std::vector<double> degree_centrality(const Adjacency& adj) {
  const int64_t n = node_count(adj);
  if (n == 0) return {};
  if (n == 1) return {0.0};
  std::vector<double> out;
  out.reserve(adj.size());
  for (const auto& list : adj) out.push_back(static_cast<double>(list.size()) / static_cast<double>(n - 1));
  return out;
}

// Closeness centrality by out-going hop distances over directed adjacency
// lists: (n - 1) over the sum of distances to every other node, and 0.0 for a
// node that does not reach every other node (no Wasserman-Faust scaling). A
// single node answers 0.0.
// Returns: one value per node, in node order (empty for no nodes).
std::vector<double> closeness_centrality(const Adjacency& adj) {
  const int64_t n = node_count(adj);
  if (n == 0) return {};
  if (n == 1) return {0.0};
  std::vector<double> out;
  out.reserve(adj.size());
  // One distance vector serves every search: the distances are summed and
  // reset through the search's queue (the source's own is 0).
  guard::charge(adj.size() / kFilledPerStep + 1);  // the fill
  std::vector<int64_t> dist(adj.size(), -1);
  std::vector<int64_t> queue;
  for (int64_t u = 0; u < n; ++u) {
    search(adj, u, dist, queue);
    guard::charge(queue.size(), 2 * guard::kOp);
    int64_t sum = 0;
    for (int64_t v : queue) {
      sum += dist[static_cast<std::size_t>(v)];
      dist[static_cast<std::size_t>(v)] = -1;
    }
    const auto reached = static_cast<int64_t>(queue.size()) - 1;
    out.push_back(reached == n - 1 && sum >= 1 ? static_cast<double>(n - 1) / static_cast<double>(sum) : 0.0);
  }
  return out;
}

// Local clustering coefficient of a node over adjacency lists: of the
// k (k - 1) / 2 pairs of its list, the share whose earlier entry's own list
// contains the later entry (a directed test that depends on the list order;
// for symmetric lists it is the usual undirected coefficient). A node with
// fewer than 2 entries answers 0.0; a node out of range is refused.
// Returns: the coefficient in [0, 1] for lists without repeats.
double clustering_coefficient(const Adjacency& adj, int64_t node) {
  const int64_t n = node_count(adj);
  require_node(node, n);
  const auto& list = adj[static_cast<std::size_t>(node)];
  const auto k = static_cast<int64_t>(list.size());
  if (k < 2) return 0.0;
  int64_t links = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const int64_t a = list[i];
    if (!in_range(a, n)) continue;
    const auto& neighbours = adj[static_cast<std::size_t>(a)];
    // Pairs of a long list against long neighbour lists grow past any
    // budget: each search is charged by the entries it read, besides the
    // pair's own operations (about 3 ns a search of an empty list, 4.5 to 7
    // ns one of one entry on a loaded machine: a star's pairs). A search that
    // reads past the cache streams the list from memory (0.8-0.9 ns an entry
    // measured past 2^22 entries, 0.5 ns at 2^21).
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      const auto it = std::find(neighbours.begin(), neighbours.end(), list[j]);
      const auto read = static_cast<uint64_t>(it - neighbours.begin()) + (it != neighbours.end());
      const uint64_t per_step = read > kCachedEntries ? 1 : kSearchedPerStep;
      guard::charge((read + per_step - 1) / per_step + kPairSteps);
      if (it != neighbours.end()) ++links;
    }
  }
  return static_cast<double>(links) / static_cast<double>(k * (k - 1) / 2);
}

// Mean of `network_analysis.clustering_coefficient` over all nodes, nodes of
// fewer than 2 entries counting as 0.0. No nodes have no mean and are refused.
// Returns: the average coefficient.
double avg_clustering_coefficient(const Adjacency& adj) {
  const int64_t n = node_count(adj);
  if (n == 0) fail("adj must not be empty: no mean over no nodes");
  double sum = 0.0;
  for (int64_t u = 0; u < n; ++u) sum += clustering_coefficient(adj, u);
  return sum / static_cast<double>(n);
}

// Whether every node is reachable from node 0 following the directed lists
// (so a directed graph can answer false though its undirected view is
// connected). No nodes answer true.
// Returns: true when node 0 reaches all nodes.
bool is_connected(const Adjacency& adj) {
  if (adj.empty()) return true;
  const auto dist = bfs_distances(adj, 0);
  return std::find(dist.begin(), dist.end(), -1) == dist.end();
}

// Reachability groups over directed adjacency lists: from each node not yet
// placed, in ascending order, the set of nodes it reaches. For symmetric lists
// these are the connected components; for directed lists a later group can
// repeat nodes of an earlier one.
// Returns: a list of groups in the order found, each a list of node indices, ascending.
//
// Directed lists can make later components repeat earlier nodes, so the
// result can grow as n^2: its reply size is checked before each component is
// built. One distance vector serves every search, reset through the search's
// queue. A component is its search's queue in ascending order: sorted when
// that is cheaper than a scan of every node's mark, else scanned.
std::vector<std::vector<int64_t>> connected_components(const Adjacency& adj) {
  const int64_t n = node_count(adj);
  std::vector<std::vector<int64_t>> components;
  std::vector<bool> visited(adj.size(), false);
  guard::charge(adj.size() / kFilledPerStep + 1);  // the fill
  std::vector<int64_t> dist(adj.size(), -1);
  std::vector<int64_t> queue;
  std::size_t reply_bytes = 0;
  // The scan of every node: about 0.7 ns a node in cache, 1-1.5 ns past 2^19
  // nodes (at 4,000,000), 1-2 ns once the distances pass the last level of
  // cache (at 20,000,000, where decoding the lists takes as long again as
  // the searches).
  const uint64_t scan_steps = guard::saturating_product(
      adj.size(), adj.size() > kStreamedNodes ? 3 * guard::kOp : adj.size() > kWideNodes ? 2 * guard::kOp : guard::kOp);
  for (int64_t s = 0; s < n; ++s) {
    if (visited[static_cast<std::size_t>(s)]) continue;
    search(adj, s, dist, queue);
    for (int64_t v : queue) reply_bytes += num::int_text_bytes(v) + 1;
    if (reply_bytes > kReplyCap) fail("connected_components result too large");
    const uint64_t sort_steps = guard::saturating_product(
        guard::saturating_product(queue.size(), static_cast<uint64_t>(std::bit_width(queue.size()))), kSortedPerLevel);
    std::vector<int64_t> component;
    if (sort_steps < scan_steps) {
      guard::charge(sort_steps);
      component = queue;
      std::sort(component.begin(), component.end());
    } else {
      guard::charge(scan_steps);
      component.reserve(queue.size());
      for (int64_t v = 0; v < n; ++v)
        if (dist[static_cast<std::size_t>(v)] >= 0) component.push_back(v);
    }
    for (int64_t v : component) visited[static_cast<std::size_t>(v)] = true;
    for (int64_t v : queue) dist[static_cast<std::size_t>(v)] = -1;
    reply_bytes += 3;
    components.push_back(std::move(component));
  }
  return components;
}

const Module& module() {
  static const Module m{"network_analysis",
                        {
                            fn("degree", &degree),
                            fn("degree_distribution", &degree_distribution),
                            fn("density", &density),
                            fn("bfs_distances", &bfs_distances),
                            fn("pagerank", &pagerank, 0.85, int64_t{100}, 1e-6),
                            fn("degree_centrality", &degree_centrality),
                            fn("closeness_centrality", &closeness_centrality),
                            fn("clustering_coefficient", &clustering_coefficient),
                            fn("avg_clustering_coefficient", &avg_clustering_coefficient),
                            fn("is_connected", &is_connected),
                            fn("connected_components", &connected_components),
                        }};
  return m;
}

}  // namespace vorn::lib::network_analysis
