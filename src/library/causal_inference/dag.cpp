// Module causal_inference.dag: structural checks on a causal graph given as
// edge lists, d-separation (Bayes ball), the backdoor criterion, a minimal
// backdoor adjustment set, descendants and ancestors.
//
// Every neighbour range keeps the input order of its edges; the reported
// topological order, cycle edge and paths depend on that order.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "library/causal_inference/base.h"
#include "library/graph/core.h"

namespace vorn::lib::causal_inference::dag {

using IntList = std::vector<int64_t>;
using Mask = std::vector<unsigned char>;
using base::kDimensionTooLarge;
using base::kDuplicateNode;
using base::kInvalidShape;
using base::kLengthMismatch;
using base::kNodeOutOfRange;
using base::kNotAcyclic;
using base::kNotIdentified;
using base::kOk;

struct DagReport {
  int64_t status = 0;
  int64_t node_count = 0;
  int64_t edge_count = 0;
  bool acyclic = false;
  int64_t cycle_from = -1;
  int64_t cycle_to = -1;
  int64_t self_loop_count = 0;
  int64_t duplicate_edge_count = 0;
  bool valid = false;
  IntList topological_order;
  IntList in_degree;
  IntList out_degree;
};
VORN_RECORD(DagReport, status, node_count, edge_count, acyclic, cycle_from, cycle_to, self_loop_count,
            duplicate_edge_count, valid, topological_order, in_degree, out_degree)

struct DSepReport {
  int64_t status = 0;
  bool separated = false;
  bool evaluated = false;
  int64_t reached_count = 0;
  IntList active_path;
  std::vector<bool> reachable;
};
VORN_RECORD(DSepReport, status, separated, evaluated, reached_count, active_path, reachable)

struct BackdoorReport {
  int64_t status = 0;
  bool satisfies_criterion = false;
  bool evaluated = false;
  bool paths_blocked = false;
  int64_t descendants_in_set = 0;
  int64_t first_descendant_in_set = -1;
  int64_t set_size = 0;
  int64_t open_path_found = 0;
  IntList open_path;
};
VORN_RECORD(BackdoorReport, status, satisfies_criterion, evaluated, paths_blocked, descendants_in_set,
            first_descendant_in_set, set_size, open_path_found, open_path)

struct AdjustmentSet {
  int64_t status = 0;
  bool identified = false;
  bool valid = false;
  IntList adjustment_set;
  int64_t candidate_count = 0;
  int64_t excluded_count = 0;
  int64_t non_ancestral_count = 0;
  int64_t removed_count = 0;
  bool minimal = false;
  int64_t test_count = 0;
};
VORN_RECORD(AdjustmentSet, status, identified, valid, adjustment_set, candidate_count, excluded_count,
            non_ancestral_count, removed_count, minimal, test_count)

namespace {

constexpr uint64_t kMaxNodes = 65536;
constexpr uint64_t kMaxEdges = 1048576;

struct DagCsr {
  std::size_t n = 0;
  IntList out_offsets, out_targets, in_offsets, in_sources;
};

int64_t check_edges(const IntList& from, const IntList& to, int64_t n) {
  if (static_cast<uint64_t>(n) > kMaxNodes) return n < 0 ? kInvalidShape : kDimensionTooLarge;
  if (from.size() != to.size()) return kLengthMismatch;
  if (from.size() > kMaxEdges) return kDimensionTooLarge;
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (from[i] < 0 || from[i] >= n || to[i] < 0 || to[i] >= n) return kNodeOutOfRange;
  }
  return kOk;
}

// Counting sort of the kept edges into child and parent ranges; edges whose
// source is skip_source are left out (-1 keeps all).
DagCsr build_csr(const IntList& from, const IntList& to, int64_t n, int64_t skip_source) {
  DagCsr g;
  g.n = static_cast<std::size_t>(n);
  g.out_offsets.assign(g.n + 1, 0);
  g.in_offsets.assign(g.n + 1, 0);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (from[i] == skip_source) continue;
    ++g.out_offsets[static_cast<std::size_t>(from[i]) + 1];
    ++g.in_offsets[static_cast<std::size_t>(to[i]) + 1];
    ++kept;
  }
  for (std::size_t v = 0; v < g.n; ++v) {
    g.out_offsets[v + 1] += g.out_offsets[v];
    g.in_offsets[v + 1] += g.in_offsets[v];
  }
  g.out_targets.resize(kept);
  g.in_sources.resize(kept);
  IntList out_next(g.out_offsets.begin(), g.out_offsets.end() - 1);
  IntList in_next(g.in_offsets.begin(), g.in_offsets.end() - 1);
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (from[i] == skip_source) continue;
    const auto u = static_cast<std::size_t>(from[i]);
    const auto v = static_cast<std::size_t>(to[i]);
    g.out_targets[static_cast<std::size_t>(out_next[u]++)] = to[i];
    g.in_sources[static_cast<std::size_t>(in_next[v]++)] = from[i];
  }
  return g;
}

