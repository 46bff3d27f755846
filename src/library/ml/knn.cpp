// Module ml.knn: brute-force k-nearest neighbours over a training set sent
// with each request, with Int class labels.
//
// Neighbours are the repeated minimum search of k_nearest_indices: each pass
// takes the not yet chosen position with the strictly smallest distance, the
// lowest index on ties; a distance of 1e300 or more, or NaN, is never taken.
// That is exactly the order of a sort by (distance, index) over the usable
// positions, cut to min(k, n), which is how it is computed here (distances
// that already rise along the positions are taken as they are). (The
// neighbours of ml.classifiers.knn_predict follow another tie rule.)
//
// Since the neighbours for k are the first k of those for any larger k,
// leave_one_out_cv and optimal_k rank the other rows once per left-out row
// and score every k on prefixes of that one ranking; skipping the row keeps
// the reduced set's order, so its ties break as in the set without it.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/cpu_features.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/parallel.h"
#include "core/work_meter.h"
#include "library/ml/detail/distance.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORN_KNN_AVX2 1
#endif

namespace vorn::lib::ml::knn {

using Vec = std::vector<double>;
using Matrix = std::vector<Vec>;
using Labels = std::vector<int64_t>;

namespace {

constexpr double kFar = 1e300;

// Any Int is a label (0 and -1 included), so input that names no class is
// refused rather than answered with a label.
void check_training(const Matrix& points, std::size_t values, const char* what) {
  if (points.empty()) fail("points must not be empty: no training rows");
  if (points.size() != values)
    fail(std::string(what) + " has " + std::to_string(values) + " values for the " + std::to_string(points.size()) +
         " rows of points");
}

void check_k(int64_t k) {
  if (k < 1) fail("k must be at least 1, got " + num::format_int(k));
}

void check_reached(const std::vector<std::size_t>& nb) {
  if (nb.empty()) fail("no row is within reach of the query (every distance 1e300 or more, or NaN)");
}

// Past about 2^20 positions a sort's comparisons miss the cache, past about
// 2^18 rows the tallies of a ranking (a label, a class and its tally a row).
constexpr std::size_t kCachedPositions = std::size_t{1} << 20;
constexpr std::size_t kCachedRows = std::size_t{1} << 18;

// Positions of usable distances in neighbour order, at most `passes` of them;
// in_order, when given, tells whether they are in index order (the
// distances rose along the positions, ties and all).
// Into idx (emptied first; a caller ranking many times keeps its room, so
// that no ranking pays a fresh block's page faults).
void ranked_into(std::vector<std::size_t>& idx, const Vec& dist, uint64_t passes, bool* in_order = nullptr) {
  idx.clear();
  if (in_order != nullptr) *in_order = false;
  if (passes == 0) return;
  // The gather, and the look for a rise that needs no sort (a comparison
  // in order, about 1 ns).
  guard::charge(dist.size(), 2 * guard::kOp);
  for (std::size_t j = 0; j < dist.size(); ++j)
    if (dist[j] < kFar) idx.push_back(j);
  std::size_t rise = 1;
  while (rise < idx.size() && dist[idx[rise - 1]] <= dist[idx[rise]]) ++rise;
  if (rise >= idx.size()) {
    if (passes < idx.size()) idx.resize(static_cast<std::size_t>(passes));
    if (in_order != nullptr) *in_order = true;
    return;
  }
  uint64_t compared = 0;
  auto nearer = [&dist, &compared](std::size_t a, std::size_t b) {
    ++compared;
    return dist[a] < dist[b] || (dist[a] == dist[b] && a < b);
  };
  const bool cached = std::min<uint64_t>(passes, idx.size()) <= kCachedPositions;
  if (passes < idx.size()) {
    const auto cut = static_cast<std::ptrdiff_t>(passes);
    std::partial_sort(idx.begin(), idx.begin() + cut, idx.end(), nearer);
    idx.resize(static_cast<std::size_t>(passes));
  } else {
    std::sort(idx.begin(), idx.end(), nearer);
  }
  // Paid once sorted, by the comparisons made, each reading two distances
  // out of order: about 4 ns up to 2^20 positions (a scan's against the
  // heap's top less), 8 ns at 2 million alone, more under load.
  guard::charge(compared, cached ? guard::kFewOps + guard::kOp : guard::kFormula);
}

std::vector<std::size_t> ranked(const Vec& dist, uint64_t passes, bool* in_order = nullptr) {
  std::vector<std::size_t> idx;
  ranked_into(idx, dist, passes, in_order);
  return idx;
}

// The coordinates the distances of `points` to a point of `len` read.
uint64_t common_coords(const Matrix& points, std::size_t len) {
  uint64_t coords = 0;
  for (const Vec& p : points) coords += std::min(p.size(), len);
  return coords;
}

// Past the last level of cache a point's distance reads at least the line
// it starts on, however few of its coordinates it reads: 25-35 ns a line at
// the stride of points of 48 values read one coordinate each, where the
// prefetch of the next lines does not reach; a share of that for points of
// a shorter stride.
constexpr uint64_t kLineSteps = 40;
constexpr uint64_t kChunkBytes = 16;    // an allocation's header
constexpr uint64_t kStrideBytes = 256;  // past it, a line a point

// A distance: about 3 ns a coordinate (a fused multiply-add called out of
// line) and 3 ns besides; past the cache, no less than its share of a line.
uint64_t distance_steps(const Matrix& points, std::size_t len) {
  uint64_t footprint = 0, cached = 0, streamed = 0;
  for (const Vec& p : points) {
    const uint64_t bytes = p.size() * sizeof(double) + kChunkBytes;
    const uint64_t read = guard::kFewOps * std::min(p.size(), len);
    footprint += bytes;
    cached += guard::kFewOps + read;
    streamed += guard::kFewOps + std::max(read, kLineSteps * std::min(kStrideBytes, bytes) / kStrideBytes);
  }
  return footprint <= (uint64_t{1} << 25) ? cached : streamed;
}

Vec distances_to(const Matrix& points, const Vec& query) {
  guard::charge(distance_steps(points, query.size()));
  Vec out(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) out[i] = euclidean_prefix(points[i], query);
  return out;
}

std::vector<std::size_t> neighbours(const Matrix& points, const Vec& query, int64_t k) {
  if (k < 1) return {};
  return ranked(distances_to(points, query), static_cast<uint64_t>(k));
}

// Majority vote: the label with the most neighbours; among equal counts the
// one whose nearest member comes first. 0 without neighbours.
int64_t majority(const Labels& labels, const std::vector<std::size_t>& nb) {
  if (nb.empty()) return 0;
  // The labels' sort and a search a neighbour: about 2 ns a level.
  guard::charge(nb.size(), 3 * std::bit_width(nb.size()), guard::kOp);
  Labels sorted(nb.size());
  for (std::size_t o = 0; o < nb.size(); ++o) sorted[o] = labels[nb[o]];
  std::sort(sorted.begin(), sorted.end());
  int64_t winner = labels[nb[0]];
  std::ptrdiff_t best = 0;
  for (std::size_t o : nb) {
    const auto range = std::equal_range(sorted.begin(), sorted.end(), labels[o]);
    const std::ptrdiff_t c = range.second - range.first;
    if (c > best) {
      best = c;
      winner = labels[o];
    }
  }
  return winner;
}

int64_t predict_one(const Matrix& points, const Labels& labels, const Vec& query, int64_t k) {
  const std::vector<std::size_t> nb = neighbours(points, query, k);
  check_reached(nb);
  return majority(labels, nb);
}

// knn_predict_batch takes the queries eight at a time against tiles of
// points: each point is read once for the eight, every distance is computed
// as euclidean_prefix computes it (the same chain of fused multiply-adds a
// pair, four lanes a register), and each query keeps its nearest so far as
// the points come in index order, so that the neighbours and their order
// are those of ranked().
constexpr std::size_t kLanes = 8;
constexpr std::size_t kTile = 256;
constexpr uint64_t kBufferedK = 32;  // up to it, a sorted buffer; past it, a heap
constexpr uint64_t kHeapBytes = uint64_t{1} << 26;  // of all workers' heaps together

struct Near {
  double d;
  std::size_t i;
};

// The nearest min(k, n) usable distances offered, by (distance, index).
// Positions come in rising order, so a distance equal to the farthest kept
// one never displaces it: a newcomer enters only below bound().
class Nearest {
 public:
  void reset(uint64_t k) {
    k_ = k;
    kept_.clear();
  }
  double bound() const {
    if (kept_.size() < k_) return kFar;
    return k_ <= kBufferedK ? kept_.back().d : kept_.front().d;
  }
  // Pays as it goes: a shift of the kept ones, or a heap's levels.
  void offer(double d, std::size_t i) {
    if (k_ <= kBufferedK) {
      if (kept_.size() == k_) kept_.pop_back();
      std::size_t at = kept_.size();
      kept_.push_back({d, i});
      while (at > 0 && kept_[at - 1].d > d) {
        kept_[at] = kept_[at - 1];
        --at;
      }
      kept_[at] = {d, i};
      guard::charge(guard::kFewOps + (kept_.size() - at) * guard::kOp);
      return;
    }
    if (kept_.size() == k_) {
      std::pop_heap(kept_.begin(), kept_.end(), before);
      kept_.back() = {d, i};
    } else {
      kept_.push_back({d, i});
    }
    std::push_heap(kept_.begin(), kept_.end(), before);
    guard::charge(2 * std::bit_width(kept_.size()), guard::kFewOps);
  }
  void sorted_into(std::vector<std::size_t>& nb) {
    if (k_ > kBufferedK) {
      guard::charge(kept_.size(), 2 * std::bit_width(kept_.size()), guard::kFewOps);
      std::sort_heap(kept_.begin(), kept_.end(), before);
    }
    nb.clear();
    for (const Near& n : kept_) nb.push_back(n.i);
  }

