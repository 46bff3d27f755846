// Searches and centralities of worker_s010 on random directed graphs against
// networkx: breadth-first levels, Dijkstra distances, betweenness (raw and
// normalised, unweighted and weighted), closeness and harmonic centrality
// (networkx measures distances to a node, so it runs on the reversed graph),
// eigenvector centrality (networkx's left eigenvector, again on the reversed
// graph) and PageRank with dangling rank spread over every node.
//
// Weights are multiples of 1/4, so every path length is exact and ties are
// the same ties in both.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/json_text.h"
#include "support/expect_close.h"
#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Compares worker calls on seeded random digraphs with the same quantities computed by Python.
// random_graph draws an edge list; csr_args turns it into the leading arguments of a worker call,
// while nx_graph, or a dense table in the SciPy test, turns the same list into the head of a
// script. The script prints one flat run of numbers that the tests read by position, so the print
// order in the script and the order of the checks in C++ must change together. The size of that
// run is asserted first, because the reads behind it are plain iterator arithmetic.
constexpr char kWorker[] = WORKER_S010_BIN;

class GraphReference : public LibrarySuite<kWorker> {};

// Edge k runs from src[k] to dst[k] with weight w[k], so the three vectors must stay equally long.
// Node ids run from 0 to n - 1, and a node may have no edge at all.
struct Edges {
  int64_t n = 0;
  std::vector<int64_t> src, dst;
  std::vector<double> w;
};

// Distinct ordered pairs (a few self-loops among them), in random order.
Edges random_graph(uint64_t seed, int64_t n, int64_t m) {
  std::mt19937_64 rng(seed);
  Edges e;
  e.n = n;
  // One flag per ordered pair, at u * n + v. Distinct pairs matter because a networkx DiGraph
  // keeps one edge per pair, while csr_args would emit both copies and the two sides would hold
  // different graphs.
  std::vector<bool> used(static_cast<std::size_t>(n * n), false);
  // Runs until m edges are accepted, so m must not exceed n * n or the loop cannot end. The
  // densest request here is 90 edges out of 400 pairs at n = 20, which leaves few repeated draws.
  while (static_cast<int64_t>(e.src.size()) < m) {
    const auto u = static_cast<int64_t>(rng() % static_cast<uint64_t>(n));
    const auto v = static_cast<int64_t>(rng() % static_cast<uint64_t>(n));
    // Keeps about one self-loop draw in eight. The second draw happens only when u equals v;
    // adding, removing or reordering rng calls changes the graph behind each seed, and with it
    // properties the tests assert, such as strong connectivity.
    if (u == v && rng() % 8 != 0) continue;
    if (used[static_cast<std::size_t>(u * n + v)]) continue;
    used[static_cast<std::size_t>(u * n + v)] = true;
    e.src.push_back(u);
    e.dst.push_back(v);
    // Yields 0.25 to 4.0 in steps of 0.25, never zero.
    e.w.push_back(static_cast<double>(1 + rng() % 16) / 4.0);
  }
  return e;
}

// row_ptr, targets, weights, n_nodes of the graph, rows in input order.
std::string csr_args(const Edges& e) {
  std::vector<int64_t> row_ptr(static_cast<std::size_t>(e.n) + 1, 0), targets(e.src.size());
  std::vector<double> weights(e.src.size());
  // A counting sort by source. With n = 2 and sources 1, 0, 1 the counts land one slot late as
  // [0,1,2], and the running sum below makes them [0,1,3]: row 0 is slot 0, row 1 is slots 1 and
  // 2.
  for (int64_t u : e.src) ++row_ptr[static_cast<std::size_t>(u) + 1];
  for (std::size_t u = 0; u < static_cast<std::size_t>(e.n); ++u) row_ptr[u + 1] += row_ptr[u];
  // A separate write cursor per row, so row_ptr itself survives for the output. In the example the
  // cursors start at [0,1], and the three edges go to slots 1, 0 and 2, which keeps input order
  // within a row.
  std::vector<int64_t> next(row_ptr.begin(), row_ptr.end() - 1);
  for (std::size_t k = 0; k < e.src.size(); ++k) {
    const auto at = static_cast<std::size_t>(next[static_cast<std::size_t>(e.src[k])]++);
    targets[at] = e.dst[k];
    weights[at] = e.w[k];
  }
  // No enclosing brackets: callers add them, together with the arguments that follow the graph,
  // such as the source node or the damping factor.
  return int_list_text(row_ptr) + "," + int_list_text(targets) + "," + json_list(weights) + "," + std::to_string(e.n);
}

