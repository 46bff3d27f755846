// Module graph_analytics.community: Newman-Girvan modularity, Louvain and
// weighted label propagation on the undirected view of a directed graph.
//
// The undirected view (the community graph) enters every edge in both
// directions, sums parallel and opposite edges and doubles self loops; its
// strength sum W is twice the total input weight. Every partition returned
// is canonical (communities numbered by first appearance). Node visit orders
// come from keyed Philox-4x64-10 permutations, so equal arguments give equal
// replies. Bad graphs, labellings and limits are statuses in the record.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/fnv.h"
#include "core/guard.h"
#include "core/philox.h"
#include "core/work_meter.h"
#include "library/graph_analytics/adjacency.h"
#include "numeric/cluster_sizes.h"

namespace vorn::lib::graph_analytics::community {

using IntList = std::vector<int64_t>;
using Values = std::vector<double>;

struct CommunityCounts {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t n_communities = 0;
  IntList labels;
  IntList sizes;
};
VORN_RECORD(CommunityCounts, status, n_nodes, n_communities, labels, sizes)

struct CommunityCompare {
  int64_t status = 0;
  int64_t n_nodes = 0;
  bool identical = false;
  int64_t communities_a = 0;
  int64_t communities_b = 0;
  int64_t mismatches = 0;
  double adjusted_rand = -2.0;
};
VORN_RECORD(CommunityCompare, status, n_nodes, identical, communities_a, communities_b, mismatches, adjusted_rand)

struct CommunityOrder {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t seed = 0;
  int64_t level = 0;
  int64_t pass_index = 0;
  IntList order;
};
VORN_RECORD(CommunityOrder, status, n_nodes, seed, level, pass_index, order)

struct CommunityScore {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t n_communities = 0;
  int64_t pairs_scanned = 0;
  double total_weight = 0.0;
  double modularity = -2.0;
  Values internal_weights;
  Values community_strengths;
  IntList sizes;
};
VORN_RECORD(CommunityScore, status, n_nodes, n_communities, pairs_scanned, total_weight, modularity,
            internal_weights, community_strengths, sizes)

struct CommunityAggregate {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t n_entries = 0;
  double total_weight = 0.0;
  IntList row_ptr;
  IntList targets;
  Values weights;
};
VORN_RECORD(CommunityAggregate, status, n_nodes, n_entries, total_weight, row_ptr, targets, weights)

struct CommunityLevels {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t levels = 0;
  int64_t n_communities = 0;
  int64_t passes = 0;
  int64_t moves = 0;
  bool monotone = false;
  bool converged = false;
  double total_weight = 0.0;
  double modularity = -2.0;
  Values level_modularity;
  IntList level_communities;
  IntList labels;
};
VORN_RECORD(CommunityLevels, status, n_nodes, levels, n_communities, passes, moves, monotone, converged, total_weight,
            modularity, level_modularity, level_communities, labels)

struct CommunityPartition {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t n_communities = 0;
  int64_t levels = 0;
  int64_t passes = 0;
  int64_t moves = 0;
  bool converged = false;
  double total_weight = 0.0;
  double modularity = -2.0;
  IntList labels;
  IntList sizes;
};
VORN_RECORD(CommunityPartition, status, n_nodes, n_communities, levels, passes, moves, converged, total_weight,
            modularity, labels, sizes)

namespace {

constexpr int64_t kOk = 0;
constexpr int64_t kInvalidDimensions = 1;
constexpr int64_t kLengthMismatch = 2;
constexpr int64_t kEmptyGraph = 10;
constexpr int64_t kNegativeWeight = 11;
constexpr int64_t kNonFiniteWeight = 12;
constexpr int64_t kLabelLength = 20;
constexpr int64_t kLabelRange = 21;
constexpr int64_t kIterationLimit = 22;
constexpr int64_t kNoWeight = 23;
constexpr int64_t kPairScanTooLarge = 24;
constexpr int64_t kNodeCeiling = 25;

constexpr int64_t kMaxLevels = 64;
constexpr int64_t kMaxPasses = 1024;
constexpr int64_t kMaxOrderNodes = int64_t{1} << 20;
constexpr int64_t kMaxPairs = int64_t{1} << 22;
// Steps of a pass's node visits (local moving, label propagation). A node
// pays its visit-order draw and its visit as the pass begins and, once its
// gather is done, its row if it has neighbours, each entry scanned and each
// neighbouring community weighed. Nodes come in random order, so the cost
// follows where the node arrays sit: in cache up to about 2^13 nodes, past
// about 2^16 out of the TLB's reach too; and the communities met (each a miss
// in a random graph) cost more than the entries. Measured on random graphs
// of mean degree 3 to 6, rings and planted blocks of 2^12 to 2^20 nodes, on
// their aggregated levels and over label propagation's passes: 35 ns a node
// with its draw (100 at 2^20); a node with its row, entries and communities
// 80 to 200 ns at 2^12, 310 to 580 at 2^17 and 560 to 1,750 at 2^20, a
// ring's down to half a random graph's. The weights follow the first level,
// where the time goes; aggregated levels of 2^10 to 2^16 nodes cost down to
// half what they pay.
struct VisitWeights {
  uint64_t node;
  uint64_t row;
  uint64_t entry;
  uint64_t community;
};

VisitWeights visit_weights(int64_t n) {
  struct Tier {
    int64_t max_nodes;
    VisitWeights w;
  };
  static constexpr Tier kTiers[] = {
      {int64_t{1} << 10, {32, 0, 4, 12}},
      {int64_t{1} << 13, {32, 0, 4, 24}},
      {int64_t{1} << 14, {32, 0, 8, 32}},
      {int64_t{1} << 15, {32, 16, 8, 40}},
      {int64_t{1} << 16, {40, 32, 32, 40}},
      {int64_t{1} << 17, {48, 128, 32, 40}},
      {int64_t{1} << 18, {64, 128, 64, 48}},
      {int64_t{1} << 19, {80, 64, 48, 160}},
  };
  for (const Tier& t : kTiers)
    if (n <= t.max_nodes) return t.w;
  return {96, 160, 48, 192};
}

uint64_t pass_steps(const VisitWeights& w, int64_t n) {
  return guard::saturating_product(static_cast<uint64_t>(n), w.node);
}

void pay_gather(const VisitWeights& w, int64_t entries, std::size_t communities) {
  const uint64_t scan = static_cast<uint64_t>(entries) * w.entry;
  guard::charge(communities == 0 ? scan : scan + w.row + communities * w.community);
}

// Steps of building a community graph, per triplet, node and merged entry:
// its counting passes scatter over arrays that outgrow the caches as the
// triplets grow (measured, typical and dearest: 15 and 50 ns an item up to
// 2^18 triplets, 40 and 70 up to 2^19, 55 and 130 up to 2^21; beyond, 33 on
// a chain and 120-145 on random graphs of 1-2 million nodes and 3-8 million
// triplets, which the weight follows).
uint64_t build_weight(std::size_t triplets) {
  if (triplets <= (std::size_t{1} << 18)) return guard::kFormula;
  if (triplets <= (std::size_t{1} << 19)) return 3 * guard::kFormula;
  if (triplets <= (std::size_t{1} << 21)) return guard::kElementary;
  return 9 * guard::kFormula;
}

// Steps of a merged entry: its row sums append in order (37-46 ns an entry
// past 2^21 triplets, the fresh pages of the lists they fill).
uint64_t merge_weight(std::size_t triplets) {
  if (triplets <= (std::size_t{1} << 21)) return build_weight(triplets);
  return 3 * guard::kFormula;
}

// Steps of one entry of build_view's doubled triplet lists: in cache about
// 10 ns; past 2^18 entries the lists' fresh pages bring it to 55-75 ns (3-4
// million entries).
uint64_t view_weight(std::size_t entries) {
  return entries <= (std::size_t{1} << 18) ? guard::kFormula : guard::kElementary;
}

// Codes 0 to 13 are the graph family's (adjacency), 20 to 25 this module's own.
const char* const kOwnStatusNames[] = {
    "label_length_not_n_nodes",             // the label list does not hold one label per node
    "label_outside_zero_to_n_nodes",        // a label is negative or not below the node count
    "non_positive_iteration_limit",         // the pass or level cap is below 1, or a level or pass index is at its cap
                                            // (64 levels, 1,024 passes)
    "no_edge_weight_modularity_undefined",  // the graph has no nodes or its edge weights sum to 0: modularity is
                                            // undefined
    "pairwise_scan_too_large",              // n_nodes^2 is past 2^22 pairs
    "node_count_above_ceiling"};            // more than 2^20 nodes for a visit order

std::size_t at(int64_t i) { return static_cast<std::size_t>(i); }

// The undirected view: symmetric, rows ascending without repeats.
struct CommunityGraph {
  int64_t status = 0;
  int64_t n_nodes = 0;
  IntList row_ptr;
  IntList targets;
  Values weights;
  Values strengths;
  double strength_sum = 0.0;
};

CommunityGraph graph_failure(int64_t status) {
  CommunityGraph g;
  g.status = status;
  return g;
}

int64_t check_edge_weights(const Values& weights) {
  for (double w : weights) {
    if (!std::isfinite(w)) return kNonFiniteWeight;
    if (w < 0.0) return kNegativeWeight;
  }
  return kOk;
}

bool all_zero(const Values& weights) {
  return std::all_of(weights.begin(), weights.end(), [](double w) { return w == 0.0; });
}

// A CSR graph built from triplets, sorted by its counting passes.
void charge_csr_build(std::size_t triplets, int64_t n_nodes) {
  guard::charge(triplets + static_cast<uint64_t>(std::max<int64_t>(n_nodes, 0)), build_weight(triplets));
}

CommunityGraph graph_from_triplets(const IntList& sources, const IntList& targets, const Values& weights,
                                   int64_t n_nodes) {
  charge_csr_build(sources.size(), n_nodes);
  const adjacency::GraphCSR csr = adjacency::graph_csr_from_triplets(sources, targets, weights, n_nodes);
  CommunityGraph g;
  g.n_nodes = n_nodes;
  if (n_nodes <= 0 || csr.row_ptr.size() != at(n_nodes) + 1) return graph_failure(kNoWeight);
  g.row_ptr.reserve(at(n_nodes) + 1);
  g.row_ptr.push_back(0);
  g.strengths.assign(at(n_nodes), 0.0);
  for (int64_t u = 0; u < n_nodes; ++u) {
    const int64_t lo = csr.row_ptr[at(u)], hi = csr.row_ptr[at(u) + 1];
    double strength = 0.0;
    for (int64_t j = lo; j < hi;) {
      const int64_t t = csr.targets[at(j)];
      double w = 0.0;
      for (; j < hi && csr.targets[at(j)] == t; ++j) w += csr.weights[at(j)];
      g.targets.push_back(t);
      g.weights.push_back(w);
      strength += w;
    }
    g.strengths[at(u)] = strength;
    g.row_ptr.push_back(static_cast<int64_t>(g.targets.size()));
  }
  guard::charge(g.targets.size(), merge_weight(sources.size()));
  for (double s : g.strengths) g.strength_sum += s;
  if (!(g.strength_sum > 0.0)) return graph_failure(kNoWeight);
  return g;
}

// The status of a flat graph's undirected view before it is built: 0 when
// it may be built.
int64_t view_status(const IntList& row_ptr, const IntList& targets, const Values& weights, int64_t n_nodes) {
  const int64_t check = adjacency::graph_check_flat(row_ptr, targets, weights, n_nodes);
  if (check != kOk) return check;
  if (n_nodes == 0) return kEmptyGraph;
  const int64_t wcheck = check_edge_weights(weights);
  if (wcheck != kOk) return wcheck;
  // Non-negative finite weights sum to zero exactly when all are zero.
  if (all_zero(weights)) return kNoWeight;
  // The node lists a caller may see (offsets, labels) must fit one reply.
  guard::check_result_at_least(static_cast<uint64_t>(n_nodes) + 1, 2);
  return kOk;
}

// The undirected view of a graph that view_status admitted.
CommunityGraph build_view(const IntList& row_ptr, const IntList& targets, const Values& weights, int64_t n_nodes) {
  const std::size_t m = targets.size();
  guard::check_allocation(m, 2 * sizeof(int64_t));
  guard::charge(m, view_weight(m));
  IntList s, t;
  Values w;
  s.reserve(2 * m);
  t.reserve(2 * m);
  w.reserve(2 * m);
  for (int64_t u = 0; u < n_nodes; ++u) {
    for (int64_t j = row_ptr[at(u)]; j < row_ptr[at(u) + 1]; ++j) {
      s.push_back(u);
      t.push_back(targets[at(j)]);
      w.push_back(weights[at(j)]);
      s.push_back(targets[at(j)]);
      t.push_back(u);
      w.push_back(weights[at(j)]);
    }
  }
  return graph_from_triplets(s, t, w, n_nodes);
}

CommunityGraph symmetrize_graph(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                int64_t n_nodes) {
  const int64_t status = view_status(row_ptr, targets, weights, n_nodes);
  if (status != kOk) return graph_failure(status);
  return build_view(row_ptr, targets, weights, n_nodes);
}

CommunityGraph aggregate_graph(const CommunityGraph& g, const IntList& labels, int64_t n_communities) {
  IntList s, t;
  Values w;
  s.reserve(g.targets.size());
  t.reserve(g.targets.size());
  w.reserve(g.targets.size());
  for (int64_t u = 0; u < g.n_nodes; ++u) {
    for (int64_t j = g.row_ptr[at(u)]; j < g.row_ptr[at(u) + 1]; ++j) {
      s.push_back(labels[at(u)]);
      t.push_back(labels[at(g.targets[at(j)])]);
      w.push_back(g.weights[at(j)]);
    }
  }
  return graph_from_triplets(s, t, w, n_communities);
}

CommunityAggregate aggregate_record(const CommunityGraph& g) {
  CommunityAggregate r;
  r.status = g.status;
  if (g.status != kOk) return r;
  r.n_nodes = g.n_nodes;
  r.n_entries = static_cast<int64_t>(g.targets.size());
  r.total_weight = g.strength_sum * 0.5;
  r.row_ptr = g.row_ptr;
  r.targets = g.targets;
  r.weights = g.weights;
  return r;
}

// Validation and renumbering by first appearance.
struct Canonical {
  int64_t status = 0;
  int64_t n_communities = 0;
  IntList labels;
};

Canonical canonical_labels(std::span<const int64_t> labels, int64_t n_nodes) {
  Canonical c;
  if (static_cast<int64_t>(labels.size()) != n_nodes) {
    c.status = kLabelLength;
    return c;
  }
  for (int64_t l : labels)
    if (l < 0 || l >= n_nodes) {
      c.status = kLabelRange;
      return c;
    }
  IntList number(at(n_nodes), -1);
  c.labels.reserve(labels.size());
  for (int64_t l : labels) {
    if (number[at(l)] < 0) number[at(l)] = c.n_communities++;
    c.labels.push_back(number[at(l)]);
  }
  return c;
}

struct Modularity {
  double q = 0.0;
  Values internal;
  Values totals;
};

// Measured 2 to 6 ns a node or entry (up to 12 on sparse graphs of 10^5
// nodes, 9 on random graphs of 2^21 nodes, whose label reads miss).
Modularity modularity_of_partition(const CommunityGraph& g, const IntList& labels, int64_t k) {
  const uint64_t each = g.n_nodes <= (int64_t{1} << 20) ? guard::kFewOps : 3 * guard::kFewOps;
  guard::charge(static_cast<uint64_t>(g.n_nodes) + g.targets.size(), each);
  Modularity m;
  m.internal.assign(at(k), 0.0);
  m.totals.assign(at(k), 0.0);
  for (int64_t u = 0; u < g.n_nodes; ++u) {
    const int64_t c = labels[at(u)];
    m.totals[at(c)] += g.strengths[at(u)];
    for (int64_t j = g.row_ptr[at(u)]; j < g.row_ptr[at(u) + 1]; ++j)
      if (labels[at(g.targets[at(j)])] == c) m.internal[at(c)] += g.weights[at(j)];
  }
  const double W = g.strength_sum;
  double sum = 0.0;
  for (int64_t c = 0; c < k; ++c) sum += m.internal[at(c)] - m.totals[at(c)] * m.totals[at(c)] / W;
  m.q = sum / W;
  return m;
}

CommunityScore score_failure(int64_t status, int64_t n_nodes) {
  CommunityScore r;
  r.status = status;
  r.n_nodes = n_nodes;
  return r;
}

uint64_t stream_key(std::string_view name) { return fnv::seeded_fnv1a64(name, 0) % 65527 + 8; }

uint64_t seed_key(int64_t seed) { return static_cast<uint64_t>(seed) & ((uint64_t{1} << 63) - 1); }

IntList visit_order(int64_t n, int64_t seed, int64_t level, int64_t pass_index) {
  static const uint64_t key = stream_key("graph_analytics.community.louvain");
  const uint64_t offset = (static_cast<uint64_t>(pass_index) << 20) + (static_cast<uint64_t>(level) << 30);
  return philox::keyed_permutation(n, seed_key(seed), key, offset);
}

// Neighbour weights per community (or label) of one node, gathered with a
// seen flag and a touched list so that clearing costs only what was touched.
struct Gather {
  Values acc;
  std::vector<bool> seen;
  IntList touched;

