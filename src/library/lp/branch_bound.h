// Depth-first branch and bound over dense LP relaxations (shared by the
// integer module and the optimisation-model workflow).
//
// Invariants: every node LP is the caller's rows followed by unit bound rows,
// solved from scratch; the search minimises z (the objective, negated when
// maximising) and reports objectives and bounds in the caller's sense; the
// open list is a stack (up child searched first); nothing raises. The node
// cap and each node's pivot cap bound a search: its work (each node's bound
// rows and its LP) is counted against the call's budget without failing it.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "library/lp/core.h"

namespace vorn::lib::lp {

inline constexpr int64_t kMaxNodes = int64_t{1} << 20;
inline constexpr int64_t kDepthLimit = 1024;
inline constexpr std::size_t kOpenListLimit = 1026;

struct BranchChoice {
  int64_t status = 0;
  bool found = false;
  int64_t variable = -1;
  double value = 0.0;
  double fractionality = 0.0;
  double down_bound = 0.0;
  double up_bound = 0.0;
  int64_t fractional_count = 0;
  int64_t integer_count = 0;
};
VORN_RECORD(BranchChoice, status, found, variable, value, fractionality, down_bound, up_bound, fractional_count,
            integer_count)

struct MILPResult {
  int64_t status = 0;
  bool feasible = false;
  bool optimal = false;
  bool search_complete = false;
  bool has_solution = false;
  double objective = 0.0;
  bool bound_known = false;
  double best_bound = 0.0;
  bool gap_known = false;
  double gap = 0.0;
  bool root_solved = false;
  double root_objective = 0.0;
  int64_t detail_status = 0;
  int64_t cols = 0;
  int64_t rows = 0;
  int64_t integer = 0;
  int64_t binary = 0;
  int64_t nodes_explored = 0;
  int64_t nodes_pruned = 0;
  int64_t nodes_infeasible = 0;
  int64_t integral_points = 0;
  int64_t nodes_branched = 0;
  int64_t nodes_unexplored = 0;
  int64_t max_depth = 0;
  int64_t lp_iterations = 0;
  std::vector<double> x;
};
VORN_RECORD(MILPResult, status, feasible, optimal, search_complete, has_solution, objective, bound_known, best_bound,
            gap_known, gap, root_solved, root_objective, detail_status, cols, rows, integer, binary, nodes_explored,
            nodes_pruned, nodes_infeasible, integral_points, nodes_branched, nodes_unexplored, max_depth,
            lp_iterations, x)

struct BranchNode {
  bool has_bound = false;
  double bound = 0.0;
  int64_t depth = 0;
  std::vector<double> lower;
  std::vector<bool> has_lower;
  std::vector<double> upper;
  std::vector<bool> has_upper;
};

struct BoundedLP {
  int64_t rows = 0;
  std::vector<double> matrix;
  std::vector<int64_t> senses;
  std::vector<double> rhs;
};

BranchChoice branch_choice(const std::vector<double>& x, const std::vector<int64_t>& var_kind, double integrality_tol);

// Copies of the LP arrays with a unit row >= lower[j] (when has_lower[j] and
// lower[j] > 0) and then <= upper[j] (when has_upper[j]) per variable.
BoundedLP append_bound_rows(const std::vector<double>& matrix, int64_t rows, int64_t cols,
                            const std::vector<int64_t>& senses, const std::vector<double>& rhs,
                            const std::vector<double>& lower, const std::vector<bool>& has_lower,
                            const std::vector<double>& upper, const std::vector<bool>& has_upper);

BranchNode branch_child_bounds(const BranchNode& node, int64_t variable, double bound_value, double child_bound,
                               bool tighten_upper);

MILPResult milp_solve(const std::vector<double>& costs, double objective_offset, const std::vector<double>& matrix,
                      int64_t rows, int64_t cols, const std::vector<int64_t>& senses, const std::vector<double>& rhs,
                      bool maximize, const std::vector<int64_t>& var_kind, int64_t max_nodes, int64_t max_iterations,
                      double feasibility_tol, double optimality_tol, double integrality_tol);

MILPResult milp_knapsack(const std::vector<double>& values, const std::vector<double>& weights, double capacity,
                         int64_t max_nodes);

}  // namespace vorn::lib::lp
