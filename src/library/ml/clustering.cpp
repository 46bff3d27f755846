// Module ml.clustering: Lloyd's k-means with a centroid-shift stopping rule,
// the nearest-centroid rule on its own, and the mean silhouette coefficient.
//
// kmeans draws from streams of its own (library/ml/detail/kmeans_starts.h),
// never from the process-wide random state: equal arguments answer equal
// bits. The dimension is that of data[0]; a row shorter than it is refused
// before anything is drawn, longer rows take part with their first d
// coordinates.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/bind.h"
#include "core/cpu_features.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/ml/detail/distance.h"
#include "library/ml/detail/kmeans_starts.h"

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

// The Lloyd assignment of every row, nearest(data[i], centroids) each:
// sixteen rows at a time where AVX2 and FMA exist, the rows' first d
// coordinates (1 <= d <= kLaneCoords) copied lane by lane, each lane's sum
// the same chain of fused steps in coordinate order, its square root and
// the strict comparisons in centroid order; the rows left over one by one.
constexpr std::size_t kLaneCoords = 128;
constexpr std::size_t kLanes = 16;

#if defined(__x86_64__)
struct Nearest4 {
  __m256d best, bd;
};

// The squared distances of the sixteen lanes to centroid mu, four lanes a
// register.
[[gnu::target("avx2,fma")]] [[gnu::always_inline]] inline void sums16(const double* lanes, std::size_t d,
                                                                      const double* mu, __m256d acc[4]) {
  acc[0] = acc[1] = acc[2] = acc[3] = _mm256_setzero_pd();
  for (std::size_t j = 0; j < d; ++j) {
    const __m256d m = _mm256_broadcast_sd(mu + j);
    const double* x = lanes + kLanes * j;
    for (int q = 0; q < 4; ++q) {
      const __m256d diff = _mm256_sub_pd(_mm256_loadu_pd(x + 4 * q), m);
      acc[q] = _mm256_fmadd_pd(diff, diff, acc[q]);
    }
  }
}

[[gnu::target("avx2,fma")]] [[gnu::always_inline]] inline void take(Nearest4 near[4], const __m256d acc[4],
                                                                    std::size_t c) {
  const __m256d index = _mm256_set1_pd(static_cast<double>(c));
  for (int q = 0; q < 4; ++q) {
    const __m256d dist = _mm256_sqrt_pd(acc[q]);
    if (c == 0) {
      near[q].best = _mm256_setzero_pd();
      near[q].bd = dist;
      continue;
    }
    const __m256d nearer = _mm256_cmp_pd(dist, near[q].bd, _CMP_LT_OQ);
    near[q].bd = _mm256_blendv_pd(near[q].bd, dist, nearer);
    near[q].best = _mm256_blendv_pd(near[q].best, index, nearer);
  }
}

[[gnu::target("avx2,fma")]] void nearest_sixteen(const double* lanes, std::size_t d, const Matrix& centroids,
                                                 int64_t* labels) {
  Nearest4 near[4];
  const std::size_t k = centroids.size();
  std::size_t c = 0;
  // Two centroids' sums at once (eight chains in flight), taken in order.
  for (; c + 2 <= k; c += 2) {
    __m256d a[4], b[4];
    const double* mu_a = centroids[c].data();
    const double* mu_b = centroids[c + 1].data();
    for (int q = 0; q < 4; ++q) a[q] = b[q] = _mm256_setzero_pd();
    for (std::size_t j = 0; j < d; ++j) {
      const __m256d ma = _mm256_broadcast_sd(mu_a + j), mb = _mm256_broadcast_sd(mu_b + j);
      const double* x = lanes + kLanes * j;
      for (int q = 0; q < 4; ++q) {
        const __m256d v = _mm256_loadu_pd(x + 4 * q);
        const __m256d da = _mm256_sub_pd(v, ma), db = _mm256_sub_pd(v, mb);
        a[q] = _mm256_fmadd_pd(da, da, a[q]);
        b[q] = _mm256_fmadd_pd(db, db, b[q]);
      }
    }
    take(near, a, c);
    take(near, b, c + 1);
  }
  if (c < k) {
    __m256d a[4];
    sums16(lanes, d, centroids[c].data(), a);
    take(near, a, c);
  }
  alignas(32) double best[kLanes];
  for (int q = 0; q < 4; ++q) _mm256_store_pd(best + 4 * q, near[q].best);
  for (std::size_t l = 0; l < kLanes; ++l) labels[l] = static_cast<int64_t>(best[l]);
}

