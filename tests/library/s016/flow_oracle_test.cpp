// Flow solves on worker_s016 against independent references: networkx's
// maximum flow value and network-simplex costs, and GLPK's glpsol on the
// max-flow and min-cost-flow LPs. Only values and costs are compared, never
// which optimal flow comes back; every flow that comes back must be feasible.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Builds 24 random networks from a fixed seed, solves each with the worker's flow calls and
// compares the numbers with outside tools. references() runs one Python script for the whole list
// and returns four numbers per network in list order, so entry 4 * k begins network k.
// expect_feasible() then judges the returned edge flows by themselves. The second test writes
// three of the networks as LP text for glpsol. Values and costs are compared for exact equality,
// while edge flows get a margin of 1e-9.
constexpr char kWorker[] = WORKER_S016_BIN;
class FlowOracle : public LibrarySuite<kWorker> {};

// Returns the entries of the reply's result.v as unparsed text, so a status is compared as a
// string and a list can go on to the array parser. Callers check the size before they index.
std::vector<std::string> fields(const std::string& reply) {
  std::vector<std::string> out;
  for (std::string_view f : json::split_array(json::get_array_text(json::get_object_text(reply, "result"), "v")))
    out.emplace_back(f);
  return out;
}

double num(const std::string& t) { return std::strtod(t.c_str(), nullptr); }

struct Network {
  int n = 0, source = 0, sink = 0;
  std::vector<int> tail, head;
  std::vector<double> capacity, cost;
};

