// Module graph_analytics.temporal: time-respecting journeys over a stream of
// timestamped directed edges (src[i] -> dst[i], leaving at times[i] and
// arriving durations[i] later).
//
// Every function validates the stream first and reports bad data as a status
// in its record. Edges with an endpoint outside 0..n_nodes-1 are dropped and
// counted, never refused. A reply of per-node lists is bounded by what one
// reply frame can carry, the scans' per-node tables by the allocation bound;
// the instant-edge passes and the fastest-journey scans charge the call's
// meter.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/reply_text.h"
#include "core/work_meter.h"
#include "library/graph_analytics/adjacency.h"
#include "numeric/descriptive.h"
#include "core/rtmath.h"

namespace vorn::lib::graph_analytics::temporal {

using IntList = std::vector<int64_t>;
using Values = std::vector<double>;
using Flags = std::vector<bool>;

struct TemporalStream {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t edge_count = 0;
  int64_t dropped_edges = 0;
  int64_t before_window = 0;
  int64_t after_window = 0;
  bool windowed = false;
  double time_lo = 0.0;
  double time_hi = 0.0;
  IntList src;
  IntList dst;
  Values durations;
  Values times;
};
VORN_RECORD(TemporalStream, status, n_nodes, edge_count, dropped_edges, before_window, after_window, windowed,
            time_lo, time_hi, src, dst, durations, times)

struct TemporalArrival {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t source = 0;
  double start_time = 0.0;
  int64_t reached = 0;
  int64_t unreached = 0;
  int64_t dropped_edges = 0;
  int64_t edges_scanned = 0;
  Values arrival;
  Flags visited;
  IntList predecessors;
  IntList predecessor_edges;
  IntList hop_counts;
};
VORN_RECORD(TemporalArrival, status, n_nodes, source, start_time, reached, unreached, dropped_edges, edges_scanned,
            arrival, visited, predecessors, predecessor_edges, hop_counts)

struct TemporalPath {
  int64_t status = 0;
  bool found = false;
  int64_t source = 0;
  int64_t target = 0;
  int64_t hops = 0;
  double departure = -1.0;
  double arrival = -1.0;
  double duration = -1.0;
  IntList path;
  Values node_arrivals;
  Values edge_times;
};
VORN_RECORD(TemporalPath, status, found, source, target, hops, departure, arrival, duration, path, node_arrivals,
            edge_times)

struct TemporalIntsResult {
  int64_t status = 0;
  int64_t count = 0;
  IntList values;
};
VORN_RECORD(TemporalIntsResult, status, count, values)

struct TemporalGap {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t source = 0;
  int64_t temporal_reached = 0;
  int64_t static_reached = 0;
  int64_t gap_count = 0;
  IntList gap_nodes;
};
VORN_RECORD(TemporalGap, status, n_nodes, source, temporal_reached, static_reached, gap_count, gap_nodes)

struct TemporalDurations {
  int64_t status = 0;
  int64_t n_nodes = 0;
  int64_t source = 0;
  int64_t reached = 0;
  int64_t unreached = 0;
  int64_t departures_tried = 0;
  Values best_durations;
  Values best_departures;
  Flags visited;
};
VORN_RECORD(TemporalDurations, status, n_nodes, source, reached, unreached, departures_tried, best_durations,
            best_departures, visited)

struct TemporalActivity {
  int64_t status = 0;
  int64_t dropped_edges = 0;
  int64_t event_count = 0;
  int64_t gap_count = 0;
  int64_t distinct_times = 0;
  int64_t simultaneous_pairs = 0;
  bool has_events = false;
  double first_time = 0.0;
  double last_time = 0.0;
  double span = 0.0;
  bool has_gaps = false;
  double mean_gap = 0.0;
  double min_gap = 0.0;
  double max_gap = 0.0;
  bool has_std = false;
  double std_gap = 0.0;
  bool has_cv = false;
  double cv = 0.0;
  bool has_burstiness = false;
  double burstiness = 0.0;
  Values gaps;
};
VORN_RECORD(TemporalActivity, status, dropped_edges, event_count, gap_count, distinct_times, simultaneous_pairs,
            has_events, first_time, last_time, span, has_gaps, mean_gap, min_gap, max_gap, has_std, std_gap, has_cv,
            cv, has_burstiness, burstiness, gaps)

namespace {

constexpr int64_t kOk = 0;
constexpr int64_t kInvalidDimensions = 1;
constexpr int64_t kLengthMismatch = 2;
constexpr int64_t kNonFiniteTime = 3;
constexpr int64_t kNonFiniteDuration = 4;
constexpr int64_t kNegativeDuration = 5;
constexpr int64_t kEmptyGraph = 6;
constexpr int64_t kSourceOutOfRange = 7;
constexpr int64_t kTargetOutOfRange = 8;
constexpr int64_t kNodeOutOfRange = 9;
constexpr int64_t kBadWindow = 10;
constexpr int64_t kStaticRejected = 11;

constexpr uint64_t kMaxNodes = uint64_t{1} << 26;

// The per-node tables of one arrival scan: arrival, predecessors,
// predecessor_edges and hop_counts, and a visited bit rounded up to a byte.
constexpr uint64_t kArrivalTableBytes = sizeof(double) + 3 * sizeof(int64_t) + 1;
// The fastest-journey tables besides: best durations and departures, visited.
constexpr uint64_t kDurationsTableBytes = 2 * sizeof(double) + 1;

const char* const kStatusNames[] = {
    "ok",                                          // the temporal graph passed its checks and the answer is complete
    "invalid_dimensions",                          // the node count is negative or past 2^26
    "parallel_arrays_length_mismatch",             // sources, targets, departure times and durations differ in length
    "non_finite_time",                             // a departure time or the start time is NaN or an infinity
    "non_finite_duration",                         // a duration is NaN or an infinity
    "negative_duration_arrival_before_departure",  // a duration is below 0: the edge would arrive before it departs
    "empty_graph",                                 // the graph has no nodes
    "source_out_of_range",                         // the source node is negative or not below the node count
    "target_out_of_range",                         // the target node is negative or not below the node count
    "node_out_of_range",                           // the node asked about is negative or not below the node count
    "window_end_before_start_or_non_finite",       // the window's end is before its start, or either is NaN or an
                                                   // infinity
    "static_reachability_rejected"};               // the static breadth-first check the temporal answer is compared
                                                   // with refused the graph

std::size_t at(int64_t i) { return static_cast<std::size_t>(i); }

bool valid_node(int64_t v, int64_t n) { return v >= 0 && v < n; }

// The edges a scan may use: both endpoints valid, ascending index.
IntList valid_edges(const IntList& src, const IntList& dst, int64_t n) {
  IntList out;
  if (src.size() != dst.size()) return out;
  for (std::size_t i = 0; i < src.size(); ++i)
    if (valid_node(src[i], n) && valid_node(dst[i], n)) out.push_back(static_cast<int64_t>(i));
  return out;
}

// Ascending time; equal times (-0.0 equal to 0.0) last in, first out. Every
// caller passes ascending indices, so that is descending index.
IntList time_order(IntList indices, const Values& times) {
  indices.erase(std::remove_if(indices.begin(), indices.end(),
                               [&](int64_t e) { return e < 0 || at(e) >= times.size(); }),
                indices.end());
  guard::charge(indices.size(), std::bit_width(indices.size()) * guard::kFewOps);
  std::sort(indices.begin(), indices.end(), [&](int64_t a, int64_t b) {
    const double ta = times[at(a)], tb = times[at(b)];
    if (ta < tb) return true;
    if (tb < ta) return false;
    return a > b;
  });
  return indices;
}

bool window_bad(double lo, double hi) { return !std::isfinite(lo) || !std::isfinite(hi) || hi < lo; }

// Read-only view of a stream.
struct Stream {
  const IntList& src;
  const IntList& dst;
  const Values& durations;
  const Values& times;
};

TemporalArrival arrival_failure(int64_t status, int64_t n, int64_t source, double start_time) {
  TemporalArrival r;
  r.status = status;
  r.n_nodes = n;
  r.source = source;
  r.start_time = start_time;
  return r;
}

TemporalArrival earliest_arrival_scan(const Stream& s, double start_time, int64_t n, int64_t source,
                                      const IntList& order, int64_t dropped) {
  guard::check_allocation(static_cast<uint64_t>(n), kArrivalTableBytes);
  // Every node's entries are set and every edge is scanned once; an
  // instant's repeated passes over its zero-duration edges pay as they run.
  guard::charge(static_cast<uint64_t>(n) + order.size(), guard::kFewOps);
  TemporalArrival r;
  r.n_nodes = n;
  r.source = source;
  r.start_time = start_time;
  r.dropped_edges = dropped;
  // The node tables, a block at a time, each reporting as it is set.
  const std::size_t un = at(n);
  r.arrival.reserve(un);
  r.visited.reserve(un);
  r.predecessors.reserve(un);
  r.predecessor_edges.reserve(un);
  r.hop_counts.reserve(un);
  for (std::size_t b = 0; b < un; b += guard::kChargeBatch) {
    const std::size_t k = std::min<std::size_t>(guard::kChargeBatch, un - b);
    r.arrival.insert(r.arrival.end(), k, -1.0);
    r.visited.insert(r.visited.end(), k, false);
    r.predecessors.insert(r.predecessors.end(), k, -1);
    r.predecessor_edges.insert(r.predecessor_edges.end(), k, -1);
    r.hop_counts.insert(r.hop_counts.end(), k, 0);
    guard::settle_paid(k * guard::kFewOps);
  }
  r.arrival[at(source)] = start_time;
  r.visited[at(source)] = true;

  // One candidate c for edge e (u -> v) at its time t; true when it changed v.
  auto relax = [&](int64_t e, double t, double c) {
    const std::size_t u = at(s.src[at(e)]), v = at(s.dst[at(e)]);
    if (!r.visited[u] || r.arrival[u] > t) return false;
    const int64_t hops = r.hop_counts[u] + 1;
    if (r.visited[v] && !(c < r.arrival[v]) && !(c == r.arrival[v] && hops < r.hop_counts[v])) return false;
    r.visited[v] = true;
    r.arrival[v] = c;
    r.predecessors[v] = static_cast<int64_t>(u);
    r.predecessor_edges[v] = e;
    r.hop_counts[v] = hops;
    return true;
  };

  std::size_t g = 0;
  while (g < order.size()) {
    const double t = s.times[at(order[g])];
    std::size_t end = g + 1;
    while (end < order.size() && s.times[at(order[end])] == t) ++end;
    const std::size_t size = end - g;
    if (!(t < start_time)) {
      r.edges_scanned += static_cast<int64_t>(size);
      std::size_t instant = 0;
      for (std::size_t k = g; k < end; ++k)
        if (s.durations[at(order[k])] == 0.0) ++instant;
      if (instant > 0) {
        for ([[maybe_unused]] std::size_t pass : guard::passes(size + 1, instant * guard::kFewOps)) {
          bool changed = false;
          for (std::size_t k = g; k < end; ++k) {
            const int64_t e = order[k];
            if (s.durations[at(e)] == 0.0 && relax(e, t, t)) changed = true;
          }
          if (!changed) break;
        }
      }
      for (std::size_t k = g; k < end; ++k) {
        const int64_t e = order[k];
        const double d = s.durations[at(e)];
        if (d != 0.0) relax(e, t, t + d);
      }
    }
    g = end;
  }
  for (bool v : r.visited)
    if (v) ++r.reached;
  r.unreached = n - r.reached;
  return r;
}

}  // namespace

// Names a status code of this module's records: 0 ok, 1 invalid dimensions
// (n_nodes outside 0..2^26), 2 lists of unequal length, 3 non-finite time, 4
// non-finite duration, 5 negative duration, 6 empty graph, 7 source out of
// range, 8 target out of range, 9 node out of range, 10 bad window (end before
// start or non-finite), 11 static reachability refused.
// Returns: the code's snake_case name, or "unknown_status" for any other code.
std::string temporal_status_name(int64_t code) {
  const uint64_t c = static_cast<uint64_t>(code);
  return c <= 11 ? kStatusNames[c] : "unknown_status";
}

// Checks a stream of timestamped directed edges (src[i] -> dst[i] leaving at
// times[i] and arriving durations[i] later) against n_nodes: the node count in
// 0..2^26, four lists of one length, finite times, finite non-negative
// durations, the first offending edge deciding. Endpoints out of range are not
// refused here (the other functions drop and count them).
// Returns: the status code: 0 ok, 1, 2, 3, 4 or 5 (see `temporal_status_name`).
int64_t temporal_validate(const IntList& src, const IntList& dst, const Values& durations, const Values& times,
                          int64_t n_nodes) {
  if (static_cast<uint64_t>(n_nodes) > kMaxNodes) return kInvalidDimensions;
  const std::size_t m = src.size();
  if (dst.size() != m || durations.size() != m || times.size() != m) return kLengthMismatch;
  for (std::size_t i = 0; i < m; ++i) {
    if (!std::isfinite(times[i])) return kNonFiniteTime;
    if (!std::isfinite(durations[i])) return kNonFiniteDuration;
    if (durations[i] < 0.0) return kNegativeDuration;
  }
  return kOk;
}

// Checks a stream of timestamped directed edges as
// `graph_analytics.temporal.temporal_validate` does and names the result.
// Returns: the status name, "ok" for a valid stream.
std::string temporal_validate_driver(const IntList& src, const IntList& dst, const Values& durations,
                                     const Values& times, int64_t n_nodes) {
  return temporal_status_name(temporal_validate(src, dst, durations, times, n_nodes));
}

namespace {

// Refuses an arrival record of n nodes that could not fit one reply: seven
// counts at "0", the start at "0.0", and each node's "0.0", "true" and three
// "0" in the five per-node lists.
void check_arrival_reply(int64_t n) {
  const uint64_t un = static_cast<uint64_t>(n);
  guard::check_result_text(guard::least_record_text(
      15, 13,
      guard::saturating_sum(
          guard::saturating_sum(guard::least_list_text(un, guard::kLeastFloatText),
                                guard::least_list_text(un, guard::kLeastFlagText)),
          guard::saturating_sum(guard::saturating_product(3, guard::least_list_text(un, guard::kLeastIntText)),
                                7 * guard::kLeastIntText + guard::kLeastFloatText))));
}

// The same for a fastest-durations record: six counts at "0" and each node's
// "0.0", "0.0" and "true" in its three per-node lists.
void check_durations_reply(int64_t n) {
  const uint64_t un = static_cast<uint64_t>(n);
  guard::check_result_text(guard::least_record_text(
      17, 9,
      guard::saturating_sum(
          guard::saturating_sum(guard::saturating_product(2, guard::least_list_text(un, guard::kLeastFloatText)),
                                guard::least_list_text(un, guard::kLeastFlagText)),
          6 * guard::kLeastIntText)));
}

// Whether the caller answers the record a run makes (its size is then checked
// before the scan) or something made from it.
enum class Answer { record, derived };

TemporalArrival earliest_arrival_run(const Stream& s, int64_t n, int64_t source, double start_time,
                                     Answer answer) {
  const int64_t code = temporal_validate(s.src, s.dst, s.durations, s.times, n);
  if (code != kOk) return arrival_failure(code, 0, source, start_time);
  if (n == 0) return arrival_failure(kEmptyGraph, n, source, start_time);
  if (!valid_node(source, n)) return arrival_failure(kSourceOutOfRange, n, source, start_time);
  if (!std::isfinite(start_time)) return arrival_failure(kNonFiniteTime, n, source, start_time);
  if (answer == Answer::record) check_arrival_reply(n);
  IntList usable = valid_edges(s.src, s.dst, n);
  const int64_t dropped = static_cast<int64_t>(s.src.size() - usable.size());
  const IntList order = time_order(std::move(usable), s.times);
  return earliest_arrival_scan(s, start_time, n, source, order, dropped);
}

TemporalPath path_failure(int64_t status, int64_t source, int64_t target) {
  TemporalPath p;
  p.status = status;
  p.source = source;
  p.target = target;
  return p;
}

// The journey the arrival record holds for target, walked back through the
// recorded predecessors (at most n_nodes + 1 nodes).
TemporalPath path_from_arrival(const TemporalArrival& a, int64_t target, const Values& times) {
  const int64_t n = a.n_nodes;
  const std::size_t un = at(n);
  if (a.arrival.size() != un || a.visited.size() != un || a.predecessors.size() != un ||
      a.predecessor_edges.size() != un)
    return path_failure(kOk, a.source, target);
  if (!valid_node(target, n)) return path_failure(kTargetOutOfRange, a.source, target);
  if (!a.visited[at(target)]) return path_failure(kOk, a.source, target);
  IntList nodes;
  int64_t cur = target;
  while (true) {
    nodes.push_back(cur);
    if (cur == a.source) break;
    const int64_t pred = a.predecessors[at(cur)];
    const int64_t edge = a.predecessor_edges[at(cur)];
    if (!valid_node(pred, n)) break;
    if (edge < 0 || at(edge) >= times.size()) break;
    if (static_cast<uint64_t>(nodes.size()) >= static_cast<uint64_t>(n) + 1) break;
    cur = pred;
  }
  if (nodes.back() != a.source) return path_failure(kOk, a.source, target);
  std::reverse(nodes.begin(), nodes.end());
  TemporalPath p;
  p.found = true;
  p.source = a.source;
  p.target = target;
  p.hops = static_cast<int64_t>(nodes.size()) - 1;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    p.node_arrivals.push_back(a.arrival[at(nodes[k])]);
    if (k > 0) p.edge_times.push_back(times[at(a.predecessor_edges[at(nodes[k])])]);
  }
  p.path = std::move(nodes);
  p.arrival = a.arrival[at(target)];
  p.departure = p.edge_times.empty() ? a.start_time : p.edge_times.front();
  p.duration = p.arrival - p.departure;
  return p;
}

TemporalStream stream_failure(int64_t status, int64_t n) {
  TemporalStream r;
  r.status = status;
  r.n_nodes = n;
  return r;
}

TemporalStream stream_from_order(const Stream& s, int64_t n, const IntList& order, int64_t dropped, int64_t before,
                                 int64_t after, bool windowed, double lo, double hi) {
  // The record: six counts at "0", windowed at "true", the window's ends at
  // "0.0", and each kept edge's source, target, duration and time.
  const uint64_t k = order.size();
  guard::check_result_text(guard::least_record_text(
      14, 13,
      guard::saturating_sum(
          guard::saturating_sum(guard::saturating_product(2, guard::least_list_text(k, guard::kLeastIntText)),
                                guard::saturating_product(2, guard::least_list_text(k, guard::kLeastFloatText))),
          6 * guard::kLeastIntText + guard::kLeastFlagText + 2 * guard::kLeastFloatText)));
  TemporalStream r;
  r.n_nodes = n;
  r.edge_count = static_cast<int64_t>(order.size());
  r.dropped_edges = dropped;
  r.before_window = before;
  r.after_window = after;
  r.windowed = windowed;
  r.time_lo = lo;
  r.time_hi = hi;
  r.src.reserve(order.size());
  r.dst.reserve(order.size());
  r.durations.reserve(order.size());
  r.times.reserve(order.size());
  for (int64_t e : order) {
    r.src.push_back(s.src[at(e)]);
    r.dst.push_back(s.dst[at(e)]);
    r.durations.push_back(s.durations[at(e)]);
    r.times.push_back(s.times[at(e)]);
  }
  return r;
}

TemporalActivity activity_failure(int64_t status) {
  TemporalActivity r;
  r.status = status;
  return r;
}

TemporalActivity activity_of_order(const Values& times, const IntList& order, int64_t dropped) {
  TemporalActivity r;
  r.dropped_edges = dropped;
  const std::size_t k = order.size();
  r.event_count = static_cast<int64_t>(k);
  if (k == 0) return r;
  // The record: six counts at "0", five flags at "true", nine numbers at
  // "0.0" and the k - 1 gaps.
  guard::check_result_text(guard::least_record_text(
      16, 21,
      guard::saturating_sum(guard::least_list_text(k - 1, guard::kLeastFloatText),
                            6 * guard::kLeastIntText + 5 * guard::kLeastFlagText + 9 * guard::kLeastFloatText)));
  r.has_events = true;
  r.first_time = times[at(order.front())];
  r.last_time = times[at(order.back())];
  r.span = r.last_time - r.first_time;
  r.distinct_times = 1;
  r.gaps.reserve(k - 1);
  for (std::size_t j = 1; j < k; ++j) {
    const double gap = times[at(order[j])] - times[at(order[j - 1])];
    r.gaps.push_back(gap);
    if (gap == 0.0)
      ++r.simultaneous_pairs;
    else
      ++r.distinct_times;
  }
  r.gap_count = static_cast<int64_t>(k - 1);
  if (r.gaps.empty()) return r;
  r.has_gaps = true;
  r.min_gap = *std::min_element(r.gaps.begin(), r.gaps.end());
  r.max_gap = *std::max_element(r.gaps.begin(), r.gaps.end());
  r.mean_gap = numeric::mean(r.gaps);
  if (r.gaps.size() >= 2) {
    double sum = 0.0;
    for (double g : r.gaps) {
      const double d = g - r.mean_gap;
      sum = rt::fma(d, d, sum);
    }
    r.std_gap = std::sqrt(sum / static_cast<double>(r.gap_count - 1));
    r.has_std = true;
  }
  r.has_cv = r.has_std && r.mean_gap > 0.0;
  if (r.has_cv) r.cv = r.std_gap / r.mean_gap;
  r.has_burstiness = r.has_std && r.std_gap + r.mean_gap > 0.0;
  if (r.has_burstiness) r.burstiness = (r.std_gap - r.mean_gap) / (r.std_gap + r.mean_gap);
  return r;
}

TemporalDurations durations_failure(int64_t status, int64_t n, int64_t source) {
  TemporalDurations r;
  r.status = status;
  r.n_nodes = n;
  r.source = source;
  return r;
}

}  // namespace