  explicit Gather(int64_t n) : acc(at(n), 0.0), seen(at(n), false) {}

  void collect(const CommunityGraph& g, int64_t u, const IntList& label_of) {
    for (int64_t j = g.row_ptr[at(u)]; j < g.row_ptr[at(u) + 1]; ++j) {
      const int64_t v = g.targets[at(j)];
      if (v == u) continue;
      const int64_t c = label_of[at(v)];
      if (!seen[at(c)]) {
        seen[at(c)] = true;
        acc[at(c)] = 0.0;
        touched.push_back(c);
      }
      acc[at(c)] += g.weights[at(j)];
    }
  }

  void clear() {
    for (int64_t c : touched) seen[at(c)] = false;
    touched.clear();
  }
};

struct LocalMoving {
  IntList labels;
  int64_t n_communities = 0;
  int64_t moves = 0;
  int64_t passes = 0;
  bool converged = false;
};

LocalMoving local_moving(const CommunityGraph& g, double tolerance, int64_t seed, int64_t level, int64_t max_passes) {
  const int64_t n = g.n_nodes;
  const double W = g.strength_sum;
  IntList community(at(n));
  for (int64_t u = 0; u < n; ++u) community[at(u)] = u;
  Values tot = g.strengths;
  Gather gather(n);
  LocalMoving r;
  bool done = false;
  const VisitWeights visit = visit_weights(n);
  for (int64_t pass : guard::passes(max_passes, pass_steps(visit, n))) {
    const IntList order = visit_order(n, seed, level, pass);
    int64_t moved = 0;
    for (int64_t u : order) {
      const int64_t own = community[at(u)];
      const double k_u = g.strengths[at(u)];
      gather.collect(g, u, community);
      const double k_own = gather.seen[at(own)] ? gather.acc[at(own)] : 0.0;
      const double stay = tolerance + (k_own - k_u * (tot[at(own)] - k_u) / W);
      int64_t best = -1;
      double best_gain = 0.0;
      for (int64_t c : gather.touched) {
        if (c == own) continue;
        const double gain = gather.acc[at(c)] - k_u * tot[at(c)] / W;
        if (best < 0 || gain > best_gain || (gain == best_gain && c < best)) {
          best = c;
          best_gain = gain;
        }
      }
      if (best >= 0 && best_gain > stay) {
        tot[at(own)] = tot[at(own)] - k_u;
        tot[at(best)] += k_u;
        community[at(u)] = best;
        ++moved;
      }
      pay_gather(visit, g.row_ptr[at(u) + 1] - g.row_ptr[at(u)], gather.touched.size());
      gather.clear();
    }
    std::fill(tot.begin(), tot.end(), 0.0);
    for (int64_t u = 0; u < n; ++u) tot[at(community[at(u)])] += g.strengths[at(u)];
    r.moves += moved;
    if (moved == 0) {
      r.passes = pass + 1;
      r.converged = true;
      done = true;
      break;
    }
  }
  if (!done) {
    r.passes = max_passes;
    r.converged = false;
  }
  Canonical c = canonical_labels(community, n);
  r.labels = std::move(c.labels);
  r.n_communities = c.n_communities;
  return r;
}

CommunityLevels levels_failure(int64_t status, int64_t n_nodes) {
  CommunityLevels r;
  r.status = status;
  r.n_nodes = n_nodes;
  return r;
}

CommunityPartition partition_failure(int64_t status, int64_t n_nodes) {
  CommunityPartition r;
  r.status = status;
  r.n_nodes = n_nodes;
  return r;
}

CommunityPartition levels_to_partition(CommunityLevels l) {
  if (l.status != kOk) return partition_failure(l.status, l.n_nodes);
  CommunityPartition r;
  r.n_nodes = l.n_nodes;
  r.n_communities = l.n_communities;
  r.levels = l.levels;
  r.passes = l.passes;
  r.moves = l.moves;
  r.converged = l.converged;
  r.total_weight = l.total_weight;
  r.modularity = l.modularity;
  r.sizes = numeric::cluster_sizes(l.labels, l.n_communities);
  r.labels = std::move(l.labels);
  return r;
}

// Status for a triplet form before anything is built: 0 when it may go on.
int64_t triplet_status(const IntList& sources, const IntList& targets, const Values& weights, int64_t n_nodes) {
  if (n_nodes < 0) return kInvalidDimensions;
  if (targets.size() != sources.size() || weights.size() != sources.size()) return kLengthMismatch;
  const int64_t w = check_edge_weights(weights);
  if (w != kOk) return w;
  if (n_nodes > adjacency::kMaxGraphNodes) return kInvalidDimensions;
  return kOk;
}

int64_t echoed_nodes(int64_t n_nodes) { return n_nodes < 0 ? 0 : n_nodes; }

// True when the node lists of a graph of n nodes could not be sent back, so a
// triplet form must not build it (symmetrize_graph would refuse it anyway).
bool too_many_nodes(int64_t n_nodes) {
  return guard::saturating_product(static_cast<uint64_t>(n_nodes) + 1, 2) > guard::kMaxReplyBytes;
}

// The status a triplet graph too large to build would still answer (no
// in-range edge carries weight: 23), else the generic failure.
int64_t unbuilt_graph_status(const IntList& sources, const IntList& targets, const Values& weights,
                             int64_t n_nodes) {
  for (std::size_t i = 0; i < sources.size(); ++i)
    if (sources[i] >= 0 && sources[i] < n_nodes && targets[i] >= 0 && targets[i] < n_nodes && weights[i] != 0.0)
      fail("graph too large to send back");
  return kNoWeight;
}

}  // namespace

// Names the method and conventions this module's answers follow, so that
// stored partitions can be matched to the code that made them.
// Returns: the fixed string "louvain/newman-girvan-Q/sym-sum/loop-doubled/philox4x64-10-order/v1".
std::string community_version() { return "louvain/newman-girvan-Q/sym-sum/loop-doubled/philox4x64-10-order/v1"; }

// Names a status code of this module's records: 0 ok, 1 to 13 the graph
// family's codes (as `graph_analytics.adjacency.graph_status_name`: 1 bad
// dimensions, 2 length mismatch, 10 empty graph, 11 negative weight, 12
// non-finite weight, ...), and this module's own 20 label list not n_nodes
// long, 21 label outside 0..n_nodes-1, 22 iteration limit below 1 (or a
// level or pass past the visit-order caps), 23 no edge weight (modularity
// undefined), 24 pairwise scan too large, 25 node count above the ceiling.
// Returns: the code's snake_case name, e.g. "no_edge_weight_modularity_undefined" for 23.
std::string community_status_name(int64_t code) {
  if (code >= 20 && code <= 25) return kOwnStatusNames[code - 20];
  return adjacency::graph_status_name(code);
}

// The least modularity gain that counts as an improvement when
// `graph_analytics.community.community_louvain_default_driver` moves a node
// or keeps a level.
// Returns: 1e-12.
double community_default_tolerance() { return 1e-12; }

// Renumbers a labelling of n = len(labels) nodes by first appearance (the
// first node's community becomes 0, the next new one 1, ...). Every label must
// lie in 0..n-1 (else status 21).
// Returns: {status (0 ok, 21 label out of range), n_nodes, n_communities, labels (renumbered, in node order), sizes (nodes per community, by new number)}.
CommunityCounts community_canonical_labels(const IntList& labels) {
  CommunityCounts r;
  r.n_nodes = static_cast<int64_t>(labels.size());
  Canonical c = canonical_labels(labels, r.n_nodes);
  r.status = c.status;
  if (c.status != kOk) return r;
  r.n_communities = c.n_communities;
  r.sizes = numeric::cluster_sizes(c.labels, c.n_communities);
  r.labels = std::move(c.labels);
  return r;
}

// Compares two labellings of the same nodes after renumbering each by first
// appearance, and scores their agreement by the adjusted Rand index (1.0 for
// one node or when both put all nodes together; 0.0 for no nodes). Labels must
// lie in 0..n-1 (else status 21); lists of unequal length answer status 20.
// Returns: {status, n_nodes, identical (the same partition), communities_a, communities_b, mismatches (nodes whose renumbered labels differ), adjusted_rand (-2.0 on failure)}.
CommunityCompare community_compare_labels(const IntList& labels_a, const IntList& labels_b) {
  CommunityCompare r;
  const int64_t n = static_cast<int64_t>(labels_a.size());
  r.n_nodes = n;
  if (labels_b.size() != labels_a.size()) {
    r.status = kLabelLength;
    return r;
  }
  const Canonical a = canonical_labels(labels_a, n);
  if (a.status != kOk) {
    r.status = a.status;
    return r;
  }
  const Canonical b = canonical_labels(labels_b, n);
  if (b.status != kOk) {
    r.status = b.status;
    return r;
  }
  for (int64_t i = 0; i < n; ++i)
    if (a.labels[at(i)] != b.labels[at(i)]) ++r.mismatches;
  r.identical = r.mismatches == 0;
  r.communities_a = a.n_communities;
  r.communities_b = b.n_communities;
  if (n == 0) {
    r.adjusted_rand = 0.0;
    return r;
  }
  // Pair counts C(x) = x(x-1)/2 stay below 2^53 (n <= 2^26 from any request
  // that fits), so every sum below is exact in any order. The contingency
  // table is counted sparsely: its non-zero cells are the distinct pairs.
  auto pairs_of = [](int64_t x) { return x < 2 ? 0.0 : static_cast<double>(x * (x - 1) / 2); };
  std::vector<std::pair<int64_t, int64_t>> cells(at(n));
  for (int64_t i = 0; i < n; ++i) cells[at(i)] = {a.labels[at(i)], b.labels[at(i)]};
  guard::charge(cells.size(), std::bit_width(cells.size()) * guard::kFewOps);
  std::sort(cells.begin(), cells.end());
  double index = 0.0;
  for (std::size_t i = 0; i < cells.size();) {
    std::size_t j = i;
    while (j < cells.size() && cells[j] == cells[i]) ++j;
    index += pairs_of(static_cast<int64_t>(j - i));
    i = j;
  }
  double sum_a = 0.0, sum_b = 0.0;
  for (int64_t s : numeric::cluster_sizes(a.labels, a.n_communities)) sum_a += pairs_of(s);
  for (int64_t s : numeric::cluster_sizes(b.labels, b.n_communities)) sum_b += pairs_of(s);
  if (n < 2) {
    r.adjusted_rand = 1.0;
    return r;
  }
  const int64_t pairs = n * (n - 1) / 2;
  const double expected = sum_a * sum_b / static_cast<double>(pairs);
  const double maximum = (sum_a + sum_b) * 0.5;
  const double denominator = maximum - expected;
  r.adjusted_rand = std::fabs(denominator) < 1e-15 ? 1.0 : (index - expected) / denominator;
  return r;
}

// The node visit order the Louvain local moving uses at a given level and
// pass: a permutation of 0..n_nodes-1 drawn from a Philox-4x64-10 stream keyed
// by the seed (only its low 63 bits count), so equal arguments always give the
// same order. Negative arguments answer status 1; more than 2^20 nodes status
// 25; level 64 or more, or pass_index 1,024 or more, status 22.
// Returns: {status, n_nodes, seed, level, pass_index, order (the permutation, empty on failure)}.
CommunityOrder community_visit_order(int64_t n_nodes, int64_t seed, int64_t level, int64_t pass_index) {
  CommunityOrder r;
  r.n_nodes = n_nodes;
  r.seed = seed;
  r.level = level;
  r.pass_index = pass_index;
  if (n_nodes < 0 || level < 0 || pass_index < 0) {
    r.status = kInvalidDimensions;
  } else if (n_nodes <= kMaxOrderNodes && level < kMaxLevels && pass_index < kMaxPasses) {
    r.order = visit_order(n_nodes, seed, level, pass_index);
  } else {
    r.status = n_nodes <= kMaxOrderNodes ? kIterationLimit : kNodeCeiling;
  }
  return r;
}

// The modularity change of moving a node into a community, by the Louvain
// formula (k_in - sigma_tot * k_node / (2m)) / m, where k_in is the node's edge
// weight into the community, k_node its strength, sigma_tot the community's
// total strength and m = total_weight the graph's total edge weight.
// Returns: the gain, or -2.0 when total_weight is not positive.
double community_modularity_gain(double k_in, double k_node, double sigma_tot, double total_weight) {
  const double m = total_weight;
  if (!(m > 0.0)) return -2.0;
  return (k_in - sigma_tot * k_node / (m + m)) / m;
}

// The undirected view of a CSR graph (row_ptr of n_nodes + 1 offsets, targets,
// non-negative weights) that this module's methods work on: every edge in both
// directions, parallel and opposite edges summed, self loops doubled, rows
// sorted by target without repeats.
// Returns: {status (see `community_status_name`), n_nodes, n_entries, total_weight (input edge weight), row_ptr, targets, weights (the view in CSR form)}.
CommunityAggregate community_symmetrized_driver(const IntList& row_ptr, const IntList& targets,
                                                const Values& weights, int64_t n_nodes) {
  return aggregate_record(symmetrize_graph(row_ptr, targets, weights, n_nodes));
}

// The community graph of a partition: the undirected view of a CSR graph
// with each community (labels renumbered by first appearance) merged into one
// node, edges between communities summed and edges inside one kept as its
// self loop.
// Returns: {status (see `community_status_name`), n_nodes (communities), n_entries, total_weight, row_ptr, targets, weights (the merged graph in CSR form)}.
CommunityAggregate community_aggregate_driver(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                              int64_t n_nodes, const IntList& labels) {
  const CommunityGraph g = symmetrize_graph(row_ptr, targets, weights, n_nodes);
  if (g.status != kOk) return aggregate_record(g);
  const Canonical c = canonical_labels(labels, g.n_nodes);
  if (c.status != kOk) return aggregate_record(graph_failure(c.status));
  return aggregate_record(aggregate_graph(g, c.labels, c.n_communities));
}

// Newman-Girvan modularity Q of a partition of a graph given in CSR form
// (row_ptr of n_nodes + 1 offsets, targets, non-negative weights), read as
// undirected: each edge counts in both directions, parallel and opposite edges
// add, self loops count twice. labels (one per node, values 0..n_nodes-1) are
// renumbered by first appearance. A graph with no edge weight answers status 23.
// Returns: {status (see `community_status_name`), n_nodes, n_communities, pairs_scanned (0 here), total_weight (input edge weight), modularity (-2.0 on failure), internal_weights and community_strengths (per community, both directions counted), sizes}.
CommunityScore community_modularity_driver(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                           int64_t n_nodes, const IntList& labels) {
  const CommunityGraph g = symmetrize_graph(row_ptr, targets, weights, n_nodes);
  if (g.status != kOk) return score_failure(g.status, n_nodes);
  Canonical c = canonical_labels(labels, g.n_nodes);
  if (c.status != kOk) return score_failure(c.status, g.n_nodes);
  Modularity m = modularity_of_partition(g, c.labels, c.n_communities);
  CommunityScore r;
  r.n_nodes = n_nodes;
  r.n_communities = c.n_communities;
  r.total_weight = g.strength_sum * 0.5;
  r.modularity = m.q;
  r.internal_weights = std::move(m.internal);
  r.community_strengths = std::move(m.totals);
  r.sizes = numeric::cluster_sizes(c.labels, c.n_communities);
  return r;
}

// Newman-Girvan modularity Q of a partition of a graph given as edge triplets
// (sources[k] -> targets[k] with weights[k], 0-based; edges with an endpoint
// out of range are dropped), read as undirected as in
// `graph_analytics.community.community_modularity_driver`. Lists of unequal
// length answer status 2, a negative n_nodes 1, a negative weight 11.
// Returns: {status (see `community_status_name`), n_nodes, n_communities, pairs_scanned (0), total_weight, modularity (-2.0 on failure), internal_weights, community_strengths, sizes}.
CommunityScore community_modularity_from_triplets(const IntList& sources, const IntList& targets,
                                                  const Values& weights, int64_t n_nodes, const IntList& labels) {
  const int64_t status = triplet_status(sources, targets, weights, n_nodes);
  if (status != kOk) return score_failure(status, echoed_nodes(n_nodes));
  if (too_many_nodes(n_nodes))
    return score_failure(unbuilt_graph_status(sources, targets, weights, n_nodes), n_nodes);
  charge_csr_build(sources.size(), n_nodes);
  const adjacency::GraphCSR g = adjacency::graph_csr_from_triplets(sources, targets, weights, n_nodes);
  return community_modularity_driver(g.row_ptr, g.targets, g.weights, g.n_nodes, labels);
}

// Newman-Girvan modularity Q of a partition computed by the direct sum over all
// n^2 node pairs, as a check on `graph_analytics.community.community_modularity_driver`
// (same undirected reading and labels). Refused with status 24 when n^2
// exceeds 2^22.
// Returns: {status (see `community_status_name`), n_nodes, n_communities, pairs_scanned (n^2), total_weight, modularity (-2.0 on failure), internal_weights, community_strengths, sizes}.
CommunityScore community_modularity_pairwise_driver(const IntList& row_ptr, const IntList& targets,
                                                    const Values& weights, int64_t n_nodes, const IntList& labels) {
  const int64_t status = view_status(row_ptr, targets, weights, n_nodes);
  if (status != kOk) return score_failure(status, n_nodes);
  if (kMaxPairs / n_nodes < n_nodes) return score_failure(kPairScanTooLarge, n_nodes);
  const CommunityGraph g = build_view(row_ptr, targets, weights, n_nodes);
  if (g.status != kOk) return score_failure(g.status, n_nodes);
  const int64_t n = g.n_nodes;
  Canonical c = canonical_labels(labels, n);
  if (c.status != kOk) return score_failure(c.status, n);
  const double W = g.strength_sum;
  Values row(at(n), 0.0);
  double sum = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t lo = g.row_ptr[at(i)], hi = g.row_ptr[at(i) + 1];
    for (int64_t j = lo; j < hi; ++j) row[at(g.targets[at(j)])] = g.weights[at(j)];
    const int64_t ci = c.labels[at(i)];
    const double k_i = g.strengths[at(i)];
    for (int64_t j = 0; j < n; ++j)
      if (c.labels[at(j)] == ci) sum += row[at(j)] - k_i * g.strengths[at(j)] / W;
    for (int64_t j = lo; j < hi; ++j) row[at(g.targets[at(j)])] = 0.0;
  }
  Modularity m = modularity_of_partition(g, c.labels, c.n_communities);
  CommunityScore r;
  r.n_nodes = n;
  r.n_communities = c.n_communities;
  r.pairs_scanned = n * n;
  r.total_weight = W * 0.5;
  r.modularity = sum / W;
  r.internal_weights = std::move(m.internal);
  r.community_strengths = std::move(m.totals);
  r.sizes = numeric::cluster_sizes(c.labels, c.n_communities);
  return r;
}

