// game_theory routines that other modules call.
#pragma once
#include <vector>

namespace vorn::lib::game_theory {

// The row player's pure security level: the largest row minimum, rows in
// order, empty rows skipped; the running value starts at -1e300 (so all
// rows empty gives -1e300) and no rows is refused.
double minimax_value(const std::vector<std::vector<double>>& payoffs);

// Σ_i Σ_j p_i A[i][j] q_j as one running chain E = fma(q_j * p_i, A[i][j], E),
// rows in order, entries in order; 0 when A has no rows, p is shorter than A,
// or any row of A is longer than q (all checked before summing). Callers rely
// on this exact order of rounding.
double expected_payoff(const std::vector<std::vector<double>>& payoffs, const std::vector<double>& row_mix,
                       const std::vector<double>& col_mix);

}  // namespace vorn::lib::game_theory
