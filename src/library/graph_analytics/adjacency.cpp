// Module graph_analytics.adjacency: GraphCSR builders, validation,
// transformations, degrees, edge queries, symmetry, the dense image and the
// single-source searches, each in a record form and the flat "_driver" and
// "_from_triplets" forms (invariants in adjacency.h).
//
// Every operation checks its graph first: a record answers a bad one with its
// status where it has one, and the operations without a status refuse it (the
// generic failure, naming the field at fault); a negative dropped_edges is
// refused by all. Beside those, argument decoding, the size guard, a
// non-finite value in a reply and the builders' node counts outside
// 0..67,108,864 or unequal lists fail a call.
#include "library/graph_analytics/adjacency.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <utility>

#include "core/argument_checks.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "library/graph/core.h"
#include "library/sparse_numerics/csr.h"

namespace vorn::lib::graph_analytics::adjacency {

using IntList = std::vector<int64_t>;
using Values = std::vector<double>;

struct GraphEdgeQuery {
  int64_t status = 0;
  bool found = false;
  int64_t edge_count = 0;
  double min_weight = 0.0;
};
VORN_RECORD(GraphEdgeQuery, status, found, edge_count, min_weight)

struct GraphPath {
  int64_t status = 0;
  bool found = false;
  int64_t source = 0;
  int64_t target = 0;
  int64_t hops = 0;
  double distance = -1.0;
  std::vector<int64_t> path;
};
VORN_RECORD(GraphPath, status, found, source, target, hops, distance, path)

struct GraphIntsResult {
  int64_t status = 0;
  int64_t count = 0;
  std::vector<int64_t> values;
};
VORN_RECORD(GraphIntsResult, status, count, values)

namespace {

// Fewest bytes per node that a reply's per-node lists take ("0," "0.0,"
// "true,"): results sized by a bare node count are held to the reply frame
// before anything is allocated.
constexpr uint64_t kMinIntText = 2;
constexpr uint64_t kMinFloatText = 4;
constexpr uint64_t kMinBoolText = 5;
constexpr int64_t kMaxDenseCells = int64_t{1} << 22;

std::size_t size_of(int64_t n) { return static_cast<std::size_t>(n); }
int64_t count_of(std::size_t n) { return static_cast<int64_t>(n); }

bool node_count_ok(int64_t n) { return static_cast<uint64_t>(n) <= static_cast<uint64_t>(kMaxGraphNodes); }
bool in_range(int64_t v, int64_t n) { return static_cast<uint64_t>(v) < static_cast<uint64_t>(n); }

bool non_finite(double w) { return !std::isfinite(w); }

GraphCSR edgeless(int64_t n, int64_t dropped) {
  GraphCSR g;
  guard::check_allocation(static_cast<uint64_t>(n) + 1, sizeof(int64_t));
  g.row_ptr.assign(size_of(n) + 1, 0);
  g.n_nodes = n;
  g.sorted = true;
  g.deduped = true;
  g.dropped_edges = dropped;
  return g;
}

bool has_adjacent_repeat(const GraphCSR& g) {
  guard::PaidPasses looked(guard::kOp);  // the rows report as they are looked at
  for (std::size_t u = 0; u + 1 < g.row_ptr.size(); ++u, looked.pass())
    for (auto k = g.row_ptr[u] + 1; k < g.row_ptr[u + 1]; ++k)
      if (g.targets[size_of(k)] == g.targets[size_of(k - 1)]) return true;
  return false;
}

GraphBuildResult refused_build(int64_t status) {
  GraphBuildResult r;
  r.status = status;
  return r;
}

// The census of a built (valid) graph.
GraphBuildResult build_report(int64_t status, GraphCSR g) {
  GraphBuildResult r;
  r.status = status;
  r.n_nodes = g.n_nodes;
  r.n_edges = count_of(g.targets.size());
  r.dropped_edges = g.dropped_edges;
  for (std::size_t u = 0; u + 1 < g.row_ptr.size(); ++u)
    for (auto k = g.row_ptr[u]; k < g.row_ptr[u + 1]; ++k) {
      const int64_t t = g.targets[size_of(k)];
      if (t == count_of(u)) ++r.self_loops;
      if (k != g.row_ptr[u] && t == g.targets[size_of(k - 1)]) ++r.duplicate_edges;
    }
  for (double w : g.weights) {
    if (non_finite(w))
      ++r.non_finite_weights;
    else if (w < 0.0)
      ++r.negative_weights;
  }
  r.sorted = g.sorted;
  r.deduped = g.deduped;
  r.row_ptr = std::move(g.row_ptr);
  r.targets = std::move(g.targets);
  r.weights = std::move(g.weights);
  return r;
}

// A graph that passed graph_check.
graph::CsrView view_of(const GraphCSR& g) { return graph::CsrView{size_of(g.n_nodes), g.row_ptr, g.targets, g.weights}; }

// Nodes of a reply whose lists take at least bytes_each per node.
void check_node_reply(int64_t n, uint64_t bytes_each) {
  if (node_count_ok(n)) guard::check_result_at_least(static_cast<uint64_t>(n), bytes_each);
}

// The least text of a record of tag_bytes holding a graph of n nodes: the
// n + 1 offsets, no targets nor weights, n itself, the `counts` - 1 other
// counts at "0" and `flags` flags at "true".
uint64_t least_graph_text(uint64_t tag_bytes, int64_t n, uint64_t counts, uint64_t flags) {
  return guard::least_record_text(
      tag_bytes, 3 + counts + flags,
      guard::saturating_sum(guard::least_list_text(static_cast<uint64_t>(n) + 1, guard::kLeastIntText),
                            2 + 2 + num::int_text_bytes(n) + (counts - 1) * guard::kLeastIntText +
                                flags * guard::kLeastFlagText));
}

}  // namespace

// ---- Validation and builders -----------------------------------------------------

int64_t graph_check_flat(const IntList& row_ptr, const IntList& targets, const Values& weights, int64_t n_nodes) {
  if (!node_count_ok(n_nodes)) return kGraphInvalidDimensions;
  const int64_t code = sparse_numerics::csr::csr_validate_flat(row_ptr, targets, weights, n_nodes, n_nodes);
  return (code == 0 || (code >= 2 && code <= 7)) ? code : kGraphInvalidDimensions;
}

// Checks a GraphCSR record: node count within 0..67,108,864, row_ptr of
// n_nodes+1 non-decreasing offsets from 0 to the number of targets, weights as
// long as targets, and every target in 0..n_nodes-1. The sorted and deduped
// claims are trusted, not checked.
// Returns: the status code: 0 for a valid graph, else the first failing check's
// code 1..7 (names by `graph_analytics.adjacency.graph_status_name`).
int64_t graph_check(const GraphCSR& g) { return graph_check_flat(g.row_ptr, g.targets, g.weights, g.n_nodes); }

namespace {

void require_node_count(int64_t n_nodes) {
  argument_checks::require_count("n_nodes", n_nodes);
  if (n_nodes > kMaxGraphNodes) fail("n_nodes = " + num::format_int(n_nodes) + " is above 67,108,864");
}

// The one check of a GraphCSR record a caller sends: a negative
// dropped_edges is refused, naming it; the rest is graph_check's status.
int64_t record_status(const GraphCSR& g) {
  argument_checks::require_count("dropped_edges", g.dropped_edges);
  return graph_check(g);
}

// As record_status, for an operation whose reply has no status: a graph that
// fails graph_check is refused too, naming the field at fault and its value.
void require_graph(const GraphCSR& g) {
  const auto size = [](const auto& list) { return num::format_int(count_of(list.size())); };
  const int64_t status = record_status(g);
  switch (status) {
    case kGraphOk:
      return;
    case kGraphLengthMismatch:
      fail("weights has " + size(g.weights) + " values, targets has " + size(g.targets));
    case 3:
      fail("row_ptr has " + size(g.row_ptr) + " offsets, n_nodes + 1 = " + num::format_int(g.n_nodes + 1));
    case 4:
      fail("row_ptr[0] = " + num::format_int(g.row_ptr[0]) + " must be 0");
    case 5:
      for (std::size_t u = 1; u < g.row_ptr.size(); ++u)
        if (g.row_ptr[u] < g.row_ptr[u - 1])
          fail("row_ptr[" + num::format_int(count_of(u)) + "] = " + num::format_int(g.row_ptr[u]) +
               " is below row_ptr[" + num::format_int(count_of(u) - 1) + "] = " + num::format_int(g.row_ptr[u - 1]));
      break;
    case 6:
      fail("row_ptr ends at " + num::format_int(g.row_ptr.back()) + ", targets has " + size(g.targets));
    case 7:
      for (std::size_t k = 0; k < g.targets.size(); ++k)
        if (!in_range(g.targets[k], g.n_nodes))
          fail("targets[" + num::format_int(count_of(k)) + "] = " + num::format_int(g.targets[k]) +
               " is outside 0.." + num::format_int(g.n_nodes - 1));
      break;
    default:
      require_node_count(g.n_nodes);
      break;
  }
  fail("the graph fails its check (status " + num::format_int(status) + ")");  // each status above names its field
}

}  // namespace

// The name of a status code of the graph family that every result of
// `graph_analytics.adjacency` (and of the centrality and community modules)
// reports.
// Returns: 0 "ok", 1 "invalid_dimensions" (node count outside 0..67,108,864), 2
// "parallel_arrays_length_mismatch", 3 "row_ptr_length_not_n_nodes_plus_one", 4
// "row_ptr_does_not_start_at_zero", 5 "row_ptr_not_monotonic", 6
// "row_ptr_tail_not_n_edges", 7 "target_out_of_range", 8 "source_out_of_range",
// 9 "target_node_out_of_range", 10 "empty_graph", 11
// "negative_weight_use_bellman_ford", 12 "non_finite_weight", 13
// "dense_image_too_large"; any other code "unknown_status".
std::string graph_status_name(int64_t code) {
  static constexpr std::array<const char*, 14> kNames = {
      "ok",                                   // the graph passed its checks and the answer is complete
      "invalid_dimensions",                   // the node count is negative or past 2^26 (67,108,864)
      "parallel_arrays_length_mismatch",      // the targets and weights (or sources, targets and weights) differ in
                                              // length
      "row_ptr_length_not_n_nodes_plus_one",  // row_ptr does not hold n_nodes + 1 offsets
      "row_ptr_does_not_start_at_zero",       // row_ptr's first offset is not 0
      "row_ptr_not_monotonic",                // row_ptr decreases somewhere
      "row_ptr_tail_not_n_edges",             // row_ptr's last offset is not the edge count
      "target_out_of_range",                  // an edge's target is negative or not below the node count
      "source_out_of_range",                  // the source node is negative or not below the node count
      "target_node_out_of_range",             // the target node asked for is negative or not below the node count
      "empty_graph",                          // the graph has no nodes
      "negative_weight_use_bellman_ford",     // an edge weight is below 0, which Dijkstra cannot take
      "non_finite_weight",                    // an edge weight is NaN or an infinity
      "dense_image_too_large"};               // n_nodes^2 is past 2^22 cells: no dense image
  if (static_cast<uint64_t>(code) < kNames.size()) return kNames[size_of(code)];
  return "unknown_status";
}

// Wraps ready compressed-sparse-row arrays into a GraphCSR record without
// checking them (each operation checks its graph first): the directed edges of
// node u are targets[row_ptr[u]] .. targets[row_ptr[u+1]-1] (0-based), with
// weights parallel to targets.
// Returns: the GraphCSR record (row_ptr, targets, weights, n_nodes, the sorted
// and deduped claims, dropped_edges), with both claims false and dropped_edges
// 0.
GraphCSR graph_csr_from_arrays(const IntList& row_ptr, const IntList& targets, const Values& weights, int64_t n_nodes) {
  GraphCSR g;
  g.row_ptr = row_ptr;
  g.targets = targets;
  g.weights = weights;
  g.n_nodes = n_nodes;
  return g;
}

GraphCSR graph_csr_from_triplets(const IntList& src, const IntList& dst, const Values& weights, int64_t n_nodes) {
  if (n_nodes > kMaxGraphNodes) fail("graph_csr_from_triplets: node count above the limit");
  const int64_t n = std::max<int64_t>(n_nodes, 0);
  if (src.size() != dst.size() || src.size() != weights.size())
    return edgeless(n, count_of(std::max({src.size(), dst.size(), weights.size()})));
  IntList kept;
  for (std::size_t i = 0; i < src.size(); ++i)
    if (in_range(src[i], n) && in_range(dst[i], n)) kept.push_back(count_of(i));
  const int64_t dropped = count_of(src.size() - kept.size());
  GraphCSR g = edgeless(n, dropped);
  if (kept.empty()) return g;
  const std::size_t nn = size_of(n);
  // The two counting passes over the nodes report as they run, so that the
  // backstop's clock is read along them (callers that build a graph pay for
  // it before they begin).
  guard::PaidPasses summed(guard::kOp);
  // Stable counting pass by target, then by source: rows ordered by target,
  // parallel edges in input order.
  IntList by_target(kept.size());
  {
    IntList start;
    start.reserve(nn + 1);
    for (std::size_t v = 0; v <= nn; ++v, summed.pass()) start.push_back(0);
    for (int64_t i : kept) ++start[size_of(dst[size_of(i)]) + 1];
    for (std::size_t v = 0; v < nn; ++v, summed.pass()) start[v + 1] += start[v];
    for (int64_t i : kept) by_target[size_of(start[size_of(dst[size_of(i)])]++)] = i;
  }
  for (int64_t i : kept) ++g.row_ptr[size_of(src[size_of(i)]) + 1];
  for (std::size_t u = 0; u < nn; ++u, summed.pass()) g.row_ptr[u + 1] += g.row_ptr[u];
  IntList next;
  next.reserve(nn);
  for (std::size_t u = 0; u < nn; ++u, summed.pass()) next.push_back(g.row_ptr[u]);
  g.targets.resize(kept.size());
  g.weights.resize(kept.size());
  for (int64_t i : by_target) {
    const auto at = size_of(next[size_of(src[size_of(i)])]++);
    g.targets[at] = dst[size_of(i)];
    g.weights[at] = weights[size_of(i)];
  }
  g.deduped = !has_adjacent_repeat(g);
  return g;
}

GraphBuildResult graph_csr_build(const IntList& src, const IntList& dst, const Values& weights, int64_t n_nodes) {
  if (n_nodes < 0) return refused_build(kGraphInvalidDimensions);
  if (src.size() != dst.size() || src.size() != weights.size()) return refused_build(kGraphLengthMismatch);
  if (n_nodes > kMaxGraphNodes) return refused_build(kGraphInvalidDimensions);
  return build_report(kGraphOk, graph_csr_from_triplets(src, dst, weights, n_nodes));
}

// ---- Transformations and degrees -------------------------------------------------

// The rebuilds and the symmetry check below charge nothing (their work is
// linear in the arguments already decoded) but report each row as they go,
// so that the backstop's clock is read over millions of rows.
namespace {
void row_done(const GraphCSR& g, std::size_t u) {
  guard::settle_paid(static_cast<uint64_t>(g.row_ptr[u + 1] - g.row_ptr[u] + 1) * guard::kFewOps);
}
}  // namespace

// The transpose: every directed edge u -> v with its weight becomes v -> u. An
// invalid graph is refused.
// Returns: the GraphCSR record (row_ptr, targets, weights, n_nodes, the sorted
// and deduped claims, dropped_edges); rows ascending by target (sorted true),
// deduped and dropped_edges carried.
GraphCSR graph_csr_reverse(const GraphCSR& g) {
  require_graph(g);
  const std::size_t n = size_of(g.n_nodes);
  GraphCSR r;
  r.n_nodes = g.n_nodes;
  r.row_ptr.assign(n + 1, 0);
  for (int64_t t : g.targets) ++r.row_ptr[size_of(t) + 1];
  for (std::size_t v = 0; v < n; ++v) r.row_ptr[v + 1] += r.row_ptr[v];
  IntList cursor(r.row_ptr.begin(), r.row_ptr.end() - 1);
  r.targets.resize(g.targets.size());
  r.weights.resize(g.weights.size());
  for (std::size_t u = 0; u < n; ++u) {
    for (auto k = g.row_ptr[u]; k < g.row_ptr[u + 1]; ++k) {
      const auto at = size_of(cursor[size_of(g.targets[size_of(k)])]++);
      r.targets[at] = count_of(u);
      r.weights[at] = g.weights[size_of(k)];
    }
    row_done(g, u);
  }
  r.sorted = true;
  r.deduped = g.deduped;
  r.dropped_edges = g.dropped_edges;
  return r;
}

// The same graph with every row ordered by ascending target, parallel edges in
// their earlier order. A graph claiming sorted is answered unchanged (the claim
// is trusted); an invalid graph is refused.
// Returns: the GraphCSR record (row_ptr, targets, weights, n_nodes, the sorted
// and deduped claims, dropped_edges), sorted true.
GraphCSR graph_csr_sorted(const GraphCSR& g) {
  require_graph(g);
  if (g.sorted) return g;
  return graph_csr_reverse(graph_csr_reverse(g));
}

// Merges parallel edges: each (source, target) pair keeps one edge with the
// smallest of its weights, rows ordered by target. An invalid graph is
// refused.
// Returns: the GraphCSR record (row_ptr, targets, weights, n_nodes, the sorted
// and deduped claims, dropped_edges), sorted and deduped true, dropped_edges
// carried.
GraphCSR graph_csr_dedupe_min(const GraphCSR& g) {
  require_graph(g);
  const GraphCSR s = graph_csr_sorted(g);
  const std::size_t n = size_of(s.n_nodes);
  GraphCSR m;
  m.n_nodes = s.n_nodes;
  m.row_ptr.assign(n + 1, 0);
  for (std::size_t u = 0; u < n; ++u) {
    auto k = s.row_ptr[u];
    const auto end = s.row_ptr[u + 1];
    while (k < end) {
      const int64_t t = s.targets[size_of(k)];
      double w = s.weights[size_of(k)];
      for (++k; k < end && s.targets[size_of(k)] == t; ++k)
        if (s.weights[size_of(k)] < w) w = s.weights[size_of(k)];
      m.targets.push_back(t);
      m.weights.push_back(w);
    }
    m.row_ptr[u + 1] = count_of(m.targets.size());
    row_done(s, u);
  }
  m.sorted = true;
  m.deduped = true;
  m.dropped_edges = s.dropped_edges;
  return m;
}

// The number of edges leaving each node (parallel edges and self loops each
// count). An invalid graph is refused; one of 0 nodes answers the empty list.
// Returns: out-degree of node 0, 1, ..., n_nodes-1.
IntList graph_csr_out_degrees(const GraphCSR& g) {
  require_graph(g);
  if (g.n_nodes == 0) return {};
  IntList out(size_of(g.n_nodes));
  for (std::size_t u = 0; u < out.size(); ++u) out[u] = g.row_ptr[u + 1] - g.row_ptr[u];
  return out;
}

// The number of edges arriving at each node (parallel edges and self loops each
// count). An invalid graph is refused.
// Returns: in-degree of node 0, 1, ..., n_nodes-1.
IntList graph_csr_in_degrees(const GraphCSR& g) {
  require_graph(g);
  IntList in(size_of(g.n_nodes), 0);
  for (int64_t t : g.targets) ++in[size_of(t)];
  return in;
}

namespace {

// The out-degree sequence of the graph. An invalid graph is refused; one of 0
// nodes answers the empty list.
// Returns: the out-degrees in descending order (node identities dropped).
IntList graph_csr_degree_sequence(const GraphCSR& g) {
  IntList d = graph_csr_out_degrees(g);
  guard::charge(d.size(), std::bit_width(d.size()) * guard::kFewOps);
  std::sort(d.begin(), d.end(), [](int64_t a, int64_t b) { return a > b; });
  return d;
}

// As `graph_analytics.adjacency.graph_csr_reverse` (the transpose), with the
// graph given as flat arrays (row_ptr, targets, weights, n_nodes; read as
// unsorted, not deduplicated), with a census of the result (its deduped flag
// stays false, carried from the arrays).
// Returns: the GraphBuildResult record: status (0 ok, else the code named by
// `graph_analytics.adjacency.graph_status_name`), n_nodes, n_edges,
// dropped_edges, self_loops, duplicate_edges (repeats of the previous target in
// a row), negative_weights, non_finite_weights, the sorted and deduped flags,
// and the graph's row_ptr, targets and weights (counts 0 and lists empty on a
// refusal).
GraphBuildResult graph_csr_reverse_driver(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                          int64_t n_nodes) {
  const GraphCSR g = graph_csr_from_arrays(row_ptr, targets, weights, n_nodes);
  const int64_t status = graph_check(g);
  if (status != kGraphOk) return refused_build(status);
  return build_report(kGraphOk, graph_csr_reverse(g));
}

// As `graph_analytics.adjacency.graph_csr_dedupe_min` (parallel edges merged to
// their smallest weight), with the graph given as flat arrays (row_ptr,
// targets, weights, n_nodes; read as unsorted, not deduplicated), with a census
// of the result.
// Returns: the GraphBuildResult record: status (0 ok, else the code named by
// `graph_analytics.adjacency.graph_status_name`), n_nodes, n_edges,
// dropped_edges, self_loops, duplicate_edges (repeats of the previous target in
// a row), negative_weights, non_finite_weights, the sorted and deduped flags,
// and the graph's row_ptr, targets and weights (counts 0 and lists empty on a
// refusal).
GraphBuildResult graph_csr_dedupe_min_driver(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                             int64_t n_nodes) {
  const GraphCSR g = graph_csr_from_arrays(row_ptr, targets, weights, n_nodes);
  const int64_t status = graph_check(g);
  if (status != kGraphOk) return refused_build(status);
  return build_report(kGraphOk, graph_csr_dedupe_min(g));
}

GraphIntsResult ints_driver(const IntList& row_ptr, const IntList& targets, const Values& weights, int64_t n_nodes,
                            IntList (*op)(const GraphCSR&)) {
  const GraphCSR g = graph_csr_from_arrays(row_ptr, targets, weights, n_nodes);
  GraphIntsResult r;
  r.status = graph_check(g);
  if (r.status != kGraphOk) return r;
  r.values = op(g);
  r.count = count_of(r.values.size());
  return r;
}

// As `graph_analytics.adjacency.graph_csr_out_degrees`, with the graph given as
// flat arrays (row_ptr, targets, weights, n_nodes; read as unsorted, not
// deduplicated).
// Returns: the GraphIntsResult record: status (0 ok, else the graph's check
// code; names by `graph_analytics.adjacency.graph_status_name`), count and
// values (empty on a refusal); values[u] is the out-degree of node u.
GraphIntsResult graph_csr_out_degrees_driver(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                             int64_t n_nodes) {
  return ints_driver(row_ptr, targets, weights, n_nodes, &graph_csr_out_degrees);
}
// As `graph_analytics.adjacency.graph_csr_in_degrees`, with the graph given as
// flat arrays (row_ptr, targets, weights, n_nodes; read as unsorted, not
// deduplicated).
// Returns: the GraphIntsResult record: status (0 ok, else the graph's check
// code; names by `graph_analytics.adjacency.graph_status_name`), count and
// values (empty on a refusal); values[u] is the in-degree of node u.
GraphIntsResult graph_csr_in_degrees_driver(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                            int64_t n_nodes) {
  return ints_driver(row_ptr, targets, weights, n_nodes, &graph_csr_in_degrees);
}
// As `graph_analytics.adjacency.graph_csr_degree_sequence`, with the graph
// given as flat arrays (row_ptr, targets, weights, n_nodes; read as unsorted,
// not deduplicated).
// Returns: the GraphIntsResult record: status (0 ok, else the graph's check
// code; names by `graph_analytics.adjacency.graph_status_name`), count and
// values (empty on a refusal); the values are the out-degrees in descending
// order.
GraphIntsResult graph_csr_degree_sequence_driver(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                                 int64_t n_nodes) {
  return ints_driver(row_ptr, targets, weights, n_nodes, &graph_csr_degree_sequence);
}

// ---- Edge queries --------------------------------------------------------------

// Looks up the directed edges u -> v (0-based) and the lightest of them. A
// graph claiming sorted is scanned only up to target v (the claim is trusted).
// Returns: a GraphEdgeQuery record: status (0 ok, 8 u out of range, 9 v out of
// range, else the graph's check code; names by
// `graph_analytics.adjacency.graph_status_name`), found, edge_count (parallel
// edges u -> v) and min_weight (0.0 when none).
GraphEdgeQuery graph_csr_edge_min_weight(const GraphCSR& g, int64_t u, int64_t v) {
  GraphEdgeQuery q;
  q.status = record_status(g);
  if (q.status != kGraphOk) return q;
  if (!in_range(u, g.n_nodes)) {
    q.status = kGraphSourceOutOfRange;
    return q;
  }
  if (!in_range(v, g.n_nodes)) {
    q.status = kGraphTargetNodeOutOfRange;
    return q;
  }
  for (auto k = g.row_ptr[size_of(u)]; k < g.row_ptr[size_of(u) + 1]; ++k) {
    const int64_t t = g.targets[size_of(k)];
    if (t == v) {
      const double w = g.weights[size_of(k)];
      if (q.edge_count == 0 || w < q.min_weight) q.min_weight = w;
      ++q.edge_count;
    } else if (t > v && g.sorted) {
      break;
    }
  }
  q.found = q.edge_count > 0;
  return q;
}

// Whether the graph holds a directed edge u -> v (0-based). An invalid graph is
// refused; a node out of range answers false.
// Returns: true when at least one edge leads from u to v.
bool graph_csr_has_edge(const GraphCSR& g, int64_t u, int64_t v) {
  require_graph(g);
  const GraphEdgeQuery q = graph_csr_edge_min_weight(g, u, v);
  return q.status == kGraphOk && q.found;
}

// Whether any edge weight is below zero (-0.0 and NaN are not). An invalid
// graph is refused.
// Returns: true when some weight is negative.
bool graph_csr_has_negative_weight(const GraphCSR& g) {
  require_graph(g);
  return std::any_of(g.weights.begin(), g.weights.end(), [](double w) { return w < 0.0; });
}

// Checks flat CSR arrays as `graph_analytics.adjacency.graph_csr_validate`
// checks a record: node count within 0..67,108,864, row_ptr of n_nodes+1
// non-decreasing offsets from 0 to the number of targets, weights as long as
// targets, every target in 0..n_nodes-1.
// Returns: the status code: 0 valid, else the first failing check's code 1..7
// (names by `graph_analytics.adjacency.graph_status_name`).
int64_t graph_csr_validate_flat(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                int64_t n_nodes) {
  return graph_check_flat(row_ptr, targets, weights, n_nodes);
}

// Checks flat CSR arrays as `graph_analytics.adjacency.graph_csr_validate_flat`
// does, answering the name instead of the code.
// Returns: the status name, "ok" for valid arrays (table in
// `graph_analytics.adjacency.graph_status_name`).
std::string graph_csr_validate_driver(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                      int64_t n_nodes) {
  return graph_status_name(graph_check_flat(row_ptr, targets, weights, n_nodes));
}

// A graph of n_nodes nodes and no edges; a count below 0 or above 67,108,864
// is refused.
// Returns: the GraphCSR record (row_ptr, targets, weights, n_nodes, the sorted
// and deduped claims, dropped_edges): n_nodes+1 zero offsets, no edges, both
// claims true, dropped_edges 0.
GraphCSR graph_csr_empty(int64_t n_nodes) {
  require_node_count(n_nodes);
  // The record: n_nodes and dropped_edges, sorted and deduped.
  guard::check_result_text(least_graph_text(8, n_nodes, 2, 2));
  return edgeless(n_nodes, 0);
}

// Builds a graph from parallel edge lists: edge i goes from src[i] to dst[i]
// (directed, 0-based) with weights[i]. Edges with an end outside 0..n_nodes-1
// are dropped and counted. Lists of unequal length, a negative n_nodes, or one
// above 67,108,864, are refused (the generic failure). Weights are kept as
// given.
// Returns: the GraphCSR record (row_ptr, targets, weights, n_nodes, the sorted
// and deduped claims, dropped_edges); rows ordered by target, parallel edges in
// input order.
GraphCSR graph_csr_from_triplets_reply(const IntList& src, const IntList& dst, const Values& weights,
                                       int64_t n_nodes) {
  argument_checks::require_count("n_nodes", n_nodes);
  const auto size = [](const IntList& list) { return num::format_int(count_of(list.size())); };
  if (dst.size() != src.size()) fail("dst has " + size(dst) + " values, src has " + size(src));
  if (weights.size() != src.size())
    fail("weights has " + num::format_int(count_of(weights.size())) + " values, src has " + size(src));
  // Every such graph has its n + 1 offsets, whatever edges it keeps.
  if (node_count_ok(n_nodes)) guard::check_result_text(least_graph_text(8, n_nodes, 2, 2));
  return graph_csr_from_triplets(src, dst, weights, n_nodes);
}

// Builds a graph from parallel edge lists as
// `graph_analytics.adjacency.graph_csr_from_triplets` does (edges src[i] ->
// dst[i], 0-based, out-of-range ends dropped) and reports on it; n_nodes below
// 0 or above 67,108,864 answers status 1 and lists of unequal length status 2.
// Returns: the GraphBuildResult record: status (0 ok, else the code named by
// `graph_analytics.adjacency.graph_status_name`), n_nodes, n_edges,
// dropped_edges, self_loops, duplicate_edges (repeats of the previous target in
// a row), negative_weights, non_finite_weights, the sorted and deduped flags,
// and the graph's row_ptr, targets and weights (counts 0 and lists empty on a
// refusal).
GraphBuildResult graph_csr_build_reply(const IntList& src, const IntList& dst, const Values& weights,
                                       int64_t n_nodes) {
  // A graph it builds holds its n + 1 offsets, eight counts and two flags;
  // unequal lists answer a refusal without them.
  if (node_count_ok(n_nodes) && src.size() == dst.size() && src.size() == weights.size())
    guard::check_result_text(least_graph_text(16, n_nodes, 8, 2));
  else
    check_node_reply(n_nodes, kMinIntText);
  return graph_csr_build(src, dst, weights, n_nodes);
}

}  // namespace

// ---- Symmetry and the dense image ----------------------------------------------------

// Whether the directed graph is symmetric: after merging parallel edges to
// their smallest weight, each edge u -> v (u != v) is looked up in reverse; a
// reverse weight differing by more than tolerance counts as a mismatch, seen
// from both ends (so one unequal pair counts 2).
// Returns: a GraphSymmetry record: status (0 ok, else the graph's check code;
// names by `graph_analytics.adjacency.graph_status_name`), symmetric (every
// edge has its reverse), weight_symmetric (also within tolerance),
// missing_reverse, weight_mismatches, self_loops and distinct_edges (merged
// edges, self loops included).
GraphSymmetry graph_csr_symmetry(const GraphCSR& g, double tolerance) {
  GraphSymmetry s;
  s.status = record_status(g);
  if (s.status != kGraphOk) return s;
  const GraphCSR m = graph_csr_dedupe_min(g);
  for (std::size_t u = 0; u < size_of(m.n_nodes); ++u) {
    row_done(m, u);
    for (auto k = m.row_ptr[u]; k < m.row_ptr[u + 1]; ++k) {
      const int64_t v = m.targets[size_of(k)];
      if (v == count_of(u)) {
        ++s.self_loops;
        continue;
      }
      // Rows of the merged graph are ascending without repeats: the reverse
      // edge, if any, is the one lower_bound finds.
      const auto first = m.targets.begin() + m.row_ptr[size_of(v)];
      const auto last = m.targets.begin() + m.row_ptr[size_of(v) + 1];
      const auto it = std::lower_bound(first, last, count_of(u));
      if (it == last || *it != count_of(u)) {
        ++s.missing_reverse;
        continue;
      }
      const double back = m.weights[size_of(it - m.targets.begin())];
      if (std::fabs(back - m.weights[size_of(k)]) > tolerance) ++s.weight_mismatches;
    }
  }
  s.symmetric = s.missing_reverse == 0;
  s.weight_symmetric = s.missing_reverse == 0 && s.weight_mismatches == 0;
  s.distinct_edges = count_of(m.targets.size());
  return s;
}

bool graph_dense_fits(int64_t n_nodes) { return n_nodes <= 0 || n_nodes <= kMaxDenseCells / n_nodes; }

// The dense adjacency matrix: cell u * n_nodes + v holds the weight of the edge
// u -> v (the smallest of parallel edges), every other cell the fill value.
// More than 4,194,304 cells (n_nodes above 2,048) answer status 13.
// Returns: a GraphVectorResult record: status (0 ok, 13 too large, else the
// graph's check code; names by `graph_analytics.adjacency.graph_status_name`),
// n_nodes, length (n_nodes squared, 0 when refused) and values (the matrix
// flattened row by row, row = source).
GraphVectorResult graph_csr_to_dense(const GraphCSR& g, double fill) {
  GraphVectorResult r;
  r.status = record_status(g);
  if (r.status != kGraphOk) return r;
  const int64_t n = g.n_nodes;
  r.n_nodes = n;
  if (!graph_dense_fits(n)) {
    r.status = kGraphDenseTooLarge;
    return r;
  }
  const GraphCSR m = graph_csr_dedupe_min(g);
  r.length = n * n;
  r.values.assign(size_of(r.length), fill);
  for (std::size_t u = 0; u < size_of(n); ++u)
    for (auto k = m.row_ptr[u]; k < m.row_ptr[u + 1]; ++k)
      r.values[u * size_of(n) + size_of(m.targets[size_of(k)])] = m.weights[size_of(k)];
  return r;
}

// ---- Searches ------------------------------------------------------------------------

// The checks every single-source search makes first, in order: the graph,
// then emptiness, then the source; n_nodes is reported once the graph is
// known not to be empty.
template <typename Result>
bool search_ready(const GraphCSR& g, int64_t source, Result& r) {
  r.source = source;
  r.status = record_status(g);
  if (r.status != kGraphOk) return false;
  if (g.n_nodes == 0) {
    r.status = kGraphEmpty;
    return false;
  }
  r.n_nodes = g.n_nodes;
  if (!in_range(source, g.n_nodes)) {
    r.status = kGraphSourceOutOfRange;
    return false;
  }
  return true;
}

GraphLevels graph_csr_bfs_levels(const GraphCSR& g, int64_t source) {
  GraphLevels r;
  if (!search_ready(g, source, r)) return r;
  graph::BfsResult b = graph::bfs(view_of(g), size_of(source));
  r.reached = count_of(b.order.size());
  r.unreached = g.n_nodes - r.reached;
  r.max_level = 0;
  r.visited.assign(size_of(g.n_nodes), false);
  for (int64_t v : b.order) {
    r.visited[size_of(v)] = true;
    r.max_level = std::max(r.max_level, b.level[size_of(v)]);
  }
  r.levels = std::move(b.level);
  return r;
}

GraphDistances graph_csr_dijkstra(const GraphCSR& g, int64_t source) {
  GraphDistances r;
  if (!search_ready(g, source, r)) return r;
  for (double w : g.weights) {
    if (non_finite(w)) {
      r.status = kGraphNonFiniteWeight;
      return r;
    }
    if (w < 0.0) {
      r.status = kGraphNegativeWeight;
      return r;
    }
  }
  const graph::DijkstraResult d = graph::dijkstra(view_of(g), size_of(source), graph::DijkstraRule::latest_push);
  const std::size_t n = size_of(g.n_nodes);
  r.settled = static_cast<int64_t>(d.settled_count);
  r.unreachable = g.n_nodes - r.settled;
  r.heap_pushes = static_cast<int64_t>(d.pushes);
  r.distances.assign(n, -1.0);
  r.reachable.assign(n, false);
  r.predecessors.assign(n, -1);
  for (std::size_t v = 0; v < n; ++v)
    if (d.settled[v]) {
      r.distances[v] = d.dist[v];
      r.reachable[v] = true;
      r.predecessors[v] = d.predecessor[v];
    }
  return r;
}

GraphLevels graph_bfs_levels_from_triplets(const IntList& src, const IntList& dst, const Values& weights,
                                           int64_t n_nodes, int64_t source) {
  GraphLevels r;
  r.source = source;
  if (n_nodes < 0 || n_nodes > kMaxGraphNodes) {
    r.status = kGraphInvalidDimensions;
    return r;
  }
  if (src.size() != dst.size() || src.size() != weights.size()) {
    r.status = kGraphLengthMismatch;
    return r;
  }
  return graph_csr_bfs_levels(graph_csr_from_triplets(src, dst, weights, n_nodes), source);
}

namespace {

GraphDistances graph_dijkstra_from_triplets(const IntList& src, const IntList& dst, const Values& weights,
                                            int64_t n_nodes, int64_t source) {
  GraphDistances r;
  r.source = source;
  if (n_nodes < 0 || n_nodes > kMaxGraphNodes) {
    r.status = kGraphInvalidDimensions;
    return r;
  }
  if (src.size() != dst.size() || src.size() != weights.size()) {
    r.status = kGraphLengthMismatch;
    return r;
  }
  return graph_csr_dijkstra(graph_csr_from_triplets(src, dst, weights, n_nodes), source);
}

// The shortest directed path from source to target by Dijkstra's search, as in
// `graph_analytics.adjacency.graph_csr_dijkstra` (same refusals: negative or
// non-finite weights). Of equally short paths, the one through the node
// reached last wins (edges 0->1, 0->2, 1->3, 2->3 give [0, 2, 3]). An
// unreachable target is not an error (found false).
// Returns: a GraphPath record: status (0 ok, 9 target out of range, else as the
// search; names by `graph_analytics.adjacency.graph_status_name`), found,
// source, target, hops (edges on the path), distance (-1.0 when not found) and
// path (nodes from source to target, empty when not found).
GraphPath graph_csr_shortest_path(const GraphCSR& g, int64_t source, int64_t target) {
  GraphPath p;
  p.source = source;
  p.target = target;
  const GraphDistances d = graph_csr_dijkstra(g, source);
  if (d.status != kGraphOk) {
    p.status = d.status;
    return p;
  }
  if (!in_range(target, g.n_nodes)) {
    p.status = kGraphTargetNodeOutOfRange;
    return p;
  }
  if (!d.reachable[size_of(target)]) return p;
  IntList walk;
  int64_t v = target;
  for (int64_t steps = 0; steps <= g.n_nodes && v >= 0; ++steps) {
    walk.push_back(v);
    if (v == source) break;
    v = d.predecessors[size_of(v)];
  }
  std::reverse(walk.begin(), walk.end());
  p.found = true;
  p.hops = count_of(walk.size()) - 1;
  p.distance = d.distances[size_of(target)];
  p.path = std::move(walk);
  return p;
}

// ---- Wire forms: per-node replies are held to the reply frame first -----------------

// GraphLevels: "0," and "true," per node; GraphDistances adds "0.0,".
constexpr uint64_t kLevelsBytes = kMinIntText + kMinBoolText;
constexpr uint64_t kDistancesBytes = kMinFloatText + kMinBoolText + kMinIntText;

// Breadth-first search from source (0-based) over the directed edges: the
// number of hops to each node; weights play no part.
// Returns: a GraphLevels record: status (0 ok, 10 no nodes, 8 source out of
// range, else the graph's check code; names by
// `graph_analytics.adjacency.graph_status_name`), n_nodes, source, reached (the
// source included), unreached, max_level (-1 when the search did not run),
// levels (hops from the source, -1 when not reached) and visited flags; lists
// empty on a refusal.
GraphLevels bfs_reply(const GraphCSR& g, int64_t source) {
  check_node_reply(g.n_nodes, kLevelsBytes);
  return graph_csr_bfs_levels(g, source);
}
// Dijkstra's single-source shortest distances over the directed edges from
// source (0-based). Any negative weight in the graph, even on an edge the
// source cannot reach, refuses the search (status 11); a NaN or infinite one
// gives 12. A node the source cannot reach answers -1.0 (where
// `graph.weighted.shortest_path_dijkstra` answers 1e18).
// Returns: a GraphDistances record: status (0 ok, 10 no nodes, 8 source out of
// range, 12 a NaN or infinite weight, 11 a negative weight, else the graph's
// check code; names by `graph_analytics.adjacency.graph_status_name`), n_nodes,
// source, settled (nodes reached, the source included), unreachable,
// heap_pushes (tentative distances set), distances (-1.0 for a node not
// reached), reachable flags and predecessors (-1 for the source and nodes not
// reached); lists empty on a refusal.
GraphDistances dijkstra_reply(const GraphCSR& g, int64_t source) {
  check_node_reply(g.n_nodes, kDistancesBytes);
  return graph_csr_dijkstra(g, source);
}
// Breadth-first levels as `graph_analytics.adjacency.graph_csr_bfs_levels`, for
// a graph given as parallel edge lists src[i] -> dst[i] (0-based; edges with an
// end outside 0..n_nodes-1 are dropped silently). n_nodes below 0 or above
// 67,108,864 answers status 1, lists of unequal length status 2.
// Returns: a GraphLevels record: status (0 ok, 10 no nodes, 8 source out of
// range, else the graph's check code; names by
// `graph_analytics.adjacency.graph_status_name`), n_nodes, source, reached (the
// source included), unreached, max_level (-1 when the search did not run),
// levels (hops from the source, -1 when not reached) and visited flags; lists
// empty on a refusal.
GraphLevels bfs_triplets_reply(const IntList& src, const IntList& dst, const Values& weights, int64_t n_nodes,
                               int64_t source) {
  check_node_reply(n_nodes, kLevelsBytes);
  return graph_bfs_levels_from_triplets(src, dst, weights, n_nodes, source);
}
// Dijkstra's shortest distances as
// `graph_analytics.adjacency.graph_csr_dijkstra`, for a graph given as parallel
// edge lists src[i] -> dst[i] with weights[i] (0-based; edges with an end
// outside 0..n_nodes-1 are dropped silently). n_nodes below 0 or above
// 67,108,864 answers status 1, lists of unequal length status 2. Any negative
// weight in the graph, even on an edge the source cannot reach, refuses the
// search (status 11); a NaN or infinite one gives 12. A node the source cannot
// reach answers -1.0, not the 1e18 of `graph.weighted.shortest_path_dijkstra`.
// Returns: a GraphDistances record: status (0 ok, 10 no nodes, 8 source out of
// range, 12 a NaN or infinite weight, 11 a negative weight, else the graph's
// check code; names by `graph_analytics.adjacency.graph_status_name`), n_nodes,
// source, settled (nodes reached, the source included), unreachable,
// heap_pushes (tentative distances set), distances (-1.0 for a node not
// reached), reachable flags and predecessors (-1 for the source and nodes not
// reached); lists empty on a refusal.
GraphDistances dijkstra_triplets_reply(const IntList& src, const IntList& dst, const Values& weights, int64_t n_nodes,
                                       int64_t source) {
  check_node_reply(n_nodes, kDistancesBytes);
  return graph_dijkstra_from_triplets(src, dst, weights, n_nodes, source);
}

// As `graph_analytics.adjacency.graph_csr_to_dense` (the dense adjacency
// matrix, fill elsewhere, at most 4,194,304 cells), with the graph given as
// flat arrays (row_ptr, targets, weights, n_nodes; read as unsorted, not
// deduplicated).
// Returns: a GraphVectorResult record: status, n_nodes, length and values (row
// by row, row = source), as the record form.
GraphVectorResult to_dense_driver(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                  int64_t n_nodes, double fill) {
  return graph_csr_to_dense(graph_csr_from_arrays(row_ptr, targets, weights, n_nodes), fill);
}
// As `graph_analytics.adjacency.graph_csr_edge_min_weight` (the edges u -> v
// and the lightest of them), with the graph given as flat arrays (row_ptr,
// targets, weights, n_nodes; read as unsorted, not deduplicated).
// Returns: a GraphEdgeQuery record: status (0 ok, 8 u or 9 v out of range, else
// the graph's check code), found, edge_count and min_weight (0.0 when none).
GraphEdgeQuery edge_min_weight_driver(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                      int64_t n_nodes, int64_t u, int64_t v) {
  return graph_csr_edge_min_weight(graph_csr_from_arrays(row_ptr, targets, weights, n_nodes), u, v);
}
// As `graph_analytics.adjacency.graph_csr_symmetry` (whether every edge has its
// reverse, within tolerance for the weights), with the graph given as flat
// arrays (row_ptr, targets, weights, n_nodes; read as unsorted, not
// deduplicated).
// Returns: a GraphSymmetry record: status, symmetric, weight_symmetric,
// missing_reverse, weight_mismatches, self_loops and distinct_edges, as the
// record form.
GraphSymmetry symmetry_driver(const IntList& row_ptr, const IntList& targets, const Values& weights, int64_t n_nodes,
                              double tolerance) {
  return graph_csr_symmetry(graph_csr_from_arrays(row_ptr, targets, weights, n_nodes), tolerance);
}
// As `graph_analytics.adjacency.graph_csr_dijkstra`, with the graph given as
// flat arrays (row_ptr, targets, weights, n_nodes; read as unsorted, not
// deduplicated). Any negative weight in the graph, even on an edge the source
// cannot reach, refuses the search (status 11); a NaN or infinite one gives 12.
// A node the source cannot reach answers -1.0.
// Returns: a GraphDistances record: status (0 ok, 10 no nodes, 8 source out of
// range, 12 a NaN or infinite weight, 11 a negative weight, else the graph's
// check code; names by `graph_analytics.adjacency.graph_status_name`), n_nodes,
// source, settled (nodes reached, the source included), unreachable,
// heap_pushes (tentative distances set), distances (-1.0 for a node not
// reached), reachable flags and predecessors (-1 for the source and nodes not
// reached); lists empty on a refusal.
GraphDistances dijkstra_driver(const IntList& row_ptr, const IntList& targets, const Values& weights, int64_t n_nodes,
                               int64_t source) {
  return dijkstra_reply(graph_csr_from_arrays(row_ptr, targets, weights, n_nodes), source);
}
// As `graph_analytics.adjacency.graph_csr_bfs_levels` (hops from source), with
// the graph given as flat arrays (row_ptr, targets, weights, n_nodes; read as
// unsorted, not deduplicated).
// Returns: a GraphLevels record: status (0 ok, 10 no nodes, 8 source out of
// range, else the graph's check code; names by
// `graph_analytics.adjacency.graph_status_name`), n_nodes, source, reached (the
// source included), unreached, max_level (-1 when the search did not run),
// levels (hops from the source, -1 when not reached) and visited flags; lists
// empty on a refusal.
GraphLevels bfs_driver(const IntList& row_ptr, const IntList& targets, const Values& weights, int64_t n_nodes,
                       int64_t source) {
  return bfs_reply(graph_csr_from_arrays(row_ptr, targets, weights, n_nodes), source);
}
// As `graph_analytics.adjacency.graph_csr_shortest_path` (Dijkstra's path from
// source to target), with the graph given as flat arrays (row_ptr, targets,
// weights, n_nodes; read as unsorted, not deduplicated).
// Returns: a GraphPath record: status, found, source, target, hops, distance
// (-1.0 when not found) and path (source to target, empty when not found), as
// the record form.
GraphPath shortest_path_driver(const IntList& row_ptr, const IntList& targets, const Values& weights, int64_t n_nodes,
                               int64_t source, int64_t target) {
  return graph_csr_shortest_path(graph_csr_from_arrays(row_ptr, targets, weights, n_nodes), source, target);
}

}  // namespace

const Module& module() {
  static const Module m{"graph_analytics.adjacency",
                        {
                            fn("graph_status_name", &graph_status_name),
                            fn("graph_csr_empty", &graph_csr_empty),
                            fn("graph_csr_from_arrays", &graph_csr_from_arrays),
                            fn("graph_csr_from_triplets", &graph_csr_from_triplets_reply),
                            fn("graph_csr_validate_flat", &graph_csr_validate_flat),
                            fn("graph_csr_validate", &graph_check),
                            fn("graph_csr_has_negative_weight", &graph_csr_has_negative_weight),
                            fn("graph_csr_reverse", &graph_csr_reverse),
                            fn("graph_csr_sorted", &graph_csr_sorted),
                            fn("graph_csr_dedupe_min", &graph_csr_dedupe_min),
                            fn("graph_csr_out_degrees", &graph_csr_out_degrees),
                            fn("graph_csr_in_degrees", &graph_csr_in_degrees),
                            fn("graph_csr_degree_sequence", &graph_csr_degree_sequence),
                            fn("graph_csr_edge_min_weight", &graph_csr_edge_min_weight),
                            fn("graph_csr_has_edge", &graph_csr_has_edge),
                            fn("graph_csr_symmetry", &graph_csr_symmetry),
                            fn("graph_csr_to_dense", &graph_csr_to_dense),
                            fn("graph_csr_dijkstra", &dijkstra_reply),
                            fn("graph_csr_bfs_levels", &bfs_reply),
                            fn("graph_csr_shortest_path", &graph_csr_shortest_path),
                            fn("graph_csr_build", &graph_csr_build_reply),
                            fn("graph_csr_reverse_driver", &graph_csr_reverse_driver),
                            fn("graph_csr_dedupe_min_driver", &graph_csr_dedupe_min_driver),
                            fn("graph_csr_validate_driver", &graph_csr_validate_driver),
                            fn("graph_csr_out_degrees_driver", &graph_csr_out_degrees_driver),
                            fn("graph_csr_in_degrees_driver", &graph_csr_in_degrees_driver),
                            fn("graph_csr_degree_sequence_driver", &graph_csr_degree_sequence_driver),
                            fn("graph_csr_to_dense_driver", &to_dense_driver),
                            fn("graph_csr_edge_min_weight_driver", &edge_min_weight_driver),
                            fn("graph_csr_symmetry_driver", &symmetry_driver),
                            fn("graph_csr_dijkstra_driver", &dijkstra_driver),
                            fn("graph_csr_bfs_levels_driver", &bfs_driver),
                            fn("graph_csr_shortest_path_driver", &shortest_path_driver),
                            fn("graph_dijkstra_from_triplets", &dijkstra_triplets_reply),
                            fn("graph_bfs_levels_from_triplets", &bfs_triplets_reply),
                        }};
  return m;
}

}  // namespace vorn::lib::graph_analytics::adjacency
