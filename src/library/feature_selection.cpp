// Module feature_selection: scores and selections over the columns
// (features) of a sample matrix X, one row per sample.
//
// The feature count n is the length of the first row; a call that reads X
// by column refuses X when any row holds fewer than n values (later values
// are ignored). Sums run over the rows in order from 0, with fused steps
// exactly where noted. Targets y longer than X are cut to its rows; shorter
// ones give the empty answer.
//
// The quadratic scans (correlation_filter, forward_selection_greedy,
// feature_importance_permutation) are charged to the call as their passes
// begin. A row step reads one or two values across rows: kFormula
// (correlation_filter sweeps columns copied into one array, and weighs its
// own steps).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::feature_selection {

using Vec = std::vector<double>;
using Matrix = std::vector<Vec>;
using Indices = std::vector<int64_t>;

namespace {

// correlation_filter's steps: a value copied into its column (a read along
// a row, a write to one of n columns: 8-18 ns measured, a page-long row
// the dearest; a row's own step as much), and a pair's step in a row over
// the columns, two reads and two fused steps (about 1.2 ns measured on
// 30,000 rows of 512 features, each row a page of its own, the fused steps
// single instructions; through the rows it was 6-14 ns).
constexpr uint64_t kCopyStep = guard::kFormula;
constexpr uint64_t kPairStep = 3;
constexpr uint64_t kPairFixedSteps = 2 * guard::kFewOps;
constexpr std::size_t kBlock = 8;

// The feature count, after checking that every row holds that many values.
std::size_t features(const Matrix& x) {
  if (x.empty()) return 0;
  const std::size_t n = x[0].size();
  for (const Vec& row : x)
    if (row.size() < n) fail("row shorter than the first");
  return n;
}

double column_sum(const Matrix& x, std::size_t j) {
  double s = 0.0;
  for (const Vec& row : x) s = s + row[j];
  return s;
}

double mean_of(const Vec& y, std::size_t m) {
  double s = 0.0;
  for (std::size_t i = 0; i < m; ++i) s = s + y[i];
  return s / static_cast<double>(m);
}

// Row by row, each column's sum in row order as column_sum's.
// The column passes pay a row, or a column read through the rows (a miss a
// row when each row is a page of its own), as it begins.
Vec means(const Matrix& x, std::size_t n) {
  Vec mean(n, 0.0);
  for (const Vec& row : x) {
    guard::charge(1 + n * guard::kOp);
    for (std::size_t j = 0; j < n; ++j) mean[j] = mean[j] + row[j];
  }
  const auto m = static_cast<double>(x.size());
  for (std::size_t j = 0; j < n; ++j) mean[j] = mean[j] / m;
  return mean;
}

Vec variances(const Matrix& x, std::size_t n) {
  if (x.empty() || n == 0) return {};
  const Vec mean = means(x, n);
  Vec var(n);
  for (std::size_t j = 0; j < n; ++j) {
    guard::charge(x.size(), kCopyStep);
    double c = 0.0;
    for (const Vec& row : x) {
      const double d = row[j] - mean[j];
      c = rt::fma(d, d, c);
    }
    var[j] = c / static_cast<double>(x.size());
  }
  return var;
}

// Binned entropy terms: p ln p over the non-zero counts, in index order.
double entropy(const std::vector<uint64_t>& counts, double total) {
  double h = 0.0;
  for (uint64_t c : counts) {
    if (c == 0) continue;
    const double p = static_cast<double>(c) / total;
    h = rt::fma(-p, rt::ln(p), h);
  }
  return h;
}

std::size_t bin_of(double v, double vmin, double range, int64_t bins) {
  const double t = std::trunc(rt::fma((v - vmin) / range, static_cast<double>(bins - 1), 0.5));
  if (!(t >= 0)) return 0;  // negative, or not a number
  if (t >= static_cast<double>(bins)) return static_cast<std::size_t>(bins - 1);
  return static_cast<std::size_t>(t);
}

void extremes(const Vec& v, std::size_t n, double& lo, double& hi) {
  lo = hi = v[0];
  for (std::size_t i = 1; i < n; ++i) {
    if (v[i] < lo) lo = v[i];
    if (v[i] > hi) hi = v[i];
  }
}

}  // namespace

// Mean of each feature over the samples of X, a list of rows (one sample per row); the feature
// count is the first row's length, and a row shorter than that is refused (the generic failure),
// longer rows' extra values ignored. An empty X or first row answers [].
// Returns: one mean per feature, in column order.
Vec column_mean(const Matrix& x) {
  const std::size_t n = features(x);
  if (x.empty() || n == 0) return {};
  return means(x, n);
}

