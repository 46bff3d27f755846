// Module social_network: metrics of a directed graph given as adjacency
// lists. List u holds the out-neighbours of node u; n is the number of
// lists; repeated entries are parallel edges and u in its own list a
// self-loop. A graph is well formed when every entry lies in 0..n-1.
//
// in_degree, out_degree and network_density count entries as they are; the
// other six refuse a malformed graph, naming the first entry outside
// 0..n-1 and n. A node argument outside 0..n-1 is refused, as is a trial or
// sample count below 1. influence_spread_ic is the only function that draws
// random numbers: from the process-wide random state, one uniform per
// attempt on a not-yet-active neighbour, so a result is reproducible from
// the same stream position only.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/numtext.h"
#include "core/random_state.h"
#include "core/work_meter.h"

namespace vorn::lib::social_network {

using Graph = std::vector<std::vector<int64_t>>;

namespace {

constexpr int64_t kMaxTrials = 100'000;
constexpr int64_t kMaxPasses = 100'000;
// Nodes whose lists stay in cache (each list is a block of its own).
constexpr std::size_t kCachedNodes = std::size_t{1} << 18;
constexpr std::size_t kWideNodes = std::size_t{1} << 19;
// Nodes this close in index have their lists close in memory.
constexpr uint64_t kNearNodes = 16;

// A metric read along the edges needs every entry to name a node: the first
// one that does not is refused, with its edge and the node count.
void require_well_formed(const Graph& g) {
  for (std::size_t u = 0; u < g.size(); ++u)
    for (int64_t v : g[u])
      if (static_cast<uint64_t>(v) >= g.size())
        fail("malformed graph: edge " + num::format_int(static_cast<int64_t>(u)) + " -> " + num::format_int(v) +
             " names node " + num::format_int(v) + ", outside 0 .. n - 1 for n = " +
             num::format_int(static_cast<int64_t>(g.size())));
}

std::size_t at(int64_t v) { return static_cast<std::size_t>(v); }

// All entries of the adjacency lists.
uint64_t entry_count(const Graph& g) {
  uint64_t m = 0;
  for (const auto& list : g) m += list.size();
  return m;
}

// In-neighbours of every node: the sources u, ascending and once each, whose
// list holds the node. Nothing is charged; each list read is reported, so
// the backstop looks as a long graph is turned around.
Graph in_neighbours(const Graph& g) {
  Graph in(g.size());
  for (std::size_t u = 0; u < g.size(); ++u) {
    guard::settle_paid((1 + g[u].size()) * guard::kFewOps);
    for (int64_t v : g[u])
      if (in[at(v)].empty() || in[at(v)].back() != static_cast<int64_t>(u))
        in[at(v)].push_back(static_cast<int64_t>(u));
  }
  return in;
}

// Breadth-first search from node 0 along `adj`; true when every node is
// reached. Each node taken from the queue pays for itself and its list.
bool reaches_all_from_zero(const Graph& adj) {
  std::vector<char> seen(adj.size(), 0);
  std::vector<int64_t> queue{0};
  seen[0] = 1;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const auto& list = adj[at(queue[head])];
    guard::charge(guard::kFormula + list.size() * guard::kFewOps);
    for (int64_t v : list)
      if (!seen[at(v)]) {
        seen[at(v)] = 1;
        queue.push_back(v);
      }
  }
  return queue.size() == adj.size();
}

}  // namespace

// The in-degree of a node of a directed graph given as adjacency lists (list u holds u's
// out-neighbours, 0-based): the number of entries equal to node over all lists, parallel edges
// counted; the graph is not checked. A node outside 0 .. n - 1 is refused (the generic failure), as
// `social_network.out_degree` refuses it: no such node has a degree.
// Returns: the in-degree.
//
// Entries equal to node over all lists.
int64_t in_degree(const Graph& graph, int64_t node) {
  if (node < 0 || static_cast<uint64_t>(node) >= graph.size()) fail("node outside the graph");
  int64_t count = 0;
  for (const auto& list : graph) count += std::count(list.begin(), list.end(), node);
  return count;
}

// The out-degree of a node of a directed graph given as adjacency lists: the length of its list,
// parallel edges and self-loops counted. A node outside 0 .. n - 1 is refused (the generic
// failure).
// Returns: the out-degree.
//
// The node must index a list of the graph.
int64_t out_degree(const Graph& graph, int64_t node) {
  if (node < 0 || static_cast<uint64_t>(node) >= graph.size()) fail("node outside the graph");
  return static_cast<int64_t>(graph[at(node)].size());
}