// The stream's edges with both endpoints in 0..n_nodes-1 sorted by departure
// time ascending; edges of equal time come last in input first.
// Returns: {status (see `temporal_status_name`), n_nodes, edge_count, dropped_edges, before_window (0), after_window (0), windowed (false), time_lo and time_hi (first and last time, 0.0 when none), src, dst, durations, times (the sorted edges)}.
TemporalStream temporal_sorted_by_time(const IntList& src, const IntList& dst, const Values& durations,
                                       const Values& times, int64_t n_nodes) {
  const int64_t code = temporal_validate(src, dst, durations, times, n_nodes);
  if (code != kOk) return stream_failure(code, 0);
  const Stream s{src, dst, durations, times};
  IntList usable = valid_edges(src, dst, n_nodes);
  const int64_t dropped = static_cast<int64_t>(src.size() - usable.size());
  const IntList order = time_order(std::move(usable), times);
  const double lo = order.empty() ? 0.0 : times[at(order.front())];
  const double hi = order.empty() ? 0.0 : times[at(order.back())];
  return stream_from_order(s, n_nodes, order, dropped, 0, 0, false, lo, hi);
}

// The stream's edges leaving in the half-open window [window_start,
// window_end), with both endpoints in range, sorted by departure time as in
// `graph_analytics.temporal.temporal_sorted_by_time`. A non-finite window or
// one ending before it starts answers status 10.
// Returns: {status (see `temporal_status_name`), n_nodes, edge_count, dropped_edges (endpoint out of range), before_window, after_window (edges outside the window), windowed (true), time_lo and time_hi (the window), src, dst, durations, times (the kept edges)}.
TemporalStream temporal_window_subgraph(const IntList& src, const IntList& dst, const Values& durations,
                                        const Values& times, int64_t n_nodes, double window_start,
                                        double window_end) {
  const int64_t code = temporal_validate(src, dst, durations, times, n_nodes);
  if (code != kOk) return stream_failure(code, 0);
  if (window_bad(window_start, window_end)) return stream_failure(kBadWindow, n_nodes);
  const Stream s{src, dst, durations, times};
  int64_t dropped = 0, before = 0, after = 0;
  IntList kept;
  for (std::size_t i = 0; i < src.size(); ++i) {
    if (!valid_node(src[i], n_nodes) || !valid_node(dst[i], n_nodes))
      ++dropped;
    else if (window_start > times[i])
      ++before;
    else if (times[i] >= window_end)
      ++after;
    else
      kept.push_back(static_cast<int64_t>(i));
  }
  const IntList order = time_order(std::move(kept), times);
  return stream_from_order(s, n_nodes, order, dropped, before, after, true, window_start, window_end);
}

