// The engines' work against the call budget, end to end through a real
// worker: runs whose certain work is ten times the budget or more are refused
// before they start (the reply of any failed engine request), and a search
// with more columns than any limit of its own still answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_client.h"

namespace vt = vorn::testing;

namespace {

constexpr std::string_view kFailed = R"({"error":"vorn worker dispatch failed"})";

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
    EXPECT_EQ(*got, kFailed) << r.substr(0, 200);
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

}  // namespace