// The reciprocity of a directed graph given as adjacency lists: the share of entries u -> v for
// which v's list holds u (each repeated entry counts, a self-loop is mutual). A graph without edges
// (an empty one too) has no share and is refused, as networkx's reciprocity refuses it; so is a
// malformed graph (an entry outside 0 .. n - 1), naming the edge and the node count (the generic
// failure).
// Returns: the mutual fraction, in [0, 1].
//
// Share of entries u -> v whose target lists u; each repeated entry counts
// and a self-loop is mutual.
double reciprocity(const Graph& graph) {
  require_well_formed(graph);
  bool has_edges = false;
  for (const auto& list : graph) has_edges = has_edges || !list.empty();
  if (!has_edges) fail("graph has no edges: reciprocity is a share of edges");
  // Presence tests by binary search: each list pays its copy and sort, and
  // each entry its search in the list it points to, as they begin.
  Graph sorted(graph.size());
  guard::PaidComparisons paid(guard::kOp);
  for (std::size_t u = 0; u < graph.size(); ++u) {
    const auto& list = graph[u];
    guard::charge(guard::kFormula + list.size() * std::bit_width(list.size()) * guard::kOp);
    sorted[u].assign(list.begin(), list.end());
    std::sort(sorted[u].begin(), sorted[u].end(), paid.less_than([](int64_t x, int64_t y) { return x < y; }));
  }
  int64_t edges = 0, mutual = 0;
  for (std::size_t u = 0; u < graph.size(); ++u)
    for (int64_t v : graph[u]) {
      ++edges;
      const auto& back = sorted[at(v)];
      guard::charge(std::bit_width(back.size()) * guard::kFewOps);
      if (std::binary_search(back.begin(), back.end(), static_cast<int64_t>(u))) ++mutual;
    }
  return static_cast<double>(mutual) / static_cast<double>(edges);
}

// The expected spread of the independent cascade model from a seed set on a directed graph given as
// adjacency lists: each newly active node gets one chance to activate each inactive out-neighbour
// with the given probability (refused outside [0, 1]); the mean number of active nodes over `trials` trials, drawing one
// uniform per attempt from the process-wide random stream, which no seed reaches. Seeds outside the
// graph are skipped; a malformed graph is refused, as in `social_network.reciprocity`, before the
// trials are looked at. Trials below 1 are refused (the generic failure): no trial, no mean. More
// than 100,000 trials are refused too, rather than run as 100,000, whose mean would pass for theirs.
// Returns: the mean number of active nodes (seeds included).
//
// Independent cascade: the mean number of active nodes. Seeds outside the
// graph are skipped; a seed listed twice gets two rounds of attempts.
double influence_spread_ic(const Graph& graph, const std::vector<int64_t>& seeds, double probability, int64_t trials) {
  require_well_formed(graph);
  if (trials < 1) fail("trials must be at least 1");
  if (trials > kMaxTrials) fail("trials past 100,000");
  if (!(probability >= 0 && probability <= 1)) {
    fail("probability = " + num::format_float64(probability) + " is outside [0, 1]");
  }
  int64_t runs = trials;
  std::size_t n = graph.size();
  double total = 0.0;
  std::vector<char> active(n);
  std::vector<int64_t> queue;
  // A node taken from the queue reads its list, at a place the graph
  // picks: past about 2^18 nodes the lists leave the cache, a miss a node
  // (about 200 ns a node with its reset at 300,000 nodes), and past 2^19
  // two (330-400 ns at 1,000,000 to 3,000,000).
  const uint64_t misses = n > kWideNodes ? 2 : n > kCachedNodes ? 1 : 0;
  const uint64_t node_steps = guard::kFewOps + guard::kOp + misses * guard::kScattered;
  // A node queued right after one a few places before or after it reads the
  // lists next to the ones just read, and the prefetcher has them (the
  // leaves of a star, a chain: 5 to 10 ns a node with its reset).
  const uint64_t near_steps = std::min(node_steps, 2 * guard::kFewOps + guard::kOp);
  for ([[maybe_unused]] int64_t t : guard::passes(runs, seeds.size() * guard::kOp)) {
    queue.clear();
    int64_t activated = 0;
    for (int64_t s : seeds) {
      if (s < 0 || static_cast<uint64_t>(s) >= n) continue;
      if (!active[at(s)]) ++activated;
      active[at(s)] = 1;
      queue.push_back(s);
    }
    uint64_t attempts = 0, draws = 0, near = 0, flips = 0;
    bool last = false;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      if (head > 0) {
        const uint64_t u = static_cast<uint64_t>(queue[head - 1]), w = static_cast<uint64_t>(queue[head]);
        near += (u > w ? u - w : w - u) <= kNearNodes;
      }
      attempts += graph[at(queue[head])].size();
      for (int64_t v : graph[at(queue[head])]) {
        if (active[at(v)]) continue;
        ++draws;
        const bool hit = random::random_uniform() < probability;
        flips += hit != last;
        last = hit;
        if (hit) {
          active[at(v)] = 1;
          ++activated;
          queue.push_back(v);
        }
      }
    }
    // One cascade reaches each node once at most: paid as it ends, with the
    // reset of its nodes after it. A draw and the test on it cost about
    // 8 ns, and a draw whose outcome differs from the one before mostly
    // mispredicts its branch (about 18 ns more with its activation, at
    // probability 0.5).
    guard::charge((queue.size() - near) * node_steps + near * near_steps + attempts * guard::kFewOps +
                  draws * 2 * guard::kFewOps + flips * (2 * guard::kFormula + guard::kFewOps));
    for (int64_t v : queue) active[at(v)] = 0;  // every active node is queued
    total += static_cast<double>(activated);
  }
  return total / static_cast<double>(runs);
}

