// Module reinforcement: tabular Q-learning, SARSA, value iteration and policy
// evaluation on small deterministic decision processes given as a reward
// table and a next-state table.
//
// The process has S = states states, the first S rows of both tables (a
// table with fewer rows is refused), and shrinks to A actions (the action
// count and every used row); a negative state or action count is refused. A
// used next state outside 0 .. S-1 answers []. Episodes start in
// state 0 and end on entering S-1 or after 10 S steps; more than 10,000
// episodes are refused (not cut to 10,000), and at most 10,000 sweeps run,
// each step or sweep paid as it begins.
//
// Exploration draws from the process-wide random state (one uniform per
// decision on a non-empty row, two when exploring), which is shared by the
// whole worker and is not fit for secrets.
#include "library/reinforcement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/huge_pages.h"
#include "core/numtext.h"
#include "core/random_state.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::lib::reinforcement {

using Table = std::vector<std::vector<double>>;
using NextTable = std::vector<std::vector<int64_t>>;

namespace {

constexpr int64_t kMaxEpisodes = 10000;
constexpr int kMaxSweeps = 10000;

// Index of the first strictly largest of n values; 0 for fewer than two.
std::size_t greedy(const double* v, std::size_t n) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < n; ++i)
    if (v[i] > v[best]) best = i;
  return best;
}

std::size_t greedy(const std::vector<double>& v) { return greedy(v.data(), v.size()); }

// epsilon_greedy_action over n >= 1 values. A draw of the process-wide
// stream costs a formula (measured 12 ns), paid as it is drawn.
std::size_t decide(const double* values, std::size_t n, double epsilon) {
  guard::charge(guard::kFormula);
  const double u = random::random_uniform();
  if (epsilon > u) {
    guard::charge(guard::kFormula);
    const double k = static_cast<double>(n);
    const double i = std::trunc(random::random_uniform() * k);
    return i < k ? static_cast<std::size_t>(i) : n - 1;
  }
  return greedy(values, n);
}

// A larger change replaces the sweep's change only when strictly greater.
void track(double& delta, double change) {
  if (change > delta) delta = change;
}

struct Process {
  std::size_t states = 0;
  std::size_t actions = 0;
};

// A table with fewer rows than the states it must cover.
void require_rows(const char* name, std::size_t rows, int64_t states) {
  if (static_cast<uint64_t>(states) > rows)
    fail(std::string(name) + " has " + num::format_int(static_cast<int64_t>(rows)) + (rows == 1 ? " row" : " rows") +
         ", fewer than states = " + num::format_int(states));
}

// The effective S x A, or 0 x 0 when the process is empty or a used next
// state is invalid. A negative state or action count, or a table with fewer
// rows than states, is refused.
Process prepare(int64_t states, int64_t actions, const Table& rewards, const NextTable& next) {
  argument_checks::require_count("states", states);
  argument_checks::require_count("actions", actions);
  if (states < 1 || actions < 1) return {};
  require_rows("rewards", rewards.size(), states);
  require_rows("next", next.size(), states);
  const std::size_t s = static_cast<std::size_t>(states);
  uint64_t a = static_cast<uint64_t>(actions);
  for (std::size_t i = 0; i < s; ++i) a = std::min({a, uint64_t{rewards[i].size()}, uint64_t{next[i].size()}});
  if (a < 1) return {};
  for (std::size_t i = 0; i < s; ++i)
    for (std::size_t j = 0; j < a; ++j)
      if (static_cast<uint64_t>(next[i][j]) >= s) return {};
  return {s, static_cast<std::size_t>(a)};
}

// Steps of one backup that reads the value of one of n states: a short
// formula while the values stay in cache, a formula's worth once they do
// not (measured: ~3 ns a backup up to 2^18 states, ~11 ns at 2^21).
uint64_t backup_steps(std::size_t n) { return n <= (std::size_t{1} << 18) ? guard::kFewOps : guard::kFormula; }