// nearest_sixteen on two registers of eight lanes, four centroids' sums at
// once, taken in centroid order.
[[gnu::target("avx512f")]] void nearest_sixteen_512(const double* lanes, std::size_t d, const Matrix& centroids,
                                                    int64_t* labels) {
  __m512d best[2] = {_mm512_setzero_pd(), _mm512_setzero_pd()};
  __m512d bd[2] = {_mm512_setzero_pd(), _mm512_setzero_pd()};
  const std::size_t k = centroids.size();
  for (std::size_t c = 0; c < k; c += 4) {
    const std::size_t group = k - c < 4 ? k - c : 4;
    const double* mu[4];
    for (std::size_t g = 0; g < 4; ++g) mu[g] = centroids[c + (g < group ? g : 0)].data();
    __m512d acc[4][2];
    for (std::size_t g = 0; g < 4; ++g) acc[g][0] = acc[g][1] = _mm512_setzero_pd();
    for (std::size_t j = 0; j < d; ++j) {
      const __m512d lo = _mm512_loadu_pd(lanes + kLanes * j), hi = _mm512_loadu_pd(lanes + kLanes * j + 8);
      for (std::size_t g = 0; g < 4; ++g) {
        const __m512d m = _mm512_set1_pd(mu[g][j]);
        const __m512d dl = _mm512_sub_pd(lo, m), dh = _mm512_sub_pd(hi, m);
        acc[g][0] = _mm512_fmadd_pd(dl, dl, acc[g][0]);
        acc[g][1] = _mm512_fmadd_pd(dh, dh, acc[g][1]);
      }
    }
    for (std::size_t g = 0; g < group; ++g) {
      const __m512d index = _mm512_set1_pd(static_cast<double>(c + g));
      for (int h = 0; h < 2; ++h) {
        const __m512d dist = _mm512_mask_sqrt_pd(_mm512_setzero_pd(), 0xFF, acc[g][h]);
        if (c + g == 0) {
          bd[h] = dist;
          continue;
        }
        const __mmask8 nearer = _mm512_cmp_pd_mask(dist, bd[h], _CMP_LT_OQ);
        bd[h] = _mm512_mask_blend_pd(nearer, bd[h], dist);
        best[h] = _mm512_mask_blend_pd(nearer, best[h], index);
      }
    }
  }
  alignas(64) double out[kLanes];
  _mm512_store_pd(out, best[0]);
  _mm512_store_pd(out + 8, best[1]);
  for (std::size_t l = 0; l < kLanes; ++l) labels[l] = static_cast<int64_t>(out[l]);
}

// The sixteen lanes' distances to their own centroids (mu[l] for lane l),
// each euclidean_prefix's chain and square root.
[[gnu::target("avx2,fma")]] void own_distances(const double* lanes, std::size_t d, const double* const* mu,
                                               double* out) {
  __m256d acc[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
  for (std::size_t j = 0; j < d; ++j) {
    const double* x = lanes + kLanes * j;
    for (int q = 0; q < 4; ++q) {
      const __m256d m = _mm256_set_pd(mu[4 * q + 3][j], mu[4 * q + 2][j], mu[4 * q + 1][j], mu[4 * q][j]);
      const __m256d diff = _mm256_sub_pd(_mm256_loadu_pd(x + 4 * q), m);
      acc[q] = _mm256_fmadd_pd(diff, diff, acc[q]);
    }
  }
  for (int q = 0; q < 4; ++q) _mm256_storeu_pd(out + 4 * q, _mm256_sqrt_pd(acc[q]));
}

// next[labels[i]][j] = next[labels[i]][j] + data[i][j] for j < d, the rows
// in order, four coordinates at a time.
[[gnu::target("avx2")]] void add_rows_avx2(const Matrix& data, std::size_t d, Matrix& next,
                                           const std::vector<int64_t>& labels, std::vector<std::size_t>& counts) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto c = static_cast<std::size_t>(labels[i]);
    ++counts[c];
    double* __restrict y = next[c].data();
    const double* __restrict x = data[i].data();
    for (std::size_t j = 0; j < d; ++j) y[j] = y[j] + x[j];
  }
}
#endif

// The rows' first d coordinates in blocks of kLanes rows, coordinate by
// coordinate (block b, coordinate j, lane l at (b * d + j) * kLanes + l),
// made by the first assignment (within its paid pass) when the vector
// kernel runs and the copy holds at most kCopyValues (64 MB); otherwise
// each pass copies a block as it comes.
constexpr uint64_t kCopyValues = uint64_t{1} << 23;

class LaneBlocks {
 public:
  LaneBlocks(const Matrix& data, std::size_t d) : data_(data), d_(d) {
#if defined(__x86_64__)
    vector_ = d >= 1 && d <= kLaneCoords && cpu::has_avx2_fma();
    wide_ = vector_ && cpu::has_avx512bw();
#endif
  }