 private:
  static bool before(const Near& a, const Near& b) { return a.d < b.d || (a.d == b.d && a.i < b.i); }
  uint64_t k_ = 0;
  std::vector<Near> kept_;
};

#ifdef VORN_KNN_AVX2
// The square roots of a point's eight sums, into its column of out.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void put(double* out, std::size_t j, __m256d lo, __m256d hi) {
  alignas(32) double lane[kLanes];
  _mm256_store_pd(lane, _mm256_sqrt_pd(lo));
  _mm256_store_pd(lane + 4, _mm256_sqrt_pd(hi));
  for (std::size_t l = 0; l < kLanes; ++l) out[l * kTile + j] = lane[l];
}

// Distances of points rows[0..count) to the lanes of qt (coordinate-major,
// kLanes a coordinate) over their first m coordinates, into out[lane * kTile + j].
[[gnu::target("avx2,fma")]] void tile_fma(const double* const* rows, std::size_t count, const double* qt,
                                          std::size_t m, double* out) {
  std::size_t j = 0;
  for (; j + 4 <= count; j += 4) {
    const double* p0 = rows[j];
    const double* p1 = rows[j + 1];
    const double* p2 = rows[j + 2];
    const double* p3 = rows[j + 3];
    __m256d a0 = _mm256_setzero_pd(), b0 = a0, a1 = a0, b1 = a0, a2 = a0, b2 = a0, a3 = a0, b3 = a0;
    for (std::size_t i = 0; i < m; ++i) {
      const __m256d lo = _mm256_loadu_pd(qt + i * kLanes);
      const __m256d hi = _mm256_loadu_pd(qt + i * kLanes + 4);
      __m256d x = _mm256_broadcast_sd(p0 + i), d = _mm256_sub_pd(x, lo), e = _mm256_sub_pd(x, hi);
      a0 = _mm256_fmadd_pd(d, d, a0);
      b0 = _mm256_fmadd_pd(e, e, b0);
      x = _mm256_broadcast_sd(p1 + i), d = _mm256_sub_pd(x, lo), e = _mm256_sub_pd(x, hi);
      a1 = _mm256_fmadd_pd(d, d, a1);
      b1 = _mm256_fmadd_pd(e, e, b1);
      x = _mm256_broadcast_sd(p2 + i), d = _mm256_sub_pd(x, lo), e = _mm256_sub_pd(x, hi);
      a2 = _mm256_fmadd_pd(d, d, a2);
      b2 = _mm256_fmadd_pd(e, e, b2);
      x = _mm256_broadcast_sd(p3 + i), d = _mm256_sub_pd(x, lo), e = _mm256_sub_pd(x, hi);
      a3 = _mm256_fmadd_pd(d, d, a3);
      b3 = _mm256_fmadd_pd(e, e, b3);
    }
    put(out, j, a0, b0);
    put(out, j + 1, a1, b1);
    put(out, j + 2, a2, b2);
    put(out, j + 3, a3, b3);
  }
  for (; j < count; ++j) {
    const double* p = rows[j];
    __m256d a = _mm256_setzero_pd(), b = a;
    for (std::size_t i = 0; i < m; ++i) {
      const __m256d x = _mm256_broadcast_sd(p + i);
      const __m256d d = _mm256_sub_pd(x, _mm256_loadu_pd(qt + i * kLanes));
      const __m256d e = _mm256_sub_pd(x, _mm256_loadu_pd(qt + i * kLanes + 4));
      a = _mm256_fmadd_pd(d, d, a);
      b = _mm256_fmadd_pd(e, e, b);
    }
    put(out, j, a, b);
  }
}
#endif

// What every group reads of the points.
struct PointRows {
  std::vector<const double*> rows;
  std::size_t len = 0;       // the first point's length
  bool same_length = true;   // every point's
  uint64_t line = 0;         // a point's read past the last level of cache, shared by a group's lanes
};

PointRows point_rows(const Matrix& points) {
  PointRows r;
  r.len = points[0].size();
  r.rows.reserve(points.size());
  uint64_t footprint = 0;
  for (const Vec& p : points) {
    r.rows.push_back(p.data());
    r.same_length = r.same_length && p.size() == r.len;
    footprint += p.size() * sizeof(double) + kChunkBytes;
  }
  if (footprint > (uint64_t{1} << 25))
    r.line = kLineSteps * std::min(kStrideBytes, r.len * sizeof(double) + kChunkBytes) / kStrideBytes;
  return r;
}

// A group of kLanes queries (the last may be short), and whether its lanes
// share the vector chains: every distance of the group reads the same m.
struct Group {
  std::size_t first = 0, lanes = 0, m = 0;
  bool vector = false;
  Vec qt;  // coordinate-major, kLanes a coordinate
};

Group make_group(const PointRows& pr, const Matrix& queries, std::size_t first, std::size_t last) {
  Group g;
  g.first = first;
  g.lanes = std::min(kLanes, last - first);
  g.m = std::min(pr.len, queries[first].size());
  bool shared = pr.same_length;
  for (std::size_t l = 1; l < g.lanes; ++l) shared = shared && std::min(pr.len, queries[first + l].size()) == g.m;
#ifdef VORN_KNN_AVX2
  g.vector = shared && cpu::has_avx2_fma();
#endif
  if (g.vector) {
    g.qt.assign(g.m * kLanes, 0.0);
    for (std::size_t l = 0; l < g.lanes; ++l)
      for (std::size_t i = 0; i < g.m; ++i) g.qt[i * kLanes + l] = queries[first + l][i];
  }
  return g;
}

// Offers points [j0, j0 + count) to the group's lanes.
void group_tile(const Matrix& points, const PointRows& pr, const Matrix& queries, const Group& g, std::size_t j0,
                std::size_t count, Nearest* nearest, double* tile) {
  if (g.vector) {
    // A lane's distance: 0.15-0.3 ns a coordinate measured, half a step
    // paid; the test against the nearest kept, 1 ns. One coordinate still
    // pays its square root and store: two steps at least.
    guard::charge(count, g.lanes * std::max<uint64_t>(2 * guard::kOp, guard::kOp + g.m / 2) + pr.line);
#ifdef VORN_KNN_AVX2
    tile_fma(pr.rows.data() + j0, count, g.qt.data(), g.m, tile);
#endif
  } else {
    uint64_t coords = 0;
    for (std::size_t l = 0; l < g.lanes; ++l)
      for (std::size_t j = j0; j < j0 + count; ++j) coords += std::min(points[j].size(), queries[g.first + l].size());
    guard::charge(g.lanes * count + coords, guard::kFewOps);
    guard::charge(count, pr.line);
    for (std::size_t l = 0; l < g.lanes; ++l)
      for (std::size_t j = 0; j < count; ++j)
        tile[l * kTile + j] = euclidean_prefix(points[j0 + j], queries[g.first + l]);
  }
  for (std::size_t l = 0; l < g.lanes; ++l) {
    Nearest& near = nearest[l];
    const double* d = tile + l * kTile;
    double bound = near.bound();
    for (std::size_t j = 0; j < count; ++j)
      if (d[j] < bound) {
        near.offer(d[j], j0 + j);
        bound = near.bound();
      }
  }
}

constexpr uint64_t kBlockBytes = uint64_t{1} << 18;  // of points, read by every group in turn
constexpr std::size_t kSpan = 4096;                  // queries a block serves before the next

// Predictions for queries [q0, q1). With a sorted buffer each, kSpan
// queries take a block of points in turn, which then stays in the core's
// cache; with heaps (k past kBufferedK) a group at a time.
void predict_range(const Matrix& points, const PointRows& pr, const Labels& labels, const Matrix& queries,
                   uint64_t k, std::size_t q0, std::size_t q1, Labels& out, std::vector<uint8_t>& unreached) {
  const std::size_t n = points.size();
  const std::size_t block =
      std::max<std::size_t>(kTile, kBlockBytes / (pr.len * sizeof(double) + kChunkBytes) / kTile * kTile);
  const std::size_t span = k <= kBufferedK ? kSpan : kLanes;
  std::vector<Nearest> nearest(std::min(span, q1 - q0) + kLanes);
  std::vector<Group> groups;
  Vec tile(kLanes * kTile);
  std::vector<std::size_t> nb;
  for (std::size_t c0 = q0; c0 < q1; c0 += span) {
    const std::size_t c1 = std::min(q1, c0 + span);
    groups.clear();
    for (std::size_t g = c0; g < c1; g += kLanes) groups.push_back(make_group(pr, queries, g, c1));
    for (std::size_t q = c0; q < c1; ++q) nearest[q - c0].reset(k);
    for (std::size_t b0 = 0; b0 < n; b0 += block) {
      const std::size_t b1 = std::min(n, b0 + block);
      for (const Group& g : groups)
        for (std::size_t j0 = b0; j0 < b1; j0 += kTile)
          group_tile(points, pr, queries, g, j0, std::min(kTile, b1 - j0), nearest.data() + (g.first - c0),
                     tile.data());
    }
    for (std::size_t q = c0; q < c1; ++q) {
      nearest[q - c0].sorted_into(nb);
      unreached[q] = nb.empty();
      out[q] = majority(labels, nb);
    }
  }
}

// Euclidean (L2) distance between two points over their first
// min(len(a), len(b)) coordinates, the distance every function of `ml.knn`
// ranks by; the rest of the longer point is ignored, and no common coordinate
// gives 0.0.
// Returns: the distance, >= 0.
double euclidean_distance_knn(const Vec& a, const Vec& b) { return euclidean_prefix(a, b); }

// Manhattan (L1) distance between two points: the sum of |a[i] - b[i]| over
// the first min(len(a), len(b)) coordinates; no common coordinate gives 0.0.
// Returns: the distance, >= 0.
double manhattan_distance(const Vec& a, const Vec& b) { return manhattan_prefix(a, b); }

// Leave-one-out hits for every k up to `upper`: hits[k] counts the rows i
// whose prediction with k neighbours among the other rows equals labels[i];
// hits[0] is for k < 1 (no neighbours, prediction 0).
std::vector<uint64_t> loo_hits(const Matrix& points, const Labels& labels, uint64_t upper) {
  const std::size_t n = points.size();
  std::vector<uint64_t> hits(static_cast<std::size_t>(upper) + 1, 0);
  // Dense class ids, for the running vote.
  Labels classes(labels);
  std::sort(classes.begin(), classes.end());
  classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  std::vector<std::size_t> cls(n);
  for (std::size_t i = 0; i < n; ++i)
    cls[i] = static_cast<std::size_t>(std::lower_bound(classes.begin(), classes.end(), labels[i]) - classes.begin());
  // Per class: neighbours so far, and the rank of its nearest one.
  struct Tally {
    uint64_t count = 0;
    std::size_t first = 0;
  };
  std::vector<Tally> tally(classes.size());
  Vec dist(n);
  std::vector<std::size_t> nb;
  std::size_t shortest = points[0].size();
  for (const Vec& p : points) shortest = std::min(shortest, p.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The distances, then the running vote: a neighbour's label, class and
    // tally, read out of order (8-25 ns up to 2^18 rows, 40 ns at 2 million),
    // or in index order (3 ns for one class, 6 for labels at random).
    // A row's distance pays its root, a coordinate its fused step (1.25
    // steps measured, 1 to 64 coordinates).
    const std::size_t len = points[i].size();
    const uint64_t coords = len <= shortest ? n * len : common_coords(points, len);
    guard::charge(n * guard::kFewOps + coords + coords / 4);
    for (std::size_t j = 0; j < n; ++j) dist[j] = j == i ? kFar : euclidean_prefix(points[j], points[i]);
    bool in_order = false;
    ranked_into(nb, dist, upper, &in_order);
    const uint64_t vote_steps = in_order            ? guard::kFewOps + 2 * guard::kOp
                                : n <= kCachedRows ? guard::kFormula
                                                   : 3 * guard::kFormula;
    guard::charge(upper, vote_steps);
    hits[0] += labels[i] == 0;
    int64_t winner = 0;
    uint64_t best = 0;
    std::size_t winner_first = 0;
    for (uint64_t k = 1; k <= upper; ++k) {
      if (k <= nb.size()) {
        const std::size_t t = static_cast<std::size_t>(k) - 1;
        Tally& c = tally[cls[nb[t]]];
        if (c.count++ == 0) c.first = t;
        if (c.count > best || (c.count == best && c.first < winner_first)) {
          best = c.count;
          winner = labels[nb[t]];
          winner_first = c.first;
        }
      }
      hits[static_cast<std::size_t>(k)] += winner == labels[i];
    }
    for (std::size_t j : nb) tally[cls[j]].count = 0;
  }
  return hits;
}

}  // namespace

