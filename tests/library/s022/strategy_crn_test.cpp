// strategy.crn on worker_s022: pairing audits whose intervals and p-values
// rest on Student-t quantiles and tails, compared field by field with the
// reference model tests/oracles/s022_strategy_crn.py (SciPy's t.ppf and
// t.sf; tapes, digests and payoffs modelled bit for bit). Integer and flag
// fields must agree exactly; the Student-t fields to 3e-8 relative (to the
// half width for the interval ends): the engine's quantile and tail run on
// the runtime's exp and ln, which carry a few parts in 10^9, and the
// interval's quantile shows about 1e-8.
#if __has_include(<Random123/philox.h>)
#include <Random123/philox.h>
#define VORN_HAVE_RANDOM123 1
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S022_BIN;
class StrategyCrn : public LibrarySuite<kWorker> {};

std::string oracle_dir() {
  namespace fs = std::filesystem;
  const fs::path here = fs::path(__FILE__).parent_path() / "../../oracles";
  if (fs::exists(here / "s022_strategy_crn.py")) return fs::absolute(here).string();
  for (fs::path d = fs::current_path(); !d.empty(); d = d.parent_path()) {
    if (fs::exists(d / "tests/oracles/s022_strategy_crn.py")) return (d / "tests/oracles").string();
    if (d == d.parent_path()) break;
  }
  return {};
}

std::vector<double> model_numbers(const std::string& function, const std::string& args) {
  const std::string script = "import sys\nsys.path.insert(0, '" + oracle_dir() +
                             "')\nimport s022_strategy_crn as m\n"
                             "for v in m.flat(m.model_value('" +
                             function + "', '" + args + "')['v']):\n    print(repr(float(v)))\n";
  return python_numbers(script, "strategy_crn_model");
}

#ifdef VORN_HAVE_RANDOM123
// Lane 0 of Random123's Philox4x64-10 block at a strategy address, draw 0.
uint64_t r123_word(uint64_t seed, uint64_t family, uint64_t scenario, uint64_t step, uint64_t factor,
                   uint64_t stream) {
  r123::Philox4x64 g;
  r123::Philox4x64::ctr_type c = {{scenario, stream | (factor << 16) | (step << 32), 0, 0}};
  r123::Philox4x64::key_type k = {{seed, family}};
  return g(c, k)[0];
}

TEST_F(StrategyCrn, UniformAndBernoulliTapesAreRandom123Words) {
  struct Tape {
    uint64_t seed, family, scenario;
    int horizon, factors;
  };
  for (const Tape& t : {Tape{0, 0, 0, 3, 4}, Tape{123456789, 42, 4095, 2, 256}, Tape{1ull << 62, 9, 17, 40, 1}}) {
    std::string args = "[" + std::to_string(t.seed) + "," + std::to_string(t.family) + "," +
                       std::to_string(t.scenario) + "," + std::to_string(t.horizon) + "," +
                       std::to_string(t.factors) + ",";
    const std::vector<double> uniform = reply_numbers(call("strategy.crn", "crn_scenario_tape", args + "0,0.0]"));
    const std::vector<double> coin = reply_numbers(call("strategy.crn", "crn_scenario_tape", args + "3,0.25]"));
    ASSERT_EQ(uniform.size(), static_cast<std::size_t>(t.horizon * t.factors)) << args;
    ASSERT_EQ(coin.size(), uniform.size()) << args;
    for (int step = 0; step < t.horizon; ++step)
      for (int j = 0; j < t.factors; ++j) {
        const uint64_t w = r123_word(t.seed, t.family, t.scenario, step, j, 14049);
        const double u = static_cast<double>(w >> 11) * 0x1p-53;
        const std::size_t at = static_cast<std::size_t>(step * t.factors + j);
        EXPECT_EQ(uniform[at], u) << args << " cell " << at;
        EXPECT_EQ(coin[at], u < 0.25 ? 1.0 : 0.0) << args << " cell " << at;
      }
  }
}