// Louvain community detection on the undirected view of a CSR graph, with
// every level's record: local moving in a seeded Philox visit order (see
// `community_visit_order`; equal arguments give equal replies) until a pass
// moves no node or max_passes (at most 1,024) pass, then aggregation, for up
// to max_levels levels (at most 64), stopping when a level gains no more than
// tolerance (a negative one counts as 0). Limits below 1 answer status 22.
// Returns: {status (see `community_status_name`), n_nodes, levels (levels kept), n_communities, passes, moves, monotone (modularity never fell), converged (every local moving stopped by itself), total_weight, modularity, level_modularity and level_communities (from the singleton start), labels (canonical)}.
CommunityLevels community_louvain_levels_driver(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                                int64_t n_nodes, int64_t seed, int64_t max_levels, int64_t max_passes,
                                                double tolerance) {
  if (max_passes < 1 || max_levels < 1) return levels_failure(kIterationLimit, n_nodes);
  const int64_t L = std::min(max_levels, kMaxLevels);
  const int64_t P = std::min(max_passes, kMaxPasses);
  const CommunityGraph g = symmetrize_graph(row_ptr, targets, weights, n_nodes);
  if (g.status != kOk) return levels_failure(g.status, n_nodes);
  const double tol = tolerance >= 0.0 ? tolerance : 0.0;
  const int64_t n = g.n_nodes;

  IntList membership(at(n));
  for (int64_t i = 0; i < n; ++i) membership[at(i)] = i;
  CommunityLevels r;
  r.n_nodes = n_nodes;
  r.converged = true;
  r.level_modularity.push_back(modularity_of_partition(g, membership, n).q);
  r.level_communities.push_back(n);
  // Level 0 moves on g itself; later levels on the graph aggregated last.
  CommunityGraph aggregated;
  const CommunityGraph* at_level = &g;
  for (int64_t level = 0; level < L; ++level) {
    const CommunityGraph& current = *at_level;
    LocalMoving lm = local_moving(current, tol, seed, level, P);
    r.passes += lm.passes;
    r.moves += lm.moves;
    r.converged = r.converged && lm.converged;
    if (lm.n_communities == current.n_nodes) break;
    const double q = modularity_of_partition(current, lm.labels, lm.n_communities).q;
    if (q <= tol + r.level_modularity.back()) break;
    guard::charge(membership.size(), guard::kOp);  // every input node is relabelled
    for (int64_t& m : membership) m = lm.labels[at(m)];
    r.level_modularity.push_back(q);
    r.level_communities.push_back(lm.n_communities);
    ++r.levels;
    aggregated = aggregate_graph(current, lm.labels, lm.n_communities);
    at_level = &aggregated;
  }
  Canonical c = canonical_labels(membership, n);
  r.n_communities = c.n_communities;
  r.labels = std::move(c.labels);
  r.monotone = true;
  for (std::size_t i = 1; i < r.level_modularity.size(); ++i)
    if (!(r.level_modularity[i - 1] <= r.level_modularity[i])) r.monotone = false;
  r.total_weight = g.strength_sum * 0.5;
  r.modularity = r.level_modularity.back();
  return r;
}