// Shared run of q_learning (sarsa = false) and sarsa, on flat copies of the
// tables (S x A values each, no more than the value table the call holds
// anyway). A step pays its two row scans as it begins, its draws as they are
// drawn and, once it knows the state it enters, that state's rows by the
// cache they sit in: the one holding a line of each copy for every state
// entered since this one was last (all of the copies for a first entry).
// Measured on random walks over 2^10 to 2^20 states and on loops through 300
// to 300,000 of 2^20: 15 to 35 ns a step while those lines fit 256 KiB, 40 to
// 80 up to 4 MiB, 60 to 155 up to 8 MiB and 100 to 320 beyond.
Table td_control(bool on_policy, int64_t states, int64_t actions, const Table& rewards, const NextTable& next,
                 double alpha, double gamma, double epsilon, int64_t episodes) {
  const Process p = prepare(states, actions, rewards, next);
  if (p.states == 0) return {};
  // A table after fewer episodes than asked would pass for the one asked.
  if (episodes > kMaxEpisodes) fail("episodes past 10,000");
  const std::size_t S = p.states, A = p.actions;
  guard::check_allocation(guard::saturating_product(S, A), sizeof(double));
  // On huge pages where the kernel allows: a walk over many states then
  // misses the cache, not the address translations too.
  std::vector<double> q;
  huge_pages::assign_zeros(q, S * A);
  if (episodes > 0) {
    std::vector<double> reward;
    std::vector<std::size_t> to;
    huge_pages::assign_zeros(reward, S * A);
    huge_pages::assign_zeros(to, S * A);
    for (std::size_t i = 0; i < S; ++i)
      for (std::size_t j = 0; j < A; ++j) {
        reward[i * A + j] = rewards[i][j];
        to[i * A + j] = static_cast<std::size_t>(next[i][j]);
      }
    std::vector<uint64_t> entered;  // the step at which each state was last entered
    huge_pages::assign_zeros(entered, S);
    uint64_t clock = S;
    const uint64_t copies = S * (3 * A + 1) * sizeof(double);
    auto enter = [&](std::size_t s2) {
      // Its moves come while the step reads its values.
      __builtin_prefetch(&to[s2 * A]);
      __builtin_prefetch(&reward[s2 * A]);
      const uint64_t bytes = std::min((++clock - entered[s2]) * 256, copies);
      guard::charge(bytes <= (uint64_t{1} << 18)   ? 0
                    : bytes <= (uint64_t{1} << 22) ? guard::kFormula
                    : bytes <= (uint64_t{1} << 23) ? guard::kElementary
                                                   : guard::kScattered);
      entered[s2] = clock;
    };
    const int64_t runs = episodes;
    const std::size_t terminal = S - 1;
    const uint64_t max_steps = uint64_t{10} * S;
    // Its own work besides the draws and the rows' cache: ~7 ns and ~1.5 ns
    // an action (measured in a cached self-loop, 21 ns a step at A = 1).
    const uint64_t step_steps = 2 * guard::kFewOps + 2 * A * guard::kOp;
    // An episode pays a decision's worth as it begins, its draws apart.
    for ([[maybe_unused]] int64_t e : guard::passes(runs, 2 * guard::kFewOps + A * guard::kOp)) {
      std::size_t s = 0;
      if (!on_policy) {
        if (S < 2) continue;
        for ([[maybe_unused]] uint64_t step : guard::passes(max_steps, step_steps)) {
          const std::size_t a = decide(&q[s * A], A, epsilon);
          const std::size_t s2 = to[s * A + a];
          enter(s2);
          const double* row2 = &q[s2 * A];
          const double target = rt::fma(row2[greedy(row2, A)], gamma, reward[s * A + a]);
          double& v = q[s * A + a];
          v = rt::fma(target - v, alpha, v);
          if (s2 == terminal) break;
          s = s2;
        }
      } else {
        std::size_t a = decide(&q[0], A, epsilon);
        if (S < 2) continue;
        for ([[maybe_unused]] uint64_t step : guard::passes(max_steps, step_steps)) {
          const std::size_t s2 = to[s * A + a];
          enter(s2);
          const std::size_t a2 = decide(&q[s2 * A], A, epsilon);
          const double target = rt::fma(gamma, q[s2 * A + a2], reward[s * A + a]);
          double& v = q[s * A + a];
          v = rt::fma(target - v, alpha, v);
          if (s2 == terminal) break;
          s = s2;
          a = a2;
        }
      }
    }
  }
  Table out(S);
  for (std::size_t i = 0; i < S; ++i)
    out[i].assign(q.begin() + static_cast<std::ptrdiff_t>(i * A), q.begin() + static_cast<std::ptrdiff_t>((i + 1) * A));
  return out;
}

}  // namespace