  // nearest(data[i], centroids) into labels[i] for every row.
  void assign(const Matrix& centroids, std::vector<int64_t>& labels) {
    const std::size_t n = data_.size();
    std::size_t i = 0;
#if defined(__x86_64__)
    if (vector_ && !copied_) {
      copied_ = true;
      const std::size_t blocks = n / kLanes;
      if (blocks > 0 && guard::saturating_product(blocks * kLanes, d_) <= kCopyValues) {
        copy_.resize(blocks * kLanes * d_);
        for (std::size_t b = 0; b < blocks; ++b) fill(b, copy_.data() + b * kLanes * d_);
      }
    }
    if (vector_ && !centroids.empty()) {
      alignas(32) double lanes[kLanes * kLaneCoords];
      for (; i + kLanes <= n; i += kLanes) {
        const std::size_t b = i / kLanes;
        const double* block = copy_.empty() ? lanes : copy_.data() + b * kLanes * d_;
        if (copy_.empty()) fill(b, lanes);
        if (wide_)
          nearest_sixteen_512(block, d_, centroids, labels.data() + i);
        else
          nearest_sixteen(block, d_, centroids, labels.data() + i);
      }
    }
#endif
    for (; i < n; ++i) labels[i] = nearest(data_[i], centroids);
  }

  // The sum of fma(dist, dist, acc) over the rows in order, dist the
  // distance of row i to centroids[labels[i]].
  double inertia(const Matrix& centroids, const std::vector<int64_t>& labels) const {
    const std::size_t n = data_.size();
    double acc = 0.0;
    std::size_t i = 0;
#if defined(__x86_64__)
    if (vector_) {
      alignas(32) double lanes[kLanes * kLaneCoords];
      double dist[kLanes];
      const double* mu[kLanes];
      for (; i + kLanes <= n; i += kLanes) {
        const std::size_t b = i / kLanes;
        const double* block = copy_.empty() ? lanes : copy_.data() + b * kLanes * d_;
        if (copy_.empty()) fill(b, lanes);
        for (std::size_t l = 0; l < kLanes; ++l) mu[l] = centroids[static_cast<std::size_t>(labels[i + l])].data();
        own_distances(block, d_, mu, dist);
        for (std::size_t l = 0; l < kLanes; ++l) acc = rt::fma(dist[l], dist[l], acc);
      }
    }
#endif
    for (; i < n; ++i) {
      const double dd = euclidean_prefix(data_[i], centroids[static_cast<std::size_t>(labels[i])]);
      acc = rt::fma(dd, dd, acc);
    }
    return acc;
  }

  // next[c] += the first d coordinates of each row labelled c, rows in order.
  void add_rows(Matrix& next, const std::vector<int64_t>& labels, std::vector<std::size_t>& counts) const {
    const std::size_t n = data_.size();
#if defined(__x86_64__)
    if (vector_) {
      add_rows_avx2(data_, d_, next, labels, counts);
      return;
    }
#endif
    for (std::size_t i = 0; i < n; ++i) {
      const auto c = static_cast<std::size_t>(labels[i]);
      ++counts[c];
      for (std::size_t j = 0; j < d_; ++j) next[c][j] += data_[i][j];
    }
  }

 private:
  void fill(std::size_t b, double* out) const {
    for (std::size_t l = 0; l < kLanes; ++l) {
      const double* row = data_[b * kLanes + l].data();
      for (std::size_t j = 0; j < d_; ++j) out[kLanes * j + l] = row[j];
    }
  }

  const Matrix& data_;
  std::size_t d_;
  bool vector_ = false;
  bool wide_ = false;  // AVX-512 for the assignment
  bool copied_ = false;
  std::vector<double> copy_;
};

}  // namespace

// Euclidean distance between a and b over their first min(len(a), len(b)) coordinates: the longer
// point's extra coordinates are ignored, and no common coordinate gives 0.0.
// Returns: sqrt of the sum of (a[i] - b[i])^2.
double euclidean_distance(const Vec& a, const Vec& b) { return euclidean_prefix(a, b); }

