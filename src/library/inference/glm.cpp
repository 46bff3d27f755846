// Module "inference.glm": logistic and Poisson regression with an intercept
// and their Wald inference, reported through inference status codes in one
// record. Coefficient vectors hold the p feature coefficients, then the
// intercept.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/cpu_features.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/inference/core.h"
#include "library/linear_models.h"
#include "numeric/newton_tile.h"
#include "numeric/special.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::inference::glm {

namespace {

using Vec = std::vector<double>;
namespace ic = inference::core;
namespace lm = linear_models;

constexpr int64_t kMaxRows = 1048576;
constexpr int64_t kMaxCols = 256;
constexpr int64_t kWorkCeiling = int64_t{1} << 30;
constexpr double kTwoPowMinus44 = 5.684341886080802e-14;

// The ceilings above bound the accumulation; each iteration and each
// likelihood pass is charged to the call as it begins (the eliminations pay
// for themselves). A row's logistic function, exp or ln is a short formula
// of the runtime (about 10 ns measured).

// kInTarget: inlined into code built for FMA, where std::fma is the
// instruction; elsewhere rt::fma is.
template <bool kInTarget = false>
[[gnu::always_inline]] inline double eta_of(const double* x, std::size_t i, std::size_t p, const double* b,
                                            double intercept) {
  double eta = intercept;
  for (std::size_t j = 0; j < p; ++j) {
    if constexpr (kInTarget)
      eta = std::fma(x[i * p + j], b[j], eta);
    else
      eta = rt::fma(x[i * p + j], b[j], eta);
  }
  return eta;
}
double eta_of(const Vec& x, std::size_t i, std::size_t p, const Vec& b, double intercept) {
  return eta_of(x.data(), i, p, b.data(), intercept);
}

// The logistic fit's Newton system at w: the Hessian in the first k columns
// of the k x (k + 1) matrix a, the gradient in the last (a zeroed by the
// caller; xt is k values of scratch). The AVX2 build takes the tiled
// system below instead: the same steps in the same order, the same bits.
[[gnu::always_inline]] inline void logistic_newton_body(const double* x, const int64_t* labels, std::size_t n,
                                                        std::size_t p, const double* w, double* a, double* xt) {
  const std::size_t k = p + 1;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < p; ++j) xt[j] = x[i * p + j];
    xt[p] = 1.0;
    double pi = numeric::sigmoid(eta_of(x, i, p, w, w[p]));
    double v = rt::max(pi * (1 - pi), 1e-10);
    double r = static_cast<double>(labels[i]) - pi;
    for (std::size_t j = 0; j < k; ++j) {
      double* row = a + j * (k + 1);
      row[k] = rt::fma(r, xt[j], row[k]);
      double vx = v * xt[j];
      for (std::size_t c = 0; c < k; ++c) row[c] = row[c] + vx * xt[c];
    }
  }
}

void logistic_newton_portable(const double* x, const int64_t* labels, std::size_t n, std::size_t p, const double* w,
                              double* a, double* xt) {
  logistic_newton_body(x, labels, n, p, w, a, xt);
}

#if defined(__x86_64__)
#define VORN_GLM_AVX2 1
// logistic_newton_body's weight and residual of a row, for the tiled
// system; its Hessian's step is unfused.
struct LogisticRow {
  const double* x;
  const int64_t* labels;
  std::size_t p;
  const double* w;
  [[gnu::always_inline]] void operator()(std::size_t i, double& v, double& r) const {
    const double pi = numeric::sigmoid(eta_of<true>(x, i, p, w, w[p]));
    v = rt::max(pi * (1 - pi), 1e-10);
    r = static_cast<double>(labels[i]) - pi;
  }
};

[[gnu::target("avx2,fma")]] void logistic_newton_fma(const double* x, const int64_t* labels, std::size_t n,
                                                     std::size_t p, const double* w, double* a, double*) {
  numeric::newton_tile::newton_system<false>(x, n, p, a, LogisticRow{x, labels, p, w});
}
#endif

void logistic_newton_rows(const double* x, const int64_t* labels, std::size_t n, std::size_t p, const double* w,
                          double* a, double* xt) {
#ifdef VORN_GLM_AVX2
  if (cpu::has_avx2_fma()) return logistic_newton_fma(x, labels, n, p, w, a, xt);
#endif
  logistic_newton_portable(x, labels, n, p, w, a, xt);
}

}  // namespace

