// multi_objective: Pareto dominance and fronts, weighted sums, min-max
// normalisation, ideal and nadir points and TOPSIS closeness. Vectors need
// not share a length: each function has its own fixed rule for lengths that
// disagree, and none of them fails on sizes.
#include "library/multi_objective.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::lib::multi_objective {

namespace {

// Short points are padded to the first point's length, so the cells worked
// on can far exceed the request: a normalised table must fit one reply (at
// least "0.0," per cell), TOPSIS's weighted table one allocation.

// Running best (or worst) per objective, starting from the first point.
std::vector<double> extreme_point(const Points& points, const std::vector<bool>& maximize, bool best) {
  if (points.empty() || points[0].empty()) return {};
  std::vector<double> out = points[0];
  for (std::size_t i = 1; i < points.size(); ++i) {
    const auto& p = points[i];
    for (std::size_t j = 0; j < out.size() && j < maximize.size() && j < p.size(); ++j) {
      const bool keep_larger = maximize[j] == best;
      if (keep_larger ? p[j] > out[j] : p[j] < out[j]) out[j] = p[j];
    }
  }
  return out;
}

// Whether a is dominated by b on their first m objectives.
bool dominated(const double* a, const double* b, std::size_t m, const std::vector<bool>& maximize) {
  bool better = false;
  for (std::size_t j = 0; j < m; ++j) {
    if (maximize[j]) {
      if (a[j] > b[j]) return false;
      if (b[j] > a[j]) better = true;
    } else {
      if (a[j] < b[j]) return false;
      if (b[j] < a[j]) better = true;
    }
  }
  return better;
}

}  // namespace

// Whether point a is Pareto-dominated by point b: b is at least as good on every compared objective
// and strictly better on one, "better" meaning larger where maximize is true and smaller where
// false. Only the first min(len(a), len(b), len(maximize)) objectives are compared; with none
// compared the answer is false.
// Returns: true when b dominates a.
bool is_dominated(const std::vector<double>& a, const std::vector<double>& b, const std::vector<bool>& maximize) {
  return dominated(a.data(), b.data(), std::min({a.size(), b.size(), maximize.size()}), maximize);
}

// Weighted-sum scalarisation of one point, the sum of values[j] * weights[j] over the common length
// of the two lists. Empty lists answer 0.0.
// Returns: the weighted sum.
double weighted_score(const std::vector<double>& values, const std::vector<double>& weights) {
  double acc = 0.0;
  for (std::size_t j = 0; j < values.size() && j < weights.size(); ++j) acc = rt::fma(values[j], weights[j], acc);
  return acc;
}

// Min-max normalisation of each objective over the points, (x - min) / (max - min), the objective
// count taken from the first point; shorter points are padded with 0.0 and longer ones cut. An
// objective whose range is below 1e-15 gives 0.0. No points, or an empty first point, answer an
// empty list.
// Returns: one row per point in input order, each with the first point's length, values in [0, 1].
Points normalize_objectives(const Points& points) {
  if (points.empty() || points[0].empty()) return {};
  const std::size_t m = points[0].size();
  // A row of m values at "0.0" per point.
  guard::check_result_text(guard::least_list_text(points.size(), guard::least_list_text(m, guard::kLeastFloatText)));
  std::vector<double> lo = points[0], hi = points[0];
  for (std::size_t i = 1; i < points.size(); ++i) {
    const auto& p = points[i];
    for (std::size_t j = 0; j < m && j < p.size(); ++j) {
      if (p[j] < lo[j]) lo[j] = p[j];
      if (p[j] > hi[j]) hi[j] = p[j];
    }
  }
  Points out;
  out.reserve(points.size());
  for (const auto& p : points) {
    std::vector<double> row(m, 0.0);
    for (std::size_t j = 0; j < m && j < p.size(); ++j)
      if (!(std::fabs(hi[j] - lo[j]) < 1e-15)) row[j] = (p[j] - lo[j]) / (hi[j] - lo[j]);
    out.push_back(std::move(row));
  }
  return out;
}

// Indices of the non-dominated points (as `multi_objective.is_dominated`, each pair compared on
// their common objectives up to len(maximize)). Duplicate points do not dominate each other and are
// all kept.
// Returns: the 0-based indices of the Pareto front, ascending.
std::vector<int64_t> pareto_front(const Points& points, const std::vector<bool>& maximize) {
  const std::size_t n = points.size();
  // The objectives a test can compare, each point's first
  // min(size, objectives), copied into one array: the scans then read it in
  // order whatever the rows' length or place.
  const std::size_t objectives = maximize.size();
  guard::charge(n, guard::kOp);
  std::vector<std::size_t> start(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) start[i + 1] = start[i] + std::min(points[i].size(), objectives);
  guard::charge(start[n], guard::kOp);
  std::vector<double> values;
  values.reserve(start[n]);
  for (std::size_t i = 0; i < n; ++i)
    values.insert(values.end(), points[i].begin(),
                  points[i].begin() + static_cast<std::ptrdiff_t>(start[i + 1] - start[i]));
  std::vector<bool> eliminated(n, false);
  // All pairs: each point's scan is charged once it stops, by the places it
  // passed (about 1.3 ns each) and the dominance tests it made, a few
  // operations besides each objective a test can compare (about 9 ns at two
  // objectives whose outcomes vary).
  for (std::size_t i = 0; i < n; ++i) {
    if (eliminated[i]) continue;
    std::size_t l = 0;
    uint64_t tests = 0;
    for (; l < n; ++l) {
      if (l == i || eliminated[l]) continue;
      ++tests;
      const std::size_t m = std::min(start[i + 1] - start[i], start[l + 1] - start[l]);
      if (dominated(values.data() + start[i], values.data() + start[l], m, maximize)) {
        eliminated[i] = true;
        break;
      }
    }
    guard::charge(l + 1, 2 * guard::kOp);
    guard::charge(tests, guard::kFewOps * (1 + start[i + 1] - start[i]));
  }
  std::vector<int64_t> front;
  for (std::size_t i = 0; i < n; ++i)
    if (!eliminated[i]) front.push_back(static_cast<int64_t>(i));
  return front;
}

