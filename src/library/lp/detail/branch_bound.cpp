#include "library/lp/branch_bound.h"
#include "library/lp/contract.h"

#include <cmath>

#include "core/work_meter.h"

namespace vorn::lib::lp {

namespace {
bool positive_finite(double x) { return finite(x) && x > 0; }
}  // namespace

// Picks the branching variable of branch and bound at a relaxation point x: among the discrete variables (var_kind 1
// integer or 2 binary; 0 continuous) whose distance to the nearest integer exceeds integrality_tol, the most
// fractional one, the first on a tie. x and var_kind must have the same length (status 1), integrality_tol must be
// positive and finite (status 20), kinds 0-2 (status 13); a discrete entry beyond 9e15 in magnitude gives status 25.
// Returns: a BranchChoice record: status (0 or the code above), found (some variable is fractional), variable (its
// index, -1 when none), value, fractionality (distance to the nearest integer), down_bound (floor of value) and
// up_bound (floor + 1), fractional_count and integer_count (discrete variables).
BranchChoice branch_choice(const std::vector<double>& x, const std::vector<int64_t>& var_kind, double integrality_tol) {
  BranchChoice c;
  if (x.size() != var_kind.size()) {
    c.status = model_code::parallel_arrays_length_mismatch;
    return c;
  }
  if (!positive_finite(integrality_tol)) {
    c.status = model_code::invalid_policy;
    return c;
  }
  for (int64_t k : var_kind)
    if (k < 0 || k > 2) {
      c.status = model_code::unknown_variable_kind;
      return c;
    }
  for (int64_t k : var_kind)
    if (k != 0) ++c.integer_count;
  int64_t choice = -1;
  double best = 0.0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    if (var_kind[j] == 0) continue;
    const double v = x[j];
    if (!finite(v)) {
      c.status = model_code::non_finite_point;
      return c;
    }
    if (std::fabs(v) > 9e15) {
      c.status = model_code::overflow;
      return c;
    }
    const double f = v - std::floor(v);
    const double d = f < 1 - f ? f : 1 - f;
    if (d <= integrality_tol) continue;
    ++c.fractional_count;
    if (d > best) {
      best = d;
      choice = static_cast<int64_t>(j);
    }
  }
  if (choice >= 0) {
    const double v = x[static_cast<std::size_t>(choice)];
    c.found = true;
    c.variable = choice;
    c.value = v;
    c.fractionality = best;
    c.down_bound = std::floor(v);
    c.up_bound = std::floor(v) + 1;
  } else {
    c.fractional_count = 0;
  }
  return c;
}

namespace {

// out (already holding the caller's rows) followed by the bound rows.
void add_bound_rows(BoundedLP& out, int64_t cols, const std::vector<double>& lower,
                    const std::vector<bool>& has_lower, const std::vector<double>& upper,
                    const std::vector<bool>& has_upper) {
  const auto n = static_cast<std::size_t>(cols);
  auto unit_row = [&](std::size_t j, int64_t sense, double b) {
    const std::size_t at = out.matrix.size();
    out.matrix.resize(at + n, 0.0);
    out.matrix[at + j] = 1.0;
    out.senses.push_back(sense);
    out.rhs.push_back(b);
    ++out.rows;
  };
  for (std::size_t j = 0; j < n; ++j) {
    if (has_lower[j] && lower[j] > 0) unit_row(j, 2, lower[j]);
    if (has_upper[j]) unit_row(j, 0, upper[j]);
  }
}

}  // namespace

BoundedLP append_bound_rows(const std::vector<double>& matrix, int64_t rows, int64_t cols,
                            const std::vector<int64_t>& senses, const std::vector<double>& rhs,
                            const std::vector<double>& lower, const std::vector<bool>& has_lower,
                            const std::vector<double>& upper, const std::vector<bool>& has_upper) {
  BoundedLP out;
  out.matrix = matrix;
  out.senses = senses;
  out.rhs = rhs;
  out.rows = rows;
  add_bound_rows(out, cols, lower, has_lower, upper, has_upper);
  return out;
}