// Louvain community detection on the undirected view of a CSR graph (row_ptr
// of n_nodes + 1 offsets, targets, non-negative weights), as
// `graph_analytics.community.community_louvain_levels_driver` without the
// per-level lists: seeded, so equal arguments give equal partitions.
// Returns: {status (see `community_status_name`), n_nodes, n_communities, levels, passes, moves, converged, total_weight, modularity, labels (canonical, in node order), sizes}.
CommunityPartition community_louvain_driver(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                            int64_t n_nodes, int64_t seed, int64_t max_levels, int64_t max_passes,
                                            double tolerance) {
  return levels_to_partition(community_louvain_levels_driver(row_ptr, targets, weights, n_nodes, seed, max_levels,
                                                             max_passes, tolerance));
}

// Louvain community detection on the undirected view of a CSR graph with the
// default limits: 64 levels, 1,024 passes a level and tolerance 1e-12; seeded.
// Returns: {status (see `community_status_name`), n_nodes, n_communities, levels, passes, moves, converged, total_weight, modularity, labels (canonical, in node order), sizes}.
CommunityPartition community_louvain_default_driver(const IntList& row_ptr, const IntList& targets,
                                                    const Values& weights, int64_t n_nodes, int64_t seed) {
  return community_louvain_driver(row_ptr, targets, weights, n_nodes, seed, kMaxLevels, kMaxPasses,
                                  community_default_tolerance());
}

