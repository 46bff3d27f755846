// Module dependency: questions about a package dependency graph given as an
// edge list. An edge [a, b] says a depends on b (b is installed first); only
// the first two elements of an edge are read and shorter edges are skipped.
//
// resolve_order, has_cycle and install_plan's filter work over the ids
// 0..n-1 and ignore edges naming other ids. transitive_deps,
// dependency_depth and install_plan's walk take any id of 0 or more: their
// tables hold only the ids the edges name, so memory follows the edge count,
// not the largest id. There an edge whose first element is negative, or a
// negative dependency reached by the walk, is refused (generic failure), and
// so is a cycle reachable from dependency_depth's package.
#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/sorted_unique.h"
#include "core/work_meter.h"
#include "library/graph/core.h"

namespace vorn::lib::dependency {

using IntList = std::vector<int64_t>;
using IntRows = std::vector<IntList>;

namespace {

bool is_edge(const IntList& e) { return e.size() >= 2; }

// Dependency lists over the ids named by the edges and the queried id, each
// list in edge order; ids are table positions through `ids` (ascending).
struct DepTable {
  IntList ids;
  graph::CsrGraph lists;

  std::size_t slot(int64_t id) const {
    return static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
  }
};

// The table's loops report their work as they go (settle_paid: nothing is
// charged), so the backstop looks while a long list of edges is read.
DepTable dep_table(const IntRows& edges, int64_t queried) {
  IntList named{queried}, from, to;
  for (const IntList& e : edges) {
    guard::settle_paid(guard::kFewOps);
    if (!is_edge(e)) continue;
    if (e[0] < 0) fail("negative package id");
    from.push_back(e[0]);
    to.push_back(e[1]);
    named.push_back(e[0]);
    named.push_back(e[1]);
  }
  DepTable t;
  t.ids = sets::sorted_unique(named);
  for (int64_t& a : from) {
    guard::settle_paid(guard::kFormula);
    a = static_cast<int64_t>(t.slot(a));
  }
  for (int64_t& b : to) {
    guard::settle_paid(guard::kFormula);
    b = static_cast<int64_t>(t.slot(b));
  }
  const std::vector<double> unused(from.size(), 0.0);
  t.lists = graph::csr_from_edge_list(t.ids.size(), from, to, unused);
  return t;
}

// Text bytes of the ids 0..n-1 written as a list, each with its separator;
// once past the reply frame, those counted so far.
uint64_t order_text_bytes(uint64_t n) {
  uint64_t bytes = 0, width = 2, low = 0, high = 10;
  while (low < n) {
    bytes = guard::saturating_sum(bytes, guard::saturating_product(std::min(n, high) - low, width));
    if (bytes > guard::kMaxReplyBytes) return bytes;
    low = high;
    high *= 10;  // below 10^19 while bytes stays under the frame
    ++width;
  }
  return bytes;
}

// Slot of a dependency the walk has reached; negative ids are not packages.
std::size_t reached(const DepTable& t, std::size_t k) {
  const auto s = static_cast<std::size_t>(t.lists.targets[k]);
  if (t.ids[s] < 0) fail("negative dependency id");
  return s;
}

}  // namespace

// Breadth-first order, first in first out: the ids ready at the start in
// ascending order, later ones as their last dependency is taken. Empty when
// a cycle keeps some id from ever becoming ready, and for n < 1.
IntList resolve_order(int64_t n, const IntRows& edges) {
  if (n < 1) return {};
  const auto count = static_cast<uint64_t>(n);
  // The order's tables, a word an id each (offsets, cursors, in-degrees and
  // the order), and install_plan's flags are held together.
  guard::check_allocation(count + 1, 5 * sizeof(int64_t));
  IntList from, to;
  for (const IntList& e : edges) {
    guard::settle_paid(guard::kFewOps);  // reported, not charged
    if (!is_edge(e) || e[0] < 0 || e[0] >= n || e[1] < 0 || e[1] >= n) continue;
    from.push_back(e[1]);
    to.push_back(e[0]);
  }
  const std::vector<double> unused(from.size(), 0.0);
  const graph::CsrGraph dependents = graph::csr_from_edge_list(count, from, to, unused);
  IntList order = graph::kahn_order(dependents.view());
  if (order.size() != count) return {};
  return order;
}

// Install order of the packages 0..n-1 from dependency edges [a, b] (a depends on b, so b comes
// first; only the first two elements of an edge are read, shorter edges and edges naming ids
// outside 0..n-1 are skipped): Kahn's breadth-first order, the ids ready at the start ascending,
// later ids queued as their last dependency is placed. A cycle, or n of 0, answers an empty list; a
// negative n, or an order too long for one reply, is refused.
// Returns: the 0-based package ids in install order, dependencies first.
//
// The wire function: refused when the complete order could not fit one
// reply (has_cycle and install_plan answer far less).
IntList resolve_order_reply(int64_t n, const IntRows& edges) {
  argument_checks::require_count("n", n);
  if (n >= 1) guard::check_result_text(guard::saturating_sum(order_text_bytes(static_cast<uint64_t>(n)), 1));
  return resolve_order(n, edges);
}

// Whether the dependency edges [a, b] (a depends on b) among the ids 0..n-1 contain a cycle, i.e.
// `dependency.resolve_order` finds no complete order; edges naming other ids are skipped. n of 0
// answers false: no packages, no cycle (resolve_order's empty list there is no failed order); a
// negative n is refused.
// Returns: true when no install order exists.
bool has_cycle(int64_t n, const IntRows& edges) {
  argument_checks::require_count("n", n);
  return n >= 1 && resolve_order(n, edges).empty();
}

// Every package reachable from id through dependency edges [a, b] (a depends on b), breadth-first,
// direct dependencies first in edge order, each once; id itself only when it lies on a cycle. Any
// id of 0 or more may be used; a negative id answers an empty list, and an edge whose first element
// is negative, or a negative dependency reached, is refused.
// Returns: the dependency ids in discovery order.
IntList transitive_deps(int64_t id, const IntRows& edges) {
  const DepTable t = dep_table(edges, id);
  if (id < 0) return {};
  const graph::CsrView g = t.lists.view();
  std::vector<char> seen(t.ids.size(), 0);
  IntList out;
  // The queried package starts the walk unmarked.
  std::vector<std::size_t> work{t.slot(id)};
  for (std::size_t head = 0; head < work.size(); ++head) {
    const std::size_t u = work[head];
    guard::settle_paid(guard::kFewOps * (1 + g.row_end(u) - g.row_begin(u)));  // reported, not charged
    for (std::size_t k = g.row_begin(u); k < g.row_end(u); ++k) {
      const std::size_t v = reached(t, k);
      if (seen[v]) continue;
      seen[v] = 1;
      out.push_back(t.ids[v]);
      work.push_back(v);
    }
  }
  return out;
}

// Length in edges of the longest dependency chain starting at id, over edges [a, b] (a depends on
// b): 0 for a package with no dependencies or a negative id. An edge whose first element is
// negative, a negative dependency reached, or a cycle reachable from id is refused.
// Returns: the depth.
int64_t dependency_depth(int64_t id, const IntRows& edges) {
  const DepTable t = dep_table(edges, id);
  if (id < 0) return 0;
  const graph::CsrView g = t.lists.view();
  enum : char { kNew, kOpen, kDone };
  std::vector<char> state(t.ids.size(), kNew);
  std::vector<int64_t> depth(t.ids.size(), 0);
  struct Frame {
    std::size_t node, next;
  };
  std::vector<Frame> stack{{t.slot(id), g.row_begin(t.slot(id))}};
  state[stack.back().node] = kOpen;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == g.row_end(f.node)) {
      state[f.node] = kDone;
      const int64_t d = depth[f.node];
      stack.pop_back();
      if (!stack.empty()) depth[stack.back().node] = std::max(depth[stack.back().node], d + 1);
      continue;
    }
    const std::size_t v = reached(t, f.next++);
    if (state[v] == kOpen) fail("dependency cycle");
    if (state[v] == kDone) {
      depth[f.node] = std::max(depth[f.node], depth[v] + 1);
      continue;
    }
    state[v] = kOpen;
    stack.push_back({v, g.row_begin(v)});
  }
  return depth[t.slot(id)];
}

