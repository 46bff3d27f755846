// Pareto dominance and ideal points; other modules call these directly.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::multi_objective {

using Points = std::vector<std::vector<double>>;

// True when b dominates a over the first min(|a|, |b|, |maximize|)
// objectives: nowhere worse and somewhere better.
bool is_dominated(const std::vector<double>& a, const std::vector<double>& b, const std::vector<bool>& maximize);
// Indices of the points no remaining point dominates, ascending.
std::vector<int64_t> pareto_front(const Points& points, const std::vector<bool>& maximize);
// Per objective of the first point, the best (ideal) or worst (nadir) value;
// an objective without a direction flag keeps the first point's value.
std::vector<double> ideal_point(const Points& points, const std::vector<bool>& maximize);
std::vector<double> nadir_point(const Points& points, const std::vector<bool>& maximize);

}  // namespace vorn::lib::multi_objective
