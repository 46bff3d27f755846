// Module clustering_metrics: scores of a clustering the caller has made
// (sizes, centroids, within-cluster sum of squares, Davies-Bouldin and
// Calinski-Harabasz) and agreement between two labellings (contingency
// table, purity, adjusted Rand index).
//
// d is the length of the first point. Squared differences accumulate with one
// fused multiply-add each, in point then coordinate order. A negative cluster
// count, lists that should pair up but differ in length, and no items to score
// are refused; other irregular input (labels out of range, short points) gives
// a neutral result; more than 10,000 clusters or 1,000,000 contingency cells is
// refused, since a neutral score there would read as a real one.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/cluster_sizes.h"

namespace vorn::lib::clustering_metrics {

using Points = std::vector<std::vector<double>>;
using Labels = std::vector<int64_t>;
using IntMatrix = std::vector<std::vector<int64_t>>;

namespace {

constexpr int64_t kMaxClusters = 10000;
constexpr int64_t kMaxCells = 1000000;

// Reads only the first a.size() entries of b; callers make sure b has them.
double euclidean_distance(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t j = 0; j < a.size(); ++j) {
    const double diff = a[j] - b[j];
    s = rt::fma(diff, diff, s);
  }
  return std::sqrt(s);
}

[[noreturn]] void refuse(const char* function, const std::string& what) {
  refuse_invalid(std::string("clustering_metrics.") + function + ": " + what);
}

void require_k(const char* function, int64_t k) {
  if (k < 0) refuse(function, "k = " + std::to_string(k) + " must not be negative");
}

// Two lists of one entry per item.
void require_paired(const char* function, const char* a, std::size_t na, const char* b, std::size_t nb) {
  if (na != nb)
    refuse(function, std::string(b) + " has " + std::to_string(nb) + " values, " + a + " has " + std::to_string(na));
}

void require_items(const char* function, const char* name, std::size_t n) {
  if (n == 0) refuse(function, std::string(name) + " is empty: no items to score");
}

bool valid(int64_t label, int64_t k) { return label >= 0 && label < k; }

void refuse_too_many_clusters(int64_t k) {
  if (k > kMaxClusters) fail("more than 10,000 clusters");
}

void refuse_table_too_large(int64_t k1, int64_t k2) {
  refuse_too_many_clusters(k1);
  refuse_too_many_clusters(k2);
  if (k1 > 0 && k2 > 0 && k1 * k2 > kMaxCells) fail("contingency table past 1,000,000 cells");
}

// for_reply: the centroids are the reply, refused at their least text once
// no short point answers [] (past the rough bound, which the scores that use
// them keep, as before).
Points centroids_of(const Points& points, const Labels& labels, int64_t k, bool for_reply) {
  Points sums;
  const std::size_t n = points.size();
  if (n == 0 || labels.size() != n || k <= 0) return sums;
  refuse_too_many_clusters(k);
  const std::size_t d = points[0].size();
  const uint64_t cells = guard::saturating_product(static_cast<uint64_t>(k), d);
  guard::check_allocation(cells, sizeof(double));
  guard::check_result_at_least(cells, 2);
  if (for_reply) {
    for (std::size_t i = 0; i < n; ++i)
      if (valid(labels[i], k) && points[i].size() < d) return {};
    guard::check_result_text(
        guard::least_list_text(static_cast<uint64_t>(k), guard::least_list_text(d, guard::kLeastFloatText)));
  }
  sums.assign(static_cast<std::size_t>(k), std::vector<double>(d, 0.0));
  std::vector<int64_t> counts(static_cast<std::size_t>(k), 0);
  for (std::size_t i = 0; i < n; ++i) {
    const int64_t c = labels[i];
    if (!valid(c, k)) continue;
    if (points[i].size() < d) return {};
    auto& row = sums[static_cast<std::size_t>(c)];
    ++counts[static_cast<std::size_t>(c)];
    for (std::size_t j = 0; j < d; ++j) row[j] += points[i][j];
  }
  for (std::size_t c = 0; c < sums.size(); ++c)
    if (counts[c] > 0)
      for (double& v : sums[c]) v /= static_cast<double>(counts[c]);
  return sums;
}

}  // namespace

