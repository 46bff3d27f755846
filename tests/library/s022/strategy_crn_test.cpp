// strategy.crn on worker_s022 where a case table cannot say it: pairing
// audits with spread, field by field against tests/oracles/s022_strategy_crn.py
// (exact differences, means, variances and digests; Student-t intervals and
// p-values from scipy.stats to 1e-9), tapes at the cell ceiling, and the
// uniform, Bernoulli and mixed-policy draws against Random123's Philox.
#ifdef VORN_HAVE_RANDOM123
#include <Random123/philox.h>
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S022_BIN;
class StrategyCrn : public LibrarySuite<kWorker> {};

// Beside this source, or found walking up from the working directory.
std::string model_path() {
  namespace fs = std::filesystem;
  const char* rel = "tests/oracles/s022_strategy_crn.py";
  const fs::path here = fs::path(__FILE__).parent_path() / "../../oracles/s022_strategy_crn.py";
  if (fs::exists(here)) return fs::absolute(here).string();
  for (fs::path d = fs::current_path(); !d.empty(); d = d.parent_path()) {
    if (fs::exists(d / rel)) return (d / rel).string();
    if (d == d.parent_path()) break;
  }
  return {};
}

// The fields of a record reply, true/false as 1/0; empty for another reply.
std::vector<double> record_fields(const std::string& reply) {
  const std::size_t at = reply.find("\"v\":[");
  std::vector<double> out;
  if (at == std::string::npos) return out;
  const char* p = reply.c_str() + at + 5;
  while (*p && *p != ']') {
    if (*p == ',') {
      ++p;
    } else if (std::string(p, 4) == "true") {
      out.push_back(1);
      p += 4;
    } else if (std::string(p, 5) == "false") {
      out.push_back(0);
      p += 5;
    } else {
      char* end = nullptr;
      out.push_back(std::strtod(p, &end));
      if (end == p) return {};
      p = end;
    }
  }
  return out;
}

std::vector<double> model_fields(const std::string& args) {
  const std::string path = model_path();
  std::vector<double> out;
  if (path.empty()) return out;
  std::FILE* f = ::popen(("/usr/bin/python3 " + path + " pairing '" + args + "' 2>/dev/null").c_str(), "r");
  if (!f) return out;
  double x;
  while (std::fscanf(f, "%lf", &x) == 1) out.push_back(x);
  ::pclose(f);
  return out;
}

// Interval ends and p-values: the worker's Student-t quantile and tail run
// on the engine's logarithm (within about 1.2e-9 of the true one), which the
// t density magnifies in the quantile; ends are held to 2e-8 of the model's
// half-width, p-values to 1e-8.
enum class Field { exact, lower, upper, p_value };
Field kind_of(std::size_t i) {
  if (i == 18 || i == 27) return Field::lower;
  if (i == 19 || i == 28) return Field::upper;
  if (i == 22 || i == 31) return Field::p_value;
  return Field::exact;
}

TEST_F(StrategyCrn, PairingAuditAgainstScipy) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  const std::vector<std::string> requests = {
      // two weighted thresholds on exponential tapes
      "[21,4,40,6,3,1,1.5,0.4,1,[1,1,1,1.2,0.5,-0.25,1,0.4],2,4,0,1,0.95,0.9]",
      // mixed policies on normal tapes, the second policy first
      "[7,0,25,5,2,2,0.0,0.1,3,[0.5,0.5,0.2,0.8,0.9,0.1],3,2,2,1,0.9,0.95]",
      // constant policies on uniform tapes: the same action, other scenarios
      "[3,3,12,4,1,0,0.0,0.5,0,[1.0,0.0,1.0],3,1,0,2,1.0,0.99]",
      // two scenarios only
      "[5,1,2,3,2,0,0.0,0.2,1,[1,-1,0,0.5,0.5,0.4],2,3,0,1,0.8,0.5]",
  };
  for (const std::string& args : requests) {
    const std::vector<double> want = model_fields(args);
    ASSERT_EQ(want.size(), 36u) << "model unavailable for " << args;
    const std::vector<double> got = record_fields(call("strategy.crn", "crn_pairing_audit", args));
    ASSERT_EQ(got.size(), 36u) << args;
    EXPECT_EQ(got[0], 450) << args;
    for (std::size_t i = 0; i < 36; ++i) {
      const Field f = kind_of(i);
      if (f == Field::exact) {
        EXPECT_EQ(got[i], want[i]) << args << " field " << i + 1;
      } else if (f == Field::p_value) {
        EXPECT_NEAR(got[i], want[i], 1e-8) << args << " field " << i + 1;
      } else {
        const std::size_t lo = f == Field::lower ? i : i - 1;
        const double half = (want[lo + 1] - want[lo]) / 2;
        EXPECT_NEAR(got[i], want[i], 2e-8 * half + 1e-15) << args << " field " << i + 1;
      }
    }
  }
}