// Chooses an action epsilon-greedily: with probability epsilon a uniformly random action, otherwise
// the first action of largest value. It draws one uniform (two when exploring) from the
// process-wide random stream, which no seed reaches. An empty list answers 0.
// Returns: the 0-based action index.
int64_t epsilon_greedy_action(const std::vector<double>& values, double epsilon) {
  return values.empty() ? 0 : static_cast<int64_t>(decide(values.data(), values.size(), epsilon));
}

// Tabular Q-learning (off-policy, max over the next state's actions) on a deterministic process
// given as rewards[s][a] and next[s][a] (0-based next states), epsilon-greedy exploration from the
// process-wide random stream (no seed reaches it). Episodes start in state 0 and end on entering
// state S - 1 or after 10 S steps. The process has the S = states first rows of rewards and next
// and shrinks to the A actions every used row covers; a negative states or actions, or rewards or
// next with fewer rows than states, is refused, and an empty process or a used next state outside
// 0 .. S - 1 answers []. Otherwise more than 10,000 episodes are refused (the generic failure)
// rather than run as 10,000.
// Returns: the learned Q table, one row of A action values per state (S rows), all zeros when
// episodes <= 0.
Table q_learning(int64_t states, int64_t actions, const Table& rewards, const NextTable& next, double alpha,
                 double gamma, double epsilon, int64_t episodes) {
  return td_control(false, states, actions, rewards, next, alpha, gamma, epsilon, episodes);
}

// Tabular SARSA (on-policy: the target uses the next action actually chosen) on a deterministic
// process given as rewards[s][a] and next[s][a] (0-based next states), epsilon-greedy from the
// process-wide random stream (no seed reaches it). Episodes start in state 0 and end on entering
// state S - 1 or after 10 S steps. The process has the S = states first rows of rewards and next
// and shrinks to the A actions every used row covers; a negative states or actions, or rewards or
// next with fewer rows than states, is refused, and an empty process or a used next state outside
// 0 .. S - 1 answers []. Otherwise more than 10,000 episodes are refused (the generic failure)
// rather than run as 10,000.
// Returns: the learned Q table, one row of A action values per state (S rows), all zeros when
// episodes <= 0.
Table sarsa(int64_t states, int64_t actions, const Table& rewards, const NextTable& next, double alpha, double gamma,
            double epsilon, int64_t episodes) {
  return td_control(true, states, actions, rewards, next, alpha, gamma, epsilon, episodes);
}

