// Module optimization.flow: maximum flow (Dinic, certified by the cut it
// leaves), minimum-cost flow by successive shortest paths, and checks of a
// network, a given flow, residuals, paths and cuts.
//
// A network travels as parallel lists: edge e runs from tail[e] to head[e]
// with capacity[e] (and cost[e], flow[e] where a function takes them);
// nodes are 0..n_nodes-1. Bad data never raises: every refusal is the
// status of the answered record.
#include "library/optimization/detail/flow_core.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/huge_pages.h"
#include "core/work_meter.h"
#include "library/graph_analytics/adjacency.h"
#include "numeric/heap.h"
#include "core/rtmath.h"

namespace vorn::lib::optimization::flow {

namespace {

using IntList = std::vector<int64_t>;
using Values = std::vector<double>;
using Flags = std::vector<bool>;

constexpr uint64_t kMaxNodes = uint64_t{1} << 23;  // 8,388,608, inclusive
constexpr uint64_t kWorkBudget = uint64_t{1} << 30;
constexpr double kArcEps = 1e-12;

enum : int64_t {
  kOk = 0,
  kInvalidDimensions = 1,
  kLengthMismatch = 2,
  kEmptyNetwork = 3,
  kTerminalOutOfRange = 4,
  kSourceEqualsSink = 5,
  kEndpointOutOfRange = 6,
  kNegativeCapacity = 7,
  kNonFiniteCapacity = 8,
  kNegativeCost = 9,
  kNonFiniteCost = 10,
  kNegativeTarget = 11,
  kNonFiniteTarget = 12,
  kTargetExceedsMaxFlow = 13,
  kIterationLimit = 14,
  kWorkLimit = 15,
  kFlowNotCut = 16,
  kNegativeReducedCost = 17,
  kNonFiniteFlow = 18,
  kPathEdgeOutOfRange = 19,
  kEmptyPath = 20,
  kNoCapacityPath = 21,
};

struct FlowReport {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t n_edges = 0;
  int64_t n_arcs = 0;
  int64_t dropped_edges = 0;
  int64_t self_loops = 0;
  int64_t parallel_edges = 0;
  int64_t negative_capacities = 0;
  int64_t non_finite_capacities = 0;
  int64_t zero_capacities = 0;
  double total_capacity = 0.0;
};
VORN_RECORD(FlowReport, status, n_nodes, n_edges, n_arcs, dropped_edges, self_loops, parallel_edges,
            negative_capacities, non_finite_capacities, zero_capacities, total_capacity)

struct MinCostFlow {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t n_edges = 0;
  int64_t source = 0;
  int64_t sink = 0;
  bool flow_ok = false;
  double flow_value = 0.0;
  bool cost_ok = false;
  double total_cost = 0.0;
  double target_flow = 0.0;
  bool target_met = false;
  int64_t augmentations = 0;
  Values edge_flows;
  Values potentials;
};
VORN_RECORD(MinCostFlow, status, n_nodes, n_edges, source, sink, flow_ok, flow_value, cost_ok, total_cost,
            target_flow, target_met, augmentations, edge_flows, potentials)

struct FlowAudit {
  int64_t status = 0;
  bool ok = false;
  bool feasible = false;
  double flow_value = 0.0;
  bool cost_ok = false;
  double total_cost = 0.0;
  int64_t bad_edge_count = 0;
  int64_t bad_node_count = 0;
  double max_edge_violation = 0.0;
  double max_node_imbalance = 0.0;
  int64_t first_bad_edge = -1;
  int64_t first_bad_node = -1;
};
VORN_RECORD(FlowAudit, status, ok, feasible, flow_value, cost_ok, total_cost, bad_edge_count, bad_node_count,
            max_edge_violation, max_node_imbalance, first_bad_edge, first_bad_node)

struct FlowScalar {
  int64_t status = 0;
  bool ok = false;
  double value = 0.0;
  int64_t int_value = -1;
};
VORN_RECORD(FlowScalar, status, ok, value, int_value)

struct FlowVector {
  int64_t status = 0;
  int64_t count = 0;
  Values values;
};
VORN_RECORD(FlowVector, status, count, values)

std::size_t at(int64_t i) { return static_cast<std::size_t>(i); }

// The scaled tolerance of a magnitude, one fused step.
double tol(double x) { return rt::fma(x, 0x1p-42, 1e-9); }

// max(0, d), a NaN difference kept.
double clamp_residual(double d) { return d > 0 || std::isnan(d) ? d : 0.0; }

bool node_count_invalid(int64_t n_nodes) { return static_cast<uint64_t>(n_nodes) > kMaxNodes; }

struct Census {
  int64_t dropped = 0, self_loops = 0, parallel = 0, negative = 0, non_finite = 0;
};

// Edge census of the CSR build (lists of equal length, 0 <= n_nodes <= 2^23).
Census census(const IntList& tail, const IntList& head, const Values& capacity, int64_t n_nodes) {
  const auto b = graph_analytics::adjacency::graph_csr_build(tail, head, capacity, n_nodes);
  return {b.dropped_edges, b.self_loops, b.duplicate_edges, b.negative_weights, b.non_finite_weights};
}

int64_t census_status(const Census& c) {
  if (c.dropped > 0) return kEndpointOutOfRange;
  if (c.non_finite > 0) return kNonFiniteCapacity;
  if (c.negative > 0) return kNegativeCapacity;
  return kOk;
}

// The status of the census without building the graph: only these three
// counts of it decide (edges out of range first, then the capacities of the
// in-range edges).
int64_t validate_flow_network(const IntList& tail, const IntList& head, const Values& capacity, int64_t n_nodes) {
  if (node_count_invalid(n_nodes)) return kInvalidDimensions;
  if (head.size() != tail.size() || capacity.size() != tail.size()) return kLengthMismatch;
  Census c;
  for (std::size_t e = 0; e < tail.size(); ++e) {
    if (tail[e] < 0 || tail[e] >= n_nodes || head[e] < 0 || head[e] >= n_nodes) {
      ++c.dropped;
    } else if (!std::isfinite(capacity[e])) {
      ++c.non_finite;
    } else if (capacity[e] < 0) {
      ++c.negative;
    }
  }
  return census_status(c);
}

int64_t terminal_check(int64_t n_nodes, int64_t source, int64_t sink) {
  if (node_count_invalid(n_nodes)) return kInvalidDimensions;
  if (n_nodes == 0) return kEmptyNetwork;
  if (source < 0 || source >= n_nodes || sink < 0 || sink >= n_nodes) return kTerminalOutOfRange;
  if (source == sink) return kSourceEqualsSink;
  return kOk;
}

// Residual arc graph: edge e gives a forward arc (tail -> head, its capacity
// and cost) and a reverse arc (head -> tail, capacity 0, the negated cost).
// The arcs leaving a node form one run, forward arcs of its outgoing edges
// and reverse arcs of its incoming edges interleaved in input edge order (a
// self-loop gives its forward arc, then its reverse arc). Arcs are stored by
// their position in these runs, so a node's arcs are read in sequence; `rev`
// pairs each arc with its partner.
struct ResidualNetwork {
  std::size_t n_nodes = 0;
  std::size_t n_edges = 0;
  IntList offsets;                 // n_nodes + 1 run starts
  std::vector<uint32_t> to;        // per arc: the node it enters
  std::vector<uint32_t> rev;       // per arc: its partner
  Values capacity;                 // per arc
  Values cost;                     // per arc, when costs were given
  Values flow;                     // per arc
  std::vector<uint32_t> forward;   // per edge: its forward arc
};

// The caller pays for the build up front (2 * kElementary an edge).
ResidualNetwork build_residual_network(const IntList& tail, const IntList& head, const Values& capacity,
                                       const Values* cost, int64_t n_nodes) {
  ResidualNetwork net;
  net.n_nodes = at(n_nodes);
  net.n_edges = tail.size();
  const std::size_t m = net.n_edges, arcs = 2 * m;
  // At most 2^27 arcs (1 GiB of flows) and 2^23 nodes: positions fit 32 bits.
  guard::check_allocation(arcs, sizeof(double));
  guard::check_allocation(net.n_nodes + 1, sizeof(int64_t));
  net.offsets.assign(net.n_nodes + 1, 0);
  for (std::size_t e = 0; e < m; ++e) {
    ++net.offsets[at(tail[e]) + 1];
    ++net.offsets[at(head[e]) + 1];
  }
  for (std::size_t v = 0; v < net.n_nodes; ++v) net.offsets[v + 1] += net.offsets[v];
  IntList next(net.offsets.begin(), net.offsets.end() - 1);
  net.to.resize(arcs);
  net.rev.resize(arcs);
  net.capacity.assign(arcs, 0.0);
  net.flow.assign(arcs, 0.0);
  if (cost) net.cost.assign(arcs, 0.0);
  net.forward.resize(m);
  guard::PaidPasses paid(2 * guard::kElementary);
  for (std::size_t e = 0; e < m; ++e) {
    paid.pass();
    const auto f = static_cast<uint32_t>(next[at(tail[e])]++);
    const auto r = static_cast<uint32_t>(next[at(head[e])]++);
    net.to[f] = static_cast<uint32_t>(head[e]);
    net.to[r] = static_cast<uint32_t>(tail[e]);
    net.rev[f] = r;
    net.rev[r] = f;
    net.capacity[f] = capacity[e];
    if (cost) {
      net.cost[f] = (*cost)[e];
      net.cost[r] = -(*cost)[e];
    }
    net.forward[e] = f;
  }
  return net;
}

// Residual capacity of an arc: max(0, capacity - flow), a NaN kept.
double arc_residual(const ResidualNetwork& net, std::size_t arc) {
  if (arc >= net.capacity.size()) return 0.0;
  return clamp_residual(net.capacity[arc] - net.flow[arc]);
}

void push_flow(ResidualNetwork& net, std::size_t arc, double amount) {
  net.flow[arc] += amount;
  net.flow[net.rev[arc]] -= amount;
}

Values edge_flows_of(const ResidualNetwork& net) {
  Values out(net.n_edges);
  for (std::size_t e = 0; e < net.n_edges; ++e) out[e] = net.flow[net.forward[e]];
  return out;
}

// Dinic's arc graph: the runs and arc order of ResidualNetwork, with the
// flow kept once per edge and each arc's head packed with a flag saying
// whether its residual passes kArcEps, so that the searches read one word
// per arc. A reverse arc's flow would be the negation of its forward arc's
// (the same sums, rounded symmetrically), so its residual 0 - (-f) is
// max(0, f).
struct DinicNetwork {
  std::size_t n_nodes = 0;
  std::size_t n_edges = 0;
  std::unique_ptr<uint32_t[]> offsets;  // n_nodes + 1 run starts
  std::unique_ptr<uint32_t[]> head;     // per arc: the node it enters, | kUsable
  std::unique_ptr<uint32_t[]> edge;     // per arc: 2 * its edge, + 1 when reverse
  std::unique_ptr<uint32_t[]> arc_of;   // per edge: its forward arc, then its reverse arc
  const Values* capacity = nullptr;     // per edge
  Values flow;                          // per edge, on its forward arc
};

constexpr uint32_t kUsable = uint32_t{1} << 31;
constexpr uint32_t kNodeBits = kUsable - 1;

// Scratch that is written before it is read, offered huge pages.
std::unique_ptr<uint32_t[]> scratch_words(std::size_t n) {
  auto p = std::make_unique_for_overwrite<uint32_t[]>(n);
  huge_pages::advise(p.get(), n * sizeof(uint32_t));
  return p;
}

// Lists of equal length with every endpoint in range (validated).
DinicNetwork build_dinic_network(const IntList& tail, const IntList& head, const Values& capacity,
                                 int64_t n_nodes) {
  DinicNetwork g;
  g.n_nodes = at(n_nodes);
  g.n_edges = tail.size();
  g.capacity = &capacity;
  const std::size_t n = g.n_nodes, m = g.n_edges, arcs = 2 * m;
  // At most 2^27 arcs (1 GiB of flows) and 2^23 nodes: positions fit 32 bits.
  guard::check_allocation(arcs, sizeof(double));
  guard::check_allocation(n + 1, sizeof(int64_t));
  g.offsets = std::make_unique<uint32_t[]>(n + 1);
  uint32_t* const start = g.offsets.get();
  for (std::size_t e = 0; e < m; ++e) {
    ++start[at(tail[e]) + 1];
    ++start[at(head[e]) + 1];
  }
  for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
  std::unique_ptr<uint32_t[]> next = scratch_words(n);
  std::copy(start, start + n, next.get());
  g.head = scratch_words(arcs);
  g.edge = scratch_words(arcs);
  g.arc_of = scratch_words(arcs);
  huge_pages::assign_zeros(g.flow, m);
  for (std::size_t e = 0; e < m; ++e) {
    const auto u = static_cast<uint32_t>(tail[e]), v = static_cast<uint32_t>(head[e]);
    const uint32_t f = next[u]++;
    const uint32_t r = next[v]++;
    g.head[f] = v | (clamp_residual(capacity[e] - 0.0) > kArcEps ? kUsable : 0);
    g.head[r] = u;
    g.edge[f] = static_cast<uint32_t>(2 * e);
    g.edge[r] = static_cast<uint32_t>(2 * e + 1);
    g.arc_of[2 * e] = f;
    g.arc_of[2 * e + 1] = r;
  }
  return g;
}

double dinic_residual(const DinicNetwork& g, uint32_t arc) {
  const uint32_t x = g.edge[arc];
  const double f = g.flow[x >> 1];
  return clamp_residual((x & 1) != 0 ? f : (*g.capacity)[x >> 1] - f);
}

void dinic_push(DinicNetwork& g, uint32_t arc, double amount) {
  const uint32_t x = g.edge[arc];
  const std::size_t e = x >> 1;
  double& f = g.flow[e];
  if ((x & 1) != 0)
    f -= amount;
  else
    f += amount;
  uint32_t& forward = g.head[g.arc_of[2 * e]];
  uint32_t& reverse = g.head[g.arc_of[2 * e + 1]];
  forward = (forward & kNodeBits) | (clamp_residual((*g.capacity)[e] - f) > kArcEps ? kUsable : 0);
  reverse = (reverse & kNodeBits) | (clamp_residual(f) > kArcEps ? kUsable : 0);
}

struct Cut {
  IntList edges;
  double capacity = 0.0;
};

Cut cut_edges_of(const IntList& tail, const IntList& head, const Values& capacity, const Flags& side) {
  Cut c;
  for (std::size_t e = 0; e < tail.size(); ++e)
    if (side[at(tail[e])] && !side[at(head[e])]) {
      c.edges.push_back(static_cast<int64_t>(e));
      c.capacity += capacity[e];
    }
  return c;
}

// Ceiling on augmenting paths: (m + 1)(n + 1) + 16, or 2^30 when that would
// pass it.
uint64_t augmentation_ceiling(std::size_t m, std::size_t n) {
  const uint64_t edges = m + 1, nodes = n + 1;
  if (edges > kWorkBudget / nodes) return kWorkBudget;
  return edges * nodes + 16;
}

// Steps of Dinic's work on a network of n nodes, by measurement on random
// networks, on chains numbered at random (where each step waits for the one
// before) and on chains whose end fans out to the sink (where every
// augmenting path walks the chain again): in a level search, each node
// taken or arc looked at and each level; in a blocking flow, each step to
// another node, each arc passed over and each augmenting path arc (walked
// three times: bottleneck, push, saturated arc). A node taken or an arc
// looked at took 4 to 7 ns up to 2^18 nodes, 6 to 18 ns beyond. Past about
// 2^17 nodes a chain's levels and steps miss the cache: a level took 40 to
// 50 ns below, 100 to 450 ns above; a step 20 to 65 ns below, 190 to 440 ns
// above (55 to 150 ns in random networks, whose next runs are fetched
// ahead). A path arc took 18 to 31 ns up to 2^18 nodes (one run at 2^18,
// 126) and 80 to 170 ns beyond, where its arrays also fall out of the TLB's
// reach.
struct DinicSteps {
  uint64_t visit, level, step, passed, path_arc;
};

DinicSteps dinic_steps(std::size_t n) {
  using namespace guard;
  if (n <= (std::size_t{1} << 17)) return {kFewOps, kElementary, kElementary, kFewOps, 2 * kFormula};
  if (n <= (std::size_t{1} << 18)) return {kFewOps, kScattered, kScattered, kFewOps, 2 * kFormula};
  return {kFormula, kScattered, kScattered, kFormula, 2 * kElementary};
}

// The blocking flows' work counter: refuses the unit that would take it past
// its budget, or any once the call's admitted work has reached the ceiling.
// Units are paid as they are spent.
struct Work {
  DinicSteps steps;
  uint64_t used = 0;
  uint64_t budget = guard::work_budget(kWorkBudget);
  // `passed` arcs passed over and `taken` steps at once: refused when any of
  // them would have been.
  bool spend(uint64_t passed, uint64_t taken) {
    used += passed + taken;
    guard::charge(passed * steps.passed + taken * steps.step);
    return used <= budget && !guard::ceiling_reached();
  }
};

// ---- Network check ---------------------------------------------------------------

// Describes a flow network before solving: counts of edges, residual arcs, edges with an endpoint outside
// 0..n_nodes-1, self-loops, parallel edges, negative, non-finite and zero capacities, and the total of the positive
// capacities. Directed edge e runs from tail[e] to head[e] with capacity[e].
// Returns: a FlowReport record: status (0, or 6 an endpoint out of range, 8 a non-finite capacity, 7 a negative
// capacity, in that order; 1 or 2 for bad sizes), n_nodes, n_edges, n_arcs (twice the edges), dropped_edges,
// self_loops, parallel_edges, negative_capacities, non_finite_capacities, zero_capacities and total_capacity.
FlowReport flow_network_check(const IntList& tail, const IntList& head, const Values& capacity, int64_t n_nodes) {
  FlowReport r;
  if (node_count_invalid(n_nodes)) {
    r.status = kInvalidDimensions;
    return r;
  }
  r.n_nodes = n_nodes;
  if (head.size() != tail.size() || capacity.size() != tail.size()) {
    r.status = kLengthMismatch;
    return r;
  }
  const Census c = census(tail, head, capacity, n_nodes);
  r.n_edges = static_cast<int64_t>(tail.size());
  r.n_arcs = 2 * r.n_edges;
  r.dropped_edges = c.dropped;
  r.self_loops = c.self_loops;
  r.parallel_edges = c.parallel;
  r.negative_capacities = c.negative;
  r.non_finite_capacities = c.non_finite;
  for (double cap : capacity) {
    if (!std::isfinite(cap)) continue;
    if (cap == 0) ++r.zero_capacities;
    if (cap > 0) r.total_capacity += cap;
  }
  r.status = census_status(c);
  return r;
}

}  // namespace

// ---- Dinic ----------------------------------------------------------------------

// The maximum flow from source to sink by Dinic's algorithm (level graphs and blocking flows), certified by the
// minimum cut it leaves: the nodes still reachable from the source in the residual network form the source side, and
// the flow must equal the capacity of the edges leaving that side. The network is parallel lists: directed edge e
// runs from tail[e] to head[e] with capacity[e] >= 0, nodes 0..n_nodes-1 (at most 2^23); parallel edges and
// self-loops are allowed. Source and sink must differ and be in range (statuses 4, 5); an edge out of range gives 6.
// Returns: a MaxFlow record: status (0 or a code of `optimization.flow.flow_status_name`), n_nodes, n_edges, source,
// sink, ok, flow_value, cut_capacity, cut_edge_count, source_side_count, phases, augmentations, edge_flows (per
// edge), source_side (per node, true on the source side of the minimum cut) and cut_edges (indices of the edges
// crossing it, ascending).
MaxFlow max_flow_dinic(const IntList& tail, const IntList& head, const Values& capacity, int64_t n_nodes,
                       int64_t source, int64_t sink) {
  MaxFlow r;
  r.n_nodes = n_nodes;
  r.n_edges = static_cast<int64_t>(tail.size());
  r.source = source;
  r.sink = sink;
  r.status = terminal_check(n_nodes, source, sink);
  if (r.status == kInvalidDimensions) r.n_nodes = r.n_edges = 0;
  if (r.status != kOk) return r;
  r.status = validate_flow_network(tail, head, capacity, n_nodes);
  if (r.status != kOk) return r;

  DinicNetwork net = build_dinic_network(tail, head, capacity, n_nodes);
  const std::size_t n = net.n_nodes;
  const uint32_t* const start = net.offsets.get();
  const uint32_t* const arc_head = net.head.get();
  const uint64_t ceiling = augmentation_ceiling(net.n_edges, n);
  std::vector<int32_t> level(n, -1);  // at most 2^23 nodes
  // The same levels in a byte while the deepest is below 254 (255 marks a
  // node the search did not reach), and the nodes reached, one bit each.
  std::vector<uint8_t> small_level(n, 255);
  std::vector<uint64_t> reached((n + 63) / 64);
  // The level search's queue: queue[0, queued) the nodes it reached.
  std::unique_ptr<uint32_t[]> queue = std::make_unique_for_overwrite<uint32_t[]>(n);
  std::size_t queued = 0;
  bool small = false;
  constexpr std::size_t kAhead = 8;  // queue places the level search fetches ahead
  // iter: each node's current arc; path: the arcs from the source and
  // from_node: the node each of them leaves.
  std::unique_ptr<uint32_t[]> iter = std::make_unique_for_overwrite<uint32_t[]>(n);
  std::vector<uint32_t> path, from_node;
  Work work{dinic_steps(n)};
  double total = 0.0;
  uint64_t phases = 0, augmentations = 0;
  const auto s = static_cast<uint32_t>(source), t = static_cast<uint32_t>(sink);
  auto residual = [&net](uint32_t a) { return dinic_residual(net, a); };
  auto refuse = [&r](int64_t status) {
    MaxFlow f;
    f.status = status;
    f.n_nodes = r.n_nodes;
    f.n_edges = r.n_edges;
    f.source = r.source;
    f.sink = r.sink;
    return f;
  };

  // Blocking flow by depth-first search with current-arc pointers over the
  // levels lv; kOk or the refusal.
  auto blocking_flow = [&](const auto* lv) -> int64_t {
    path.clear();
    from_node.clear();
    uint32_t k = s;
    while (true) {
      if (k == t) {
        guard::charge(path.size(), work.steps.path_arc);
        double b = residual(path[0]);
        for (std::size_t i = 1; i < path.size(); ++i) {
          const double ri = residual(path[i]);
          if (ri < b) b = ri;
        }
        if (!(b > kArcEps)) return kNoCapacityPath;
        for (uint32_t a : path) dinic_push(net, a, b);
        total += b;
        if (++augmentations > ceiling) return kIterationLimit;
        std::size_t keep = path.size();
        for (std::size_t i = 0; i < path.size(); ++i)
          if (residual(path[i]) <= kArcEps) {
            keep = i;
            break;
          }
        // Back to the node the saturated arc leaves.
        if (keep < path.size()) k = from_node[keep];
        path.resize(keep);
        from_node.resize(keep);
        if (!work.spend(0, 1)) return kWorkLimit;
        continue;
      }
      // The first usable arc into the next level, each arc passed over and
      // the step taken one unit of work.
      const uint32_t end = start[k + 1];
      const auto want = static_cast<std::remove_cv_t<std::remove_pointer_t<decltype(lv)>>>(lv[k] + 1);
      const uint32_t first = iter[k];
      uint32_t a = first;
      for (; a < end; ++a) {
        const uint32_t w = arc_head[a];
        if (((w >> 31) & static_cast<uint32_t>(lv[w & kNodeBits] == want)) != 0) break;
      }
      iter[k] = a;
      if (a < end) {
        // The next candidate after this one is entered once this one's
        // subtree is done: its run is fetched now.
        for (uint32_t b = a + 1; b < end; ++b) {
          const uint32_t w = arc_head[b];
          const uint32_t v = w & kNodeBits;
          if (((w >> 31) & static_cast<uint32_t>(lv[v] == want)) != 0) {
            __builtin_prefetch(arc_head + iter[v]);
            __builtin_prefetch(start + v + 1);
            break;
          }
        }
        if (!work.spend(a - first, 1)) return kWorkLimit;
        path.push_back(a);
        from_node.push_back(k);
        k = arc_head[a] & kNodeBits;
        continue;
      }
      if (!work.spend(end - first, 0)) return kWorkLimit;
      if (k == s) return kOk;
      const uint32_t p = from_node.back();
      path.pop_back();
      from_node.pop_back();
      ++iter[p];
      k = p;
      if (!work.spend(0, 1)) return kWorkLimit;
    }
  };

  // At most n phases, their blocking flows within 2^30 units of work: these
  // bounds admit the search; past the ceiling on admitted work it answers
  // the work limit, as past its own budget.
  guard::Admitted admitted(guard::AtCeiling::stop);
  while (true) {
    // Level graph. Only the nodes the last search reached carry a level.
    // Its work is paid once the search ends; the budget below counts the
    // blocking flow's.
    for (std::size_t i = 0; i < queued; ++i) level[queue[i]] = -1;
    if (small)
      for (std::size_t i = 0; i < queued; ++i) small_level[queue[i]] = 255;
    std::fill(reached.begin(), reached.end(), 0);
    level[s] = 0;
    reached[s >> 6] |= uint64_t{1} << (s & 63);
    queue[0] = s;
    queued = 1;
    uint64_t searched = 0;  // nodes taken and arcs looked at
    for (std::size_t qh = 0; qh < queued; ++qh) {
      // The runs of the nodes a few places ahead in the queue are fetched
      // early: in node order they lie anywhere in memory.
      if (qh + kAhead < queued) {
        const uint32_t ahead = queue[qh + kAhead];
        const uint32_t first = start[ahead], last = start[ahead + 1];
        if (first < last) {
          __builtin_prefetch(arc_head + first);
          __builtin_prefetch(arc_head + last - 1);
        }
      }
      if (qh + 2 * kAhead < queued) __builtin_prefetch(start + queue[qh + 2 * kAhead]);
      const uint32_t u = queue[qh];
      const uint32_t begin = start[u], end = start[u + 1];
      searched += 1 + uint64_t{end - begin};
      const int32_t next_level = level[u] + 1;
      for (uint32_t k = begin; k < end; ++k) {
        const uint32_t w = arc_head[k];
        const uint32_t v = w & kNodeBits;
        uint64_t& word = reached[v >> 6];
        if (((w >> 31) & ~static_cast<uint32_t>(word >> (v & 63))) & 1) {
          word |= uint64_t{1} << (v & 63);
          level[v] = next_level;
          queue[queued++] = v;
        }
      }
    }
    guard::charge(searched, work.steps.visit);
    guard::charge(static_cast<uint64_t>(level[queue[queued - 1]]) + 1, work.steps.level);
    if (level[t] == -1) break;
    if (++phases > n) return refuse(kIterationLimit);
    for (std::size_t i = 0; i < queued; ++i) iter[queue[i]] = start[queue[i]];
    if (!work.spend(0, 1)) return refuse(kWorkLimit);
    small = level[queue[queued - 1]] < 254;
    int64_t status = kOk;
    if (small) {
      for (std::size_t i = 0; i < queued; ++i) small_level[queue[i]] = static_cast<uint8_t>(level[queue[i]]);
      status = blocking_flow(small_level.data());
    } else {
      status = blocking_flow(level.data());
    }
    if (status != kOk) return refuse(status);
  }

  if (!std::isfinite(total)) return refuse(kNonFiniteFlow);
  // The last level search reached exactly the nodes left on the source side.
  Flags side(n, false);
  for (std::size_t i = 0; i < queued; ++i) side[queue[i]] = true;
  Cut cut = cut_edges_of(tail, head, capacity, side);
  if (std::fabs(cut.capacity - total) > tol(std::fmax(std::fabs(total), std::fabs(cut.capacity))))
    return refuse(kFlowNotCut);
  r.ok = true;
  r.flow_value = total;
  r.cut_capacity = cut.capacity;
  r.cut_edge_count = static_cast<int64_t>(cut.edges.size());
  r.source_side_count = static_cast<int64_t>(queued);
  r.phases = static_cast<int64_t>(phases);
  r.augmentations = static_cast<int64_t>(augmentations);
  r.edge_flows = std::move(net.flow);
  r.source_side = std::move(side);
  r.cut_edges = std::move(cut.edges);
  return r;
}

namespace {

// ---- Minimum-cost flow -----------------------------------------------------------

// Settle order of one shortest-path search: a min-heap of the labelled
// distances and, per distance value, the nodes labelled with it; a popped
// value takes the node labelled last with it.
class SettleOrder {
 public:
  void clear() {
    heap_.clear();
    for (std::size_t b = 0; b < used_; ++b) buckets_[b].clear();
    used_ = 0;
    index_.clear();
  }
  bool empty() const { return heap_.empty(); }
  void push(double d, int64_t node) {
    heap_.push_back(d);
    numeric::min_heap_sift_up(heap_, heap_.size() - 1);
    auto [it, fresh] = index_.try_emplace(key(d), used_);
    if (fresh) {
      if (used_ == buckets_.size()) buckets_.emplace_back();
      ++used_;
    }
    buckets_[it->second].push_back(node);
  }
  // The smallest value and the node it yields (-1 when its bucket is empty).
  std::pair<double, int64_t> pop() {
    const double d = heap_[0];
    heap_[0] = heap_.back();
    heap_.pop_back();
    if (!heap_.empty()) numeric::min_heap_sift_down(heap_, 0, heap_.size() - 1);
    const auto it = index_.find(key(d));
    if (it == index_.end() || buckets_[it->second].empty()) return {d, -1};
    IntList& bucket = buckets_[it->second];
    const int64_t node = bucket.back();
    bucket.pop_back();
    return {d, node};
  }

