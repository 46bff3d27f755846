// The rectangular linear assignment solver: n_rows agents, n_cols tasks
// (n_rows >= n_cols), a dense row-major cost list (agent i, task j at
// i * n_cols + j) and an optional mask of allowed cells. Every task gets one
// agent, no agent takes two tasks, idle agents are allowed, and the total
// cost is minimised.
//
// What callers rely on:
// - assignment_solve_masked(cost, n_rows, n_cols, mask) solves with the mask
//   (true = the agent may take the task); assignment_solve without one.
//   Neither raises for bad data: the outcome is the `status` of the
//   Assignment record (0 ok; 1 shape, 2 a side above 2^26 or more than 2^33
//   search steps (n_cols^2 * n_rows), 3 mask length, 4 non-finite cost,
//   5 fewer agents than tasks, 6 no complete assignment over the allowed
//   cells, 9 overflow, 10..12 failed self-checks).
// - On status 0 `task_of_agent` holds each agent's task (-1 idle),
//   `agent_of_task` its inverse, `total_cost` their compensated sum, and the
//   duals certify optimality (reduced costs >= 0 on allowed cells, 0 on
//   assigned ones, agent duals <= 0 and 0 for idle agents, within 1e-9 plus
//   2^-42 times the magnitudes involved).
// - Any other status carries only the status and the two counts as passed:
//   lists empty, Bools false, both maxima -1.0, every other number 0.
// - The result is a function of the arguments only (no state, no threads);
//   ties go to the lower agent slot.
// - A reply holding n_rows agents that could not fit a reply frame (only
//   possible with no tasks) fails with vorn::fail.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::optimization::assignment {

inline constexpr int64_t kAssignOk = 0;
inline constexpr int64_t kAssignShapeInvalid = 1;
inline constexpr int64_t kAssignDimensionTooLarge = 2;
inline constexpr int64_t kAssignLengthMismatch = 3;
inline constexpr int64_t kAssignNonFiniteCost = 4;
inline constexpr int64_t kAssignFewerAgentsThanTasks = 5;
inline constexpr int64_t kAssignNoPerfectMatching = 6;
inline constexpr int64_t kAssignIndexOutOfRange = 7;
inline constexpr int64_t kAssignReusesTask = 8;
inline constexpr int64_t kAssignCostOverflow = 9;
inline constexpr int64_t kAssignIterationLimit = 10;
inline constexpr int64_t kAssignCertificateFailed = 11;
inline constexpr int64_t kAssignGreedyBeatsResult = 12;
inline constexpr int64_t kAssignNonFiniteDual = 13;

struct Assignment {
  int64_t status = 0;
  bool ok = false;
  int64_t n_rows = 0;
  int64_t n_cols = 0;
  int64_t assigned_count = 0;
  bool complete = false;
  double total_cost = 0.0;
  std::vector<int64_t> task_of_agent;
  std::vector<int64_t> agent_of_task;
  std::vector<double> agent_duals;
  std::vector<double> task_duals;
  bool certified = false;
  double max_dual_violation = -1.0;
  double max_slackness_residual = -1.0;
  bool greedy_valid = false;
  double greedy_cost = 0.0;
  double greedy_gap = 0.0;
  int64_t warm_start_matches = 0;
  int64_t augmentations = 0;
};
VORN_RECORD(Assignment, status, ok, n_rows, n_cols, assigned_count, complete, total_cost, task_of_agent,
            agent_of_task, agent_duals, task_duals, certified, max_dual_violation, max_slackness_residual,
            greedy_valid, greedy_cost, greedy_gap, warm_start_matches, augmentations)

Assignment assignment_solve(const std::vector<double>& cost, int64_t n_rows, int64_t n_cols);
Assignment assignment_solve_masked(const std::vector<double>& cost, int64_t n_rows, int64_t n_cols,
                                   const std::vector<bool>& mask);

const Module& module();

}  // namespace vorn::lib::optimization::assignment