// The local clustering coefficient of a node of a directed graph: its neighbours are every node
// linked to it in either direction (itself excluded), k of them, and the coefficient is the number
// of distinct directed links among them over k (k - 1). k < 2 answers 0.0. A node outside 0 .. n -
// 1 is refused (the generic failure), as `social_network.out_degree` refuses it, and so is a
// malformed graph, as in `social_network.reciprocity`.
// Returns: the coefficient, in [0, 1].
//
// Links among the node's in- and out-neighbours (itself excluded) over the
// k (k - 1) ordered pairs.
double local_clustering_directed(const Graph& graph, int64_t node) {
  if (node < 0 || static_cast<uint64_t>(node) >= graph.size()) fail("node outside the graph");
  require_well_formed(graph);
  std::size_t n = graph.size();
  std::vector<char> mark(n, 0);
  for (int64_t v : graph[at(node)])
    if (v != node) mark[at(v)] = 1;
  for (std::size_t u = 0; u < n; ++u)
    if (static_cast<int64_t>(u) != node && std::find(graph[u].begin(), graph[u].end(), node) != graph[u].end())
      mark[u] = 1;
  std::vector<int64_t> nbrs;
  for (std::size_t u = 0; u < n; ++u)
    if (mark[u]) nbrs.push_back(static_cast<int64_t>(u));
  auto k = static_cast<int64_t>(nbrs.size());
  if (k < 2) return 0.0;
  // Pair (i, j) counts when list nbrs[i] holds nbrs[j]: count the distinct
  // marked entries of each neighbour's list other than itself.
  std::vector<int64_t> seen_by(n, -1);
  int64_t links = 0;
  for (int64_t a : nbrs)
    for (int64_t b : graph[at(a)])
      if (b != a && mark[at(b)] && seen_by[at(b)] != a) {
        seen_by[at(b)] = a;
        ++links;
      }
  return static_cast<double>(links) / static_cast<double>(k * (k - 1));
}

// Whether a directed graph given as adjacency lists is strongly connected: every node reachable
// from node 0 along the edges and against them (two breadth-first searches). An empty graph answers
// true; a malformed one (an entry outside 0 .. n - 1) is refused, as in `social_network.reciprocity`.
// Returns: true when strongly connected.
//
// Every node reachable from node 0 forward and backward; true for no nodes.
bool strongly_connected_check(const Graph& graph) {
  require_well_formed(graph);
  if (graph.empty()) return true;
  if (!reaches_all_from_zero(graph)) return false;
  Graph reversed(graph.size());
  for (std::size_t u = 0; u < graph.size(); ++u) {
    guard::charge(guard::kFormula + graph[u].size() * guard::kFewOps);
    for (int64_t v : graph[u]) reversed[at(v)].push_back(static_cast<int64_t>(u));
  }
  return reaches_all_from_zero(reversed);
}

