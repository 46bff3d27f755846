// Module inference.core: distribution functions, status names, guards and the
// checked weighted-least-squares solve of the inference modules.
#include "library/inference/core.h"

#include <cmath>
#include <limits>

#include "core/rtmath.h"
#include "numeric/logistic.h"
#include "numeric/matrix.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::inference::core {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Region of the t evaluation; -1 for invalid input.
int64_t t_region(double t, double df) {
  if (!positive_finite(df) || !std::isfinite(t)) return -1;
  const double s = t * t;
  const double c = df + s;
  if (std::isinf(s) || std::isinf(c) || c == 0.0 || s / c >= 1e-8) return 0;
  return std::fabs(t) > 3.0 ? 2 : 1;
}

}  // namespace

double inference_beta_inc(double x, double a, double b) {
  if (!(b > 0.0) || !std::isfinite(x) || !std::isfinite(a) || !std::isfinite(b)) return kNaN;
  return numeric::incomplete_beta_lentz_grouped(x, a, b);
}

int64_t inference_t_tail_region(double t, double df) { return t_region(t, df); }

double inference_t_cdf(double t, double df) {
  switch (t_region(t, df)) {
    case 0: {
      const double I = inference_beta_inc(df / (df + t * t), df / 2.0, 0.5);
      if (!std::isfinite(I)) return kNaN;
      return t >= 0.0 ? 1.0 - I / 2.0 : I / 2.0;
    }
    case 2: {
      const double phi = numeric::normal_cdf_erf_as_fma(t);
      if (!std::isfinite(phi)) return kNaN;
      return clamp01(phi);
    }
    case 1: {
      const double h = numeric::t_central_series(std::fabs(t), df);
      if (!std::isfinite(h)) return kNaN;
      return t >= 0.0 ? 0.5 + h : 0.5 - h;
    }
    default:
      return kNaN;
  }
}

double inference_t_sf_two_sided(double t, double df) {
  switch (t_region(t, df)) {
    case 0:
      return inference_beta_inc(df / (df + t * t), df / 2.0, 0.5);
    case 2:
      return clamp01(2.0 * (1.0 - numeric::normal_cdf_erf_as_fma(std::fabs(t))));
    case 1: {
      const double h = numeric::t_central_series(std::fabs(t), df);
      if (!std::isfinite(h)) return kNaN;
      return 1.0 - 2.0 * h;
    }
    default:
      return kNaN;
  }
}

double inference_f_sf(double f, double d1, double d2) {
  if (!positive_finite(d1) || !positive_finite(d2) || !std::isfinite(f)) return kNaN;
  if (f <= 0.0) return 1.0;
  const double d1f = d1 * f;
  const double e = d2 + d1f;
  if (std::isfinite(e) && e > 0.0 && std::isfinite(d1f) && d1 == 1.0 && d1f / e < 1e-8)
    return inference_t_sf_two_sided(std::sqrt(f), d2);
  return inference_beta_inc(d2 / e, d2 / 2.0, d1 / 2.0);
}

double inference_t_quantile(double p, double df) {
  if (!std::isfinite(p) || !(p > 0.0 && p < 1.0) || !positive_finite(df)) return kNaN;
  if (p == 0.5) return 0.0;
  const double big = 1e8;
  if (big / (df + big) >= 1e-8) {
    const double I = inference_beta_inc(df / (df + big), df / 2.0, 0.5);
    if (!std::isfinite(I) || p <= I / 2.0 || p >= 1.0 - I / 2.0) return kNaN;
  }
  double lo = -10000.0, hi = 10000.0;
  for (int step = 0; step < 200; ++step) {
    const double mid = (lo + hi) / 2.0;
    const double q = inference_t_cdf(mid, df);
    if (!std::isfinite(q)) return kNaN;
    if (p > q) lo = mid;
    else hi = mid;
  }
  return (lo + hi) / 2.0;
}

