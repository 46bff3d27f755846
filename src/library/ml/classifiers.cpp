// Module ml.classifiers: point distances, cosine similarity, the logistic
// sigmoid, a clamped softmax, a k-nearest-neighbour vote over Float64 labels
// and a label-only k-means.
//
// knn_predict selects its neighbours by a partial selection sort whose swaps
// reorder the candidates, so among equal distances the first in the current
// (swapped) order wins; ml.knn breaks the same ties by the lowest row index.
// The two rules give different answers on the same data and stay apart.
//
// kmeans_cluster draws from streams of its own (library/ml/detail/
// kmeans_starts.h), never from the process-wide random state: equal
// arguments answer equal labels.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/ml/detail/distance.h"
#include "library/ml/detail/kmeans_starts.h"

namespace vorn::lib::ml::classifiers {

using Vec = std::vector<double>;
using Matrix = std::vector<Vec>;

namespace {

constexpr double kSameLabel = 1e-9;

// Manhattan (L1) distance between two points: the sum of |a[i] - b[i]| over
// the first min(len(a), len(b)) coordinates; the rest of the longer point is
// ignored, and no common coordinate gives 0.0.
// Returns: the distance, >= 0.
double manhattan_distance(const Vec& a, const Vec& b) { return manhattan_prefix(a, b); }

}  // namespace

// Euclidean (L2) distance between two points over their first
// min(len(a), len(b)) coordinates; the rest of the longer point is ignored,
// and no common coordinate gives 0.0.
// Returns: the distance, >= 0.
double euclidean_distance(const Vec& a, const Vec& b) { return euclidean_prefix(a, b); }

// Cosine of the angle between two vectors, dot(a, b) / (|a| |b|), over their
// first min(len(a), len(b)) elements. An all-zero vector or no common element
// answers 0.0 instead of dividing by zero.
// Returns: the similarity, in [-1, 1] (0.0 for the degenerate cases).
double cosine_similarity(const Vec& a, const Vec& b) {
  const std::size_t m = a.size() < b.size() ? a.size() : b.size();
  double dot = 0.0, na = 0.0, nb = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    dot = rt::fma(a[i], b[i], dot);
    na = rt::fma(a[i], a[i], na);
    nb = rt::fma(b[i], b[i], nb);
  }
  const double denom = std::sqrt(na) * std::sqrt(nb);
  // A NaN denominator divides too.
  return denom != 0.0 ? dot / denom : 0.0;
}

// Logistic sigmoid 1 / (1 + exp(-x)) with the runtime's exp, exactly 1.0 for x >= 500 (its nearest
// double). At and below -500, past which 1 + exp(-x) is exp(-x) alone and the runtime's exp leaves
// its range (0 below -708.7), it is exp(x) / (1 + exp(x)) with the C library's exp: e^x to the last
// bit, subnormal below about -708.4 and 0.0 only below about -745.1, where the true value rounds to
// it.
// Returns: the sigmoid of x, in [0, 1].
double logistic_sigmoid(double x) {
  if (x <= -500.0) {
    const double e = std::exp(x);
    return e / (1.0 + e);
  }
  if (x >= 500.0) return 1.0;
  return 1.0 / (1.0 + rt::exp(-x));
}

// Softmax of a list, computed after subtracting the largest value so that
// large inputs do not overflow ([1000, 1000] gives [0.5, 0.5]); each shifted
// value is clamped to [-709.44, 709.44] before exp. An empty list answers [].
// Returns: the weights exp(v[i] - max) / sum, in input order, summing to 1.
Vec softmax(const Vec& values) {
  if (values.empty()) return {};
  double top = values[0];
  for (double v : values)
    if (v > top) top = v;
  Vec e(values.size());
  double s = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    e[i] = rt::exp(rt::max(rt::min(values[i] - top, 709.437), -709.436139303));
    s += e[i];
  }
  if (s > 0.0)
    for (double& v : e) v /= s;
  return e;
}

