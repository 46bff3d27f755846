// Module graph_analytics.centrality: betweenness, closeness, harmonic, degree
// and eigenvector centrality and PageRank over CSR arrays (or triplets).
//
// Every scoring call checks its graph first (adjacency's graph_check, then
// 0 nodes as status 10) and answers a bad graph or parameter with a status in
// its record's failure form: lists empty, counts 0, -1 / -1.0 in computed
// index and value fields, flags and parameters echoed, n_nodes 0 after the
// graph check and the caller's count after any later refusal. The all-source
// measures run the adjacency searches once per source and are refused
// (status 20) when n * (n + m) exceeds 2^28.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "core/guard.h"
#include "core/work_meter.h"
#include "library/graph_analytics/adjacency.h"
#include "numeric/dense.h"
#include "numeric/matrix.h"
#include "library/network_analysis.h"
#include "core/rtmath.h"

namespace vorn::lib::graph_analytics::centrality {

using adjacency::GraphCSR;
using IntList = std::vector<int64_t>;
using Values = std::vector<double>;

struct BetweennessResult {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t sources_used = 0;
  bool weighted = false;
  bool normalized = false;
  bool undirected = false;
  bool path_counts_exact = true;
  int64_t top_node = -1;
  double top_value = -1.0;
  std::vector<double> values;
};
VORN_RECORD(BetweennessResult, status, n_nodes, sources_used, weighted, normalized, undirected, path_counts_exact,
            top_node, top_value, values)

struct ClosenessResult {
  int64_t status = 0;
  int64_t n_nodes = 0;
  bool weighted = false;
  int64_t n_defined = 0;
  int64_t n_partial = 0;
  std::vector<double> closeness;
  std::vector<double> closeness_wf;
  std::vector<bool> defined;
  std::vector<int64_t> reach_count;
  std::vector<double> distance_sum;
};
VORN_RECORD(ClosenessResult, status, n_nodes, weighted, n_defined, n_partial, closeness, closeness_wf, defined,
            reach_count, distance_sum)

struct HarmonicResult {
  int64_t status = 0;
  int64_t n_nodes = 0;
  bool weighted = false;
  bool normalized = false;
  int64_t n_undefined = 0;
  std::vector<double> values;
  std::vector<bool> defined;
};
VORN_RECORD(HarmonicResult, status, n_nodes, weighted, normalized, n_undefined, values, defined)

struct DegreeCentralityResult {
  int64_t status = 0;
  int64_t n_nodes = 0;
  bool normalized = false;
  int64_t merged_edges = 0;
  int64_t self_loops = 0;
  std::vector<double> out_degree;
  std::vector<double> in_degree;
  std::vector<double> total_degree;
};
VORN_RECORD(DegreeCentralityResult, status, n_nodes, normalized, merged_edges, self_loops, out_degree, in_degree,
            total_degree)

struct EigenvectorResult {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t max_iter = 0;
  bool converged = false;
  bool weight_symmetric = false;
  bool strongly_connected = false;
  double eigenvalue = -1.0;
  double max_residual = -1.0;
  double shift = -1.0;
  std::vector<double> vector;
};
VORN_RECORD(EigenvectorResult, status, n_nodes, max_iter, converged, weight_symmetric, strongly_connected, eigenvalue,
            max_residual, shift, vector)

struct PageRankResult {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t max_iter = 0;
  int64_t n_dangling = 0;
  bool dangling_uniform = false;
  bool converged = false;
  double damping = 0.0;
  double rank_sum = -1.0;
  double max_residual = -1.0;
  std::vector<double> ranks;
};
VORN_RECORD(PageRankResult, status, n_nodes, max_iter, n_dangling, dangling_uniform, converged, damping, rank_sum,
            max_residual, ranks)

namespace {

constexpr int64_t kWorkTooLarge = 20;
constexpr int64_t kZeroWeightCycle = 21;
constexpr int64_t kDampingOutOfRange = 22;
constexpr int64_t kMaxIterNotPositive = 23;
constexpr int64_t kToleranceNegative = 24;

constexpr double kAllSourcesLimit = 268435456.0;    // 2^28
constexpr double kEigenWorkLimit = 4294967296.0;    // 2^32
constexpr double kPageRankWorkLimit = 268435456.0;  // 2^28
constexpr double kExactCountLimit = 9007199254740992.0;  // 2^53

std::size_t size_of(int64_t n) { return static_cast<std::size_t>(n); }
int64_t count_of(std::size_t n) { return static_cast<int64_t>(n); }

// Graph check, then the empty graph.
int64_t prologue(const GraphCSR& g) {
  const int64_t status = adjacency::graph_check(g);
  if (status != adjacency::kGraphOk) return status;
  return g.n_nodes == 0 ? adjacency::kGraphEmpty : adjacency::kGraphOk;
}

// The first offending weight in list order decides.
int64_t weight_check(const Values& weights) {
  for (double w : weights) {
    if (!std::isfinite(w)) return adjacency::kGraphNonFiniteWeight;
    if (w < 0.0) return adjacency::kGraphNegativeWeight;
  }
  return adjacency::kGraphOk;
}

bool all_sources_too_large(const GraphCSR& g) {
  const double n = static_cast<double>(g.n_nodes);
  return n * (n + static_cast<double>(g.targets.size())) > kAllSourcesLimit;
}

// Distances from one source: dist (-1.0 unreached) and reached flags.
struct Reach {
  int64_t status = 0;
  Values dist;
  std::vector<bool> reached;
};

Reach search_from(const GraphCSR& g, int64_t s, bool weighted) {
  Reach r;
  if (weighted) {
    adjacency::GraphDistances d = adjacency::graph_csr_dijkstra(g, s);
    r.status = d.status;
    r.dist = std::move(d.distances);
    r.reached = std::move(d.reachable);
  } else {
    adjacency::GraphLevels b = adjacency::graph_csr_bfs_levels(g, s);
    r.status = b.status;
    r.dist.resize(b.levels.size());
    for (std::size_t v = 0; v < b.levels.size(); ++v)
      r.dist[v] = b.visited[v] ? static_cast<double>(b.levels[v]) : -1.0;
    r.reached = std::move(b.visited);
  }
  return r;
}

// Beyond what its search pays, a source of closeness or harmonic centrality
// costs a few passes over the nodes: the search's result lists and the sum
// (measured 3.5 to 4.7 ns a node by levels, 17 to 20 ns by Dijkstra).
uint64_t source_node_steps(int64_t n, bool weighted) {
  return guard::saturating_product(size_of(n), weighted ? guard::kFormula : guard::kFewOps);
}

// Names a status code of this module's records: 0 ok, 1 to 13 the graph
// family's codes (1 bad dimensions, 2 length mismatch, 3 to 6 a malformed
// row_ptr, 7 target out of range, 10 empty graph, 11 negative weight, 12
// non-finite weight, 13 dense image too large),
// and this module's own 20 work too large, 21 zero-weight cycle, 22 damping
// out of range, 23 max_iter not positive, 24 tolerance negative.
// Returns: the code's snake_case name, e.g. "zero_weight_cycle_path_counts_unbounded" for 21.
//
// Codes 0 to 13 are the graph family's (adjacency), 20 to 24 this module's own.
std::string centrality_status_name(int64_t code) {
  static constexpr std::array<const char*, 5> kOwn = {
      "work_too_large_use_sampling",              // n * (n + edges) is past 2^28: exact betweenness is refused,
                                                  // sample the sources instead
      "zero_weight_cycle_path_counts_unbounded",  // a cycle of zero-weight edges makes the shortest-path counts
                                                  // unbounded
      "damping_out_of_range",                     // the damping factor is not in [0, 1)
      "max_iter_not_positive",                    // the iteration cap is below 1
      "tolerance_negative"};                      // the tolerance is below 0
  if (code >= 20 && code < 25) return kOwn[size_of(code - 20)];
  return adjacency::graph_status_name(code);
}

// ---- Betweenness ---------------------------------------------------------------------

BetweennessResult betweenness_failed(int64_t status, int64_t n_nodes, bool weighted, bool normalized) {
  BetweennessResult r;
  r.status = status;
  r.n_nodes = n_nodes;
  r.weighted = weighted;
  r.normalized = normalized;
  return r;
}

// The refusal of a graph the all-sources pass may not run on, if any.
std::optional<BetweennessResult> betweenness_refusal(const GraphCSR& g, bool weighted, bool normalized) {
  const int64_t checked = prologue(g);
  if (checked != adjacency::kGraphOk) return betweenness_failed(checked, 0, weighted, normalized);
  if (all_sources_too_large(g)) return betweenness_failed(kWorkTooLarge, g.n_nodes, weighted, normalized);
  return std::nullopt;
}

// Runs inside its caller's Admitted scope, opened once betweenness_refusal
// has passed the graph.
BetweennessResult betweenness_on_csr(const GraphCSR& g, bool weighted, bool normalized) {
  const int64_t n = g.n_nodes;
  if (weighted) {
    const int64_t w = weight_check(g.weights);
    if (w != adjacency::kGraphOk) return betweenness_failed(w, n, weighted, normalized);
  }
  const adjacency::GraphSymmetry sym = adjacency::graph_csr_symmetry(g, 0.0);
  const bool undirected = weighted ? sym.weight_symmetric : sym.symmetric;

  const std::size_t nn = size_of(n);
  Values bc(nn, 0.0);
  double max_sigma = 0.0;
  IntList indeg(nn), order;
  Values sigma(nn), delta(nn);
  order.reserve(nn);
  // Beyond what its search pays, a source costs its passes over the nodes
  // and four passes over the edges it reaches (measured 10 to 22 ns a node,
  // 13 to 40 ns an edge past the search's own charge).
  for (int64_t s : guard::passes(n, guard::saturating_product(nn, guard::kFormula))) {
    const Reach r = search_from(g, s, weighted);
    if (r.status != adjacency::kGraphOk) return betweenness_failed(r.status, n, weighted, normalized);
    // Edge k = (u, v) lies on a shortest path when u != v and dist[u] + w
    // equals dist[v] exactly; only edges between reached nodes are tested.
    auto on_path = [&](std::size_t u, std::size_t k) {
      const auto v = size_of(g.targets[k]);
      if (v == u || !r.reached[v]) return false;
      const double w = weighted ? g.weights[k] : 1.0;
      return r.dist[u] + w == r.dist[v];
    };
    std::fill(indeg.begin(), indeg.end(), 0);
    int64_t reached_count = 0;
    uint64_t scanned = 0;
    for (std::size_t u = 0; u < nn; ++u) {
      if (!r.reached[u]) continue;
      ++reached_count;
      scanned += static_cast<uint64_t>(g.row_ptr[u + 1] - g.row_ptr[u]);
      for (auto k = size_of(g.row_ptr[u]); k < size_of(g.row_ptr[u + 1]); ++k)
        if (on_path(u, k)) ++indeg[size_of(g.targets[k])];
    }
    guard::charge(scanned, guard::kFormula);
    order.clear();
    for (std::size_t u = 0; u < nn; ++u)
      if (r.reached[u] && indeg[u] == 0) order.push_back(count_of(u));
    for (std::size_t head = 0; head < order.size(); ++head) {
      const auto u = size_of(order[head]);
      for (auto k = size_of(g.row_ptr[u]); k < size_of(g.row_ptr[u + 1]); ++k)
        if (on_path(u, k) && --indeg[size_of(g.targets[k])] == 0) order.push_back(g.targets[k]);
    }
    if (count_of(order.size()) < reached_count) return betweenness_failed(kZeroWeightCycle, n, weighted, normalized);
    std::fill(sigma.begin(), sigma.end(), 0.0);
    sigma[size_of(s)] = 1.0;
    for (int64_t u64 : order) {
      const auto u = size_of(u64);
      for (auto k = size_of(g.row_ptr[u]); k < size_of(g.row_ptr[u + 1]); ++k)
        if (on_path(u, k)) sigma[size_of(g.targets[k])] += sigma[u];
    }
    std::fill(delta.begin(), delta.end(), 0.0);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      const auto u = size_of(*it);
      for (auto k = size_of(g.row_ptr[u]); k < size_of(g.row_ptr[u + 1]); ++k) {
        const auto v = size_of(g.targets[k]);
        if (on_path(u, k) && sigma[v] > 0.0) delta[u] = rt::fma(sigma[u] / sigma[v], 1.0 + delta[v], delta[u]);
      }
      if (count_of(u) != s) bc[u] += delta[u];
      max_sigma = std::max(max_sigma, sigma[u]);
    }
  }
  if (undirected)
    for (double& x : bc) x *= 0.5;
  if (normalized) {
    const double nd = static_cast<double>(n);
    double scale = (nd + (-1.0)) * (nd + (-2.0));
    if (undirected) scale *= 0.5;
    for (double& x : bc) x = (n >= 3 && scale > 0.0) ? x / scale : 0.0;
  }
  BetweennessResult out;
  out.n_nodes = n;
  out.sources_used = n;
  out.weighted = weighted;
  out.normalized = normalized;
  out.undirected = undirected;
  out.path_counts_exact = max_sigma <= kExactCountLimit;
  out.top_node = 0;
  out.top_value = bc[0];
  for (std::size_t i = 1; i < nn; ++i)
    if (bc[i] > out.top_value) {
      out.top_value = bc[i];
      out.top_node = count_of(i);
    }
  out.values = std::move(bc);
  return out;
}

// Brandes betweenness centrality of a directed graph in CSR form (row_ptr of
// n_nodes + 1 offsets, targets, one weight per target), counting every edge
// as length 1 (weights are ignored). Self loops never lie on a path. When the
// graph is symmetric the totals are halved (undirected); normalized divides by
// (n-1)(n-2), halved for an undirected graph, and answers 0.0 below 3 nodes.
// All sources are searched: refused with status 20 when n (n + m) exceeds 2^28.
// Returns: {status (see `centrality_status_name`), n_nodes, sources_used, weighted, normalized, undirected, path_counts_exact (no path count passed 2^53), top_node and top_value (first node with the largest score, -1 on failure), values (one score per node)}.
BetweennessResult graph_betweenness_unweighted(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                               int64_t n_nodes, bool normalized) {
  const GraphCSR g = adjacency::graph_csr_from_arrays(row_ptr, targets, weights, n_nodes);
  if (auto refused = betweenness_refusal(g, false, normalized)) return *refused;
  guard::Admitted admitted;  // n (n + m) <= 2^28 bounds the all-sources work
  return betweenness_on_csr(g, false, normalized);
}

// Brandes betweenness centrality of a directed graph in CSR form (row_ptr of
// n_nodes + 1 offsets, targets, one weight per target) with the weights as
// edge lengths; a path is shortest only on exact equality of its length. A
// negative weight answers status 11, a non-finite one 12, and a cycle of
// zero-weight edges (unbounded path counts) 21. Halving for a weight-symmetric
// graph, normalization and the 2^28 work limit are as in
// `graph_analytics.centrality.graph_betweenness_unweighted`.
// Returns: {status (see `centrality_status_name`), n_nodes, sources_used, weighted, normalized, undirected, path_counts_exact (no path count passed 2^53), top_node and top_value (first node with the largest score, -1 on failure), values (one score per node)}.
BetweennessResult graph_betweenness_weighted(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                             int64_t n_nodes, bool normalized) {
  const GraphCSR g = adjacency::graph_csr_from_arrays(row_ptr, targets, weights, n_nodes);
  if (auto refused = betweenness_refusal(g, true, normalized)) return *refused;
  guard::Admitted admitted;  // n (n + m) <= 2^28 bounds the all-sources work
  return betweenness_on_csr(g, true, normalized);
}

// Brandes betweenness centrality of a directed graph given as edge triplets
// (src[k] -> dst[k] with weights[k], 0-based nodes; edges with an endpoint out
// of range are dropped), with weighted choosing weights as lengths or every
// edge as 1. Lists of unequal length answer status 2, a negative n_nodes 1,
// and past 16,384 nodes status 20 before anything is built. Otherwise as
// `graph_analytics.centrality.graph_betweenness_weighted`.
// Returns: {status (see `centrality_status_name`), n_nodes, sources_used, weighted, normalized, undirected, path_counts_exact (no path count passed 2^53), top_node and top_value (first node with the largest score, -1 on failure), values (one score per node)}.
BetweennessResult graph_betweenness_from_triplets(const IntList& src, const IntList& dst, const Values& weights,
                                                  int64_t n_nodes, bool weighted, bool normalized) {
  if (n_nodes < 0) return betweenness_failed(adjacency::kGraphInvalidDimensions, 0, weighted, normalized);
  if (dst.size() != src.size() || weights.size() != src.size())
    return betweenness_failed(adjacency::kGraphLengthMismatch, 0, weighted, normalized);
  if (n_nodes > adjacency::kMaxGraphNodes)
    return betweenness_failed(adjacency::kGraphInvalidDimensions, 0, weighted, normalized);
  // Past 16,384 nodes n * n alone exceeds 2^28: refused before building.
  if (static_cast<double>(n_nodes) * static_cast<double>(n_nodes) > kAllSourcesLimit)
    return betweenness_failed(kWorkTooLarge, n_nodes, weighted, normalized);
  const GraphCSR g = adjacency::graph_csr_from_triplets(src, dst, weights, n_nodes);
  if (auto refused = betweenness_refusal(g, weighted, normalized)) return *refused;
  guard::Admitted admitted;  // n (n + m) <= 2^28 bounds the all-sources work
  return betweenness_on_csr(g, weighted, normalized);
}

// ---- Closeness and harmonic --------------------------------------------------------------

ClosenessResult closeness_failed(int64_t status, int64_t n_nodes, bool weighted) {
  ClosenessResult r;
  r.status = status;
  r.n_nodes = n_nodes;
  r.weighted = weighted;
  return r;
}

// Closeness centrality over out-going shortest paths of a directed graph in
// CSR form (row_ptr of n_nodes + 1 offsets, targets, weights), by hops or, if
// weighted, by weight (negative weight status 11, non-finite 12). A node's
// closeness is r / (sum of distances to the r nodes it reaches); the
// Wasserman-Faust variant scales that by r / (n - 1). A node that reaches
// nothing (or only at distance 0) answers -1.0 and is not defined. Status 20
// when n (n + m) exceeds 2^28.
// Returns: {status (see `centrality_status_name`), n_nodes, weighted, n_defined, n_partial (nodes reaching fewer than n - 1 others), closeness, closeness_wf, defined, reach_count, distance_sum (per node, in node order)}.
ClosenessResult graph_closeness_centrality(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                           int64_t n_nodes, bool weighted) {
  const GraphCSR g = adjacency::graph_csr_from_arrays(row_ptr, targets, weights, n_nodes);
  const int64_t checked = prologue(g);
  if (checked != adjacency::kGraphOk) return closeness_failed(checked, 0, weighted);
  const int64_t n = g.n_nodes;
  if (all_sources_too_large(g)) return closeness_failed(kWorkTooLarge, n, weighted);
  guard::Admitted admitted;  // n (n + m) <= 2^28 bounds the all-sources work
  if (weighted) {
    const int64_t w = weight_check(g.weights);
    if (w != adjacency::kGraphOk) return closeness_failed(w, n, weighted);
  }
  ClosenessResult out;
  out.n_nodes = n;
  out.weighted = weighted;
  for (int64_t s : guard::passes(n, source_node_steps(n, weighted))) {
    const Reach r = search_from(g, s, weighted);
    if (r.status != adjacency::kGraphOk) return closeness_failed(r.status, n, weighted);
    int64_t reached = 0;
    double sum = 0.0;
    for (std::size_t v = 0; v < size_of(n); ++v)
      if (r.reached[v] && count_of(v) != s) {
        ++reached;
        sum += r.dist[v];
      }
    out.reach_count.push_back(reached);
    out.distance_sum.push_back(sum);
    if (reached < n - 1) ++out.n_partial;
    if (reached == 0 || !(sum > 0.0)) {
      out.closeness.push_back(-1.0);
      out.closeness_wf.push_back(-1.0);
      out.defined.push_back(false);
      continue;
    }
    const double c = (static_cast<double>(reached + 1) - 1.0) / sum;
    out.closeness.push_back(c);
    out.closeness_wf.push_back((c * static_cast<double>(reached)) / static_cast<double>(n - 1));
    out.defined.push_back(true);
    ++out.n_defined;
  }
  return out;
}

HarmonicResult harmonic_failed(int64_t status, int64_t n_nodes, bool weighted, bool normalized) {
  HarmonicResult r;
  r.status = status;
  r.n_nodes = n_nodes;
  r.weighted = weighted;
  r.normalized = normalized;
  return r;
}

// Harmonic centrality of a directed graph in CSR form (row_ptr of n_nodes + 1
// offsets, targets, weights): the sum of 1 / distance over the nodes a node
// reaches, by hops or, if weighted, by weight (negative weight status 11,
// non-finite 12); normalized divides by n - 1 (from 2 nodes). A node that
// reaches another at distance 0 answers -1.0 and is not defined; one reaching
// nothing answers 0.0. Status 20 when n (n + m) exceeds 2^28.
// Returns: {status (see `centrality_status_name`), n_nodes, weighted, normalized, n_undefined, values and defined (per node, in node order)}.
HarmonicResult graph_harmonic_centrality(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                         int64_t n_nodes, bool weighted, bool normalized) {
  const GraphCSR g = adjacency::graph_csr_from_arrays(row_ptr, targets, weights, n_nodes);
  const int64_t checked = prologue(g);
  if (checked != adjacency::kGraphOk) return harmonic_failed(checked, 0, weighted, normalized);
  const int64_t n = g.n_nodes;
  if (all_sources_too_large(g)) return harmonic_failed(kWorkTooLarge, n, weighted, normalized);
  guard::Admitted admitted;  // n (n + m) <= 2^28 bounds the all-sources work
  if (weighted) {
    const int64_t w = weight_check(g.weights);
    if (w != adjacency::kGraphOk) return harmonic_failed(w, n, weighted, normalized);
  }
  const bool scale = normalized && n >= 2;
  HarmonicResult out;
  out.n_nodes = n;
  out.weighted = weighted;
  out.normalized = normalized;
  for (int64_t s : guard::passes(n, source_node_steps(n, weighted))) {
    const Reach r = search_from(g, s, weighted);
    if (r.status != adjacency::kGraphOk) return harmonic_failed(r.status, n, weighted, normalized);
    double h = 0.0;
    bool zero_distance = false;
    for (std::size_t v = 0; v < size_of(n); ++v) {
      if (!r.reached[v] || count_of(v) == s) continue;
      if (r.dist[v] == 0.0)
        zero_distance = true;
      else
        h += 1.0 / r.dist[v];
    }
    if (zero_distance) {
      out.values.push_back(-1.0);
      out.defined.push_back(false);
      ++out.n_undefined;
      continue;
    }
    if (scale) h = h / static_cast<double>(n - 1);
    out.values.push_back(h);
    out.defined.push_back(true);
  }
  return out;
}

// ---- Degree --------------------------------------------------------------------------

// Out-, in- and total degree of each node of a directed graph in CSR form
// (row_ptr of n_nodes + 1 offsets, targets, weights ignored), counting
// parallel edges once and self loops not at all. normalized divides out and
// in degrees by n - 1 and the total by 2 (n - 1); a 1-node graph answers 0.0.
// Returns: {status (see `centrality_status_name`), n_nodes, normalized, merged_edges (parallel edges merged), self_loops, out_degree, in_degree, total_degree (per node)}.
DegreeCentralityResult graph_degree_centrality(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                               int64_t n_nodes, bool normalized) {
  DegreeCentralityResult out;
  out.normalized = normalized;
  const GraphCSR g = adjacency::graph_csr_from_arrays(row_ptr, targets, weights, n_nodes);
  out.status = prologue(g);
  if (out.status != adjacency::kGraphOk) return out;
  const int64_t n = g.n_nodes;
  // The record: four counts at "0", normalized at "true", three lists of n
  // degrees at "0.0".
  guard::check_result_text(guard::least_record_text(
      22, 8,
      guard::saturating_sum(
          guard::saturating_product(3, guard::least_list_text(static_cast<uint64_t>(n), guard::kLeastFloatText)),
          4 * guard::kLeastIntText + guard::kLeastFlagText)));
  const GraphCSR m = adjacency::graph_csr_dedupe_min(g);
  out.n_nodes = n;
  out.merged_edges = count_of(g.targets.size()) - count_of(m.targets.size());
  const std::size_t nn = size_of(n);
  IntList loops(nn, 0);
  for (std::size_t u = 0; u < nn; ++u)
    for (auto k = m.row_ptr[u]; k < m.row_ptr[u + 1]; ++k)
      if (m.targets[size_of(k)] == count_of(u)) ++loops[u];
  for (int64_t l : loops) out.self_loops += l;
  const IntList outs = adjacency::graph_csr_out_degrees(m);
  const IntList ins = adjacency::graph_csr_in_degrees(m);
  const double denom = static_cast<double>(n) + (-1.0);
  for (std::size_t u = 0; u < nn; ++u) {
    const auto o = static_cast<double>(outs[u] - loops[u]);
    const auto i = static_cast<double>(ins[u] - loops[u]);
    if (!normalized) {
      out.out_degree.push_back(o);
      out.in_degree.push_back(i);
      out.total_degree.push_back(o + i);
    } else if (n < 2) {
      out.out_degree.push_back(0.0);
      out.in_degree.push_back(0.0);
      out.total_degree.push_back(0.0);
    } else {
      out.out_degree.push_back(o / denom);
      out.in_degree.push_back(i / denom);
      out.total_degree.push_back(((o + i) / denom) * 0.5);
    }
  }
  return out;
}

// ---- Eigenvector centrality and PageRank ------------------------------------------------

// Node 0 reaches every node, in the graph and in its reverse.
bool is_strongly_connected(const GraphCSR& g) {
  const adjacency::GraphLevels forward = adjacency::graph_csr_bfs_levels(g, 0);
  if (forward.status != adjacency::kGraphOk || forward.reached != g.n_nodes) return false;
  const adjacency::GraphLevels back = adjacency::graph_csr_bfs_levels(adjacency::graph_csr_reverse(g), 0);
  return back.status == adjacency::kGraphOk && back.reached == g.n_nodes;
}

// Eigenvector centrality by shifted power iteration (shift = the largest row
// sum of weights) on the weighted adjacency of a directed graph in CSR form
// (row_ptr of n_nodes + 1 offsets, targets, weights; parallel edges at their
// least weight), x_u proportional to the sum of w(u,v) x_v over u's
// out-edges. The vector has unit Euclidean length and a non-negative sum.
// Converged means max |A x - lambda x| <= tol * max(|lambda|, 1). Refused:
// max_iter < 1 (23), tol < 0 (24), a bad weight (11, 12), max_iter * n^2 over
// 2^32 (20), too many nodes for the dense bound (13).
// Returns: {status (see `centrality_status_name`), n_nodes, max_iter, converged, weight_symmetric, strongly_connected, eigenvalue, max_residual, shift, vector (one score per node)}.
EigenvectorResult graph_eigenvector_centrality(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                               int64_t n_nodes, int64_t max_iter, double tol) {
  EigenvectorResult out;
  out.max_iter = max_iter;
  const GraphCSR g = adjacency::graph_csr_from_arrays(row_ptr, targets, weights, n_nodes);
  out.status = prologue(g);
  if (out.status != adjacency::kGraphOk) return out;
  const int64_t n = g.n_nodes;
  out.n_nodes = n;
  if (max_iter < 1)
    out.status = kMaxIterNotPositive;
  else if (tol < 0.0)
    out.status = kToleranceNegative;
  else
    out.status = weight_check(g.weights);
  if (out.status == adjacency::kGraphOk) {
    const double nd = static_cast<double>(n);
    if (static_cast<double>(max_iter) * nd * nd > kEigenWorkLimit) out.status = kWorkTooLarge;
  }
  if (out.status != adjacency::kGraphOk) return out;
  // max_iter n^2 <= 2^32 and n^2 <= 2^22 bound the power iteration and the
  // passes around it (the dense product's bound; a pass walks the edges).
  guard::Admitted admitted;
  if (!adjacency::graph_dense_fits(n)) {
    out.status = adjacency::kGraphDenseTooLarge;
    return out;
  }
  // The rows as entries, every other entry 0.0 (the products give the bits
  // of the dense rows): the adjacency with repeats at their least weight, and
  // that plus shift times the identity, the diagonal always held.
  const GraphCSR a = adjacency::graph_csr_dedupe_min(g);
  const std::size_t nn = size_of(n);
  double shift = 0.0;
  for (std::size_t r = 0; r < nn; ++r) {
    double row = 0.0;
    for (auto k = a.row_ptr[r]; k < a.row_ptr[r + 1]; ++k) row += a.weights[size_of(k)];
    if (row > shift) shift = row;
  }
  guard::charge(a.targets.size() + nn, guard::kOp);
  IntList b_ptr(nn + 1, 0), b_cols;
  Values b_vals;
  b_cols.reserve(a.targets.size() + nn);
  b_vals.reserve(a.targets.size() + nn);
  for (std::size_t r = 0; r < nn; ++r) {
    auto k = a.row_ptr[r];
    const auto end = a.row_ptr[r + 1];
    for (; k < end && a.targets[size_of(k)] < count_of(r); ++k) {
      b_cols.push_back(a.targets[size_of(k)]);
      b_vals.push_back(a.weights[size_of(k)]);
    }
    const bool loop = k < end && a.targets[size_of(k)] == count_of(r);
    b_cols.push_back(count_of(r));
    b_vals.push_back((loop ? a.weights[size_of(k++)] : 0.0) + shift);
    for (; k < end; ++k) {
      b_cols.push_back(a.targets[size_of(k)]);
      b_vals.push_back(a.weights[size_of(k)]);
    }
    b_ptr[r + 1] = count_of(b_cols.size());
  }
  const numeric::PowerIterResult p = numeric::power_iteration_squares(
      nn, max_iter, numeric::csr_product_steps(nn, b_cols.size()) + guard::kFormula,
      [&](const double* x, double* w) { return numeric::fused_csr_product_squares(b_ptr, b_cols, b_vals, x, w); });
  Values v = p.eigenvector;
  const double eigenvalue = p.eigenvalue - shift;
  double sum = 0.0;
  for (double x : v) sum += x;
  if (sum < 0.0)
    for (double& x : v) x = -x;
  guard::charge(numeric::csr_product_steps(nn, a.targets.size()));
  Values acc(nn);
  numeric::fused_csr_product(a.row_ptr, a.targets, a.weights, v.data(), acc.data());
  double max_residual = 0.0;
  for (std::size_t r = 0; r < nn; ++r) {
    const double res = std::fabs(rt::fma(-eigenvalue, v[r], acc[r]));
    if (res > max_residual) max_residual = res;
  }
  out.eigenvalue = eigenvalue;
  out.max_residual = max_residual;
  out.shift = shift;
  out.converged = max_residual <= std::max(std::fabs(eigenvalue), 1.0) * tol;
  out.weight_symmetric = adjacency::graph_csr_symmetry(g, 0.0).weight_symmetric;
  out.strongly_connected = is_strongly_connected(g);
  out.vector = std::move(v);
  return out;
}

// One sweep with dangling ranks spread evenly: every node gets
// (1 - damping) / n plus damping times (the dangling ranks' sum over n and
// the shares of its in-edges), as networkx's pagerank adds them.
void pagerank_spread_step(const GraphCSR& g, const Values& rank, double damping, Values& next) {
  const std::size_t nn = rank.size();
  const double nd = static_cast<double>(nn);
  double dangling = 0.0;
  for (std::size_t u = 0; u < nn; ++u)
    if (g.row_ptr[u + 1] == g.row_ptr[u]) dangling += rank[u];
  std::fill(next.begin(), next.end(), dangling / nd);
  for (std::size_t u = 0; u < nn; ++u) {
    const auto begin = g.row_ptr[u], end = g.row_ptr[u + 1];
    if (begin == end) continue;
    const double share = rank[u] / static_cast<double>(end - begin);
    for (auto k = begin; k < end; ++k) next[size_of(g.targets[size_of(k)])] += share;
  }
  const double base = (1.0 - damping) / nd;
  for (double& x : next) x = rt::fma(damping, x, base);
}

// Steps of one spread sweep over a graph checked by graph_check: a fill, a
// sum and a scale over the nodes, a division a row, an add an edge (past the
// cache most adds miss).
uint64_t pagerank_spread_steps(const GraphCSR& g) {
  const uint64_t n = static_cast<uint64_t>(g.n_nodes), m = g.targets.size();
  const bool cached = n <= (uint64_t{1} << 18);
  return guard::saturating_sum(guard::saturating_product(n, 3 * guard::kOp + guard::kFewOps),
                               guard::saturating_product(m, cached ? guard::kOp : guard::kFewOps));
}

// Power iteration from uniform ranks 1/n, stopping when a sweep's L1 change
// falls below tol or after max_iter sweeps (at most 10,000).
Values pagerank_spread(const GraphCSR& g, double damping, int64_t max_iter, double tol) {
  const std::size_t nn = size_of(g.n_nodes);
  const int64_t sweeps = std::min<int64_t>(max_iter, 10000);
  Values rank(nn, 1.0 / static_cast<double>(nn)), next(nn, 0.0);
  for ([[maybe_unused]] int64_t sweep : guard::passes(sweeps, pagerank_spread_steps(g))) {
    pagerank_spread_step(g, rank, damping, next);
    double change = 0.0;
    for (std::size_t i = 0; i < nn; ++i) change += std::fabs(next[i] - rank[i]);
    rank.swap(next);
    if (change < tol) break;
  }
  return rank;
}

// The sweep after ranks, for the residual.
Values pagerank_step(const GraphCSR& g, const Values& ranks, double damping) {
  guard::charge(pagerank_spread_steps(g));
  Values next(ranks.size(), 0.0);
  pagerank_spread_step(g, ranks, damping, next);
  return next;
}

// PageRank by power iteration on a directed graph in CSR form (row_ptr of
// n_nodes + 1 offsets, targets; weights are ignored, each out-edge gets an
// equal share), from uniform ranks 1/n, stopping when the L1 change of a sweep
// falls below tol or after max_iter sweeps (at most 10,000). With
// dangling_uniform a node without out-edges spreads its rank over all nodes
// (networkx's pagerank: the dangling ranks summed once a sweep, so a sweep
// costs n + m either way; ranks within 1e-12 of networkx's, relative to the
// largest, once both converge); without, its rank leaks and the ranks sum to
// less than 1 (not rescaled). Refused: damping outside [0, 1) (22),
// max_iter < 1 (23), tol < 0 (24), max_iter * (n + m) over 2^28 (20).
// Returns: {status (see `centrality_status_name`), n_nodes, max_iter, n_dangling, dangling_uniform, converged (one more sweep moves no rank by more than tol), damping, rank_sum, max_residual, ranks (per node)}.
PageRankResult graph_pagerank(const IntList& row_ptr, const IntList& targets, const Values& weights, int64_t n_nodes,
                              double damping, int64_t max_iter, double tol, bool dangling_uniform) {
  PageRankResult out;
  out.max_iter = max_iter;
  out.damping = damping;
  out.dangling_uniform = dangling_uniform;
  const GraphCSR g = adjacency::graph_csr_from_arrays(row_ptr, targets, weights, n_nodes);
  out.status = prologue(g);
  if (out.status != adjacency::kGraphOk) return out;
  const int64_t n = g.n_nodes;
  out.n_nodes = n;
  if (!(damping >= 0.0 && damping < 1.0))
    out.status = kDampingOutOfRange;
  else if (max_iter < 1)
    out.status = kMaxIterNotPositive;
  else if (tol < 0.0)
    out.status = kToleranceNegative;
  if (out.status != adjacency::kGraphOk) return out;
  const std::size_t nn = size_of(n);
  int64_t n_dangling = 0;
  for (std::size_t u = 0; u < nn; ++u)
    if (g.row_ptr[u + 1] == g.row_ptr[u]) ++n_dangling;
  // A sweep walks the nodes and the edges, the dangling spread included.
  const double work =
      static_cast<double>(max_iter) * (static_cast<double>(count_of(g.targets.size())) + static_cast<double>(n));
  if (work > kPageRankWorkLimit) {
    out.status = kWorkTooLarge;
    return out;
  }
  // The record: four counts at "0", two flags at "true", three numbers at
  // "0.0" and n ranks.
  guard::check_result_text(guard::least_record_text(
      14, 10,
      guard::saturating_sum(guard::least_list_text(static_cast<uint64_t>(n), guard::kLeastFloatText),
                            4 * guard::kLeastIntText + 2 * guard::kLeastFlagText + 3 * guard::kLeastFloatText)));
  guard::Admitted admitted;  // the work limit above bounds the sweeps
  Values ranks, check;
  if (dangling_uniform) {
    ranks = pagerank_spread(g, damping, max_iter, tol);
    check = pagerank_step(g, ranks, damping);
  } else {
    // Rows as adjacency lists.
    network_analysis::Adjacency lists(nn);
    for (std::size_t u = 0; u < nn; ++u)
      lists[u].assign(g.targets.begin() + g.row_ptr[u], g.targets.begin() + g.row_ptr[u + 1]);
    ranks = network_analysis::pagerank_dangling(lists, damping, max_iter, tol, false);
    check.assign(nn, (1.0 - damping) / static_cast<double>(n));
    for (std::size_t u = 0; u < nn; ++u) {
      if (lists[u].empty()) continue;
      const double share = (ranks[u] / static_cast<double>(lists[u].size())) * damping;
      for (int64_t t : lists[u]) check[size_of(t)] += share;
    }
  }
  double rank_sum = 0.0;
  for (double r : ranks) rank_sum += r;
  double max_residual = 0.0;
  for (std::size_t v = 0; v < nn; ++v) {
    const double d = std::fabs(check[v] - ranks[v]);
    if (d > max_residual) max_residual = d;
  }
  out.n_dangling = n_dangling;
  out.rank_sum = rank_sum;
  out.max_residual = max_residual;
  out.converged = max_residual <= tol;
  out.ranks = std::move(ranks);
  return out;
}

}  // namespace

const Module& module() {
  static const Module m{"graph_analytics.centrality",
                        {
                            fn("centrality_status_name", &centrality_status_name),
                            fn("graph_betweenness_unweighted", &graph_betweenness_unweighted),
                            fn("graph_betweenness_weighted", &graph_betweenness_weighted),
                            fn("graph_betweenness_from_triplets", &graph_betweenness_from_triplets),
                            fn("graph_closeness_centrality", &graph_closeness_centrality),
                            fn("graph_harmonic_centrality", &graph_harmonic_centrality),
                            fn("graph_degree_centrality", &graph_degree_centrality),
                            fn("graph_eigenvector_centrality", &graph_eigenvector_centrality),
                            fn("graph_pagerank", &graph_pagerank),
                        }};
  return m;
}

}  // namespace vorn::lib::graph_analytics::centrality
