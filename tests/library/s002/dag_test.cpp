// causal_inference.dag on worker_s002: d-separation, descendants and
// ancestors of generated DAGs, and the acyclicity verdict and cycle witness
// of generated graphs with cycles, against networkx; the minimal-set search
// under the call's budget.
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/record_replies.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S002_BIN;
class Dag : public LibrarySuite<kWorker> {};

const std::string M = "causal_inference.dag";

std::string ints(const std::vector<int>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// Separation flags for disjoint random X, Y, Z, and every node's descendant
// and ancestor sets, on DAGs whose node numbers are shuffled.
TEST_F(Dag, AgreesWithNetworkx) {
  VORN_NEED_REFERENCE(python_imports("networkx"), "python3-networkx");
  std::mt19937_64 rng(25);
  std::uniform_real_distribution<double> u(0, 1);
  std::string script =
      "import networkx as nx\nsep = getattr(nx, 'is_d_separator', None) or nx.d_separated\n";
  std::vector<double> ours;
  for (int trial = 0; trial < 30; ++trial) {
    const int n = 6 + trial % 9;
    std::vector<int> label(static_cast<std::size_t>(n));
    std::iota(label.begin(), label.end(), 0);
    std::shuffle(label.begin(), label.end(), rng);
    std::vector<int> src, dst;
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b)
        if (u(rng) < 0.3) {
          src.push_back(label[static_cast<std::size_t>(a)]);
          dst.push_back(label[static_cast<std::size_t>(b)]);
        }
    const std::string graph = ints(src) + "," + ints(dst) + "," + std::to_string(n);
    script += "g=nx.DiGraph();g.add_nodes_from(range(" + std::to_string(n) + "));g.add_edges_from(zip(" + ints(src) +
              "," + ints(dst) + "))\n";
    for (int q = 0; q < 4; ++q) {
      std::vector<int> x, y, z, rest;
      for (int v = 0; v < n; ++v) {
        const double r = u(rng);
        (r < 0.2 ? x : r < 0.4 ? y : r < 0.65 ? z : rest).push_back(v);
      }
      if (x.empty() || y.empty()) continue;
      const std::vector<double> v =
          record_numbers(call(M, "d_separated", "[" + graph + "," + ints(x) + "," + ints(y) + "," + ints(z) + "]"));
      ASSERT_FALSE(v.empty());
      ASSERT_EQ(v[0], 340);
      ours.push_back(v[1]);
      script += "print(int(sep(g,set(" + ints(x) + "),set(" + ints(y) + "),set(" + ints(z) + "))))\n";
    }
    for (int node = 0; node < n; ++node) {
      for (const char* f : {"dag_descendants", "dag_ancestors"}) {
        const std::vector<double> v = reply_numbers(call(M, f, "[" + graph + "," + std::to_string(node) + "]"));
        ours.push_back(static_cast<double>(v.size()));
        ours.insert(ours.end(), v.begin(), v.end());
      }
      const std::string nd = std::to_string(node);
      script += "for f in (nx.descendants, nx.ancestors):\n    s=sorted(f(g," + nd + ")|{" + nd +
                "})\n    print(len(s))\n    for w in s: print(w)\n";
    }
  }
  const std::vector<double> ref = python_numbers(script, "s002_dag_networkx");
  ASSERT_EQ(ref, ours);
}