// Louvain community detection on a graph given as edge triplets (sources[k]
// -> targets[k] with weights[k], 0-based; out-of-range edges dropped), read as
// undirected; otherwise as `graph_analytics.community.community_louvain_driver`.
// Lists of unequal length answer status 2, a negative n_nodes 1, a negative
// weight 11.
// Returns: {status (see `community_status_name`), n_nodes, n_communities, levels, passes, moves, converged, total_weight, modularity, labels (canonical, in node order), sizes}.
CommunityPartition community_louvain_from_triplets(const IntList& sources, const IntList& targets,
                                                   const Values& weights, int64_t n_nodes, int64_t seed,
                                                   int64_t max_levels, int64_t max_passes, double tolerance) {
  const int64_t status = triplet_status(sources, targets, weights, n_nodes);
  if (status != kOk) return partition_failure(status, echoed_nodes(n_nodes));
  if (too_many_nodes(n_nodes)) {
    if (max_passes < 1 || max_levels < 1) return partition_failure(kIterationLimit, n_nodes);
    return partition_failure(unbuilt_graph_status(sources, targets, weights, n_nodes), n_nodes);
  }
  charge_csr_build(sources.size(), n_nodes);
  const adjacency::GraphCSR g = adjacency::graph_csr_from_triplets(sources, targets, weights, n_nodes);
  return community_louvain_driver(g.row_ptr, g.targets, g.weights, g.n_nodes, seed, max_levels, max_passes,
                                  tolerance);
}

