// graph.algorithms and graph.weighted on random graphs against networkx:
// Dijkstra distances (heap and array-scan), breadth-first and depth-first
// orders (networkx walks neighbours in insertion order, as the Graph rows
// do), topological-order validity, weak components, shortest-path weights,
// Floyd-Warshall and Bellman-Ford distances, negative cycles reachable from
// node 0, and the weight of a minimum spanning forest.
//
// Weights are small integers, so every path length is exact and only the
// distances (never a tie) decide what is compared.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S010_BIN;

class GraphCoreReference : public LibrarySuite<kWorker> {};

struct Edges {
  int64_t n = 0;
  std::vector<int64_t> src, dst;
  std::vector<double> w;
};

// Distinct ordered pairs in random order, a few self-loops among them, with
// integer weights in [low, high].
Edges random_edges(std::mt19937_64& rng, int64_t n, int64_t m, int low, int high, bool acyclic = false) {
  Edges e;
  e.n = n;
  std::vector<bool> used(static_cast<std::size_t>(n * n), false);
  int64_t tries = 0;
  while (static_cast<int64_t>(e.src.size()) < m && ++tries < 100 * m) {
    auto u = static_cast<int64_t>(rng() % static_cast<uint64_t>(n));
    auto v = static_cast<int64_t>(rng() % static_cast<uint64_t>(n));
    if (u == v && (acyclic || rng() % 8 != 0)) continue;
    if (acyclic && u > v) std::swap(u, v);
    if (used[static_cast<std::size_t>(u * n + v)]) continue;
    used[static_cast<std::size_t>(u * n + v)] = true;
    e.src.push_back(u);
    e.dst.push_back(v);
    e.w.push_back(static_cast<double>(low + static_cast<int>(rng() % static_cast<uint64_t>(high - low + 1))));
  }
  return e;
}

// Node labels permuted, so an acyclic graph is not already in index order.
void relabel(std::mt19937_64& rng, Edges& e) {
  std::vector<int64_t> p(static_cast<std::size_t>(e.n));
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<int64_t>(i);
  std::shuffle(p.begin(), p.end(), rng);
  for (auto& u : e.src) u = p[static_cast<std::size_t>(u)];
  for (auto& v : e.dst) v = p[static_cast<std::size_t>(v)];
}

std::string graph_record(const Edges& e) {
  std::vector<std::vector<int64_t>> adj(static_cast<std::size_t>(e.n));
  std::vector<std::vector<double>> w(static_cast<std::size_t>(e.n));
  for (std::size_t k = 0; k < e.src.size(); ++k) {
    adj[static_cast<std::size_t>(e.src[k])].push_back(e.dst[k]);
    w[static_cast<std::size_t>(e.src[k])].push_back(e.w[k]);
  }
  std::string a = "[", b = "[";
  for (std::size_t i = 0; i < adj.size(); ++i) {
    a += (i ? "," : "") + int_list_text(adj[i]);
    b += (i ? "," : "") + json_list(w[i]);
  }
  return R"({"__corvane_struct":"Graph","v":[)" + std::to_string(e.n) + "," + a + "]," + b + "]]}";
}

std::string edge_records(const Edges& e) {
  std::string s = "[";
  for (std::size_t k = 0; k < e.src.size(); ++k)
    s += std::string(k ? "," : "") + R"({"__corvane_struct":"WeightedEdge","v":[)" + std::to_string(e.src[k]) + "," +
         std::to_string(e.dst[k]) + "," + json_number(e.w[k]) + "]}";
  return s + "]";
}

// Script lines that make G the networkx DiGraph of the edges (networkx is
// imported as nx at the head of every script).
constexpr char kHead[] = "import networkx as nx\nU = 1e18\n";
std::string nx_graph(const Edges& e) {
  std::string s = "G = nx.DiGraph()\nG.add_nodes_from(range(" + std::to_string(e.n) + "))\n";
  s += "G.add_weighted_edges_from([";
  for (std::size_t k = 0; k < e.src.size(); ++k)
    s += "(" + std::to_string(e.src[k]) + "," + std::to_string(e.dst[k]) + "," + json_number(e.w[k]) + "),";
  s += "])\nn = G.number_of_nodes()\n";
  return s;
}

std::vector<int64_t> reply_ints(const std::string& reply) {
  std::vector<int64_t> out;
  for (double x : reply_numbers(reply)) out.push_back(static_cast<int64_t>(x));
  return out;
}

// The numbers a script printed, read front to back.
class Numbers {
 public:
  explicit Numbers(std::vector<double> v) : v_(std::move(v)) {}
  std::vector<double> take(std::size_t count) {
    const std::size_t end = std::min(v_.size(), at_ + count);
    std::vector<double> part(v_.begin() + static_cast<std::ptrdiff_t>(at_), v_.begin() + static_cast<std::ptrdiff_t>(end));
    at_ = end;
    return part;
  }
  double next() { return at_ < v_.size() ? v_[at_++] : -1.0; }
  bool done() const { return at_ == v_.size(); }
  bool empty() const { return v_.empty(); }

 private:
  std::vector<double> v_;
  std::size_t at_ = 0;
};