// Euclidean distance from `query` to every row of `points`, each over the
// coordinates the two have in common. No rows answer [].
// Returns: one distance per row of `points`, in row order.
Vec knn_distances(const Matrix& points, const Vec& query) {
  return distances_to(points, query);
}

// Positions of the k smallest values of `distances`, found by repeated
// minimum search: equal distances go to the lower index, and a distance of
// 1e300 or more (infinity included) is never chosen, so the list can be
// shorter than min(k, len(distances)). k = 0 answers []; a negative k is refused.
// Returns: 0-based positions into `distances`, nearest first, without repeats.
std::vector<int64_t> k_nearest_indices(const Vec& distances, int64_t k) {
  if (k < 0) fail("k_nearest_indices: k = " + std::to_string(k) + " must not be negative");
  if (k < 1) return {};
  const std::vector<std::size_t> nb = ranked(distances, static_cast<uint64_t>(k));
  return std::vector<int64_t>(nb.begin(), nb.end());
}

// k-nearest-neighbour classification of one query by majority vote among the
// k rows of `points` nearest to `query` (Euclidean, over common coordinates;
// equal distances go to the lower row; all rows when k exceeds their number).
// A tied vote goes to the class whose member is nearest. A `labels` list of
// another length than `points`, no rows, k < 1, or no row within reach (every
// distance 1e300 or more) is refused with the generic failure: every Int is a
// label, so no answer could say "none".
// Returns: the winning Int class label.
int64_t knn_predict(const Matrix& points, const Labels& labels, const Vec& query, int64_t k) {
  check_training(points, labels.size(), "labels");
  check_k(k);
  return predict_one(points, labels, query, k);
}

