// graph_algorithms: the per-step scalar formulas of classic graph
// algorithms (a module apart from graph.algorithms, which holds whole
// graphs). Counts and the directed flag travel as Float64 and are never
// truncated; a node or edge count below 0 is refused; a flag counts as set
// from 0.5 on. Each step rounds once, in the
// order written.
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::graph_algorithms {

using argument_checks::require_non_negative;

// Dijkstra edge relaxation: the tentative distance of v after considering the edge u -> v, min(d_u
// + w, d_v); a tie keeps d_v.
// Returns: the new tentative distance of v.
double dijkstra_relax(double distance_u, double edge_weight, double distance_v) {
  return rt::min(edge_weight + distance_u, distance_v);
}

// Bellman-Ford edge relaxation, min(d_u + w, d_v) (negative weights allowed); a tie keeps d_v.
// Returns: the new tentative distance of v.
double bellman_ford_relax(double distance_u, double edge_weight, double distance_v) {
  return rt::min(edge_weight + distance_u, distance_v);
}

// One node's share of a PageRank iteration: the teleport term (1 - d) / N plus d times the incoming
// rank over the out-degree; an out-degree at or below 0 gives the teleport term alone. A negative
// node_count is refused; 0 is refused as a non-finite result.
// Returns: the rank contribution.
double pagerank_update(double incoming_rank, double out_degree, double damping, double node_count) {
  require_non_negative("node_count", node_count);
  const double teleport = (1 - damping) / node_count;
  if (out_degree <= 0) return teleport;
  return (damping * incoming_rank) / out_degree + teleport;
}

// Normalised betweenness centrality: the raw value over the number of node pairs excluding the
// node, (N - 1)(N - 2), halved for an undirected graph (directed flag below 0.5). N of 0 to 2
// answers 0.0; a negative N is refused.
// Returns: the normalised betweenness.
double betweenness_centrality_norm(double raw_betweenness, double node_count, double directed) {
  require_non_negative("node_count", node_count);
  if (node_count <= 2) return 0.0;
  double pairs = (node_count - 1) * (node_count - 2);
  if (directed < 0.5) pairs = pairs * 0.5;
  return raw_betweenness / pairs;
}

// Local clustering coefficient of an undirected node, 2 L / (k (k - 1)) from the links among its
// neighbours and its degree. A degree at or below 1 answers 0.0.
// Returns: the coefficient, in [0, 1] for valid counts.
double clustering_coefficient(double neighbour_links, double degree) {
  if (degree <= 1) return 0.0;
  return (neighbour_links + neighbour_links) / (degree * (degree - 1));
}

// Degree centrality, degree over N - 1. N of 0 to 1 answers 0.0; a negative N is refused.
// Returns: the centrality.
double degree_centrality(double degree, double node_count) {
  require_non_negative("node_count", node_count);
  if (node_count <= 1) return 0.0;
  return degree / (node_count - 1);
}

// Closeness centrality, (N - 1) over the sum of shortest-path distances to the other nodes. A sum of
// 0 (a node that reaches no other) answers 0.0; a negative sum or node_count is refused.
// Returns: the centrality.
double closeness_centrality(double distance_sum, double node_count) {
  require_non_negative("distance_sum", distance_sum);
  require_non_negative("node_count", node_count);
  if (distance_sum == 0) return 0.0;
  return (node_count - 1) / distance_sum;
}

// Normalisation step of power iteration for eigenvector centrality, score / norm. A norm of 0 (an
// all-zero vector) leaves the score unchanged; a negative norm is refused.
// Returns: the normalised score.
double eigenvector_centrality_update(double score, double norm) {
  require_non_negative("norm", norm);
  if (norm == 0) return score;
  return score / norm;
}

// One pair's term of Newman modularity, A_ij - k_i k_j / (2 m), for nodes in the same community
// (sum and divide by 2m for Q). A graph without edges has no modularity: an edge count at or below
// 0 is refused.
// Returns: the term.
double modularity_contribution(double adjacency, double degree_i, double degree_j, double edge_count) {
  if (!(edge_count > 0)) fail("edge_count must be positive, got " + num::format_float64(edge_count));
  return adjacency - (degree_j * degree_i) / (edge_count + edge_count);
}

// Edge density, edges over possible edges: N (N - 1) for a directed graph (flag at least 0.5), half
// that for an undirected one. N of 0 to 1 answers 0.0; a negative N or edge_count is refused.
// Returns: the density.
double graph_density(double edge_count, double node_count, double directed) {
  require_non_negative("node_count", node_count);
  require_non_negative("edge_count", edge_count);
  if (node_count <= 1) return 0.0;
  double pairs = node_count * (node_count - 1);
  if (directed < 0.5) pairs = pairs * 0.5;
  return edge_count / pairs;
}

const Module& module() {
  static const Module m{"graph_algorithms",
                        {
                            fn("dijkstra_relax", &dijkstra_relax),
                            fn("bellman_ford_relax", &bellman_ford_relax),
                            fn("pagerank_update", &pagerank_update),
                            fn("betweenness_centrality_norm", &betweenness_centrality_norm),
                            fn("clustering_coefficient", &clustering_coefficient),
                            fn("degree_centrality", &degree_centrality),
                            fn("closeness_centrality", &closeness_centrality),
                            fn("eigenvector_centrality_update", &eigenvector_centrality_update),
                            fn("modularity_contribution", &modularity_contribution),
                            fn("graph_density", &graph_density),
                        }};
  return m;
}

}  // namespace vorn::lib::graph_algorithms