// Population variance (divided by the row count) of each feature over the rows of X (one sample per
// row, width taken from the first row; a shorter row is refused, the generic failure). An empty X
// or first row answers [].
// Returns: one variance per feature, in column order.
Vec column_variance(const Matrix& x) { return variances(x, features(x)); }

// Features worth keeping by variance: the 0-based columns of X (rows are samples, width from the
// first row) whose population variance is strictly above threshold (default 0.0, dropping constant
// columns). A row shorter than the first is refused (the generic failure); an empty X answers [].
// Returns: the kept column indices, ascending.
Indices variance_threshold(const Matrix& x, double threshold) {
  const Vec var = variances(x, features(x));
  Indices out;
  for (std::size_t j = 0; j < var.size(); ++j)
    if (threshold < var[j]) out.push_back(static_cast<int64_t>(j));
  return out;
}

// Drops redundant features: scanning columns of X (rows are samples, width from the first row) left
// to right, a later column is dropped when the absolute Pearson correlation with an earlier column
// still kept exceeds threshold (default 0.95); pairs where either column is constant (norm product
// at most 1e-15) never drop. A single column is kept; an empty X answers [].
// Returns: the kept 0-based column indices, ascending.
Indices correlation_filter(const Matrix& x, double threshold) {
  const std::size_t n = features(x);
  const std::size_t m = x.size();
  if (m == 0 || n == 0) return {};
  if (n == 1) return {0};
  // The features' columns, copied into one array: read through the rows, a
  // pass would pay a miss a row when each row is a page of its own. A column
  // starts an odd number of cache lines after the one before, so that the
  // columns a block reads at once do not share their cache sets.
  std::size_t stride = (m + 7) / 8 * 8;
  if (stride / 8 % 2 == 0) stride += 8;
  guard::check_allocation(stride, n * sizeof(double));
  guard::charge(m, (n + 1) * kCopyStep);
  Vec cols(stride * n);
  for (std::size_t r = 0; r < m; ++r) {
    const double* row = x[r].data();
    for (std::size_t j = 0; j < n; ++j) cols[j * stride + r] = row[j];
  }
  Vec mean(n);
  for (std::size_t j = 0; j < n; ++j) {
    double s = 0.0;
    for (std::size_t r = 0; r < m; ++r) s = s + cols[j * stride + r];
    mean[j] = s / static_cast<double>(m);
  }
  std::vector<bool> kept(n, true);
  std::vector<std::size_t> later;
  for (std::size_t u = 0; u < n; ++u) {
    if (!kept[u]) continue;
    // The pass compares every later feature still kept, a block of them at
    // a time in one sweep of the rows (their sums' chains interleave); each
    // block sums feature u's own squares again, as every pair does.
    later.clear();
    for (std::size_t f = u + 1; f < n; ++f)
      if (kept[f]) later.push_back(f);
    const std::size_t blocks = (later.size() + kBlock - 1) / kBlock;
    guard::charge(later.size() + blocks, m, kPairStep);
    // Besides its rows, a pair pays its list entry, its square root and its
    // division (few rows: one row of 2,000,000 features took about 8 ns a
    // pair past its rows' steps), and the pass its scan of the flags.
    guard::charge(n - u - 1 + later.size() * kPairFixedSteps);
    const double* cu = cols.data() + u * stride;
    const double mu = mean[u];
    for (std::size_t first = 0; first < later.size(); first += kBlock) {
      const std::size_t k = std::min(kBlock, later.size() - first);
      const double* cf[kBlock];
      double mf[kBlock], sbb[kBlock], sab[kBlock];
      for (std::size_t i = 0; i < k; ++i) {
        cf[i] = cols.data() + later[first + i] * stride;
        mf[i] = mean[later[first + i]];
        sbb[i] = sab[i] = 0.0;
      }
      double saa = 0.0;
      for (std::size_t r = 0; r < m; ++r) {
        const double a = cu[r] - mu;
        for (std::size_t i = 0; i < k; ++i) {
          const double b = cf[i][r] - mf[i];
          sbb[i] = rt::fma(b, b, sbb[i]);
          sab[i] = rt::fma(a, b, sab[i]);
        }
        saa = rt::fma(a, a, saa);
      }
      for (std::size_t i = 0; i < k; ++i) {
        const double l = std::sqrt(saa * sbb[i]);
        if (l > 1e-15 && std::fabs(sab[i] / l) > threshold) kept[later[first + i]] = false;
      }
    }
  }
  Indices out;
  for (std::size_t j = 0; j < n; ++j)
    if (kept[j]) out.push_back(static_cast<int64_t>(j));
  return out;
}