 private:
  // 0.0 and -0.0 are one key.
  static uint64_t key(double d) {
    if (d == 0) d = 0.0;
    return std::bit_cast<uint64_t>(d);
  }
  Values heap_;
  std::vector<IntList> buckets_;
  std::size_t used_ = 0;
  std::unordered_map<uint64_t, std::size_t> index_;
};

// Steps of one label a shortest-path search sets on a network of n nodes
// (its heap push and pop, and the visit to its node), by measurement on
// random networks of 1,000 to 1,000,000 nodes and 1.5 to 8 arcs a node:
// about 150 ns while the nodes stay in cache (up to 2^14 of them), about
// 85 ns more each time their count doubles past that (420 ns at 10^5 nodes,
// 715 ns at 10^6). An arc looked at took about 1.4 ns, and one with residual
// capacity (its reduced cost, its head's label) 4.6 to 10.6 ns more, by how
// well its branches are predicted. An arc whose residual test goes the other
// way than the arc before it (open after closed, or closed after open) is
// mispredicted where the two are mixed at random: 14 to 20 ns more. An arc
// looked at weighs four steps, by the yardstick: 200,000 parallel arcs from
// the source, each search scanning them all, were cut after 1.47 to 1.51
// yardsticks at one step, 1.28 to 1.30 at two.
constexpr uint64_t kScanSteps = guard::kFewOps;
constexpr uint64_t kTurnSteps = guard::kFormula;

uint64_t label_steps(std::size_t n) {
  const int width = std::bit_width(n);
  return 10 * guard::kFormula + (width > 14 ? static_cast<uint64_t>(width - 14) * 6 * guard::kFormula : 0);
}

MinCostFlow min_cost_solve(const IntList& tail, const IntList& head, const Values& capacity, const Values& cost,
                           int64_t n_nodes, int64_t source, int64_t sink, double target, bool target_mode) {
  MinCostFlow r;
  r.n_nodes = n_nodes;
  r.n_edges = static_cast<int64_t>(tail.size());
  r.source = source;
  r.sink = sink;
  r.target_flow = target_mode ? target : 0.0;
  r.status = terminal_check(n_nodes, source, sink);
  if (r.status == kInvalidDimensions) r.n_nodes = r.n_edges = 0;
  if (r.status != kOk) return r;
  r.status = validate_flow_network(tail, head, capacity, n_nodes);
  if (r.status != kOk) return r;
  if (cost.size() != tail.size()) {
    r.status = kLengthMismatch;
    return r;
  }
  for (double c : cost) {
    if (!std::isfinite(c)) {
      r.status = kNonFiniteCost;
      return r;
    }
    if (c < 0) {
      r.status = kNegativeCost;
      return r;
    }
  }
  if (target_mode) {
    if (!std::isfinite(target)) {
      r.status = kNonFiniteTarget;
      return r;
    }
    if (target < 0) {
      r.status = kNegativeTarget;
      return r;
    }
  }

  // The residual network took 65 to 125 ns an edge to build (1,000 to
  // 1,000,000 nodes): its arcs are written out of order.
  guard::charge(tail.size(), 2 * guard::kElementary);
  ResidualNetwork net = build_residual_network(tail, head, capacity, &cost, n_nodes);
  const std::size_t n = net.n_nodes;
  const uint64_t ceiling = augmentation_ceiling(net.n_edges, n);
  const uint64_t label_cost = label_steps(n);
  Values potentials(n, 0.0), dist(n, 0.0);
  IntList parent(n, -1), touched, arcs;
  std::vector<uint8_t> settled(n, 0), labelled(n, 0);
  SettleOrder order;
  double flow = 0.0, total = 0.0;
  uint64_t augmentations = 0;
  int64_t status = kOk;
  const std::size_t s = at(source), t = at(sink);

  while (status == kOk) {
    double remaining = 0.0;
    if (target_mode) {
      if (target - flow <= kArcEps) break;
      remaining = target - flow;
    }
    // Reset what the last search touched.
    for (int64_t v : touched) {
      dist[at(v)] = 0.0;
      parent[at(v)] = -1;
      settled[at(v)] = labelled[at(v)] = 0;
    }
    touched.clear();
    order.clear();
    labelled[s] = 1;
    touched.push_back(source);
    order.push(0.0, source);
    // Settled nodes (their pop and bucket work), arcs looked at, those of
    // them with residual capacity, and labels set, charged to the call every
    // 4096 settled nodes and as the search ends.
    uint64_t settled_nodes = 0, scanned_arcs = 0, open_arcs = 0, labels = 0, turns = 0;
    auto pay = [&] {
      guard::charge(settled_nodes, guard::kFormula);
      guard::charge(scanned_arcs, kScanSteps);
      guard::charge(open_arcs, 2 * guard::kFewOps);
      guard::charge(turns, kTurnSteps);
      guard::charge(labels, label_cost);
      settled_nodes = scanned_arcs = open_arcs = labels = turns = 0;
    };
    bool last_closed = false;
    while (status == kOk && !order.empty()) {
      const auto [d, node] = order.pop();
      if (node < 0) continue;
      const std::size_t u = at(node);
      if (settled[u] || dist[u] != d) continue;
      settled[u] = 1;
      if (++settled_nodes == 4096) pay();
      scanned_arcs += static_cast<uint64_t>(net.offsets[u + 1] - net.offsets[u]);
      for (auto a = at(net.offsets[u]); a < at(net.offsets[u + 1]); ++a) {
        const bool closed = arc_residual(net, a) <= kArcEps;
        turns += closed != last_closed;
        last_closed = closed;
        if (closed) continue;
        ++open_arcs;
        const std::size_t v = net.to[a];
        const double ca = net.cost[a];
        const double rc = (ca + potentials[u]) - potentials[v];
        if (rc < 0 && rc < -tol(std::fabs(ca) + std::fabs(potentials[u]) + std::fabs(potentials[v]))) {
          status = kNegativeReducedCost;
          break;
        }
        const double nd = (rc > 0 ? rc : 0.0) + dist[u];
        if (labelled[v] && !(nd < dist[v])) continue;
        if (!labelled[v]) touched.push_back(static_cast<int64_t>(v));
        labelled[v] = 1;
        dist[v] = nd;
        parent[v] = static_cast<int64_t>(a);
        order.push(nd, static_cast<int64_t>(v));
        ++labels;
      }
    }
    pay();
    if (status != kOk || !settled[t]) break;
    for (int64_t v : touched)
      if (settled[at(v)]) potentials[at(v)] += dist[at(v)];

    // The path, sink to source.
    arcs.clear();
    for (std::size_t v = t; v != s;) {
      const int64_t a = parent[v];
      if (a < 0 || arcs.size() >= n + 1) {
        status = kNoCapacityPath;
        break;
      }
      arcs.push_back(a);
      v = net.to[net.rev[at(a)]];
    }
    if (status != kOk) break;
    double b = arc_residual(net, at(arcs[0]));
    for (std::size_t i = 1; i < arcs.size(); ++i) {
      const double ri = arc_residual(net, at(arcs[i]));
      if (ri < b) b = ri;
    }
    if (target_mode && remaining < b) b = remaining;
    if (b <= kArcEps) {
      status = kNoCapacityPath;
      break;
    }
    double path_cost = 0.0;
    for (int64_t a : arcs) {
      path_cost += net.cost[at(a)];
      push_flow(net, at(a), b);
    }
    flow = flow + b;
    total = rt::fma(b, path_cost, total);
    if (++augmentations > ceiling) status = kIterationLimit;
  }

  auto refuse = [&r](int64_t code) {
    MinCostFlow f;
    f.status = code;
    f.n_nodes = r.n_nodes;
    f.n_edges = r.n_edges;
    f.source = r.source;
    f.sink = r.sink;
    f.target_flow = r.target_flow;
    return f;
  };
  if (status != kOk) return refuse(status);
  if (!std::isfinite(flow) || !std::isfinite(total)) return refuse(kNonFiniteFlow);
  if (target_mode && target - flow > tol(std::fmax(std::fabs(target), std::fabs(flow))))
    return refuse(kTargetExceedsMaxFlow);
  r.flow_ok = r.cost_ok = r.target_met = true;
  r.flow_value = flow;
  r.total_cost = total;
  r.augmentations = static_cast<int64_t>(augmentations);
  r.edge_flows = edge_flows_of(net);
  r.potentials = std::move(potentials);
  return r;
}

// Sends exactly target_flow units from source to sink at least total cost, by successive shortest augmenting paths
// with node potentials (Dijkstra on reduced costs). The network is parallel lists: directed edge e runs from tail[e]
// to head[e] with capacity[e] >= 0, nodes 0..n_nodes-1 (at most 2^23); parallel edges and self-loops are allowed;
// cost[e] is the cost per unit on edge e and must be finite and >= 0 (a negative cost gives status 9). A target above
// the maximum flow gives status 13, a negative target 11.
// Returns: a MinCostFlow record: status (0 or a code of `optimization.flow.flow_status_name`), n_nodes, n_edges,
// source, sink, flow_ok, flow_value, cost_ok, total_cost (sum of flow times cost), target_flow, target_met,
// augmentations, edge_flows (per edge) and potentials (per node, the shortest-path labels); the lists are empty on
// failure.
MinCostFlow min_cost_flow(const IntList& tail, const IntList& head, const Values& capacity, const Values& cost,
                          int64_t n_nodes, int64_t source, int64_t sink, double target_flow) {
  return min_cost_solve(tail, head, capacity, cost, n_nodes, source, sink, target_flow, true);
}

// The maximum flow from source to sink at least total cost among maximum flows, by successive shortest augmenting
// paths with node potentials. The network is parallel lists: directed edge e runs from tail[e] to head[e] with
// capacity[e] >= 0, nodes 0..n_nodes-1 (at most 2^23); parallel edges and self-loops are allowed; cost[e] is the cost
// per unit on edge e and must be finite and >= 0 (status 9 otherwise).
// Returns: a MinCostFlow record as for `optimization.flow.min_cost_flow`, with flow_value the maximum flow and
// target_flow 0.0.
MinCostFlow min_cost_max_flow(const IntList& tail, const IntList& head, const Values& capacity, const Values& cost,
                              int64_t n_nodes, int64_t source, int64_t sink) {
  return min_cost_solve(tail, head, capacity, cost, n_nodes, source, sink, 0.0, false);
}

// ---- Audit and edge queries -------------------------------------------------------

// Audits a given flow on a network: every edge within 0 <= flow[e] <= capacity[e] and conservation at every node but
// source and sink, each to a tolerance of 1e-9 plus a relative 2^-42. The network is parallel lists: directed edge e
// runs from tail[e] to head[e] with capacity[e] >= 0, nodes 0..n_nodes-1 (at most 2^23); parallel edges and
// self-loops are allowed; cost may be empty (no cost is computed) or hold one cost per edge.
// Returns: a FlowAudit record: status (0 unless the input is refused, e.g. 18 a non-finite flow), ok and feasible
// (the flow passes), flow_value (net flow out of the source; 0.0 when not feasible), cost_ok and total_cost (sum of
// flow times cost, when costs were given), bad_edge_count, bad_node_count, max_edge_violation, max_node_imbalance,
// first_bad_edge and first_bad_node (-1 when none).
FlowAudit flow_audit_flat(const IntList& tail, const IntList& head, const Values& capacity, const Values& cost,
                          int64_t n_nodes, int64_t source, int64_t sink, const Values& flow) {
  FlowAudit r;
  r.status = terminal_check(n_nodes, source, sink);
  if (r.status != kOk) return r;
  r.status = validate_flow_network(tail, head, capacity, n_nodes);
  if (r.status != kOk) return r;
  const std::size_t m = tail.size();
  if (flow.size() != m || (!cost.empty() && cost.size() != m)) {
    r.status = kLengthMismatch;
    return r;
  }
  const bool with_cost = !cost.empty();
  for (std::size_t e = 0; e < m; ++e) {
    int64_t bad = kOk;
    if (!std::isfinite(flow[e]))
      bad = kNonFiniteFlow;
    else if (with_cost && !std::isfinite(cost[e]))
      bad = kNonFiniteCost;
    if (bad != kOk) {
      r.status = bad;
      r.first_bad_edge = static_cast<int64_t>(e);
      return r;
    }
  }
  const std::size_t n = at(n_nodes);
  Values balance(n, 0.0), throughput(n, 0.0);
  double cost_sum = 0.0;
  for (std::size_t e = 0; e < m; ++e) {
    const double f = flow[e], c = capacity[e];
    balance[at(tail[e])] += f;
    balance[at(head[e])] -= f;
    throughput[at(tail[e])] += std::fabs(f);
    throughput[at(head[e])] += std::fabs(f);
    if (f < -1e-9 || f - c > tol(std::fmax(std::fabs(c), std::fabs(f)))) {
      if (r.bad_edge_count == 0) r.first_bad_edge = static_cast<int64_t>(e);
      ++r.bad_edge_count;
    }
    const double excess = std::fmax(-f, f - c);
    if (excess > r.max_edge_violation) r.max_edge_violation = excess;
    if (with_cost) cost_sum = rt::fma(f, cost[e], cost_sum);
  }
  for (std::size_t v = 0; v < n; ++v) {
    if (v == at(source) || v == at(sink)) continue;
    const double imbalance = std::fabs(balance[v]);
    if (imbalance > tol(throughput[v])) {
      if (r.bad_node_count == 0) r.first_bad_node = static_cast<int64_t>(v);
      ++r.bad_node_count;
    }
    if (imbalance > r.max_node_imbalance) r.max_node_imbalance = imbalance;
  }
  r.ok = r.feasible = r.bad_edge_count == 0 && r.bad_node_count == 0;
  if (r.ok) {
    r.flow_value = balance[at(source)];
    r.cost_ok = with_cost;
    r.total_cost = with_cost ? cost_sum : 0.0;
  }
  return r;
}

// The residual capacity max(0, capacity[e] - flow[e]) of each edge, for parallel lists of capacities and flows
// (status 2 when their lengths differ).
// Returns: a FlowVector record: status (0 or 2), count and values (one residual per edge, in edge order).
FlowVector edge_residuals(const Values& capacity, const Values& flow) {
  FlowVector r;
  if (capacity.size() != flow.size()) {
    r.status = kLengthMismatch;
    return r;
  }
  r.values.resize(capacity.size());
  for (std::size_t e = 0; e < capacity.size(); ++e) r.values[e] = clamp_residual(capacity[e] - flow[e]);
  r.count = static_cast<int64_t>(r.values.size());
  return r;
}

// The bottleneck of a path given as a list of edge indices (0-based into the parallel capacity and flow lists): the
// smallest residual capacity max(0, capacity - flow) along it, the first such edge on a tie. An empty path gives
// status 20, an index out of range 19.
// Returns: a FlowScalar record: status (0, 2, 19 or 20), ok, value (the bottleneck residual) and int_value (the edge
// index where it occurs, or the offending entry under status 19).
FlowScalar path_bottleneck(const Values& capacity, const Values& flow, const IntList& path) {
  FlowScalar r;
  if (capacity.size() != flow.size()) {
    r.status = kLengthMismatch;
    return r;
  }
  if (path.empty()) {
    r.status = kEmptyPath;
    return r;
  }
  for (int64_t e : path)
    if (e < 0 || static_cast<uint64_t>(e) >= capacity.size()) {
      r.status = kPathEdgeOutOfRange;
      r.int_value = e;  // the offending entry
      return r;
    }
  r.value = clamp_residual(capacity[at(path[0])] - flow[at(path[0])]);
  r.int_value = path[0];
  for (std::size_t i = 1; i < path.size(); ++i) {
    const double ri = clamp_residual(capacity[at(path[i])] - flow[at(path[i])]);
    if (ri < r.value) {
      r.value = ri;
      r.int_value = path[i];
    }
  }
  r.ok = true;
  return r;
}

// The capacity of a cut: the sum of the capacities of the edges from a node with side true to a node with side false
// (directed edges tail[e] -> head[e]; side holds one flag per node, true for the source side).
// Returns: a FlowScalar record: status (0, or a network or length code), ok, value (the cut capacity) and int_value
// (the number of edges crossing the cut).
FlowScalar cut_capacity_of(const IntList& tail, const IntList& head, const Values& capacity, int64_t n_nodes,
                           const Flags& side) {
  FlowScalar r;
  r.status = validate_flow_network(tail, head, capacity, n_nodes);
  if (r.status != kOk) return r;
  if (side.size() != at(n_nodes)) {
    r.status = kLengthMismatch;
    return r;
  }
  const Cut c = cut_edges_of(tail, head, capacity, side);
  r.ok = true;
  r.value = c.capacity;
  r.int_value = static_cast<int64_t>(c.edges.size());
  return r;
}

// Whether an edge carrying flow is saturated: its residual max(0, capacity - flow) is at most tolerance (a flow above
// capacity counts as saturated).
// Returns: true when saturated, else false.
bool is_saturated(double capacity, double flow, double tolerance) {
  const double d = capacity - flow;
  return tolerance >= (d > 0 ? d : 0.0);
}

// The name of a status code of the flow functions: 0 ok, 1 invalid_dimensions, 2 parallel_arrays_length_mismatch, 3
// empty_network, 4 terminal_node_out_of_range, 5 source_equals_sink, 6 edge_endpoint_out_of_range, 7
// negative_capacity, 8 non_finite_capacity, 9 negative_cost_needs_cycle_cancelling, 10 non_finite_cost, 11
// negative_target_flow, 12 non_finite_target_flow, 13 target_flow_exceeds_max_flow, 14 iteration_limit, 15
// work_limit, 16 flow_does_not_equal_cut, 17 negative_reduced_cost, 18 non_finite_flow, 19 path_edge_out_of_range, 20
// empty_path, 21 augmenting_path_with_no_capacity; any other code reads "unknown_status" (without the code).
// Returns: the code's name as a string.
std::string flow_status_name(int64_t code) {
  static const char* const kNames[] = {
      "ok",                                    // solved: the flow is feasible and maximal (or of least cost), and its
                                               // certificate holds
      "invalid_dimensions",                    // the node count is negative or past 2^23 (8,388,608)
      "parallel_arrays_length_mismatch",       // the edge lists (tails, heads, capacities, costs, flows) differ in
                                               // length
      "empty_network",                         // the network has no nodes
      "terminal_node_out_of_range",            // the source or the sink is not a node (negative or not below the node
                                               // count)
      "source_equals_sink",                    // the source and the sink are the same node
      "edge_endpoint_out_of_range",            // an edge's tail or head is not a node
      "negative_capacity",                     // an edge's capacity is below 0
      "non_finite_capacity",                   // an edge's capacity is NaN or an infinity
      "negative_cost_needs_cycle_cancelling",  // an edge cost is below 0, which successive shortest paths cannot take
      "non_finite_cost",                       // an edge cost is NaN or an infinity
      "negative_target_flow",                  // the flow asked for is below 0
      "non_finite_target_flow",                // the flow asked for is NaN or an infinity
      "target_flow_exceeds_max_flow",          // the flow asked for is more than the network's maximum flow
      "iteration_limit",                       // augmentations past their ceiling (from edges and nodes), or more
                                               // blocking-flow phases than nodes
      "work_limit",                            // the search spent the call's work budget of 2^30 steps
      "flow_does_not_equal_cut",               // the flow found differs from the capacity of the cut it leaves beyond
                                               // the tolerance: no max-flow certificate
      "negative_reduced_cost",                 // an open residual arc has a reduced cost below 0 beyond the tolerance:
                                               // the potentials do not certify least cost
      "non_finite_flow",                       // the flow total or an edge's flow came out NaN or infinite, or a given
                                               // flow is
      "path_edge_out_of_range",                // a path names an edge index that is not an edge
      "empty_path",                            // the path given has no edges
      "augmenting_path_with_no_capacity"};     // an augmenting path's bottleneck residual is at most 1e-12: nothing can
                                               // be pushed along it
  if (code >= 0 && code <= kNoCapacityPath) return kNames[code];
  return "unknown_status";
}

}  // namespace

const Module& module() {
  static const Module m{"optimization.flow",
                        {
                            fn("flow_status_name", &flow_status_name),
                            fn("max_flow_dinic", &max_flow_dinic),
                            fn("min_cost_flow", &min_cost_flow),
                            fn("min_cost_max_flow", &min_cost_max_flow),
                            fn("flow_audit_flat", &flow_audit_flat),
                            fn("flow_network_check", &flow_network_check),
                            fn("edge_residuals", &edge_residuals),
                            fn("path_bottleneck", &path_bottleneck),
                            fn("cut_capacity_of", &cut_capacity_of),
                            fn("is_saturated", &is_saturated),
                        }};
  return m;
}

}  // namespace vorn::lib::optimization::flow
