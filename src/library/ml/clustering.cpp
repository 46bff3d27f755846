// Module ml.clustering: Lloyd's k-means with a centroid-shift stopping rule,
// the nearest-centroid rule on its own, and the mean silhouette coefficient.
//
// kmeans draws from the process-wide random state: one uniform per initial
// centroid, in centroid order (probing for a distinct start draws nothing),
// and one per cluster emptied in a pass, in cluster order. It never reseeds.
// The dimension is that of data[0]; a row shorter than it is refused before
// anything is drawn, longer rows take part with their first d coordinates.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/random_state.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/ml/detail/distance.h"

namespace vorn::lib::ml::clustering {

using Vec = std::vector<double>;
using Matrix = std::vector<Vec>;

struct KMeansResult {
  Matrix centroids;
  std::vector<int64_t> labels;
  double inertia = 0.0;
  int64_t n_iter = 0;
};
VORN_RECORD(KMeansResult, centroids, labels, inertia, n_iter)

namespace {

constexpr int kProbeSteps = 10;

// The index of the nearest centroid: the distance to centroid 0 first, a
// later one only when strictly nearer (so a NaN distance to centroid 0
// keeps 0).
int64_t nearest(const Vec& point, const Matrix& centroids) {
  if (centroids.empty()) return 0;
  int64_t best = 0;
  double bd = euclidean_prefix(point, centroids[0]);
  for (std::size_t c = 1; c < centroids.size(); ++c) {
    const double dd = euclidean_prefix(point, centroids[c]);
    if (dd < bd) {
      best = static_cast<int64_t>(c);
      bd = dd;
    }
  }
  return best;
}

// Index of the centroid nearest to `point` by Euclidean distance (over the coordinates the two share);
// on a tie the earlier centroid wins. Cluster 0 is a real cluster, so no centroids, or an undefined
// (NaN) distance to the centroid that would win, is refused with the generic failure.
// Returns: the 0-based index into `centroids`.
int64_t assign_cluster(const Vec& point, const Matrix& centroids) {
  if (centroids.empty()) fail("no centroids to assign to");
  const int64_t c = nearest(point, centroids);
  if (std::isnan(euclidean_prefix(point, centroids[static_cast<std::size_t>(c)])))
    fail("the point's distance to the nearest centroid is undefined (NaN)");
  return c;
}

Vec head(const Vec& row, std::size_t d) { return Vec(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(d)); }

}  // namespace

// Euclidean distance between a and b over their first min(len(a), len(b)) coordinates: the longer
// point's extra coordinates are ignored, and no common coordinate gives 0.0.
// Returns: sqrt of the sum of (a[i] - b[i])^2.
double euclidean_distance(const Vec& a, const Vec& b) { return euclidean_prefix(a, b); }

// Lloyd's k-means of the rows of `data` (one point per row, dimension len(data[0]); a shorter row is
// refused with the generic failure, longer rows use their first coordinates) from a random start: k
// data points (distinct while unchosen ones are found) drawn from the worker process's random stream,
// which no argument or seed reaches, so results vary from call to call (a fresh worker repeats the
// same sequence). A cluster left empty restarts at a random data point from the same stream. It stops
// when no centroid moves by tol or more (default 1e-6) or after max_iter passes (default 100);
// max_iter 0 answers the start with every label 0. No rows or k < 1 answer the empty result.
// Returns: a KMeansResult: centroids (k rows of d values), labels (the 0-based cluster of each row, as
// assigned in the last pass), inertia (sum of squared distances of the rows to their labelled
// centroids) and n_iter (passes made; max_iter when a pass changed nothing short of tol).
KMeansResult kmeans(const Matrix& data, int64_t k, int64_t max_iter, double tol) {
  KMeansResult r;
  const std::size_t n = data.size();
  if (n == 0 || k < 1) return r;
  const std::size_t d = data[0].size();
  for (const Vec& row : data)
    if (row.size() < d) fail("kmeans: a row is shorter than data[0]");
  const auto kc = static_cast<uint64_t>(k);
  // The least text of the record (its tag 12 bytes): k rows of d values, n
  // labels, the inertia and n_iter.
  const uint64_t centroids = guard::least_list_text(kc, guard::least_list_text(d, guard::kLeastFloatText));
  const uint64_t labels = guard::least_list_text(n, guard::kLeastIntText);
  const uint64_t fields =
      guard::saturating_sum(guard::saturating_sum(centroids, labels), guard::kLeastFloatText + guard::kLeastIntText);
  guard::check_result_text(guard::least_record_text(12, 4, fields));
  guard::check_allocation(guard::saturating_product(kc, d + 4), sizeof(double));
  // Per centroid its probes, a draw and a fresh list, and its d coordinates.
  guard::charge(kc, kProbeSteps + guard::kElementary + d);
  const auto nn = static_cast<int64_t>(n);

  r.labels.assign(n, 0);
  r.centroids.reserve(static_cast<std::size_t>(kc));
  std::vector<uint8_t> chosen(n, 0);
  guard::PaidPasses placed(kProbeSteps + guard::kElementary + d);  // each centroid reports as it is placed
  for (uint64_t c = 0; c < kc; ++c, placed.pass()) {
    auto p = static_cast<std::size_t>(random::random_index_below(nn));
    for (int step = 0; step < kProbeSteps && chosen[p]; ++step) p = (p + 1) % n;
    chosen[p] = 1;
    r.centroids.push_back(head(data[p], d));
  }

  // Assignment (n x k distances of d coordinates), update and shift.
  const uint64_t pass_cost = guard::saturating_product(guard::saturating_product(n, kc), guard::kFewOps * d + 8) +
                             guard::saturating_product(kc, d + guard::kElementary) + n + 128;
  std::vector<std::size_t> counts;
  for ([[maybe_unused]] int64_t it : guard::passes(max_iter, pass_cost)) {
    for (std::size_t i = 0; i < n; ++i) r.labels[i] = nearest(data[i], r.centroids);
    Matrix next(static_cast<std::size_t>(kc), Vec(d, 0.0));
    counts.assign(static_cast<std::size_t>(kc), 0);
    for (std::size_t i = 0; i < n; ++i) {
      const auto c = static_cast<std::size_t>(r.labels[i]);
      ++counts[c];
      for (std::size_t j = 0; j < d; ++j) next[c][j] += data[i][j];
    }
    bool unchanged = true;
    for (std::size_t c = 0; c < kc; ++c) {
      if (counts[c] == 0) {
        next[c] = head(data[static_cast<std::size_t>(random::random_index_below(nn))], d);
        unchanged = false;
      } else {
        const auto cnt = static_cast<double>(counts[c]);
        for (double& v : next[c]) v /= cnt;
      }
    }
    double shift = 0.0;
    for (std::size_t c = 0; c < kc; ++c) {
      const double s = euclidean_prefix(r.centroids[c], next[c]);
      if (s > shift) shift = s;
      if (unchanged && d != 0 && std::memcmp(r.centroids[c].data(), next[c].data(), d * sizeof(double)) != 0)
        unchanged = false;
    }
    r.centroids = std::move(next);
    ++r.n_iter;
    if (tol > shift) break;
    // A pass that drew nothing and left every centroid as it was, bit for
    // bit, is repeated by every later pass (same labels, same centroids,
    // same shift, no stop): they would only count up to max_iter.
    if (unchanged) {
      r.n_iter = max_iter;
      break;
    }
  }

  double acc = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dd = euclidean_prefix(data[i], r.centroids[static_cast<std::size_t>(r.labels[i])]);
    acc = rt::fma(dd, dd, acc);
  }
  r.inertia = acc;
  return r;
}

