// The engines' work against the call budget, end to end through a real
// worker: runs whose certain work is ten times the budget or more are refused
// before they start (the reply of any failed engine request), and a search
// with more columns than any limit of its own still answers. Replies that
// would pass the 64 MB frame are refused with result_too_large, the same
// through the socket, in input mode and from the router called directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/engine_router.h"
#include "support/expected_replies.h"
#include "support/test_client.h"

namespace vt = vorn::testing;

namespace {


std::string repeated(std::string_view item, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ',';
    out += item;
  }
  return out;
}

TEST(EngineBudget, RunsFarPastTheBudgetAreRefusedBeforeTheyStart) {
  const std::string million_values = "[" + repeated("1", 1000000) + "]";
  const std::string million_probabilities = "[" + repeated("0.000001", 1000000) + "]";
  const std::string discrete = R"({"name":"x","distribution":"discrete","params":{"values":)" + million_values +
                               R"(,"probabilities":)" + million_probabilities + "}}";
  const std::vector<std::string> requests = {
      // a million paths of a thousand steps, each a normal and an exp
      R"({"engine_type":"time_series","runs":1000000,"time_series_config":{"model":"gbm","horizons":[1000]}})",
      // two draws of two billion hypergeometric rounds each
      R"({"engine_type":"monte_carlo","runs":2,"variables":[{"name":"x","distribution":"hypergeometric","params":{"N":2000000000,"K":1000000000,"n":2000000000}}]})",
      // 100,000 draws, each scanning a million cumulative probabilities
      R"({"engine_type":"monte_carlo","runs":100000,"variables":[)" + discrete + "]}",
      R"({"engine_type":"compare","runs":100000,"scenarios":[{"name":"a","variables":[)" + discrete + "]}]}",
  };
  vt::WorkerProcess worker(WORKER_TEST_BIN, "", true);
  vt::Client client = worker.connect();
  for (const std::string& r : requests) {
    std::optional<std::string> got = client.request(r);
    ASSERT_TRUE(got.has_value()) << r.substr(0, 200);
    EXPECT_TRUE(vt::is_dispatch_failure(*got)) << r.substr(0, 200) << " -> " << *got;
    EXPECT_NE(got->find("call work budget spent"), std::string::npos) << *got;
    EXPECT_NE(worker.take_stderr().find("call work budget spent"), std::string::npos) << r.substr(0, 200);
  }
  // The worker goes on serving.
  EXPECT_EQ(client.request(R"({"type":"ping"})").value_or(""), R"({"status":"ok"})");
}

// relation_detect searches every triple whatever the number of columns.
// 1,025 columns of three equal values: every column takes part as the
// result, every pair of the others is tested (1025 x C(1024, 2) triples),
// and none passes the variation screen.
TEST(EngineBudget, RelationDetectSearchesPastAThousandColumns) {
  std::string columns;
  for (int i = 0; i < 1025; ++i) {
    if (i) columns += ',';
    columns += "\"c" + std::to_string(i) + "\":[2,2,2]";
  }
  vt::WorkerProcess worker(WORKER_TEST_BIN);
  const std::string got =
      vt::call(worker, R"({"engine_type":"relation_detect","source":"s","columns":{)" + columns + "}}");
  EXPECT_EQ(got,
            R"({"source":"s","relationships":[],"columns_scanned":1025,"triples_tested":536870400,)"
            R"("triples_evaluated":0})");
}

