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
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "library/ml/detail/distance.h"

namespace vorn::lib::ml::knn {

using Vec = std::vector<double>;
using Matrix = std::vector<Vec>;
using Labels = std::vector<int64_t>;

namespace {

constexpr double kFar = 1e300;

bool usable(const Matrix& points, std::size_t values) { return !points.empty() && points.size() == values; }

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
  return majority(labels, neighbours(points, query, k));
}

double euclidean_distance_knn(const Vec& a, const Vec& b) { return euclidean_prefix(a, b); }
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
    const std::size_t len = points[i].size();
    guard::charge(n + (len <= shortest ? n * len : common_coords(points, len)), guard::kFewOps);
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

Vec knn_distances(const Matrix& points, const Vec& query) {
  return distances_to(points, query);
}

std::vector<int64_t> k_nearest_indices(const Vec& distances, int64_t k) {
  if (k < 1) return {};
  const std::vector<std::size_t> nb = ranked(distances, static_cast<uint64_t>(k));
  return std::vector<int64_t>(nb.begin(), nb.end());
}

int64_t knn_predict(const Matrix& points, const Labels& labels, const Vec& query, int64_t k) {
  if (!usable(points, labels.size())) return 0;
  return predict_one(points, labels, query, k);
}

Labels knn_predict_batch(const Matrix& points, const Labels& labels, const Matrix& queries, int64_t k) {
  if (!usable(points, labels.size()) || queries.empty()) return {};
  Labels out(queries.size());
  for (std::size_t q = 0; q < queries.size(); ++q) out[q] = predict_one(points, labels, queries[q], k);
  return out;
}

int64_t weighted_knn_predict(const Matrix& points, const Labels& labels, const Vec& query, int64_t k) {
  if (!usable(points, labels.size())) return 0;
  const Vec dist = distances_to(points, query);
  const std::vector<std::size_t> nb = k < 1 ? std::vector<std::size_t>{} : ranked(dist, static_cast<uint64_t>(k));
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

double knn_regression(const Matrix& points, const Vec& targets, const Vec& query, int64_t k) {
  if (!usable(points, targets.size())) return 0.0;
  const std::vector<std::size_t> nb = neighbours(points, query, k);
  if (nb.empty()) return 0.0;
  double s = 0.0;
  for (std::size_t j : nb) s += targets[j];
  return s / static_cast<double>(nb.size());
}

double leave_one_out_cv(const Matrix& points, const Labels& labels, int64_t k) {
  const std::size_t n = points.size();
  if (labels.size() != n || n < 2) return 0.0;
  const uint64_t kk = k < 1 ? 0 : std::min(static_cast<uint64_t>(k), static_cast<uint64_t>(n - 1));
  const std::vector<uint64_t> hits = loo_hits(points, labels, kk);
  return static_cast<double>(hits[static_cast<std::size_t>(kk)]) / static_cast<double>(n);
}

int64_t optimal_k(const Matrix& points, const Labels& labels, int64_t max_k) {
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