// Random graphs with back edges, self-loops and parallel edges: the graph is
// acyclic exactly when networkx's find_cycle finds no cycle, and otherwise
// the reported edge exists and lies on a directed cycle.
TEST_F(Dag, CycleWitnessAgreesWithNetworkx) {
  VORN_NEED_REFERENCE(python_imports("networkx"), "python3-networkx");
  std::mt19937_64 rng(25110);
  std::string script =
      "import networkx as nx\n"
      "def acyclic(g):\n"
      "    try:\n        nx.find_cycle(g)\n        return 0\n"
      "    except nx.NetworkXNoCycle:\n        return 1\n";
  std::vector<double> ours;
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 1 + trial % 12;
    const int edges = static_cast<int>(rng() % static_cast<uint64_t>(2 * n + 1));
    std::vector<int> src, dst;
    for (int k = 0; k < edges; ++k) {
      const int a = static_cast<int>(rng() % static_cast<uint64_t>(n));
      const int b = static_cast<int>(rng() % static_cast<uint64_t>(n));
      // mostly forward edges, so that acyclic graphs occur too
      const bool keep_forward = trial % 3 != 0 && rng() % 8 != 0;
      src.push_back(keep_forward ? std::min(a, b) : a);
      dst.push_back(keep_forward ? std::max(a, b) : b);
      if (keep_forward && a == b) dst.back() = n - 1 > a ? a + 1 : a;
    }
    const std::vector<double> v =
        record_numbers(call(M, "dag_validate", "[" + ints(src) + "," + ints(dst) + "," + std::to_string(n) + "]"));
    ASSERT_GE(v.size(), 9u);
    ASSERT_TRUE(v[0] == 340 || v[0] == 345) << trial;
    ours.push_back(v[3]);
    script += "g=nx.MultiDiGraph();g.add_nodes_from(range(" + std::to_string(n) + "));g.add_edges_from(zip(" +
              ints(src) + "," + ints(dst) + "))\nprint(acyclic(g))\n";
    if (v[3] == 0) {
      const std::string a = std::to_string(static_cast<int>(v[4])), b = std::to_string(static_cast<int>(v[5]));
      ours.push_back(1);
      script += "print(int(g.has_edge(" + a + "," + b + ") and (" + a + "==" + b + " or nx.has_path(g," + b + "," +
                a + "))))\n";
    }
  }
  const std::vector<double> ref = python_numbers(script, "s002_dag_find_cycle");
  ASSERT_EQ(ref, ours);
}

// The search has no bound of its own beyond the graph limits: a chain of
// 65,536 nodes with 500 ancestral candidates answers (every candidate goes),
// and with 32,768 candidates, 32,769 walks over 131,071 nodes and edges, it
// is far more than one call may take, refused once the first walk passes.
TEST_F(Dag, MinimalSetWithinTheCallBudget) {
  const int n = 65536;
  std::vector<int> src(n - 1), dst(n - 1), cand(32768);
  std::iota(src.begin(), src.end(), 0);
  std::iota(dst.begin(), dst.end(), 1);
  std::iota(cand.begin(), cand.end(), 0);
  const std::string head = "[" + ints(src) + "," + ints(dst) + "," + std::to_string(n) + ",65534,65535,";
  const std::vector<int> few(cand.begin(), cand.begin() + 500);
  EXPECT_EQ(call(M, "backdoor_minimal_set", head + ints(few) + "]"),
            R"({"result":{"__corvane_struct":"AdjustmentSet","v":[340,true,true,[],500,0,0,500,true,501]}})");
  EXPECT_EQ(call(M, "backdoor_minimal_set", head + ints(cand) + "]"),
            generic("causal_inference.dag", "backdoor_minimal_set"));
}

// The edge limit: 1,048,576 edges are accepted, one more is too many.
TEST_F(Dag, EdgeLimit) {
  for (const int edges : {1048576, 1048577}) {
    std::string zeros = "[0", ones = "[1";
    for (int i = 1; i < edges; ++i) {
      zeros += ",0";
      ones += ",1";
    }
    const std::vector<double> v = record_numbers(call(M, "dag_validate", "[" + zeros + "]," + ones + "],2]"));
    ASSERT_GE(v.size(), 8u);
    EXPECT_EQ(v[0], edges == 1048576 ? 340 : 344);
    EXPECT_EQ(v[7], edges == 1048576 ? edges - 1 : 0);  // parallel copies of 0 -> 1
  }
}

}  // namespace
}  // namespace vorn::testing