struct GlmFit {
  int64_t status = ic::kStatusOk;
  std::string family;
  int64_t n = 0;
  int64_t p = 0;
  bool ok = false;
  int64_t iterations = 0;
  int64_t max_iter = 0;
  double intercept = 0;
  Vec coefficients;
  Vec std_errors;
  Vec z_values;
  Vec p_values;
  double log_likelihood = 0;
  double deviance = 0;
  bool separated = false;
  double separation_margin = -1;
};
VORN_RECORD(GlmFit, status, family, n, p, ok, iterations, max_iter, intercept, coefficients, std_errors, z_values,
            p_values, log_likelihood, deviance, separated, separation_margin)

// The input check shared by the two GLM fits, alone: x is the n x p design flattened row by row (n * p values, no
// intercept column), y the n responses. Checks in order: n < 1 (324); n over 1,048,576 or p outside [0, 256] (322);
// len(y) not n or len(x) not n * p (321); max_iter outside [1, 1000] or tol not positive and finite (334); n * max_iter
// * (p + 1)^2 over 2^30 (322); a non-finite value (323).
// Returns: 320 when the input passes, otherwise the status code of the first check that fails.
int64_t glm_input_defect(const Vec& x, const Vec& y, int64_t n, int64_t p, int64_t max_iter, double tol) {
  if (n < 1) return ic::kStatusNoObservations;
  if (n > kMaxRows || p < 0 || p > kMaxCols) return ic::kStatusCeiling;
  if (y.size() != static_cast<uint64_t>(n) || x.size() != static_cast<uint64_t>(n * p)) return ic::kStatusShapeMismatch;
  if (max_iter < 1 || max_iter > 1000 || !std::isfinite(tol) || !(tol > 0)) return ic::kStatusTuningRange;
  if (n * max_iter > kWorkCeiling / ((p + 1) * (p + 1))) return ic::kStatusCeiling;
  for (double v : x)
    if (!std::isfinite(v)) return ic::kStatusNonFinite;
  for (double v : y)
    if (!std::isfinite(v)) return ic::kStatusNonFinite;
  return ic::kStatusOk;
}

Vec glm_linear_predictor(const Vec& x, const Vec& b, double intercept, int64_t n, int64_t p) {
  auto rows = static_cast<std::size_t>(n), cols = static_cast<std::size_t>(p);
  Vec eta(rows);
  for (std::size_t i = 0; i < rows; ++i) eta[i] = eta_of(x, i, cols, b, intercept);
  return eta;
}

double glm_separation_margin(const Vec& eta, const Vec& y, int64_t n) {
  double min_pos = INFINITY, max_pos = -INFINITY, min_neg = INFINITY, max_neg = -INFINITY;
  bool any_pos = false, any_neg = false;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    if (y[i] != 0) {
      any_pos = true;
      min_pos = rt::min(min_pos, eta[i]);
      max_pos = rt::max(max_pos, eta[i]);
    } else {
      any_neg = true;
      min_neg = rt::min(min_neg, eta[i]);
      max_neg = rt::max(max_neg, eta[i]);
    }
  }
  if (!any_pos || !any_neg) return -1;
  double gap = rt::max(min_pos - max_neg, min_neg - max_pos);
  return gap > 0 ? gap : -1;
}

Vec glm_z_values(const Vec& se, const Vec& b, double intercept) {
  Vec z(b.size() + 1);
  for (std::size_t j = 0; j < z.size(); ++j) {
    double coef = j < b.size() ? b[j] : intercept;
    z[j] = std::isfinite(se[j]) && se[j] > 0 ? coef / se[j] : NAN;
  }
  return z;
}

// The Wald p-value as erfc(|z| / sqrt 2), so that a strong effect keeps its digits rather than reading 0.
double glm_p_value(double z) {
  if (!std::isfinite(z)) return NAN;
  return numeric::normal_sf_two_sided(z);
}

