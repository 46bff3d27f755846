// Tabular evaluation of a fixed deterministic policy, from module
// reinforcement, for other builds to call directly. What callers rely on:
//   - n = the smallest of states, the policy length, the reward rows and the
//     next-state rows; [] when n < 1, or when for some s < n the action
//     policy[s] is negative or not below the length of reward row s or of
//     next-state row s, or the next state is negative or not below n
//     (checked state by state from 0).
//   - V starts as n zeros; a sweep takes s = 0 .. n-1 in order and sets
//     V[s] = std::fma(V[next], discount, reward) in place (later states see
//     the new values), tracking the largest absolute change (a NaN change
//     never counts). It stops after the first sweep with tolerance > change,
//     or after 10,000 sweeps.
//   - Sweeps charge their steps to the call's budget: a call beyond it is
//     refused with vorn::fail.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::reinforcement {

std::vector<double> policy_evaluation(const std::vector<int64_t>& policy, int64_t states,
                                      const std::vector<std::vector<double>>& rewards,
                                      const std::vector<std::vector<int64_t>>& next_states, double discount,
                                      double tolerance);

}  // namespace vorn::lib::reinforcement
