// graph_pagerank with dangling rank spread over every node against networkx
// (pagerank with weight=None run until a sweep moves the ranks by less than
// 1e-15 in all, or for small graphs its Google matrix solved directly), every
// node's rank compared relative to the largest: a 20,000-node graph with
// 1,551 dangling nodes and small graphs whose dangling nodes carry most of
// the rank.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S010_BIN;

class GraphPageRank : public LibrarySuite<kWorker> {};

using Rows = std::vector<std::vector<int64_t>>;

// n nodes; the first `dangling` of a random order have no out-edges, the
// others 1 to 9 distinct targets (self-loops allowed), drawn with a skew so
// that some nodes collect far more rank than others.
Rows random_rows(uint64_t seed, int64_t n, int64_t dangling) {
  std::mt19937_64 rng(seed);
  std::vector<int64_t> order(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), rng);
  Rows rows(static_cast<std::size_t>(n));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int64_t i = dangling; i < n; ++i) {
    auto& row = rows[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
    const auto degree = static_cast<std::size_t>(1 + rng() % 9);
    while (row.size() < degree) {
      const double x = unit(rng);
      const auto v = std::min<int64_t>(n - 1, static_cast<int64_t>(x * x * x * static_cast<double>(n)));
      if (std::find(row.begin(), row.end(), v) == row.end()) row.push_back(v);
    }
  }
  return rows;
}

// row_ptr, targets, weights, n_nodes.
std::string csr_args(const Rows& rows) {
  std::vector<int64_t> row_ptr{0}, targets;
  for (const auto& row : rows) {
    targets.insert(targets.end(), row.begin(), row.end());
    row_ptr.push_back(static_cast<int64_t>(targets.size()));
  }
  return int_list_text(row_ptr) + "," + int_list_text(targets) + "," +
         json_list(std::vector<double>(targets.size(), 1.0)) + "," + std::to_string(rows.size());
}

// networkx's ranks of the rows' DiGraph, after the count of dangling nodes:
// pagerank run until a sweep moves the ranks by less than 1e-15 in all, or,
// for a small graph, the fixed point of nx.google_matrix solved directly
// (x (I - M) = 0 with the ranks summing to 1).
std::vector<double> networkx_ranks(const Rows& rows, double damping, bool dense) {
  std::string src, dst;
  for (std::size_t u = 0; u < rows.size(); ++u)
    for (int64_t v : rows[u]) {
      src += std::to_string(u) + ",";
      dst += std::to_string(v) + ",";
    }
  std::string script = "import networkx as nx, numpy as np\nG = nx.DiGraph()\nn = " + std::to_string(rows.size()) +
                       "\nG.add_nodes_from(range(n))\nG.add_edges_from(zip([" + src + "], [" + dst + "]))\na = " +
                       json_number(damping) + "\n";
  if (dense)
    script +=
        "A = np.eye(n) - nx.google_matrix(G, alpha=a, weight=None).T\n"
        "A[-1, :] = 1.0\nb = np.zeros(n)\nb[-1] = 1.0\np = np.linalg.solve(A, b)\n";
  else
    script += "p = nx.pagerank(G, alpha=a, weight=None, tol=1e-15 / n, max_iter=100000)\n";
  script +=
      "print(sum(1 for v in range(n) if G.out_degree(v) == 0))\n"
      "print(*[repr(float(p[v])) for v in range(n)])\n";
  return python_numbers(script, "graph_pagerank_spread");
}

struct Case {
  const char* what;
  Rows rows;
  double damping;
  bool dense;
  double tol = 1e-14;  // graph_pagerank's: near damping 1 rounding keeps the residual above 1e-14
};

// Every rank within 1e-12 of networkx's, relative to the largest.
void expect_networkx_ranks(const Case& c, const std::string& reply) {
  const std::vector<double> ref = networkx_ranks(c.rows, c.damping, c.dense);
  ASSERT_EQ(ref.size(), c.rows.size() + 1) << c.what << ": networkx did not run";
  const std::vector<std::string> f = record_fields(reply);
  ASSERT_EQ(f.size(), 10u) << c.what << ": " << reply.substr(0, 200);
  EXPECT_EQ(f[0], "0") << c.what;
  EXPECT_EQ(std::stod(f[3]), ref[0]) << c.what;  // dangling nodes
  EXPECT_EQ(f[4], "true") << c.what;
  EXPECT_EQ(f[5], "true") << c.what;  // converged
  EXPECT_NEAR(std::stod(f[7]), 1.0, 1e-12) << c.what;
  const std::vector<double> got = json::parse_float64_array(f[9]);
  ASSERT_EQ(got.size(), c.rows.size()) << c.what;
  const double top = *std::max_element(ref.begin() + 1, ref.end());
  double worst = 0.0;
  for (std::size_t v = 0; v < got.size(); ++v) worst = std::max(worst, std::fabs(got[v] - ref[v + 1]) / top);
  EXPECT_LE(worst, 1e-12) << c.what;
}

TEST_F(GraphPageRank, SpreadOfTwentyThousandNodesMatchesNetworkx) {
  VORN_NEED_REFERENCE(python_imports("networkx"), "python3-networkx");
  const Case c{"20,000 nodes, 1,551 dangling", random_rows(20240104, 20000, 1551), 0.85, false};
  // 1,000 sweeps of n + m stay inside the work limit.
  expect_networkx_ranks(c, call("graph_analytics.centrality", "graph_pagerank",
                                "[" + csr_args(c.rows) + ",0.85,1000,1e-15,true]"));
}

TEST_F(GraphPageRank, SmallGraphsWithHeavyDanglingNodesMatchNetworkx) {
  VORN_NEED_REFERENCE(python_imports("networkx"), "python3-networkx");
  Rows star(50);  // every leaf points at the hub, which dangles
  for (std::size_t u = 1; u < star.size(); ++u) star[u] = {0};
  Rows chain(40);  // a path into a dangling end, one self-loop on the way
  for (std::size_t u = 0; u + 1 < chain.size(); ++u) chain[u] = {static_cast<int64_t>(u + 1)};
  chain[7].push_back(7);
  const std::vector<Case> cases = {
      {"star, damping 0.85", star, 0.85, true},
      {"star, damping 0.99", star, 0.99, true, 1e-13},
      {"chain, damping 0.85", chain, 0.85, true},
      {"chain, damping 0", chain, 0.0, true},
      {"half dangling", random_rows(7, 300, 150), 0.9, true},
      {"one node, dangling", Rows(1), 0.85, true},
  };
  for (const Case& c : cases)
    expect_networkx_ranks(c, call("graph_analytics.centrality", "graph_pagerank",
                                  "[" + csr_args(c.rows) + "," + json_number(c.damping) + ",10000," + json_number(c.tol) + ",true]"));
}

}  // namespace
}  // namespace vorn::testing
