// Module "linear_models": logistic regression by Newton's method and the
// elastic net by cyclic coordinate descent.
#include "library/linear_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define VORN_LINEAR_MODELS_AVX2 1
#endif

#include "core/cpu_features.h"
#include "core/rtmath.h"
#include "core/rtmath_lanes.h"
#include "core/work_meter.h"
#include "numeric/dense.h"
#include "numeric/newton_tile.h"

namespace vorn::lib::linear_models {

namespace {

using Vec = std::vector<double>;
using Labels = std::vector<int64_t>;

bool same_bits(const Vec& a, const Vec& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// a * b + c as an unsigned count of steps, saturating.
uint64_t work(uint64_t a, uint64_t b, uint64_t c = 0) {
  uint64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r) || __builtin_add_overflow(r, c, &r)) return UINT64_MAX;
  return r;
}

// n rows of k predictor terms (fused steps, four rows at a time where the
// AVX2 build runs) and their logistic function and logarithm: the runtime's
// exp and ln together weigh kFormula.
uint64_t likelihood_steps(uint64_t n, uint64_t k) { return work(n, work(k, guard::kOp, guard::kFormula)); }

// The covariance inverse: 1e-12 from the diagonal, unfused, zero factors skipped.
constexpr numeric::GaussJordanPolicy kCovarianceInverse{1e-12, numeric::PivotScan::kFromDiagonal, false,
                                                        numeric::ZeroFactor::kSkip};

// Refuses a dense k x (k + 1) matrix that could not be allocated.
void require_matrix(std::size_t k) {
  if (work(k, k + 1) > kMaxMatrixValues) fail("linear_models: too many features");
}

// Linear predictor of a row: the intercept, then each feature by fma.
// kInBody: inlined into the row loops below, whose AVX2 build makes std::fma
// the instruction; elsewhere rt::fma is.
template <bool kInBody = false>
[[gnu::always_inline]] inline double predictor(const double* row, std::size_t p, const double* w, double intercept) {
  double z = intercept;
  for (std::size_t j = 0; j < p; ++j) {
    if constexpr (kInBody)
      z = std::fma(row[j], w[j], z);
    else
      z = rt::fma(row[j], w[j], z);
  }
  return z;
}

// The row loops below are compiled twice: for the baseline target and for
// AVX2 with FMA, where each std::fma is one instruction instead of a C
// library call. Both take the same steps in the same order: the same bits.

bool fast() {
#ifdef VORN_LINEAR_MODELS_AVX2
  return cpu::has_avx2_fma();
#else
  return false;
#endif
}

// Beyond kTiledColumns the padded copy of the Hessian would double the
// system's memory: the plain loop runs instead.
constexpr std::size_t kTiledColumns = 256;

// Sum over the rows of ln(pi) (label != 0) or ln(1 - pi), pi the clamped
// logistic function of the row's predictor; mu, unless null, receives each
// row's logistic function before the clamp. The sum goes on from ll at row
// `from`.
[[gnu::always_inline]] inline double likelihood_body(const double* X, const int64_t* y, std::size_t rows,
                                                     std::size_t p, const double* w, double* mu,
                                                     std::size_t from = 0, double ll = 0.0) {
  for (std::size_t i = from; i < rows; ++i) {
    double m = sigmoid(predictor<true>(X + i * p, p, w, w[p]));
    if (mu != nullptr) mu[i] = m;
    double pi = rt::min(rt::max(m, 1e-12), 1.0 - 1e-12);
    ll += y[i] != 0 ? rt::ln(pi) : rt::ln(1.0 - pi);
  }
  return ll;
}

// The Newton system from each row's logistic function mu: the Hessian in
// the first k columns of the k x (k + 1) matrix a, the gradient in the last
// (a zeroed by the caller; xt is k values of scratch).
[[gnu::always_inline]] inline void newton_body(const double* X, const int64_t* y, const double* mu, std::size_t n,
                                               std::size_t p, double* a, double* xt) {
  const std::size_t k = p + 1;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < p; ++j) xt[j] = X[i * p + j];
    xt[p] = 1.0;
    double s = rt::max(mu[i] * (1 - mu[i]), 1e-10);
    double r = (y[i] != 0 ? 1.0 : 0.0) - mu[i];
    for (std::size_t kk = 0; kk < k; ++kk) {
      double* row = a + kk * (k + 1);
      row[k] = std::fma(r, xt[kk], row[k]);
      double sx = s * xt[kk];
      for (std::size_t l = 0; l < k; ++l) row[l] = std::fma(sx, xt[l], row[l]);
    }
  }
}

