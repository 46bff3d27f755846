// gaussian_process: exact Gaussian-process regression with fixed
// hyper-parameters and an RBF (kind 0) or Matern 3/2 (kind 1) covariance.
//
// Stateless: gp_fit returns the whole model as a GPFit record (Cholesky
// factor L of K + noise*I, row-major n x n with exact zeros above the
// diagonal, and alpha with L*L^T*alpha = y); callers pass it back with the
// training points to gp_predict and with the targets to gp_loglik. Point sets
// are flat row-major lists of n points by d coordinates.
//
// Every sum is one fused chain in ascending index order (the factor's
// entries too, in whatever order its blocks make them), so replies are
// reproducible to the bit. exp and ln are the runtime's.
//
// Unusable inputs answer neutral values (the failure fit, a prediction with
// ok false, a log-likelihood of 0); records come back from callers
// unchecked, so no list is read past its end: a record whose lists are
// shorter than n_train says predicts ok = false. Requests that could not be
// answered within the reply frame or the work budget fail generically.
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
#include "numeric/dense.h"

namespace vorn::lib::gaussian_process {

using List = std::vector<double>;

struct GPFit {
  List chol_factor;
  List alpha_weights;
  int64_t n_train = 0;
  int64_t n_features = 0;
  double lengthscale = 0;
  double signal_variance = 0;
  double noise_variance = 0;
  int64_t kernel_kind = 0;
  double jitter = 0;
  bool ok = false;
};
VORN_RECORD(GPFit, chol_factor, alpha_weights, n_train, n_features, lengthscale, signal_variance, noise_variance,
            kernel_kind, jitter, ok)

struct GPPrediction {
  List pred_mean;
  List pred_variance;
  bool ok = false;
};
VORN_RECORD(GPPrediction, pred_mean, pred_variance, ok)

namespace {

constexpr double kSqrt3 = 1.7320508075688772;

void check_kind(const char* function, int64_t kind, const char* where) {
  if (kind != 0 && kind != 1)
    refuse_invalid(std::string("gaussian_process.") + function + ": unknown kernel kind code " + std::to_string(kind) +
                   " for " + where + "; known: 0 RBF, 1 Matern 3/2");
}
constexpr double kLn2Pi = 1.8378770664093453;

// Squared distance between point i of a and point j of b (d coordinates).
double gp_sq_dist(const List& a, std::size_t i, const List& b, std::size_t j, std::size_t d) {
  double s = 0.0;
  for (std::size_t c = 0; c < d; ++c) {
    const double delta = a[i * d + c] - b[j * d + c];
    s = rt::fma(delta, delta, s);
  }
  return s;
}

double rbf_covariance(double q, double lengthscale_sq, double signal_variance) {
  return signal_variance * rt::exp((q / lengthscale_sq) * (-0.5));
}

double matern32_covariance(double q, double lengthscale, double signal_variance) {
  const double a = (std::fabs(std::sqrt(q)) * kSqrt3) / lengthscale;
  return ((a + 1.0) * signal_variance) * rt::exp(-a);
}

// Solves L*z = r with the n x n lower-triangular row-major L (at least n*n
// entries) from the first n entries of r.
List gp_forward_solve(const List& l, std::size_t n, const List& r) {
  return numeric::substitute(
      n, numeric::Triangle::kLower, [&](std::size_t i, std::size_t k) { return l[i * n + k]; },
      [&](std::size_t i) { return r[i]; }, numeric::ZeroDiagonal::kDivide, 0.0);
}

// Factors k (n x n) into l; false when a pivot is <= 0.
bool cholesky_attempt(const List& k, std::size_t n, List& l) {
  l.assign(n * n, 0.0);
  return numeric::cholesky(numeric::row_pointers(k, n, n), numeric::row_pointers(l, n, n),
                           numeric::CholeskyRule::kDowndate);
}

// n*d when it is a valid list length, else -1 (so it never equals one).
int64_t shape_product(int64_t n, int64_t d) {
  int64_t p = 0;
  if (__builtin_mul_overflow(n, d, &p)) return -1;
  return p;
}

}  // namespace

// Squared-exponential (RBF) covariance at a distance r: sigma^2 e^(-r^2 / (2 l^2)), with the signal
// variance sigma^2 and lengthscale l. A lengthscale at or below 0 is refused.
// Returns: the covariance.
double kernel_rbf(double distance, double lengthscale, double signal_variance) {
  if (lengthscale <= 0.0) fail("lengthscale must be positive, got " + num::format_float64(lengthscale));
  const double t = std::fabs(distance) / lengthscale;
  const double e = t * (t * (-0.5));
  return signal_variance * rt::exp(e);
}

// Matern 3/2 covariance at a distance r: sigma^2 (1 + sqrt(3) r / l) e^(-sqrt(3) r / l). A
// lengthscale at or below 0 is refused.
// Returns: the covariance.
double kernel_matern32(double distance, double lengthscale, double signal_variance) {
  if (lengthscale <= 0.0) fail("lengthscale must be positive, got " + num::format_float64(lengthscale));
  const double a = (std::fabs(distance) * kSqrt3) / lengthscale;
  return (signal_variance * (a + 1.0)) * rt::exp(-a);
}

// Fits an exact Gaussian-process regression with fixed hyper-parameters: x_train is flat row-major,
// n = len(y_train) points of n_features coordinates, and the kernel is kind 0 RBF or kind 1 Matern
// 3/2. K + noise I is Cholesky-factored, retrying with a diagonal jitter of 1e-10, 1e-8 and 1e-6
// times (signal + noise) when it is not positive definite, and alpha solves L L^T alpha = y. An
// empty y, n_features below 1, len(x_train) not n * n_features, a lengthscale or signal variance at
// or below 0, a negative noise, or a factor failing every jitter answers the empty record (ok
// false); a kind other than 0 or 1 names no kernel and is refused as unknown (invalid_arguments).
// Returns: a GPFit record to pass back to `gaussian_process.gp_predict` and
// `gaussian_process.gp_loglik`: chol_factor (L, n x n flat row-major, zeros above the diagonal),
// alpha_weights (n), n_train, n_features, lengthscale, signal_variance, noise_variance,
// kernel_kind, jitter (the diagonal added, 0 when none) and ok.
GPFit gp_fit(const List& x_train, const List& y_train, int64_t n_features, double lengthscale,
             double signal_variance, double noise_variance, int64_t kernel_kind) {
  check_kind("gp_fit", kernel_kind, "kernel_kind (argument 7)");
  const std::size_t n = y_train.size();
  if (n < 1 || n_features < 1) return {};
  if (shape_product(static_cast<int64_t>(n), n_features) != static_cast<int64_t>(x_train.size())) return {};
  if (lengthscale <= 0.0 || signal_variance <= 0.0 || noise_variance < 0.0) return {};
  const auto d = static_cast<std::size_t>(n_features);

  // The reply carries the n*n factor, n weights, two counts, four Float64
  // and the flag; K and L take n*n each.
  const uint64_t nn = guard::saturating_product(n, n);
  const uint64_t lists = guard::saturating_sum(guard::least_list_text(nn, guard::kLeastFloatText),
                                               guard::least_list_text(n, guard::kLeastFloatText));
  const uint64_t scalars = 3 * guard::kLeastIntText + 4 * guard::kLeastFloatText + guard::kLeastFlagText;
  guard::check_result_text(guard::least_record_text(5, 10, guard::saturating_sum(lists, scalars)));
  guard::check_allocation(nn, sizeof(double));
  // The covariances are certain; each factorisation attempt pays its blocks.
  guard::charge(guard::saturating_product(n, n - 1) / 2, d + 1);

  List k(n * n, 0.0);
  const double lengthscale_sq = lengthscale * lengthscale;
  for (std::size_t i = 0; i < n; ++i) {
    k[i * n + i] = signal_variance + noise_variance;
    for (std::size_t j = i + 1; j < n; ++j) {
      const double q = gp_sq_dist(x_train, i, x_train, j, d);
      const double c = kernel_kind == 0 ? rbf_covariance(q, lengthscale_sq, signal_variance)
                                        : matern32_covariance(q, lengthscale, signal_variance);
      k[i * n + j] = c;
      k[j * n + i] = c;
    }
  }

  const double s = signal_variance + noise_variance;
  const double ladder[4] = {0.0, s * 1e-10, s * 1e-8, s * 1e-6};
  List l;
  int used = -1;
  for (int t = 0; t < 4 && used < 0; ++t) {
    if (t > 0) {
      for (std::size_t i = 0; i < n; ++i) k[i * n + i] = (ladder[t] - ladder[t - 1]) + k[i * n + i];
    }
    if (cholesky_attempt(k, n, l)) used = t;
  }
  if (used < 0) return {};

  guard::charge(n, n + 1);
  const List z = gp_forward_solve(l, n, y_train);
  List alpha(n, 0.0);
  for (std::size_t i = n; i-- > 0;) {
    double x = z[i];
    for (std::size_t c = i + 1; c < n; ++c) x = rt::fma(-l[c * n + i], alpha[c], x);
    alpha[i] = x / l[i * n + i];
  }

  GPFit fit;
  fit.chol_factor = std::move(l);
  fit.alpha_weights = std::move(alpha);
  fit.n_train = static_cast<int64_t>(n);
  fit.n_features = n_features;
  fit.lengthscale = lengthscale;
  fit.signal_variance = signal_variance;
  fit.noise_variance = noise_variance;
  fit.kernel_kind = kernel_kind;
  fit.jitter = ladder[used];
  fit.ok = true;
  return fit;
}

// Posterior predictive mean and variance of a fitted Gaussian process (a record from
// `gaussian_process.gp_fit`) at test points, x_test flat row-major with the fit's n_features
// coordinates per point and x_train the same training points as the fit. The variance is the latent
// function's, signal variance - v^T v (noise not added), clamped at 0. An empty x_test, an unfitted
// record, mismatched lengths, lists shorter than the record says, a lengthscale at or below 0 or a
// factor with a diagonal entry at or below 0 (none of which a fit gives) answer ok false with empty
// lists. A record whose kernel_kind is neither 0 nor 1 names no kernel and is refused as unknown
// (invalid_arguments), rather than read as Matern 3/2.
// Returns: a GPPrediction record: pred_mean and pred_variance (one per test point, in order) and
// ok.
GPPrediction gp_predict(const List& x_train, const GPFit& fit, const List& x_test) {
  check_kind("gp_predict", fit.kernel_kind, "fit.kernel_kind (argument 2)");
  const int64_t n_signed = fit.n_train;
  const int64_t d_signed = fit.n_features;
  const auto test_len = static_cast<int64_t>(x_test.size());
  if (x_test.empty() || !fit.ok) return {};
  if (shape_product(n_signed, d_signed) != static_cast<int64_t>(x_train.size())) return {};
  if (d_signed != 0 && test_len % d_signed != 0) return {};

  GPPrediction out;
  out.ok = true;
  if (d_signed <= 0) return out;  // d = 0, or m = floor(len / d) <= 0
  // Here d > 0 and n*d is a list length, so n >= 0.
  const auto n = static_cast<std::size_t>(n_signed);
  const auto d = static_cast<std::size_t>(d_signed);
  const std::size_t m = x_test.size() / d;
  if (fit.alpha_weights.size() < n || fit.chol_factor.size() / (n == 0 ? 1 : n) < n) return {};

  // A mean and a variance per test point, and the flag.
  guard::check_result_text(guard::least_record_text(
      12, 3,
      guard::saturating_sum(guard::saturating_product(2, guard::least_list_text(m, guard::kLeastFloatText)),
                            guard::kLeastFlagText)));
  guard::charge(m, guard::saturating_product(n, n + d + 2) + 1);
  if (!(fit.lengthscale > 0.0)) return {};
  for (std::size_t i = 0; i < n; ++i) {
    if (!(fit.chol_factor[i * n + i] > 0.0)) return {};
  }

  const double lengthscale = fit.lengthscale;
  const double signal_variance = fit.signal_variance;
  const double lengthscale_sq = lengthscale * lengthscale;
  out.pred_mean.reserve(m);
  out.pred_variance.reserve(m);
  List k(n, 0.0);
  for (std::size_t t = 0; t < m; ++t) {
    for (std::size_t j = 0; j < n; ++j) {
      const double q = gp_sq_dist(x_train, j, x_test, t, d);
      if (fit.kernel_kind == 0) {
        k[j] = rbf_covariance(q, lengthscale_sq, signal_variance);
      } else {
        k[j] = matern32_covariance(q, lengthscale, signal_variance);
      }
    }
    double mean = 0.0;
    for (std::size_t j = 0; j < n; ++j) mean = rt::fma(k[j], fit.alpha_weights[j], mean);
    const List v = gp_forward_solve(fit.chol_factor, n, k);
    double s = 0.0;
    for (std::size_t j = 0; j < n; ++j) s = rt::fma(v[j], v[j], s);
    double variance = signal_variance - s;
    if (variance < 0.0) variance = 0.0;
    out.pred_mean.push_back(mean);
    out.pred_variance.push_back(variance);
  }
  return out;
}

// Log marginal likelihood of the training targets under a fitted Gaussian process: -y^T alpha / 2 -
// sum ln L_ii - (n / 2) ln 2 pi, from the record of `gaussian_process.gp_fit` (so it includes any
// jitter). An unfitted record, a negative n_features, a y_train not n_train long, lists shorter
// than the record says or a non-positive diagonal has no likelihood and is refused; a likelihood that overflows answers
// non_finite_result.
// Returns: the log marginal likelihood (nats).
double gp_loglik(const GPFit& fit, const List& y_train) {
  if (fit.n_features < 0) fail("fit.n_features must not be negative, got " + std::to_string(fit.n_features));
  const int64_t n_signed = fit.n_train;
  if (static_cast<int64_t>(fit.alpha_weights.size()) < n_signed) fail("alpha_weights shorter than n_train");
  if (!fit.ok) fail("the record holds no fit: ok is false");
  if (n_signed <= 0) fail("n_train must be positive, got " + num::format_int(n_signed));
  const auto n = static_cast<std::size_t>(n_signed);
  if (y_train.size() != n) fail("y_train must hold n_train values");
  if (fit.chol_factor.size() / n < n) fail("chol_factor shorter than n_train^2");

  double q = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(y_train[i])) fail("every target must be finite");
    q = rt::fma(y_train[i], fit.alpha_weights[i], q);
  }
  double det = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double e = fit.chol_factor[i * n + i];
    if (e <= 0.0) {
      fail("chol_factor[" + num::format_int(static_cast<int64_t>(i * n + i)) + "] = " + num::format_float64(e) +
           " is on the diagonal and must be positive");
    }
    det = det + rt::ln(e);
  }
  return rt::fma(-0.5 * static_cast<double>(n), kLn2Pi, rt::fma(-0.5, q, -det));
}

const Module& module() {
  static const Module m{"gaussian_process",
                        {
                            fn("kernel_rbf", &kernel_rbf),
                            fn("kernel_matern32", &kernel_matern32),
                            fn("gp_fit", &gp_fit),
                            fn("gp_predict", &gp_predict),
                            fn("gp_loglik", &gp_loglik),
                        }};
  return m;
}

}  // namespace vorn::lib::gaussian_process