// One level of Louvain local moving on the undirected view of a CSR graph,
// without aggregation: from singletons, nodes visited in the seeded order move
// to the neighbouring community of largest modularity gain when it beats
// staying by more than tolerance (ties to the lower community), until a pass
// moves nothing or max_passes (at most 1,024) pass.
// Returns: {status (see `community_status_name`), n_nodes, n_communities, levels (0), passes, moves, converged, total_weight, modularity, labels (canonical), sizes}.
CommunityPartition community_local_moving_driver(const IntList& row_ptr, const IntList& targets, const Values& weights,
                                                 int64_t n_nodes, int64_t seed, int64_t max_passes, double tolerance) {
  if (max_passes < 1) return partition_failure(kIterationLimit, n_nodes);
  const int64_t P = std::min(max_passes, kMaxPasses);
  const CommunityGraph g = symmetrize_graph(row_ptr, targets, weights, n_nodes);
  if (g.status != kOk) return partition_failure(g.status, n_nodes);
  const double tol = tolerance >= 0.0 ? tolerance : 0.0;
  LocalMoving lm = local_moving(g, tol, seed, 0, P);
  CommunityPartition r;
  r.n_nodes = n_nodes;
  r.n_communities = lm.n_communities;
  r.passes = lm.passes;
  r.moves = lm.moves;
  r.converged = lm.converged;
  r.total_weight = g.strength_sum * 0.5;
  r.modularity = modularity_of_partition(g, lm.labels, lm.n_communities).q;
  r.sizes = numeric::cluster_sizes(lm.labels, lm.n_communities);
  r.labels = std::move(lm.labels);
  return r;
}