std::span<const int64_t> children(const DagCsr& g, std::size_t v) {
  return std::span<const int64_t>(g.out_targets)
      .subspan(static_cast<std::size_t>(g.out_offsets[v]),
               static_cast<std::size_t>(g.out_offsets[v + 1] - g.out_offsets[v]));
}

std::span<const int64_t> parents(const DagCsr& g, std::size_t v) {
  return std::span<const int64_t>(g.in_sources)
      .subspan(static_cast<std::size_t>(g.in_offsets[v]), static_cast<std::size_t>(g.in_offsets[v + 1] - g.in_offsets[v]));
}

IntList topological_order(const IntList& from, const IntList& to, int64_t n) {
  graph::Graph g;
  g.n = n;
  g.adjacency.resize(static_cast<std::size_t>(n));
  g.weights.resize(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < from.size(); ++i) g = graph::graph_add_edge(std::move(g), from[i], to[i], 1.0);
  return graph::topological_sort(g);
}

bool is_acyclic(const IntList& from, const IntList& to, int64_t n) {
  return topological_order(from, to, n).size() == static_cast<std::size_t>(n);
}

int64_t mark_nodes(const IntList& nodes, int64_t n, Mask& mask) {
  for (int64_t v : nodes) {
    if (v < 0 || v >= n) return kNodeOutOfRange;
    auto& b = mask[static_cast<std::size_t>(v)];
    if (b) return kDuplicateNode;
    b = 1;
  }
  return kOk;
}

Mask descendant_mask(const DagCsr& g, int64_t start) {
  Mask mask(g.n, 0);
  if (start < 0 || static_cast<std::size_t>(start) >= g.n) return mask;
  IntList stack{start};
  mask[static_cast<std::size_t>(start)] = 1;
  while (!stack.empty()) {
    const auto v = static_cast<std::size_t>(stack.back());
    stack.pop_back();
    for (int64_t c : children(g, v)) {
      if (!mask[static_cast<std::size_t>(c)]) {
        mask[static_cast<std::size_t>(c)] = 1;
        stack.push_back(c);
      }
    }
  }
  return mask;
}

Mask ancestor_mask(const DagCsr& g, const Mask& seeds) {
  Mask mask(g.n, 0);
  IntList stack;
  for (std::size_t v = 0; v < g.n; ++v) {
    if (seeds[v]) {
      mask[v] = 1;
      stack.push_back(static_cast<int64_t>(v));
    }
  }
  while (!stack.empty()) {
    const auto v = static_cast<std::size_t>(stack.back());
    stack.pop_back();
    for (int64_t p : parents(g, v)) {
      if (!mask[static_cast<std::size_t>(p)]) {
        mask[static_cast<std::size_t>(p)] = 1;
        stack.push_back(p);
      }
    }
  }
  return mask;
}