// The number of points in each of k clusters; labels are 0-based, and labels outside 0 .. k-1 are ignored. A negative
// k is refused (invalid_arguments); k = 0 answers [].
// Returns: k counts, entry c the number of labels equal to c.
std::vector<int64_t> cluster_sizes(const Labels& labels, int64_t k) {
  require_k("cluster_sizes", k);
  return numeric::cluster_sizes(labels, k);
}

// The mean point of each of k clusters, over the first d coordinates (d the length of the first point) of the points
// whose 0-based label is below k; other labels are skipped and an empty cluster keeps a row of zeros. A negative k or
// labels not one per point is refused (invalid_arguments); no points, k = 0 or a labelled point shorter than d answer
// []; k above 10,000 is refused.
// Returns: k rows of d coordinates, row c the centroid of cluster c.
Points cluster_centroids(const Points& points, const Labels& labels, int64_t k) {
  require_k("cluster_centroids", k);
  require_paired("cluster_centroids", "points", points.size(), "labels", labels.size());
  return centroids_of(points, labels, k, true);
}

// The within-cluster sum of squares: the squared Euclidean distance of each point to the centroid row its 0-based label
// names, summed (not averaged, no square root). Points whose label has no centroid row, or whose centroid row is
// shorter than the point, are skipped. Labels not one per point, or points and no centroids, are refused
// (invalid_arguments); no points answer 0.0 (the empty sum).
// Returns: the total squared distance, in squared units of the coordinates.
double inertia(const Points& points, const Labels& labels, const Points& centroids) {
  const std::size_t n = points.size();
  require_paired("inertia", "points", n, "labels", labels.size());
  if (n > 0 && centroids.empty()) refuse("inertia", "centroids has no rows for the labels of the points");
  if (n == 0 || labels.size() != n || centroids.empty()) return 0.0;
  double total = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const int64_t c = labels[i];
    if (!valid(c, static_cast<int64_t>(centroids.size()))) continue;
    const auto& centre = centroids[static_cast<std::size_t>(c)];
    if (centre.size() < points[i].size()) continue;
    for (std::size_t j = 0; j < points[i].size(); ++j) {
      const double diff = points[i][j] - centre[j];
      total = rt::fma(diff, diff, total);
    }
  }
  return total;
}

// The Davies-Bouldin index of a labelled point set (lower is better): the mean over the k clusters of the largest (s_i
// + s_j) / d(c_i, c_j) over the other clusters, s being the mean Euclidean distance to the centroid. Clusters with no
// member take part with a zero centroid and zero scatter, and pairs of coinciding centroids are skipped. A negative k,
// labels not one per point or no points are refused (invalid_arguments); k = 0 or a short point answer 0.0; k above
// 10,000 is refused.
// Returns: the index (0.0 for a single cluster).
double davies_bouldin(const Points& points, const Labels& labels, int64_t k) {
  const std::size_t n = points.size();
  require_k("davies_bouldin", k);
  require_paired("davies_bouldin", "points", n, "labels", labels.size());
  require_items("davies_bouldin", "points", n);
  if (labels.size() != n || n == 0 || k < 1) return 0.0;
  refuse_too_many_clusters(k);
  const Points centroids = centroids_of(points, labels, k, false);
  if (centroids.size() < static_cast<std::size_t>(k)) return 0.0;
  const std::vector<int64_t> sizes = numeric::cluster_sizes(labels, k);
  std::vector<double> scatter(static_cast<std::size_t>(k), 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const int64_t c = labels[i];
    if (!valid(c, k)) continue;
    const auto& centre = centroids[static_cast<std::size_t>(c)];
    if (centre.size() >= points[i].size())
      scatter[static_cast<std::size_t>(c)] += euclidean_distance(points[i], centre);
  }
  for (std::size_t c = 0; c < scatter.size(); ++c)
    if (sizes[c] >= 1) scatter[c] /= static_cast<double>(sizes[c]);
  // All ordered pairs of centroids: refused above one call's work budget.
  const uint64_t pair_work = guard::saturating_product(static_cast<uint64_t>(k) * static_cast<uint64_t>(k),
                                                       centroids[0].size() + 1);
  guard::charge(pair_work, guard::kFormula);
  double total = 0.0;
  for (std::size_t i = 0; i < centroids.size(); ++i) {
    double r = 0.0;
    for (std::size_t j = 0; j < centroids.size(); ++j) {
      if (j == i) continue;
      const double dist = euclidean_distance(centroids[i], centroids[j]);
      if (dist > 1e-15) r = rt::max(r, (scatter[i] + scatter[j]) / dist);
    }
    total += r;
  }
  return total / static_cast<double>(k);
}

