// Library loops charged whole before they run, whose length one scalar
// argument sets: each within the budget and seconds of CPU in a Release
// build, refused by a backstop of 200 ms while they run, and a short call
// right after answers as its case rows pin it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/work_meter.h"
#include "support/expected_replies.h"
#include "support/test_client.h"

namespace vorn::testing {
namespace {

struct ScalarLoop {
  const char* binary;
  std::string module, function, args;   // the long call
  std::string small_args, small_reply;  // a short call right after
};

std::string with_backstop(const char* ms, const std::string& binary) {
  ::setenv("VORN_CPU_BACKSTOP_MS", ms, 1);
  return binary;
}

// n points [0.5,0.5], as the one argument of a call.
std::string points(int n) {
  std::string s = "[[[0.5,0.5]";
  for (int i = 1; i < n; ++i) s += ",[0.5,0.5]";
  return s + "]]";
}

// The sanitizers' builds scale the setting by 16 and run slower: there a
// lower setting still refuses every loop below while it runs.
#ifdef VORN_SANITIZED_BUILD
constexpr uint64_t kBackstopMs = 50;
#else
constexpr uint64_t kBackstopMs = 200;
#endif

TEST(BackstopLooks, LoopsChargedWholeAreRefusedAsTheyRun) {
  const ScalarLoop loops[] = {
      // 2,000,000,000 logarithms summed, about 2.3 s.
      {WORKER_S011_BIN, "hypothesis", "fisher_exact_2x2", "[500000000,500000000,500000000,500000000]", "[10,2,3,15]",
       ok("0.00044969996161824317")},
      // 3.6e9 node updates of a 60,000-step tree, about 1.9 s.
      {WORKER_S016_BIN, "option_pricing", "binomial_tree_call", "[100,100,1,0.05,0.2,60000]",
       "[42,40,0.5,0.1,0.2,200]", ok("4.761357077161924")},
      // 260,000,000 samples of two draws, about 3 s.
      {WORKER_S022_BIN, "stochastic", "monte_carlo_pi", "[260000000]", "[0]",
       generic("stochastic", "monte_carlo_pi", "samples must be at least 1")},
      // 260,000,000 walks of one step each, about 3.5 s.
      {WORKER_S022_BIN, "stochastic", "first_passage_time", "[260000000,0.5]", "[10,0]", ok("0.0")},
      // A transient of 1,000,000,000 map steps, about 4 s.
      {WORKER_S002_BIN, "chaos", "bifurcation_diagram", "[3.5,3.6,1,1000000000,1]", "[2.5,3.5,3,1,1]",
       ok("[[2.5,0.625],[3.0,0.75],[3.5,0.875]]")},
      // 260,000,000 rounds of one uniform each, about 4 s; three draws
      // from ten items, all successes, answer 3 whatever the draws.
      {WORKER_S006_BIN, "distributions", "sample_hypergeometric", "[260000000,130000000,260000000]", "[10,10,3]",
       ok("3.0")},
      // 900,000,000 pairs of 30,000 points, about 0.9 s.
      {WORKER_S020_BIN, "sampling", "discrepancy_l2_star", points(30000), "[[[0.5,0.5]]]", ok("0.2825970826302195")},
      // 20 passes over an emission table of 16,000,000 cells, about 2.3 s.
      {WORKER_S010_BIN, "hmm", "hmm_baum_welch", "[[0,1,1,0,2,2,1,0],2,8000000,20,0]", "[[0,1,1,0,2,2,1,0],2,3,5,0]",
       ok(R"({"__corvane_struct":"HMMModel","v":[[[0.5083254467272472,0.49167455327275283],[0.5079950913688985,0.49200490863110163]],[[0.3382037782595144,0.41988695691875877,0.2419092648217269],[0.4107954904386673,0.3313338146905868,0.2578706948707459]],[0.3877444935924062,0.6122555064075935],[-8.822125465754045,-8.661544799911285,-8.656651027667584,-8.653051086755546,-8.647047041875739,-8.63450316613535]]})")},
  };
  for (const ScalarLoop& c : loops) {
    WorkerProcess worker(with_backstop(std::to_string(kBackstopMs).c_str(), c.binary), "", true);
    ::unsetenv("VORN_CPU_BACKSTOP_MS");
    Client client = worker.connect();
    const std::string name = c.module + "." + c.function;
    auto ask = [&](const std::string& args) {
      return client
          .request(R"({"type":"library_execute","module":")" + c.module + R"(","function":")" + c.function +
                   R"(","args":)" + args + "}")
          .value_or("");
    };
    // Refused by the backstop, and saying so.
    const std::string refused = ask(c.args);
    EXPECT_EQ(without_details(refused), generic(c.module, c.function)) << name;
    EXPECT_NE(refused.find(R"("detail":"call CPU backstop passed ()"), std::string::npos) << refused;
    const std::string reason = worker.take_stderr();
    const std::string passed = name + ": budget: call CPU backstop passed (";
    const std::size_t at = reason.find(passed);
    EXPECT_NE(at, std::string::npos) << reason;
    // Refused near the backstop, not after the whole loop.
    if (at != std::string::npos) {
      const uint64_t used_ms = std::strtoull(reason.c_str() + at + passed.size(), nullptr, 10);
      EXPECT_LT(used_ms, 2 * kBackstopMs * guard::kSanitizerScale) << reason;
    }
    EXPECT_EQ(ask(c.small_args), c.small_reply) << name;
  }
}

}  // namespace
}  // namespace vorn::testing