namespace {

GlmFit start(const char* family, int64_t n, int64_t p, int64_t max_iter) {
  GlmFit f;
  f.family = family;
  f.n = n;
  f.p = p;
  f.max_iter = max_iter;
  return f;
}

GlmFit& failed(GlmFit& f, int64_t status) {
  f.status = status;
  return f;
}

GlmFit& succeeded(GlmFit& f, const Vec& b, const Vec& se, double ll, double dev) {
  std::size_t p = b.size() - 1;
  f.status = ic::kStatusOk;
  f.ok = true;
  f.coefficients.assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(p));
  f.intercept = b[p];
  f.std_errors = se;
  f.z_values = glm_z_values(se, f.coefficients, f.intercept);
  f.p_values.resize(f.z_values.size());
  for (std::size_t j = 0; j < f.z_values.size(); ++j) f.p_values[j] = glm_p_value(f.z_values[j]);
  f.log_likelihood = ll;
  f.deviance = dev;
  return f;
}

bool bad_lambda(double lambda) { return !std::isfinite(lambda) || lambda < 0; }

}  // namespace

// Logistic regression with an intercept by damped Newton steps (up to 20 step halvings per iteration), with an optional
// ridge penalty lambda on the feature coefficients (not the intercept) and Wald z tests; x is the n x p design
// flattened row by row. Stops when no coefficient moves by tol or more. Refused by status: the input checks of
// `inference.glm.glm_input_defect`, a negative or non-finite lambda (334), a y other than 0/1 or all one class (331),
// perfectly separable data with lambda = 0 (329), no convergence in max_iter (328), a singular information matrix
// (330), an iterate that overflows (337). A p-value is erfc(|z| / sqrt 2), within 2e-13 relative of the normal tail
// down to 1e-300 (mpmath, |z| to 37.1) and 0 only where that tail is below the smallest double (|z| past 38.6).
// Returns: a GlmFit record: status (320 ok, else a code above; see `inference.core.inference_status_name`), family
// "binomial_logit", n, p, ok, iterations, max_iter, intercept, coefficients (the p feature coefficients), std_errors,
// z_values and two-sided p_values (features first, the intercept last), log_likelihood (unpenalized), deviance (-2
// log_likelihood), separated and separation_margin (gap between the classes' linear predictors, -1 when they overlap).
GlmFit glm_logistic_fit_flat(const Vec& x, const Vec& y, int64_t n, int64_t p, double lambda, int64_t max_iter,
                             double tol) {
  GlmFit f = start("binomial_logit", n, p, max_iter);
  if (int64_t s = glm_input_defect(x, y, n, p, max_iter, tol); s != ic::kStatusOk) return failed(f, s);
  if (bad_lambda(lambda)) return failed(f, ic::kStatusTuningRange);
  lambda = lambda + 0.0;  // -0 counts as 0
  auto N = static_cast<std::size_t>(n), P = static_cast<std::size_t>(p), k = P + 1;
  std::vector<int64_t> labels(N);
  std::size_t ones = 0;
  for (std::size_t i = 0; i < N; ++i) {
    if (y[i] != 0 && y[i] != 1) return failed(f, ic::kStatusResponseRange);
    labels[i] = y[i] == 1;
    ones += y[i] == 1;
  }
  if (ones == 0 || ones == N) return failed(f, ic::kStatusResponseRange);

  Vec w(k, 0.0), trial(k), a(k * (k + 1)), xt(k);
  double m = static_cast<double>(ones) / static_cast<double>(N);
  m = rt::min(rt::max(m, 0.001), 0.999);
  w[P] = rt::ln(m / (1 - m));
  double ll = lm::logistic_penalized_log_likelihood(x, labels, lambda, n, p, w);
  bool converged = false;
  while (f.iterations < max_iter) {
    ++f.iterations;
    guard::charge(N, k * k + 2 * k + guard::kFormula);
    double threshold = ll - 1e-12;
    std::fill(a.begin(), a.end(), 0.0);
    logistic_newton_rows(x.data(), labels.data(), N, P, w.data(), a.data(), xt.data());
    auto H = [&](std::size_t r, std::size_t c) -> double& { return a[r * (k + 1) + c]; };
    for (std::size_t j = 0; j < P; ++j) {
      H(j, k) = rt::fma(-lambda, w[j], H(j, k));
      H(j, j) = H(j, j) + lambda;
    }
    Vec delta = numeric::solve_augmented(a, k);
    double step = 1.0, ll_t = 0.0;
    bool taken = false;
    for (int t = 0; t < 20; ++t) {
      if (t > 0) step = step / 2;
      guard::charge(N, k + 2 * guard::kFormula);
      for (std::size_t j = 0; j < k; ++j) trial[j] = rt::fma(step, delta[j], w[j]);
      ll_t = lm::logistic_penalized_log_likelihood(x, labels, lambda, n, p, trial);
      if (ll_t >= threshold) {
        taken = true;
        break;
      }
    }
    if (!taken) step = step / 2;
    w.swap(trial);
    ll = ll_t;
    double change = 0.0;
    for (std::size_t j = 0; j < k; ++j) change = rt::max(change, std::fabs(step * delta[j]));
    if (change < tol) {
      converged = true;
      break;
    }
  }
  Vec coef(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(P));
  double intercept = w[P];
  for (double c : coef)
    if (!std::isfinite(c)) return failed(f, ic::kStatusIterateRange);
  if (!std::isfinite(intercept)) return failed(f, ic::kStatusIterateRange);

  double margin = glm_separation_margin(glm_linear_predictor(x, coef, intercept, n, p), y, n);
  f.separated = margin > 0;
  f.separation_margin = margin;
  if (lambda == 0 && margin > 0) return failed(f, ic::kStatusSeparable);
  if (!converged) return failed(f, ic::kStatusIterationCap);
  Vec se = lm::logistic_std_errors(x, labels, coef, intercept, lambda);
  if (se.size() != k) return failed(f, ic::kStatusNotPositiveDefinite);
  for (double s : se)
    if (!std::isfinite(s) || !(s > 0)) return failed(f, ic::kStatusNotPositiveDefinite);
  double log_lik = lm::logistic_log_likelihood(x, labels, n, p, w);
  return succeeded(f, w, se, log_lik, -2 * log_lik);
}