// What a request would hold (its lists, the engine's samples) is checked
// before anything is allocated for it.
TEST(EngineBudget, RequestsThatWouldHoldTooMuchAreRefused) {
  struct Case {
    std::string request, detail;
  };
  const std::vector<Case> cases = {
      // ten million paths recorded at ten horizons: 800 MB of values
      {R"({"engine_type":"time_series","runs":10000000,"time_series_config":{"horizons":[1,1,1,1,1,1,1,1,1,1]}})",
       "simulation allocation too large"},
      // twelve objectives of ten million runs each
      {R"({"engine_type":"monte_carlo","runs":10000000,"variables":[{"name":"a","distribution":"uniform","params":{"low":0,"high":1}}],"objective_function":"a|a|a|a|a|a|a|a|a|a|a|a"})",
       "simulation allocation too large"},
      // a list of more than ten million observations is not read
      {R"({"engine_type":"bootstrap","runs":10,"bootstrap_config":{"historical_data":[)" + repeated("0", 10000001) + "]}}",
       "simulation request lists too large"},
      // a configuration whose tree would take over 400 MB
      {R"({"engine_type":"compare","runs":10,"scenarios":[{"name":"a","variables":[)" + repeated("0", 1700000) + "]}]}",
       "the configuration holds too many values"},
  };
  vt::WorkerProcess worker(WORKER_TEST_BIN, "", true);
  vt::Client client = worker.connect();
  for (const Case& c : cases) {
    std::optional<std::string> got = client.request(c.request);
    ASSERT_TRUE(got.has_value()) << c.request.substr(0, 200);
    EXPECT_TRUE(vt::is_dispatch_failure(*got)) << c.request.substr(0, 200) << " -> " << *got;
    EXPECT_NE(got->find(c.detail), std::string::npos) << *got;
    EXPECT_NE(worker.take_stderr().find(c.detail), std::string::npos) << c.request.substr(0, 200);
  }
  EXPECT_EQ(client.request(R"({"type":"ping"})").value_or(""), R"({"status":"ok"})");
}

// With VORN_FAILURE_DETAIL=1 the reason of a size refusal names what the
// request would hold and the bound it passed; the reply stays the generic
// failure.
TEST(EngineBudget, SizeRefusalsNameTheSizeAndTheBound) {
  struct Case {
    std::string request, line;
  };
  const std::string uniform = R"({"name":"a","distribution":"uniform"})";
  const std::vector<Case> cases = {
      // ten million paths, each kept at ten horizons and at its end, and a
      // count per horizon: (10^7 x 11 + 10) doubles
      {R"({"engine_type":"time_series","runs":10000000,"time_series_config":{"horizons":[1,1,1,1,1,1,1,1,1,1]}})",
       "engine.time_series: std::length_error: simulation allocation too large: 880000080 bytes of samples, "
       "tables and sort scratch, at most 335544320\n"},
      // a million chains keeping 3,000 draws in two lists and a sort's
      // scratch of 9/8: 10^6 x 3,000 x 3.125 doubles
      {R"({"engine_type":"mcmc","runs":3000,"mcmc_config":{"chains":1000000,"observed_data":[4.9,5.1,5.3]}})",
       "engine.mcmc: std::length_error: simulation allocation too large: 75000000000 bytes of samples, "
       "tables and sort scratch, at most 335544320\n"},
      // four chains of 10^9 + 3,000 steps, each 3 observations + 3 units,
      // and one unit a chain
      {R"({"engine_type":"mcmc","runs":3000,"mcmc_config":{"burn_in":1000000000,"observed_data":[4.9,5.1,5.3]}})",
       "engine.mcmc: std::length_error: simulation work too large: 24000072004 work units, at most 4000000000\n"},
      {R"({"engine_type":"bootstrap","runs":10,"bootstrap_config":{"historical_data":[)" + repeated("0", 10000001) +
           "]}}",
       "engine.bootstrap: std::length_error: simulation request lists too large: 10000001 list values, at most "
       "10000000\n"},
      // a categorical variable holds each probability and its running sum
      {R"({"engine_type":"monte_carlo","variables":[{"name":"c","distribution":"categorical","params":{"probabilities":[)" +
           repeated("0", 5000001) + "]}}]}",
       "engine.monte_carlo: std::length_error: simulation request lists too large: 10000002 list values, at most "
       "10000000\n"},
      {R"({"engine_type":"lhs","variables":[)" + repeated(uniform, 1000001) + "]}",
       "engine.lhs: std::length_error: simulation request lists too large: 1000001 variables, at most 1000000\n"},
      {R"({"engine_type":"sensitivity","variables":[)" + uniform + R"(],"correlations":[)" + repeated("{}", 1000001) +
           "]}",
       "engine.sensitivity: std::length_error: simulation request lists too large: 1000001 correlations, at most "
       "1000000\n"},
  };
  vt::WorkerProcess worker(WORKER_TEST_BIN, "", true);
  vt::Client client = worker.connect();
  for (const Case& c : cases) {
    EXPECT_TRUE(vt::is_dispatch_failure(client.request(c.request).value_or(""))) << c.request.substr(0, 200);
    EXPECT_EQ(worker.take_stderr(), c.line) << c.request.substr(0, 200);
  }
  // A configuration whose parsed tree would pass 420 MiB: the size it
  // would take, past the bound.
  const std::string compare = R"({"engine_type":"compare","runs":10,"scenarios":[{"name":"a","variables":[)" +
                              repeated("0", 1700000) + "]}]}";
  EXPECT_TRUE(vt::is_dispatch_failure(client.request(compare).value_or("")));
  const std::string line = worker.take_stderr();
  const std::string head = "engine.compare: fail: MemoryError: the configuration holds too many values: ";
  const std::string tail = " bytes of parsed tree, at most 440401920\n";
  ASSERT_GT(line.size(), head.size() + tail.size()) << line;
  EXPECT_EQ(line.substr(0, head.size()), head) << line;
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  const std::string size = line.substr(head.size(), line.size() - head.size() - tail.size());
  ASSERT_EQ(size.find_first_not_of("0123456789"), std::string::npos) << line;
  EXPECT_GT(std::stoull(size), 440401920ULL) << line;

  // Input mode prints the same reason as the error it stops with.
  const vt::InputResult input = vt::run_input_mode(WORKER_TEST_BIN, cases[2].request);
  EXPECT_EQ(input.status, 1);
  EXPECT_EQ(input.out,
            "(no stack trace collected)\nUnhandled exception caught during execution: simulation work too large: "
            "24000072004 work units, at most 4000000000\n");
}

