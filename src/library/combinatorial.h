// The combinatorial module's routines on plain lists that the routing and
// assignment solvers call directly.
//
// - tsp_tour_length: sum of rows[tour[k]][tour[k+1]] left to right from 0.0
//   (no closing edge); 0.0 for fewer than 2 stops or as soon as a stop is out
//   of range of the rows or of its row.
// - bin_packing_first_fit: bins used when each item, in order, goes into the
//   first open bin whose remaining capacity is at least the item (exact
//   comparisons; a NaN never fits), else opens a bin with capacity - item.
// - bin_packing_first_fit_decreasing: the same over a copy sorted descending
//   by an insertion sort that moves an item left only past strictly smaller
//   ones (equal values keep their order, a NaN stays where it is).
// - assignment_greedy: per row in order the free column with the smallest
//   cost strictly below 1e308 (lowest column on ties), -1 when none; the
//   column count is the first row's length.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::lib::combinatorial {

double tsp_tour_length(std::span<const std::vector<double>> rows, std::span<const int64_t> tour);
int64_t bin_packing_first_fit(std::span<const double> items, double capacity);
int64_t bin_packing_first_fit_decreasing(std::span<const double> items, double capacity);
std::vector<int64_t> assignment_greedy(std::span<const std::vector<double>> rows);

}  // namespace vorn::lib::combinatorial
