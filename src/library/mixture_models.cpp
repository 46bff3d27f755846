// Module mixture_models: Gaussian mixtures with diagonal covariance, fitted
// by expectation maximisation, their responsibilities and their BIC.
//
// Layouts are flat and row-major: x holds n points of d coordinates, means
// and variances k rows of d entries, responsibilities n rows of k entries.
// A variance is never used below 1e-9 and a weight never below 1e-12.
// Arguments of the wrong shape answer the empty record or the empty list;
// a non-finite list element fails the call. The fit's initial centres
// (k-means++) come from the per-call xorshift64 stream of numeric/xorshift64.h,
// so equal arguments give equal fits. ln and exp are the runtime's.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/sort.h"
#include "numeric/xorshift64.h"

namespace vorn::lib::mixture_models {

using List = std::vector<double>;

struct GMMResult {
  List weights;
  List means;
  List variances;
  double log_likelihood = 0;
  List log_likelihood_history;
  int64_t n_iter = 0;
  bool converged = false;
};
VORN_RECORD(GMMResult, weights, means, variances, log_likelihood, log_likelihood_history, n_iter, converged)

struct GMMResultND {
  List weights;
  List means;
  List variances;
  int64_t d = 0;
  double log_likelihood = 0;
  List log_likelihood_history;
  int64_t n_iter = 0;
  bool converged = false;
};
VORN_RECORD(GMMResultND, weights, means, variances, d, log_likelihood, log_likelihood_history, n_iter, converged)

namespace {

constexpr double kLn2Pi = 1.8378770664093453;
constexpr double kVarianceFloor = 1e-9;
constexpr double kWeightFloor = 1e-12;
constexpr double kLowest = -1.7976931348623157e308;
// The least text of a fit's record around its lists (its tag, the
// log-likelihood at "0.0", d and n_iter at "0", converged at "true"), for
// either record.
constexpr uint64_t kFitFrameText = guard::least_record_text(9, 7, guard::kLeastFloatText + guard::kLeastIntText +
                                                                      guard::kLeastFlagText);
constexpr uint64_t kFitNdFrameText = guard::least_record_text(
    11, 8, guard::kLeastFloatText + 2 * guard::kLeastIntText + guard::kLeastFlagText);

// A fit of k weights, k x d means and variances and a history of `history`
// log-likelihoods, at "0.0" a value.
void check_fit_text(uint64_t frame, uint64_t k, uint64_t kd, uint64_t history) {
  const uint64_t params = guard::saturating_sum(guard::least_list_text(k, guard::kLeastFloatText),
                                                guard::saturating_product(2, guard::least_list_text(kd, guard::kLeastFloatText)));
  guard::check_result_text(guard::saturating_sum(
      frame, guard::saturating_sum(params, guard::least_list_text(history, guard::kLeastFloatText))));
}

// The floors keep a NaN, so that it reaches the encoder.
double floored(double v, double floor) { return v < floor ? floor : v; }

void require_finite(std::span<const double> values) {
  for (double v : values)
    if (!std::isfinite(v)) fail("non-finite list element");
}

// Equal lengths and every value the same bits.
bool same_bits(const List& a, const List& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// a * b when both are positive and the product fits, else 0 (never a length).
uint64_t shape_product(int64_t a, int64_t b) {
  if (a < 1 || b < 1) return 0;
  uint64_t p = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(a), static_cast<uint64_t>(b), &p)) return 0;
  return p;
}

// The refusals of the d-dimensional forms: n points of d coordinates in a flat list of n * d values.
void require_points(const List& x, int64_t n, int64_t d) {
  if (n < 1) fail("n = " + num::format_int(n) + " must be at least 1");
  if (d < 1) fail("d = " + num::format_int(d) + " must be at least 1");
  const uint64_t size = shape_product(n, d);
  if (size == 0 || size != x.size())
    fail("x has " + num::format_int(static_cast<int64_t>(x.size())) + " values, n * d = " +
         (size == 0 || size > static_cast<uint64_t>(INT64_MAX) ? std::string("past the Int range")
                                                               : num::format_int(static_cast<int64_t>(size))));
}

// A list of k * d component parameters.
void require_parameters(const char* name, const List& values, uint64_t k, int64_t d) {
  const uint64_t size = shape_product(static_cast<int64_t>(k), d);
  if (size != values.size())
    fail(std::string(name) + " has " + num::format_int(static_cast<int64_t>(values.size())) +
         " values, len(weights) * d = " +
         (size == 0 || size > static_cast<uint64_t>(INT64_MAX) ? std::string("past the Int range")
                                                               : num::format_int(static_cast<int64_t>(size))));
}

// Per-component terms of log_gauss_diag and the log weights, computed once
// per set of parameters (the same values as per point).
struct Model {
  std::size_t k = 0, d = 0;
  List half_log_norm;  // -0.5 * (ln v + ln 2 pi), k x d
  List two_var;        // 2 v, k x d
  List log_weight;     // ln(max(w, 1e-12)), k
};

void prepare(Model& m, std::span<const double> weights, std::span<const double> variances, std::size_t k,
             std::size_t d) {
  m.k = k;
  m.d = d;
  m.half_log_norm.resize(k * d);
  m.two_var.resize(k * d);
  m.log_weight.resize(k);
  for (std::size_t e = 0; e < k * d; ++e) {
    const double v = floored(variances[e], kVarianceFloor);
    m.half_log_norm[e] = -0.5 * (rt::ln(v) + kLn2Pi);
    m.two_var[e] = 2 * v;
  }
  for (std::size_t c = 0; c < k; ++c) m.log_weight[c] = rt::ln(floored(weights[c], kWeightFloor));
}

// The E-step of one point: writes its k responsibilities, answers its
// log-likelihood (a log-sum-exp). lp is scratch of k entries.
double point_e_step(const double* point, const Model& m, std::span<const double> means, double* lp, double* resp) {
  double best = kLowest;
  for (std::size_t c = 0; c < m.k; ++c) {
    double s = 0;
    const std::size_t row = c * m.d;
    for (std::size_t j = 0; j < m.d; ++j) {
      const double diff = point[j] - means[row + j];
      s += m.half_log_norm[row + j] - diff * diff / m.two_var[row + j];
    }
    lp[c] = s + m.log_weight[c];
    if (lp[c] > best) best = lp[c];
  }
  double sum = 0;
  for (std::size_t c = 0; c < m.k; ++c) sum += rt::exp(lp[c] - best);
  const double l = best + rt::ln(sum);
  for (std::size_t c = 0; c < m.k; ++c) resp[c] = rt::exp(lp[c] - l);
  return l;
}

double squared_distance(const double* a, const double* b, std::size_t d) {
  double s = 0;
  for (std::size_t j = 0; j < d; ++j) {
    const double diff = a[j] - b[j];
    s += diff * diff;
  }
  return s;
}

// k-means++ centres on the fit's stream, in the order drawn.
std::vector<std::size_t> initial_centres(std::span<const double> x, std::size_t n, std::size_t d, std::size_t k,
                                         int64_t seed) {
  uint64_t state = numeric::xorshift64::seeded(seed);
  std::vector<std::size_t> centres;
  centres.reserve(k);
  state = numeric::xorshift64::step(state);
  centres.push_back(static_cast<std::size_t>(state % n));
  List dist(n);
  const double* first = x.data() + centres[0] * d;
  for (std::size_t i = 0; i < n; ++i) dist[i] = squared_distance(x.data() + i * d, first, d);
  while (centres.size() < k) {
    state = numeric::xorshift64::step(state);
    double total = 0;
    for (double v : dist) total += v;
    std::size_t next = n - 1;
    if (total <= 0) {
      next = static_cast<std::size_t>(state % n);
    } else {
      const double target = static_cast<double>(state >> 11) * 0x1p-53 * total;
      double running = 0;
      for (std::size_t i = 0; i < n; ++i) {
        running += dist[i];
        if (running > target) {
          next = i;
          break;
        }
      }
    }
    centres.push_back(next);
    const double* centre = x.data() + next * d;
    for (std::size_t i = 0; i < n; ++i) {
      const double nd = squared_distance(x.data() + i * d, centre, d);
      if (nd < dist[i]) dist[i] = nd;
    }
  }
  return centres;
}

GMMResultND fit_gmm_diag(const List& x, int64_t n_arg, int64_t d_arg, int64_t k_arg, int64_t max_iter, double tol,
                         int64_t seed, uint64_t frame) {
  const uint64_t size = shape_product(n_arg, d_arg);
  if (size == 0 || size != x.size() || k_arg < 1 || k_arg > n_arg) return {};
  require_finite(x);
  const auto n = static_cast<std::size_t>(n_arg);
  const auto d = static_cast<std::size_t>(d_arg);
  const auto k = static_cast<std::size_t>(k_arg);
  guard::check_allocation(guard::saturating_product(n, k), sizeof(double));
  // weights, means and variances; the history grows by one number a pass.
  const uint64_t kd = guard::saturating_product(k, d);
  check_fit_text(frame, k, kd, 0);
  // k-means++ seeding: k passes over the n points.
  guard::charge(guard::saturating_product(n, k), 2 * d + 8);

  const int64_t max_passes = max_iter >= 2 ? max_iter : 1;
  const double tol_eff = rt::max(tol, 0.0);

  GMMResultND out;
  out.d = d_arg;
  const std::vector<std::size_t> centres = initial_centres(x, n, d, k, seed);
  List& weights = out.weights;
  List& means = out.means;
  List& variances = out.variances;
  weights.assign(k, 1.0 / static_cast<double>(k));
  means.resize(k * d);
  for (std::size_t c = 0; c < k; ++c)
    for (std::size_t j = 0; j < d; ++j) means[c * d + j] = x[centres[c] * d + j];
  variances.resize(k * d);
  for (std::size_t j = 0; j < d; ++j) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += x[i * d + j];
    const double mean = sum / static_cast<double>(n);
    double ss = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double diff = x[i * d + j] - mean;
      ss += diff * diff;
    }
    const double v = floored(ss / static_cast<double>(n), kVarianceFloor);
    for (std::size_t c = 0; c < k; ++c) variances[c * d + j] = v;
  }

  // A pass: the parameters' logarithms, the E-step (k terms of d
  // coordinates and two exponentials per point, one logarithm) and the
  // M-step (three sums over the points per component and dimension). The
  // runtime's exp and ln weigh kFormula: a pass over 10^6 points and three
  // components takes 0.1 s in the Release build.
  const uint64_t point_work = guard::saturating_product(k, 2 * d + 2 * guard::kFormula) + guard::kFormula;
  const uint64_t pass_work = guard::saturating_product(n, point_work) +
                             guard::saturating_product(guard::saturating_product(n, kd), 6) +
                             guard::saturating_product(kd + k, guard::kFormula) + 128;
  List resp(n * k);
  List lp(k);
  Model model;
  // With no tolerance the fit never converges; a pass whose M-step gives
  // back its own parameters bit for bit is then repeated by every later one.
  const bool watch_fixed_point = !(tol_eff > 0.0);
  List seen_weights, seen_means, seen_variances;
  double prev_ll = kLowest;
  for (int64_t p : guard::passes(max_passes, pass_work)) {
    check_fit_text(frame, k, kd, out.log_likelihood_history.size() + 1);
    prepare(model, weights, variances, k, d);
    double ll = 0;
    for (std::size_t i = 0; i < n; ++i) ll += point_e_step(x.data() + i * d, model, means, lp.data(), &resp[i * k]);
    out.log_likelihood_history.push_back(ll);
    out.log_likelihood = ll;
    if (p >= 1 && tol_eff > std::fabs(ll - prev_ll)) {
      out.converged = true;
      break;
    }
    if (watch_fixed_point) {
      seen_weights = weights;
      seen_means = means;
      seen_variances = variances;
    }
    for (std::size_t c = 0; c < k; ++c) {
      double total = 0;
      for (std::size_t i = 0; i < n; ++i) total += resp[i * k + c];
      weights[c] = floored(total / static_cast<double>(n), kWeightFloor);
      const double denom = floored(total, kWeightFloor);
      for (std::size_t j = 0; j < d; ++j) {
        double s = 0;
        for (std::size_t i = 0; i < n; ++i) s += resp[i * k + c] * x[i * d + j];
        const double mu = s / denom;
        means[c * d + j] = mu;
        double ss = 0;
        for (std::size_t i = 0; i < n; ++i) {
          const double diff = x[i * d + j] - mu;
          ss += resp[i * k + c] * (diff * diff);
        }
        variances[c * d + j] = floored(ss / denom, kVarianceFloor);
      }
    }
    double wsum = 0;
    for (double w : weights) wsum += w;
    for (double& w : weights) w /= wsum;
    prev_ll = ll;
    if (watch_fixed_point && same_bits(weights, seen_weights) && same_bits(means, seen_means) &&
        same_bits(variances, seen_variances)) {
      // The remaining passes would append this ll each and leave the rest.
      const auto left = static_cast<uint64_t>(max_passes - p - 1);
      check_fit_text(frame, k, kd, out.log_likelihood_history.size() + left);
      guard::charge(left);
      out.log_likelihood_history.resize(out.log_likelihood_history.size() + left, ll);
      break;
    }
  }
  out.n_iter = static_cast<int64_t>(out.log_likelihood_history.size());

  // Components ascending by the first coordinate of their means (stable).
  std::vector<std::size_t> order(k);
  std::iota(order.begin(), order.end(), std::size_t{0});
  List keys(k);
  for (std::size_t c = 0; c < k; ++c) keys[c] = means[c * d];
  numeric::nan_segment_order(order, keys);
  List w2(k), m2(k * d), v2(k * d);
  for (std::size_t c = 0; c < k; ++c) {
    const std::size_t from = order[c];
    w2[c] = weights[from];
    for (std::size_t j = 0; j < d; ++j) {
      m2[c * d + j] = means[from * d + j];
      v2[c * d + j] = variances[from * d + j];
    }
  }
  weights.swap(w2);
  means.swap(m2);
  variances.swap(v2);
  return out;
}