// The networkx DiGraph G of the edges, as the head of a script.
std::string nx_graph(const Edges& e) {
  // Nodes are added before the edges so that isolated ones exist too. Without this a graph could
  // print fewer than n values and shift the blocks after it.
  std::string s = "import networkx as nx\nG = nx.DiGraph()\nG.add_nodes_from(range(" + std::to_string(e.n) + "))\n";
  s += "G.add_weighted_edges_from([";
  for (std::size_t k = 0; k < e.src.size(); ++k)
    s += "(" + std::to_string(e.src[k]) + "," + std::to_string(e.dst[k]) + "," + json_number(e.w[k]) + "),";
  // The names n and R are used by the script text the tests append. The comma left after the last
  // edge is valid in a Python list.
  s += "])\nn = G.number_of_nodes()\nR = G.reverse()\n";
  return s;
}

std::vector<double> numbers(const std::string& list) { return json::parse_float64_array(list); }

std::vector<bool> flags(const std::string& list) {
  std::vector<bool> out;
  for (std::string_view f : json::split_array(list)) out.push_back(f == "true");
  return out;
}

const std::vector<uint64_t> kSeeds = {11, 12, 13};

TEST_F(GraphReference, LevelsAndDistancesMatchNetworkx) {
  VORN_NEED_REFERENCE(python_imports("networkx"), "python3-networkx");
  for (uint64_t seed : kSeeds) {
    const Edges e = random_graph(seed, 30, 70);
    // Four rows of 30 values: levels then distances from node 0, then the same pair from node 7.
    // Unreachable nodes print as -1, which the worker's lists are expected to match directly.
    const std::vector<double> ref = python_numbers(
        nx_graph(e) +
            "for s in (0, 7):\n"
            "  h = nx.single_source_shortest_path_length(G, s)\n"
            "  d = nx.single_source_dijkstra_path_length(G, s, weight='weight')\n"
            "  print(*[h.get(v, -1) for v in range(n)])\n"
            "  print(*[d.get(v, -1.0) for v in range(n)])\n",
        "graph_levels_" + std::to_string(seed));
    ASSERT_EQ(ref.size(), 4u * 30u) << "networkx did not run";
    int block = 0;
    for (int source : {0, 7}) {
      const std::string args = "[" + csr_args(e) + "," + std::to_string(source) + "]";
      const std::vector<std::string> levels = record_fields(call("graph_analytics.adjacency", "graph_csr_bfs_levels_driver", args));
      ASSERT_EQ(levels.size(), 8u);
      EXPECT_EQ(levels[0], "0");
      const std::vector<double> want_levels(ref.begin() + block * 30, ref.begin() + block * 30 + 30);
      // A tolerance of 0 is possible because hop counts are integers and distances are sums of
      // quarters, which a double holds exactly at this size.
      expect_close_rel(numbers(levels[6]), want_levels, 0.0, "levels");
      ++block;
      const std::vector<std::string> dist = record_fields(call("graph_analytics.adjacency", "graph_csr_dijkstra_driver", args));
      ASSERT_EQ(dist.size(), 9u);
      const std::vector<double> want_dist(ref.begin() + block * 30, ref.begin() + block * 30 + 30);
      expect_close_rel(numbers(dist[6]), want_dist, 0.0, "distances");
      const std::vector<bool> reached = flags(dist[7]);
      for (std::size_t v = 0; v < want_dist.size(); ++v) EXPECT_EQ(reached[v], want_dist[v] >= 0.0) << v;
      ++block;
    }
  }
}