// The information matrix, sum over rows of mu (1 - mu) x~ x~^T, in the
// first k columns of the k rows of width values of a (zeroed by the caller).
[[gnu::always_inline]] inline void information_body(const double* X, std::size_t n, std::size_t p, const double* w,
                                                    double intercept, double* a, std::size_t width, double* xt) {
  const std::size_t k = p + 1;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < p; ++j) xt[j] = X[i * p + j];
    xt[p] = 1.0;
    double mu = sigmoid(predictor<true>(X + i * p, p, w, intercept));
    double v = mu * (1 - mu);
    for (std::size_t r = 0; r < k; ++r) {
      double* row = a + r * width;
      double vx = v * xt[r];
      for (std::size_t c = 0; c < k; ++c) row[c] = std::fma(vx, xt[c], row[c]);
    }
  }
}

double likelihood_portable(const double* X, const int64_t* y, std::size_t rows, std::size_t p, const double* w,
                           double* mu) {
  return likelihood_body(X, y, rows, p, w, mu);
}
void newton_portable(const double* X, const int64_t* y, const double* mu, std::size_t n, std::size_t p, double* a,
                     double* xt) {
  newton_body(X, y, mu, n, p, a, xt);
}
void information_portable(const double* X, std::size_t n, std::size_t p, const double* w, double intercept,
                          double* a, std::size_t width, double* xt) {
  information_body(X, n, p, w, intercept, a, width, xt);
}

#ifdef VORN_LINEAR_MODELS_AVX2
// likelihood_body four rows at a time: four predictor chains side by side,
// then the logistic function, clamp and logarithm lane by lane with the
// runtime's exp and ln steps (core/rtmath_lanes.h); the sum takes the rows
// in order.
[[gnu::target("avx2,fma")]] double likelihood_fma(const double* X, const int64_t* y, std::size_t rows, std::size_t p,
                                                  const double* w, double* mu) {
  const __m256d one = _mm256_set1_pd(1.0), sign = _mm256_set1_pd(-0.0), zero = _mm256_setzero_pd();
  const __m256d lo = _mm256_set1_pd(1e-12), hi = _mm256_set1_pd(1.0 - 1e-12);
  double ll = 0.0;
  std::size_t i = 0;
  for (; i + 4 <= rows; i += 4) {
    const double *r0 = X + i * p, *r1 = r0 + p, *r2 = r1 + p, *r3 = r2 + p;
    double z0 = w[p], z1 = w[p], z2 = w[p], z3 = w[p];
    for (std::size_t j = 0; j < p; ++j) {
      z0 = std::fma(r0[j], w[j], z0);
      z1 = std::fma(r1[j], w[j], z1);
      z2 = std::fma(r2[j], w[j], z2);
      z3 = std::fma(r3[j], w[j], z3);
    }
    const __m256d z = _mm256_setr_pd(z0, z1, z2, z3);
    // sigmoid: 1 / (1 + exp(-z)) for z >= 0, else exp(z) / (1 + exp(z)).
    const __m256d nonneg = _mm256_cmp_pd(z, zero, _CMP_GE_OQ);
    const __m256d e = rt::lanes::exp4(_mm256_blendv_pd(z, _mm256_xor_pd(z, sign), nonneg));
    const __m256d m = _mm256_div_pd(_mm256_blendv_pd(e, one, nonneg), _mm256_add_pd(one, e));
    if (mu != nullptr) _mm256_storeu_pd(mu + i, m);
    const __m256d pi = _mm256_min_pd(_mm256_max_pd(m, lo), hi);
    const __m256i label = _mm256_cmpeq_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i)),
                                             _mm256_setzero_si256());
    const __m256d arg = _mm256_blendv_pd(pi, _mm256_sub_pd(one, pi), _mm256_castsi256_pd(label));
    // pi and 1 - pi lie in [1e-12, 1 - 1e-12]: positive normal, as ln4_normal needs.
    alignas(32) double l[4];
    _mm256_store_pd(l, rt::lanes::ln4_normal(arg));
    ll += l[0];
    ll += l[1];
    ll += l[2];
    ll += l[3];
  }
  return likelihood_body(X, y, rows, p, w, mu, i, ll);
}
// newton_body's weight and residual of a row, for the tiled system.
struct NewtonRow {
  const int64_t* y;
  const double* mu;
  [[gnu::always_inline]] void operator()(std::size_t i, double& s, double& r) const {
    s = rt::max(mu[i] * (1 - mu[i]), 1e-10);
    r = (y[i] != 0 ? 1.0 : 0.0) - mu[i];
  }
};