// k-nearest-neighbour classification of one query by majority vote: the k
// rows of `points` nearest to `query` by Euclidean distance (over common
// coordinates; all rows when k exceeds their number) vote with their Float64
// `labels`, labels within 1e-9 counting as one class. A tied vote goes to the
// class whose member is nearest. Mismatched lengths of `points` and `labels`,
// an empty training set or k < 1 is refused with the generic failure: 0.0 is
// a label like any other, so answering it would name a class nobody voted for.
// Returns: the winning label.
double knn_predict(const Matrix& points, const Vec& labels, const Vec& query, int64_t k) {
  const std::size_t n = points.size();
  if (n == 0) fail("points must not be empty: no training rows");
  if (n != labels.size()) {
    fail("labels and points differ in length: labels has " + num::format_int(static_cast<int64_t>(labels.size())) +
         " values, points " + num::format_int(static_cast<int64_t>(n)) + " rows");
  }
  if (k < 1) fail("k must be at least 1, got " + num::format_int(k));
  const std::size_t kk = static_cast<uint64_t>(k) < n ? static_cast<std::size_t>(k) : n;
  // n distances, kk selection passes over n, the kk x kk vote.
  uint64_t coords = 0;
  for (const Vec& p : points) coords += p.size() < query.size() ? p.size() : query.size();
  guard::charge(guard::saturating_product(coords, guard::kFewOps) + guard::saturating_product(n, kk + 8) +
                guard::saturating_product(kk, 2 * kk));
  std::vector<std::pair<double, std::size_t>> dist(n);
  for (std::size_t i = 0; i < n; ++i) dist[i] = {euclidean_prefix(points[i], query), i};
  for (std::size_t p = 0; p < kk; ++p) {
    std::size_t q = p;
    for (std::size_t r = p + 1; r < n; ++r)
      if (dist[q].first > dist[r].first) q = r;
    std::swap(dist[p], dist[q]);
  }
  Vec nl(kk);
  for (std::size_t p = 0; p < kk; ++p) nl[p] = labels[dist[p].second];
  double best = nl[0];
  std::size_t best_count = 0;
  for (std::size_t p = 0; p < kk; ++p) {
    std::size_t c = 0;
    for (std::size_t q = 0; q < kk; ++q)
      if (std::fabs(nl[p] - nl[q]) < kSameLabel) ++c;
    if (c > best_count) {
      best = nl[p];
      best_count = c;
    }
  }
  return best;
}

