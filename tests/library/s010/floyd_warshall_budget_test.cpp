// floyd_warshall against the call budget on worker_s010, with inputs too
// long to write out: 2,000 nodes, well under a yardstick of relaxations,
// are answered; a graph whose negative cycles take every pass entry by
// entry is still cut by the steps of those passes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/reference.h"
#include "support/test_client.h"

namespace vorn::testing {
namespace {

std::string edge(std::size_t a, std::size_t b, const char* w) {
  return R"({"__corvane_struct":"WeightedEdge","v":[)" + std::to_string(a) + "," + std::to_string(b) + "," + w + "]}";
}

std::string request(std::size_t n, const std::string& edges) {
  return R"({"type":"library_execute","module":"graph.weighted","function":"floyd_warshall","args":[)" +
         std::to_string(n) + ",[" + edges + "]]}";
}

TEST(FloydWarshallBudget, TwoThousandNodesAnswer) {
  WorkerProcess worker(WORKER_S010_BIN, "", true);
  Client client = worker.connect();
  // A path 0 -> 1 -> ... -> 1999 of unit weights and one edge back 1999 ->
  // 0 of weight 1: scipy.sparse.csgraph.floyd_warshall gives d[i][j] =
  // j - i for j >= i and 2000 - i + j otherwise.
  const std::size_t n = 2000;
  std::string edges;
  for (std::size_t i = 0; i + 1 < n; ++i) edges += (i ? "," : "") + edge(i, i + 1, "1");
  edges += "," + edge(n - 1, 0, "1");
  const std::optional<std::string> got = client.request(request(n, edges));
  ASSERT_TRUE(got.has_value());
  const std::vector<double> d = reply_numbers(*got);
  ASSERT_EQ(d.size(), n * n) << got->substr(0, 200);
  for (std::size_t i = 0; i < n; i += 37)
    for (std::size_t j = 0; j < n; j += 13)
      ASSERT_EQ(d[i * n + j], j >= i ? double(j - i) : double(n - i + j)) << i << " " << j;
}

// Two-node cycles of weight -2 on every pair (2i, 2i + 1), each node joined
// to the next: every other pass meets a d[k][k] below zero and goes entry by
// entry, and those passes' own steps pass the budget.
TEST(FloydWarshallBudget, NegativeCyclesAreCutByTheirPasses) {
  WorkerProcess worker(WORKER_S010_BIN, "", true);
  Client client = worker.connect();
  const std::size_t n = 2000;
  std::string edges;
  for (std::size_t i = 0; i < n; ++i) {
    edges += (i ? "," : "") + edge(i, i ^ 1, "-1");
    edges += "," + edge(i, (i + 1) % n, "1");
  }
  const std::optional<std::string> got = client.request(request(n, edges));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->rfind(R"({"error":"vorn_library_execution_failed)", 0), 0u) << got->substr(0, 200);
  const std::string detail = worker.take_stderr();
  EXPECT_NE(detail.find("floyd_warshall: budget: call work budget spent"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("spent at once"), std::string::npos) << detail;
}

}  // namespace
}  // namespace vorn::testing