[[gnu::target("avx2,fma")]] void newton_fma(const double* X, const int64_t* y, const double* mu, std::size_t n,
                                            std::size_t p, double* a, double* xt) {
  if (p + 1 > kTiledColumns) return newton_body(X, y, mu, n, p, a, xt);
  numeric::newton_tile::newton_system<true>(X, n, p, a, NewtonRow{y, mu});
}

[[gnu::target("avx2,fma")]] void information_fma(const double* X, std::size_t n, std::size_t p, const double* w,
                                                 double intercept, double* a, std::size_t width, double* xt) {
  information_body(X, n, p, w, intercept, a, width, xt);
}
#endif

double likelihood_rows(const double* X, const int64_t* y, std::size_t rows, std::size_t p, const double* w,
                       double* mu) {
#ifdef VORN_LINEAR_MODELS_AVX2
  if (fast()) return likelihood_fma(X, y, rows, p, w, mu);
#endif
  return likelihood_portable(X, y, rows, p, w, mu);
}

void newton_rows(const double* X, const int64_t* y, const double* mu, std::size_t n, std::size_t p, double* a,
                 double* xt) {
#ifdef VORN_LINEAR_MODELS_AVX2
  if (fast()) return newton_fma(X, y, mu, n, p, a, xt);
#endif
  newton_portable(X, y, mu, n, p, a, xt);
}

void information_rows(const double* X, std::size_t n, std::size_t p, const double* w, double intercept, double* a,
                      std::size_t width, double* xt) {
#ifdef VORN_LINEAR_MODELS_AVX2
  if (fast()) return information_fma(X, n, p, w, intercept, a, width, xt);
#endif
  information_portable(X, n, p, w, intercept, a, width, xt);
}

// The squared feature weights, penalty / 2 of them taken from ll.
double penalized(double ll, double penalty, std::size_t p, const Vec& w) {
  double s = 0.0;
  for (std::size_t j = 0; j < p; ++j) s = rt::fma(w[j], w[j], s);
  return rt::fma(-0.5 * penalty, s, ll);
}

void check_shape(const Vec& X, const Labels& y, int64_t rows, int64_t p, const Vec& w) {
  int64_t need = 0;
  if (p < 0 || __builtin_mul_overflow(rows, p, &need) || static_cast<uint64_t>(need) > X.size() ||
      static_cast<uint64_t>(rows) > y.size() || static_cast<uint64_t>(p) >= w.size())
    fail("logistic likelihood: lists shorter than rows and p");
}

}  // namespace

double logistic_log_likelihood(const Vec& X, const Labels& y, int64_t rows, int64_t p, const Vec& w) {
  if (rows < 1) return 0.0;
  check_shape(X, y, rows, p, w);
  return likelihood_rows(X.data(), y.data(), static_cast<std::size_t>(rows), static_cast<std::size_t>(p), w.data(),
                         nullptr);
}

double logistic_penalized_log_likelihood(const Vec& X, const Labels& y, double penalty, int64_t rows, int64_t p,
                                         const Vec& w) {
  if (p < 0 || static_cast<uint64_t>(p) >= w.size()) fail("logistic likelihood: weights shorter than p + 1");
  return penalized(logistic_log_likelihood(X, y, rows, p, w), penalty, static_cast<std::size_t>(p), w);
}

