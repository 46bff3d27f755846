// Module topology: Rips filtrations and zero-dimensional persistence of point
// clouds given as coordinates or as a distance matrix.
//
// Only the strict upper triangle of a distance matrix is read; every row that
// is read must cover all n columns, else the call fails. Point sets and
// matrices hold at most 4,096 points, and the pairwise work of distances
// and diagram distances is bounded. A pair [birth, death] needs two
// numbers. A death of 1e18 marks a class that never dies.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::lib::topology {

using Matrix = std::vector<std::vector<double>>;
using Edges = std::vector<std::vector<int64_t>>;

namespace {

constexpr int64_t kMaxPoints = 4096;
constexpr int64_t kMaxUnionNodes = 1000000;
constexpr double kNeverDies = 1e18;

// Union by rank without path compression.
struct UnionFind {
  std::vector<int64_t> parent;
  std::vector<int64_t> rank;
  explicit UnionFind(int64_t n) : parent(static_cast<std::size_t>(n)), rank(static_cast<std::size_t>(n), 0) {
    for (int64_t i = 0; i < n; ++i) parent[static_cast<std::size_t>(i)] = i;
  }
  int64_t find(int64_t x) const {
    while (parent[static_cast<std::size_t>(x)] != x) x = parent[static_cast<std::size_t>(x)];
    return x;
  }
  bool unite(int64_t x, int64_t y) {
    const int64_t rx = find(x), ry = find(y);
    if (rx == ry) return false;
    auto& kx = rank[static_cast<std::size_t>(rx)];
    auto& ky = rank[static_cast<std::size_t>(ry)];
    if (kx < ky) {
      parent[static_cast<std::size_t>(rx)] = ry;
    } else if (ky < kx) {
      parent[static_cast<std::size_t>(ry)] = rx;
    } else {
      parent[static_cast<std::size_t>(ry)] = rx;
      ++kx;
    }
    return true;
  }
};

// Rows of a matrix whose upper triangle is read; returns n.
int64_t checked_rows(const Matrix& d) {
  const auto n = static_cast<int64_t>(d.size());
  if (n > kMaxPoints) fail("too many points");
  for (int64_t i = 0; i + 1 < n; ++i)
    if (static_cast<int64_t>(d[static_cast<std::size_t>(i)].size()) < n) fail("distance row shorter than n");
  return n;
}

double at(const Matrix& d, int64_t i, int64_t j) { return d[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; }

int64_t plus_one(int64_t v) {
  int64_t r = 0;
  if (__builtin_add_overflow(v, int64_t{1}, &r)) fail("node index overflows");
  return r;
}

// The largest endpoint + 1 over the edges with two elements (at least 0).
int64_t endpoint_limit(const Edges& edges) {
  int64_t d = 0;
  for (const auto& e : edges) {
    if (e.size() < 2) continue;
    d = std::max({d, plus_one(e[0]), plus_one(e[1])});
  }
  return d;
}

void check_pairs(const Matrix& diagram) {
  for (const auto& p : diagram)
    if (p.size() < 2) fail("persistence pair needs birth and death");
}

// Largest over the pairs of a of the smallest L-infinity distance to b.
double directed_distance(const Matrix& a, const Matrix& b) {
  double h = 0.0;
  for (const auto& p : a) {
    double nearest = INFINITY;
    for (const auto& q : b) {
      const double dist = std::max(std::fabs(p[0] - q[0]), std::fabs(p[1] - q[1]));
      if (dist < nearest) nearest = dist;
    }
    if (nearest > h) h = nearest;
  }
  return h;
}

}  // namespace

// The Euclidean distance between every pair of points (each point a list of
// coordinates; a pair of unequal lengths is compared over the shorter one).
// At most 4,096 points; more are refused.
// Returns: the symmetric n by n matrix, row i holding the distances from
// point i, with 0.0 on the diagonal.
Matrix distance_matrix(const Matrix& points) {
  const auto n = static_cast<int64_t>(points.size());
  if (n > kMaxPoints) fail("too many points");
  // Each pair reads at most the shorter point: n times all coordinates.
  uint64_t coordinates = 0;
  for (const auto& p : points) coordinates += p.size();
  guard::charge(static_cast<uint64_t>(n), coordinates, guard::kFewOps);  // ~4 ns a coordinate measured
  // The n rows of n values, refused once the work is paid for: points past
  // the budget are refused as such first.
  const auto rows = static_cast<uint64_t>(n);
  guard::check_result_text(guard::least_list_text(rows, guard::least_list_text(rows, guard::kLeastFloatText)));
  Matrix out(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n), 0.0));
  for (int64_t i = 0; i < n; ++i) {
    const auto& p = points[static_cast<std::size_t>(i)];
    for (int64_t j = 0; j < n; ++j) {
      if (i == j) continue;
      const auto& q = points[static_cast<std::size_t>(j)];
      const std::size_t m = std::min(p.size(), q.size());
      double s = 0.0;
      for (std::size_t k = 0; k < m; ++k) {
        const double diff = p[k] - q[k];
        s = rt::fma(diff, diff, s);
      }
      out[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = std::sqrt(s);
    }
    // Paid above: the row reports as it ends, so that the CPU backstop looks.
    guard::settle_paid(guard::saturating_product(coordinates, guard::kFewOps));
  }
  return out;
}