namespace {

// The arrival record for callers that answer something made from it.
TemporalArrival arrival_for(const IntList& src, const IntList& dst, const Values& durations, const Values& times,
                            int64_t n_nodes, int64_t source, double start_time) {
  return earliest_arrival_run(Stream{src, dst, durations, times}, n_nodes, source, start_time,
                              Answer::derived);
}

}  // namespace

// Earliest arrival at every node by time-respecting journeys from source,
// starting at start_time: an edge u -> v leaving at t may be taken when the
// journey is at u by t (and t >= start_time), reaching v at t + duration; equal
// arrivals keep the one of fewer hops. Zero-duration edges chain within one
// instant. Edges with an endpoint outside 0..n_nodes-1 are dropped and counted.
// Returns: {status (see `temporal_status_name`), n_nodes, source, start_time, reached, unreached, dropped_edges, edges_scanned, arrival (per node, -1.0 unreached, start_time at the source), visited, predecessors and predecessor_edges (-1 for none; edge indices into the caller's lists), hop_counts}.
TemporalArrival temporal_earliest_arrival(const IntList& src, const IntList& dst, const Values& durations,
                                          const Values& times, int64_t n_nodes, int64_t source, double start_time) {
  return earliest_arrival_run(Stream{src, dst, durations, times}, n_nodes, source, start_time,
                              Answer::record);
}