struct Round {
  Edges e;
  int64_t source = 0;
};

TEST_F(GraphCoreReference, SearchesMatchNetworkx) {
  VORN_NEED_REFERENCE(python_imports("networkx"), "python3-networkx");
  std::mt19937_64 rng(20261218);
  std::vector<Round> rounds;
  std::string script = kHead;
  for (int round = 0; round < 40; ++round) {
    const int64_t n = 1 + static_cast<int64_t>(rng() % 40);
    Round r{random_edges(rng, n, static_cast<int64_t>(rng() % static_cast<uint64_t>(3 * n + 1)), 0, 9),
            static_cast<int64_t>(rng() % static_cast<uint64_t>(n))};
    // Per round: the lengths of the two orders, then distances, breadth-first
    // order, depth-first order and component labels.
    script += nx_graph(r.e) + "s = " + std::to_string(r.source) +
              "\nd = nx.single_source_dijkstra_path_length(G, s)\n"
              "b = [s] + [v for _, v in nx.bfs_edges(G, s)]\n"
              "f = list(nx.dfs_preorder_nodes(G, s))\n"
              "comps = sorted(sorted(c) for c in nx.weakly_connected_components(G))\n"
              "lab = [0] * n\nfor i, c in enumerate(comps):\n  for v in c: lab[v] = i\n"
              "print(len(b), len(f), *[d.get(v, U) for v in range(n)], *b, *f, *lab)\n";
    rounds.push_back(std::move(r));
  }
  Numbers want(python_numbers(script, "graph_core_searches"));
  ASSERT_FALSE(want.empty());

  for (std::size_t round = 0; round < rounds.size(); ++round) {
    const Edges& e = rounds[round].e;
    const int64_t n = e.n, source = rounds[round].source;
    const auto N = static_cast<std::size_t>(n);
    const std::string g = graph_record(e), s = std::to_string(source), label = "round " + std::to_string(round);
    const auto bfs_len = static_cast<std::size_t>(want.next()), dfs_len = static_cast<std::size_t>(want.next());
    const std::vector<double> dist = reply_numbers(call("graph.algorithms", "dijkstra", "[" + g + "," + s + "]"));
    EXPECT_EQ(dist, want.take(N)) << label;
    EXPECT_EQ(reply_numbers(call("graph.algorithms", "bfs", "[" + g + "," + s + "]")), want.take(bfs_len)) << label;
    EXPECT_EQ(reply_numbers(call("graph.algorithms", "dfs", "[" + g + "," + s + "]")), want.take(dfs_len)) << label;
    EXPECT_EQ(reply_numbers(call("graph.algorithms", "connected_components", "[" + g + "]")), want.take(N)) << label;
    EXPECT_EQ(reply_numbers(call("graph.weighted", "shortest_path_dijkstra",
                                 "[" + std::to_string(n) + "," + edge_records(e) + "," + s + "]")),
              dist)
        << label;

    // Every reachable target's path is a chain of edges whose weights sum to
    // its distance; unreachable targets have none.
    for (int64_t t = 0; t < n; ++t) {
      const std::vector<int64_t> path = reply_ints(
          call("graph.algorithms", "shortest_path", "[" + g + "," + s + "," + std::to_string(t) + "]"));
      if (dist[static_cast<std::size_t>(t)] >= 1e18) {
        EXPECT_TRUE(path.empty()) << label << " to " << t;
        continue;
      }
      ASSERT_FALSE(path.empty()) << label << " to " << t;
      EXPECT_EQ(path.front(), source);
      EXPECT_EQ(path.back(), t);
      double total = 0;
      for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        double best = 1e300;
        for (std::size_t k = 0; k < e.src.size(); ++k)
          if (e.src[k] == path[i] && e.dst[k] == path[i + 1]) best = std::min(best, e.w[k]);
        ASSERT_LT(best, 1e300) << label << " no edge " << path[i] << "->" << path[i + 1];
        total += best;
      }
      EXPECT_EQ(total, dist[static_cast<std::size_t>(t)]) << label << " to " << t;
    }
  }
  EXPECT_TRUE(want.done());
}