// The number of connected components of a graph on nodes 0..n-1 given as
// undirected edges [u, v] (0-based; entries past the second are ignored).
// Edges with an end outside 0..n-1 or at or past node 1,000,000 are skipped,
// their nodes counting as isolated. A negative n is refused.
// Returns: the component count, isolated nodes included.
int64_t connected_components_from_edges(int64_t n, const Edges& edges) {
  if (n < 0) fail("n must not be negative, got " + std::to_string(n));
  if (edges.empty()) return n;
  const int64_t m = std::min({endpoint_limit(edges), n, kMaxUnionNodes});
  UnionFind uf(m);
  for (const auto& e : edges) {
    if (e.size() < 2) continue;
    const int64_t u = e[0], v = e[1];
    if (u >= 0 && u < m && v >= 0 && v < m) uf.unite(u, v);
  }
  int64_t roots = 0;
  for (int64_t r = 0; r < m; ++r)
    if (uf.find(r) == r) ++roots;
  return (n - m) + roots;
}

// The edges of the Vietoris-Rips complex at scale epsilon: every pair i < j
// whose distance d[i][j] <= epsilon, read from the strict upper triangle of
// the distance matrix d (at most 4,096 rows; a row before the last that is
// shorter than n is refused).
// Returns: the pairs [i, j] (0-based, i < j) in row-major order.
Edges vietoris_rips_edges(const Matrix& d, double epsilon) {
  const int64_t n = checked_rows(d);
  Edges out;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i + 1; j < n; ++j)
      if (at(d, i, j) <= epsilon) out.push_back({i, j});
  return out;
}

// The zeroth Betti number of the graph on nodes 0..n-1 with undirected edges
// [u, v]: the same count, with the same limits, as
// `topology.connected_components_from_edges`.
// Returns: the number of connected components.
int64_t betti_0(int64_t n, const Edges& edges) { return connected_components_from_edges(n, edges); }

// The scales at which the Rips filtration of a distance matrix changes: the
// distinct values of the strict upper triangle of d, a value within 1e-12 of
// one kept before it (row-major order) counting as the same. At most 4,096
// rows; a non-finite entry or a short row is refused.
// Returns: the distinct distances in ascending order.
std::vector<double> filtration_values(const Matrix& d) {
  const int64_t n = checked_rows(d);
  struct Entry {
    double v;
    uint64_t order;  // row-major position
  };
  std::vector<Entry> entries;
  if (n > 1) entries.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n - 1) / 2);
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t j = i + 1; j < n; ++j) {
      const double v = at(d, i, j);
      // A NaN or infinite value would be kept and could not be answered.
      if (!std::isfinite(v)) fail("non-finite distance");
      entries.push_back({v, entries.size()});
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.v < b.v; });
  // |a - b| rounds monotonically, so values across a sorted gap of 1e-12 or
  // more never meet: each run of closer neighbours is decided on its own,
  // replayed in row-major order against the values it kept.
  std::vector<double> out;
  std::vector<Entry> run;
  std::set<double> kept;
  for (std::size_t start = 0; start < entries.size();) {
    std::size_t end = start + 1;
    while (end < entries.size() && std::fabs(entries[end].v - entries[end - 1].v) < 1e-12) ++end;
    if (end - start == 1) {
      out.push_back(entries[start].v);
    } else {
      run.assign(entries.begin() + static_cast<std::ptrdiff_t>(start), entries.begin() + static_cast<std::ptrdiff_t>(end));
      std::sort(run.begin(), run.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
      kept.clear();
      for (const Entry& e : run) {
        // The nearest kept value on each side decides.
        auto it = kept.lower_bound(e.v);
        if (it != kept.end() && std::fabs(*it - e.v) < 1e-12) continue;
        if (it != kept.begin() && std::fabs(*std::prev(it) - e.v) < 1e-12) continue;
        kept.insert(e.v);
      }
      out.insert(out.end(), kept.begin(), kept.end());
    }
    start = end;
  }
  return out;
}