// Value iteration on a deterministic process given as rewards[s][a] and next[s][a] (0-based next
// states): in-place sweeps V(s) = max_a (r(s, a) + gamma V(next(s, a))) from V = 0 until the
// largest change of a sweep falls below theta, or 10,000 sweeps. The process has the S = states
// first rows of rewards and next and shrinks to the A actions every used row covers; a negative
// states or actions, or rewards or next with fewer rows than states, is refused (the generic
// failure), and an empty process or a used next state outside 0 .. S - 1 answers [].
// Returns: the state values V, one per state (S entries).
std::vector<double> value_iteration(int64_t states, int64_t actions, const Table& rewards, const NextTable& next,
                                    double gamma, double theta) {
  const Process p = prepare(states, actions, rewards, next);
  if (p.states == 0) return {};
  std::vector<double> v(p.states, 0.0);
  const uint64_t sweep_steps =
      guard::saturating_product(guard::saturating_product(p.states, p.actions), backup_steps(p.states));
  for ([[maybe_unused]] int sweep : guard::passes(kMaxSweeps, sweep_steps)) {
    double delta = 0.0;
    for (std::size_t s = 0; s < p.states; ++s) {
      double best = rt::fma(v[static_cast<std::size_t>(next[s][0])], gamma, rewards[s][0]);
      for (std::size_t a = 1; a < p.actions; ++a) {
        const double c = rt::fma(v[static_cast<std::size_t>(next[s][a])], gamma, rewards[s][a]);
        if (c > best) best = c;
      }
      track(delta, std::fabs(best - v[s]));
      v[s] = best;
    }
    if (theta > delta) break;
  }
  return v;
}

// Iterative evaluation of a deterministic policy (policy[s] the 0-based action taken in state s) on
// a process given as rewards[s][a] and next[s][a]: in-place sweeps V(s) = r(s, pi(s)) + gamma
// V(next(s, pi(s))) from V = 0 until the largest change falls below theta, or 10,000 sweeps. Uses
// the first n = min(states, lengths of policy, rewards, next) states; states = 0, an action out of
// its row or a next state outside 0 .. n - 1 answers [], and a negative states is refused with the
// generic failure.
// Returns: the state values V, one per state (n entries).
std::vector<double> policy_evaluation(const std::vector<int64_t>& policy, int64_t states, const Table& rewards,
                                      const NextTable& next, double gamma, double theta) {
  argument_checks::require_count("states", states);
  if (states < 1) return {};
  const std::size_t n = std::min(
      {static_cast<uint64_t>(states), uint64_t{policy.size()}, uint64_t{rewards.size()}, uint64_t{next.size()}});
  if (n < 1) return {};
  // The policy's reward and next state of every state, gathered once.
  std::vector<double> reward(n);
  std::vector<std::size_t> to(n);
  for (std::size_t s = 0; s < n; ++s) {
    const int64_t a = policy[s];
    if (a < 0 || static_cast<uint64_t>(a) >= rewards[s].size() || static_cast<uint64_t>(a) >= next[s].size()) return {};
    const int64_t t = next[s][static_cast<std::size_t>(a)];
    if (t < 0 || static_cast<uint64_t>(t) >= n) return {};
    reward[s] = rewards[s][static_cast<std::size_t>(a)];
    to[s] = static_cast<std::size_t>(t);
  }
  std::vector<double> v(n, 0.0);
  for ([[maybe_unused]] int sweep : guard::passes(kMaxSweeps, n * backup_steps(n))) {
    double delta = 0.0;
    for (std::size_t s = 0; s < n; ++s) {
      const double value = rt::fma(v[to[s]], gamma, reward[s]);
      track(delta, std::fabs(value - v[s]));
      v[s] = value;
    }
    if (theta > delta) break;
  }
  return v;
}

// The greedy policy of a Q table (one row of action values per state): per row the index of the
// first largest value (0 for an empty row).
// Returns: one 0-based action index per state, in row order.
std::vector<int64_t> policy_from_q(const Table& q) {
  std::vector<int64_t> out;
  out.reserve(q.size());
  for (const auto& row : q) out.push_back(static_cast<int64_t>(greedy(row)));
  return out;
}

// The temporal-difference error delta = r + gamma * V(s') - V(s).
// Returns: the TD error.
double td_error(double r, double gamma, double next_value, double value) {
  return rt::fma(gamma, next_value, r) - value;
}

// The discounted return sum_t gamma^t r_t of a reward sequence, first reward undiscounted. An empty
// list answers 0.0.
// Returns: the return.
double discounted_return(const std::vector<double>& rewards, double gamma) {
  double g = 0.0, w = 1.0;
  for (double r : rewards) {
    g = rt::fma(w, r, g);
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
