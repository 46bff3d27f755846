/*
 * Turns dense LP solves into results a caller can check: which rows bind and whether the optimum's
 * certificates hold, which rows form an infeasible core, and how each variable's term adds to the
 * objective. The binding report and the optimum breakdown solve once and then test the returned
 * solution, while the core search solves repeatedly over shrinking row subsets. Refusals such as
 * bad shapes or non-finite values come back as a record with a status. A failed certificate check
 * instead still fills the record and keeps ok true, so callers must read status as well as ok.
 */
#include "library/lp/certificates.h"
#include "library/lp/contract.h"

#include <cmath>

#include "core/kahan.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::lib::lp {

// Checks complementary slackness row by row: a row whose dual exceeds tol in magnitude must be flagged binding and
// have abs(dual) * abs(slack) within a tolerance of about tol * (tol + abs(slack) + abs(dual)); rows with abs(dual)
// <= tol always pass. The three lists are parallel, one entry per row (status 1 otherwise); tol must be finite and >=
// 0 (status 20).
// Returns: a SlacknessCheck record: status (0 or 82 when a row violates, see
// `optimization.explain.explain_status_name`), ok, rows, flagged_rows (rows flagged binding), flagged_tight_rows
// (flagged rows with a zero dual), worst_row (the violating row with the largest product, -1 when none) and
// worst_product (its abs(dual) * abs(slack), 0.0 when none, -1.0 on a refusal).
SlacknessCheck slackness_check(const std::vector<double>& duals, const std::vector<double>& slacks,
                               const std::vector<bool>& binding, double tol) {
  SlacknessCheck c;
  const std::size_t n = duals.size();
  if (slacks.size() != n || binding.size() != n) {
    c.status = model_code::parallel_arrays_length_mismatch;
    return c;
  }
  c.rows = static_cast<int64_t>(n);
  if (!finite(tol) || tol < 0) {
    c.status = model_code::invalid_policy;
    return c;
  }
  // Both lists are scanned before any row is judged, so a refusal never mixes with partial counts.
  // On this path worst_row is the first index holding a non-finite entry, not a violating row.
  for (std::size_t i = 0; i < n; ++i)
    if (!finite(duals[i]) || !finite(slacks[i])) {
      c.status = model_code::non_finite_value;
      c.worst_row = static_cast<int64_t>(i);
      return c;
    }
  int64_t worst = -1;
  double worst_p = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double y = std::fabs(duals[i]);
    const double s = std::fabs(slacks[i]);
    const bool f = binding[i];
    if (f) ++c.flagged_rows;
    if (y <= tol) {
      if (f) ++c.flagged_tight_rows;
      continue;
    }
    const double p = s * y;
    double e = 0.0;
    if (p > 0 && finite(p)) e = p * (0x1p-42 + 0x1p-52);
    // T is tol * (tol + s + y) plus a small share of p for rounding. With tol 1e-6 and y = 2, a
    // slack of 1e-6 gives p = 2e-6 against T of about 2.000002e-6 and passes; a slack of 3 gives p
    // = 6 against about 5e-6 and violates.
    double T = rt::fma(tol, tol + (s + y), e);
    // A tolerance that overflows falls back to 0, the strict side: a flagged row then passes only
    // if its product is 0.
    if (!finite(T) || T < 0) T = 0.0;
    // An unflagged row reaching this point violates even when its product is 0, because its dual
    // is above tol. A product that overflowed to infinity also violates.
    const bool violates = !f || p > T || !finite(p);
    if (!violates) continue;
    // The test on worst is needed because a first violation may have product 0, which p > worst_p
    // alone would not record. The strict comparison keeps the lowest index on a tie.
    if (worst < 0 || p > worst_p) {
      worst = static_cast<int64_t>(i);
      worst_p = p;
    }
  }
  if (worst < 0) {
    c.status = model_code::ok;
    c.ok = true;
    c.worst_row = -1;
    c.worst_product = 0.0;
  } else {
    c.status = explain_code::complementary_slackness_violated;
    c.ok = false;
    c.worst_row = worst;
    c.worst_product = worst_p;
  }
  return c;
}

