// Module reinforcement: tabular Q-learning, SARSA, value iteration and policy
// evaluation on small deterministic decision processes given as a reward
// table and a next-state table.
//
// The process shrinks to what every input covers: S states (the state count
// and the rows of both tables) and A actions (the action count and every
// used row). A used next state outside 0 .. S-1 answers []. Episodes start in
// state 0 and end on entering S-1 or after 10 S steps; at most 10,000
// episodes or sweeps run, and their steps count against the work budget.
//
// Exploration draws from the process-wide random state (one uniform per
// decision on a non-empty row, two when exploring), which is shared by the
// whole worker and is not fit for secrets.
#include "library/reinforcement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/random_state.h"
#include "core/work_meter.h"

namespace vorn::lib::reinforcement {

using Table = std::vector<std::vector<double>>;
using NextTable = std::vector<std::vector<int64_t>>;

int64_t epsilon_greedy_action(const std::vector<double>& values, double epsilon);

namespace {

constexpr int64_t kMaxEpisodes = 10000;
constexpr int kMaxSweeps = 10000;

// Index of the first strictly largest value; 0 for fewer than two values.
std::size_t greedy(const std::vector<double>& v) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < v.size(); ++i)
    if (v[i] > v[best]) best = i;
  return best;
}

double largest(const std::vector<double>& v) { return v[greedy(v)]; }

// A larger change replaces the sweep's change only when strictly greater.
void track(double& delta, double change) {
  if (change > delta) delta = change;
}

struct Process {
  std::size_t states = 0;
  std::size_t actions = 0;
};

// The effective S x A, or 0 x 0 when the process is empty or a used next
// state is invalid.
Process prepare(int64_t states, int64_t actions, const Table& rewards, const NextTable& next) {
  if (states < 1 || actions < 1) return {};
  const std::size_t s = std::min(
      {static_cast<uint64_t>(states), static_cast<uint64_t>(rewards.size()), static_cast<uint64_t>(next.size())});
  if (s < 1) return {};
  uint64_t a = static_cast<uint64_t>(actions);
  for (std::size_t i = 0; i < s; ++i) a = std::min({a, uint64_t{rewards[i].size()}, uint64_t{next[i].size()}});
  if (a < 1) return {};
  for (std::size_t i = 0; i < s; ++i)
    for (std::size_t j = 0; j < a; ++j)
      if (static_cast<uint64_t>(next[i][j]) >= s) return {};
  return {s, static_cast<std::size_t>(a)};
}

Table zero_table(const Process& p) {
  guard::check_allocation(guard::saturating_product(p.states, p.actions), sizeof(double));
  return Table(p.states, std::vector<double>(p.actions, 0.0));
}

// Shared run of q_learning (sarsa = false) and sarsa.
Table td_control(bool on_policy, int64_t states, int64_t actions, const Table& rewards, const NextTable& next,
                 double alpha, double gamma, double epsilon, int64_t episodes) {
  const Process p = prepare(states, actions, rewards, next);
  if (p.states == 0) return {};
  Table q = zero_table(p);
  if (episodes <= 0) return q;
  const int64_t runs = std::min(episodes, kMaxEpisodes);
  const std::size_t terminal = p.states - 1;
  const uint64_t max_steps = uint64_t{10} * p.states;
  for (int64_t e = 0; e < runs; ++e) {
    if (!on_policy) {
      if (p.states < 2) continue;
      std::size_t s = 0;
      for (uint64_t steps = 0;;) {
        guard::charge(p.actions + 1);
        const auto a = static_cast<std::size_t>(epsilon_greedy_action(q[s], epsilon));
        const double r = rewards[s][a];
        const auto s2 = static_cast<std::size_t>(next[s][a]);
        const double target = std::fma(largest(q[s2]), gamma, r);
        q[s][a] = std::fma(target - q[s][a], alpha, q[s][a]);
        if (s2 == terminal || ++steps >= max_steps) break;
        s = s2;
      }
    } else {
      auto a = static_cast<std::size_t>(epsilon_greedy_action(q[0], epsilon));
      guard::charge(p.actions + 1);
      if (p.states < 2) continue;
      std::size_t s = 0;
      for (uint64_t step = 1;; ++step) {
        guard::charge(p.actions + 1);
        const double r = rewards[s][a];
        const auto s2 = static_cast<std::size_t>(next[s][a]);
        const auto a2 = static_cast<std::size_t>(epsilon_greedy_action(q[s2], epsilon));
        const double target = std::fma(gamma, q[s2][a2], r);
        q[s][a] = std::fma(target - q[s][a], alpha, q[s][a]);
        if (s2 == terminal || step >= max_steps) break;
        s = s2;
        a = a2;
      }
    }
  }
  return q;
}

}  // namespace