// Communities by deterministic label propagation on a directed graph given as adjacency lists:
// labels start as the node indices; each pass visits the nodes in index order, and a node takes the
// most frequent label among its out-neighbours (in list order) and in-neighbours (ascending, once
// per source), a tie going to the first, the new label taking effect at once. Stops when a pass
// changes nothing, after `iterations` passes, or at 100,000 (a bound for labels that keep
// alternating); no random numbers. A malformed graph is refused, as in `social_network.reciprocity`.
// Returns: one community label (a node index) per node, in node order.
//
// Nodes in index order, each new label taking effect at once. A node's
// candidates are its out-neighbours' labels in list order, then the labels
// of its in-neighbours in ascending order (once per source); the most
// frequent wins, a tie going to the first in that order. At most 100000
// passes; no random numbers.
std::vector<int64_t> community_label_propagation(const Graph& graph, int64_t iterations) {
  require_well_formed(graph);
  std::size_t n = graph.size();
  std::vector<int64_t> labels(n);
  for (std::size_t i = 0; i < n; ++i) labels[i] = static_cast<int64_t>(i);
  Graph in = in_neighbours(graph);
  std::vector<int64_t> tally(n, 0);  // labels are node indices
  std::vector<int64_t> q;
  // A pass visits every node and reads each entry twice (as an out- and an
  // in-neighbour) at most.
  const int64_t limit = n > 0 ? std::clamp<int64_t>(iterations, 0, kMaxPasses) : 0;
  for ([[maybe_unused]] int64_t pass : guard::passes(limit, (n + 2 * entry_count(graph)) * guard::kFewOps)) {
    bool changed = false;
    for (std::size_t o = 0; o < n; ++o) {
      guard::settle_paid((1 + 2 * graph[o].size()) * guard::kFewOps);  // of the pass's pay
      q.clear();
      for (int64_t v : graph[o]) q.push_back(labels[at(v)]);
      for (int64_t u : in[o]) q.push_back(labels[at(u)]);
      if (q.empty()) continue;
      for (int64_t l : q) ++tally[at(l)];
      int64_t best = q[0], best_count = 0;
      for (int64_t l : q)
        if (tally[at(l)] > best_count) {
          best = l;
          best_count = tally[at(l)];
        }
      for (int64_t l : q) tally[at(l)] = 0;
      if (best != labels[o]) {
        labels[o] = best;
        changed = true;
      }
    }
    if (!changed) break;
  }
  return labels;
}

// The density of a directed graph given as adjacency lists, entries / (n (n - 1)); entries are
// counted as they are, so repeats and self-loops can push it above 1. Fewer than 2 nodes answer
// 0.0.
// Returns: the density.
//
// Entries over n (n - 1); no well-formedness test, so repeats and
// self-loops can push it above 1.
double network_density(const Graph& graph) {
  std::size_t n = graph.size();
  if (n < 2) return 0.0;
  int64_t entries = 0;
  for (const auto& list : graph) entries += static_cast<int64_t>(list.size());
  auto pairs = static_cast<int64_t>(n) * static_cast<int64_t>(n - 1);
  return static_cast<double>(entries) / static_cast<double>(pairs);
}

// Estimates the average shortest-path length of a directed graph by breadth-first search from the
// first min(samples, n) nodes (0, 1, ...; not random), averaging the hop distance to every node
// each reaches (the source left out, unreachable pairs ignored). A malformed graph is refused, as
// in `social_network.reciprocity`, and so is an empty graph (no node, no path; networkx refuses the
// null graph too); one node or no reachable pair answers 0.0. Otherwise samples <= 0 is refused (the
// generic failure): no source, no mean.
// Returns: the mean hop distance.
//
// Mean breadth-first distance from the first min(samples, n) nodes to every
// node they reach (the source itself left out).
double average_path_length_estimate(const Graph& graph, int64_t samples) {
  require_well_formed(graph);
  std::size_t n = graph.size();
  if (n == 0) fail("graph is empty: no node, no path");
  if (n == 1) return 0.0;
  if (samples <= 0) fail("samples must be at least 1");
  std::size_t k = std::min<uint64_t>(static_cast<uint64_t>(samples), n);
  double total = 0.0;
  int64_t pairs = 0;
  std::vector<int64_t> dist(n);
  std::vector<int64_t> queue;
  // A sample's fill and sum over the nodes: under a nanosecond a node.
  for (std::size_t s : guard::passes(k, n * guard::kOp)) {
    std::fill(dist.begin(), dist.end(), -1);
    dist[s] = 0;
    queue.assign(1, static_cast<int64_t>(s));
    uint64_t scanned = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      int64_t u = queue[head];
      scanned += graph[at(u)].size();
      for (int64_t v : graph[at(u)])
        if (dist[at(v)] == -1) {
          dist[at(v)] = dist[at(u)] + 1;
          queue.push_back(v);
        }
    }
    // One search reaches each node once at most: paid as it ends.
    guard::charge(queue.size() + scanned, guard::kFewOps);
    for (int64_t d : dist)
      if (d > 0) {
        total += static_cast<double>(d);
        ++pairs;
      }
  }
  return pairs == 0 ? 0.0 : total / static_cast<double>(pairs);
}

const Module& module() {
  static const Module m{"social_network",
                        {
                            fn("in_degree", &in_degree),
                            fn("out_degree", &out_degree),
                            fn("reciprocity", &reciprocity),
                            fn("influence_spread_ic", &influence_spread_ic),
                            fn("local_clustering_directed", &local_clustering_directed),
                            fn("strongly_connected_check", &strongly_connected_check),
                            fn("community_label_propagation", &community_label_propagation),
                            fn("network_density", &network_density),
                            fn("average_path_length_estimate", &average_path_length_estimate),
                        }};
  return m;
}

}  // namespace vorn::lib::social_network
