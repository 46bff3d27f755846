// The bandit selectors of ab_testing against independent references: a
// fresh worker's process-wide stream is Random123's Philox-4x32-10 at key 0
// from counter 0 (a uniform from two words), so epsilon_greedy_select's
// answers and draw counts follow from that generator alone: one uniform to
// decide, a second one (trunc(u n), at most n - 1) when it explores, none
// without arms or with a short count list. Exploitation and UCB1 over
// generated inputs are checked against the rules restated here.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/random123_draws.h"
#include "support/reference.h"
#include "support/shared_worker.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S000_BIN;

class Bandits : public FreshWorker<kWorker> {
 protected:
  static std::string call(const std::string& function, const std::string& args) {
    return ask(R"({"type":"library_execute","module":"ab_testing","function":")" + function + R"(","args":)" +
               args + "}");
  }
  static int64_t arm(const std::string& function, const std::string& args) {
    const std::vector<double> v = reply_numbers(call(function, args));
    return v.size() == 1 ? static_cast<int64_t>(v[0]) : -1;
  }
};

std::string list_text(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

#ifdef VORN_HAVE_RANDOM123
// 1000 arms, each pulled once; arm 777 has the best mean.
std::string thousand_arms() {
  std::vector<double> rewards(1000, 0.5);
  rewards[777] = 0.75;
  return "[" + json_list(rewards) + "," + list_text(std::vector<int64_t>(1000, 1));
}
#endif

// The two-proportion z-test's p-value 2 (1 - Phi(|z|)) as the tail erfc(|z|
// / sqrt 2): within 1e-9 relative of 2 scipy.stats.norm.sf(|z|) for |z| from
// about 3 to 37 (tails 1e-3 to 1e-300), z from the same pooled formula in
// doubles. The Abramowitz-Stegun form was 7.5e-8 off absolutely and 0.0 from
// |z| of about 8.3 on.
TEST_F(Bandits, ZTestTailsAgainstScipy) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  const int64_t trials = 1000000;
  std::vector<int64_t> successes;
  for (int64_t k = 2000; k <= 26000; k += 1000) successes.push_back(500000 + k);
  std::string script = "import math\nfrom scipy.stats import norm\n";
  for (int64_t sa : successes) {
    script += "pooled = " + std::to_string(sa + 500000) + " / " + std::to_string(2 * trials) + "\n";
    script += "se = math.sqrt(pooled * (1 - pooled) * (1 / " + std::to_string(trials) + " + 1 / " +
              std::to_string(trials) + "))\n";
    script += "z = (" + std::to_string(sa) + " / " + std::to_string(trials) + " - 500000 / " +
              std::to_string(trials) + ") / se\n";
    script += "print(repr(z), repr(2 * norm.sf(abs(z))))\n";
  }
  const std::vector<double> ref = python_numbers(script, "ab_z_tails");
  ASSERT_EQ(ref.size(), 2 * successes.size());
  for (std::size_t i = 0; i < successes.size(); ++i) {
    const std::string args = "[" + std::to_string(successes[i]) + "," + std::to_string(trials) + ",500000," +
                             std::to_string(trials) + "]";
    const std::vector<double> got = reply_numbers(call("z_test_proportions", args));
    ASSERT_EQ(got.size(), 2u) << args;
    EXPECT_NEAR(got[0], ref[2 * i], 1e-13 * ref[2 * i]) << args;
    if (ref[2 * i + 1] >= 1e-300) {
      EXPECT_NEAR(got[1], ref[2 * i + 1], 1e-9 * ref[2 * i + 1]) << args;
    }
  }
}

TEST_F(Bandits, EpsilonGreedyFollowsTheProcessStream) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  ProcessStream s;
  const std::string arms = thousand_arms();
  int explored = 0;
  for (int i = 0; i < 40; ++i) {
    const bool explore = 0.5 > s.uniform();
    const int64_t expected = explore ? s.index_below(1000) : 777;
    explored += explore ? 1 : 0;
    EXPECT_EQ(arm("epsilon_greedy_select", arms + ",0.5]"), expected) << "call " << i;
  }
  EXPECT_GT(explored, 5);
  EXPECT_LT(explored, 35);
