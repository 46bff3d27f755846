// Module graph.weighted: graphs given as a node count and a list of directed
// weighted edges, and union-find structures held by the caller as a parent
// list. Union-find, Kruskal's spanning forest and its weight, Floyd-Warshall,
// Bellman-Ford, a negative-cycle test and an array-scan Dijkstra.
//
// A negative node count is refused. An edge list that does not fit n or a
// source outside 0..n-1 gives the empty list (false, -1); nothing raises for
// contents. Unreachable distances
// are 1e18, and no relaxation ever starts from one.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "library/graph/core.h"

namespace vorn::lib::graph::weighted {

struct WeightedEdge {
  int64_t src = 0;
  int64_t dst = 0;
  double weight = 0.0;
};
VORN_RECORD(WeightedEdge, src, dst, weight)

using Edges = std::vector<WeightedEdge>;

namespace {


bool edges_are_valid(int64_t n, const Edges& edges) {
  if (n < 0) return false;
  for (const WeightedEdge& e : edges)
    if (e.src < 0 || e.src >= n || e.dst < 0 || e.dst >= n) return false;
  return true;
}

bool node_ok(int64_t n, int64_t node) { return node >= 0 && node < n; }

// A distance list of n entries must be allocated, and written back at no
// less than "0.0," a value.
void check_distance_list(uint64_t n) {
  guard::check_allocation(n, sizeof(double));
  guard::check_result(n, 4);
}

// The n - 1 passes below are certain work, paid before the first: an edge
// relaxed takes about a nanosecond (an add and a compare on distances in
// cache), as does a pass's own bookkeeping.
void charge_passes(int64_t n, const Edges& edges) {
  const uint64_t passes = n < 1 ? 0 : static_cast<uint64_t>(n) - 1;
  guard::charge(passes, guard::saturating_product(edges.size() + 1, guard::kOp));
}

// n - 1 passes over the edges in list order, relaxing only from reached nodes.
void relax_passes(std::vector<double>& dist, const Edges& edges) {
  const uint64_t passes = dist.empty() ? 0 : dist.size() - 1;
  // Paid before they begin (charge_passes): each reports as it ends.
  guard::PaidPasses paid(edges.size() + 1);
  for (uint64_t pass = 0; pass < passes; ++pass, paid.pass()) {
    for (const WeightedEdge& e : edges) {
      const double du = dist[static_cast<std::size_t>(e.src)];
      if (du < kUnreached && du + e.weight < dist[static_cast<std::size_t>(e.dst)])
        dist[static_cast<std::size_t>(e.dst)] = du + e.weight;
    }
  }
}

// row[j] = dik + via[j] where via[j] is reached and the sum is shorter, for
// j < n; row and via do not overlap.
[[gnu::always_inline]] inline void relax_body(double* __restrict row, const double* __restrict via, double dik,
                                             uint64_t n) {
  for (uint64_t j = 0; j < n; ++j) {
    const double s = dik + via[j];
    row[j] = via[j] < kUnreached && s < row[j] ? s : row[j];
  }
}
#if defined(__x86_64__)
// relax_body four entries at a time: the same sum and the same two ordered
// comparisons (false with a NaN) per entry.
[[gnu::target("avx2")]] void relax_avx2(double* row, const double* via, double dik, uint64_t n) {
  const __m256d unreached = _mm256_set1_pd(kUnreached), add = _mm256_set1_pd(dik);
  uint64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d v = _mm256_loadu_pd(via + j), r = _mm256_loadu_pd(row + j);
    const __m256d s = _mm256_add_pd(add, v);
    const __m256d take = _mm256_and_pd(_mm256_cmp_pd(v, unreached, _CMP_LT_OQ), _mm256_cmp_pd(s, r, _CMP_LT_OQ));
    _mm256_storeu_pd(row + j, _mm256_blendv_pd(r, s, take));
  }
  relax_body(row + j, via + j, dik, n - j);
}
#endif
void relax_row(double* row, const double* via, double dik, uint64_t n) {
#if defined(__x86_64__)
  if (cpu::has_avx2()) {
    relax_avx2(row, via, dik, n);
    return;
  }
#endif
  relax_body(row, via, dik, n);
}

}  // namespace