// `ml.knn.knn_predict` for each row of `queries` against the same training
// set and k, with the same majority vote and tie rules. No queries answer
// []; otherwise what `ml.knn.knn_predict` refuses (a `labels` list of another
// length than `points`, no rows, k < 1, a query no row is within reach of)
// refuses the whole call.
// Returns: one predicted Int label per row of `queries`, in order.
Labels knn_predict_batch(const Matrix& points, const Labels& labels, const Matrix& queries, int64_t k) {
  if (queries.empty()) return {};
  check_training(points, labels.size(), "labels");
  check_k(k);
  Labels out(queries.size(), 0);
  const uint64_t kk = std::min(static_cast<uint64_t>(k), static_cast<uint64_t>(points.size()));
  const auto groups = static_cast<int64_t>((queries.size() + kLanes - 1) / kLanes);
  int64_t workers = std::min<int64_t>(parallel::physical_cores(), groups);
  if (static_cast<uint64_t>(queries.size()) * points.size() < (uint64_t{1} << 16)) workers = 1;
  if (kk > kBufferedK) {
    const uint64_t heaps = kLanes * kk * sizeof(Near);
    if (heaps > kHeapBytes) {
      // Eight heaps of that many would outgrow a query's distances: one at a time.
      for (std::size_t q = 0; q < queries.size(); ++q) out[q] = predict_one(points, labels, queries[q], k);
      return out;
    }
    while (workers > 1 && static_cast<uint64_t>(workers) * heaps > kHeapBytes) --workers;
  }
  guard::charge(points.size(), guard::kFewOps);
  const PointRows pr = point_rows(points);
  std::vector<uint8_t> unreached(queries.size(), 0);
  // Whole groups to each worker; a query's answer does not depend on which.
  parallel::parallel_for(workers, [&](int64_t w) {
    const parallel::Range r = parallel::chunk_range(w, groups, workers);
    if (r.begin >= r.end) return;
    predict_range(points, pr, labels, queries, kk, static_cast<std::size_t>(r.begin) * kLanes,
                  std::min(queries.size(), static_cast<std::size_t>(r.end) * kLanes), out, unreached);
  });
  for (const uint8_t u : unreached)
    if (u) check_reached({});
  return out;
}