// Weighted label propagation on the undirected view of a CSR graph: from one
// label per node, each node in a seeded Philox visit order takes the label of
// largest summed edge weight among its neighbours (ties to the lower label),
// until a pass changes nothing or max_iterations (at most 1,024) pass. It may
// merge everything into one community. max_iterations below 1 answers status 22.
// Returns: {status (see `community_status_name`), n_nodes, n_communities, levels (0), passes, moves (label changes), converged, total_weight, modularity of the result, labels (canonical), sizes}.
CommunityPartition community_label_propagation_driver(const IntList& row_ptr, const IntList& targets,
                                                      const Values& weights, int64_t n_nodes, int64_t seed,
                                                      int64_t max_iterations) {
  if (max_iterations < 1) return partition_failure(kIterationLimit, n_nodes);
  const int64_t T = std::min(max_iterations, kMaxPasses);
  const CommunityGraph g = symmetrize_graph(row_ptr, targets, weights, n_nodes);
  if (g.status != kOk) return partition_failure(g.status, n_nodes);
  const int64_t n = g.n_nodes;
  static const uint64_t key = stream_key("graph_analytics.community.label_propagation");
  IntList label(at(n));
  for (int64_t u = 0; u < n; ++u) label[at(u)] = u;
  Gather gather(n);
  int64_t iterations = 0, changes = 0;
  bool converged = false;
  const VisitWeights visit = visit_weights(n);
  for (int64_t t : guard::passes(T, pass_steps(visit, n))) {
    const IntList order = philox::keyed_permutation(n, seed_key(seed), key, static_cast<uint64_t>(t) << 20);
    int64_t changed = 0;
    // The visits the pass paid as it began report as they end.
    guard::PaidPasses visited(visit.node);
    for (int64_t u : order) {
      gather.collect(g, u, label);
      if (!gather.touched.empty()) {
        int64_t best = -1;
        double best_acc = 0.0;
        for (int64_t l : gather.touched) {
          const double a = gather.acc[at(l)];
          if (best < 0 || a > best_acc || (a == best_acc && l < best)) {
            best = l;
            best_acc = a;
          }
        }
        if (best != label[at(u)]) {
          label[at(u)] = best;
          ++changed;
        }
      }
      pay_gather(visit, g.row_ptr[at(u) + 1] - g.row_ptr[at(u)], gather.touched.size());
      gather.clear();
      visited.pass();
    }
    changes += changed;
    if (changed == 0) {
      iterations = t + 1;
      converged = true;
      break;
    }
  }
  if (!converged) iterations = T;
  Canonical c = canonical_labels(label, n);
  CommunityPartition r;
  r.n_nodes = n_nodes;
  r.n_communities = c.n_communities;
  r.passes = iterations;
  r.moves = changes;
  r.converged = converged;
  r.total_weight = g.strength_sum * 0.5;
  r.modularity = modularity_of_partition(g, c.labels, c.n_communities).q;
  r.sizes = numeric::cluster_sizes(c.labels, c.n_communities);
  r.labels = std::move(c.labels);
  return r;
}

