// Directed weighted graphs in compressed-sparse-row form: the GraphCSR record
// every graph_analytics module exchanges, its validation and builders, and
// the searches other modules and builds call without the dispatcher.
//
// What callers rely on:
// - graph_check(g) is 0 exactly when 0 <= n_nodes <= kMaxGraphNodes, row_ptr
//   holds n_nodes + 1 non-decreasing offsets from 0 to targets.size(),
//   weights.size() == targets.size() and every target lies in 0..n_nodes-1;
//   then the edges of node u are positions row_ptr[u] .. row_ptr[u+1]-1.
//   Nothing here reads a graph that did not pass it.
// - The operations of a GraphCSR record refuse a negative dropped_edges
//   (graph_check does not read it); those whose reply has no status refuse a
//   graph failing graph_check too, naming the field at fault and its value.
// - `sorted` and `deduped` are the producer's claims and are trusted, never
//   re-derived (edge queries stop a sorted row early).
// - graph_csr_from_triplets keeps every row ordered by target, parallel edges
//   in input order, and drops (counts) edges with an endpoint out of range;
//   it refuses (generic failure) a node count above kMaxGraphNodes before
//   allocating anything.
// - graph_csr_build reports, over the in-range edges of that graph, self
//   loops, repeats of the previous target of a row (every repeat, rows being
//   sorted), finite negative weights and non-finite weights.
// - graph_csr_dijkstra answers a status (0 ok, 1..7 graph check, 8 source,
//   10 no nodes, 11 negative weight, 12 non-finite weight) and, on success,
//   n_nodes distances (-1.0 unreached), reached flags and predecessors.
// - Every routine copies what it keeps and never changes an argument.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::graph_analytics::adjacency {

inline constexpr int64_t kMaxGraphNodes = int64_t{1} << 26;  // 67,108,864, inclusive

// Graph status family (graph_status_name); centrality and community share 0..13.
inline constexpr int64_t kGraphOk = 0;
inline constexpr int64_t kGraphInvalidDimensions = 1;
inline constexpr int64_t kGraphLengthMismatch = 2;
inline constexpr int64_t kGraphSourceOutOfRange = 8;
inline constexpr int64_t kGraphTargetNodeOutOfRange = 9;
inline constexpr int64_t kGraphEmpty = 10;
inline constexpr int64_t kGraphNegativeWeight = 11;
inline constexpr int64_t kGraphNonFiniteWeight = 12;
inline constexpr int64_t kGraphDenseTooLarge = 13;

struct GraphCSR {
  std::vector<int64_t> row_ptr;
  std::vector<int64_t> targets;
  std::vector<double> weights;
  int64_t n_nodes = 0;
  bool sorted = false;
  bool deduped = false;
  int64_t dropped_edges = 0;
};
VORN_RECORD(GraphCSR, row_ptr, targets, weights, n_nodes, sorted, deduped, dropped_edges)

struct GraphBuildResult {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t n_edges = 0;
  int64_t dropped_edges = 0;
  int64_t self_loops = 0;
  int64_t duplicate_edges = 0;
  int64_t negative_weights = 0;
  int64_t non_finite_weights = 0;
  bool sorted = true;
  bool deduped = true;
  std::vector<int64_t> row_ptr;
  std::vector<int64_t> targets;
  std::vector<double> weights;
};
VORN_RECORD(GraphBuildResult, status, n_nodes, n_edges, dropped_edges, self_loops, duplicate_edges, negative_weights,
            non_finite_weights, sorted, deduped, row_ptr, targets, weights)

struct GraphDistances {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t source = 0;
  int64_t settled = 0;
  int64_t unreachable = 0;
  int64_t heap_pushes = 0;
  std::vector<double> distances;
  std::vector<bool> reachable;
  std::vector<int64_t> predecessors;
};
VORN_RECORD(GraphDistances, status, n_nodes, source, settled, unreachable, heap_pushes, distances, reachable,
            predecessors)

struct GraphLevels {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t source = 0;
  int64_t reached = 0;
  int64_t unreached = 0;
  int64_t max_level = -1;
  std::vector<int64_t> levels;
  std::vector<bool> visited;
};
VORN_RECORD(GraphLevels, status, n_nodes, source, reached, unreached, max_level, levels, visited)

struct GraphSymmetry {
  int64_t status = 0;
  bool symmetric = false;
  bool weight_symmetric = false;
  int64_t missing_reverse = 0;
  int64_t weight_mismatches = 0;
  int64_t self_loops = 0;
  int64_t distinct_edges = 0;
};
VORN_RECORD(GraphSymmetry, status, symmetric, weight_symmetric, missing_reverse, weight_mismatches, self_loops,
            distinct_edges)

struct GraphVectorResult {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t length = 0;
  std::vector<double> values;
};
VORN_RECORD(GraphVectorResult, status, n_nodes, length, values)

// graph_check: 1 for a node count outside 0..kMaxGraphNodes, else the
// csr_validate_flat code when it is 0 or 2..7, and 1 for any other code.
int64_t graph_check(const GraphCSR& g);
int64_t graph_check_flat(const std::vector<int64_t>& row_ptr, const std::vector<int64_t>& targets,
                         const std::vector<double>& weights, int64_t n_nodes);
// The name of a graph status code; "unknown_status" outside 0..13.
std::string graph_status_name(int64_t code);

GraphCSR graph_csr_from_triplets(const std::vector<int64_t>& src, const std::vector<int64_t>& dst,
                                 const std::vector<double>& weights, int64_t n_nodes);
GraphCSR graph_csr_from_arrays(const std::vector<int64_t>& row_ptr, const std::vector<int64_t>& targets,
                               const std::vector<double>& weights, int64_t n_nodes);
GraphBuildResult graph_csr_build(const std::vector<int64_t>& src, const std::vector<int64_t>& dst,
                                 const std::vector<double>& weights, int64_t n_nodes);

// Graph-to-graph operations: an invalid graph, or a negative dropped_edges, is
// refused (the generic failure naming the field).
GraphCSR graph_csr_reverse(const GraphCSR& g);
GraphCSR graph_csr_sorted(const GraphCSR& g);
GraphCSR graph_csr_dedupe_min(const GraphCSR& g);
// Refused for an invalid graph; out-degrees are empty for 0 nodes.
std::vector<int64_t> graph_csr_out_degrees(const GraphCSR& g);
std::vector<int64_t> graph_csr_in_degrees(const GraphCSR& g);

GraphSymmetry graph_csr_symmetry(const GraphCSR& g, double tolerance);
GraphVectorResult graph_csr_to_dense(const GraphCSR& g, double fill);
// Whether graph_csr_to_dense takes a graph of n_nodes (>= 0) nodes, or
// answers kGraphDenseTooLarge.
bool graph_dense_fits(int64_t n_nodes);

GraphLevels graph_csr_bfs_levels(const GraphCSR& g, int64_t source);
GraphDistances graph_csr_dijkstra(const GraphCSR& g, int64_t source);
GraphLevels graph_bfs_levels_from_triplets(const std::vector<int64_t>& src, const std::vector<int64_t>& dst,
                                           const std::vector<double>& weights, int64_t n_nodes, int64_t source);

const Module& module();

}  // namespace vorn::lib::graph_analytics::adjacency