// A mixed policy acting with probability p_act acts at step t exactly when
// p_act exceeds the uniform of the policy stream at (step t, policy index).
TEST_F(StrategyCrn, MixedPolicyStepsFollowTheirRandom123Draws) {
  const std::string tape = "[1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0]";
  for (int index : {0, 1, 255}) {
    const std::string args = "[" + tape + ",16,1,3,[" + [] {
      std::string p;
      for (int q = 0; q < 256; ++q) p += std::string(q ? "," : "") + "0.5,0.5";
      return p;
    }() + "],256,2," + std::to_string(index) + ",0.0,1.0,77,5,300]";
    const std::vector<double> got = record_numbers(call("strategy.crn", "crn_evaluate_on_tape", args));
    ASSERT_EQ(got.size(), 9u) << index;
    int acted = 0;
    for (uint64_t step = 0; step < 16; ++step)
      acted += 0.5 > static_cast<double>(r123_word(77, 5, 300, step, index, 34822) >> 11) * 0x1p-53;
    EXPECT_EQ(got[0], 450);
    EXPECT_EQ(got[3], acted) << index;
    EXPECT_EQ(got[2], static_cast<double>(acted)) << index;  // each acting step earns 1 - 0
  }
}
#endif

bool have_scipy() { return python_numbers("import scipy.stats\nprint(1)\n", "have_scipy").size() == 1; }

TEST_F(StrategyCrn, PairingAuditsMatchTheStudentTReference) {
  if (oracle_dir().empty() || !have_scipy()) GTEST_SKIP() << "SciPy or the reference model is missing";
  // seed, family, S, H, F, factor kind, parameter, cost, policy kind, params,
  // policies, arity, a, b, discount, confidence
  const std::vector<std::string> requests = {
      "[9,4,8,3,2,0,0.0,0.5,0,[1.0,1.0],2,1,0,1,0.9,0.95]",
      "[9,4,8,3,2,0,0.0,0.5,0,[0.0,1.0],2,1,0,1,0.9,0.95]",
      "[21,5,40,6,3,2,0.0,0.1,1,[1.0,1.0,1.0,0.0,0.5,1.0,-0.5,0.2,2.0,0.0,0.0,1.0],3,4,2,0,0.95,0.9]",
      "[3,8,30,5,2,1,1.5,1.0,3,[0.5,0.5,0.2,0.8],2,2,1,0,0.8,0.99]",
      "[1,1,3,4,1,1,1.0,0.5,1,[1.0,0.5,2.0,1.5],2,2,0,1,1.0,0.8]",
      "[7,7,200,2,2,3,0.4,0.5,1,[1.0,1.0,1.5,1.0,0.0,0.5],2,3,1,0,0.9,1e-300]",
  };
  // Positions of the paired and unpaired interval ends and p-values.
  const std::vector<std::size_t> ends = {18, 19, 27, 28};
  const std::vector<std::size_t> p_values = {22, 31};
  for (const std::string& args : requests) {
    const std::string reply = call("strategy.crn", "crn_pairing_audit", args);
    const std::vector<double> got = record_numbers(reply);
    const std::vector<double> want = model_numbers("crn_pairing_audit", args);
    ASSERT_EQ(got.size(), 36u) << reply;
    ASSERT_EQ(want.size(), 36u) << args;
    EXPECT_EQ(got[0], 450) << reply;
    for (std::size_t k = 0; k < 36; ++k) {
      double scale = -1;
      for (std::size_t e : ends)
        if (e == k) {
          const std::size_t lo = k == 18 || k == 19 ? 18 : 27;
          scale = std::fmax(std::fabs(want[k]), (want[lo + 1] - want[lo]) / 2);
        }
      for (std::size_t e : p_values)
        if (e == k) scale = std::fabs(want[k]);
      if (scale >= 0)
        EXPECT_NEAR(got[k], want[k], 3e-8 * std::fmax(scale, 1e-300)) << args << " field " << k + 1;
      else
        EXPECT_EQ(got[k], want[k]) << args << " field " << k + 1;
    }
  }
}

}  // namespace
}  // namespace vorn::testing