// Earliest arrival from source as `graph_analytics.temporal.temporal_earliest_arrival`
// with every edge taking no time (arrival at its departure), so a journey may
// chain several edges of one instant.
// Returns: {status (see `temporal_status_name`), n_nodes, source, start_time, reached, unreached, dropped_edges, edges_scanned, arrival (per node, -1.0 unreached), visited, predecessors, predecessor_edges, hop_counts}.
TemporalArrival temporal_earliest_arrival_instant(const IntList& src, const IntList& dst, const Values& times,
                                                  int64_t n_nodes, int64_t source, double start_time) {
  const Values durations(src.size(), 0.0);
  return temporal_earliest_arrival(src, dst, durations, times, n_nodes, source, start_time);
}

// Earliest arrival from source as `graph_analytics.temporal.temporal_earliest_arrival`,
// using only edges leaving in the half-open window [window_start, window_end).
// A non-finite window or one ending before it starts answers status 10.
// Returns: {status (see `temporal_status_name`), n_nodes, source, start_time, reached, unreached, dropped_edges, edges_scanned, arrival (per node, -1.0 unreached), visited, predecessors, predecessor_edges (indices into the caller's full lists), hop_counts}.
TemporalArrival temporal_earliest_arrival_window(const IntList& src, const IntList& dst, const Values& durations,
                                                 const Values& times, int64_t n_nodes, int64_t source,
                                                 double start_time, double window_start, double window_end) {
  const int64_t code = temporal_validate(src, dst, durations, times, n_nodes);
  if (code != kOk) return arrival_failure(code, 0, source, start_time);
  if (window_bad(window_start, window_end)) return arrival_failure(kBadWindow, n_nodes, source, start_time);
  IntList kept;
  IntList sub_src, sub_dst;
  Values sub_durations, sub_times;
  for (std::size_t i = 0; i < src.size(); ++i) {
    if (window_start <= times[i] && times[i] < window_end) {
      kept.push_back(static_cast<int64_t>(i));
      sub_src.push_back(src[i]);
      sub_dst.push_back(dst[i]);
      sub_durations.push_back(durations[i]);
      sub_times.push_back(times[i]);
    }
  }
  TemporalArrival r =
      temporal_earliest_arrival(sub_src, sub_dst, sub_durations, sub_times, n_nodes, source, start_time);
  // Predecessor edges name the caller's edges, not positions of the kept list.
  for (int64_t& e : r.predecessor_edges)
    if (e >= 0 && at(e) < kept.size()) e = kept[at(e)];
  return r;
}

