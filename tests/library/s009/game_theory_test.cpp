// game_theory.pareto_optimal_outcomes on long payoff lists, too long to write
// out in a case table: many ties among generated payoffs (expected from a
// brute-force comparison of every pair in NumPy), and a front of 200,000
// outcomes, more pairs than one call could compare one by one.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/expected_replies.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S009_BIN;
class GameTheory : public LibrarySuite<kWorker> {};

const std::string M = "game_theory";

// 0..40 from the top bits of a 64-bit linear congruential stream.
std::vector<uint64_t> draws(std::size_t n, uint64_t x) {
  std::vector<uint64_t> out;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    out.push_back((x >> 33) % 41);
  }
  return out;
}

std::string flags(std::size_t n, const std::set<std::size_t>& on) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += std::string(i ? "," : "") + (on.count(i) ? "true" : "false");
  return s + "]";
}

TEST_F(GameTheory, ParetoFlagsOfManyTiedPayoffs) {
  // a in 0..40, b in 0..10 by quarters: the front is two outcomes tied at
  // (39, 9.75), one at (40, 9.5) and two tied at (38, 10).
  const auto a = draws(3000, 3), b = draws(3000, 4);
  std::string pa = "[", pb = "[";
  for (std::size_t i = 0; i < a.size(); ++i) {
    pa += (i ? "," : "") + std::to_string(a[i]);
    pb += (i ? "," : "") + std::to_string(static_cast<double>(b[i]) / 4.0);
  }
  EXPECT_EQ(call(M, "pareto_optimal_outcomes", "[" + pa + "]," + pb + "]]"),
            ok(flags(3000, {56, 451, 875, 1772, 2655})));
}

TEST_F(GameTheory, ParetoFrontOfTwoHundredThousandOutcomes) {
  // (k, 999 - k) for k = i mod 1000: none above another in both, equal ones
  // dominate nothing; the last, (500, 498), is dominated by (500, 499).
  const std::size_t n = 200000;
  std::string pa = "[", pb = "[";
  for (std::size_t i = 0; i < n; ++i) {
    pa += std::to_string(i % 1000) + ",";
    pb += std::to_string(999 - i % 1000) + ",";
  }
  pa += "500]";
  pb += "498]";
  std::set<std::size_t> front;
  for (std::size_t i = 0; i < n; ++i) front.insert(i);
  EXPECT_EQ(call(M, "pareto_optimal_outcomes", "[" + pa + "," + pb + "]"), ok(flags(n + 1, front)));
}

}  // namespace
}  // namespace vorn::testing
