// Explanations of LP optima and infeasibility: complementary slackness,
// binding rows and the duality gap, deletion-filter infeasibility cores and
// objective contributions. Shared by optimization.explain and the
// optimisation-model workflow. Nothing raises; outcomes are statuses named
// by explain_status_name.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "library/lp/core.h"

namespace vorn::lib::lp {

// Complementary slackness asks that each row's dual times its slack be zero at an optimum: dual 2
// with slack 0 passes, while dual 2 with slack 0.5 gives a product of 1.
struct SlacknessCheck {
  int64_t status = 0;
  bool ok = false;
  int64_t rows = 0;
  int64_t flagged_rows = 0;
  int64_t flagged_tight_rows = 0;
  // Starts at -1, which is no row index, so a record that names no row cannot be mistaken for one
  // naming row 0.
  int64_t worst_row = -1;
  double worst_product = -1.0;
};
VORN_RECORD(SlacknessCheck, status, ok, rows, flagged_rows, flagged_tight_rows, worst_row, worst_product)

struct BindingReport {
  int64_t status = 0;
  // A default record pairs status 0 with ok false, so status 0 by itself does not show that a
  // report was filled in.
  bool ok = false;
  double primal_objective = 0.0;
  double dual_objective = 0.0;
  double duality_gap = -1.0;
  bool gap_ok = false;
  bool slackness_ok = false;
  int64_t n_cols = 0;
  int64_t n_rows = 0;
  int64_t n_binding = 0;
  // A binding row with a zero dual still satisfies complementary slackness, since its slack is
  // zero too; it is a count to report, not a violation.
  int64_t n_binding_zero_dual = 0;
  int64_t worst_row = -1;
  double worst_product = -1.0;
  std::vector<double> x;
  std::vector<double> duals;
  std::vector<double> row_slack;
  std::vector<double> row_activity;
  // A std::vector<bool> packs its flags into bits: elements are proxies, not bool references, and
  // neighbouring flags must not be written from different threads.
  std::vector<bool> tight;
  std::vector<int64_t> binding_rows;
  std::vector<double> binding_duals;
  std::vector<int64_t> binding_senses;
  std::vector<double> binding_rhs;
};
VORN_RECORD(BindingReport, status, ok, primal_objective, dual_objective, duality_gap, gap_ok, slackness_ok, n_cols,
            n_rows, n_binding, n_binding_zero_dual, worst_row, worst_product, x, duals, row_slack, row_activity, tight,
            binding_rows, binding_duals, binding_senses, binding_rhs)

struct InfeasibilityCore {
  int64_t status = 0;
  bool infeasible = false;
  bool core_infeasible = false;
  // Irreducible means that dropping any single row makes the rest feasible. With x <= 1, x >= 2
  // and x <= 5, the first two rows form such a core and the third is not needed.
  bool irreducible = false;
  bool conclusive = false;
  int64_t n_rows = 0;
  int64_t core_size = 0;
  int64_t lp_solves = 0;
  int64_t inconclusive_solves = 0;
  // A phase 1 objective sums nonnegative infeasibilities, so the initial -1 cannot be confused
  // with a solved value, including the 0 of a feasible system.
  double system_phase1_objective = -1.0;
  double core_phase1_objective = -1.0;
  std::vector<int64_t> core_rows;
  std::vector<bool> in_core;
  std::vector<int64_t> core_senses;
  std::vector<double> core_rhs;
  std::vector<bool> core_row_needed;
};
VORN_RECORD(InfeasibilityCore, status, infeasible, core_infeasible, irreducible, conclusive, n_rows, core_size,
            lp_solves, inconclusive_solves, system_phase1_objective, core_phase1_objective, core_rows, in_core,
            core_senses, core_rhs, core_row_needed)

struct ObjectiveDecomposition {
  int64_t status = 0;
  bool ok = false;
  double objective = 0.0;
  // Maximising an objective is the same as minimising its negation, so the two objective fields
  // can differ in sign.
  double minimised_objective = 0.0;
  bool maximize = false;
  double objective_offset = 0.0;
  double parts_sum = 0.0;
  double discrepancy = 0.0;
  bool parts_ok = false;
  int64_t n_terms = 0;
  int64_t nonzero_terms = 0;
  int64_t largest_term = -1;
  double largest_contribution = 0.0;
  // Kept apart from ok because a share needs a nonzero total: contributions of 4 and -4 are well
  // defined, yet their sum of 0 cannot be divided by.
  bool shares_ok = false;
  std::vector<double> point;
  std::vector<double> contributions;
  std::vector<double> shares;
};
VORN_RECORD(ObjectiveDecomposition, status, ok, objective, minimised_objective, maximize, objective_offset, parts_sum,
            discrepancy, parts_ok, n_terms, nonzero_terms, largest_term, largest_contribution, shares_ok, point,
            contributions, shares)

inline constexpr int64_t kCoreRowCap = 512;

SlacknessCheck slackness_check(const std::vector<double>& duals, const std::vector<double>& slacks,
                               const std::vector<bool>& binding, double tol);

BindingReport binding_constraints(const std::vector<double>& costs, double objective_offset,
                                  const std::vector<double>& matrix, int64_t rows, int64_t cols,
                                  const std::vector<int64_t>& senses, const std::vector<double>& rhs, bool maximize,
                                  int64_t max_iterations, double feasibility_tol, double optimality_tol);
// Takes only a status and the two sizes, so the record can hold nothing computed from the LP;
// check the status before indexing the row vectors by n_rows.
BindingReport binding_failure(int64_t status, int64_t n_cols, int64_t n_rows);

// The tolerances come before senses and rhs here, whereas the other LP entry points in this header
// take them last. The mask is const, so leave_out lets a caller try the system without one more
// row while keep stays unchanged.
LPSolution solve_lp_row_subset(const std::vector<double>& matrix, int64_t rows, int64_t cols, double feasibility_tol,
                               double optimality_tol, const std::vector<int64_t>& senses,
                               const std::vector<double>& rhs, const std::vector<bool>& keep, int64_t leave_out,
                               const std::vector<double>& costs, int64_t max_iterations);

// Takes no costs, because whether a system of rows is feasible does not depend on the objective.
InfeasibilityCore infeasibility_core(const std::vector<double>& matrix, int64_t rows, int64_t cols,
                                     const std::vector<int64_t>& senses, const std::vector<double>& rhs,
                                     int64_t max_iterations, double feasibility_tol, double optimality_tol);

// Works on a point the caller supplies and needs no LP. With costs 3 and -1, point 2 and 4 and
// offset 5, the terms are 6 and -4 and the objective is 7.
ObjectiveDecomposition objective_contributions(const std::vector<double>& costs, double objective_offset,
                                               const std::vector<double>& point, bool maximize);
ObjectiveDecomposition decomposition_failure(int64_t status, bool maximize, int64_t n_terms);

ObjectiveDecomposition optimum_contributions(const std::vector<double>& costs, double objective_offset,
                                             const std::vector<double>& matrix, int64_t rows, int64_t cols,
                                             const std::vector<int64_t>& senses, const std::vector<double>& rhs,
                                             bool maximize, int64_t max_iterations, double feasibility_tol,
                                             double optimality_tol);

}  // namespace vorn::lib::lp