// Binary logistic regression with an intercept, fitted by Newton's method with step halving, maximising
// the log-likelihood minus penalty/2 times the sum of the squared coefficients (ridge; the intercept is
// not penalised, a negative penalty counts as 0). X is one flat list of rows laid end to end, each row
// len(X)/len(y) values wide; a nested list of rows is not read as rows (its entries decode as zeros).
// Labels are 1 when non-zero, else 0. It stops when no weight moves by tol or more, or after max_iter
// iterations; with no labels, or len(X) not a multiple of len(y), it answers the empty result
// ([], 0, false, 0, 0).
// Returns: a LogisticResult: coefficients (one per feature, in column order), intercept, converged
// (true when the last step was below tol), iterations (Newton steps taken; max_iter when the weights
// stopped changing short of tol) and log_likelihood (the unpenalised log-likelihood at the returned
// weights).
LogisticResult logistic_fit(const Vec& X, const Labels& y, double penalty, int64_t max_iter, double tol) {
  LogisticResult out;
  std::size_t n = y.size();
  if (n < 1 || X.size() % n != 0) return out;
  std::size_t p = X.size() / n, k = p + 1;
  require_matrix(k);
  double lambda = rt::max(penalty, 0.0);

  Vec w(k, 0.0);
  std::size_t positives = 0;
  for (int64_t label : y) positives += label != 0;
  double q = rt::min(rt::max(static_cast<double>(positives) / static_cast<double>(n), 0.001), 0.999);
  w[p] = rt::ln(q / (1 - q));
  // Each likelihood pass leaves its rows' logistic function in mu, which
  // the next Newton system reads: it is always that of the current weights.
  // ll_w is the unpenalised log-likelihood at them.
  Vec mu(n);
  double ll_w = likelihood_rows(X.data(), y.data(), n, p, w.data(), mu.data());
  double cur = penalized(ll_w, lambda, p, w);

  // The gradient and Hessian: k^2 fused steps a row, sixteen to a step in
  // the tiled system (about 0.04 ns a cell), four past it (0.1 ns); and per
  // row its weight and residual, a few steps and two a feature. The
  // elimination charges its own, each line-search trial a likelihood more.
  const uint64_t cells = work(n, k * k);
  const uint64_t hessian = k <= kTiledColumns ? cells / 16 : cells / 4;
  const uint64_t per_iteration = work(n, work(k, 2 * guard::kOp, guard::kFewOps), hessian);
  const int64_t cap = max_iter > 0 ? max_iter : 0;
  Vec a(k * (k + 1)), xt(k), wn(k);
  for ([[maybe_unused]] int64_t it : guard::passes(cap, per_iteration)) {
    ++out.iterations;

    std::fill(a.begin(), a.end(), 0.0);
    newton_rows(X.data(), y.data(), mu.data(), n, p, a.data(), xt.data());
    auto H = [&](std::size_t r, std::size_t c) -> double& { return a[r * (k + 1) + c]; };
    for (std::size_t j = 0; j < p; ++j) {
      H(j, k) = H(j, k) - lambda * w[j];
      H(j, j) = H(j, j) + lambda;
    }
    Vec delta = solve_augmented(a, k);

    double t = 1.0, f = 0.0;
    bool accepted = false;
    for (int trial = 0; trial < 20 && !accepted; ++trial) {
      guard::charge(likelihood_steps(n, k));
      for (std::size_t j = 0; j < k; ++j) wn[j] = rt::fma(t, delta[j], w[j]);
      ll_w = likelihood_rows(X.data(), y.data(), n, p, wn.data(), mu.data());
      f = penalized(ll_w, lambda, p, wn);
      accepted = f >= cur - 1e-12;
      if (!accepted) t = t / 2;
    }
    double change = 0.0;
    for (std::size_t j = 0; j < k; ++j) change = rt::max(change, std::fabs(t * delta[j]));
    bool fixed = same_bits(wn, w) && same_bits(f, cur);
    w.swap(wn);
    cur = f;
    if (change < tol) {
      out.converged = true;
      break;
    }
    // Nothing moved: every later iteration repeats this one exactly.
    if (fixed) {
      out.iterations = cap;
      break;
    }
  }
  out.coefficients.assign(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(p));
  out.intercept = w[p];
  out.log_likelihood = ll_w;
  return out;
}

// Probability of class 1 for each row under a fitted logistic model: the logistic function of intercept
// + the row's values times w. X is one flat list of rows, each len(w) values wide; an empty w, or a
// len(X) that is not a positive multiple of len(w), answers an empty list.
// Returns: one probability in [0, 1] per row, in row order.
Vec logistic_predict_proba(const Vec& X, const Vec& w, double intercept) {
  std::size_t p = w.size();
  if (p < 1 || X.size() % p != 0 || X.size() / p == 0) return {};
  std::size_t rows = X.size() / p;
  Vec out(rows);
  for (std::size_t i = 0; i < rows; ++i) out[i] = sigmoid(predictor(X.data() + i * p, p, w.data(), intercept));
  return out;
}

// Standard errors of a logistic fit's weights: the square roots of the diagonal of the inverse of the
// Fisher information at w and intercept (plus penalty on the coefficients' diagonal, as
// `linear_models.logistic_fit` penalises them). X is one flat list of rows, each len(w) values wide,
// and must hold exactly len(y)*len(w) values; otherwise, or when the information matrix is singular,
// it answers an empty list.
// Returns: len(w) + 1 standard errors: one per coefficient in column order, then the intercept's.
Vec logistic_std_errors(const Vec& X, const Labels& y, const Vec& w, double intercept, double penalty) {
  std::size_t n = y.size(), p = w.size();
  uint64_t need = work(n, p);
  if (n < 1 || need != X.size()) return {};
  std::size_t k = p + 1, width = 2 * k;
  if (work(k, width) > kMaxMatrixValues) fail("logistic_std_errors: too many features");
  guard::charge(likelihood_steps(n, k));
  guard::charge(work(n, k * k), guard::kFewOps);
  double lambda = rt::max(penalty, 0.0);

  Vec a(k * width, 0.0), xt(k);
  auto at = [&](std::size_t r, std::size_t c) -> double& { return a[r * width + c]; };
  information_rows(X.data(), n, p, w.data(), intercept, a.data(), width, xt.data());
  for (std::size_t j = 0; j < p; ++j) at(j, j) = at(j, j) + lambda;
  for (std::size_t r = 0; r < k; ++r) at(r, k + r) = 1.0;

  std::vector<double*> rows = numeric::row_pointers(a, k, width);
  if (!numeric::gauss_jordan(rows, width, kCovarianceInverse)) return {};
  Vec out(k);
  for (std::size_t j = 0; j < k; ++j) out[j] = std::sqrt(rt::max(rows[j][k + j], 0.0));
  return out;
}