IntList mask_nodes(const Mask& mask) {
  IntList out;
  for (std::size_t v = 0; v < mask.size(); ++v)
    if (mask[v]) out.push_back(static_cast<int64_t>(v));
  return out;
}

// Breadth-first search over (node, direction) states: state 2v is "at v
// moving up", 2v + 1 "at v moving down".
DSepReport bayes_ball(const DagCsr& g, const Mask& x, const Mask& z, const Mask& anz, const Mask& y) {
  DSepReport r;
  r.status = kOk;
  r.evaluated = true;
  const std::size_t states = 2 * g.n;
  Mask visited(states, 0);
  IntList pred(states, -1);
  std::vector<bool> reached(g.n, false);
  IntList queue;
  queue.reserve(states);
  int64_t hit = -1;
  for (std::size_t v = 0; v < g.n; ++v) {
    if (x[v]) {
      visited[2 * v] = 1;
      queue.push_back(static_cast<int64_t>(2 * v));
    }
  }
  auto offer = [&](std::size_t s, int64_t from_state) {
    if (visited[s]) return;
    visited[s] = 1;
    pred[s] = from_state;
    queue.push_back(static_cast<int64_t>(s));
  };
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const int64_t s = queue[head];
    const auto v = static_cast<std::size_t>(s / 2);
    const bool down = (s % 2) == 1;
    if (!z[v]) {
      if (!reached[v]) {
        reached[v] = true;
        ++r.reached_count;
      }
      if (y[v] && hit == -1) hit = s;
    }
    if (!down && !z[v]) {
      for (int64_t p : parents(g, v)) offer(2 * static_cast<std::size_t>(p), s);
      for (int64_t c : children(g, v)) offer(2 * static_cast<std::size_t>(c) + 1, s);
    } else if (down) {
      if (!z[v])
        for (int64_t c : children(g, v)) offer(2 * static_cast<std::size_t>(c) + 1, s);
      if (anz[v])
        for (int64_t p : parents(g, v)) offer(2 * static_cast<std::size_t>(p), s);
    }
  }
  r.separated = hit == -1;
  for (int64_t s = hit; s != -1; s = pred[static_cast<std::size_t>(s)]) r.active_path.push_back(s / 2);
  std::reverse(r.active_path.begin(), r.active_path.end());
  r.reachable = std::move(reached);
  return r;
}

DSepReport dsep_subset(const DagCsr& g, const Mask& x, const Mask& y, const IntList& kept, const Mask& include) {
  Mask z(g.n, 0);
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (include[i]) z[static_cast<std::size_t>(kept[i])] = 1;
  return bayes_ball(g, x, z, ancestor_mask(g, z), y);
}

Mask one_node(std::size_t n, int64_t v) {
  Mask m(n, 0);
  m[static_cast<std::size_t>(v)] = 1;
  return m;
}

// Checks shared by the two backdoor functions up to the acyclicity test.
int64_t check_endpoints(const IntList& from, const IntList& to, int64_t n, int64_t treatment, int64_t outcome) {
  const int64_t status = check_edges(from, to, n);
  if (status != kOk) return status;
  if (outcome < 0 || outcome >= n || treatment < 0 || treatment >= n) return kNodeOutOfRange;
  if (treatment == outcome) return kDuplicateNode;
  if (!is_acyclic(from, to, n)) return kNotAcyclic;
  return kOk;
}

}  // namespace