List point_responsibilities(const List& x, int64_t n_arg, int64_t d_arg, const List& weights, const List& means,
                            const List& variances) {
  const uint64_t size = shape_product(n_arg, d_arg);
  const uint64_t k = weights.size();
  const uint64_t params = k == 0 ? 0 : shape_product(static_cast<int64_t>(k), d_arg);
  if (size == 0 || size != x.size() || params == 0 || means.size() != params || variances.size() != params) return {};
  require_finite(x);
  require_finite(weights);
  require_finite(means);
  require_finite(variances);
  const auto n = static_cast<std::size_t>(n_arg);
  const auto d = static_cast<std::size_t>(d_arg);
  const uint64_t cells = guard::saturating_product(n, k);
  guard::check_result_floats(cells);
  guard::check_allocation(cells, sizeof(double));
  guard::charge(cells, 2 * d + 2 * guard::kFormula);
  Model model;
  prepare(model, weights, variances, k, d);
  List out(n * k);
  List lp(k);
  for (std::size_t i = 0; i < n; ++i) point_e_step(x.data() + i * d, model, means, lp.data(), &out[i * k]);
  return out;
}

}  // namespace

// Fits a Gaussian mixture of k components with diagonal covariance to n points of d coordinates (x
// flat row-major, n * d values) by expectation maximisation. Starts from k-means++ centres drawn
// from a xorshift64 stream seeded with seed (equal arguments give equal fits), equal weights and
// the data's population variance per coordinate; runs up to max_iter passes (at least 1), stopping
// when the log-likelihood changes by less than tol. Variances are floored at 1e-9 and weights at
// 1e-12. An n or d below 1, an x whose length is not n * d, a k outside 1..n or a non-finite value
// is refused.
// Returns: a GMMResultND record: weights, k mixing weights; means and variances, k rows of d values
// (flat row-major), components sorted by their mean's first coordinate; d; log_likelihood, the
// total natural-log likelihood at the last E-step; log_likelihood_history, one value per pass;
// n_iter, the passes run; converged, true when the tol test stopped the fit.
GMMResultND gmm_fit_nd(const List& x, int64_t n, int64_t d, int64_t k, int64_t max_iter, double tol, int64_t seed) {
  require_points(x, n, d);
  if (k < 1 || k > n) fail("k = " + num::format_int(k) + " is outside 1..n = " + num::format_int(n));
  return fit_gmm_diag(x, n, d, k, max_iter, tol, seed, kFitNdFrameText);
}