// The earliest-arriving time-respecting journey from source to target starting
// at start_time (the journey `graph_analytics.temporal.temporal_earliest_arrival`
// records). An unreachable target answers found false with status 0; a target
// outside 0..n_nodes-1 status 8.
// Returns: {status, found, source, target, hops, departure (first edge's time, or start_time for source itself), arrival, duration (arrival - departure), path (nodes from source to target), node_arrivals (arrival at each path node), edge_times (departure time of each edge)}; -1.0 and empty lists when not found.
TemporalPath temporal_earliest_arrival_path(const IntList& src, const IntList& dst, const Values& durations,
                                            const Values& times, int64_t n_nodes, int64_t source, int64_t target,
                                            double start_time) {
  const TemporalArrival a = arrival_for(src, dst, durations, times, n_nodes, source, start_time);
  if (a.status != kOk) return path_failure(a.status, source, target);
  return path_from_arrival(a, target, times);
}

// The nodes a time-respecting journey from source starting at start_time can
// reach (source included), as `graph_analytics.temporal.temporal_earliest_arrival`
// finds them.
// Returns: {status (see `temporal_status_name`), count, values (the reached nodes, ascending)}.
TemporalIntsResult temporal_reachable_set(const IntList& src, const IntList& dst, const Values& durations,
                                          const Values& times, int64_t n_nodes, int64_t source, double start_time) {
  const TemporalArrival a = arrival_for(src, dst, durations, times, n_nodes, source, start_time);
  TemporalIntsResult r;
  r.status = a.status;
  if (a.status != kOk) return r;
  guard::charge(a.visited.size(), guard::kOp);
  guard::PaidPasses looked(guard::kOp);
  for (std::size_t v = 0; v < a.visited.size(); ++v, looked.pass())
    if (a.visited[v]) r.values.push_back(static_cast<int64_t>(v));
  r.count = static_cast<int64_t>(r.values.size());
  reply::check_record_reply(r, r.values);
  return r;
}

