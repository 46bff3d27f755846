// Rolling-origin backtests (module forecasting.backtest); the intervals read
// the per-step error columns through backtest_residuals_at_step.
//
// What callers rely on: errors travel origin-major (origin r, step s at
// r * horizon + s). backtest_residuals_at_step answers the column of one
// step in origin order, and [] unless 0 <= step < horizon, origins and
// horizon lie in 0..67,108,864, the list holds exactly origins * horizon
// values and at most 2,097,152. It never throws.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::lib::forecasting::backtest {

std::vector<double> backtest_residuals_at_step(std::span<const double> errors, int64_t origins, int64_t horizon,
                                               int64_t step);

}  // namespace vorn::lib::forecasting::backtest
