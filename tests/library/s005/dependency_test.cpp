// dependency on worker_s005 over generated graphs: orders complete and
// dependency-first, cycle answers and depths against networkx
// (is_directed_acyclic_graph, dag_longest_path_length), long chains without
// recursion, and the limits of the pair scan.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Drives the dependency module with edge lists in which a pair {a, b} means that a depends on b,
// so b must come first in an order. The random graphs reach the worker and the Python script as
// the same text, so both sides judge one graph. The chain and conflict tests need no reference,
// because their input is regular enough for the expected replies to follow by arithmetic.
constexpr char kWorker[] = WORKER_S005_BIN;
class Dependency : public LibrarySuite<kWorker> {};

const std::string M = "dependency";

using Edges = std::vector<std::pair<int64_t, int64_t>>;

// The text is valid both as JSON for the worker and as a Python list for the script: {{1, 0}, {2,
// 1}} gives [[1,0],[2,1]], and no edges give [].
std::string json_edges(const Edges& edges) {
  std::string s = "[";
  for (std::size_t i = 0; i < edges.size(); ++i)
    s += (i ? ",[" : "[") + std::to_string(edges[i].first) + "," + std::to_string(edges[i].second) + "]";
  return s + "]";
}

TEST_F(Dependency, AgreesWithNetworkx) {
  VORN_NEED_REFERENCE(python_imports("networkx"), "python3-networkx");
  std::mt19937_64 rng(54110);
  for (int trial = 0; trial < 6; ++trial) {
    const int64_t n = 300 + 100 * trial;
    std::uniform_int_distribution<int64_t> id(0, n - 1);
    Edges edges;
    for (int64_t k = 0; k < 3 * n; ++k) {
      int64_t a = id(rng), b = id(rng);
      // Even trials acyclic (every edge from a higher to a lower id), odd
      // trials with a few back edges.
      if (a == b) continue;
      // With a = 2 and b = 5 this leaves a = 5 and b = 2. The pair holds copies of the max and the
      // min, so assigning a first cannot change what b receives. In odd trials an edge whose k is
      // divisible by 50 keeps its drawn direction and may close a cycle.
      if (trial % 2 == 0 || k % 50 != 0) std::tie(a, b) = std::pair{std::max(a, b), std::min(a, b)};
      edges.push_back({a, b});
    }
    const std::string E = json_edges(edges), N = std::to_string(n);
    const std::vector<double> order = reply_numbers(call(M, "resolve_order", "[" + N + "," + E + "]"));
    const std::string cyclic = call(M, "has_cycle", "[" + N + "," + E + "]");
    const std::vector<int64_t> probes = {0, n / 3, n / 2, n - 1};
    std::string script = "import networkx as nx\ng=nx.DiGraph()\ng.add_nodes_from(range(" + N +
                         "))\ng.add_edges_from(" + E + ")\nacyclic=nx.is_directed_acyclic_graph(g)\n"
                         "print(1 if acyclic else 0)\n";
    for (int64_t v : probes) {
      script += "print(len(nx.descendants(g," + std::to_string(v) + ")))\n";
      // A path among the nodes reachable from v can be extended back to v, so the longest path of
      // this subgraph starts at v and its length is the depth. A cyclic graph prints -1 instead,
      // which keeps two numbers per probe.
      script += "print(nx.dag_longest_path_length(g.subgraph(nx.descendants(g," + std::to_string(v) + ")|{" +
                std::to_string(v) + "})) if acyclic else -1)\n";
    }
    const std::vector<double> ref = python_numbers(script, "s005_dependency_networkx");
    // ref[0] is the acyclic flag; probe k has its descendant count at 1 + 2k and its depth at 2 +
    // 2k, so four probes make 9 numbers.
    ASSERT_EQ(ref.size(), 1 + 2 * probes.size());
    const bool acyclic = ref[0] == 1;
    EXPECT_EQ(cyclic, ok(acyclic ? "false" : "true"));
    if (acyclic) {
      ASSERT_EQ(order.size(), static_cast<std::size_t>(n));
      // -1 marks an id not yet seen. As the order has exactly n entries, finding a position for
      // all n ids also rules out duplicates.
      std::vector<int64_t> position(static_cast<std::size_t>(n), -1);
      for (std::size_t i = 0; i < order.size(); ++i)
        position[static_cast<std::size_t>(order[i])] = static_cast<int64_t>(i);
      for (int64_t v = 0; v < n; ++v) EXPECT_GE(position[static_cast<std::size_t>(v)], 0) << v;
      for (const auto& [a, b] : edges)
        EXPECT_LT(position[static_cast<std::size_t>(b)], position[static_cast<std::size_t>(a)]) << a << " on " << b;
    } else {
      EXPECT_TRUE(order.empty());
    }
    for (std::size_t k = 0; k < probes.size(); ++k) {
      const std::string v = std::to_string(probes[k]);
      const std::vector<double> deps = reply_numbers(call(M, "transitive_deps", "[" + v + "," + E + "]"));
      if (acyclic) {
        EXPECT_EQ(deps.size(), static_cast<std::size_t>(ref[1 + 2 * k])) << "descendants of " << v;
        EXPECT_EQ(call(M, "dependency_depth", "[" + v + "," + E + "]"),
                  ok(std::to_string(static_cast<int64_t>(ref[2 + 2 * k]))))
            << "depth of " << v;
      }
    }
  }
}

// A chain of 200,000 packages: every walk is iterative.
TEST_F(Dependency, LongChainsNeedNoRecursion) {
  const int64_t n = 200000;
  Edges chain;
  // Package 0 needs 1, 1 needs 2, and so on, which leaves one valid order, from n - 1 down to 0.
  for (int64_t i = 1; i < n; ++i) chain.push_back({i - 1, i});
  const std::string E = json_edges(chain), N = std::to_string(n);
  EXPECT_EQ(call(M, "dependency_depth", "[0," + E + "]"), ok(std::to_string(n - 1)));
  EXPECT_EQ(reply_numbers(call(M, "transitive_deps", "[0," + E + "]")).size(), static_cast<std::size_t>(n - 1));
  const std::vector<double> order = reply_numbers(call(M, "resolve_order", "[" + N + "," + E + "]"));
  ASSERT_EQ(order.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(order.front(), static_cast<double>(n - 1));
  EXPECT_EQ(order.back(), 0.0);
  chain.push_back({n - 1, 0});
  EXPECT_EQ(call(M, "dependency_depth", "[0," + json_edges(chain) + "]"), generic(M, "dependency_depth"));
}

// Pair tests within one package past 2^31 are refused before the scan; pairs
// across packages cost nothing.
TEST_F(Dependency, ConflictScanLimit) {
  // 70,000 rows of package 1 make 70,000 * 69,999 / 2 = 2,449,965,000 pairs, above 2^31 =
  // 2,147,483,648. In spread the first number differs in every row, so no two rows share a
  // package.
  std::string same = "[", spread = "[";
  for (int i = 0; i < 70000; ++i) {
    same += std::string(i ? "," : "") + "[1,0,1]";
    spread += std::string(i ? "," : "") + "[" + std::to_string(i) + ",0,1]";
  }
  same += "]";
  spread += "]";
  EXPECT_EQ(call(M, "find_conflicts", "[" + same + "]"), generic(M, "find_conflicts"));
  EXPECT_EQ(call(M, "find_conflicts", "[" + spread + "]"), ok("[]"));
}

}  // namespace
}  // namespace vorn::testing