std::string repeated(const std::string& item, std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + item;
  return out + "]";
}

// 16,384 steps of 256 factors fill the 2^22 cells of a tape; Bernoulli tapes
// of p = 0 and 1 are all zeros and all ones.
TEST_F(StrategyCrn, TapeAtTheCellCeiling) {
  EXPECT_EQ(call("strategy.crn", "crn_scenario_tape", "[1,2,3,16384,256,3,0.0]"),
            "{\"result\":" + repeated("0.0", 4194304) + "}");
  EXPECT_EQ(call("strategy.crn", "crn_scenario_tape", "[1,2,3,16384,256,3,1.0]"),
            "{\"result\":" + repeated("1.0", 4194304) + "}");
  EXPECT_EQ(call("strategy.crn", "crn_scenario_tape", "[1,2,3,16385,256,3,1.0]"), "{\"result\":[]}");
}

// 1,024 policies on 4,096 one-step scenarios: 2^22 payoffs. Zeros fit one
// reply; payoffs with all their digits do not, and the call fails.
TEST_F(StrategyCrn, PolicySetRunAtThePayoffCeiling) {
  const std::string head = R"({"result":{"__corvane_struct":"PolicySetRun","v":[450,1024,4096,1,1,0,0,1,1,)";
  const std::string quiet = call("strategy.crn", "crn_evaluate_policies",
                                 "[1,2,4096,1,1,0,0.0,0.5,0," + repeated("0.0", 1024) + ",1024,1,0.9]");
  EXPECT_EQ(quiet.substr(0, head.size()), head);
  EXPECT_LT(quiet.size(), std::size_t{64} << 20);
  EXPECT_EQ(call("strategy.crn", "crn_evaluate_policies",
                 "[1,2,4096,1,1,0,0.0,0.5,0," + repeated("1.0", 1024) + ",1024,1,0.9]")
                .rfind(R"({"error":"result_too_large: the result would hold at least )", 0),
            0u);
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
#endif

TEST_F(StrategyCrn, UniformAndBernoulliTapesAreRandom123Words) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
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
#endif
}

// A mixed policy acting with probability p_act acts at step t exactly when
// p_act exceeds the uniform of the policy stream at (step t, policy index).
TEST_F(StrategyCrn, MixedPolicyStepsFollowTheirRandom123Draws) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  std::string rows;
  for (int q = 0; q < 256; ++q) rows += std::string(q ? "," : "") + "0.5,0.5";
  const std::string tape = "[" + repeated("1.0", 16) + ",16,1,3,[" + rows + "],256,2,";
  for (int index : {0, 1, 255}) {
    const std::string args = tape + std::to_string(index) + ",0.0,1.0,77,5,300]";
    const std::vector<double> got = record_fields(call("strategy.crn", "crn_evaluate_on_tape", args));
    ASSERT_EQ(got.size(), 9u) << index;
    int acted = 0;
    for (uint64_t step = 0; step < 16; ++step)
      acted += 0.5 > static_cast<double>(r123_word(77, 5, 300, step, index, 34822) >> 11) * 0x1p-53;
    EXPECT_EQ(got[0], 450);
    EXPECT_EQ(got[3], acted) << index;
    EXPECT_EQ(got[2], static_cast<double>(acted)) << index;  // each acting step earns 1 - 0
  }
#endif
}

}  // namespace
}  // namespace vorn::testing