// Lloyd's k-means of the rows of `data` (one point per row, dimension len(data[0]); a shorter row is
// refused with the generic failure, longer rows use their first coordinates), best of 10 starts. Each
// start seeds by greedy k-means++ (2 + trunc(ln k) candidates a centre, the one that lowers the sum of
// squared distances most) on a fixed stream of its own, so equal arguments answer the same bits in
// every process; a cluster left empty restarts at a data point drawn from the same stream. A start
// stops when no centroid moves by tol or more (default 1e-6) or after max_iter passes (default 100).
// The start of least inertia is answered (ties: the first), its clusters named in the order their
// first row comes (those without rows last). On well-separated data it finds the partition
// scikit-learn's KMeans (k-means++, n_init 10) finds, within 1% of its inertia. max_iter 0 answers the
// best start unmoved with every label 0. No rows answer the empty result; a k below 1 is refused
// (there is no cluster to name).
// Returns: a KMeansResult: centroids (k rows of d values), labels (the 0-based cluster of each row, as
// assigned in the last pass), inertia (sum of squared distances of the rows to their labelled
// centroids) and n_iter (the answered start's passes; max_iter when a pass changed nothing short of
// tol).
KMeansResult kmeans(const Matrix& data, int64_t k, int64_t max_iter, double tol) {
  if (k < 1) fail("kmeans: k = " + std::to_string(k) + " must be at least 1");
  KMeansResult best;
  const std::size_t n = data.size();
  if (n == 0) return best;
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
  // Two starts' centroids and sums (the best and the running one), and the
  // seeding's three distance lists.
  guard::check_allocation(guard::saturating_product(kc, 2 * d + 4), sizeof(double));
  guard::check_allocation(guard::saturating_product(n, 3), sizeof(double));
  const auto k_size = static_cast<std::size_t>(kc);

  // Assignment (n x k distances of d coordinates, each with its square
  // root), the update and the shift; per cluster a fresh list, and for one
  // left empty a draw (a Philox block) and a copy: 50 to 60 ns a cluster
  // measured where most are empty (k far above n).
  const uint64_t distances = guard::saturating_product(n, kc);
  const uint64_t assignment =
      d >= 1 && d <= kLaneCoords
          ? guard::saturating_product(distances, kmeans_starts::lane_assignment_sixteenths(d)) / 16
          : guard::saturating_product(distances, kmeans_starts::assignment_steps(d));
  // Each row's label written and read back beside its distances: about 1.3
  // ns a row a pass, what a pass over few clusters and coordinates weighs.
  const uint64_t pass_cost = assignment + guard::saturating_product(n, d + guard::kFewOps + 3) +
                             guard::saturating_product(kc, d + 2 * guard::kElementary) + 128;
  std::vector<std::size_t> counts;
  LaneBlocks blocks(data, d);
  for (uint64_t s = 0; s < kmeans_starts::kStarts; ++s) {
    kmeans_starts::Stream stream(s);
    KMeansResult r;
    r.labels.assign(n, 0);
    r.centroids.reserve(k_size);
    for (std::size_t p : kmeans_starts::seed(data, d, k_size, stream)) r.centroids.push_back(head(data[p], d));
    for ([[maybe_unused]] int64_t it : guard::passes(max_iter, pass_cost)) {
      blocks.assign(r.centroids, r.labels);
      Matrix next(k_size, Vec(d, 0.0));
      counts.assign(k_size, 0);
      blocks.add_rows(next, r.labels, counts);
      bool unchanged = true;
      for (std::size_t c = 0; c < k_size; ++c) {
        if (counts[c] == 0) {
          next[c] = head(data[stream.index_below(n)], d);
          unchanged = false;
        } else {
          const auto cnt = static_cast<double>(counts[c]);
          for (double& v : next[c]) v /= cnt;
        }
      }
      double shift = 0.0;
      for (std::size_t c = 0; c < k_size; ++c) {
        const double sh = euclidean_prefix(r.centroids[c], next[c]);
        if (sh > shift) shift = sh;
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
    guard::charge(n, kmeans_starts::assignment_steps(d));
    r.inertia = blocks.inertia(r.centroids, r.labels);
    if (s == 0 || r.inertia < best.inertia) best = std::move(r);
  }

  const std::vector<std::size_t> rename = kmeans_starts::first_seen_order(best.labels, k_size);
  Matrix named(k_size);
  for (std::size_t c = 0; c < k_size; ++c) named[rename[c]] = std::move(best.centroids[c]);
  best.centroids = std::move(named);
  for (int64_t& l : best.labels) l = static_cast<int64_t>(rename[static_cast<std::size_t>(l)]);
  return best;
}

// Mean silhouette coefficient of a clustering: for each point (b - a) / max(a, b), with a its mean
// distance to the rest of its own cluster and b the smallest mean distance to another cluster,
// averaged over all points (Euclidean distances). A point alone in its cluster scores 1 when another
// cluster exists. Labels are non-negative integers, one per row (a negative label is refused with the
// generic failure). Every label 0 answers 0.0 (a single cluster under another label scores -1.0);
// a labels list of another length than data, and fewer than 2 points, are refused.
// Returns: the mean coefficient, in [-1, 1] (higher is better separated).
double silhouette_score(const Matrix& data, const std::vector<int64_t>& labels) {
  const std::size_t n = data.size();
  if (n != labels.size())
    fail("silhouette_score: labels has " + std::to_string(labels.size()) + " values, data has " + std::to_string(n) +
         " rows");
  if (n < 2) fail("silhouette_score: data has " + std::to_string(n) + " rows, a silhouette needs at least 2");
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