TEST_F(GraphReference, BetweennessMatchesNetworkx) {
  VORN_NEED_REFERENCE(python_imports("networkx"), "python3-networkx");
  for (uint64_t seed : kSeeds) {
    const Edges e = random_graph(seed, 25, 60);
    // Both sides nest weighting outside and normalisation inside, so block 2, values 50 to 74, is
    // the weighted raw score. Swapping the loops on one side would compare unlike scores.
    const std::vector<double> ref = python_numbers(
        nx_graph(e) +
            "for w in (None, 'weight'):\n"
            "  for norm in (False, True):\n"
            "    b = nx.betweenness_centrality(G, normalized=norm, weight=w)\n"
            "    print(*[b[v] for v in range(n)])\n",
        "graph_betweenness_" + std::to_string(seed));
    ASSERT_EQ(ref.size(), 4u * 25u) << "networkx did not run";
    int block = 0;
    for (const char* function : {"graph_betweenness_unweighted", "graph_betweenness_weighted"})
      for (const char* norm : {"false", "true"}) {
        const std::vector<std::string> f =
            record_fields(call("graph_analytics.centrality", function, "[" + csr_args(e) + "," + norm + "]"));
        ASSERT_EQ(f.size(), 10u);
        EXPECT_EQ(f[0], "0");
        EXPECT_EQ(f[5], "false");  // a random graph is not symmetric
        const std::vector<double> want(ref.begin() + block * 25, ref.begin() + block * 25 + 25);
        // Betweenness sums ratios of path counts, which round differently with the order of
        // addition, hence a small tolerance where distances need none.
        expect_close_rel(numbers(f[9]), want, 1e-12, function);
        ++block;
      }
  }
}

TEST_F(GraphReference, ClosenessAndHarmonicMatchNetworkxOnTheReverse) {
  VORN_NEED_REFERENCE(python_imports("networkx"), "python3-networkx");
  for (uint64_t seed : kSeeds) {
    const Edges e = random_graph(seed, 25, 50);
    // Each weighting prints three rows: plain closeness, the variant scaled by the share of nodes
    // reached, and harmonic. The weighted rows therefore start at block 3.
    const std::vector<double> ref = python_numbers(
        nx_graph(e) +
            "for w in (None, 'weight'):\n"
            "  c = nx.closeness_centrality(R, distance=w, wf_improved=False)\n"
            "  f = nx.closeness_centrality(R, distance=w, wf_improved=True)\n"
            "  h = nx.harmonic_centrality(R, distance=w)\n"
            "  print(*[c[v] for v in range(n)])\n"
            "  print(*[f[v] for v in range(n)])\n"
            "  print(*[h[v] for v in range(n)])\n",
        "graph_closeness_" + std::to_string(seed));
    ASSERT_EQ(ref.size(), 6u * 25u) << "networkx did not run";
    int block = 0;
    for (const char* weighted : {"false", "true"}) {
      auto slice = [&](int b) { return std::vector<double>(ref.begin() + b * 25, ref.begin() + b * 25 + 25); };
      const std::vector<std::string> c =
          record_fields(call("graph_analytics.centrality", "graph_closeness_centrality", "[" + csr_args(e) + "," + weighted + "]"));
      ASSERT_EQ(c.size(), 10u);
      EXPECT_EQ(c[0], "0");
      // networkx gives 0 where nothing is reached; here that is undefined (-1.0).
      std::vector<double> closeness = numbers(c[5]), wf = numbers(c[6]);
      const std::vector<bool> defined = flags(c[7]);
      for (std::size_t v = 0; v < closeness.size(); ++v)
        if (!defined[v]) closeness[v] = wf[v] = 0.0;
      expect_close_rel(closeness, slice(block), 1e-12, "closeness");
      expect_close_rel(wf, slice(block + 1), 1e-12, "closeness_wf");
      // No undefined entries need replacing here, unlike closeness: a harmonic sum over no reached
      // nodes is simply 0, with no division by a total distance.
      const std::vector<std::string> h = record_fields(
          call("graph_analytics.centrality", "graph_harmonic_centrality", "[" + csr_args(e) + "," + weighted + ",false]"));
      ASSERT_EQ(h.size(), 7u);
      EXPECT_EQ(h[0], "0");
      expect_close_rel(numbers(h[5]), slice(block + 2), 1e-12, "harmonic");
      block += 3;
    }
  }
}