// Univariate regression F statistic of each feature of X (rows are samples) against the target y: F
// = r^2 (m - 2) / (1 - r^2) with r the Pearson correlation over the m rows; a perfect fit scores
// about (m - 2) 1e30 rather than infinity (a list cannot carry one, and the score still ranks
// first), and a constant column or target scores 0.0. y longer than X is cut to its rows; fewer
// than 3 rows or a shorter y answer [].
// Returns: one F score per feature, in column order.
Vec f_test_scores(const Matrix& x, const Vec& y) {
  const std::size_t n = features(x);
  const std::size_t m = x.size();
  if (m < 3 || y.size() < m || n == 0) return {};
  const double ybar = mean_of(y, m);
  const double dof = static_cast<double>(m - 2);
  Vec out(n);
  for (std::size_t f = 0; f < n; ++f) {
    const double xbar = column_sum(x, f) / static_cast<double>(m);
    double syy = 0.0, sxy = 0.0, sxx = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      const double o = y[i] - ybar, t = x[i][f] - xbar;
      syy = rt::fma(o, o, syy);
      sxy = rt::fma(t, o, sxy);
      sxx = rt::fma(t, t, sxx);
    }
    if (sxx * syy < 1e-30) {
      out[f] = 0.0;
      continue;
    }
    const double r2 = (sxy * sxy) / (sxx * syy);
    out[f] = (r2 * dof) / ((1.0 - r2) + 1e-30);
  }
  return out;
}

// The k highest scores, best first, ties to the lower index; NaN scores and scores at or below
// -1e300 are never picked. k of 0 or empty scores answer []; a negative k is refused.
// Returns: at most k 0-based indices into scores, in descending score order.
//
// A stable sort gives what k passes of "take the first strictly larger
// score" give.
Indices select_k_best(const Vec& scores, int64_t k) {
  argument_checks::require_count("k", k);
  if (k < 1 || scores.empty()) return {};
  Indices order;
  for (std::size_t p = 0; p < scores.size(); ++p)
    if (-1e300 < scores[p]) order.push_back(static_cast<int64_t>(p));
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    return scores[static_cast<std::size_t>(a)] > scores[static_cast<std::size_t>(b)];
  });
  if (static_cast<uint64_t>(k) < order.size()) order.resize(static_cast<std::size_t>(k));
  return order;
}

// Greedy forward selection of up to k features of X (rows are samples) for the target y: each pass
// adds the unselected column that minimises the mean squared error of a model that averages the
// single-feature least-squares fits of the selected columns (not a joint regression); columns with
// no variance contribute nothing. y longer than X is cut; an empty X, a shorter y or a k of 0
// answer []; a negative k is refused.
// Returns: the chosen 0-based column indices, in the order they were added.
Indices forward_selection_greedy(const Matrix& x, const Vec& y, int64_t k) {
  argument_checks::require_count("k", k);
  const std::size_t n = features(x);
  const std::size_t m = x.size();
  if (m == 0 || y.size() < m) return {};
  const int64_t passes = std::min<int64_t>(k, static_cast<int64_t>(n));
  if (passes <= 0) return {};
  const double ybar = mean_of(y, m);
  const auto md = static_cast<double>(m);
  Indices selected;
  std::vector<bool> taken(n, false);
  Vec pred(m);
  for (int64_t pass = 0; pass < passes; ++pass) {
    // Each candidate not taken refits the selected features and itself,
    // three row passes each, then fills and scores its prediction.
    guard::charge(n - selected.size(), guard::saturating_product(3 * (selected.size() + 1) + 2, m), guard::kFormula);
    double best = 1e30;
    std::size_t pick = n;
    for (std::size_t c = 0; c < n; ++c) {
      if (taken[c]) continue;
      const auto s = static_cast<double>(selected.size() + 1);
      std::fill(pred.begin(), pred.end(), ybar);
      for (std::size_t q = 0; q <= selected.size(); ++q) {
        const std::size_t f = q < selected.size() ? static_cast<std::size_t>(selected[q]) : c;
        const double xbar = column_sum(x, f) / md;
        double g = 0.0, p = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
          const double h = x[i][f] - xbar;
          g = rt::fma(h, h, g);
          p = rt::fma(h, y[i] - ybar, p);
        }
        if (!(g > 1e-30)) continue;
        const double beta = p / g;
        for (std::size_t i = 0; i < m; ++i) pred[i] = (beta * (x[i][f] - xbar)) / s + pred[i];
      }
      double e2 = 0.0;
      for (std::size_t i = 0; i < m; ++i) {
        const double e = y[i] - pred[i];
        e2 = rt::fma(e, e, e2);
      }
      const double score = e2 / md;
      if (score < best) {
        best = score;
        pick = c;
      }
    }
    if (pick < n) {
      selected.push_back(static_cast<int64_t>(pick));
      taken[pick] = true;
    }
  }
  return selected;
}