namespace {

// The parent list 0, 1, ..., n-1 (n >= 1).
std::vector<int64_t> singletons(int64_t n) {
  const auto count = static_cast<uint64_t>(n);
  guard::check_allocation(count, sizeof(int64_t));
  guard::charge(count, guard::kOp);
  std::vector<int64_t> parent;
  parent.reserve(count);
  guard::PaidPasses written(guard::kOp);
  for (uint64_t i = 0; i < count; ++i, written.pass()) parent.push_back(static_cast<int64_t>(i));
  return parent;
}

}  // namespace

// A fresh union-find structure over elements 0..n-1, each its own set; the
// caller keeps the list and passes it to `graph.weighted.union_find_find`
// and `union_find_union`. An n of 0 answers the empty list; a negative n is
// refused.
// Returns: the parent list [0, 1, ..., n-1] (entry i is the parent of i).
std::vector<int64_t> union_find_create(int64_t n) {
  argument_checks::require_count("n", n);
  if (n < 1) return {};
  guard::check_result(static_cast<uint64_t>(n), 2);
  return singletons(n);
}

// The root of x's set in a parent list, with full path compression: every
// element on the way from x, x included, is pointed at the root, and the
// changed list comes back as mutated argument 0. An x outside the list, a
// parent outside it or a cycle of parents answers -1 and leaves the list as
// it was.
// Returns: the root element (0-based), or -1.
int64_t union_find_find(std::vector<int64_t>& parent, int64_t x) {
  const auto len = static_cast<int64_t>(parent.size());
  if (x < 0 || x >= len) return -1;
  // Walk to the root without touching the list: at most len steps.
  int64_t root = x;
  for (int64_t steps = 0;; ++steps) {
    const int64_t p = parent[static_cast<std::size_t>(root)];
    if (p == root) break;
    if (p < 0 || p >= len || steps == len) return -1;
    root = p;
  }
  for (int64_t c = x; c != root;) {
    const int64_t next = parent[static_cast<std::size_t>(c)];
    parent[static_cast<std::size_t>(c)] = root;
    c = next;
  }
  return root;
}

// Joins the sets of a and b: the root of b's set gets the root of a's set as
// its parent (no rank or size is kept). Both finds compress their paths, and
// the changed list comes back as mutated argument 0 even when nothing is
// joined. Elements outside the list or a broken parent list answer false.
// Returns: true when two different sets were joined, false when a and b were
// already together or either is invalid.
bool union_find_union(std::vector<int64_t>& parent, int64_t a, int64_t b) {
  const int64_t ra = union_find_find(parent, a);
  const int64_t rb = union_find_find(parent, b);
  if (ra < 0 || rb < 0 || ra == rb) return false;
  parent[static_cast<std::size_t>(rb)] = ra;
  return true;
}

// Kruskal's minimum spanning forest over nodes 0..n-1, the edges read as
// undirected: edges are taken by ascending weight (equal weights in input
// order) whenever they join two components, stopping at n - 1 edges. A
// disconnected graph gives a forest; self-loops are never taken. A negative n
// is refused; an n of 0 or an edge with an end outside 0..n-1 answers the
// empty list.
// Returns: the chosen edges, unchanged (own orientation and weight), in the
// order taken.
Edges kruskal_mst(int64_t n, const Edges& edges) {
  argument_checks::require_count("n", n);
  if (n < 1 || !edges_are_valid(n, edges)) return {};
  // Stable by weight: equal weights keep their input order.
  Edges sorted = edges;
  guard::charge(sorted.size(), std::bit_width(sorted.size()) * guard::kFewOps);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const WeightedEdge& a, const WeightedEdge& b) { return a.weight < b.weight; });
  std::vector<int64_t> parent = singletons(n);
  Edges chosen;
  const auto wanted = static_cast<uint64_t>(n - 1);
  for (const WeightedEdge& e : sorted) {
    if (chosen.size() >= wanted) break;
    if (union_find_union(parent, e.src, e.dst)) chosen.push_back(e);
  }
  return chosen;
}