// Whether a time-respecting journey from source starting at start_time reaches
// target. A negative n_nodes is refused; any other invalid stream, source or
// target answers false, not an error.
// Returns: true when target is reached (source reaches itself).
bool temporal_reaches(const IntList& src, const IntList& dst, const Values& durations, const Values& times,
                      int64_t n_nodes, int64_t source, int64_t target, double start_time) {
  argument_checks::require_count("n_nodes", n_nodes);
  const TemporalArrival a = arrival_for(src, dst, durations, times, n_nodes, source, start_time);
  if (a.status != kOk || !valid_node(target, n_nodes) || at(target) >= a.visited.size()) return false;
  return a.visited[at(target)];
}

// Compares time-respecting reachability from source (starting at start_time)
// with plain reachability over the same edges ignoring their times: the gap
// nodes are reachable by the edges but not by any journey that respects time.
// Returns: {status (see `temporal_status_name`), n_nodes, source, temporal_reached, static_reached (both counting the source), gap_count, gap_nodes (ascending)}.
TemporalGap temporal_static_gap(const IntList& src, const IntList& dst, const Values& durations, const Values& times,
                                int64_t n_nodes, int64_t source, double start_time) {
  const TemporalArrival a = arrival_for(src, dst, durations, times, n_nodes, source, start_time);
  TemporalGap r;
  r.n_nodes = n_nodes;
  r.source = source;
  r.status = a.status;
  if (a.status != kOk) return r;
  r.temporal_reached = a.reached;
  const adjacency::GraphLevels levels =
      adjacency::graph_bfs_levels_from_triplets(src, dst, durations, n_nodes, source);
  if (levels.status != kOk || levels.visited.size() != at(n_nodes)) {
    r.status = kStaticRejected;
    return r;
  }
  guard::charge(levels.visited.size(), guard::kOp);
  guard::PaidPasses looked(guard::kOp);
  for (std::size_t v = 0; v < levels.visited.size(); ++v, looked.pass()) {
    if (!levels.visited[v]) continue;
    ++r.static_reached;
    if (!a.visited[v]) r.gap_nodes.push_back(static_cast<int64_t>(v));
  }
  r.gap_count = static_cast<int64_t>(r.gap_nodes.size());
  reply::check_record_reply(r, r.gap_nodes);
  return r;
}