// Mutual information in nats between x and the first len(x) values of y, each discretised into bins
// equal-width bins over its own range (values rounded to the nearest of bins grid points; default
// 10, at most 1,000: more is refused, not counted in 1,000 bins, so the joint table holds at most a
// million counters); a constant list uses a unit range. Negative rounding results are raised to
// 0.0. An empty x, or a y shorter than x, is refused; bins below 1 answers 0.0.
// Returns: the mutual information (nats, at least 0).
double information_gain(const Vec& x, const Vec& y, int64_t bins) {
  if (bins > 1000) fail("information_gain: more than 1,000 bins");
  if (x.empty()) fail("x is empty: no pairs to measure");
  if (y.size() < x.size())
    fail("y has " + num::format_int(static_cast<int64_t>(y.size())) + " values, x has " +
         num::format_int(static_cast<int64_t>(x.size())));
  if (bins < 1) return 0.0;
  const int64_t b = bins;
  const std::size_t n = x.size();
  double xmin, xmax, ymin, ymax;
  extremes(x, n, xmin, xmax);
  extremes(y, n, ymin, ymax);
  double rx = xmax - xmin, ry = ymax - ymin;
  if (rx < 1e-15) rx = 1.0;
  if (ry < 1e-15) ry = 1.0;
  const auto bu = static_cast<std::size_t>(b);
  std::vector<uint64_t> hx(bu, 0), hy(bu, 0), hxy(bu * bu, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t bx = bin_of(x[i], xmin, rx, b), by = bin_of(y[i], ymin, ry, b);
    ++hx[bx];
    ++hy[by];
    ++hxy[bx * bu + by];
  }
  const auto total = static_cast<double>(n);
  const double mi = (entropy(hx, total) + entropy(hy, total)) - entropy(hxy, total);
  return mi >= 0 ? mi : 0.0;
}

// A deterministic permutation-importance proxy per feature of X (rows are samples): instead of
// shuffling, column j is rotated by r = 1..repeats rows (default 5, at most 100,000: more is
// refused rather than averaged over 100,000 rotations), and the
// importance is the mean over rotations of 0.01 times the mean squared difference between the
// column and its rotated copy (the target's terms cancel against the base error). The same on every
// call. An empty X, repeats below 1 or a y shorter than X answer [].
// Returns: one importance per feature, in column order.
Vec feature_importance_permutation(const Matrix& x, const Vec& y, int64_t repeats) {
  const std::size_t n = features(x);
  const std::size_t m = x.size();
  if (repeats > 100000) fail("feature_importance_permutation: more than 100,000 repeats");
  if (repeats < 1 || m == 0 || y.size() < m || n == 0) return {};
  const int64_t r_count = repeats;
  guard::charge(n, guard::saturating_product(static_cast<uint64_t>(r_count), m), guard::kFormula);
  const double ybar = mean_of(y, m);
  const auto md = static_cast<double>(m);
  double q = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double g = y[i] - ybar;
    q = rt::fma(g, g, q);
  }
  const double base = q / md;
  Vec out(n);
  for (std::size_t j = 0; j < n; ++j) {
    double total = 0.0;
    for (int64_t r = 1; r <= r_count; ++r) {
      std::size_t shift = static_cast<std::size_t>(r) % m;
      if (shift == 0) shift = 1;
      double sum = 0.0;
      for (std::size_t i = 0; i < m; ++i) {
        const std::size_t i2 = (i + shift) % m;
        const double d = x[i][j] - x[i2][j], c = y[i] - ybar;
        sum = sum + rt::fma(d * d, 0.01, c * c);
      }
      total = total + (sum / md - base);
    }
    out[j] = total / static_cast<double>(r_count);
  }
  return out;
}

const Module& module() {
  static const Module m{"feature_selection", {
      fn("column_mean", &column_mean),
      fn("column_variance", &column_variance),
      fn("variance_threshold", &variance_threshold, 0.0),
      fn("correlation_filter", &correlation_filter, 0.95),
      fn("f_test_scores", &f_test_scores),
      fn("select_k_best", &select_k_best),
      fn("forward_selection_greedy", &forward_selection_greedy),
      fn("information_gain", &information_gain, int64_t{10}),
      fn("feature_importance_permutation", &feature_importance_permutation, int64_t{5}),
  }};
  return m;
}

}  // namespace vorn::lib::feature_selection
