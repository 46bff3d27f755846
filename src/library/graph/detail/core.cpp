#include "library/graph/core.h"

#include <utility>

#include "core/work_meter.h"

namespace vorn::lib::graph {

namespace {

// Charges: a node array filled is guard::kOp a node; a node taken from a
// queue or stack, an edge scanned and a heap entry moved one level are
// guard::kFewOps each.

uint64_t log2_ceil(uint64_t x) {
  uint64_t b = 0;
  while ((uint64_t{1} << b) < x && b < 63) ++b;
  return b;
}

}  // namespace

bool graph_is_valid(const Graph& graph) {
  if (graph.n < 0) return false;
  const auto n = static_cast<uint64_t>(graph.n);
  if (graph.weights.size() != n || graph.adjacency.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (graph.weights[i].size() < graph.adjacency[i].size()) return false;
    for (int64_t t : graph.adjacency[i])
      if (t < 0 || t >= graph.n) return false;
  }
  return true;
}

Graph graph_add_edge(Graph graph, int64_t source, int64_t target, double weight) {
  if (source < 0 || target < 0 || target >= graph.n) return graph;
  const auto s = static_cast<uint64_t>(source);
  if (s >= graph.weights.size() || s >= graph.adjacency.size()) return graph;
  graph.adjacency[s].push_back(target);
  graph.weights[s].push_back(weight);
  return graph;
}

// Topological order of a Graph record's directed edges by Kahn's algorithm,
// the nodes of in-degree 0 taken first-in first-out in index order (parallel
// edges and self loops count). On a cycle the order stops short: it lists
// fewer than n nodes (compare its length with n). An invalid graph or n < 1
// answers the empty list.
// Returns: node indices in topological order, at most n of them.
std::vector<int64_t> topological_sort(const Graph& graph) {
  // Every list is checked before anything is sized by n, so n is bounded by
  // memory the caller already holds.
  if (graph.n < 1 || !graph_is_valid(graph)) return {};
  const CsrGraph csr = csr_from_graph(graph);
  return kahn_order(csr.view());
}

CsrGraph csr_from_graph(const Graph& graph) {
  CsrGraph out;
  out.n = static_cast<std::size_t>(graph.n);
  std::size_t edges = 0;
  for (const auto& row : graph.adjacency) edges += row.size();
  guard::charge(out.n, guard::kFewOps);
  guard::charge(edges, guard::kOp);
  out.offsets.reserve(out.n + 1);
  out.targets.reserve(edges);
  out.weights.reserve(edges);
  out.offsets.push_back(0);
  for (std::size_t u = 0; u < out.n; ++u) {
    const auto& row = graph.adjacency[u];
    out.targets.insert(out.targets.end(), row.begin(), row.end());
    out.weights.insert(out.weights.end(), graph.weights[u].begin(),
                       graph.weights[u].begin() + static_cast<std::ptrdiff_t>(row.size()));
    out.offsets.push_back(static_cast<int64_t>(out.targets.size()));
  }
  return out;
}

CsrGraph csr_from_edge_list(std::size_t n, std::span<const int64_t> sources, std::span<const int64_t> targets,
                            std::span<const double> weights) {
  CsrGraph out;
  out.n = n;
  const std::size_t e = sources.size();
  guard::charge(n, guard::kOp);
  guard::charge(e, guard::kFewOps);
  out.offsets.assign(n + 1, 0);
  for (std::size_t k = 0; k < e; ++k) ++out.offsets[static_cast<std::size_t>(sources[k]) + 1];
  // The rows paid above report as they are summed.
  guard::PaidPasses summed(guard::kOp);
  for (std::size_t u = 0; u < n; ++u, summed.pass()) out.offsets[u + 1] += out.offsets[u];
  // Fill each row in list order from a moving cursor per row.
  std::vector<int64_t> cursor(out.offsets.begin(), out.offsets.end() - 1);
  out.targets.resize(e);
  out.weights.resize(e);
  for (std::size_t k = 0; k < e; ++k) {
    const auto pos = static_cast<std::size_t>(cursor[static_cast<std::size_t>(sources[k])]++);
    out.targets[pos] = targets[k];
    out.weights[pos] = weights[k];
  }
  return out;
}

BfsResult bfs(const CsrView& g, std::size_t source) {
  guard::charge(g.n, guard::kOp);
  BfsResult r;
  r.level.assign(g.n, -1);
  r.level[source] = 0;
  r.order.push_back(static_cast<int64_t>(source));
  // The order doubles as the queue: each node enters it once.
  uint64_t scanned = 0;
  for (std::size_t head = 0; head < r.order.size(); ++head) {
    const auto u = static_cast<std::size_t>(r.order[head]);
    const int64_t next = r.level[u] + 1;
    scanned += g.row_end(u) - g.row_begin(u);
    for (std::size_t k = g.row_begin(u); k < g.row_end(u); ++k) {
      const std::size_t v = g.target(k);
      if (r.level[v] >= 0) continue;
      r.level[v] = next;
      r.order.push_back(static_cast<int64_t>(v));
    }
  }
  // A single search is bounded by the graph it walks; what it took is
  // charged once it is done.
  guard::charge(r.order.size(), guard::kFewOps);
  guard::charge(scanned, guard::kFewOps);
  return r;
}

std::vector<int64_t> dfs_preorder(const CsrView& g, std::size_t source) {
  guard::charge(g.n, guard::kOp);
  std::vector<int64_t> order;
  std::vector<bool> visited(g.n, false);
  std::vector<std::size_t> stack{source};
  uint64_t pops = 0;
  while (!stack.empty()) {
    ++pops;
    const std::size_t u = stack.back();
    stack.pop_back();
    if (visited[u]) continue;
    visited[u] = true;
    order.push_back(static_cast<int64_t>(u));
    for (std::size_t k = g.row_end(u); k > g.row_begin(u); --k) {
      const std::size_t v = g.target(k - 1);
      if (!visited[v]) stack.push_back(v);
    }
  }
  guard::charge(pops, guard::kFewOps);
  guard::charge(order.size(), guard::kFewOps);
  return order;
}

std::vector<int64_t> kahn_order(const CsrView& g) {
  guard::charge(g.n, guard::kFewOps);
  guard::charge(g.targets.size(), 2 * guard::kFewOps);
  // Counts fit: each is at most the total edge count.
  std::vector<uint64_t> in_degree(g.n, 0);
  for (std::size_t k = 0; k < g.targets.size(); ++k) ++in_degree[g.target(k)];

  // Each node enters the queue at most once, so the result doubles as the
  // queue: the front is `head`, the back is the end of the vector.
  std::vector<int64_t> order;
  order.reserve(g.n);
  // The nodes paid above report as they are looked at and as they leave the queue.
  guard::PaidPasses looked(guard::kFewOps);
  for (std::size_t i = 0; i < g.n; ++i, looked.pass())
    if (in_degree[i] == 0) order.push_back(static_cast<int64_t>(i));
  for (std::size_t head = 0; head < order.size(); ++head, looked.pass()) {
    const auto u = static_cast<std::size_t>(order[head]);
    for (std::size_t k = g.row_begin(u); k < g.row_end(u); ++k) {
      const std::size_t t = g.target(k);
      if (--in_degree[t] == 0) order.push_back(static_cast<int64_t>(t));
    }
  }
  return order;
}

namespace {

// Root of x with path halving; roots are the lowest node of their set.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

}  // namespace

std::vector<int64_t> weak_components(const CsrView& g) {
  // Membership alone decides the labels (components numbered by their lowest
  // node), so a union-find that keeps the lowest node as root serves.
  guard::charge(g.n, 2 * guard::kFewOps);
  guard::charge(g.targets.size(), 4 * guard::kFewOps);
  std::vector<std::size_t> parent(g.n);
  for (std::size_t i = 0; i < g.n; ++i) parent[i] = i;
  for (std::size_t u = 0; u < g.n; ++u) {
    for (std::size_t k = g.row_begin(u); k < g.row_end(u); ++k) {
      const std::size_t a = find_root(parent, u), b = find_root(parent, g.target(k));
      if (a < b) parent[b] = a;
      else if (b < a) parent[a] = b;
    }
  }
  std::vector<int64_t> label(g.n, -1);
  int64_t next = 0;
  for (std::size_t i = 0; i < g.n; ++i) {
    const std::size_t r = find_root(parent, i);
    label[i] = r == i ? next++ : label[r];
  }
  return label;
}

namespace {

struct Entry {
  double key;
  std::size_t node;
  uint64_t seq;
};

// Binary min-heap of entries in one list (children of i at 2i+1 and 2i+2);
// `before` is the rule's strict order.
class EntryHeap {
 public:
  explicit EntryHeap(DijkstraRule rule) : rule_(rule) {}
  bool empty() const { return list_.empty(); }
  std::size_t size() const { return list_.size(); }