// Fits a one-dimensional Gaussian mixture of k components to the values x by expectation
// maximisation, as `mixture_models.gmm_fit_nd` with d = 1: k-means++ start from a xorshift64 stream
// seeded with seed, up to max_iter passes (at least 1), stopping when the log-likelihood changes by
// less than tol; variances floored at 1e-9, weights at 1e-12. A k outside 1..len(x) (so also an
// empty x) or a non-finite value is refused.
// Returns: a GMMResult record: weights, means and variances, k values each, components in ascending
// order of their means; log_likelihood, the natural-log likelihood at the last E-step;
// log_likelihood_history, one value per pass; n_iter, the passes run; converged, true when the tol
// test stopped the fit.
GMMResult gmm_fit(const List& x, int64_t k, int64_t max_iter, double tol, int64_t seed) {
  if (k < 1 || static_cast<uint64_t>(k) > x.size())
    fail("k = " + num::format_int(k) + " is outside 1..len(x) = " + num::format_int(static_cast<int64_t>(x.size())));
  GMMResultND r = fit_gmm_diag(x, static_cast<int64_t>(x.size()), 1, k, max_iter, tol, seed, kFitFrameText);
  return {std::move(r.weights), std::move(r.means),  std::move(r.variances), r.log_likelihood,
          std::move(r.log_likelihood_history), r.n_iter, r.converged};
}

