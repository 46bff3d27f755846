// The ceiling on admitted work, lowered for these calls: an LP and a branch
// and bound driven ten times past it stop with their own limit statuses, the
// same way each time, and answer as before under a ceiling they never reach.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/work_meter.h"
#include "library/lp/branch_bound.h"
#include "library/lp/core.h"

namespace vorn::testing {
namespace {

namespace lp = lib::lp;

constexpr int64_t kIterationLimit = 62;
constexpr int64_t kNodeLimit = 101;

// The Klee-Minty cube of n variables: maximise sum_j 2^(n-1-j) x_j subject to
// 2 sum_{j<i} 2^(i-j) x_j + x_i <= 5^(i+1). Dantzig's rule visits all 2^n
// vertices, 2^n - 1 pivots, to reach x = (0, ..., 0, 5^n).
struct Cube {
  std::vector<double> costs, matrix, rhs;
  std::vector<int64_t> senses;
  int64_t n;
};

Cube klee_minty(int64_t n) {
  Cube c{{}, {}, {}, std::vector<int64_t>(static_cast<std::size_t>(n), 0), n};
  for (int64_t j = 0; j < n; ++j) c.costs.push_back(std::ldexp(1.0, static_cast<int>(n - 1 - j)));
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t j = 0; j < n; ++j)
      c.matrix.push_back(j < i ? std::ldexp(2.0, static_cast<int>(i - j)) : j == i ? 1.0 : 0.0);
    c.rhs.push_back(std::pow(5.0, static_cast<double>(i + 1)));
  }
  return c;
}

lp::LPSolution solve(const Cube& c, uint64_t ceiling) {
  guard::CallScope call(guard::kCallBudget, ceiling);
  return lp::lp_solve(c.costs, 0.0, c.matrix, c.n, c.n, c.senses, c.rhs, true, (int64_t{1} << 31) - 1, 1e-9, 1e-9);
}

TEST(AdmittedCeiling, AKleeMintyCubePastTheCeilingAnswersTheIterationLimit) {
  const Cube cube = klee_minty(12);  // 4,095 pivots
  const lp::LPSolution whole = solve(cube, uint64_t{1} << 30);
  ASSERT_EQ(whole.status, 0);
  EXPECT_EQ(whole.iterations, 4095);
  EXPECT_EQ(whole.objective, std::pow(5.0, 12.0));

  constexpr uint64_t kLow = uint64_t{1} << 16;  // over ten times below the whole solve
  const lp::LPSolution cut = solve(cube, kLow);
  EXPECT_EQ(cut.status, kIterationLimit);
  EXPECT_FALSE(cut.ok);
  EXPECT_GT(cut.iterations, 0);
  EXPECT_LT(cut.iterations * 10, whole.iterations);
  EXPECT_EQ(cut.cols, 12);
  EXPECT_TRUE(cut.x.empty());
  EXPECT_TRUE(cut.basis.empty());
  // Steps, not time: the same ceiling stops at the same pivot.
  for (int run = 0; run < 3; ++run) EXPECT_EQ(solve(cube, kLow).iterations, cut.iterations);
}

TEST(AdmittedCeiling, ABranchAndBoundPastTheCeilingKeepsItsIncumbent) {
  // 24 items of weight 2 and value 1 under a capacity of 25: an incumbent of
  // 12 items comes at once, but the bound of 12.5 keeps the search open far
  // past 2^20 nodes.
  const std::vector<double> values(24, 1.0), weights(24, 2.0);
  constexpr uint64_t kLow = uint64_t{1} << 24;
  lp::MILPResult r;
  {
    guard::CallScope call(guard::kCallBudget, kLow);
    r = lp::milp_knapsack(values, weights, 25.0, 1048576);
  }
  EXPECT_EQ(r.status, kNodeLimit);
  EXPECT_TRUE(r.feasible);
  EXPECT_FALSE(r.search_complete);
  EXPECT_EQ(r.objective, 12.0);
  ASSERT_EQ(r.x.size(), 24u);
  double chosen = 0.0;
  for (double v : r.x) chosen += v;
  EXPECT_EQ(chosen, 12.0);
  EXPECT_TRUE(r.bound_known);
  EXPECT_EQ(r.best_bound, 12.5);
  EXPECT_GT(r.nodes_explored, 0);
  EXPECT_LT(r.nodes_explored * 10, 1048576);
  EXPECT_GT(r.nodes_unexplored, 0);

  // Nodes whose relaxations are cubes cut by the ceiling: the root never
  // ends, so there is no incumbent and no bound, and the root is left open.
  const Cube cube = klee_minty(12);
  lp::MILPResult root;
  {
    guard::CallScope call(guard::kCallBudget, uint64_t{1} << 16);
    root = lp::milp_solve(cube.costs, 0.0, cube.matrix, cube.n, cube.n, cube.senses, cube.rhs, true,
                          std::vector<int64_t>(12, 1), 1048576, (int64_t{1} << 31) - 1, 1e-9, 1e-9, 1e-9);
  }
  EXPECT_EQ(root.status, kNodeLimit);
  EXPECT_FALSE(root.feasible);
  EXPECT_FALSE(root.root_solved);
  EXPECT_EQ(root.detail_status, kIterationLimit);
  EXPECT_EQ(root.nodes_explored, 0);
  EXPECT_EQ(root.nodes_unexplored, 1);
  EXPECT_FALSE(root.bound_known);
  EXPECT_GT(root.lp_iterations, 0);
  EXPECT_LT(root.lp_iterations * 10, 4095);
}

}  // namespace
}  // namespace vorn::testing
