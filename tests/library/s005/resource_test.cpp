// discrete_event.resource on worker_s005 over generated customer lists
// (ties in time and priority, zero service times, one to five servers)
// against the heapq replay of tests/oracles/s005_event_runs.py, record for
// record; with no warm-up deletion Little's law must hold within the
// tolerance rule.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "event_model.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S005_BIN;
class Resource : public LibrarySuite<kWorker> {};

// The fields of a ResourceRun reply in order, lists flattened, Bools as 1/0.
std::vector<double> run_numbers(const std::string& reply) {
  std::string t = reply;
  for (const std::string& word : {std::string("true"), std::string("false")})
    for (std::size_t at = t.find(word); at != std::string::npos; at = t.find(word, at))
      t.replace(at, word.size(), word == "true" ? "1" : "0");
  const std::string head = "{\"result\":{\"__corvane_struct\":\"ResourceRun\",\"v\":";
  if (t.rfind(head, 0) != 0) return {};
  return reply_numbers("{\"result\":" + t.substr(head.size()));
}

TEST_F(Resource, GeneratedRunsMatchTheReplay) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(19104);
  for (int trial = 0; trial < 8; ++trial) {
    const int n = 20 + 23 * trial;
    const int servers = 1 + trial % 5;
    const int warmup = trial % 3 == 0 ? 0 : trial * 2;
    std::vector<double> arrivals, services;
    std::vector<double> priorities;
    double t = 0.0;
    for (int i = 0; i < n; ++i) {
      if (rng() % 4 != 0) t += static_cast<double>(rng() % 9) * 0.25;  // a quarter of the arrivals tie
      arrivals.push_back(t);
      services.push_back(rng() % 7 == 0 ? 0.0 : static_cast<double>(rng() % 1000) / 64.0);
      priorities.push_back(static_cast<double>(rng() % 3));
    }
    std::string ints = "[";
    std::string cmd = "serve " + std::to_string(servers) + " " + std::to_string(warmup) + " " + std::to_string(n);
    for (double v : arrivals) cmd += " " + json_number(v);
    for (double v : services) cmd += " " + json_number(v);
    for (std::size_t i = 0; i < priorities.size(); ++i) {
      cmd += " " + std::to_string(static_cast<int>(priorities[i]));
      ints += (i ? "," : "") + std::to_string(static_cast<int>(priorities[i]));
    }
    ints += "]";
    const std::vector<double> want = event_model_numbers(cmd, "s005_serve_model");
    ASSERT_FALSE(want.empty()) << "the reference model did not run";
    const std::string args = "[" + json_list(arrivals) + "," + json_list(services) + "," + ints + "," +
                             std::to_string(n) + "," + std::to_string(servers) + "," + std::to_string(warmup) + "]";
    const std::vector<double> got = run_numbers(call("discrete_event.resource", "resource_serve_flat", args));
    EXPECT_EQ(got, want) << args;
    ASSERT_GE(got.size(), 23u);
    EXPECT_EQ(got[0], 400.0);
    if (warmup == 0) {
      EXPECT_EQ(got[20], 1.0) << "Little's law checked";
      EXPECT_EQ(got[21], 1.0) << "Little's law agrees";
    }
  }
}

}  // namespace
}  // namespace vorn::testing
