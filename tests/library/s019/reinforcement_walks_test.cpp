// q_learning and sarsa walking a process too large for the cache: a walk
// that would run for many seconds is refused with the generic failure, and
// the worker answers the next call as before.
#include <cstdint>
#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S019_BIN;
class ReinforcementWalks : public LibrarySuite<kWorker> {};

// The arguments before alpha: n states of two actions with rewards 0 and 1,
// moving to states scattered over the table, never to the terminal n - 1.
std::string scattered_process(uint64_t n) {
  std::string rewards = "[", next = "[";
  for (uint64_t s = 0; s < n; ++s) {
    rewards += s ? ",[0,1]" : "[0,1]";
    next += (s ? ",[" : "[") + std::to_string((s * 40503 + 1) % (n - 1)) + "," +
            std::to_string((s * 69069 + 7) % (n - 1)) + "]";
  }
  return std::to_string(n) + ",2," + rewards + "]," + next + "]";
}

TEST_F(ReinforcementWalks, AWalkOutOfCacheBeyondTheBudgetIsRefused) {
  // Exploring every step over 2^19 states (29 MB of tables): five episodes
  // of 10 n steps, 26 million steps that each miss the cache, several times
  // the budget's seconds of work.
  const std::string process = scattered_process(uint64_t{1} << 19);
  for (const char* function : {"q_learning", "sarsa"})
    EXPECT_EQ(call("reinforcement", function, "[" + process + ",0.5,0.9,1.0,5]"),
              generic("reinforcement", function));

  // One step from state 0 into the terminal state 1 with reward 1:
  // Q(0,0) = 0 + 0.5 (1 + 0.9 max Q(1) - 0) = 0.5.
  EXPECT_EQ(call("reinforcement", "q_learning", "[2,1,[[1],[0]],[[1],[1]],0.5,0.9,0,1]"),
            R"({"result":[[0.5],[0.0]]})");
}

}  // namespace
}  // namespace vorn::testing