std::string ints(const std::vector<int>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// Leaves the outer bracket open on purpose: callers close it with "]" or first append the amount
// that min_cost_flow takes as its last argument. Costs, when wanted, stand between the capacities
// and the node count.
std::string network_args(const Network& g, bool with_cost) {
  return "[" + ints(g.tail) + "," + ints(g.head) + "," + json_list(g.capacity) + "," +
         (with_cost ? json_list(g.cost) + "," : "") + std::to_string(g.n) + "," + std::to_string(g.source) + "," +
         std::to_string(g.sink);
}

// Random networks with parallel edges, self-loops, zero capacities and
// nodes that reach nothing; integer costs, capacities whole or (every third
// network) quarters, so that every sum is exact.
std::vector<Network> networks() {
  // One generator feeds all networks in turn, so an extra draw or a changed size alters the
  // networks after it. A network's index is 3 * (position of its size) + rep: index 13 is n = 12
  // with rep 1 and has 3 * 12 + 1 = 37 edges.
  std::mt19937_64 rng(4242);
  std::vector<Network> out;
  for (int n : {2, 3, 5, 8, 12, 20, 30, 45}) {
    for (int rep = 0; rep < 3; ++rep) {
      Network g;
      g.n = n;
      g.source = 0;
      g.sink = n - 1;
      std::uniform_int_distribution<int> node(0, n - 1), cap(0, 20), cost(0, 9);
      const int m = 3 * n + rep;
      for (int e = 0; e < m; ++e) {
        g.tail.push_back(node(rng));
        g.head.push_back(node(rng));
        g.capacity.push_back(rep == 2 ? cap(rng) / 4.0 : cap(rng));
        g.cost.push_back(cost(rng));
      }
      out.push_back(g);
    }
  }
  return out;
}

// Per network: the maximum flow value F, the least cost of F, a target
// T = floor(F / 2) and the least cost of T (network simplex on capacities
// scaled to whole numbers).
std::vector<double> references(const std::vector<Network>& gs) {
  // The maximum-flow graph holds one edge per ordered node pair, so parallel capacities are added
  // up; the cost graph is a multigraph because parallel edges may differ in cost. Self-loops bring
  // nothing to the sink and are left out. Nodes are added first, since the source or sink may have
  // no edge. For F = 7.25 the demands are -29 at the source and 29 at the sink, the cost is
  // divided by 4 again, and the target is 3.
  std::string script =
      "import networkx as nx\n"
      "def solve(n, s, t, tail, head, cap, cost):\n"
      "    g = nx.DiGraph()\n"
      "    g.add_nodes_from(range(n))\n"
      "    for u, v, c in zip(tail, head, cap):\n"
      "        if u != v:\n"
      "            g.add_edge(u, v, capacity=g[u][v]['capacity'] + c if g.has_edge(u, v) else c)\n"
      "    f = nx.maximum_flow_value(g, s, t)\n"
      "    def least(amount):\n"
      "        if amount == 0:\n"
      "            return 0\n"
      "        h = nx.MultiDiGraph()\n"
      "        h.add_nodes_from(range(n))\n"
      "        for k, (u, v, c, w) in enumerate(zip(tail, head, cap, cost)):\n"
      "            if u != v:\n"
      "                h.add_edge(u, v, key=k, capacity=round(4 * c), weight=int(w))\n"
      "        h.nodes[s]['demand'] = -round(4 * amount)\n"
      "        h.nodes[t]['demand'] = round(4 * amount)\n"
      "        return nx.network_simplex(h)[0] / 4\n"
      "    print(repr(float(f)), repr(float(least(f))), repr(float(f // 2)), repr(float(least(f // 2))))\n";
  for (const Network& g : gs) {
    // The costs are stored as doubles but drawn as whole numbers from 0 to 9, so the conversion
    // loses nothing.
    std::vector<int> cost(g.cost.begin(), g.cost.end());
    script += "solve(" + std::to_string(g.n) + "," + std::to_string(g.source) + "," + std::to_string(g.sink) + "," +
              ints(g.tail) + "," + ints(g.head) + "," + json_list(g.capacity) + "," + ints(cost) + ")\n";
  }
  return python_numbers(script, "s016_flow_refs");
}

// The edge flows respect the capacities and conserve flow at every node but
// the terminals, and the source sends `value`.
void expect_feasible(const Network& g, const std::vector<double>& flows, double value, const std::string& label) {
  // A failed ASSERT leaves this function but not the calling test; here it keeps the indexing
  // below in range.
  ASSERT_EQ(flows.size(), g.tail.size()) << label;
  // Holds outflow minus inflow per node, so a self-loop cancels itself. The entries sum to 0: once
  // the inner nodes balance and the source sends value, the sink must receive it and needs no
  // check of its own.
  std::vector<double> net(static_cast<std::size_t>(g.n), 0.0);
  for (std::size_t e = 0; e < flows.size(); ++e) {
    EXPECT_GE(flows[e], -1e-9) << label << " edge " << e;
    EXPECT_LE(flows[e], g.capacity[e] + 1e-9) << label << " edge " << e;
    net[static_cast<std::size_t>(g.tail[e])] += flows[e];
    net[static_cast<std::size_t>(g.head[e])] -= flows[e];
  }
  for (int v = 0; v < g.n; ++v)
    if (v != g.source && v != g.sink) {
      EXPECT_NEAR(net[static_cast<std::size_t>(v)], 0.0, 1e-9) << label << " node " << v;
    }
  EXPECT_NEAR(net[static_cast<std::size_t>(g.source)], value, 1e-9) << label;
}

TEST_F(FlowOracle, ValuesAndCostsMatchNetworkx) {
  VORN_NEED_REFERENCE(python_imports("networkx"), "python3-networkx");
  const std::vector<Network> gs = networks();
  const std::vector<double> ref = references(gs);
  ASSERT_EQ(ref.size(), 4 * gs.size()) << "the networkx reference did not run";
  for (std::size_t k = 0; k < gs.size(); ++k) {
    const Network& g = gs[k];
    const double f = ref[4 * k], cost_f = ref[4 * k + 1], target = ref[4 * k + 2], cost_t = ref[4 * k + 3];
    const std::string label = "network " + std::to_string(k);

    const std::vector<std::string> mf = fields(call("optimization.flow", "max_flow_dinic", network_args(g, false) + "]"));
    ASSERT_EQ(mf.size(), 15u) << label;
    ASSERT_EQ(mf[0], "0") << label;
    EXPECT_EQ(num(mf[6]), f) << label;
    EXPECT_EQ(num(mf[7]), f) << label;  // the cut left behind is a minimum cut
    expect_feasible(g, json::parse_float64_array(mf[12]), f, label + " dinic");

    const std::vector<std::string> mc =
        fields(call("optimization.flow", "min_cost_max_flow", network_args(g, true) + "]"));
    ASSERT_EQ(mc.size(), 14u) << label;
    ASSERT_EQ(mc[0], "0") << label;
    EXPECT_EQ(num(mc[6]), f) << label;
    EXPECT_EQ(num(mc[8]), cost_f) << label;
    expect_feasible(g, json::parse_float64_array(mc[12]), f, label + " min cost max flow");

    // When F is below 2 the target is 0, and the worker must still answer with status 0; the
    // reference returns cost 0 for that amount without running network simplex.
    const std::vector<std::string> mt = fields(
        call("optimization.flow", "min_cost_flow", network_args(g, true) + "," + json_number(target) + "]"));
    ASSERT_EQ(mt.size(), 14u) << label;
    ASSERT_EQ(mt[0], "0") << label;
    EXPECT_EQ(num(mt[6]), target) << label;
    EXPECT_EQ(num(mt[8]), cost_t) << label;
    expect_feasible(g, json::parse_float64_array(mt[12]), target, label + " min cost flow");

    // One unit more than the network carries is refused.
    const std::vector<std::string> over =
        fields(call("optimization.flow", "min_cost_flow", network_args(g, true) + "," + json_number(f + 1) + "]"));
    ASSERT_EQ(over.size(), 14u) << label;
    EXPECT_EQ(over[0], "13") << label;
  }
}

bool have_glpsol() { return std::system("command -v glpsol >/dev/null 2>&1") == 0; }

// Max flow (maximise the sink's net inflow) or, with `amount`, the least
// cost of sending it; conservation at every other node.
double glpsol_flow(const Network& g, double amount, bool min_cost) {
  // The process id keeps test processes that run side by side apart. Within one process each call
  // overwrites the same two files, so calls must not overlap.
  const std::string base = ::testing::TempDir() + "/s016_flow_" + std::to_string(::getpid());
  {
    // The stream has its own block so that the file is flushed and closed before glpsol reads it.
    std::ofstream f(base + ".lp");
    f.precision(17);
    // Each line lists every variable at most once; "0 x0" stands for none.
    auto terms = [](const std::string& t) { return t.empty() ? std::string(" 0 x0") : t; };
    std::string obj;
    for (std::size_t e = 0; e < g.tail.size(); ++e) {
      // Cost mode prices every edge, self-loops included, as a minimum gains nothing from them at
      // costs of 0 or more. Value mode counts edges into the sink less edges out of it, and a loop
      // at the sink matches neither test.
      if (min_cost)
        obj += " + " + json_number(g.cost[e]) + " x" + std::to_string(e);
      else if (g.head[e] == g.sink && g.tail[e] != g.sink)
        obj += " + x" + std::to_string(e);
      else if (g.tail[e] == g.sink && g.head[e] != g.sink)
        obj += " - x" + std::to_string(e);
    }
    f << (min_cost ? "Minimize\n obj:" : "Maximize\n obj:") << terms(obj) << "\nSubject To\n";
    for (int v = 0; v < g.n; ++v) {
      // The sink's row follows from the others. In value mode the source's row is dropped too,
      // because its outflow is the unknown being maximised; in cost mode it stays and fixes that
      // outflow to amount.
      if (v == g.sink || (v == g.source && !min_cost)) continue;
      std::string row;
      for (std::size_t e = 0; e < g.tail.size(); ++e) {
        // A self-loop would enter its node's row twice, with opposite signs.
        if (g.tail[e] == g.head[e]) continue;
        if (g.tail[e] == v) row += " + x" + std::to_string(e);
        if (g.head[e] == v) row += " - x" + std::to_string(e);
      }
      f << " n" << v << ":" << terms(row) << " = " << (v == g.source ? amount : 0.0) << "\n";
    }
    f << "Bounds\n";
    for (std::size_t e = 0; e < g.tail.size(); ++e) f << " 0 <= x" << e << " <= " << g.capacity[e] << "\n";
    f << "End\n";
  }
  // NAN equals nothing, so a run that fails makes the caller's EXPECT_EQ fail too.
  if (std::system(("glpsol --lp " + base + ".lp -o " + base + ".out >/dev/null 2>&1").c_str()) != 0) return NAN;
  std::ifstream in(base + ".out");
  std::string line;
  while (std::getline(in, line)) {
    // Matches a line such as "Objective:  obj = 12 (MAXimum)". The 6 skips the length of "obj = ",
    // and strtod stops at the blank after the number.
    const auto at = line.find("obj = ");
    if (line.rfind("Objective:", 0) == 0 && at != std::string::npos) return std::strtod(line.c_str() + at + 6, nullptr);
  }
  return NAN;
}

TEST_F(FlowOracle, ValuesAndCostsMatchGlpsol) {
  VORN_NEED_REFERENCE(have_glpsol(), "glpk-utils");
  const std::vector<Network> gs = networks();
  // These have n = 12 and n = 30 with whole capacities (13 = 3 * 4 + 1, 19 = 3 * 6 + 1) and n = 45
  // with quarters (23).
  for (std::size_t k : {std::size_t{13}, std::size_t{19}, gs.size() - 1}) {
    const Network& g = gs[k];
    const std::vector<std::string> mf = fields(call("optimization.flow", "max_flow_dinic", network_args(g, false) + "]"));
    ASSERT_EQ(mf.size(), 15u);
    ASSERT_EQ(mf[0], "0");
    const double f = num(mf[6]);
    // Value mode never reads the amount, so 0.0 only fills the place. The cost run further down
    // sends f, the value compared here.
    EXPECT_EQ(f, glpsol_flow(g, 0.0, false)) << "network " << k;
    const std::vector<std::string> mc =
        fields(call("optimization.flow", "min_cost_max_flow", network_args(g, true) + "]"));
    ASSERT_EQ(mc.size(), 14u);
    ASSERT_EQ(mc[0], "0");
    EXPECT_EQ(num(mc[8]), glpsol_flow(g, f, true)) << "network " << k;
  }
}

}  // namespace
}  // namespace vorn::testing
