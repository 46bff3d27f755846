// topology over generated point clouds and graphs against SciPy and NumPy:
// the finite deaths of the 0-dimensional diagram are the weights of a
// minimum spanning tree (scipy.sparse.csgraph.minimum_spanning_tree), in
// ascending order; betti_0 is the number of connected components
// (csgraph.connected_components); the distance matrix is
// scipy.spatial.distance_matrix; the Rips edges are the upper-triangle pairs
// with distance at most epsilon.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S024_BIN;

class Topology : public LibrarySuite<kWorker> {};

double unit(uint64_t& s) {
  s = s * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<double>(s >> 11) * 0x1.0p-53;
}

std::string points(std::size_t n, std::size_t dim, uint64_t seed) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<double> p;
    for (std::size_t k = 0; k < dim; ++k) p.push_back(unit(seed) * 10 - 5);
    s += (i ? "," : "") + json_list(p);
  }
  return s + "]";
}

// The matrix of a {"result":[[...],...]} reply as its JSON text.
std::string result_text(const std::string& reply) {
  const std::string head = "{\"result\":";
  EXPECT_EQ(reply.rfind(head, 0), 0u) << reply;
  return reply.substr(head.size(), reply.size() - head.size() - 1);
}

TEST_F(Topology, DiagramAndDistancesAgreeWithScipy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  for (uint64_t seed : {5u, 17u}) {
    const std::string pts = points(40, 3, seed);
    const std::string d = result_text(call("topology", "distance_matrix", "[" + pts + "]"));
    const std::string py = "import numpy as np\nfrom scipy.spatial import distance_matrix\n"
                           "from scipy.sparse.csgraph import minimum_spanning_tree\n"
                           "p = np.array(" + pts + ")\nd = distance_matrix(p, p)\n";
    const auto d_ref = python_numbers(py + "for v in d.ravel(): print(repr(float(v)))\n", "s024_distances");
    const auto d_got = reply_numbers("{\"result\":" + d + "}");
    ASSERT_EQ(d_ref.size(), 1600u) << "scipy did not run";
    ASSERT_EQ(d_got.size(), d_ref.size());
    for (std::size_t i = 0; i < d_ref.size(); ++i) EXPECT_NEAR(d_got[i], d_ref[i], 1e-13 * (1 + d_ref[i])) << i;

    // The deaths, from the worker's own matrix so both sides see one input.
    const auto deaths_ref = python_numbers(
        "import numpy as np\nfrom scipy.sparse.csgraph import minimum_spanning_tree\nd = np.array(" + d +
            ")\nfor v in sorted(minimum_spanning_tree(np.triu(d, 1)).data): print(repr(float(v)))\n",
        "s024_mst");
    ASSERT_EQ(deaths_ref.size(), 39u);
    const auto diagram = reply_numbers(call("topology", "persistence_diagram_0", "[" + d + "]"));
    ASSERT_EQ(diagram.size(), 80u);
    for (std::size_t k = 0; k < 39; ++k) {
      EXPECT_EQ(diagram[2 * k], 0.0);
      EXPECT_EQ(diagram[2 * k + 1], deaths_ref[k]) << k;
    }
    EXPECT_EQ(diagram[79], 1e18);

    const auto edges_ref = python_numbers("import numpy as np\nd = np.array(" + d +
                                              ")\nfor i, j in zip(*np.nonzero(np.triu(d <= 3.0, 1))): print(i, j)\n",
                                          "s024_rips");
    EXPECT_EQ(reply_numbers(call("topology", "vietoris_rips_edges", "[" + d + ",3.0]")), edges_ref);
  }
}

TEST_F(Topology, ComponentsAgreeWithScipy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  uint64_t s = 41;
  for (int round = 0; round < 4; ++round) {
    const int n = 30 + 10 * round;
    std::string edges = "[";
    for (int e = 0; e < n * 2 / 3; ++e) {
      const auto u = static_cast<int>(unit(s) * n), v = static_cast<int>(unit(s) * n);
      edges += (e ? ",[" : "[") + std::to_string(u) + "," + std::to_string(v) + "]";
    }
    edges += "]";
    const auto ref = python_numbers(
        "import numpy as np\nfrom scipy.sparse import coo_matrix\nfrom scipy.sparse.csgraph import connected_components\n"
        "e = np.array(" + edges + ")\nn = " + std::to_string(n) +
            "\ng = coo_matrix((np.ones(len(e)), (e[:, 0], e[:, 1])), shape=(n, n))\n"
            "print(connected_components(g, directed=False)[0])\n",
        "s024_components");
    ASSERT_EQ(ref.size(), 1u) << "scipy did not run";
    const std::string args = "[" + std::to_string(n) + "," + edges + "]";
    EXPECT_EQ(reply_numbers(call("topology", "betti_0", args)), ref) << args;
    EXPECT_EQ(reply_numbers(call("topology", "connected_components_from_edges", args)), ref) << args;
  }
}

TEST_F(Topology, RefusesWorkBeyondItsBounds) {
  std::string rows = "[";
  for (int i = 0; i < 4097; ++i) rows += i ? ",[0]" : "[0]";
  rows += "]";
  EXPECT_EQ(call("topology", "distance_matrix", "[" + rows + "]"), generic("topology", "distance_matrix"));
  EXPECT_EQ(call("topology", "filtration_values", "[" + rows + "]"), generic("topology", "filtration_values"));
  // Two diagrams of 66,000 pairs: 4.4e9 pair distances, above the work bound.
  std::string diagram = "[";
  for (int i = 0; i < 66000; ++i) diagram += i ? ",[0,1]" : "[0,1]";
  diagram += "]";
  EXPECT_EQ(call("topology", "bottleneck_distance", "[" + diagram + "," + diagram + "]"),
            generic("topology", "bottleneck_distance"));
}

// 4096 points, the most allowed: their distances could not fit one reply and
// are refused before any is taken. {"result": and 4096 rows of 4096 values
// "0.0" with their commas and brackets: 10 + 4096 * (4 * 4096 + 1 + 1) + 1.
TEST_F(Topology, DistancesThatCannotFitAreRefusedFirst) {
  std::string rows = "[";
  for (int i = 0; i < 4096; ++i) rows += i ? ",[0]" : "[0]";
  rows += "]";
  EXPECT_EQ(call("topology", "distance_matrix", "[" + rows + "]"),
            err("result_too_large",
                "the result would hold at least 67117068 bytes; a reply may hold at most 67108864 (the transport "
                "frame cap is 64 MB) -- ask for a smaller result"));
}

}  // namespace
}  // namespace vorn::testing