// Structural check of a causal graph. The graph is directed edges from[i] -> to[i] over 0-based nodes 0..n-1 (n at most 65,536, at most 2^20 edges). A node out of range answers status 346; a cycle
// answers 345 with one edge on it.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); node and edge counts; `acyclic`; `cycle_from`, `cycle_to` (an edge on a
// cycle, -1 when acyclic); self-loop and duplicate-edge counts; `valid`; a `topological_order` (empty
// on a cycle); per-node `in_degree` and `out_degree`.
DagReport dag_validate(const IntList& from, const IntList& to, int64_t n) {
  DagReport r;
  r.status = check_edges(from, to, n);
  if (r.status != kOk) return r;
  const auto nn = static_cast<std::size_t>(n);
  r.node_count = n;
  r.edge_count = static_cast<int64_t>(from.size());
  r.in_degree.assign(nn, 0);
  r.out_degree.assign(nn, 0);
  for (std::size_t i = 0; i < from.size(); ++i) {
    ++r.in_degree[static_cast<std::size_t>(to[i])];
    ++r.out_degree[static_cast<std::size_t>(from[i])];
    if (from[i] == to[i]) ++r.self_loop_count;
  }
  const DagCsr g = build_csr(from, to, n, -1);
  IntList scratch;
  for (std::size_t v = 0; v < nn; ++v) {
    const auto kids = children(g, v);
    if (kids.size() < 2) continue;
    scratch.assign(kids.begin(), kids.end());
    std::sort(scratch.begin(), scratch.end());
    for (std::size_t k = 1; k < scratch.size(); ++k)
      if (scratch[k] == scratch[k - 1]) ++r.duplicate_edge_count;
  }
  IntList order = topological_order(from, to, n);
  if (order.size() == nn) {
    r.acyclic = r.valid = true;
    r.topological_order = std::move(order);
    return r;
  }
  r.status = kNotAcyclic;
  Mask processed(nn, 0);
  for (int64_t v : order) processed[static_cast<std::size_t>(v)] = 1;
  std::size_t u = 0;
  while (processed[u]) ++u;
  IntList step(nn, -1);
  int64_t prev = -1, next_step = 0;
  for (;;) {
    if (step[u] != -1) {
      r.cycle_from = static_cast<int64_t>(u);
      r.cycle_to = prev;
      break;
    }
    step[u] = next_step++;
    std::size_t p = u;
    for (int64_t q : parents(g, u)) {
      if (!processed[static_cast<std::size_t>(q)]) {
        p = static_cast<std::size_t>(q);
        break;
      }
    }
    prev = static_cast<int64_t>(u);
    u = p;
  }
  return r;
}

// d-separation of node sets xs and ys given zs (Bayes-ball search). The graph is directed edges from[i] -> to[i] over 0-based nodes 0..n-1 (n at most 65,536, at most 2^20 edges). The three sets must be
// disjoint with no repeats (else status 358); a cyclic graph answers 345.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `separated`; `evaluated`; `reached_count` (nodes reachable from xs by an
// active path); `active_path` (nodes from xs to ys, empty when separated); `reachable` flag per node.
DSepReport d_separated(const IntList& from, const IntList& to, int64_t n, const IntList& xs, const IntList& ys,
                       const IntList& zs) {
  DSepReport r;
  r.status = check_edges(from, to, n);
  if (r.status != kOk) return r;
  if (!is_acyclic(from, to, n)) {
    r.status = kNotAcyclic;
    return r;
  }
  const auto nn = static_cast<std::size_t>(n);
  const DagCsr g = build_csr(from, to, n, -1);
  Mask x(nn, 0), y(nn, 0), z(nn, 0);
  for (auto [list, mask] : {std::pair{&xs, &x}, std::pair{&ys, &y}, std::pair{&zs, &z}}) {
    r.status = mark_nodes(*list, n, *mask);
    if (r.status != kOk) return r;
  }
  for (std::size_t v = 0; v < nn; ++v) {
    if (x[v] + y[v] + z[v] > 1) {
      r.status = kDuplicateNode;
      return r;
    }
  }
  return bayes_ball(g, x, z, ancestor_mask(g, z), y);
}