BranchNode branch_child_bounds(const BranchNode& node, int64_t variable, double bound_value, double child_bound,
                               bool tighten_upper) {
  BranchNode c = node;
  c.has_bound = true;
  c.bound = child_bound;
  c.depth = node.depth + 1;
  const auto j = static_cast<std::size_t>(variable);
  if (tighten_upper) {
    if (!(c.has_upper[j] && c.upper[j] <= bound_value)) {
      c.upper[j] = bound_value;
      c.has_upper[j] = true;
    }
  } else {
    if (!(c.has_lower[j] && c.lower[j] >= bound_value)) {
      c.lower[j] = bound_value;
      c.has_lower[j] = true;
    }
  }
  return c;
}

MILPResult milp_solve(const std::vector<double>& costs, double objective_offset, const std::vector<double>& matrix,
                      int64_t rows, int64_t cols, const std::vector<int64_t>& senses, const std::vector<double>& rhs,
                      bool maximize, const std::vector<int64_t>& var_kind, int64_t max_nodes, int64_t max_iterations,
                      double feasibility_tol, double optimality_tol, double integrality_tol) {
  MILPResult out;
  auto refuse = [](int64_t status) {
    MILPResult r;
    r.status = status;
    return r;
  };
  // 1. Validation.
  if (!dense_shape_valid(matrix.size(), rows, cols)) return refuse(model_code::dense_shape_invalid);
  if (static_cast<int64_t>(costs.size()) != cols || static_cast<int64_t>(senses.size()) != rows ||
      static_cast<int64_t>(rhs.size()) != rows || static_cast<int64_t>(var_kind.size()) != cols)
    return refuse(model_code::parallel_arrays_length_mismatch);
  if (cols >= 1) {
    const int64_t q = cols > kCellCap ? 0 : kCellCap / cols;
    if (rows > q - 2 * cols) return refuse(model_code::dimension_too_large);
  }
  if (max_nodes < 1 || max_nodes > kMaxNodes) return refuse(model_code::invalid_policy);
  if (max_iterations < 1) return refuse(model_code::invalid_policy);
  if (!positive_finite(feasibility_tol) || !positive_finite(optimality_tol) || !positive_finite(integrality_tol))
    return refuse(model_code::invalid_policy);
  if (!finite(objective_offset)) return refuse(model_code::non_finite_coefficient);
  for (std::size_t j = 0; j < costs.size(); ++j) {
    if (!finite(costs[j])) return refuse(model_code::non_finite_coefficient);
    if (var_kind[j] < 0 || var_kind[j] > 2) return refuse(model_code::unknown_variable_kind);
  }
  for (double a : matrix)
    if (!finite(a)) return refuse(model_code::non_finite_coefficient);
  for (std::size_t i = 0; i < senses.size(); ++i) {
    if (senses[i] < 0 || senses[i] > 2) return refuse(model_code::unknown_constraint_sense);
    if (!finite(rhs[i])) return refuse(model_code::non_finite_rhs);
  }

  // The node cap and each relaxation's caps admit the search: its work
  // counts against the call but never cuts it; past the ceiling on admitted
  // work the search stops as at its node cap.
  guard::Admitted admitted(guard::AtCeiling::stop);

  // 2. Root.
  const auto n = static_cast<std::size_t>(cols);
  out.cols = cols;
  out.rows = rows;
  BranchNode root;
  root.lower.assign(n, 0.0);
  root.has_lower.assign(n, false);
  root.upper.assign(n, 0.0);
  root.has_upper.assign(n, false);
  for (std::size_t j = 0; j < n; ++j) {
    if (var_kind[j] == 1) ++out.integer;
    if (var_kind[j] == 2) {
      ++out.binary;
      root.upper[j] = 1.0;
      root.has_upper[j] = true;
    }
  }
  std::vector<BranchNode> open;
  open.push_back(std::move(root));
  bool has_incumbent = false;
  double inc_objective = 0.0, inc_z = 0.0;
  std::vector<double> inc_x;
  int64_t pending = 0, hard = 0;
  bool dropped_bound_seen = false, dropped_without_bound = false;
  double dropped_min = 0.0;
  // Each node's LP is built in place over the caller's rows, and solved with
  // buffers kept from node to node (the caller's LP passed the checks above).
  BoundedLP lp;
  lp.matrix = matrix;
  lp.senses = senses;
  lp.rhs = rhs;
  const std::size_t base_rows = static_cast<std::size_t>(rows);
  LPScratch scratch;
  LPSolution sol;

  // 4. Search loop.
  while (!open.empty()) {
    if (out.nodes_explored >= max_nodes || admitted.ceiling_reached()) {
      pending = 101;
      break;
    }
    const std::size_t held = open.size();
    BranchNode node = std::move(open.back());
    open.pop_back();
    if (node.depth > out.max_depth) out.max_depth = node.depth;
    if (node.depth > kDepthLimit || held >= kOpenListLimit) {
      ++out.nodes_unexplored;
      if (node.has_bound) {
        if (!dropped_bound_seen || node.bound < dropped_min) dropped_min = node.bound;
        dropped_bound_seen = true;
      } else {
        dropped_without_bound = true;
      }
      pending = 102;
      continue;
    }
    ++out.nodes_explored;
    if (has_incumbent && node.has_bound && node.bound > inc_z - optimality_tol) {
      ++out.nodes_pruned;
      continue;
    }
    // 3. Relaxation: the node's bound rows are appended to the caller's.
    guard::charge(2 * n + 1, n + 1);
    lp.matrix.resize(base_rows * n);
    lp.senses.resize(base_rows);
    lp.rhs.resize(base_rows);
    lp.rows = rows;
    add_bound_rows(lp, cols, node.lower, node.has_lower, node.upper, node.has_upper);
    lp_solve_point(LPInput{costs, objective_offset, lp.matrix, lp.rows, cols, lp.senses, lp.rhs, maximize,
                           max_iterations, feasibility_tol, optimality_tol},
                   scratch, sol);
    out.lp_iterations += sol.iterations;
    if (sol.status == lp_code::iteration_limit && admitted.ceiling_reached()) {
      // Cut by the ceiling, not by its own cap: the node stays open.
      if (node.depth == 0) out.detail_status = sol.status;
      --out.nodes_explored;
      open.push_back(std::move(node));
      pending = 101;
      break;
    }
    if (node.depth == 0) {
      out.detail_status = sol.status;
      if (sol.status == model_code::ok) {
        out.root_solved = true;
        out.root_objective = sol.objective;
      }
    }
    if (sol.status == lp_code::infeasible) {
      ++out.nodes_infeasible;
      continue;
    }
    if (sol.status != model_code::ok) {
      hard = sol.status == lp_code::unbounded ? 100 : 103;
      out.detail_status = sol.status;
      --out.nodes_explored;
      ++out.nodes_unexplored;
      break;
    }
    const double z = maximize ? -sol.objective : sol.objective;
    if (has_incumbent && z > inc_z - optimality_tol) {
      ++out.nodes_pruned;
      continue;
    }
    const BranchChoice bc = branch_choice(sol.x, var_kind, integrality_tol);
    if (bc.status != model_code::ok) {
      hard = 103;
      out.detail_status = bc.status;
      --out.nodes_explored;
      ++out.nodes_unexplored;
      break;
    }
    if (bc.found) {
      BranchNode down = branch_child_bounds(node, bc.variable, bc.down_bound, z, true);
      BranchNode up = branch_child_bounds(node, bc.variable, bc.up_bound, z, false);
      open.push_back(std::move(down));
      open.push_back(std::move(up));
      ++out.nodes_branched;
      continue;
    }
    // 7. Integral point: round the discrete coordinates and test the point.
    ++out.integral_points;
    std::vector<double> p = sol.x;
    for (std::size_t j = 0; j < n; ++j)
      if (var_kind[j] != 0) p[j] = round_half_away(p[j]);
    int64_t snap = 0;
    for (double v : p) {
      if (!finite(v)) {
        snap = 26;
        break;
      }
      if (v < -feasibility_tol) {
        snap = 60;
        break;
      }
    }
    std::vector<double> row;  // the shared vec_dot takes lists, not views
    for (int64_t i = 0; snap == 0 && i < rows; ++i) {
      const double* first = matrix.data() + static_cast<std::size_t>(i) * n;
      row.assign(first, first + n);
      const double a = vec_dot(row, p);
      if (!finite(a)) {
        snap = 26;
        break;
      }
      const double b = rhs[static_cast<std::size_t>(i)];
      double abs_sum = 0.0, int_sum = 0.0;
      for (std::size_t j = 0; j < n; ++j) {
        abs_sum += std::fabs(row[j] * p[j]);
        if (var_kind[j] != 0) int_sum += std::fabs(row[j]);
      }
      const double s = 0x1p-42 * (std::fabs(b) + abs_sum);
      const double r = integrality_tol * int_sum;
      double t = feasibility_tol;
      if (positive_finite(s)) t = t + s;
      if (positive_finite(r)) t = t + r;
      if (!finite(t)) t = 0.0;
      const int64_t sense = senses[static_cast<std::size_t>(i)];
      const double violation = sense == 0 ? a - b : sense == 1 ? std::fabs(a - b) : b - a;
      if (violation > t) snap = 60;
    }
    if (snap != 0) {
      hard = 104;
      out.detail_status = snap;
      break;
    }
    const FormValue fv = linear_form_value(costs, objective_offset, p);
    if (!fv.ok) {
      hard = 103;
      out.detail_status = fv.status;
      break;
    }
    const double zp = maximize ? -fv.value : fv.value;
    if (!has_incumbent || zp < inc_z) {
      has_incumbent = true;
      inc_objective = fv.value;
      inc_z = zp;
      inc_x = std::move(p);
    }
  }

  // 8. End of the search.
  out.nodes_unexplored += static_cast<int64_t>(open.size());
  const bool completed = hard == 0 && pending == 0;
  bool bound_known = false;
  double zb = 0.0;
  if (hard != 0) {
    bound_known = false;
  } else if (completed) {
    bound_known = has_incumbent;
    zb = inc_z;
  } else {
    bool any_bound = dropped_bound_seen, none_without = !dropped_without_bound;
    double lo = dropped_min;
    for (const BranchNode& b : open) {
      if (b.has_bound) {
        if (!any_bound || b.bound < lo) lo = b.bound;
        any_bound = true;
      } else {
        none_without = false;
      }
    }
    if (has_incumbent && (!any_bound || inc_z < lo)) lo = inc_z;
    bound_known = any_bound && none_without;
    zb = lo;
  }

  // 9. Status and flags.
  if (hard != 0) {
    out.status = hard;
  } else if (pending != 0) {
    out.status = pending;
  } else {
    out.status = has_incumbent ? 0 : 60;
  }
  out.bound_known = bound_known;
  out.gap_known = has_incumbent && bound_known;
  if (out.gap_known) {
    const double g = inc_z - zb;
    out.gap = g > 0 ? g : 0.0;
  }
  if (has_incumbent && hard == 0 && (completed || (out.gap_known && out.gap <= optimality_tol))) out.status = model_code::ok;
  out.optimal = out.status == model_code::ok;
  out.search_complete = completed;
  out.feasible = out.has_solution = has_incumbent;
  if (has_incumbent) {
    out.objective = inc_objective;
    out.x = std::move(inc_x);
  }
  out.best_bound = bound_known ? (maximize ? -zb : zb) : 0.0;
  return out;
}

// Solves the 0-1 knapsack: maximise values.x subject to weights.x <= capacity with every x binary, by the branch and
// bound of `optimization.integer.milp_solve` (1,000 pivots per relaxation, tolerances 1e-9, at most max_nodes nodes).
// values and weights are parallel (status 1 otherwise).
// Returns: a MILPResult record as for `optimization.integer.milp_solve`: objective is the best total value and x the
// 0/1 choice per item (status 0 optimal, 101 node limit with best_bound the bound reached).
MILPResult milp_knapsack(const std::vector<double>& values, const std::vector<double>& weights, double capacity,
                         int64_t max_nodes) {
  if (values.size() != weights.size()) {
    MILPResult r;
    r.status = model_code::parallel_arrays_length_mismatch;
    return r;
  }
  const auto n = static_cast<int64_t>(values.size());
  return milp_solve(values, 0.0, weights, 1, n, {0}, {capacity}, true, std::vector<int64_t>(values.size(), 2),
                    max_nodes, 1000, 1e-9, 1e-9, 1e-9);
}

}  // namespace vorn::lib::lp
