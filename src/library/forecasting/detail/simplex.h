// Parameter searches of the fitted forecasting models.
//
// bounded_simplex_minimise: a Nelder-Mead search over S = x0.size() values
// with coefficients reflection 1, expansion 1 + 2/S, contraction
// 0.75 - 1/(2S), shrink 1 - 1/S, in which every trial point is clamped into
// [lower, upper] coordinate by coordinate (x < lower -> lower, then
// x > upper -> upper; a NaN bound never applies). The start simplex is the
// clamped start point with coordinate i scaled by 1.05 (0 becomes 0.0001) for
// vertex i, and the start point itself as vertex S. The vertex ordering is
// kept from one iteration to the next and re-sorted by a stable insertion
// rule (NaN values never move); the search stops when the population standard
// deviation of the S + 1 values is below 1e-4, or after 1000 iterations. The
// answer is the first-ranked vertex; when its value is not finite, the
// earliest-ranked vertex with a finite value; [] when no vertex has one.
// Fused steps (expansion, contraction, shrink, variance) are std::fma.
//
// golden_section_minimise: 28 golden-section steps (ratio
// 0.6180339887498949): d = (hi - lo) * r, x1 = hi - d, x2 = lo + d, both
// probes evaluated afresh; the bracket becomes [lo, x2] when f(x2) > f(x1),
// otherwise (NaN included) [x1, hi]; with nan_moves_both a NaN probe makes
// it [x1, x2] instead. The answer is the last bracket's midpoint
// (lo + hi) * 0.5.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::forecasting::simplex {

// An objective of a parameter vector; NaN marks a failed evaluation.
using Objective = double (*)(const std::vector<double>& x, const void* ctx);
using ScalarObjective = double (*)(double x, const void* ctx);

// Every evaluation in the order made, and the iterations begun; for tests.
struct SimplexTrace {
  std::vector<std::vector<double>> points;
  std::vector<double> values;
  int64_t iterations = 0;
};

// Fails (generic failure) when a bound list is shorter than x0.
void clamp_to_bounds(std::vector<double>& x, const std::vector<double>& lower, const std::vector<double>& upper);

std::vector<double> simplex_minimise(const std::vector<double>& x0, const std::vector<double>& lower,
                                     const std::vector<double>& upper, Objective f, const void* ctx,
                                     SimplexTrace* trace = nullptr);

// The minimiser of the fitted models: f(x) = fitted_objective(series, x,
// damped, period, theta_mode) (fitted.h).
std::vector<double> bounded_simplex_minimise(const std::vector<double>& series, const std::vector<double>& x0,
                                             const std::vector<double>& lower, const std::vector<double>& upper,
                                             bool damped, int64_t period, bool theta_mode,
                                             SimplexTrace* trace = nullptr);

// probes, when given, receives every (x1, x2) pair in order.
double golden_section_minimise(double lo, double hi, ScalarObjective f, const void* ctx,
                               std::vector<double>* probes = nullptr, bool nan_moves_both = false);

}  // namespace vorn::lib::forecasting::simplex