// Backdoor criterion for the effect of node treatment on node outcome with adjustment set zs: no node of
// zs descends from treatment and zs blocks every path into treatment. The graph is directed edges from[i] -> to[i] over 0-based nodes 0..n-1 (n at most 65,536, at most 2^20 edges). A set that fails the
// criterion answers status 347 (evaluated stays true); a cyclic graph answers 345.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `satisfies_criterion`; `evaluated`; `paths_blocked`; number of treatment
// descendants in the set and the first one (-1 if none); `set_size`; `open_path_found` (0/1) and one
// `open_path` as a node list.
BackdoorReport backdoor_check(const IntList& from, const IntList& to, int64_t n, int64_t treatment, int64_t outcome,
                              const IntList& zs) {
  BackdoorReport r;
  r.status = check_endpoints(from, to, n, treatment, outcome);
  if (r.status != kOk) return r;
  const auto nn = static_cast<std::size_t>(n);
  Mask z(nn, 0);
  r.status = mark_nodes(zs, n, z);
  if (r.status != kOk) return r;
  if (z[static_cast<std::size_t>(treatment)] || z[static_cast<std::size_t>(outcome)]) {
    r.status = kDuplicateNode;
    return r;
  }
  const Mask d = descendant_mask(build_csr(from, to, n, -1), treatment);
  for (int64_t v : zs) {
    if (d[static_cast<std::size_t>(v)]) {
      if (r.descendants_in_set == 0) r.first_descendant_in_set = v;
      ++r.descendants_in_set;
    }
  }
  const DagCsr back = build_csr(from, to, n, treatment);
  DSepReport s = bayes_ball(back, one_node(nn, treatment), z, ancestor_mask(back, z), one_node(nn, outcome));
  r.paths_blocked = s.separated;
  r.satisfies_criterion = r.paths_blocked && r.descendants_in_set == 0;
  r.status = r.satisfies_criterion ? kOk : kNotIdentified;
  r.evaluated = true;
  r.set_size = static_cast<int64_t>(zs.size());
  r.open_path_found = r.paths_blocked ? 0 : 1;
  if (!r.paths_blocked) r.open_path = std::move(s.active_path);
  return r;
}

// A minimal backdoor adjustment set chosen from candidates: drops the treatment, the outcome and
// descendants of treatment (excluded) and nodes that are not ancestors of either (non-ancestral), checks
// that the rest blocks every backdoor path, then tries removing each remaining candidate once in input
// order. The graph is directed edges from[i] -> to[i] over 0-based nodes 0..n-1 (n at most 65,536, at most 2^20 edges). No blocking set from the candidates answers status 347.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `identified`; `valid`; `adjustment_set` (nodes in candidate order);
// candidate, excluded, non-ancestral and removed counts; `minimal`; `test_count` (d-separation tests run).
AdjustmentSet backdoor_minimal_set(const IntList& from, const IntList& to, int64_t n, int64_t treatment,
                                   int64_t outcome, const IntList& candidates) {
  AdjustmentSet r;
  r.status = check_endpoints(from, to, n, treatment, outcome);
  if (r.status != kOk) return r;
  const auto nn = static_cast<std::size_t>(n);
  {
    Mask seen(nn, 0);
    r.status = mark_nodes(candidates, n, seen);
    if (r.status != kOk) return r;
  }
  const DagCsr full = build_csr(from, to, n, -1);
  const Mask d = descendant_mask(full, treatment);
  Mask ends(nn, 0);
  ends[static_cast<std::size_t>(treatment)] = ends[static_cast<std::size_t>(outcome)] = 1;
  const Mask a = ancestor_mask(full, ends);
  IntList usable;
  for (int64_t c : candidates) {
    if (c == treatment || c == outcome || d[static_cast<std::size_t>(c)]) {
      ++r.excluded_count;
    } else if (!a[static_cast<std::size_t>(c)]) {
      ++r.non_ancestral_count;
    } else {
      usable.push_back(c);
    }
  }
  // Each test is a walk over nodes and edges (measured 9 ns each on a chain).
  const uint64_t test_steps = guard::saturating_product(static_cast<uint64_t>(n) + from.size(), guard::kFormula);
  guard::charge(test_steps);
  r.candidate_count = static_cast<int64_t>(candidates.size());
  const DagCsr back = build_csr(from, to, n, treatment);
  const Mask x = one_node(nn, treatment), y = one_node(nn, outcome);
  Mask include(usable.size(), 1);
  r.test_count = 1;
  if (!dsep_subset(back, x, y, usable, include).separated) {
    r.status = kNotIdentified;
    return r;
  }
  // Once the first test passes, one more per usable candidate.
  guard::charge(usable.size(), test_steps);
  for (std::size_t i = 0; i < usable.size(); ++i) {
    include[i] = 0;
    ++r.test_count;
    if (dsep_subset(back, x, y, usable, include).separated) {
      ++r.removed_count;
    } else {
      include[i] = 1;
    }
  }
  for (std::size_t i = 0; i < usable.size(); ++i)
    if (include[i]) r.adjustment_set.push_back(usable[i]);
  r.status = kOk;
  r.identified = r.valid = r.minimal = true;
  return r;
}