// Mean silhouette coefficient of a clustering: for each point (b - a) / max(a, b), with a its mean
// distance to the rest of its own cluster and b the smallest mean distance to another cluster,
// averaged over all points (Euclidean distances). A point alone in its cluster scores 1 when another
// cluster exists. Labels are non-negative integers, one per row (a negative label is refused with the
// generic failure); a length mismatch, fewer than 2 points, or every label 0 answers 0.0 (a single
// cluster under another label scores -1.0).
// Returns: the mean coefficient, in [-1, 1] (higher is better separated).
double silhouette_score(const Matrix& data, const std::vector<int64_t>& labels) {
  const std::size_t n = data.size();
  if (n != labels.size() || n < 2) return 0.0;
  int64_t largest = 0;
  for (int64_t l : labels) largest = std::max(largest, l);
  if (largest < 1) return 0.0;
  for (int64_t l : labels)
    if (l < 0) fail("silhouette_score: negative label");
  // The points grouped by label, ascending, each group in point order: a
  // cluster's distances are then summed in the order a scan over all points
  // would add them, one cluster after another, with no scattered writes.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return labels[x] < labels[y]; });
  // start[c] .. start[c + 1]: the positions in order of the c-th present label.
  std::vector<std::size_t> start;
  std::vector<std::size_t> slot(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (k == 0 || labels[order[k]] != labels[order[k - 1]]) start.push_back(k);
    slot[order[k]] = start.size() - 1;
  }
  const std::size_t kp = start.size();
  start.push_back(n);
  Matrix grouped;
  grouped.reserve(n);
  for (std::size_t k = 0; k < n; ++k) grouped.push_back(data[order[k]]);
  // A cluster whose size differs from the one before ends its scan where
  // the last one did not: its exit is mispredicted, about 7 ns.
  std::size_t size_changes = 0;
  for (std::size_t c = 1; c < kp; ++c)
    if (start[c + 1] - start[c] != start[c] - start[c - 1]) ++size_changes;
  // Each point's coefficient on its own (on the pool), then their sum in
  // point order.
  std::vector<double> terms(n);
  const auto point_term = [&](std::size_t i) {
    // n distances of up to len(data[i]) coordinates, each with its square
    // root, then the kp means. Measured with the fused steps one instruction
    // each: 2.2 to 2.5 ns a distance of one coordinate (2.9 past 2^19 rows,
    // which leave the nearer caches) and about 0.4 ns a coordinate more up
    // to 16, while the next distances' chains overlap its own; past 16 a
    // coordinate waits for the last one's sum, about 0.9 ns (at 64 and 256
    // coordinates).
    const std::size_t d = data[i].size();
    const uint64_t per_distance = guard::kFewOps + (n > (std::size_t{1} << 19) ? guard::kOp : 0) +
                                  d * guard::kOp + (d > 16 ? (d - 16) * guard::kOp : 0);
    guard::charge(guard::saturating_product(n, per_distance) + guard::kFewOps * kp +
                  guard::kFormula * size_changes);
    const Vec& point = data[i];
    double a = 0.0;
    double b = 1e300;
    for (std::size_t c = 0; c < kp; ++c) {
      double sum = 0.0;
      for (std::size_t k = start[c]; k < start[c + 1]; ++k)
        if (order[k] != i) sum += euclidean_prefix(point, grouped[k]);
      const auto count = static_cast<double>(start[c + 1] - start[c]);
      if (c == slot[i]) {
        a = count > 1.0 ? sum / (count - 1.0) : 0.0;
      } else {
        const double v = sum / count;
        if (v < b) b = v;
      }
    }
    if (b > 1e299) b = 0.0;
    const double m = rt::max(a, b);
    terms[i] = m > 1e-15 ? (b - a) / m : 0.0;
  };
  const auto points = static_cast<int64_t>(n);
  const int64_t workers = n < 256 ? 1 : std::min<int64_t>(parallel::physical_cores(), points);
  parallel::parallel_for(workers, [&](int64_t w) {
    const parallel::Range r = parallel::chunk_range(w, points, workers);
    for (int64_t i = r.begin; i < r.end; ++i) point_term(static_cast<std::size_t>(i));
  });
  double total = 0.0;
  for (double t : terms) total += t;
  return total / static_cast<double>(n);
}

const Module& module() {
  static const Module m{"ml.clustering",
                        {
                            fn("euclidean_distance", &euclidean_distance),
                            fn("assign_cluster", &assign_cluster),
                            fn("kmeans", &kmeans, int64_t{100}, 1e-6),
                            fn("silhouette_score", &silhouette_score),
                        }};
  return m;
}

}  // namespace vorn::lib::ml::clustering