// k-nearest-neighbour classification of one query by inverse-distance vote:
// each of the k nearest rows adds 1 / distance to its label's score (a
// neighbour closer than 1e-15, an exact match included, adds 1e12). The
// highest score wins; a tie goes to the label that appears first among the
// neighbours, nearest first. What `ml.knn.knn_predict` refuses is refused
// here too.
// Returns: the winning Int class label.
int64_t weighted_knn_predict(const Matrix& points, const Labels& labels, const Vec& query, int64_t k) {
  check_training(points, labels.size(), "labels");
  check_k(k);
  const Vec dist = distances_to(points, query);
  const std::vector<std::size_t> nb = ranked(dist, static_cast<uint64_t>(k));
  check_reached(nb);
  Labels classes(nb.size());
  for (std::size_t o = 0; o < nb.size(); ++o) classes[o] = labels[nb[o]];
  std::sort(classes.begin(), classes.end());
  classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  auto slot = [&classes](int64_t l) {
    return static_cast<std::size_t>(std::lower_bound(classes.begin(), classes.end(), l) - classes.begin());
  };
  // Each label's weights summed in neighbour order.
  Vec score(classes.size(), 0.0);
  for (std::size_t j : nb) score[slot(labels[j])] += dist[j] < 1e-15 ? 1e12 : 1.0 / dist[j];
  std::vector<uint8_t> seen(classes.size(), 0);
  double best = -1.0;
  int64_t winner = 0;
  for (std::size_t j : nb) {
    const std::size_t s = slot(labels[j]);
    if (seen[s]) continue;
    seen[s] = 1;
    if (score[s] > best) {
      best = score[s];
      winner = labels[j];
    }
  }
  return winner;
}

