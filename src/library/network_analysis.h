// Graph measures on adjacency lists; other modules call pagerank directly.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::network_analysis {

using Adjacency = std::vector<std::vector<int64_t>>;

// Ranks by node; a node with an empty list spreads nothing. At most 10,000
// sweeps whatever max_iter says; stops once the L1 change is below tol.
std::vector<double> pagerank(const Adjacency& adj, double damping, int64_t max_iter, double tol);

}  // namespace vorn::lib::network_analysis