// The Calinski-Harabasz index of a labelled point set (higher is better): between-cluster dispersion / (k - 1) over
// within-cluster dispersion / (n - k), from the cluster centroids and the mean of all n points. A negative k, labels
// not one per point or no points are refused (invalid_arguments); k < 2, k >= n, a point shorter than the first, or a
// within-cluster dispersion below 1e-15 answer 0.0; k above 10,000 is refused.
// Returns: the index.
double calinski_harabasz(const Points& points, const Labels& labels, int64_t k) {
  const std::size_t n = points.size();
  require_k("calinski_harabasz", k);
  require_paired("calinski_harabasz", "points", n, "labels", labels.size());
  require_items("calinski_harabasz", "points", n);
  if (labels.size() != n || k < 2 || k >= static_cast<int64_t>(n)) return 0.0;
  const std::size_t d = points[0].size();
  for (const auto& p : points)
    if (p.size() < d) return 0.0;
  const Points centroids = centroids_of(points, labels, k, false);
  if (centroids.size() < static_cast<std::size_t>(k)) return 0.0;
  const std::vector<int64_t> sizes = numeric::cluster_sizes(labels, k);
  std::vector<double> mean(d, 0.0);
  for (const auto& p : points)
    for (std::size_t j = 0; j < d; ++j) mean[j] += p[j];
  for (double& v : mean) v /= static_cast<double>(n);
  double between = 0.0;
  for (std::size_t c = 0; c < centroids.size(); ++c) {
    double q = 0.0;
    for (std::size_t j = 0; j < d; ++j) {
      const double diff = centroids[c][j] - mean[j];
      q = rt::fma(diff, diff, q);
    }
    between = rt::fma(q, static_cast<double>(sizes[c]), between);
  }
  double within = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const int64_t c = labels[i];
    if (!valid(c, k)) continue;
    for (std::size_t j = 0; j < d; ++j) {
      const double diff = points[i][j] - centroids[static_cast<std::size_t>(c)][j];
      within = rt::fma(diff, diff, within);
    }
  }
  if (within < 1e-15) return 0.0;
  return (between / static_cast<double>(k - 1)) / (within / static_cast<double>(static_cast<int64_t>(n) - k));
}

// The contingency table of two labellings of the same items, with 0-based labels below k1 and k2; an item with a label
// out of range in either is skipped. Lists of different lengths answer []; k1 <= 0 gives no rows. A count above 10,000
// or more than 1,000,000 cells is refused.
// Returns: k1 rows of k2 counts, entry [i][j] the number of items labelled i in `first` and j in `second`.
IntMatrix contingency_matrix(const Labels& first, const Labels& second, int64_t k1, int64_t k2) {
  IntMatrix m;
  if (first.size() != second.size()) return m;
  refuse_table_too_large(k1, k2);
  if (k1 <= 0) return m;
  m.assign(static_cast<std::size_t>(k1), std::vector<int64_t>(static_cast<std::size_t>(k2 > 0 ? k2 : 0), 0));
  for (std::size_t i = 0; i < first.size(); ++i)
    if (valid(first[i], k1) && valid(second[i], k2))
      ++m[static_cast<std::size_t>(first[i])][static_cast<std::size_t>(second[i])];
  return m;
}