// Linear regression with an elastic-net penalty, fitted by cyclic coordinate descent, minimising
// (1/(2n)) * sum of squared residuals + l1 * sum |w_j| + (l2/2) * sum w_j^2 with an unpenalised
// intercept (negative l1 or l2 count as 0; X is not standardised). X is one flat list of rows, each
// len(X)/len(y) values wide. It stops when a whole pass changes no weight (nor the intercept) by tol or
// more, or after max_iter passes; a feature that is all zero gets weight 0. No rows, or len(X) not a
// multiple of len(y), answer the empty result ([], 0, false, 0).
// Returns: an ElasticNetResult: coefficients (one per feature, in column order), intercept, converged
// (true when the last pass changed less than tol) and iterations (passes made; max_iter when the
// weights stopped changing short of tol).
ElasticNetResult elasticnet_fit(const Vec& X, const Vec& y, double l1, double l2, int64_t max_iter, double tol) {
  ElasticNetResult out;
  std::size_t n = y.size();
  if (n < 1 || X.size() % n != 0) return out;
  std::size_t p = X.size() / n;
  auto dn = static_cast<double>(n);
  Vec w(p, 0.0), r(y), scale(p);
  double b = 0.0;
  for (std::size_t j = 0; j < p; ++j) {
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s = rt::fma(X[i * p + j], X[i * p + j], s);
    scale[j] = s / dn;
  }
  double alpha = rt::max(l1, 0.0), beta = rt::max(l2, 0.0);

  // Per feature a fused sum and an update over the n rows (about 2 ns a
  // value, strided or not); the copies and the centring of the residuals
  // (about 1 ns a row).
  const uint64_t per_pass = work(work(n, p), guard::kFewOps, work(n, 2 * guard::kOp));
  const int64_t cap = max_iter > 0 ? max_iter : 0;
  Vec prev_r, prev_w;
  for ([[maybe_unused]] int64_t it : guard::passes(cap, per_pass)) {
    ++out.iterations;
    prev_r = r;
    prev_w = w;
    double prev_b = b;

    double sum = 0.0;
    for (double v : r) sum += v;
    double D = sum / dn;
    for (double& v : r) v -= D;
    double change = std::fabs(D);
    for (std::size_t j = 0; j < p; ++j) {
      if (scale[j] <= 0) {
        w[j] = 0.0;
        continue;
      }
      double rho = 0.0;
      for (std::size_t i = 0; i < n; ++i) rho = rt::fma(X[i * p + j], r[i], rho);
      rho = rho / dn;
      double z = rho + scale[j] * w[j];
      double soft = z > alpha ? z - alpha : z < -alpha ? z + alpha : 0.0;
      double w_new = soft / (scale[j] + beta);
      double delta = w_new - w[j];
      if (delta != 0) {
        for (std::size_t i = 0; i < n; ++i) r[i] = r[i] - delta * X[i * p + j];
        w[j] = w_new;
      }
      change = rt::max(change, std::fabs(delta));
    }
    b += D;
    if (change < tol) {
      out.converged = true;
      break;
    }
    // Nothing moved: every later pass repeats this one exactly.
    if (same_bits(prev_r, r) && same_bits(prev_w, w) && same_bits(prev_b, b)) {
      out.iterations = cap;
      break;
    }
  }
  out.coefficients = std::move(w);
  out.intercept = b;
  return out;
}

const Module& module() {
  static const Module m{"linear_models",
                        {
                            fn("logistic_fit", &logistic_fit),
                            fn("logistic_predict_proba", &logistic_predict_proba),
                            fn("logistic_std_errors", &logistic_std_errors),
                            fn("elasticnet_fit", &elasticnet_fit, 1e-10),
                        }};
  return m;
}

}  // namespace vorn::lib::linear_models