// Zero-dimensional persistence of the Rips filtration of a distance matrix
// (strict upper triangle read, at most 4,096 rows): every point is born at
// 0 and a component dies at the distance of the edge that merges it, in
// Kruskal order. A NaN entry or a short row is refused; an empty matrix still
// answers the one class that never dies.
// Returns: pairs [birth, death], the finite ones by ascending death, then
// [0.0, 1e18] for the class that never dies.
Matrix persistence_diagram_0(const Matrix& d) {
  const int64_t n = checked_rows(d);
  Matrix out;
  if (n >= 1) {
    struct Edge {
      double w;
      int64_t i, j;
    };
    std::vector<Edge> edges;
    edges.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n - 1) / 2);
    for (int64_t i = 0; i < n; ++i) {
      for (int64_t j = i + 1; j < n; ++j) {
        const double w = at(d, i, j);
        // Unordered weights have no ascending order to follow.
        if (std::isnan(w)) fail("NaN distance");
        edges.push_back({w, i, j});
      }
    }
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.w < b.w; });
    UnionFind uf(n);
    for (const auto& e : edges)
      if (uf.unite(e.i, e.j)) out.push_back({0.0, e.w});
  }
  out.push_back({0.0, kNeverDies});
  return out;
}

// The total persistence of a diagram of [birth, death] pairs: the sum of
// death - birth over the pairs that die (death below 1e18). A pair with
// fewer than two numbers is refused; an empty diagram gives 0.0.
// Returns: the summed lifetimes.
double total_persistence(const Matrix& diagram) {
  check_pairs(diagram);
  double sum = 0.0;
  for (const auto& p : diagram)
    if (p[1] < kNeverDies) sum = sum + (p[1] - p[0]);
  return sum;
}

// Despite the name, the L-infinity Hausdorff distance between two diagrams
// of [birth, death] pairs, not the bottleneck matching: the largest distance
// from a pair of one diagram to its nearest pair of the other, with no
// matching and no projection onto the diagonal. Two empty diagrams give 0.0;
// exactly one empty has no nearest pair, an infinite distance, and is
// answered as non_finite_result (not the never-dies death 1e18); a pair with
// fewer than two numbers is refused.
// Returns: the distance, 0.0 or more.
double bottleneck_distance(const Matrix& a, const Matrix& b) {
  check_pairs(a);
  check_pairs(b);
  guard::charge(a.size(), b.size(), guard::kFewOps);  // each pair both ways, ~1.7 ns
  const double ab = directed_distance(a, b);
  const double ba = directed_distance(b, a);
  return std::max(ab, ba);
}

// The Euler characteristic V - E + F from the counts of vertices, edges and
// faces, summed exactly; a result past the 64-bit range is refused.
// Returns: v - e + f.
int64_t euler_characteristic(int64_t v, int64_t e, int64_t f) {
  // Exact in 128 bits: v - e alone may pass the range that v - e + f comes back into.
  const __int128 r = static_cast<__int128>(v) - e + f;
  if (r < INT64_MIN || r > INT64_MAX)
    fail("Euler characteristic v - e + f is past the Int range, got v = " + num::format_int(v) + ", e = " +
         num::format_int(e) + ", f = " + num::format_int(f));
  return static_cast<int64_t>(r);
}