// k-nearest-neighbour regression: the plain mean of `targets` over the k rows
// of `points` nearest to `query` (Euclidean, over common coordinates; all
// rows when k exceeds their number). A `targets` list of another length than
// `points`, no rows, k < 1 or no row within reach has no neighbour to average
// and is refused with the generic failure.
// Returns: the mean target of the neighbours.
double knn_regression(const Matrix& points, const Vec& targets, const Vec& query, int64_t k) {
  check_training(points, targets.size(), "targets");
  check_k(k);
  const std::vector<std::size_t> nb = neighbours(points, query, k);
  check_reached(nb);
  double s = 0.0;
  for (std::size_t j : nb) s += targets[j];
  return s / static_cast<double>(nb.size());
}

// Leave-one-out accuracy of `ml.knn.knn_predict` with this k: each row is
// predicted from all the other rows (in their input order) and compared with
// its own label. Fewer than 2 rows answer 0.0 (no row has another to learn
// from). A `labels` list of another length than `points`, or k < 1 (which
// would score every row as predicted label 0), is refused with the generic
// failure.
// Returns: the fraction of rows predicted correctly, in [0, 1].
double leave_one_out_cv(const Matrix& points, const Labels& labels, int64_t k) {
  const std::size_t n = points.size();
  if (labels.size() != n) check_training(points, labels.size(), "labels");
  check_k(k);
  if (n < 2) return 0.0;
  const uint64_t kk = std::min(static_cast<uint64_t>(k), static_cast<uint64_t>(n - 1));
  const std::vector<uint64_t> hits = loo_hits(points, labels, kk);
  return static_cast<double>(hits[static_cast<std::size_t>(kk)]) / static_cast<double>(n);
}

