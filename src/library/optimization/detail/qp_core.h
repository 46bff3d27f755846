// The numeric layer of the quadratic-programming module: its result records,
// dense kernels, the pivoted LDL^T convexity test, the input check, the
// one-sided row system, the feasibility report, the working-set algebra, the
// split LP and the KKT certificate.
//
// Invariants:
//   - nothing here raises on numeric data; every outcome is a status or a
//     flag in the returned value;
//   - sums run in index order from 0.0 with one std::fma per term where the
//     routine says "fused", plain additions otherwise: replies depend on it
//     to the last bit;
//   - size-relative decisions use (n + 1) * 2^-42; per-item tests use the
//     caller's absolute tolerance plus 2^-42 times the magnitudes involved;
//   - list lengths are the caller's duty (qp_validate establishes them).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "library/lp/core.h"

namespace vorn::lib::optimization {

inline constexpr double kEps42 = 0x1p-42;

// ---- Records on the wire ----------------------------------------------------

struct QPSolution {
  int64_t status = 0;
  bool point_reported = false;
  bool optimal = false;
  bool kkt_certified = false;
  bool q_convex = false;
  bool q_symmetric = false;
  bool objective_finite = false;
  double objective = 0.0;
  bool has_lower_bound = false;
  double lower_bound = 0.0;
  bool has_gap = false;
  double gap = 0.0;
  int64_t bound_status = 0;
  int64_t n = 0;
  int64_t m = 0;
  int64_t iterations = 0;
  int64_t rows_added = 0;
  int64_t rows_dropped = 0;
  int64_t ray_steps = 0;
  int64_t working_rows = 0;
  int64_t working_rank = 0;
  bool working_rows_dependent = false;
  double q_asymmetry = -1.0;
  double q_min_pivot = -1.0;
  int64_t q_rank = -1;
  int64_t q_failed_pivot = -1;
  double stationarity_residual = -1.0;
  double primal_violation = -1.0;
  double dual_sign_violation = -1.0;
  double complementarity_violation = -1.0;
  bool stationarity_ok = false;
  bool primal_feasible = false;
  bool dual_sign_ok = false;
  bool complementarity_ok = false;
  int64_t phase1_status = 0;
  int64_t path_digest = 0;
  std::vector<double> x;
  std::vector<double> row_multipliers;
  std::vector<double> lower_multipliers;
  std::vector<double> upper_multipliers;
  std::vector<double> row_activity;
  std::vector<double> row_slack;
  std::vector<bool> row_binding;
  std::vector<bool> row_in_working_set;
  std::vector<bool> lower_in_working_set;
  std::vector<bool> upper_in_working_set;
  std::vector<double> ray;
  std::string message;
};
VORN_RECORD(QPSolution, status, point_reported, optimal, kkt_certified, q_convex, q_symmetric, objective_finite,
            objective, has_lower_bound, lower_bound, has_gap, gap, bound_status, n, m, iterations, rows_added,
            rows_dropped, ray_steps, working_rows, working_rank, working_rows_dependent, q_asymmetry, q_min_pivot,
            q_rank, q_failed_pivot, stationarity_residual, primal_violation, dual_sign_violation,
            complementarity_violation, stationarity_ok, primal_feasible, dual_sign_ok, complementarity_ok,
            phase1_status, path_digest, x, row_multipliers, lower_multipliers, upper_multipliers, row_activity,
            row_slack, row_binding, row_in_working_set, lower_in_working_set, upper_in_working_set, ray, message)

struct QPCertificate {
  int64_t status = 0;
  bool certified = false;
  bool q_convex = false;
  bool q_symmetric = false;
  bool stationarity_ok = false;
  bool primal_feasible = false;
  bool dual_sign_ok = false;
  bool complementarity_ok = false;
  double stationarity_residual = -1.0;
  double primal_violation = -1.0;
  double dual_sign_violation = -1.0;
  double complementarity_violation = -1.0;
  double complementarity_slack = -1.0;
  int64_t stationarity_worst = -1;
  int64_t worst_row = -1;
  int64_t worst_bound = -1;
  int64_t violation_count = 0;
  bool objective_finite = false;
  double objective = 0.0;
  std::string message;
};
VORN_RECORD(QPCertificate, status, certified, q_convex, q_symmetric, stationarity_ok, primal_feasible, dual_sign_ok,
            complementarity_ok, stationarity_residual, primal_violation, dual_sign_violation,
            complementarity_violation, complementarity_slack, stationarity_worst, worst_row, worst_bound,
            violation_count, objective_finite, objective, message)

struct QPBound {
  int64_t status = 0;
  bool evaluated = false;
  bool objective_finite = false;
  double objective = 0.0;
  bool has_lower_bound = false;
  double lower_bound = 0.0;
  bool has_gap = false;
  double gap = 0.0;
  bool gap_closed = false;
  int64_t bound_status = 0;
  std::string message;
};
VORN_RECORD(QPBound, status, evaluated, objective_finite, objective, has_lower_bound, lower_bound, has_gap, gap,
            gap_closed, bound_status, message)

struct QPValue {
  int64_t status = 0;
  bool ok = false;
  double value = 0.0;
};
VORN_RECORD(QPValue, status, ok, value)

struct QPVector {
  int64_t status = 0;
  bool ok = false;
  int64_t n = 0;
  std::vector<double> values;
};
VORN_RECORD(QPVector, status, ok, n, values)

// ---- Dense kernels ------------------------------------------------------------

// n false flags; empty for n <= 0.
std::vector<bool> zero_flags(int64_t n);
// Largest |v_i| from 0.0; a NaN never replaces the running value.
double max_abs(const std::vector<double>& v);
// True when no entry is infinite or NaN (true for an empty list).
bool all_finite(const std::vector<double>& v);
// y_r = sum_j M[r n + j] x_j, fused from 0.0; empty for n <= 0.
std::vector<double> square_matvec(const std::vector<double>& m, int64_t n, const std::vector<double>& x);

struct PivotedLDLT {
  bool ok = true;
  int64_t rank = 0;
  int64_t n = 0;
  std::vector<int64_t> perm;
  std::vector<double> factor;  // n x n, scaled and permuted
  std::vector<double> pivots;  // scaled pivots, 0 for steps not taken
  std::vector<double> scale;   // powers of two by index
  double min_pivot = 0.0;
  int64_t bad_index = -1;
  double bad_value = 0.0;
};

// Diagonally pivoted LDL^T of diag(s) Q diag(s), doubling as a semidefiniteness
// test at tolerance (n + 1) 2^-42.
PivotedLDLT pivoted_ldlt(const std::vector<double>& q, int64_t n);

struct ConvexityReport {
  int64_t status = 0;  // 0, 110 not symmetric, 111 not semidefinite
  bool symmetric = true;
  bool semidefinite = true;
  double max_asymmetry = 0.0;
  int64_t rank = 0;
  double min_pivot = 0.0;
  int64_t bad_index = -1;
  double bad_value = 0.0;
  std::vector<double> symmetrised;
  std::string message;
};

ConvexityReport check_convexity(const std::vector<double>& q, int64_t n);

// ---- Input check, row system, feasibility ---------------------------------------

// The ten problem arguments of every whole-programme entry point.
struct QPProblem {
  const std::vector<double>& q;
  int64_t n;
  const std::vector<double>& c;
  const std::vector<double>& a;
  int64_t m;
  const std::vector<int64_t>& senses;
  const std::vector<double>& rhs;
  const std::vector<double>& lower;
  const std::vector<double>& upper;
  const std::vector<int64_t>& kinds;
};

// 0 or the first failing model status code.
int64_t qp_validate(const QPProblem& p);

// Rows g_r x <= h_r (= h_r where is_equality): general rows, then lower
// bounds, then upper bounds. origin: i, m + j or m + n + j.
struct InequalitySystem {
  int64_t row_count = 0;
  int64_t n = 0;
  std::vector<double> rows;
  std::vector<double> rhs;
  std::vector<bool> is_equality;
  std::vector<int64_t> origin;
  std::vector<double> sign;
  std::vector<double> row_norm;
};

InequalitySystem build_inequality_system(const QPProblem& p);
double system_row_dot(const InequalitySystem& s, int64_t r, const std::vector<double>& x);

struct FeasibilityReport {
  bool feasible = true;
  double max_violation = 0.0;
  int64_t worst_row = -1;
  int64_t worst_variable = -1;
  int64_t violation_count = 0;
  std::vector<double> activity;
  std::vector<double> slack;
  std::vector<bool> tight;
  std::vector<double> row_tolerance;
  std::vector<double> lower_tolerance;
  std::vector<double> upper_tolerance;
};

// A row or bound whose activity, slack, gap or tolerance is not finite counts
// as violated by the largest finite double.
FeasibilityReport feasibility_report(const QPProblem& p, double feasibility_tol, const std::vector<double>& x);

// ---- Working set and split LP ---------------------------------------------------

struct WorkingSetBasis {
  bool ok = false;
  int64_t rank = 0;
  int64_t nullity = 0;
  int64_t active_count = 0;
  int64_t n = 0;
  std::vector<double> range_basis;  // rank x n, orthogonal, unnormalised
  std::vector<double> range_norm2;
  std::vector<double> null_basis;  // nullity x n
  std::vector<double> null_norm2;
  std::vector<double> coefficients;  // entry g b + i: range vector g in active row i
  std::vector<int64_t> independent;  // active positions of the accepted rows
};

WorkingSetBasis working_set_basis(const InequalitySystem& s, const std::vector<int64_t>& active, int64_t n);
// Least-squares multipliers of G_W^T lambda = -g; 0 for dependent rows.
std::vector<double> working_set_multipliers(const WorkingSetBasis& b, const std::vector<double>& g);

// min cost.(y+ - y-) over the system with y+, y- >= 0, through lp_solve.
lp::LPSolution solve_split_lp(const InequalitySystem& s, double feasibility_tol, double optimality_tol,
                              const std::vector<double>& cost, int64_t n, int64_t max_iter);
std::vector<double> unsplit_solution(const lp::LPSolution& solution, int64_t n);

// ---- Certificate, objective, gradient ---------------------------------------------

QPCertificate kkt_certificate(const QPProblem& p, double feasibility_tol, double optimality_tol,
                              const std::vector<double>& x, const std::vector<double>& y,
                              const std::vector<double>& z_lower, const std::vector<double>& z_upper, bool convex,
                              bool symmetric);

// fma(x.(Qx), 0.5, c.x) with the statuses 28, 1, 21, 29, 22, 26.
QPValue qp_objective(const std::vector<double>& q, int64_t n, const std::vector<double>& c,
                     const std::vector<double>& x);
// Qx + c with the same statuses, except 29 for a non-finite x.
QPVector qp_gradient(const std::vector<double>& q, int64_t n, const std::vector<double>& c,
                     const std::vector<double>& x);

// The record of a solve that ends early: the given status and message, blank
// everywhere else (Bools false, 0 / -1.0 / -1 as the record's own defaults).
QPSolution qp_failure_solution(int64_t status, std::string message);

}  // namespace vorn::lib::optimization