// Posterior probabilities (responsibilities) of each of k diagonal Gaussian components for n points
// of d coordinates: x flat row-major (n * d), weights k values, means and variances k x d flat
// row-major (variances floored at 1e-9, weights at 1e-12). An n or d below 1, an x whose length is
// not n * d, no weights, means or variances whose length is not len(weights) * d, or a non-finite
// value is refused.
// Returns: n rows of k responsibilities, flat row-major; each row sums to 1.
List gmm_responsibilities_nd(const List& x, int64_t n, int64_t d, const List& weights, const List& means,
                             const List& variances) {
  require_points(x, n, d);
  if (weights.empty()) fail("weights is empty: there are no components");
  require_parameters("means", means, weights.size(), d);
  require_parameters("variances", variances, weights.size(), d);
  return point_responsibilities(x, n, d, weights, means, variances);
}

// Posterior probabilities (responsibilities) of each of k one-dimensional Gaussian components for
// every value of x, given k weights, means and variances (variances floored at 1e-9, weights at
// 1e-12). An empty x, no components or lists of unequal length answer an empty list; a non-finite
// value is refused.
// Returns: len(x) rows of k responsibilities, flat row-major; each row sums to 1.
List gmm_responsibilities(const List& x, const List& weights, const List& means, const List& variances) {
  return point_responsibilities(x, static_cast<int64_t>(x.size()), 1, weights, means, variances);
}

