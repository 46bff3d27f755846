// The LP core that the optimisation modules and the optimisation-model
// workflow solve with: the dense two-phase primal simplex (the status codes
// and their names are library/lp/contract.h).
//
// Invariants of a solve:
//   - every call validates, builds its own tableau (at most 2^25 cells, the
//     size test before any allocation) and keeps nothing afterwards;
//   - the tableau is one row-major array of m rows and R + 1 columns,
//     R = n + K + m: the n variables, one slack per inequality row (in row
//     order), one artificial per row, then the right-hand side;
//   - every sum accumulates in index order with std::fma from 0.0, and a
//     "c - sum" is that sum subtracted afterwards: replies depend on it to
//     the last bit;
//   - a pivot's row operation and the next pricing sums are one pass over the
//     tableau; tableaux of kParallelPivotCells cells or more run it as column
//     strips on the process pool, with the same bits as the serial pass;
//   - a pivot fails (numerical_breakdown) when a cell it makes is not finite;
//   - no failure raises: the status is in the record. The tableau cap and
//     the caller's pivot cap bound a solve, so its work (rows x columns per
//     tableau built and per pivot) is counted against the call's budget but
//     never fails it: a caller that loops over solves fails at its own next
//     charge once the budget is spent.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/lp/contract.h"
#include "numeric/matrix.h"

namespace vorn::lib::lp {

// ---- Limits -----------------------------------------------------------------

inline constexpr int64_t kDimensionCap = int64_t{1} << 26;  // counts of rows, columns, nodes
inline constexpr int64_t kCellCap = int64_t{1} << 25;       // dense matrices and tableaux

// ---- Shared small routines --------------------------------------------------

// A dense rows x cols matrix of `size` values: neither count negative or
// above kDimensionCap, and size == rows * cols (an empty matrix when either
// count is 0).
inline bool dense_shape_valid(std::size_t size, int64_t rows, int64_t cols) {
  if (rows < 0 || cols < 0 || rows > kDimensionCap || cols > kDimensionCap) return false;
  if (rows == 0 || cols == 0) return size == 0;
  return static_cast<int64_t>(size) == rows * cols;
}

// The shared dot product (fused multiply-add from 0.0 over min(len a, len b)):
// row activities and objectives must match the linear algebra module's bits.
using numeric::vec_dot;

// Appends exactly `count` entries: values[i], then zeros.
void append_padded_row(std::vector<double>& target, std::span<const double> values, int64_t count);

// Rounding half away from zero; |v| >= 2^52 passes through.
using rt::round_half_away;

inline bool finite(double x) { return x - x == 0; }

// ---- Affine values ----------------------------------------------------------

struct FormValue {
  int64_t status = 0;
  bool ok = false;
  double value = 0.0;
};
VORN_RECORD(FormValue, status, ok, value)

// coefficients·point + constant with the statuses 1, 29, 22, 26.
FormValue linear_form_value(const std::vector<double>& coefficients, double constant, const std::vector<double>& point);
// a·b with the statuses 1 and 26; empty lists give 0.0.
FormValue lp_dual_objective(const std::vector<double>& a, const std::vector<double>& b);

// ---- Dense LP ---------------------------------------------------------------

struct LPSolution {
  int64_t status = 0;
  bool ok = false;
  double objective = 0.0;
  int64_t cols = 0;
  int64_t rows = 0;
  int64_t iterations = 0;
  int64_t phase1_iterations = 0;
  int64_t degenerate_pivots = 0;
  bool bland_used = false;
  double phase1_objective = -1.0;
  int64_t unbounded_column = -1;
  std::vector<double> x;
  std::vector<double> duals;
  std::vector<double> reduced_costs;
  std::vector<double> row_activity;
  std::vector<double> row_slack;
  std::vector<bool> tight;
  std::vector<int64_t> basis;
};
VORN_RECORD(LPSolution, status, ok, objective, cols, rows, iterations, phase1_iterations, degenerate_pivots,
            bland_used, phase1_objective, unbounded_column, x, duals, reduced_costs, row_activity, row_slack, tight,
            basis)

struct TableauState {
  int64_t status = 0;
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t rhs_column = 0;
  int64_t stride = 0;
  int64_t artificial_base = 0;
  std::vector<double> tableau;
  std::vector<int64_t> basis;
  std::vector<double> row_sign;
  std::vector<double> phase2_costs;
  int64_t iterations = 0;
  int64_t phase1_iterations = 0;
  int64_t degenerate_pivots = 0;
  bool bland_used = false;
  double phase1_objective = -1.0;
  int64_t entering_column = -1;

  double cell(int64_t r, int64_t j) const { return tableau[static_cast<std::size_t>(r * stride + j)]; }
};

// Arguments of lp_solve, in wire order, as views: callers that assemble LPs
// of their own fill one of these.
struct LPInput {
  std::span<const double> costs;
  double objective_offset = 0.0;
  std::span<const double> matrix;
  int64_t rows = 0;
  int64_t cols = 0;
  std::span<const int64_t> senses;
  std::span<const double> rhs;
  bool maximize = false;
  int64_t max_iterations = 1000;
  double feasibility_tol = 1e-9;
  double optimality_tol = 1e-9;
};

// 0 or the first failing status of the argument checks.
int64_t lp_validate(std::span<const double> costs, double objective_offset, std::span<const double> matrix,
                    int64_t rows, int64_t cols, std::span<const int64_t> senses, std::span<const double> rhs,
                    int64_t max_iterations, double feasibility_tol, double optimality_tol);

// Phases 1 and 2 on validated input.
TableauState two_phase_simplex(const LPInput& in);

// Buffers a caller that solves many LPs in a row keeps between the solves.
struct LPScratch {
  TableauState state;
  std::vector<double> phase1, art_value, sums, cb, fcol;
  std::vector<int64_t> basic_rows;
};

// lp_solve(in) without the dual side, for input lp_validate accepts (not
// checked again): the same status, objective, counts and x, with duals,
// reduced costs, row values and basis left empty.
void lp_solve_point(const LPInput& in, LPScratch& scratch, LPSolution& out);

double basic_cost_column_dot(const TableauState& s, std::span<const double> costs, int64_t column);

LPSolution lp_solution_from_tableau(const TableauState& s, const LPInput& in);

LPSolution lp_solve(const LPInput& in);

// Tableaux (rows x (R + 1) cells) at least this large pivot in parallel.
inline constexpr int64_t kParallelPivotCells = int64_t{1} << 18;
// Test-only: the parallel threshold in cells (<= 0 restores the default);
// the portable kernels instead of the AVX2/FMA ones; every pivot testing
// every cell it makes, even where the cell bound shows none can overflow.
void set_lp_parallel_cells_for_testing(int64_t cells);
void set_lp_portable_kernels_for_testing(bool portable);
void set_lp_always_test_cells_for_testing(bool always);
// Test-only: phase 2's artificial columns updated in batches by size (0),
// always, in batches of 3 pivots (1), or never (2).
void set_lp_deferred_columns_for_testing(int mode);

// The library signature (eleven arguments in wire order).
LPSolution lp_solve(const std::vector<double>& costs, double objective_offset, const std::vector<double>& matrix,
                    int64_t rows, int64_t cols, const std::vector<int64_t>& senses, const std::vector<double>& rhs,
                    bool maximize, int64_t max_iterations, double feasibility_tol, double optimality_tol);

}  // namespace vorn::lib::lp