double inference_norm_sf_two_sided(double z) {
  if (!std::isfinite(z)) return kNaN;
  return clamp01(2.0 * (1.0 - numeric::normal_cdf_erf_as_fma(std::fabs(z))));
}

std::string inference_status_name(int64_t code) {
  static const char* const kNames[] = {"ok",
                                       "declared_shape_does_not_match_payload",
                                       "dimension_or_work_exceeds_inference_ceiling",
                                       "non_finite_input",
                                       "no_observations",
                                       "too_few_observations_for_this_estimate",
                                       "alpha_or_confidence_outside_open_unit_interval",
                                       "resample_count_not_positive_or_above_ceiling",
                                       "iteration_cap_reached_without_convergence",
                                       "separable_data_so_the_mle_does_not_exist",
                                       "information_matrix_not_positive_definite",
                                       "response_outside_the_range_this_family_admits",
                                       "group_lengths_do_not_describe_the_payload",
                                       "a_value_offered_as_a_p_value_is_not_a_probability",
                                       "tuning_or_target_argument_out_of_range",
                                       "no_sample_size_detects_a_zero_effect",
                                       "non_positive_weight",
                                       "iterate_left_the_representable_range",
                                       "normal_equations_matrix_is_not_symmetric",
                                       "the_statistic_has_no_value_for_this_input"};
  if (code < kStatusOk || code > kStatusNoValue) return "unknown";
  return kNames[code - kStatusOk];
}

std::vector<int64_t> inference_ceilings() { return {std::begin(kCeilings), std::end(kCeilings)}; }

double inference_absent() { return kNaN; }

bool inference_finite(double x) { return std::isfinite(x); }

bool inference_dims_fit(int64_t rows, int64_t cols, int64_t payload_len) {
  if (rows < 0 || rows > kMaxRows || cols < 0 || cols > kMaxCols || payload_len < 0) return false;
  return payload_len == rows * cols;  // both bounded, no overflow
}

bool inference_product_fits(int64_t a, int64_t b, int64_t limit) {
  if (a < 0 || b < 0 || limit < 0) return false;
  if (a == 0 || b == 0) return true;
  return a <= limit / b;
}

bool inference_product3_fits(int64_t a, int64_t b, int64_t c, int64_t limit) {
  if (a < 0 || b < 0 || c < 0 || limit < 0) return false;
  if (a == 0 || b == 0 || c == 0) return true;
  return a <= limit / b && a * b <= limit / c;  // a * b <= limit here
}

double inference_scaled_tol(double scale, double abs_tol) {
  if (!std::isfinite(scale) || !std::isfinite(abs_tol) || abs_tol < 0.0) return -1.0;
  return rt::fma(std::fabs(scale), kTwoPowMinus44, abs_tol);
}

double inference_scaled_tol_ulps(double scale, double abs_tol, double ulps) {
  if (!std::isfinite(scale) || !std::isfinite(abs_tol) || !std::isfinite(ulps) || abs_tol < 0.0 || ulps < 0.0)
    return -1.0;
  const double k = (ulps + 256.0) * kTwoPowMinus52;
  return rt::fma(k, std::fabs(scale), abs_tol);
}

CdfAgreement t_cdf_agreement(double t, double df) {
  CdfAgreement r;
  r.t = t;
  r.df = df;
  if (!positive_finite(df) || !std::isfinite(t)) {
    r.status = kStatusNonFinite;
    return r;
  }
  const double core = inference_t_cdf(t, df);
  if (!std::isfinite(core)) {
    r.status = kStatusNoValue;
    return r;
  }
  const double h = numeric::incomplete_beta_nr(df / rt::fma(t, t, df), df / 2.0, 0.5);
  const double reference = t >= 0.0 ? 1.0 - h / 2.0 : h / 2.0;
  const double tolerance = 1e-6 + std::fabs(core) * kTwoPowMinus44;
  r.status = kStatusOk;
  r.reference_cdf = reference;
  r.core_cdf = core;
  r.abs_diff = std::fabs(reference - core);
  r.reference_valid = std::isfinite(reference) && reference >= 0.0 && reference <= 1.0;
  r.agree = r.abs_diff <= tolerance;
  return r;
}

