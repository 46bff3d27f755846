// Module "inference.robust": Huber M-estimation of a linear model with an
// intercept by iteratively reweighted least squares, the residual scale
// re-estimated in every iteration by the normalised median absolute
// deviation. The caller always passes the tuning constant.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/bind.h"
#include "core/work_meter.h"
#include "library/inference/core.h"
#include "numeric/sort.h"
#include "numeric/quantile.h"
#include "core/rtmath.h"

namespace vorn::lib::inference::robust {

namespace {

using Vec = std::vector<double>;
namespace ic = inference::core;

constexpr int64_t kMaxRows = 1048576;
constexpr int64_t kMaxCols = 256;
constexpr int64_t kWorkCeiling = int64_t{1} << 30;
constexpr int64_t kMaxRowPasses = 16777216;
constexpr double kTwoPowMinus44 = 5.684341886080802e-14;
constexpr double kMadFactor = 1.482602218505602;  // 1 / Phi^-1(3/4)

// Median of finite values in any order, reordered to read it; 0 for none.
// Their stable sort (mergesort's order) has the same middle places as the
// NaN-segment order, so only those are selected.
double robust_median(std::span<double> v) {
  if (v.empty()) return 0;
  numeric::nan_segment_select(v, (v.size() - 1) / 2);
  return numeric::median_midpoint(v);
}

double residual(const Vec& x, const Vec& y, std::size_t i, std::size_t p, const Vec& b) {
  double fit = b[p];
  for (std::size_t j = 0; j < p; ++j) fit = rt::fma(x[i * p + j], b[j], fit);
  return y[i] - fit;
}

}  // namespace

struct RobustFit {
  int64_t status = ic::kStatusOk;
  int64_t n = 0;
  int64_t p = 0;
  double c = 0;
  bool ok = false;
  bool exact_fit = false;
  int64_t iterations = 0;
  int64_t max_iter = 0;
  double intercept = 0;
  Vec coefficients;
  Vec weights;
  double scale = -1;
  int64_t downweighted = 0;
  double min_weight = -1;
  double max_abs_residual = -1;
  double huber_loss = -1;
};
VORN_RECORD(RobustFit, status, n, p, c, ok, exact_fit, iterations, max_iter, intercept, coefficients, weights, scale,
            downweighted, min_weight, max_abs_residual, huber_loss)

// Robust scale of the first n values: the median absolute deviation from the median times 1.482602218505602 (1 /
// Phi^-1(3/4)), so it estimates the standard deviation of normal data.
// Returns: the scale (>= 0), or -1 when n < 1, n is above len(values) or one of the n values is not finite.
double robust_scale_mad(const Vec& values, int64_t n) {
  if (n < 1 || values.size() < static_cast<uint64_t>(n)) return -1;
  const std::span<const double> head(values.data(), static_cast<std::size_t>(n));
  for (double e : head)
    if (!std::isfinite(e)) return -1;
  Vec v(head.begin(), head.end());
  const double med = robust_median(v);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::fabs(head[i] - med);
  return robust_median(v) * kMadFactor;
}

// Huber weight of a residual r with tuning constant c at residual scale scale: 1 when |r| <= c scale, else c scale /
// |r|.
// Returns: the weight in (0, 1], or -1 when c or scale is not positive or an argument is not finite.
double huber_weight(double r, double c, double scale) {
  if (!std::isfinite(r) || !std::isfinite(c) || !std::isfinite(scale) || !(c > 0) || !(scale > 0)) return -1;
  double t = c * scale;
  return std::fabs(r) <= t ? 1.0 : t / std::fabs(r);
}

// Huber M-estimate of a linear model with an intercept by iteratively reweighted least squares, the residual scale
// re-estimated each iteration by the normalised MAD (`inference.robust.robust_scale_mad`) and the caller's tuning
// constant c (1.345 is the usual choice); x is the n x p design flattened row by row, y the n responses. Stops when
// every coefficient moves by at most tol + 2^-44 of its size. Refused by status: n < 1 (324), n over 1,048,576 or p
// outside [0, 256] (322), lengths not n * p and n (321), n <= p + 1 (325), c, tol or max_iter (1..1000) out of range
// (334), too much work (322), a non-finite value (323), no convergence in max_iter (328), a singular system (330).
// Residuals all zero are an exact fit (all weights 1); a MAD of exactly 0 with some residual non-zero answers 339. When
// most points lie exactly on one line the scale collapses toward 0 as the fit closes on that line, so such data can end
// at the iteration cap (328) or with tiny weights on the other points.
// Returns: a RobustFit record: status (320 ok or a code above), n, p, c, ok, exact_fit, iterations, max_iter,
// intercept, coefficients (the p feature coefficients), weights (one per row, input order), scale (final MAD scale),
// downweighted (rows with weight below 1), min_weight, max_abs_residual, huber_loss (sum of Huber losses of the scaled
// residuals).
RobustFit huber_fit_flat(const Vec& x, const Vec& y, int64_t n, int64_t p, double c, int64_t max_iter, double tol) {
  RobustFit f;
  f.n = n;
  f.p = p;
  f.c = c;
  f.max_iter = max_iter;
  auto failed = [&](int64_t status) {
    f.status = status;
    return f;
  };
  if (n < 1) return failed(ic::kStatusNoObservations);
  if (n > kMaxRows || p < 0 || p > kMaxCols) return failed(ic::kStatusCeiling);
  if (x.size() != static_cast<uint64_t>(n * p) || y.size() != static_cast<uint64_t>(n))
    return failed(ic::kStatusShapeMismatch);
  if (n <= p + 1) return failed(ic::kStatusTooFew);
  if (!std::isfinite(c) || !(c > 0)) return failed(ic::kStatusTuningRange);
  if (!std::isfinite(tol) || !(tol > 0) || max_iter < 1 || max_iter > 1000) return failed(ic::kStatusTuningRange);
  if (max_iter > kWorkCeiling / n || n * max_iter > kWorkCeiling / ((p + 1) * (p + 1)) ||
      n * max_iter > kMaxRowPasses)
    return failed(ic::kStatusCeiling);
  for (double v : x)
    if (!std::isfinite(v)) return failed(ic::kStatusNonFinite);
  for (double v : y)
    if (!std::isfinite(v)) return failed(ic::kStatusNonFinite);

  auto N = static_cast<std::size_t>(n), P = static_cast<std::size_t>(p), q = P + 1;
  Vec b(q, 0.0), w(N, 1.0), e(N), H(q * q), r(q), xt(q);
  double s = 0;
  while (true) {
    if (f.iterations >= max_iter) return failed(ic::kStatusIterationCap);
    ++f.iterations;
    // The rows (accumulation, residual and weight), then the solve's own
    // checks of its system (3 q^2); the elimination and the scale's selections
    // pay for themselves.
    guard::charge(N, q * q + 3 * q + guard::kFewOps);
    guard::charge(q * q, 3);
    std::fill(H.begin(), H.end(), 0.0);
    std::fill(r.begin(), r.end(), 0.0);
    for (std::size_t i = 0; i < N; ++i) {
      for (std::size_t j = 0; j < P; ++j) xt[j] = x[i * P + j];
      xt[P] = 1.0;
      for (std::size_t j = 0; j < q; ++j) {
        double a = w[i] * xt[j];
        r[j] = rt::fma(a, y[i], r[j]);
        for (std::size_t k = j; k < q; ++k) H[j * q + k] = H[j * q + k] + a * xt[k];
      }
    }
    for (std::size_t j = 0; j < q; ++j)
      for (std::size_t k = j + 1; k < q; ++k) H[k * q + j] = H[j * q + k];
    ic::WlsSolution sol = ic::wls_solve_flat(H, r, static_cast<int64_t>(q));
    if (sol.status != ic::kStatusOk) return failed(sol.status);
    bool settled = true;
    for (std::size_t j = 0; j < q; ++j) {
      double bn = sol.coefficients[j];
      if (!std::isfinite(bn)) return failed(ic::kStatusIterateRange);
      if (!(std::fabs(bn - b[j]) <= rt::fma(kTwoPowMinus44, std::fabs(bn), tol))) settled = false;
      b[j] = bn;
    }
    double M = 0;
    for (std::size_t i = 0; i < N; ++i) {
      e[i] = residual(x, y, i, P, b);
      if (!std::isfinite(e[i])) return failed(ic::kStatusIterateRange);
      M = std::fmax(M, std::fabs(e[i]));
    }
    s = robust_scale_mad(e, n);
    if (s < 0) return failed(ic::kStatusNoValue);
    if (s <= M * kTwoPowMinus44) {
      if (M > 0) return failed(ic::kStatusNoValue);
      std::fill(w.begin(), w.end(), 1.0);
      f.exact_fit = true;
      break;
    }
    double t = s * c;
    for (std::size_t i = 0; i < N; ++i) {
      double u = std::fabs(e[i]);
      w[i] = u <= t ? 1.0 : t / u;
      if (!std::isfinite(w[i]) || w[i] < 0) return failed(ic::kStatusNoValue);
    }
    if (settled) break;
  }

  f.status = ic::kStatusOk;
  f.ok = true;
  f.coefficients.assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(P));
  f.intercept = b[P];
  f.weights = w;
  f.scale = s;
  f.downweighted = 0;
  f.min_weight = 1;
  for (double wi : w) {
    f.downweighted += wi < 1;
    if (wi < f.min_weight) f.min_weight = wi;
  }
  f.max_abs_residual = 0;
  f.huber_loss = 0;
  for (std::size_t i = 0; i < N; ++i) {
    double u = std::fabs(residual(x, y, i, P, b));
    if (u > f.max_abs_residual) f.max_abs_residual = u;
    if (s > 0) {
      double v = u / s;
      f.huber_loss += v <= c ? v * (v * 0.5) : c * (v - c * 0.5);
    }
  }
  return f;
}

const Module& module() {
  static const Module m{"inference.robust",
                        {
                            fn("huber_fit_flat", &huber_fit_flat),
                            fn("huber_weight", &huber_weight),
                            fn("robust_scale_mad", &robust_scale_mad),
                        }};
  return m;
}

}  // namespace vorn::lib::inference::robust