BindingReport binding_failure(int64_t status, int64_t n_cols, int64_t n_rows) {
  BindingReport r;
  r.status = status;
  r.n_cols = n_cols;
  r.n_rows = n_rows;
  return r;
}

BindingReport binding_constraints(const std::vector<double>& costs, double objective_offset,
                                  const std::vector<double>& matrix, int64_t rows, int64_t cols,
                                  const std::vector<int64_t>& senses, const std::vector<double>& rhs, bool maximize,
                                  int64_t max_iterations, double feasibility_tol, double optimality_tol) {
  const LPSolution sol = lp_solve(costs, objective_offset, matrix, rows, cols, senses, rhs, maximize, max_iterations,
                                  feasibility_tol, optimality_tol);
  if (sol.status != model_code::ok) return binding_failure(sol.status, sol.cols, sol.rows);
  const auto m = static_cast<std::size_t>(sol.rows);
  // The loops below index these lists by row, so their lengths must agree with the solution's row
  // count first.
  if (senses.size() != m || rhs.size() != m || sol.duals.size() != m || sol.row_slack.size() != m ||
      sol.tight.size() != m || sol.row_activity.size() != m)
    return binding_failure(model_code::parallel_arrays_length_mismatch, sol.cols, sol.rows);
  // Y is the largest dual magnitude, and the zero threshold for duals grows with it, so rounding
  // noise beside a large dual is not taken for a real price. With optimality_tol 1e-9 and Y = 1e6,
  // t is about 2.3e-7. If the extra term is not finite, the plain tolerance stays.
  double Y = 0.0;
  for (double y : sol.duals)
    if (finite(y) && std::fabs(y) > Y) Y = std::fabs(y);
  double t = optimality_tol;
  if (Y > 0 && finite(0x1p-42 * Y)) t = optimality_tol + 0x1p-42 * Y;
  const SlacknessCheck sc = slackness_check(sol.duals, sol.row_slack, sol.tight, t);
  // A slackness violation is a finding to report, so it passes through here; any other non-zero
  // status ends the call.
  if (sc.status != model_code::ok && sc.status != explain_code::complementary_slackness_violated) return binding_failure(sc.status, sol.cols, sol.rows);
  BindingReport r;
  // The four binding lists stay parallel, in ascending order of original row index. Their length
  // equals n_binding, since both count the same tight flags.
  for (std::size_t i = 0; i < m; ++i) {
    if (!sol.tight[i]) continue;
    r.binding_rows.push_back(static_cast<int64_t>(i));
    r.binding_duals.push_back(sol.duals[i]);
    r.binding_senses.push_back(senses[i]);
    r.binding_rhs.push_back(rhs[i]);
  }
  const FormValue D = lp_dual_objective(sol.duals, rhs);
  if (D.status != model_code::ok) return binding_failure(D.status, sol.cols, sol.rows);
  // The product of duals and right-hand sides carries no objective offset, so the offset comes off
  // the primal value before the two are compared. With objective 25 and offset 10, the dual value
  // should be near 15.
  const double P = sol.objective - objective_offset;
  const double gap = D.value - P;
  const double M = std::fabs(P) > std::fabs(D.value) ? std::fabs(P) : std::fabs(D.value);
  double g = optimality_tol;
  if (M > 0) {
    // The allowed gap grows with problem size and with the larger of the two objectives. For 6
    // rows, 10 columns and M = 1e6 the extra is 1040 * 2^-52 * 1e6, about 2.3e-7.
    const double extra = static_cast<double>(sol.rows + sol.cols + 1024) * 0x1p-52 * M;
    if (finite(extra)) g = optimality_tol + extra;
  }
  r.gap_ok = finite(gap) && std::fabs(gap) <= g;
  // Slackness takes precedence: when both checks fail the status is 82, and the gap failure shows
  // only in gap_ok.
  r.status = sc.status == explain_code::complementary_slackness_violated ? 82 : (!r.gap_ok ? 83 : 0);
  r.ok = true;
  r.primal_objective = sol.objective;
  r.dual_objective = D.value;
  r.duality_gap = std::fabs(gap);
  r.slackness_ok = sc.ok;
  r.n_cols = sol.cols;
  r.n_rows = sol.rows;
  r.n_binding = sc.flagged_rows;
  r.n_binding_zero_dual = sc.flagged_tight_rows;
  r.worst_row = sc.worst_row;
  r.worst_product = sc.worst_product;
  r.x = sol.x;
  r.duals = sol.duals;
  r.row_slack = sol.row_slack;
  r.row_activity = sol.row_activity;
  r.tight = sol.tight;
  return r;
}