// The sum of the weights of an edge list (meant for the result of
// `graph.weighted.kruskal_mst`), left to right; the edges are not checked
// against any node count, and an empty list gives 0.0.
// Returns: the total weight.
double mst_total_weight(const Edges& edges) {
  double sum = 0.0;
  for (const WeightedEdge& e : edges) sum += e.weight;
  return sum;
}

// Floyd-Warshall all-pairs shortest distances over directed weighted edges
// on nodes 0..n-1 (parallel edges: the lightest counts; negative weights are
// allowed). A pair without a path keeps exactly 1e18 (standing for the
// infinite distance, which JSON cannot carry); a negative cycle shows
// as negative diagonal entries. A negative n is refused; an n of 0 or an edge
// with an end outside 0..n-1 answers the empty list.
// Returns: the n by n table, row i holding the distances from node i to each
// node j.
std::vector<std::vector<double>> floyd_warshall(int64_t n, const Edges& edges) {
  argument_checks::require_count("n", n);
  if (n < 1 || !edges_are_valid(n, edges)) return {};
  const auto size = static_cast<uint64_t>(n);
  const uint64_t cells = guard::saturating_product(size, size);
  guard::check_result_text(guard::least_list_text(size, guard::least_list_text(size, guard::kLeastFloatText)));
  guard::check_allocation(cells, sizeof(double));
  // A pass over the rows relaxes four entries at a time, about a third of a
  // step an entry (measured beside the yardstick); a pass through a d[k][k]
  // below zero goes entry by entry, some 1.3 steps each, and pays the rest
  // as it begins.
  guard::charge(guard::saturating_product(cells, size) / 3);
  std::vector<std::vector<double>> d(size, std::vector<double>(size, kUnreached));
  for (uint64_t i = 0; i < size; ++i) d[i][i] = 0.0;
  for (const WeightedEdge& e : edges) {
    double& cell = d[static_cast<std::size_t>(e.src)][static_cast<std::size_t>(e.dst)];
    if (cell > e.weight) cell = e.weight;
  }
  // No path leads through an unreached entry, so pairs without a path stay
  // exactly at the marker.
  for (uint64_t k = 0; k < size; ++k) {
    const std::vector<double>& row_k = d[k];
    // d[i][k] changes within row i only at j = k, through a d[k][k] below
    // zero; otherwise it holds for the whole row, and row k itself (i = k)
    // is left as it is, so the rows take the loop without rereads.
    const bool steady = !(row_k[k] < 0.0);
    if (!steady) guard::charge(cells + cells / 3);
    for (uint64_t i = 0; i < size; ++i) {
      std::vector<double>& row_i = d[i];
      // A row that starts unreached at k stays skipped.
      if (!(row_i[k] < kUnreached)) continue;
      if (steady) {
        if (i != k) relax_row(row_i.data(), row_k.data(), row_i[k], size);
        continue;
      }
      for (uint64_t j = 0; j < size; ++j) {
        const double dik = row_i[k], dkj = row_k[j];
        if (dkj < kUnreached && dik + dkj < row_i[j]) row_i[j] = dik + dkj;
      }
    }
  }
  return d;
}

// Bellman-Ford single-source shortest distances over directed weighted edges
// (negative weights allowed): n - 1 passes relaxing the edges in list order.
// A negative cycle the source reaches leaves no shortest distance (an edge
// still relaxes after the passes) and is refused with the generic failure; one
// it cannot reach changes nothing. A negative n is refused; a source outside
// 0..n-1 or an edge with an end outside it answers the empty list.
// Returns: the distance from the source to each node 0..n-1, 1e18 for a node
// it cannot reach (standing for the infinite distance, which JSON cannot
// carry).
std::vector<double> bellman_ford(int64_t n, const Edges& edges, int64_t source) {
  argument_checks::require_count("n", n);
  if (!node_ok(n, source) || !edges_are_valid(n, edges)) return {};
  const auto count = static_cast<uint64_t>(n);
  check_distance_list(count);
  charge_passes(n, edges);
  std::vector<double> dist(count, kUnreached);
  dist[static_cast<std::size_t>(source)] = 0.0;
  relax_passes(dist, edges);
  guard::charge(guard::saturating_product(edges.size() + 1, guard::kOp));
  for (const WeightedEdge& e : edges) {
    const double du = dist[static_cast<std::size_t>(e.src)];
    if (du < kUnreached && du + e.weight < dist[static_cast<std::size_t>(e.dst)])
      fail("bellman_ford: a negative cycle the source reaches");
  }
  return dist;
}

