// discrete_event.replicate on worker_s005 against independent references:
// the Student-t quantile, half width and bounds against scipy.stats.t.ppf
// (to 1e-8: the distribution function runs on the runtime's ln and exp,
// about 1e-9 off, and the bisection is not exact), and whole M/M/c
// validation experiments against tests/oracles/s005_event_runs.py (keyed
// draws through a Philox port, a heapq replay of each run, the MSER rule,
// Erlang C in exact fractions).
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "event_model.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S005_BIN;
class Replicate : public LibrarySuite<kWorker> {};

const std::string M = "discrete_event.replicate";

// The fields of a tagged record reply, Bools as 1 and 0; empty when the reply
// is not a record result.
std::vector<double> record_numbers(const std::string& reply) {
  std::vector<double> out;
  const std::size_t at = reply.find("\"v\":[");
  if (reply.rfind("{\"result\":{", 0) != 0 || at == std::string::npos) return out;
  const char* p = reply.c_str() + at + 5;
  while (*p && *p != ']') {
    if (*p == ',') {
      ++p;
    } else if (std::string_view(p).rfind("true", 0) == 0) {
      out.push_back(1.0);
      p += 4;
    } else if (std::string_view(p).rfind("false", 0) == 0) {
      out.push_back(0.0);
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

// Field by field: exact, or within rel * (|want| + 1) at the indices given.
void expect_fields(const std::vector<double>& got, const std::vector<double>& want, const std::set<std::size_t>& loose,
                   double rel, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (loose.count(i))
      EXPECT_NEAR(got[i], want[i], rel * (std::fabs(want[i]) + 1.0)) << what << ", field " << i + 1;
    else
      EXPECT_EQ(got[i], want[i]) << what << ", field " << i + 1;
  }
}

TEST_F(Replicate, IntervalsAgainstScipyQuantiles) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  ASSERT_TRUE(have_numpy());
  struct Row {
    std::vector<double> values;
    double confidence;
  };
  const std::vector<Row> rows = {
      {{1, 2, 3}, 0.95},
      {{1, 2}, 0.9999},
      {{2.5, -1.25, 7, 3.5, 0.125, 9, 4}, 0.9},
      {{10.5, 11.25, 9.75, 10.0, 10.125}, 0.5},
      {{0.3, 0.1, 0.2, 0.4, 0.25, 0.35, 0.15, 0.05, 0.45, 0.5, 0.55, 0.6}, 0.99},
  };
  for (const Row& r : rows) {
    std::string cmd = "ci " + json_number(r.confidence);
    for (double v : r.values) cmd += " " + json_number(v);
    const std::vector<double> want = event_model_numbers(cmd, "s005_ci_model");
    const std::string args =
        "[" + json_list(r.values) + "," + std::to_string(r.values.size()) + "," + json_number(r.confidence) + "]";
    expect_fields(record_numbers(call(M, "replicate_ci_flat", args)), want, {10, 12, 13, 15}, 1e-8, args);
  }
}

TEST_F(Replicate, ValidationRunsAgainstTheModel) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  ASSERT_TRUE(have_numpy());
  // t_critical and the eight bounds through the quantile; the closed forms
  // of M/M/c through Erlang C (running products against exact fractions)
  const std::set<std::size_t> loose = {9, 14, 15, 16, 17, 20, 21, 25, 26, 30, 31, 35, 36};
  const std::vector<std::string> experiments = {
      "0.5 1 200 1 5 7 0.95 10",
      "0.8 1.25 160 1 4 0 0.9 8",
      "1.5 1 300 2 4 3 0.9 8",
      "2.5 1 240 4 3 11 0.95 6",
  };
  for (const std::string& e : experiments) {
    const std::vector<double> want = event_model_numbers("mm1 " + e, "s005_mm1_model");
    std::string args = "[" + e + "]";
    for (char& ch : args)
      if (ch == ' ') ch = ',';
    expect_fields(record_numbers(call(M, "replicate_mm1_flat", args)), want, loose, 1e-8, args);
  }
}

TEST_F(Replicate, SameArgumentsSameRecord) {
  const std::string args = "[0.7,1,150,1,3,42,0.95,5]";
  const std::string first = call(M, "replicate_mm1_flat", args);
  EXPECT_EQ(record_numbers(first).size(), 41u);
  EXPECT_EQ(call(M, "replicate_mm1_flat", args), first);
  EXPECT_NE(call(M, "replicate_mm1_flat", "[0.7,1,150,1,3,43,0.95,5]"), first);
}

}  // namespace
}  // namespace vorn::testing