// Solves a minimisation over the rows marked in keep, minus leave_out; passing -1 leaves out no
// further row. The result numbers rows by their place in the subset: with keep = {true, false,
// true}, its row 1 is original row 2.
LPSolution solve_lp_row_subset(const std::vector<double>& matrix, int64_t rows, int64_t cols, double feasibility_tol,
                               double optimality_tol, const std::vector<int64_t>& senses,
                               const std::vector<double>& rhs, const std::vector<bool>& keep, int64_t leave_out,
                               const std::vector<double>& costs, int64_t max_iterations) {
  std::vector<double> sub;
  std::vector<int64_t> sub_senses;
  std::vector<double> sub_rhs;
  const auto n = static_cast<std::size_t>(cols);
  int64_t count = 0;
  for (int64_t i = 0; i < rows; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (!keep[k] || i == leave_out) continue;
    // The matrix is row-major, so row k occupies [k * n, (k + 1) * n); with 3 columns, row 2 is
    // entries 6 to 8.
    sub.insert(sub.end(), matrix.begin() + static_cast<std::ptrdiff_t>(k * n),
               matrix.begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
    sub_senses.push_back(senses[k]);
    sub_rhs.push_back(rhs[k]);
    ++count;
  }
  return lp_solve(costs, 0.0, sub, count, cols, sub_senses, sub_rhs, false, max_iterations, feasibility_tol,
                  optimality_tol);
}

// Deletion filter: each row is left out in turn, and if the rest is still infeasible it is dropped
// for good. For x <= 1, x >= 3, x <= 5, leaving out either of the first two gives a feasible
// system, so both stay; leaving out the third does not, so the core is rows 0 and 1. The core
// found depends on row order, as earlier rows are tried for removal first.
InfeasibilityCore infeasibility_core(const std::vector<double>& matrix, int64_t rows, int64_t cols,
                                     const std::vector<int64_t>& senses, const std::vector<double>& rhs,
                                     int64_t max_iterations, double feasibility_tol, double optimality_tol) {
  InfeasibilityCore out;
  auto refuse = [](int64_t status) {
    InfeasibilityCore r;
    r.status = status;
    return r;
  };
  if (!dense_shape_valid(matrix.size(), rows, cols)) return refuse(model_code::dense_shape_invalid);
  if (static_cast<int64_t>(senses.size()) != rows) return refuse(model_code::parallel_arrays_length_mismatch);
  if (static_cast<int64_t>(rhs.size()) != rows) return refuse(model_code::parallel_arrays_length_mismatch);
  if (rows > kCoreRowCap) return refuse(model_code::dimension_too_large);
  if (max_iterations < 1) return refuse(model_code::invalid_policy);
  if (!finite(feasibility_tol) || feasibility_tol < 0) return refuse(model_code::invalid_policy);
  if (!finite(optimality_tol) || optimality_tol <= 0) return refuse(model_code::invalid_policy);
  // At most 2 m + 2 solves of at most kCoreRowCap rows each: their work
  // counts against the call but never cuts it.
  guard::Admitted admitted;

  if (rows == 0) {
    out.status = explain_code::feasible_so_there_is_no_infeasibility_core;
    out.system_phase1_objective = 0.0;
    return out;
  }
  const auto m = static_cast<std::size_t>(rows);
  // With zero costs any feasible point is optimal, so each solve serves purely as a feasibility
  // test.
  const std::vector<double> zero_costs(static_cast<std::size_t>(cols), 0.0);
  std::vector<bool> keep(m, true);
  // keep is captured by reference, so each call sees the rows dropped so far.
  auto solve = [&](int64_t leave_out) {
    guard::charge(m, static_cast<uint64_t>(cols) + 1);  // the kept rows copied
    return solve_lp_row_subset(matrix, rows, cols, feasibility_tol, optimality_tol, senses, rhs, keep, leave_out,
                               zero_costs, max_iterations);
  };
  const LPSolution all = solve(-1);
  out.n_rows = rows;
  out.lp_solves = 1;
  out.system_phase1_objective = all.phase1_objective;
  // Unbounded counts as feasible: the solver reports it only from phase 2, after a feasible point
  // was found.
  if (all.status == model_code::ok || all.status == lp_code::unbounded) {
    out.status = explain_code::feasible_so_there_is_no_infeasibility_core;
    return out;
  }
  // An iteration limit or numerical breakdown proves neither case, so the solver's status is
  // passed on and no core is sought.
  if (all.status != lp_code::infeasible) {
    out.status = all.status;
    return out;
  }
  bool clean = true;
  for (int64_t i = 0; i < rows; ++i) {
    const LPSolution s = solve(i);
    ++out.lp_solves;
    if (s.status == lp_code::infeasible) {
      // The drop must take effect before the next solve. Two rows may each be removable alone but
      // not together, and testing both against the full system would lose the conflict.
      keep[static_cast<std::size_t>(i)] = false;
    } else if (s.status != model_code::ok && s.status != lp_code::unbounded) {
      // Without a verdict the row stays. That cannot make the core feasible, but the core may then
      // be larger than needed, so clean bars the irreducible and conclusive claims.
      ++out.inconclusive_solves;
      clean = false;
    }
  }
  for (int64_t i = 0; i < rows; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (!keep[k]) continue;
    out.core_rows.push_back(i);
    out.core_senses.push_back(senses[k]);
    out.core_rhs.push_back(rhs[k]);
  }
  out.in_core = keep;
  out.core_size = static_cast<int64_t>(out.core_rows.size());
  // The kept set is solved again as a whole, so core_infeasible rests on a direct solve of the
  // reported rows.
  const LPSolution core = solve(-1);
  ++out.lp_solves;
  out.core_infeasible = core.status == lp_code::infeasible && out.core_size > 0;
  out.core_phase1_objective = core.phase1_objective;
  bool all_needed = true, all_conclusive = true;
  // Here keep no longer changes, so each row is tested against the complete core. It is needed if
  // the others are feasible without it; core_row_needed is parallel to core_rows.
  for (int64_t r : out.core_rows) {
    const LPSolution s = solve(r);
    ++out.lp_solves;
    const bool needed = s.status == model_code::ok || s.status == lp_code::unbounded;
    const bool conclusive = needed || s.status == lp_code::infeasible;
    out.core_row_needed.push_back(needed);
    if (!conclusive) ++out.inconclusive_solves;
    all_needed = all_needed && needed;
    all_conclusive = all_conclusive && conclusive;
  }
  // irreducible asks that each core row proved needed, conclusive only that each recheck gave a
  // verdict, so irreducible implies conclusive.
  out.irreducible = clean && out.core_infeasible && all_needed;
  out.conclusive = clean && out.core_infeasible && all_conclusive;
  // The first solve already settled infeasibility, so this holds even when the core is not
  // confirmed and the status is 84.
  out.infeasible = true;
  out.status = out.core_infeasible ? 0 : 84;
  return out;
}

ObjectiveDecomposition decomposition_failure(int64_t status, bool maximize, int64_t n_terms) {
  ObjectiveDecomposition d;
  d.status = status;
  d.maximize = maximize;
  d.n_terms = n_terms;
  return d;
}

ObjectiveDecomposition objective_contributions(const std::vector<double>& costs, double objective_offset,
                                               const std::vector<double>& point, bool maximize) {
  const auto n = static_cast<int64_t>(costs.size());
  // This call also checks that the lengths match and the inputs are finite, which the indexing and
  // products below rely on.
  const FormValue fv = linear_form_value(costs, objective_offset, point);
  if (fv.status != model_code::ok) return decomposition_failure(fv.status, maximize, n);
  ObjectiveDecomposition d;
  d.maximize = maximize;
  d.n_terms = n;
  d.contributions.reserve(costs.size());
  for (std::size_t j = 0; j < costs.size(); ++j) {
    const double p = costs[j] * point[j];
    // Two finite factors can still overflow when multiplied, and such a term would spoil the sum
    // and the shares.
    if (!finite(p)) return decomposition_failure(model_code::non_finite_value, maximize, n);
    if (p != 0.0) ++d.nonzero_terms;
    if (d.largest_term < 0 || std::fabs(p) > std::fabs(d.largest_contribution)) {
      d.largest_term = static_cast<int64_t>(j);
      d.largest_contribution = p;
    }
    d.contributions.push_back(p);
  }
  // The compensated sum of the rounded products is a second route to the objective, compared below
  // with the fused dot product in fv.value.
  const double S = kahan::kahan_sum(d.contributions);
  if (!finite(S)) return decomposition_failure(model_code::non_finite_value, maximize, n);
  // Rounding error follows the size of the terms, not of their sum, which may cancel. For terms
  // 1e9, -1e9 and 1 without an offset, A is about 2e9 and tau about 4.6e-4, though the sum is 1.
  double A = std::fabs(objective_offset);
  for (double p : d.contributions) A += std::fabs(p);
  const double disc = fv.value - (objective_offset + S);
  double tau = 0.0;
  if (A > 0) {
    const double t = static_cast<double>(n + 1024) * 0x1p-52 * A;
    if (finite(t)) tau = t;
  }
  d.parts_ok = finite(disc) && std::fabs(disc) <= tau;
  // Shares are relative to the sum without the offset and can be negative or exceed 1: terms 6 and
  // -2 give 1.5 and -0.5. A zero sum leaves the list empty.
  if (S != 0) {
    bool good = true;
    for (double p : d.contributions) {
      const double share = p / S;
      if (!finite(share)) {
        good = false;
        break;
      }
      d.shares.push_back(share);
    }
    // A tiny sum can make a quotient overflow; the list is then emptied, so it never holds shares
    // for just some of the terms.
    if (!good) d.shares.clear();
    d.shares_ok = good;
  }
  d.status = d.parts_ok ? 0 : 80;
  d.ok = true;
  d.objective = fv.value;
  d.minimised_objective = maximize ? -fv.value : fv.value;
  d.objective_offset = objective_offset;
  d.parts_sum = S;
  d.discrepancy = disc;
  d.point = point;
  return d;
}

ObjectiveDecomposition optimum_contributions(const std::vector<double>& costs, double objective_offset,
                                             const std::vector<double>& matrix, int64_t rows, int64_t cols,
                                             const std::vector<int64_t>& senses, const std::vector<double>& rhs,
                                             bool maximize, int64_t max_iterations, double feasibility_tol,
                                             double optimality_tol) {
  const LPSolution sol = lp_solve(costs, objective_offset, matrix, rows, cols, senses, rhs, maximize, max_iterations,
                                  feasibility_tol, optimality_tol);
  if (sol.status != model_code::ok) return decomposition_failure(sol.status, maximize, sol.cols);
  ObjectiveDecomposition d = objective_contributions(costs, objective_offset, sol.x, maximize);
  if (!d.ok) return d;
  const double diff = d.objective - sol.objective;
  const double M = std::fabs(sol.objective) > std::fabs(d.objective) ? std::fabs(sol.objective) : std::fabs(d.objective);
  double g = optimality_tol;
  if (M > 0) {
    const double extra = static_cast<double>(sol.cols + 1024) * 0x1p-52 * M;
    if (finite(extra)) g = optimality_tol + extra;
  }
  // A mismatch with the solver's objective replaces the discrepancy from the parts check with this
  // difference. If this test passes, the status and parts_ok from that check stand.
  if (!finite(diff) || std::fabs(diff) > g) {
    d.status = explain_code::objective_parts_do_not_sum_to_the_objective;
    d.parts_ok = false;
    d.discrepancy = diff;
  }
  return d;
}

}  // namespace vorn::lib::lp