// The number of triangles (2-simplices) of the clique complex of a graph on
// nodes 0..n-1 with undirected edges [u, v]: node triples joined pairwise,
// each counted once whatever the edge order or repeats. Any node below n
// takes part; self-loops, edges with fewer than two numbers and edges
// touching a node outside 0..n-1 are ignored. A negative node count n is
// refused (the generic failure).
// Returns: the triangle count.
int64_t rips_triangle_count(int64_t n, const Edges& edges) {
  argument_checks::require_count("n", n);
  if (edges.empty() || n < 1) return 0;
  const int64_t a = std::min(endpoint_limit(edges), n);
  if (a < 1) return 0;
  guard::charge(edges.size(), guard::kOp);
  std::vector<std::pair<int64_t, int64_t>> links;  // each edge once, lower node first
  for (const auto& e : edges) {
    if (e.size() < 2) continue;
    const int64_t u = e[0], v = e[1];
    if (u < 0 || u >= a || v < 0 || v >= a || u == v) continue;
    links.push_back(std::minmax(u, v));
  }
  const auto less = [](const auto& x, const auto& y) { return x < y; };
  guard::PaidComparisons paid(guard::kOp);
  std::sort(links.begin(), links.end(), paid.less_than(less));
  links.erase(std::unique(links.begin(), links.end()), links.end());
  if (links.size() < 3) return 0;
  // Nodes renumbered densely, in ascending order.
  std::vector<int64_t> nodes;
  nodes.reserve(2 * links.size());
  for (const auto& [u, v] : links) nodes.push_back(u), nodes.push_back(v);
  std::sort(nodes.begin(), nodes.end(), paid.less_than(less));
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  const auto index = [&nodes](int64_t x) {
    return static_cast<std::size_t>(std::lower_bound(nodes.begin(), nodes.end(), x) - nodes.begin());
  };
  const std::size_t count_nodes = nodes.size();
  std::vector<std::pair<std::size_t, std::size_t>> dense(links.size());
  std::vector<std::size_t> degree(count_nodes, 0);
  guard::charge(links.size(), guard::kFormula);  // two binary searches a link
  for (std::size_t i = 0; i < links.size(); ++i) {
    dense[i] = {index(links[i].first), index(links[i].second)};
    ++degree[dense[i].first];
    ++degree[dense[i].second];
  }
  // Each link points from its endpoint of lower (degree, node) to the other:
  // no node then has more than sqrt(2 x links) out-links, and a triangle is
  // found once, from its lowest endpoint.
  const auto before = [&degree](std::size_t x, std::size_t y) {
    return degree[x] != degree[y] ? degree[x] < degree[y] : x < y;
  };
  std::vector<std::size_t> start(count_nodes + 1, 0);
  for (auto& [u, v] : dense) {
    if (!before(u, v)) std::swap(u, v);
    ++start[u + 1];
  }
  for (std::size_t i = 0; i < count_nodes; ++i) start[i + 1] += start[i];
  std::vector<std::size_t> out(dense.size());
  {
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (const auto& [u, v] : dense) out[next[u]++] = v;
  }
  uint64_t probes = 0;  // a probe for every out-link of every out-link's head
  for (const auto& [u, v] : dense) probes += start[v + 1] - start[v];
  guard::charge(guard::saturating_sum(probes, dense.size()), guard::kOp);
  std::vector<std::size_t> mark(count_nodes, count_nodes);
  int64_t count = 0;
  for (std::size_t u = 0; u < count_nodes; ++u) {
    for (std::size_t k = start[u]; k < start[u + 1]; ++k) mark[out[k]] = u;
    for (std::size_t k = start[u]; k < start[u + 1]; ++k) {
      const std::size_t v = out[k];
      for (std::size_t q = start[v]; q < start[v + 1]; ++q)
        if (mark[out[q]] == u) ++count;
    }
  }
  return count;
}

const Module& module() {
  static const Module m{"topology", {
      fn("distance_matrix", &distance_matrix),
      fn("connected_components_from_edges", &connected_components_from_edges),
      fn("vietoris_rips_edges", &vietoris_rips_edges),
      fn("betti_0", &betti_0),
      fn("filtration_values", &filtration_values),
      fn("persistence_diagram_0", &persistence_diagram_0),
      fn("total_persistence", &total_persistence),
      fn("bottleneck_distance", &bottleneck_distance),
      fn("euler_characteristic", &euler_characteristic),
      fn("rips_triangle_count", &rips_triangle_count),
  }};
  return m;
}

}  // namespace vorn::lib::topology