#endif
}

TEST_F(Bandits, FirstAnswersOfAFreshWorker) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  // Philox-4x32-10's first uniforms at key 0 are 0.3990..., 0.7357...,
  // 0.9722..., 0.6939..., 0.0194..., 0.1409...: with epsilon 0.5 the first
  // call explores (arm 735), the next two exploit, the fourth explores again.
  ProcessStream s;
  const std::vector<double> u = {s.uniform(), s.uniform(), s.uniform(), s.uniform(), s.uniform(), s.uniform()};
  EXPECT_NEAR(u[0], 0.3990464708489645, 1e-15);
  EXPECT_NEAR(u[1], 0.7357127844834425, 1e-15);
  EXPECT_NEAR(u[5], 0.14094660740153553, 1e-15);
  const std::string arms = thousand_arms();
  for (int64_t expected : {735, 777, 777, 140})
    EXPECT_EQ(arm("epsilon_greedy_select", arms + ",0.5]"), expected);
#endif
}

TEST_F(Bandits, DrawCounts) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  ProcessStream s;
  // No arms (no arm, -1), or a count list shorter than the rewards (refused): no draw at all.
  EXPECT_EQ(arm("epsilon_greedy_select", "[[],[],1]"), -1);
  EXPECT_NE(call("epsilon_greedy_select", "[[1,2,3],[1,1],1]").find("vorn_library_execution_failed"), std::string::npos);
  // epsilon <= 0 never explores but draws once.
  EXPECT_EQ(arm("epsilon_greedy_select", "[[1,5,2],[1,1,1],0]"), 1);
  EXPECT_EQ(arm("epsilon_greedy_select", "[[1,5,2],[1,1,1],-2]"), 1);
  s.skip(2);
  // epsilon 1 always explores (every uniform is below 1): two draws each.
  for (int n : {1, 7, 1000, 3}) {
    std::vector<double> rewards(static_cast<std::size_t>(n), 1.0);
    const std::string args = "[" + json_list(rewards) + "," + list_text(std::vector<int64_t>(rewards.size(), 1)) + ",1]";
    s.skip(1);
    EXPECT_EQ(arm("epsilon_greedy_select", args), s.index_below(n)) << n << " arms";
  }
  // ucb1_select draws nothing.
  EXPECT_EQ(arm("ucb1_select", "[[1,2],[1,1],4]"), 1);
  s.skip(1);
  const int64_t expected = s.index_below(2);
  EXPECT_EQ(arm("epsilon_greedy_select", "[[1,2],[1,1],1]"), expected);
#endif
}

// Exploitation (epsilon 0) and UCB1 with a total of 1 (a zero exploration
// term) both answer the first arm with the largest mean; unpulled arms score
// 1e18 in the first and are chosen outright by the second.
TEST_F(Bandits, BestMeanWinsOverGeneratedArms) {
  std::mt19937_64 rng(4107);
  for (int trial = 0; trial < 200; ++trial) {
    const std::size_t n = 1 + rng() % 12;
    std::vector<double> rewards(n);
    std::vector<int64_t> counts(n);
    for (std::size_t i = 0; i < n; ++i) {
      counts[i] = static_cast<int64_t>(rng() % 4);  // ties in the means are common
      rewards[i] = static_cast<double>(rng() % 5);
    }
    int64_t greedy = 0, first_unpulled = -1;
    double best = -1e18;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = counts[i] > 0 ? rewards[i] / static_cast<double>(counts[i]) : 1e18;
      if (v > best) {
        best = v;
        greedy = static_cast<int64_t>(i);
      }
      if (counts[i] == 0 && first_unpulled < 0) first_unpulled = static_cast<int64_t>(i);
    }
    const std::string lists = "[" + json_list(rewards) + "," + list_text(counts);
    EXPECT_EQ(arm("epsilon_greedy_select", lists + ",0]"), greedy) << lists;
    EXPECT_EQ(arm("ucb1_select", lists + ",1]"), first_unpulled >= 0 ? first_unpulled : greedy) << lists;
  }
}

}  // namespace
}  // namespace vorn::testing
