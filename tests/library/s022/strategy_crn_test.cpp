// strategy.crn on worker_s022 where a case table cannot say it: pairing
// audits with spread, field by field against tests/oracles/s022_strategy_crn.py
// (exact differences, means, variances and digests; Student-t intervals and
// p-values from scipy.stats to 1e-9), and tapes at the cell ceiling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/library_fixture.h"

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
                 "[1,2,4096,1,1,0,0.0,0.5,0," + repeated("1.0", 1024) + ",1024,1,0.9]"),
            generic("strategy.crn", "crn_evaluate_policies"));
}

}  // namespace
}  // namespace vorn::testing