  void push(Entry e) {
    list_.push_back(e);
    std::size_t i = list_.size() - 1;
    while (i > 0) {
      const std::size_t p = (i - 1) / 2;
      if (!before(list_[i], list_[p])) break;
      std::swap(list_[i], list_[p]);
      i = p;
    }
  }

  Entry pop() {
    const Entry top = list_.front();
    list_.front() = list_.back();
    list_.pop_back();
    const std::size_t len = list_.size();
    std::size_t v = 0;
    while (true) {
      const std::size_t l = 2 * v + 1, r = 2 * v + 2;
      std::size_t c = v;
      if (l < len && before(list_[l], list_[c])) c = l;
      if (r < len && before(list_[r], list_[c])) c = r;
      if (c == v) break;
      std::swap(list_[v], list_[c]);
      v = c;
    }
    return top;
  }

 private:
  bool before(const Entry& a, const Entry& b) const {
    if (a.key < b.key) return true;
    if (rule_ == DijkstraRule::lazy_heap || !(a.key == b.key)) return false;
    return rule_ == DijkstraRule::latest_push ? a.seq > b.seq : a.node < b.node;
  }

  DijkstraRule rule_;
  std::vector<Entry> list_;
};

}  // namespace

DijkstraResult dijkstra(const CsrView& g, std::size_t source, DijkstraRule rule, int64_t stop_at) {
  guard::charge(g.n, 4 * guard::kOp);
  DijkstraResult r;
  r.dist.assign(g.n, kUnreached);
  r.predecessor.assign(g.n, -1);
  r.reached.assign(g.n, false);
  r.settled.assign(g.n, false);
  const bool take_unreached = rule == DijkstraRule::latest_push;
  const bool skip_stale_keys = rule != DijkstraRule::lazy_heap;

  EntryHeap heap(rule);
  uint64_t seq = 0, pops = 0, scanned = 0, peak = 1;
  r.dist[source] = 0.0;
  r.reached[source] = true;
  heap.push({0.0, source, seq++});
  while (!heap.empty()) {
    const Entry e = heap.pop();
    ++pops;
    const std::size_t u = e.node;
    if (r.settled[u]) continue;
    if (skip_stale_keys && !(r.dist[u] == e.key)) continue;
    r.settled[u] = true;
    ++r.settled_count;
    if (stop_at >= 0 && u == static_cast<std::size_t>(stop_at)) break;
    scanned += g.row_end(u) - g.row_begin(u);
    for (std::size_t k = g.row_begin(u); k < g.row_end(u); ++k) {
      const std::size_t v = g.target(k);
      const double c = e.key + g.weights[k];
      if (c < r.dist[v] || (take_unreached && !r.reached[v])) {
        r.dist[v] = c;
        r.predecessor[v] = static_cast<int64_t>(u);
        r.reached[v] = true;
        heap.push({c, v, seq++});
        if (heap.size() > peak) peak = heap.size();
      }
    }
  }
  r.pushes = seq;
  // Each push and pop moves an entry through at most log2(peak size) levels.
  guard::charge(seq + pops, guard::kFewOps * (1 + log2_ceil(peak)));
  guard::charge(r.settled_count, guard::kFewOps);
  guard::charge(scanned, guard::kFewOps);
  return r;
}

}  // namespace vorn::lib::graph