TEST_F(GraphCoreReference, TopologicalOrderIsValidExactlyOnAcyclicGraphs) {
  VORN_NEED_REFERENCE(python_imports("networkx"), "python3-networkx");
  std::mt19937_64 rng(7);
  std::vector<Edges> rounds;
  std::string script = kHead;
  for (int round = 0; round < 40; ++round) {
    const int64_t n = 1 + static_cast<int64_t>(rng() % 30);
    Edges e = random_edges(rng, n, static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * n + 1)), 1, 1, round % 2 == 0);
    relabel(rng, e);
    script += nx_graph(e) + "print(int(nx.is_directed_acyclic_graph(G)))\n";
    rounds.push_back(std::move(e));
  }
  Numbers dag(python_numbers(script, "graph_core_dag"));
  ASSERT_FALSE(dag.empty());

  for (std::size_t round = 0; round < rounds.size(); ++round) {
    const Edges& e = rounds[round];
    const auto n = static_cast<std::size_t>(e.n);
    const std::string label = "round " + std::to_string(round);
    const bool acyclic = dag.next() == 1.0;
    if (round % 2 == 0) {
      EXPECT_TRUE(acyclic) << label;
    }
    const std::vector<int64_t> order =
        reply_ints(call("graph.algorithms", "topological_sort", "[" + graph_record(e) + "]"));
    EXPECT_EQ(order.size() == n, acyclic) << label;
    std::vector<int64_t> pos(n, -1);
    for (std::size_t i = 0; i < order.size(); ++i) {
      ASSERT_EQ(pos[static_cast<std::size_t>(order[i])], -1) << label << " repeats " << order[i];
      pos[static_cast<std::size_t>(order[i])] = static_cast<int64_t>(i);
    }
    // Every edge into a listed node comes from an earlier listed node.
    for (std::size_t k = 0; k < e.src.size(); ++k) {
      const int64_t pu = pos[static_cast<std::size_t>(e.src[k])], pv = pos[static_cast<std::size_t>(e.dst[k])];
      if (pv >= 0) {
        EXPECT_GE(pu, 0) << label;
        EXPECT_LT(pu, pv) << label;
      }
    }
  }
  EXPECT_TRUE(dag.done());
}

TEST_F(GraphCoreReference, WeightedTablesMatchNetworkx) {
  VORN_NEED_REFERENCE(python_imports("networkx"), "python3-networkx");
  std::mt19937_64 rng(99);
  std::vector<Edges> rounds;
  std::string script = kHead;
  for (int round = 0; round < 40; ++round) {
    const int64_t n = 1 + static_cast<int64_t>(rng() % 25);
    const int64_t m = static_cast<int64_t>(rng() % static_cast<uint64_t>(3 * n + 1));
    // Even rounds: negative weights on an acyclic graph (no negative cycle,
    // so networkx' distances are defined); odd rounds: any graph, weights
    // that may close negative cycles.
    const bool acyclic = round % 2 == 0;
    Edges e = random_edges(rng, n, m, acyclic ? -5 : -2, 9, acyclic);
    relabel(rng, e);
    // Per round: a negative cycle reachable from 0; whether the tables
    // follow, then the n x n table and the distances from 0; the weight of a
    // minimum spanning forest (of two antiparallel edges only the lighter
    // can matter, so networkx gets that one alone).
    script += nx_graph(e) +
              "R = G.subgraph(nx.descendants(G, 0) | {0}).copy()\n"
              "print(int(nx.negative_edge_cycle(R)))\n"
              "ok = not nx.negative_edge_cycle(G)\n"
              "print(int(ok))\n"
              "if ok:\n"
              "  fw = nx.floyd_warshall(G)\n"
              "  print(*[fw[i][j] if fw[i][j] != float('inf') else U for i in range(n) for j in range(n)])\n"
              "  bf = nx.single_source_bellman_ford_path_length(G, 0)\n"
              "  print(*[bf.get(v, U) for v in range(n)])\n"
              "H = nx.Graph()\n"
              "H.add_nodes_from(range(n))\n"
              "for u, v, w in G.edges(data='weight'):\n"
              "  if u != v and not (H.has_edge(u, v) and H[u][v]['weight'] <= w): H.add_edge(u, v, weight=w)\n"
              "print(nx.minimum_spanning_tree(H, algorithm='kruskal').size(weight='weight'))\n";
    rounds.push_back(std::move(e));
  }
  Numbers want(python_numbers(script, "graph_core_weighted"));
  ASSERT_FALSE(want.empty());

  int tables = 0, cycles = 0;
  for (std::size_t round = 0; round < rounds.size(); ++round) {
    const Edges& e = rounds[round];
    const auto N = static_cast<std::size_t>(e.n);
    const std::string ns = std::to_string(e.n), es = edge_records(e), label = "round " + std::to_string(round);
    const bool cycle = want.next() == 1.0;
    cycles += cycle;
    EXPECT_EQ(call("graph.weighted", "has_negative_cycle", "[" + ns + "," + es + "]"),
              cycle ? R"({"result":true})" : R"({"result":false})")
        << label;
    if (want.next() == 1.0) {
      ++tables;
      EXPECT_EQ(reply_numbers(call("graph.weighted", "floyd_warshall", "[" + ns + "," + es + "]")), want.take(N * N))
          << label;
      EXPECT_EQ(reply_numbers(call("graph.weighted", "bellman_ford", "[" + ns + "," + es + ",0]")), want.take(N))
          << label;
    }
    const std::string forest = call("graph.weighted", "kruskal_mst", "[" + ns + "," + es + "]");
    ASSERT_EQ(forest.rfind(R"({"result":[)", 0), 0u) << label << " " << forest;
    const std::string chosen = forest.substr(10, forest.size() - 11);
    EXPECT_EQ(reply_numbers(call("graph.weighted", "mst_total_weight", "[" + chosen + "]")),
              std::vector<double>{want.next()})
        << label;
  }
  EXPECT_TRUE(want.done());
  // Both kinds of answer were met.
  EXPECT_GT(tables, 20);
  EXPECT_GT(cycles, 0);
}

}  // namespace
}  // namespace vorn::testing
