// graph_algorithms: the per-step scalar formulas of classic graph
// algorithms (a module apart from graph.algorithms, which holds whole
// graphs). Counts and the directed flag travel as Float64 and are never
// truncated; a flag counts as set from 0.5 on. Each step rounds once, in the
// order written.
#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::graph_algorithms {

using formula::quotient_if_positive;

// A tie answers distance_v.
double dijkstra_relax(double distance_u, double edge_weight, double distance_v) {
  return rt::min(edge_weight + distance_u, distance_v);
}

double bellman_ford_relax(double distance_u, double edge_weight, double distance_v) {
  return rt::min(edge_weight + distance_u, distance_v);
}

// node_count is not guarded: 0 surfaces as a non-finite result.
double pagerank_update(double incoming_rank, double out_degree, double damping, double node_count) {
  const double teleport = (1 - damping) / node_count;
  if (out_degree <= 0) return teleport;
  return (damping * incoming_rank) / out_degree + teleport;
}

double betweenness_centrality_norm(double raw_betweenness, double node_count, double directed) {
  if (node_count <= 2) return 0.0;
  double pairs = (node_count - 1) * (node_count - 2);
  if (directed < 0.5) pairs = pairs * 0.5;
  return raw_betweenness / pairs;
}

double clustering_coefficient(double neighbour_links, double degree) {
  if (degree <= 1) return 0.0;
  return (neighbour_links + neighbour_links) / (degree * (degree - 1));
}

double degree_centrality(double degree, double node_count) {
  if (node_count <= 1) return 0.0;
  return degree / (node_count - 1);
}

double closeness_centrality(double distance_sum, double node_count) {
  return quotient_if_positive(node_count - 1, distance_sum, 0.0);
}

double eigenvector_centrality_update(double score, double norm) { return quotient_if_positive(score, norm, score); }

double modularity_contribution(double adjacency, double degree_i, double degree_j, double edge_count) {
  if (edge_count <= 0) return 0.0;
  return adjacency - (degree_j * degree_i) / (edge_count + edge_count);
}

double graph_density(double edge_count, double node_count, double directed) {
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