int64_t epsilon_greedy_action(const std::vector<double>& values, double epsilon) {
  if (values.empty()) return 0;
  const double u = random::random_uniform();
  if (epsilon > u) {
    const double n = static_cast<double>(values.size());
    const double i = std::trunc(random::random_uniform() * n);
    return i < n ? static_cast<int64_t>(i) : static_cast<int64_t>(values.size()) - 1;
  }
  return static_cast<int64_t>(greedy(values));
}

Table q_learning(int64_t states, int64_t actions, const Table& rewards, const NextTable& next, double alpha,
                 double gamma, double epsilon, int64_t episodes) {
  return td_control(false, states, actions, rewards, next, alpha, gamma, epsilon, episodes);
}

Table sarsa(int64_t states, int64_t actions, const Table& rewards, const NextTable& next, double alpha, double gamma,
            double epsilon, int64_t episodes) {
  return td_control(true, states, actions, rewards, next, alpha, gamma, epsilon, episodes);
}

std::vector<double> value_iteration(int64_t states, int64_t actions, const Table& rewards, const NextTable& next,
                                    double gamma, double theta) {
  const Process p = prepare(states, actions, rewards, next);
  if (p.states == 0) return {};
  std::vector<double> v(p.states, 0.0);
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    guard::charge(p.states, p.actions);
    double delta = 0.0;
    for (std::size_t s = 0; s < p.states; ++s) {
      double best = std::fma(v[static_cast<std::size_t>(next[s][0])], gamma, rewards[s][0]);
      for (std::size_t a = 1; a < p.actions; ++a) {
        const double c = std::fma(v[static_cast<std::size_t>(next[s][a])], gamma, rewards[s][a]);
        if (c > best) best = c;
      }
      track(delta, std::fabs(best - v[s]));
      v[s] = best;
    }
    if (theta > delta) break;
  }
  return v;
}

std::vector<double> policy_evaluation(const std::vector<int64_t>& policy, int64_t states, const Table& rewards,
                                      const NextTable& next, double gamma, double theta) {
  if (states < 1) return {};
  const std::size_t n = std::min(
      {static_cast<uint64_t>(states), uint64_t{policy.size()}, uint64_t{rewards.size()}, uint64_t{next.size()}});
  if (n < 1) return {};
  for (std::size_t s = 0; s < n; ++s) {
    const int64_t a = policy[s];
    if (a < 0 || static_cast<uint64_t>(a) >= rewards[s].size() || static_cast<uint64_t>(a) >= next[s].size()) return {};
    const int64_t to = next[s][static_cast<std::size_t>(a)];
    if (to < 0 || static_cast<uint64_t>(to) >= n) return {};
  }
  std::vector<double> v(n, 0.0);
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    guard::charge(n);
    double delta = 0.0;
    for (std::size_t s = 0; s < n; ++s) {
      const auto a = static_cast<std::size_t>(policy[s]);
      const double value = std::fma(v[static_cast<std::size_t>(next[s][a])], gamma, rewards[s][a]);
      track(delta, std::fabs(value - v[s]));
      v[s] = value;
    }
    if (theta > delta) break;
  }
  return v;
}

std::vector<int64_t> policy_from_q(const Table& q) {
  std::vector<int64_t> out;
  out.reserve(q.size());
  for (const auto& row : q) out.push_back(static_cast<int64_t>(greedy(row)));
  return out;
}

double td_error(double r, double gamma, double next_value, double value) {
  return std::fma(gamma, next_value, r) - value;
}

double discounted_return(const std::vector<double>& rewards, double gamma) {
  double g = 0.0, w = 1.0;
  for (double r : rewards) {
    g = std::fma(w, r, g);
    w = gamma * w;
  }
  return g;
}

const Module& module() {
  static const Module m{"reinforcement",
                        {
                            fn("epsilon_greedy_action", &epsilon_greedy_action),
                            fn("q_learning", &q_learning),
                            fn("sarsa", &sarsa),
                            fn("value_iteration", &value_iteration),
                            fn("policy_from_q", &policy_from_q),
                            fn("policy_evaluation", &policy_evaluation),
                            fn("td_error", &td_error),
                            fn("discounted_return", &discounted_return),
                        }};
  return m;
}

}  // namespace vorn::lib::reinforcement