// Whether a version lies in the closed range [lowest, highest].
// Returns: true when lowest <= version <= highest.
bool is_compatible(int64_t version, int64_t lowest, int64_t highest) { return lowest <= version && version <= highest; }

// Pairs of version constraints [package, lowest, highest] on the same package whose closed ranges
// do not overlap; rows shorter than three are skipped. A result too large for a reply is refused.
// Returns: one [i, j] pair of 0-based constraint indices per conflict, i < j, ordered by i then j.
IntRows find_conflicts(const IntRows& constraints) {
  std::vector<std::size_t> valid;
  for (std::size_t i = 0; i < constraints.size(); ++i)
    if (constraints[i].size() >= 3) valid.push_back(i);
  // Constraints on one package, each group in index order.
  guard::PaidComparisons comparisons(guard::kOp);  // uncharged: the comparisons only let the clock be read
  std::stable_sort(valid.begin(), valid.end(), comparisons.less_than([&](std::size_t a, std::size_t b) {
                     return constraints[a][0] < constraints[b][0];
                   }));
  std::vector<std::size_t> group_end(constraints.size(), 0), position(constraints.size(), 0);
  uint64_t pairs = 0;
  for (std::size_t s = 0; s < valid.size();) {
    std::size_t e = s;
    while (e < valid.size() && constraints[valid[e]][0] == constraints[valid[s]][0]) ++e;
    for (std::size_t k = s; k < e; ++k) {
      group_end[valid[k]] = e;
      position[valid[k]] = k;
    }
    const uint64_t g = e - s;
    pairs += g * (g - 1) / 2;
    s = e;
  }
  guard::charge(pairs, 2);  // a pair compared: 1.7 ns measured; kFewOps would refuse pairs answered in 2-4 s
  IntRows out;
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (constraints[i].size() < 3) continue;
    const IntList& a = constraints[i];
    guard::settle_paid(2 * (group_end[i] - position[i] - 1));
    for (std::size_t k = position[i] + 1; k < group_end[i]; ++k) {
      const IntList& b = constraints[valid[k]];
      if (!(a[2] >= b[1] && b[2] >= a[1])) {
        guard::check_result_text(guard::least_list_text(out.size() + 1, 5));  // "[0,1]" per pair at least
        out.push_back({static_cast<int64_t>(i), static_cast<int64_t>(valid[k])});
      }
    }
  }
  return out;
}