// The k in 1 to min(max_k, rows - 1) with the highest leave-one-out accuracy
// (`ml.knn.leave_one_out_cv`); k = 1 is always tried, even when max_k is 0 or
// there are fewer than 3 rows. A negative max_k is refused. A `labels` list
// of another length than `points` answers 0, which no k can be (the "no k" of
// this function).
// Returns: the best k, the smallest one among equal accuracies.
int64_t optimal_k(const Matrix& points, const Labels& labels, int64_t max_k) {
  if (max_k < 0) fail("optimal_k: max_k = " + std::to_string(max_k) + " must not be negative");
  const std::size_t n = points.size();
  if (labels.size() != n) return 0;
  if (n < 2) return 1;  // every accuracy is 0.0, k = 1 is the first
  int64_t upper = std::min(max_k, static_cast<int64_t>(n - 1));
  if (upper < 2) upper = 1;
  const std::vector<uint64_t> hits = loo_hits(points, labels, static_cast<uint64_t>(upper));
  int64_t best_k = 1;
  double best = -1.0;
  for (int64_t k = 1; k <= upper; ++k) {
    const double acc = static_cast<double>(hits[static_cast<std::size_t>(k)]) / static_cast<double>(n);
    if (acc > best) {
      best = acc;
      best_k = k;
    }
  }
  return best_k;
}

const Module& module() {
  static const Module m{"ml.knn",
                        {
                            fn("euclidean_distance_knn", &euclidean_distance_knn),
                            fn("manhattan_distance", &manhattan_distance),
                            fn("knn_distances", &knn_distances),
                            fn("k_nearest_indices", &k_nearest_indices),
                            fn("knn_predict", &knn_predict),
                            fn("knn_predict_batch", &knn_predict_batch),
                            fn("weighted_knn_predict", &weighted_knn_predict),
                            fn("knn_regression", &knn_regression),
                            fn("leave_one_out_cv", &leave_one_out_cv),
                            fn("optimal_k", &optimal_k),
                        }};
  return m;
}

}  // namespace vorn::lib::ml::knn