TEST_F(GraphReference, EigenvectorMatchesNetworkxOnTheReverse) {
  VORN_NEED_REFERENCE(python_imports("networkx"), "python3-networkx");
  for (uint64_t seed : kSeeds) {
    // Denser than the other networkx graphs, which helps strong connectivity. A new seed or size
    // may fail the assertion on ref[0] without anything being wrong in the worker.
    const Edges e = random_graph(seed, 20, 90);
    const std::vector<double> ref = python_numbers(
        nx_graph(e) +
            "print(1 if nx.is_strongly_connected(G) else 0)\n"
            "x = nx.eigenvector_centrality_numpy(R, weight='weight')\n"
            "print(*[x[v] for v in range(n)])\n",
        "graph_eigenvector_" + std::to_string(seed));
    ASSERT_EQ(ref.size(), 21u) << "networkx did not run";
    ASSERT_EQ(ref[0], 1.0) << "the eigenvector is unique only on a strongly connected graph";
    const std::vector<std::string> f =
        record_fields(call("graph_analytics.centrality", "graph_eigenvector_centrality", "[" + csr_args(e) + ",5000,1e-12]"));
    ASSERT_EQ(f.size(), 10u);
    EXPECT_EQ(f[0], "0");
    EXPECT_EQ(f[5], "true");
    EXPECT_EQ(f[3], "true");  // converged
    // Skips the connectivity flag in ref[0]. The reference comes from a numerical eigensolver, so
    // agreement is asked to 1e-8 instead of the 1e-12 used for closeness.
    expect_close_rel(numbers(f[9]), std::vector<double>(ref.begin() + 1, ref.end()), 1e-8, "eigenvector");
  }
}

TEST_F(GraphReference, PageRankWithUniformDanglingMatchesNetworkx) {
  VORN_NEED_REFERENCE(python_imports("networkx"), "python3-networkx");
  double dangling = 0;
  for (uint64_t seed : kSeeds) {
    Edges e = random_graph(seed, 30, 60);
    // weight=None makes each edge count 1, although csr_args still sends the weights; the ranks
    // agree only if those play no part in the worker's result.
    const std::vector<double> ref = python_numbers(
        nx_graph(e) +
            "p = nx.pagerank(G, alpha=0.85, weight=None, tol=1e-15, max_iter=10000)\n"
            "print(sum(1 for v in range(n) if G.out_degree(v) == 0))\n"
            "print(*[p[v] for v in range(n)])\n",
        "graph_pagerank_" + std::to_string(seed));
    ASSERT_EQ(ref.size(), 31u) << "networkx did not run";
    const std::vector<std::string> f =
        record_fields(call("graph_analytics.centrality", "graph_pagerank", "[" + csr_args(e) + ",0.85,1000,1e-14,true]"));
    ASSERT_EQ(f.size(), 10u);
    EXPECT_EQ(f[0], "0");
    EXPECT_EQ(std::stod(f[3]), ref[0]);  // dangling nodes
    dangling += ref[0];
    EXPECT_EQ(f[5], "true");
    EXPECT_NEAR(std::stod(f[7]), 1.0, 1e-12);
    expect_close_rel(numbers(f[9]), std::vector<double>(ref.begin() + 1, ref.end()), 1e-10, "ranks");
  }
  // Summed over the seeds, so a single graph with a node of out-degree 0 is enough. A node whose
  // one edge is a self-loop does not count as dangling.
  EXPECT_GT(dangling, 0.0);  // the uniform spread was exercised
}

