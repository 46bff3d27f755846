// Monte Carlo's size check against what each path builds, through a real
// worker: a request answers when what it would hold fits the 320 MiB bound
// (335,544,320 bytes) and is refused before anything large is taken when it
// does not. What a request holds is read from outside, as the worker's peak
// resident set past what it held as the request began.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expected_replies.h"
#include "support/test_client.h"
#include "worker/worker_fixture.h"

namespace vt = vorn::testing;

namespace {

constexpr std::string_view kTooLarge = "engine.monte_carlo: std::length_error: simulation allocation too large: ";
constexpr std::string_view kBudget = "engine.monte_carlo: budget: call work budget spent";

// n normal variables x0 ... x(n-1) of mean 1 and std 2 (the objective is
// x0), with x0 and x1 correlated when `correlated`.
std::string normals(int n, int runs, bool correlated) {
  std::string r = R"({"engine_type":"monte_carlo","seed":7,"runs":)" + std::to_string(runs) + R"(,"variables":[)";
  for (int i = 0; i < n; ++i) {
    if (i) r += ',';
    r += R"({"name":"x)" + std::to_string(i) + R"(","distribution":"normal","params":{"mean":1,"std":2}})";
  }
  r += ']';
  if (correlated) r += R"(,"correlations":[{"variables":["x0","x1"],"coefficient":0.5}])";
  return r + '}';
}

struct Outcome {
  std::string reply;
  std::string line;  // the worker's failure line, if any
  long held_mib = 0;  // peak resident set during the request past the resident set as it began
};

Outcome send(vt::WorkerProcess& worker, vt::Client& client, const std::string& request) {
  Outcome o;
  const long before = vt::status_kib(worker.pid, "VmRSS:");
  EXPECT_TRUE(vt::reset_peak_rss(worker.pid));
  o.reply = client.request(request).value_or("");
  o.held_mib = (vt::status_kib(worker.pid, "VmHWM:") - before) >> 10;
  o.line = worker.take_stderr();
  return o;
}

enum class Want { answers, refused, passes_size_check };

struct Case {
  const char* what;
  int variables, runs;
  bool correlated;
  Want want;
  long max_held_mib;
};

// By hand: each normal of the batch loop holds two rows of 64 doubles (its
// draws and its second uniforms, 1,024 bytes), its draw plan (136 bytes), a
// value and a position (16 bytes), its parsed record (152 bytes) and its
// text (about 71 bytes): at 1 run, 220,000 normals hold about 308 MB (294
// MiB) and 250,000 about 350 MB (334 MiB). The correlated path holds
// the normals' matrix and its Cholesky factor, two m x m matrices of
// doubles: 16 m^2 bytes, 317 MB at m = 4,450 and 353 MB at m = 4,700; its
// run-by-run draws hold little more.
const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      // 2 x 7,000 x 64 doubles of batch columns, about 10 MB in all; no
      // matrix is built without correlations.
      {"7,000 normals at 999 runs", 7000, 999, false, Want::answers, 48},
      {"220,000 normals at 1 run, under the bound", 220000, 1, false, Want::answers, 320},
      {"250,000 normals at 1 run, past the bound", 250000, 1, false, Want::refused, 128},
      // Under the bound the factor is built (and the budget ends it).
      {"4,450 correlated normals, under the bound", 4450, 2, true, Want::passes_size_check, 320},
      {"4,700 correlated normals, past the bound", 4700, 2, true, Want::refused, 32},
  };
  return c;
}

TEST(MonteCarloSize, WhatThePathBuildsIsCheckedAgainstTheBound) {
  for (const Case& c : cases()) {
    // A worker of its own for each request, so that no heap kept from an
    // earlier one hides what this one takes.
    vt::WorkerProcess fresh(WORKER_TEST_BIN, "", true);
    vt::Client client = fresh.connect();
    const Outcome o = send(fresh, client, normals(c.variables, c.runs, c.correlated));
    switch (c.want) {
      case Want::answers:
        EXPECT_EQ(o.reply.rfind(R"({"_proto":1,"engine_version":"0.7.0-vorn-universal","engine_type":"monte_carlo",)"
                                R"("simulation_model":"monte_carlo","scenarios_run":)" +
                                    std::to_string(c.runs) + ",",
                                0),
                  0u)
            << c.what << ": " << o.reply.substr(0, 200) << o.line;
        EXPECT_EQ(o.line, "") << c.what;
        break;
      case Want::refused:
        EXPECT_TRUE(vt::is_dispatch_failure(o.reply)) << c.what << ": " << o.reply;
        EXPECT_EQ(o.line.rfind(kTooLarge, 0), 0u) << c.what << ": " << o.line;
        break;
      case Want::passes_size_check:
        EXPECT_TRUE(vt::is_dispatch_failure(o.reply)) << c.what << ": " << o.reply;
        EXPECT_EQ(o.line.rfind(kBudget, 0), 0u) << c.what << ": " << o.line;
        break;
    }
#ifndef VORN_SANITIZED_BUILD
    // (The sanitizers' allocator holds blocks of its own: redzones and a
    // quarantine of freed ones.)
    EXPECT_LT(o.held_mib, c.max_held_mib) << c.what;
#endif
    EXPECT_EQ(client.request(R"({"type":"ping"})").value_or(""), R"({"status":"ok"})") << c.what;
  }
}

}  // namespace
