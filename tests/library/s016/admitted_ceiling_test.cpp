// The ceiling on admitted work, lowered for these calls: an LP, a branch and
// bound, an active-set search and a maximum flow driven ten times past it
// stop with their own limit statuses, the same way each time, and answer as
// before under a ceiling they never reach; a budget far below their work
// never cuts them, whatever their caps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/json_text.h"
#include "core/work_meter.h"
#include "library/lp/branch_bound.h"
#include "library/lp/core.h"
#include "library/optimization/detail/flow_core.h"

namespace vorn::lib::optimization::quadratic {
const Module& module();
}

namespace vorn::testing {
namespace {

namespace lp = lib::lp;
namespace flow = lib::optimization::flow;

constexpr int64_t kIterationLimit = 62;
constexpr int64_t kNodeLimit = 101;
constexpr int64_t kPassCap = 114;
constexpr int64_t kWorkLimit = 15;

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

std::vector<std::string> fields(const std::string& reply) {
  std::vector<std::string> out;
  for (std::string_view f : json::split_array(json::get_array_text(json::get_object_text(reply, "result"), "v")))
    out.emplace_back(f);
  return out;
}

// min x'x/2 - sum x on 0 <= x <= 0.5 over 20 variables: x = 0.5 everywhere,
// objective -7.5, reached one bound a pass.
std::string box_qp(int64_t cap) {
  constexpr int n = 20;
  std::string q = "[", ones = "[", zeros = "[", halves = "[", kinds = "[";
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) q += std::string(i + j ? "," : "") + (i == j ? "1" : "0");
    const std::string sep = i ? "," : "";
    ones += sep + "-1";
    zeros += sep + "0";
    halves += sep + "0.5";
    kinds += sep + "3";
  }
  return q + "]," + std::to_string(n) + "," + ones + "],[],0,[],[]," + zeros + "]," + halves + "]," + kinds +
         "]," + std::to_string(cap) + ",1e-9,1e-9,7]";
}

std::string solve_qp(int64_t cap, uint64_t budget, uint64_t ceiling) {
  guard::CallScope call(budget, ceiling);
  return lib::dispatch(lib::optimization::quadratic::module(), "qp_solve", "[" + box_qp(cap) + "]");
}

TEST(AdmittedCeiling, AnActiveSetSearchPastTheCeilingAnswersItsPassCapWithAFeasiblePoint) {
  const std::vector<std::string> whole = fields(solve_qp(1000, guard::kCallBudget, uint64_t{1} << 30));
  ASSERT_GT(whole.size(), 36u);
  EXPECT_EQ(whole[0], "0");
  EXPECT_EQ(whole[7], "-7.5");
  EXPECT_EQ(json::parse_float64_array(whole[36]), std::vector<double>(20, 0.5));

  constexpr uint64_t kLow = uint64_t{1} << 19;  // over ten times below the whole solve
  const std::string reply = solve_qp(1000, guard::kCallBudget, kLow);
  const std::vector<std::string> cut = fields(reply);
  ASSERT_GT(cut.size(), 36u);
  EXPECT_EQ(cut[0], std::to_string(kPassCap));
  EXPECT_EQ(cut[1], "true");   // the point is reported
  EXPECT_EQ(cut[31], "true");  // and feasible
  EXPECT_GT(std::stod(cut[7]), -7.5);  // its objective an upper bound
  EXPECT_LT(std::stoll(cut[15]), std::stoll(whole[15]));  // fewer passes
  for (double x : json::parse_float64_array(cut[36])) {
    EXPECT_GE(x, 0.0);
    EXPECT_LE(x, 0.5);
  }
  for (int run = 0; run < 3; ++run) EXPECT_EQ(solve_qp(1000, guard::kCallBudget, kLow), reply);
  // Any cap past the passes the search runs stops it at the same place.
  EXPECT_EQ(solve_qp((int64_t{1} << 31) - 1, guard::kCallBudget, kLow), reply);
}

TEST(AdmittedCeiling, AnActiveSetSearchThatConvergesAnswersTheSameWhateverItsCap) {
  // The search's work passes a budget of 2^16 steps: the size limit and the
  // cap admit it, whatever the cap, so the budget never cuts it.
  const std::string reply = solve_qp(1000, guard::kCallBudget, uint64_t{1} << 30);
  ASSERT_EQ(reply.rfind("{\"result\":{\"__corvane_struct\":\"QPSolution\",\"v\":[0,", 0), 0u) << reply.substr(0, 120);
  for (const int64_t cap : {int64_t{1000}, int64_t{1001}, int64_t{100000}, (int64_t{1} << 31) - 1})
    EXPECT_EQ(solve_qp(cap, uint64_t{1} << 16, uint64_t{1} << 30), reply) << cap;
}

// s -> c_0 -> ... -> c_{L-1} with capacity K, then K parallel edges
// c_{L-1} -> t of capacity 1: one phase of K augmenting paths of L + 1 arcs,
// each saturating its last arc, so the search steps back one arc and walks
// the whole path again. The flow is K (the parallel edges are the cut).
struct Network {
  std::vector<int64_t> tail, head;
  std::vector<double> capacity;
  int64_t n;
};

Network fan_at_the_end(int64_t length, int64_t fan) {
  Network g{{0}, {2}, {static_cast<double>(fan)}, length + 2};
  for (int64_t i = 2; i < length + 1; ++i) {
    g.tail.push_back(i);
    g.head.push_back(i + 1);
    g.capacity.push_back(static_cast<double>(fan));
  }
  for (int64_t k = 0; k < fan; ++k) {
    g.tail.push_back(length + 1);
    g.head.push_back(1);
    g.capacity.push_back(1.0);
  }
  return g;
}

TEST(AdmittedCeiling, AFlowWalkingItsPathsAgainAndAgainStopsAtItsWorkLimit) {
  const Network g = fan_at_the_end(2000, 2000);
  auto solve = [&](uint64_t budget, uint64_t ceiling) {
    guard::CallScope call(budget, ceiling);
    return flow::max_flow_dinic(g.tail, g.head, g.capacity, g.n, 0, 1);
  };
  // Its work is admitted: a budget of 2^10 steps does not cut it.
  const flow::MaxFlow whole = solve(uint64_t{1} << 10, uint64_t{1} << 30);
  ASSERT_EQ(whole.status, 0);
  EXPECT_EQ(whole.flow_value, 2000.0);
  EXPECT_EQ(whole.cut_capacity, 2000.0);
  EXPECT_EQ(whole.augmentations, 2000);

  constexpr uint64_t kLow = uint64_t{1} << 22;  // over ten times below the whole solve
  for (int run = 0; run < 3; ++run) {
    const flow::MaxFlow cut = solve(guard::kCallBudget, kLow);
    EXPECT_EQ(cut.status, kWorkLimit);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.n_nodes, g.n);
    EXPECT_EQ(cut.flow_value, 0.0);
    EXPECT_TRUE(cut.edge_flows.empty());
  }
}

}  // namespace
}  // namespace vorn::testing