namespace {

// The reachability calls' refusals: a negative or too large n, edge lists of different lengths or
// past 2^20 edges, an edge end or the node outside 0..n-1.
void require_graph(const IntList& from, const IntList& to, int64_t n, int64_t node) {
  argument_checks::require_count("n", n);
  if (static_cast<uint64_t>(n) > kMaxNodes) fail("n = " + num::format_int(n) + " is past 65,536 nodes");
  if (from.size() != to.size()) {
    fail("from has " + std::to_string(from.size()) + " edges, to has " + std::to_string(to.size()));
  }
  if (from.size() > kMaxEdges) fail("from has " + std::to_string(from.size()) + " edges, past 2^20");
  const auto outside = [n](const char* name, std::size_t i, int64_t v) {
    if (v < 0 || v >= n) {
      fail(std::string(name) + "[" + std::to_string(i) + "] = " + num::format_int(v) + " is outside the n = " +
           num::format_int(n) + " nodes");
    }
  };
  for (std::size_t i = 0; i < from.size(); ++i) {
    outside("from", i, from[i]);
    outside("to", i, to[i]);
  }
  if (node < 0 || node >= n) {
    fail("node = " + num::format_int(node) + " is outside the n = " + num::format_int(n) + " nodes");
  }
}

}  // namespace

// Nodes reachable from node along directed edges, the node itself included (cycles are allowed). The graph is directed edges from[i] -> to[i] over 0-based nodes 0..n-1 (n at most 65,536, at most 2^20 edges).
// Bad edges or a node out of range are refused.
// Returns: the descendants in ascending node order.
IntList dag_descendants(const IntList& from, const IntList& to, int64_t n, int64_t node) {
  require_graph(from, to, n, node);
  return mask_nodes(descendant_mask(build_csr(from, to, n, -1), node));
}

// Nodes from which node is reachable along directed edges, the node itself included (cycles are
// allowed). The graph is directed edges from[i] -> to[i] over 0-based nodes 0..n-1 (n at most 65,536, at most 2^20 edges). Bad edges or a node out of range are refused.
// Returns: the ancestors in ascending node order.
IntList dag_ancestors(const IntList& from, const IntList& to, int64_t n, int64_t node) {
  require_graph(from, to, n, node);
  const DagCsr g = build_csr(from, to, n, -1);
  return mask_nodes(ancestor_mask(g, one_node(g.n, node)));
}

const Module& module() {
  static const Module m{"causal_inference.dag",
                        {
                            fn("dag_validate", &dag_validate),
                            fn("d_separated", &d_separated),
                            fn("backdoor_check", &backdoor_check),
                            fn("backdoor_minimal_set", &backdoor_minimal_set),
                            fn("dag_descendants", &dag_descendants),
                            fn("dag_ancestors", &dag_ancestors),
                        }};
  return m;
}

}  // namespace vorn::lib::causal_inference::dag