Vec glm_std_errors_from_information(const Vec& info, int64_t q) {
  auto Q = static_cast<std::size_t>(q);
  Vec se(Q), unit(Q, 0.0);
  for (std::size_t k = 0; k < Q; ++k) {
    unit[k] = 1.0;
    ic::WlsSolution s = ic::wls_solve_flat(info, unit, q);
    unit[k] = 0.0;
    if (s.status != ic::kStatusOk || s.coefficients.size() != Q) return {};
    double v = s.coefficients[k];
    // A zero variance would give no z value; it counts as a failed solve.
    if (!std::isfinite(v) || !(v > 0)) return {};
    se[k] = std::sqrt(v);
  }
  return se;
}

// Poisson regression with a log link and an intercept by iteratively reweighted least squares, each step a checked
// solve of the normal equations, with an optional ridge penalty lambda on the feature coefficients (not the intercept)
// and Wald z tests; x is the n x p design flattened row by row. Stops when every coefficient moves by at most tol +
// 2^-44 of its size. Refused by status: the input checks of `inference.glm.glm_input_defect`, a negative or non-finite
// lambda (334), a negative count or all counts zero (331), no convergence in max_iter (328), a linear predictor past
// 700 in magnitude (337), a singular system (330). A p-value is erfc(|z| / sqrt 2), within 2e-13 relative of the
// normal tail down to 1e-300 (mpmath, |z| to 37.1) and 0 only where that tail is below the smallest double.
// Returns: a GlmFit record: status (320 ok, else a code above), family "poisson_log", n, p, ok, iterations, max_iter,
// intercept, coefficients (the p feature coefficients), std_errors, z_values and two-sided p_values (features first,
// the intercept last), log_likelihood, deviance, separated (always false) and separation_margin (always -1).
GlmFit glm_poisson_fit_flat(const Vec& x, const Vec& y, int64_t n, int64_t p, double lambda, int64_t max_iter,
                            double tol) {
  GlmFit f = start("poisson_log", n, p, max_iter);
  if (int64_t s = glm_input_defect(x, y, n, p, max_iter, tol); s != ic::kStatusOk) return failed(f, s);
  if (bad_lambda(lambda)) return failed(f, ic::kStatusTuningRange);
  lambda = lambda + 0.0;
  double S = 0;
  for (double v : y)
    if (v < 0) return failed(f, ic::kStatusResponseRange);
  for (double v : y) S += v;
  if (S <= 0) return failed(f, ic::kStatusResponseRange);
  int64_t q = p + 1;
  if (q > kWorkCeiling / (q * q) || q * q * q > kWorkCeiling / q) return failed(f, ic::kStatusCeiling);

  auto N = static_cast<std::size_t>(n), P = static_cast<std::size_t>(p), k = P + 1;
  Vec b(k, 0.0), H(k * k), r(k), xt(k);
  b[P] = rt::ln(S / static_cast<double>(n));
  // The normal equations are accumulated on and above the diagonal and
  // mirrored, so the checked solve sees an exactly symmetric matrix.
  auto mirror = [&](Vec& m) {
    for (std::size_t j = 0; j < k; ++j)
      for (std::size_t c = j + 1; c < k; ++c) m[c * k + j] = m[j * k + c];
  };
  auto load_row = [&](std::size_t i) {
    for (std::size_t j = 0; j < P; ++j) xt[j] = x[i * P + j];
    xt[P] = 1.0;
  };
  bool converged = false;
  while (!converged) {
    if (f.iterations >= max_iter) return failed(f, ic::kStatusIterationCap);
    ++f.iterations;
    // The rows, then the solve's own checks of its system (3 k^2).
    guard::charge(N, k * k + 2 * k + guard::kFormula);
    guard::charge(k * k, 3);
    std::fill(H.begin(), H.end(), 0.0);
    std::fill(r.begin(), r.end(), 0.0);
    for (std::size_t i = 0; i < N; ++i) {
      double eta = eta_of(x, i, P, b, b[P]);
      if (!std::isfinite(eta) || std::fabs(eta) > 700) return failed(f, ic::kStatusIterateRange);
      double mu = rt::exp(eta);
      if (!std::isnormal(mu) || !(mu > 0)) return failed(f, ic::kStatusIterateRange);
      double z = eta + (y[i] - mu) / mu;
      load_row(i);
      for (std::size_t j = 0; j < k; ++j) {
        double aj = mu * xt[j];
        r[j] = rt::fma(z, aj, r[j]);
        for (std::size_t c = j; c < k; ++c) H[j * k + c] = H[j * k + c] + aj * xt[c];
      }
    }
    for (std::size_t j = 0; j < P; ++j) H[j * k + j] = H[j * k + j] + lambda;
    mirror(H);
    ic::WlsSolution s = ic::wls_solve_flat(H, r, q);
    if (s.status != ic::kStatusOk) return failed(f, s.status);
    converged = true;
    for (std::size_t j = 0; j < k; ++j) {
      double bn = s.coefficients[j];
      if (!std::isfinite(bn)) return failed(f, ic::kStatusIterateRange);
      if (!(std::fabs(bn - b[j]) <= rt::fma(kTwoPowMinus44, std::fabs(bn), tol))) converged = false;
      b[j] = bn;
    }
  }

  guard::charge(N, k * k + 2 * k + 3 * guard::kFormula);
  double L = 0, D = 0;
  std::fill(H.begin(), H.end(), 0.0);
  for (std::size_t i = 0; i < N; ++i) {
    double eta = eta_of(x, i, P, b, b[P]);
    double mu = rt::exp(eta);
    if (!std::isnormal(mu) || !(mu > 0)) return failed(f, ic::kStatusIterateRange);
    double yi = y[i];
    if (yi == 0)
      L = L + -mu;
    else if (yi == 1)
      L = L + (eta - mu);
    else
      L = L + (rt::fma(yi, eta, -mu) - numeric::log_gamma_lanczos_g7(yi + 1));
    double t = yi == 0 ? mu : rt::fma(yi, rt::ln(yi / mu), -(yi - mu));
    D = rt::fma(2.0, t, D);
    load_row(i);
    for (std::size_t j = 0; j < k; ++j) {
      double aj = mu * xt[j];
      for (std::size_t c = j; c < k; ++c) H[j * k + c] = H[j * k + c] + aj * xt[c];
    }
  }
  for (std::size_t j = 0; j < P; ++j) H[j * k + j] = H[j * k + j] + lambda;
  mirror(H);
  if (!std::isfinite(L) || !std::isfinite(D)) return failed(f, ic::kStatusIterateRange);
  // k solves, each checking its system (3 k^2); their eliminations pay.
  guard::charge(k * k, 3 * k);
  Vec se = glm_std_errors_from_information(H, q);
  if (se.size() != k) return failed(f, ic::kStatusNotPositiveDefinite);
  return succeeded(f, b, se, L, D);
}

const Module& module() {
  static const Module m{"inference.glm",
                        {
                            fn("glm_input_defect", &glm_input_defect),
                            fn("glm_logistic_fit_flat", &glm_logistic_fit_flat),
                            fn("glm_poisson_fit_flat", &glm_poisson_fit_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::inference::glm