// k-means clustering (Lloyd's iterations) returning only each point's cluster, best of 10 starts.
// Each start seeds by greedy k-means++ (2 + trunc(ln k) candidates a centre, the one that lowers the
// sum of squared distances most) on a fixed stream of its own, so equal arguments answer the same
// labels in every process; an emptied cluster is refilled by a data point drawn from the same stream.
// A start stops after `max_iter` passes or at the first pass that changes no label; the start whose
// points lie nearest their centroids (least sum of squared distances; ties: the first) is answered,
// its clusters named in the order their first point comes. On well-separated data it finds the
// partition scikit-learn's KMeans (k-means++, n_init 10) finds. All rows must have the length of the
// first (else the generic failure); no rows answer [], a k below 1 is refused (there is no cluster
// to name), and max_iter <= 0 answers all zeros.
// Returns: one cluster index in [0, k) per row of `data`, in row order.
std::vector<int64_t> kmeans_cluster(const Matrix& data, int64_t k, int64_t max_iter) {
  if (k < 1) fail("kmeans_cluster: k = " + std::to_string(k) + " must be at least 1");
  const std::size_t n = data.size();
  if (n == 0) return {};
  const std::size_t d = data[0].size();
  for (std::size_t r = 1; r < n; ++r)
    if (data[r].size() != d) fail("kmeans_cluster: all points must share the same dimensionality");
  const auto kc = static_cast<uint64_t>(k);
  guard::check_allocation(kc, sizeof(std::size_t));
  guard::check_allocation(guard::saturating_product(kc, d), sizeof(double));
  guard::check_allocation(guard::saturating_product(n, 3), sizeof(double));
  const auto k_size = static_cast<std::size_t>(kc);
  // n x k distances of d coordinates, each with its square root, then the
  // update and the refills (a draw, a Philox block, and a copy each).
  const uint64_t pass_cost =
      guard::saturating_product(guard::saturating_product(n, kc), kmeans_starts::assignment_steps(d)) +
      guard::saturating_product(n, d + guard::kFormula) + guard::saturating_product(kc, d + guard::kElementary) + 64;
  std::vector<int64_t> best;
  double best_inertia = 0.0;
  std::vector<int64_t> labels(n);
  // Centroid c is cent[c * d .. c * d + d).
  Vec cent(k_size * d);
  std::vector<std::size_t> counts;
  for (uint64_t s = 0; s < kmeans_starts::kStarts; ++s) {
    kmeans_starts::Stream stream(s);
    auto copy_row = [&](std::size_t c, std::size_t row) {
      for (std::size_t j = 0; j < d; ++j) cent[c * d + j] = data[row][j];
    };
    const std::vector<std::size_t> centres = kmeans_starts::seed(data, d, k_size, stream);
    for (std::size_t c = 0; c < k_size; ++c) copy_row(c, centres[c]);
    labels.assign(n, 0);
    for ([[maybe_unused]] int64_t it : guard::passes(max_iter, pass_cost)) {
      bool changed = false;
      for (std::size_t i = 0; i < n; ++i) {
        int64_t nearest = 0;
        double bd = 1e300;
        for (std::size_t c = 0; c < k_size; ++c) {
          double acc = 0.0;
          for (std::size_t j = 0; j < d; ++j) {
            const double diff = data[i][j] - cent[c * d + j];
            acc = rt::fma(diff, diff, acc);
          }
          const double dd = d == 0 ? 0.0 : std::sqrt(acc);
          if (dd < bd) {
            nearest = static_cast<int64_t>(c);
            bd = dd;
          }
        }
        if (labels[i] != nearest) {
          labels[i] = nearest;
          changed = true;
        }
      }
      if (!changed) break;
      for (double& v : cent) v = 0.0;
      counts.assign(k_size, 0);
      for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<std::size_t>(labels[i]);
        ++counts[c];
        for (std::size_t j = 0; j < d; ++j) cent[c * d + j] += data[i][j];
      }
      for (std::size_t c = 0; c < k_size; ++c) {
        if (counts[c] == 0) {
          copy_row(c, stream.index_below(n));
        } else {
          const auto cnt = static_cast<double>(counts[c]);
          for (std::size_t j = 0; j < d; ++j) cent[c * d + j] /= cnt;
        }
      }
    }
    // The start's inertia: each point's squared distance to its centroid.
    guard::charge(n, kmeans_starts::assignment_steps(d));
    double inertia = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double* c = cent.data() + static_cast<std::size_t>(labels[i]) * d;
      for (std::size_t j = 0; j < d; ++j) {
        const double diff = data[i][j] - c[j];
        inertia = rt::fma(diff, diff, inertia);
      }
    }
    if (s == 0 || inertia < best_inertia) {
      best.swap(labels);
      best_inertia = inertia;
      labels.resize(n);
    }
  }
  const std::vector<std::size_t> rename = kmeans_starts::first_seen_order(best, k_size);
  for (int64_t& l : best) l = static_cast<int64_t>(rename[static_cast<std::size_t>(l)]);
  return best;
}

const Module& module() {
  static const Module m{"ml.classifiers",
                        {
                            fn("euclidean_distance", &euclidean_distance),
                            fn("manhattan_distance", &manhattan_distance),
                            fn("cosine_similarity", &cosine_similarity),
                            fn("logistic_sigmoid", &logistic_sigmoid),
                            fn("softmax", &softmax),
                            fn("knn_predict", &knn_predict),
                            fn("kmeans_cluster", &kmeans_cluster, int64_t{100}),
                        }};
  return m;
}

}  // namespace vorn::lib::ml::classifiers