// Weighted label propagation, as `graph_analytics.community.community_label_propagation_driver`,
// on a graph given as edge triplets (sources[k] -> targets[k] with
// weights[k], 0-based; out-of-range edges dropped) read as undirected. Lists
// of unequal length answer status 2, a negative n_nodes 1, a negative weight 11.
// Returns: {status (see `community_status_name`), n_nodes, n_communities, levels (0), passes, moves, converged, total_weight, modularity, labels (canonical), sizes}.
CommunityPartition community_label_propagation_from_triplets(const IntList& sources, const IntList& targets,
                                                             const Values& weights, int64_t n_nodes, int64_t seed,
                                                             int64_t max_iterations) {
  const int64_t status = triplet_status(sources, targets, weights, n_nodes);
  if (status != kOk) return partition_failure(status, echoed_nodes(n_nodes));
  if (too_many_nodes(n_nodes)) {
    if (max_iterations < 1) return partition_failure(kIterationLimit, n_nodes);
    return partition_failure(unbuilt_graph_status(sources, targets, weights, n_nodes), n_nodes);
  }
  charge_csr_build(sources.size(), n_nodes);
  const adjacency::GraphCSR g = adjacency::graph_csr_from_triplets(sources, targets, weights, n_nodes);
  return community_label_propagation_driver(g.row_ptr, g.targets, g.weights, g.n_nodes, seed, max_iterations);
}

const Module& module() {
  static const Module m{"graph_analytics.community",
                        {
                            fn("community_version", &community_version),
                            fn("community_status_name", &community_status_name),
                            fn("community_default_tolerance", &community_default_tolerance),
                            fn("community_canonical_labels", &community_canonical_labels),
                            fn("community_compare_labels", &community_compare_labels),
                            fn("community_visit_order", &community_visit_order),
                            fn("community_modularity_gain", &community_modularity_gain),
                            fn("community_modularity_driver", &community_modularity_driver),
                            fn("community_modularity_pairwise_driver", &community_modularity_pairwise_driver),
                            fn("community_modularity_from_triplets", &community_modularity_from_triplets),
                            fn("community_symmetrized_driver", &community_symmetrized_driver),
                            fn("community_aggregate_driver", &community_aggregate_driver),
                            fn("community_louvain_levels_driver", &community_louvain_levels_driver),
                            fn("community_louvain_driver", &community_louvain_driver),
                            fn("community_louvain_default_driver", &community_louvain_default_driver),
                            fn("community_louvain_from_triplets", &community_louvain_from_triplets),
                            fn("community_local_moving_driver", &community_local_moving_driver),
                            fn("community_label_propagation_driver", &community_label_propagation_driver),
                            fn("community_label_propagation_from_triplets",
                               &community_label_propagation_from_triplets),
                        }};
  return m;
}

}  // namespace vorn::lib::graph_analytics::community