namespace {

TemporalDurations fastest_durations_run(const IntList& src, const IntList& dst, const Values& durations,
                                        const Values& times, int64_t n_nodes, int64_t source, Answer answer) {
  const int64_t code = temporal_validate(src, dst, durations, times, n_nodes);
  if (code != kOk) return durations_failure(code, 0, source);
  if (n_nodes == 0) return durations_failure(kEmptyGraph, n_nodes, source);
  if (!valid_node(source, n_nodes)) return durations_failure(kSourceOutOfRange, n_nodes, source);
  if (answer == Answer::record) check_durations_reply(n_nodes);
  guard::check_allocation(static_cast<uint64_t>(n_nodes), kDurationsTableBytes + kArrivalTableBytes);
  const Stream s{src, dst, durations, times};
  IntList usable = valid_edges(src, dst, n_nodes);
  const int64_t dropped = static_cast<int64_t>(src.size() - usable.size());
  const IntList order = time_order(std::move(usable), times);

  Values departures;
  for (int64_t e : order) {
    if (src[at(e)] != source) continue;
    if (departures.empty() || departures.back() != times[at(e)]) departures.push_back(times[at(e)]);
  }
  TemporalDurations r;
  r.n_nodes = n_nodes;
  r.source = source;
  r.departures_tried = static_cast<int64_t>(departures.size());
  r.best_durations.assign(at(n_nodes), -1.0);
  r.best_departures.assign(at(n_nodes), -1.0);
  r.visited.assign(at(n_nodes), false);
  r.best_durations[at(source)] = 0.0;
  r.visited[at(source)] = true;

  for (double d : departures) {
    const TemporalArrival a = earliest_arrival_scan(s, d, n_nodes, source, order, dropped);
    guard::charge(static_cast<uint64_t>(n_nodes), guard::kFewOps);
    for (std::size_t v = 0; v < at(n_nodes); ++v) {
      if (static_cast<int64_t>(v) == source || !a.visited[v]) continue;
      const double c = a.arrival[v] - d;
      if (!r.visited[v] || c < r.best_durations[v]) {
        r.visited[v] = true;
        r.best_durations[v] = c;
        r.best_departures[v] = d;
      }
    }
  }
  for (bool v : r.visited)
    if (v) ++r.reached;
  r.unreached = n_nodes - r.reached;
  return r;
}

}  // namespace

// Least journey duration (arrival minus departure) from source to every node,
// trying an earliest-arrival scan from each distinct departure time of an edge
// leaving source (no start time: all of the stream counts).
// Returns: {status (see `temporal_status_name`), n_nodes, source, reached, unreached, departures_tried, best_durations (per node, 0.0 at the source, -1.0 unreached), best_departures (departure time achieving it, -1.0 at the source and unreached), visited}.
TemporalDurations temporal_fastest_durations(const IntList& src, const IntList& dst, const Values& durations,
                                             const Values& times, int64_t n_nodes, int64_t source) {
  return fastest_durations_run(src, dst, durations, times, n_nodes, source, Answer::record);
}