// Ideal point: per objective the best value over all points (the largest where maximize is true,
// the smallest where false), the length taken from the first point; objectives past len(maximize)
// keep the first point's value. No points or an empty first point answer an empty list.
// Returns: the ideal objective vector.
std::vector<double> ideal_point(const Points& points, const std::vector<bool>& maximize) {
  return extreme_point(points, maximize, true);
}

// Nadir point: per objective the worst value over all points (the smallest where maximize is true,
// the largest where false), with the same length rules as `multi_objective.ideal_point`.
// Returns: the nadir objective vector.
std::vector<double> nadir_point(const Points& points, const std::vector<bool>& maximize) {
  return extreme_point(points, maximize, false);
}

// TOPSIS closeness of each alternative (a row of the matrix; columns are criteria, counted from the
// first row, shorter rows padded with 0): columns vector-normalised by their Euclidean norm,
// multiplied by weights (a column past the weights is unweighted), then d- / (d+ + d-) from the
// Euclidean distances to the ideal and anti-ideal; maximize[j] false marks a cost criterion
// (columns past the list are benefits). An empty matrix answers an empty list; an empty first row
// gives zeros.
// Returns: one closeness in [0, 1] per alternative in input order (higher is better; 0.0 when both
// distances are below 1e-15).
std::vector<double> topsis_rank(const Points& matrix, const std::vector<double>& weights,
                                const std::vector<bool>& maximize) {
  const std::size_t n = matrix.size();
  if (n == 0) return {};
  const std::size_t m = matrix[0].size();
  if (m == 0) return std::vector<double>(n, 0.0);
  guard::check_allocation(guard::saturating_product(n, m), sizeof(double));

  // Each pass pays as it begins: a column read through the rows (a miss a
  // row when each row is a page of its own), then a row at a time.
  std::vector<double> norm(m, 0.0);
  for (std::size_t j = 0; j < m; ++j) {
    guard::charge(n, guard::kFormula);
    double acc = 0.0;
    for (const auto& row : matrix)
      if (j < row.size()) acc = rt::fma(row[j], row[j], acc);
    norm[j] = std::sqrt(acc);
  }

  // The weighted normalised matrix, one row per alternative.
  std::vector<double> v(n * m);
  for (std::size_t i = 0; i < n; ++i) {
    guard::charge(m, guard::kFewOps);
    const auto& row = matrix[i];
    for (std::size_t j = 0; j < m; ++j) {
      const double x = j < row.size() ? row[j] : 0.0;
      const double r = norm[j] > 1e-15 ? x / norm[j] : 0.0;
      v[i * m + j] = j < weights.size() ? r * weights[j] : r;
    }
  }

  std::vector<double> best(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m));
  std::vector<double> worst = best;
  for (std::size_t i = 1; i < n; ++i) {
    guard::charge(m, guard::kOp);
    for (std::size_t j = 0; j < m; ++j) {
      const double x = v[i * m + j];
      const bool cost = j < maximize.size() && !maximize[j];
      if (cost) {
        if (x < best[j]) best[j] = x;
        if (x > worst[j]) worst[j] = x;
      } else {
        if (x > best[j]) best[j] = x;
        if (x < worst[j]) worst[j] = x;
      }
    }
  }

  std::vector<double> closeness;
  closeness.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    guard::charge(m, guard::kFewOps);
    double to_best = 0.0, to_worst = 0.0;
    for (std::size_t j = 0; j < m; ++j) {
      const double db = v[i * m + j] - best[j];
      const double dw = v[i * m + j] - worst[j];
      to_best = rt::fma(db, db, to_best);
      to_worst = rt::fma(dw, dw, to_worst);
    }
    const double d_plus = std::sqrt(to_best), d_minus = std::sqrt(to_worst);
    const double s = d_plus + d_minus;
    closeness.push_back(!(s < 1e-15) ? d_minus / s : 0.0);
  }
  return closeness;
}

const Module& module() {
  static const Module m{"multi_objective",
                        {
                            fn("is_dominated", &is_dominated),
                            fn("weighted_score", &weighted_score),
                            fn("normalize_objectives", &normalize_objectives),
                            fn("pareto_front", &pareto_front),
                            fn("ideal_point", &ideal_point),
                            fn("topsis_rank", &topsis_rank),
                            fn("nadir_point", &nadir_point),
                        }};
  return m;
}

}  // namespace vorn::lib::multi_objective