// What to install for one target: the target and its transitive dependencies
// (`dependency.transitive_deps`), in `dependency.resolve_order`'s order over the ids 0..n-1 (ids
// outside that range are left out). Any cycle among 0..n-1, or n of 0, answers an empty list; a
// negative n is refused.
// Returns: the package ids to install, dependencies first, the target last among them.
IntList install_plan(int64_t n, const IntRows& edges, int64_t target) {
  argument_checks::require_count("n", n);
  const IntList deps = transitive_deps(target, edges);
  const IntList order = resolve_order(n, edges);
  if (order.empty()) return {};
  std::vector<char> needed(static_cast<std::size_t>(n), 0);
  if (target >= 0 && target < n) needed[static_cast<std::size_t>(target)] = 1;
  for (int64_t d : deps)
    if (d >= 0 && d < n) needed[static_cast<std::size_t>(d)] = 1;
  IntList plan;
  for (int64_t id : order)
    if (needed[static_cast<std::size_t>(id)]) plan.push_back(id);
  return plan;
}

// Direct dependents of id: the first elements a of the edges [a, id], in the order of their first
// edge, each once.
// Returns: the dependent package ids.
IntList reverse_deps(int64_t id, const IntRows& edges) {
  IntList out;
  std::unordered_set<int64_t> seen;
  for (const IntList& e : edges)
    if (is_edge(e) && e[1] == id && seen.insert(e[0]).second) out.push_back(e[0]);
  return out;
}

const Module& module() {
  static const Module m{"dependency",
                        {
                            fn("resolve_order", &resolve_order_reply),
                            fn("has_cycle", &has_cycle),
                            fn("transitive_deps", &transitive_deps),
                            fn("dependency_depth", &dependency_depth),
                            fn("is_compatible", &is_compatible),
                            fn("find_conflicts", &find_conflicts),
                            fn("install_plan", &install_plan),
                            fn("reverse_deps", &reverse_deps),
                        }};
  return m;
}

}  // namespace vorn::lib::dependency