WlsSolution wls_solve_flat(const std::vector<double>& normal_matrix, const std::vector<double>& rhs, int64_t p) {
  WlsSolution out;
  if (p < 1) {
    out.status = kStatusTooFew;
    return out;
  }
  if (p > kMaxCols) {
    out.status = kStatusCeiling;
    return out;
  }
  const std::size_t n = static_cast<std::size_t>(p);
  if (rhs.size() != n || normal_matrix.size() != n * n) {
    out.status = kStatusShapeMismatch;
    return out;
  }
  for (double v : normal_matrix)
    if (!std::isfinite(v)) {
      out.status = kStatusNonFinite;
      return out;
    }
  for (double v : rhs)
    if (!std::isfinite(v)) {
      out.status = kStatusNonFinite;
      return out;
    }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const double aij = normal_matrix[i * n + j], aji = normal_matrix[j * n + i];
      const double m = std::fmax(std::fabs(aij), std::fabs(aji));
      const double tol = std::isfinite(m) ? m * kTwoPowMinus44 : -1.0;
      if (std::fabs(aij - aji) > tol) {
        out.status = kStatusNotSymmetric;
        return out;
      }
    }
  if (!numeric::mat_is_positive_definite(numeric::mat_from_list(normal_matrix, p, p))) {
    out.status = kStatusNotPositiveDefinite;
    return out;
  }
  std::vector<std::vector<double>> rows(n);
  for (std::size_t i = 0; i < n; ++i) rows[i].assign(normal_matrix.begin() + i * n, normal_matrix.begin() + (i + 1) * n);
  std::vector<double> x = numeric::gauss_solve(rows, rhs);
  for (double v : x)
    if (!std::isfinite(v)) {
      out.status = kStatusIterateRange;
      return out;
    }
  const double U = static_cast<double>(p + 256) * kTwoPowMinus52;
  double max_residual = 0.0;
  bool verified = true;
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0.0, L = std::fabs(rhs[i]);
    for (std::size_t k = 0; k < n; ++k) {
      const double term = normal_matrix[i * n + k] * x[k];
      s = s + term;
      L = L + std::fabs(term);
    }
    const double tol = std::isfinite(L) ? U * L : -1.0;
    const double r = std::fabs(s - rhs[i]);
    if (i == 0 || r > max_residual) max_residual = r;
    if (!(r <= tol)) verified = false;
  }
  out.solved = true;
  out.max_residual = max_residual;
  out.verified = verified;
  if (verified) {
    out.status = kStatusOk;
    out.coefficients = std::move(x);
  } else {
    out.status = kStatusNotPositiveDefinite;
  }
  return out;
}

const Module& module() {
  static const Module m{"inference.core",
                        {
                            fn("inference_beta_inc", &inference_beta_inc),
                            fn("inference_t_cdf", &inference_t_cdf),
                            fn("inference_t_sf_two_sided", &inference_t_sf_two_sided),
                            fn("inference_t_tail_region", &inference_t_tail_region),
                            fn("inference_t_quantile", &inference_t_quantile),
                            fn("inference_f_sf", &inference_f_sf),
                            fn("inference_norm_sf_two_sided", &inference_norm_sf_two_sided),
                            fn("inference_status_name", &inference_status_name),
                            fn("inference_ceilings", &inference_ceilings),
                            fn("inference_absent", &inference_absent),
                            fn("inference_finite", &inference_finite),
                            fn("inference_dims_fit", &inference_dims_fit),
                            fn("inference_product_fits", &inference_product_fits),
                            fn("inference_product3_fits", &inference_product3_fits),
                            fn("inference_scaled_tol", &inference_scaled_tol),
                            fn("inference_scaled_tol_ulps", &inference_scaled_tol_ulps),
                            fn("t_cdf_agreement", &t_cdf_agreement),
                            fn("wls_solve_flat", &wls_solve_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::inference::core