// graph.weighted.floyd_warshall on larger graphs against SciPy's
// csgraph.floyd_warshall: weights multiples of 1/4 shifted by node
// potentials (u -> v gains p(u) - p(v)), so that some are negative while no
// cycle is, and every distance is exact. A pair without a path is inf there
// and 1e18 here.
TEST_F(GraphReference, AllPairsDistancesMatchScipy) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  for (auto [seed, n, m] : {std::tuple<uint64_t, int64_t, int64_t>{21, 150, 450}, {22, 301, 1500}}) {
    Edges e = random_graph(seed, n, m);
    // Seeded apart from random_graph, since the same seed would replay the draws that chose the
    // edges.
    std::mt19937_64 rng(seed + 100);
    std::vector<double> potential(static_cast<std::size_t>(n));
    for (double& p : potential) p = static_cast<double>(rng() % 9) / 4.0;
    std::string edges = "[", table = "import numpy as np\nfrom scipy.sparse import csgraph\nt = np.full((" +
                                        std::to_string(n) + "," + std::to_string(n) + "), np.inf)\n";
    for (std::size_t k = 0; k < e.src.size(); ++k) {
      // Around a cycle the potentials cancel, so its total stays the positive sum of the drawn
      // weights. A single edge can still go negative: 0.25 with potentials 0 and 2 becomes -1.75.
      double w = e.w[k] + potential[static_cast<std::size_t>(e.src[k])] - potential[static_cast<std::size_t>(e.dst[k])];
      // Raising a weight cannot create a negative cycle, and the change is made before both inputs
      // are written, so they agree.
      if (w == 0.0) w = 0.25;  // a dense table reads 0 as no edge
      if (e.src[k] == e.dst[k]) continue;
      edges += (k ? "," : "") + std::string(R"({"__corvane_struct":"WeightedEdge","v":[)") + std::to_string(e.src[k]) +
               "," + std::to_string(e.dst[k]) + "," + json_number(w) + "]}";
      table += "t[" + std::to_string(e.src[k]) + "," + std::to_string(e.dst[k]) + "] = " + json_number(w) + "\n";
    }
    // The separator depends on k, not on what was written. If edge 0 is a skipped self-loop, the
    // text starts with "[," and that comma must go.
    if (edges.size() > 1 && edges[1] == ',') edges.erase(1, 1);
    edges += "]";
    const std::vector<double> ref = python_numbers(
        table + "d = csgraph.floyd_warshall(t, directed=True)\nprint(*np.where(np.isinf(d), 1e18, d).ravel())\n",
        "floyd_warshall_" + std::to_string(seed));
    ASSERT_EQ(ref.size(), static_cast<std::size_t>(n * n)) << "scipy did not run";
    const std::string reply = call("graph.weighted", "floyd_warshall", "[" + std::to_string(n) + "," + edges + "]");
    ASSERT_EQ(reply.rfind(R"({"result":)", 0), 0u) << reply.substr(0, 200);
    std::vector<double> ours;
    // The prefix checked above is 10 characters long; dropping it and the closing brace, 11 in
    // total, leaves the bare list of rows. They are flattened row by row, the order ravel()
    // prints.
    for (std::string_view row : json::split_array(std::string_view(reply).substr(10, reply.size() - 11)))
      for (double x : numbers(std::string(row))) ours.push_back(x);
    // Guards the test itself: without a negative distance the potentials would have tested
    // nothing.
    bool negative = false;
    for (double x : ref) negative = negative || x < 0.0;
    EXPECT_TRUE(negative) << "no negative distance to test";
    expect_close_rel(ours, ref, 0.0, "distances");
  }
}

}  // namespace
}  // namespace vorn::testing