// Bayesian information criterion of a diagonal Gaussian mixture, p ln(n) - 2 ln L, with p = k (2d +
// 1) - 1 free parameters (k d means, k d variances, k - 1 weights). An n, k or d at or below 0 is
// refused, and so is a parameter count beyond the Int range.
// Returns: the BIC (lower is better).
double gmm_bic(double log_likelihood, int64_t n, int64_t k, int64_t d) {
  if (n <= 0 || k <= 0 || d <= 0)
    fail("n, k and d must be positive, got " + num::format_int(n) + ", " + num::format_int(k) + " and " +
         num::format_int(d));
  // p = k (2d + 1) - 1: k d means, k d variances and k - 1 free weights.
  int64_t p = 0;
  if (__builtin_mul_overflow(d, int64_t{2}, &p) || __builtin_add_overflow(p, int64_t{1}, &p) ||
      __builtin_mul_overflow(k, p, &p))
    fail("parameter count out of range");
  p -= 1;
  return static_cast<double>(p) * rt::ln(static_cast<double>(n)) - 2 * log_likelihood;
}

const Module& module() {
  static const Module m{"mixture_models",
                        {
                            fn("gmm_fit_nd", &gmm_fit_nd),
                            fn("gmm_fit", &gmm_fit),
                            fn("gmm_responsibilities_nd", &gmm_responsibilities_nd),
                            fn("gmm_responsibilities", &gmm_responsibilities),
                            fn("gmm_bic", &gmm_bic),
                        }};
  return m;
}

}  // namespace vorn::lib::mixture_models
