// The candidate fits, searches and weights that forecasting.select,
// forecasting.pool, forecasting.origin_select and forecasting.bagging share.
//
// Invariants:
//   - nothing here raises on bad data: every outcome is a status inside the
//     returned record (the record encoders refuse a non-finite field, which
//     only a caller-supplied score of a failed candidate can carry);
//   - every combination sums in candidate order with std::fma from 0.0;
//   - the golden-section search takes exactly 28 steps on [0.01, 0.99] with
//     both probes evaluated afresh each step; only its NaN rule differs
//     between the selection procedures and bagging.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::lib::forecasting {

// The three selection candidates (methods 4, 5, 7), in that order: status,
// in-sample mean absolute one-step error (-1 where undefined) and forecast
// (empty where undefined).
struct CandidateFits {
  int64_t status[3] = {0, 0, 0};
  double error[3] = {-1.0, -1.0, -1.0};
  std::vector<double> forecast[3];
};

inline constexpr int64_t kSelectionMethods[3] = {4, 5, 7};
// An error (or score) at most this counts as zero in the inverse-error weights.
inline constexpr double kNearZero = 1e-300;

// ---- Small routines ---------------------------------------------------------

// What the search does when a probe's objective is NaN. keep_upper: the
// interval becomes [x1, hi] (as on equality). move_both: it becomes [x1, x2].
enum class GoldenNan { keep_upper, move_both };

// An objective of the search; ctx is the caller's data.
using GoldenObjective = double (*)(double x, const void* ctx);

// 28 golden-section steps (ratio 0.6180339887498949) from [lo, hi]; returns
// the midpoint of the last interval. The interval becomes [lo, x2] when
// f(x1) < f(x2), otherwise as `rule` says; simplex::golden_section_minimise
// does the steps.
double golden_section_search(double lo, double hi, GoldenObjective f, const void* ctx, GoldenNan rule);

// The smoothing weight minimising the one-step SSE of simple exponential
// smoothing of x (NaN where the pass fails), searched on [0.01, 0.99].
double ses_alpha_search(std::span<const double> x, GoldenNan rule = GoldenNan::keep_upper);

// z[t] = 2 x[t] - (a + b t) for the least-squares line a + b t; empty when
// the line or any z is not finite.
std::vector<double> theta2_line(std::span<const double> x);

// [values[i] / adjusted[i]], [1] for 0 / 0, or empty when there is no finite
// ratio. i must index both lists.
std::vector<double> seasonal_ratio(std::span<const double> values, std::span<const double> adjusted, std::size_t i);

// ---- Selection --------------------------------------------------------------

// Inverse-error weights of the three candidates over the members: when z
// members have an error at most 1e-300, 1/z each of those; otherwise
// (1/error) / S with S the sum of 1/error over the members in index order.
// Non-members get 0. Empty when S is not finite and positive.
std::vector<double> inverse_error_weights(const bool member[3], const double error[3]);

// Step t of the combination: the sum over candidates with a weight above 0,
// in index order, of weight x forecast[t], fused from 0.0. Empty when a step
// is not finite.
std::vector<double> weighted_forecast(const std::vector<double>& weights, const std::vector<double> forecasts[3],
                                      int64_t horizon);

CandidateFits select_candidate_fits(std::span<const double> series, int64_t horizon);

}  // namespace vorn::lib::forecasting