// The short refusal of a reply past the frame: the size reached (at least
// one byte past the cap), then the cap.
void expect_too_large(const std::string& got, const std::string& what) {
  const std::string head = R"({"error":"result_too_large","message":"the reply would hold at least )";
  const std::string tail =
      R"( bytes; a reply may hold at most 67108864 (the transport frame cap is 64 MB) -- ask for a smaller result"})";
  ASSERT_GT(got.size(), head.size() + tail.size()) << what << ": " << got.substr(0, 300);
  EXPECT_EQ(got.substr(0, head.size()), head) << what;
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail) << what;
  const std::string size = got.substr(head.size(), got.size() - head.size() - tail.size());
  ASSERT_FALSE(size.empty()) << what;
  EXPECT_EQ(size.find_first_not_of("0123456789"), std::string::npos) << what << ": " << size;
  EXPECT_GT(std::stoull(size), 67108864ULL) << what;
}

struct PastTheFrame {
  std::string name;
  std::string request;
};

std::vector<PastTheFrame> past_the_frame() {
  // 200 horizons of 20,000 percentile levels each: a fan chart of about
  // 100 MB.
  const std::string time_series = R"({"engine_type":"time_series","runs":100,"seed":1,"time_series_config":{"horizons":[)" +
                                  repeated("1", 200) + R"(],"pct_levels":[)" + repeated("50", 20000) + "]}}";
  // A scenario name of 34,000,000 bytes, written in its item and again in
  // its envelope.
  const std::string compare = R"({"engine_type":"compare","runs":10,"seed":1,"scenarios":[{"name":")" +
                              std::string(34000000, 'x') +
                              R"(","variables":[{"name":"a","distribution":"normal","params":{"mean":0,"std":1}}]}]})";
  return {{"time_series", time_series}, {"compare", compare}};
}

TEST(EngineReplyFrame, RepliesPastTheFrameAreRefusedInEveryMode) {
  vt::WorkerProcess worker(WORKER_TEST_BIN);
  vt::Client client = worker.connect();
  for (const PastTheFrame& c : past_the_frame()) {
    std::optional<std::string> socket = client.request(c.request);
    ASSERT_TRUE(socket.has_value()) << c.name;
    expect_too_large(*socket, c.name + " (socket)");

    vt::InputResult input = vt::run_input_mode(WORKER_TEST_BIN, c.request);
    EXPECT_EQ(input.status, 0) << c.name;
    std::string out = input.out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    expect_too_large(out, c.name + " (input mode)");

    expect_too_large(vorn::engines::route_engine_request(c.request, {}), c.name + " (router)");
  }
  // The worker goes on serving.
  EXPECT_EQ(client.request(R"({"type":"ping"})").value_or(""), R"({"status":"ok"})");
}

}  // namespace