// Purity of `second` against `first`: for each label of `second` (below k2), the size of its largest overlap with a
// label of `first` (below k1), summed and divided by the number of items (skipped items still count). Empty or unequal
// lists are refused (invalid_arguments); a count above 10,000 or more than 1,000,000 cells is refused.
// Returns: the purity, between 0.0 and 1.0.
double purity(const Labels& first, const Labels& second, int64_t k1, int64_t k2) {
  require_paired("purity", "first", first.size(), "second", second.size());
  require_items("purity", "first", first.size());
  refuse_table_too_large(k1, k2);
  const IntMatrix m = contingency_matrix(first, second, k1, k2);
  int64_t total = 0;
  if (k1 >= 1 && k2 >= 1) {
    for (std::size_t j = 0; j < static_cast<std::size_t>(k2); ++j) {
      int64_t best = 0;
      for (const auto& row : m)
        if (row[j] > best) best = row[j];
      total += best;
    }
  }
  return static_cast<double>(total) / static_cast<double>(first.size());
}

// The adjusted Rand index of two labellings of the same items, from their pair counts; the label counts are the largest
// labels plus 1, and negative labels are left out of the table but count as items. Empty or unequal lists are refused
// (invalid_arguments), and a label past 9,999 (or a table past 1,000,000 cells) is refused; a single item, or labellings that leave no room
// above chance (such as all items in one cluster in both), answer 1.0.
// Returns: the index, 1.0 for identical partitions, near 0.0 for chance agreement, and negative below it.
double adjusted_rand_index(const Labels& first, const Labels& second) {
  require_paired("adjusted_rand_index", "first", first.size(), "second", second.size());
  require_items("adjusted_rand_index", "first", first.size());
  int64_t top1 = 0, top2 = 0;
  for (int64_t v : first)
    if (v > top1) top1 = v;
  for (int64_t v : second)
    if (v > top2) top2 = v;
  if (top1 >= kMaxClusters || top2 >= kMaxClusters) fail("a label past 9,999");
  const int64_t k1 = top1 + 1, k2 = top2 + 1;
  refuse_table_too_large(k1, k2);
  const IntMatrix m = contingency_matrix(first, second, k1, k2);
  auto pairs = [](int64_t x) { return x >= 2 ? static_cast<double>(x * (x - 1) / 2) : 0.0; };
  double index = 0.0, sum_a = 0.0, sum_b = 0.0;
  std::vector<int64_t> column(static_cast<std::size_t>(k2), 0);
  for (const auto& row : m) {
    int64_t row_sum = 0;
    for (std::size_t j = 0; j < row.size(); ++j) {
      index += pairs(row[j]);
      row_sum += row[j];
      column[j] += row[j];
    }
    sum_a += pairs(row_sum);
  }
  for (int64_t c : column) sum_b += pairs(c);
  const int64_t n = static_cast<int64_t>(first.size());
  if (n < 2) return 1.0;
  const int64_t total_pairs = n * (n - 1) / 2;
  if (total_pairs <= 0) return 1.0;
  const double expected = sum_a * sum_b / static_cast<double>(total_pairs);
  const double max_index = (sum_a + sum_b) * 0.5;
  const double den = max_index - expected;
  if (std::fabs(den) < 1e-15) return 1.0;
  return (index - expected) / den;
}

const Module& module() {
  static const Module m{"clustering_metrics", {
      fn("cluster_sizes", &cluster_sizes),
      fn("cluster_centroids", &cluster_centroids),
      fn("inertia", &inertia),
      fn("davies_bouldin", &davies_bouldin),
      fn("calinski_harabasz", &calinski_harabasz),
      fn("contingency_matrix", &contingency_matrix),
      fn("purity", &purity),
      fn("adjusted_rand_index", &adjusted_rand_index),
  }};
  return m;
}

}  // namespace vorn::lib::clustering_metrics
