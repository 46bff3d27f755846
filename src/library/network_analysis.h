// Graph measures on adjacency lists; other modules call pagerank directly.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::network_analysis {

using Adjacency = std::vector<std::vector<int64_t>>;

// Ranks by node; a node with an empty list spreads nothing. At most 10,000
// sweeps whatever max_iter says; stops once the L1 change is below tol. A
// sweep pays about 6n + entries steps as it begins (n more per empty list
// with dangling_to_all).
std::vector<double> pagerank(const Adjacency& adj, double damping, int64_t max_iter, double tol);
// As pagerank; with dangling_to_all a node with an empty list spreads its
// rank as if its list held every node 0..n-1 in order (itself included).
std::vector<double> pagerank_dangling(const Adjacency& adj, double damping, int64_t max_iter, double tol,
                                      bool dangling_to_all);

}  // namespace vorn::lib::network_analysis