// The fastest time-respecting journey from source to target, the one of least
// arrival minus departure over every departure time of an edge out of source,
// as `graph_analytics.temporal.temporal_fastest_durations` finds it. An
// unreachable target answers found false with status 0; source == target a
// one-node path of duration 0.0.
// Returns: {status (see `temporal_status_name`), found, source, target, hops, departure, arrival, duration, path (nodes from source to target), node_arrivals, edge_times (departure of each edge)}; -1.0 and empty lists when not found.
TemporalPath temporal_fastest_path(const IntList& src, const IntList& dst, const Values& durations,
                                   const Values& times, int64_t n_nodes, int64_t source, int64_t target) {
  const TemporalDurations f = fastest_durations_run(src, dst, durations, times, n_nodes, source, Answer::derived);
  if (f.status != kOk) return path_failure(f.status, source, target);
  if (!valid_node(target, n_nodes)) return path_failure(kTargetOutOfRange, source, target);
  if (!f.visited[at(target)]) return path_failure(kOk, source, target);
  if (target == source) {
    TemporalPath p = path_failure(kOk, source, target);
    p.found = true;
    p.path = {source};
    p.node_arrivals = {-1.0};
    p.duration = 0.0;
    return p;
  }
  const TemporalArrival a = arrival_for(src, dst, durations, times, n_nodes, source, f.best_departures[at(target)]);
  if (a.status != kOk) return path_failure(a.status, source, target);
  return path_from_arrival(a, target, times);
}

// Statistics of the gaps between consecutive edge times of the whole stream
// (edges with an endpoint out of range dropped): mean, least, largest, sample
// standard deviation (n - 1 divisor, from 2 gaps), coefficient of variation
// (std / mean, when mean > 0) and burstiness (std - mean) / (std + mean).
// Returns: {status (see `temporal_status_name`), dropped_edges, event_count, gap_count, distinct_times, simultaneous_pairs (zero gaps), has_events, first_time, last_time, span, has_gaps, mean_gap, min_gap, max_gap, has_std, std_gap, has_cv, cv, has_burstiness, burstiness, gaps (in time order)}; each has_ flag tells whether the value after it is defined (else 0.0).
TemporalActivity temporal_activity_summary(const IntList& src, const IntList& dst, const Values& durations,
                                           const Values& times, int64_t n_nodes) {
  const int64_t code = temporal_validate(src, dst, durations, times, n_nodes);
  if (code != kOk) return activity_failure(code);
  IntList usable = valid_edges(src, dst, n_nodes);
  const int64_t dropped = static_cast<int64_t>(src.size() - usable.size());
  return activity_of_order(times, time_order(std::move(usable), times), dropped);
}

// Gap statistics as `graph_analytics.temporal.temporal_activity_summary` over
// only the edges that leave or enter node. A node outside 0..n_nodes-1
// answers status 9 (6 for an empty graph).
// Returns: {status (see `temporal_status_name`), dropped_edges, event_count, gap_count, distinct_times, simultaneous_pairs, has_events, first_time, last_time, span, has_gaps, mean_gap, min_gap, max_gap, has_std, std_gap, has_cv, cv, has_burstiness, burstiness, gaps}; each has_ flag tells whether the value after it is defined.
TemporalActivity temporal_node_activity(const IntList& src, const IntList& dst, const Values& durations,
                                        const Values& times, int64_t n_nodes, int64_t node) {
  const int64_t code = temporal_validate(src, dst, durations, times, n_nodes);
  if (code != kOk) return activity_failure(code);
  if (!valid_node(node, n_nodes)) return activity_failure(n_nodes == 0 ? kEmptyGraph : kNodeOutOfRange);
  int64_t dropped = 0;
  IntList events;
  for (std::size_t i = 0; i < src.size(); ++i) {
    if (!valid_node(src[i], n_nodes) || !valid_node(dst[i], n_nodes))
      ++dropped;
    else if (src[i] == node || dst[i] == node)
      events.push_back(static_cast<int64_t>(i));
  }
  return activity_of_order(times, time_order(std::move(events), times), dropped);
}

const Module& module() {
  static const Module m{"graph_analytics.temporal",
                        {
                            fn("temporal_status_name", &temporal_status_name),
                            fn("temporal_validate", &temporal_validate),
                            fn("temporal_validate_driver", &temporal_validate_driver),
                            fn("temporal_earliest_arrival", &temporal_earliest_arrival),
                            fn("temporal_earliest_arrival_instant", &temporal_earliest_arrival_instant),
                            fn("temporal_earliest_arrival_window", &temporal_earliest_arrival_window),
                            fn("temporal_earliest_arrival_path", &temporal_earliest_arrival_path),
                            fn("temporal_fastest_durations", &temporal_fastest_durations),
                            fn("temporal_fastest_path", &temporal_fastest_path),
                            fn("temporal_reachable_set", &temporal_reachable_set),
                            fn("temporal_reaches", &temporal_reaches),
                            fn("temporal_static_gap", &temporal_static_gap),
                            fn("temporal_sorted_by_time", &temporal_sorted_by_time),
                            fn("temporal_window_subgraph", &temporal_window_subgraph),
                            fn("temporal_activity_summary", &temporal_activity_summary),
                            fn("temporal_node_activity", &temporal_node_activity),
                        }};
  return m;
}

}  // namespace vorn::lib::graph_analytics::temporal