// Whether a negative-weight cycle can be reached from node 0 (only node 0:
// a cycle node 0 cannot reach is not found), by a further Bellman-Ford pass
// after n - 1 passes over the directed edges. A negative n is refused; an n
// of 0 or an edge with an end outside 0..n-1 answers false.
// Returns: true when a cycle reachable from node 0 has negative total weight.
bool has_negative_cycle(int64_t n, const Edges& edges) {
  argument_checks::require_count("n", n);
  if (n < 1 || !edges_are_valid(n, edges)) return false;
  const auto count = static_cast<uint64_t>(n);
  guard::check_allocation(count, sizeof(double));
  charge_passes(n, edges);
  std::vector<double> dist(count, kUnreached);
  dist[0] = 0.0;
  relax_passes(dist, edges);
  for (const WeightedEdge& e : edges) {
    const double du = dist[static_cast<std::size_t>(e.src)];
    if (du < kUnreached && du + e.weight < dist[static_cast<std::size_t>(e.dst)]) return true;
  }
  return false;
}

// Dijkstra's single-source shortest distances over directed weighted edges,
// picking the closest unfinished node by a scan (the lowest index on ties).
// A negative edge weight, which Dijkstra's algorithm cannot take, is refused
// with the generic failure (`graph.weighted.bellman_ford` takes it). A negative
// n is refused; a source outside 0..n-1 or an edge with an end outside it
// answers the empty list. Unlike `graph_analytics.adjacency.graph_dijkstra_from_triplets`
// (-1.0), an unreachable node answers 1e18.
// Returns: the distance from the source to each node 0..n-1, 1e18 for a node
// it cannot reach (standing for the infinite distance, which JSON cannot
// carry).
std::vector<double> shortest_path_dijkstra(int64_t n, const Edges& edges, int64_t source) {
  argument_checks::require_count("n", n);
  if (!node_ok(n, source) || !edges_are_valid(n, edges)) return {};
  const auto count = static_cast<uint64_t>(n);
  guard::check_allocation(count, 2 * sizeof(int64_t) + 2 * sizeof(double));
  guard::check_result_floats(count);
  std::vector<int64_t> src, dst;
  std::vector<double> weight;
  src.reserve(edges.size());
  dst.reserve(edges.size());
  weight.reserve(edges.size());
  for (const WeightedEdge& e : edges)
    if (e.weight < 0) fail("shortest_path_dijkstra: a negative edge weight");
  for (const WeightedEdge& e : edges) {
    src.push_back(e.src);
    dst.push_back(e.dst);
    weight.push_back(e.weight);
  }
  const CsrGraph csr = csr_from_edge_list(count, src, dst, weight);
  return dijkstra(csr.view(), static_cast<std::size_t>(source), DijkstraRule::lowest_index).dist;
}

const Module& module() {
  static const Module m{"graph.weighted",
                        {
                            fn("union_find_create", &union_find_create),
                            fn("union_find_find", &union_find_find),
                            fn("union_find_union", &union_find_union),
                            fn("kruskal_mst", &kruskal_mst),
                            fn("mst_total_weight", &mst_total_weight),
                            fn("floyd_warshall", &floyd_warshall),
                            fn("bellman_ford", &bellman_ford),
                            fn("has_negative_cycle", &has_negative_cycle),
                            fn("shortest_path_dijkstra", &shortest_path_dijkstra),
                        }};
  return m;
}

}  // namespace vorn::lib::graph::weighted
