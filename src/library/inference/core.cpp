// Module inference.core: distribution functions, status names, guards and the
// checked weighted-least-squares solve of the inference modules.
#include "library/inference/core.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "numeric/distribution_tails.h"
#include "numeric/logistic.h"
#include "numeric/matrix.h"
#include "numeric/special.h"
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

// I_x(a, b) by the modified Lentz continued fraction (at most 201 terms, relative stop 1e-14), whose bits the t
// tails below keep: NaN for a b that is not positive, a non-finite argument or a breakdown of the fraction.
double beta_inc_lentz(double x, double a, double b) {
  if (!(b > 0.0) || !std::isfinite(x) || !std::isfinite(a) || !std::isfinite(b)) return kNaN;
  return numeric::incomplete_beta_lentz_grouped(x, a, b);
}

// Refusals of the distribution functions, naming the argument and its value.
void need_probability(const char* name, double v) {
  if (!(v >= 0.0 && v <= 1.0))
    refuse_invalid(std::string(name) + " = " + num::format_float64(v) + " is outside [0, 1]");
}
void need_positive(const char* name, double v) {
  if (!(v > 0.0)) refuse_invalid(std::string(name) + " = " + num::format_float64(v) + " is not positive");
}
void need_nonnegative(const char* name, double v) {
  if (!(v >= 0.0)) refuse_invalid(std::string(name) + " = " + num::format_float64(v) + " is negative");
}
void need_count(const char* name, int64_t v) {
  if (v < 0) refuse_invalid(std::string(name) + " = " + num::format_int(v) + " is negative");
}

// The discrete quantiles search whole numbers, which stay doubles up to 2^53 (9.0e15): a quantile is answered for
// mu (Poisson) or n (binomial) up to 1e15 and refused above.
constexpr double kMaxPoissonQuantileMu = 1e15;
constexpr int64_t kMaxBinomialQuantileN = 1000000000000000;

void need_quantile_range(const std::string& what, const std::string& limit) {
  refuse_invalid(what + " is above " + limit + ", past which the whole numbers near the quantile are not all doubles");
}

void need_quantile_mu(double mu) {
  if (mu > kMaxPoissonQuantileMu)
    need_quantile_range("mu = " + num::format_float64(mu), num::format_float64(kMaxPoissonQuantileMu));
}
void need_quantile_n(int64_t n) {
  if (n > kMaxBinomialQuantileN)
    need_quantile_range("n = " + num::format_int(n), num::format_int(kMaxBinomialQuantileN));
}
}  // namespace

// Regularized incomplete beta I_x(a, b), by the engine's incomplete beta kernel (numeric::incomplete_beta):
// relative error below 4e-15 for shapes from 0.5 to 50, and in tails below 1e-30 about |ln I| units in the last
// place (1e-13 at I = 1e-157). 0 for x <= 0, 1 for x >= 1; a shape that is not positive or a non-finite argument
// answers NaN (which a call reports as a non-finite result).
// Returns: I_x(a, b) in [0, 1].
double inference_beta_inc(double x, double a, double b) { return numeric::incomplete_beta(x, a, b); }

// Which of the three regions of the t evaluation this t and df fall in: the incomplete-beta region, the central
// series for t near 0 against a huge df, or |t| > 3 against a huge df. `inference.core.inference_t_cdf` and
// `inference.core.inference_t_sf_two_sided` take the central series in region 1 and the t distribution's own tail in
// regions 0 and 2 (a normal approximation there would be off by about t^4 / (4 df) relative).
// Returns: 0 incomplete beta, 1 central series (|t| <= 3 and t^2 / (df + t^2) < 1e-8), 2 |t| > 3 and t^2 / (df + t^2)
// < 1e-8, -1 when df is not positive or t is not finite.
int64_t inference_t_tail_region(double t, double df) { return t_region(t, df); }

// Student t cumulative distribution P(T <= t) with df degrees of freedom (df any positive real). Where t^2 / (df +
// t^2) is below 1e-8 and |t| <= 3 it is 0.5 +- a central series; everywhere else numeric::student_t_cdf, which keeps
// both tails to their relative accuracy, also the far tails against a huge df (where a normal approximation would be
// off by about t^4 / (4 df)). A df that is not positive answers NaN (reported as a non-finite result). Measured
// against mpmath at 50 digits (df from 0.5 to 3e14, |t| to 3e182): relative error below 2e-13 in the lower tail from
// 0.5 down to 1e-300 (the largest near |t| = 3 against a huge df, the central series; 1.1e-13 elsewhere), 4e-16 in
// the upper half, and 0 only where P(T <= t) is below the smallest double.
// Returns: the lower-tail probability in [0, 1].
double inference_t_cdf(double t, double df) {
  const int64_t region = t_region(t, df);
  if (region == 1) return t_cdf_pinned(t, df);
  if (region < 0) return kNaN;
  return numeric::student_t_cdf(t, df);
}

// The t CDF by its three regions as the bisection of the quantile and the power functions take it, so that their
// answers keep their bits: the incomplete beta of inference_beta_inc (about 1e-7 relative in the lower tail), the
// central series, or (|t| > 3 against a huge df) the normal CDF through the 7-digit erf (1.5e-7 absolute).
double t_cdf_pinned(double t, double df) {
  switch (t_region(t, df)) {
    case 0: {
      const double I = beta_inc_lentz(df / (df + t * t), df / 2.0, 0.5);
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

// Two-sided Student t tail P(|T| >= |t|) with df degrees of freedom: 1 - 2 h with the central series h where t^2 /
// (df + t^2) is below 1e-8 and |t| <= 3 (the p-value is above 0.0026 there), else 2 P(T <= -|t|) by
// numeric::student_t_cdf, computed as the small tail it is rather than as 1 minus the large one. A df that is not
// positive answers NaN (reported as a non-finite result). Measured against mpmath at 50 digits (df from 0.5 to 3e14,
// |t| to 3e182): relative error below 2e-13 for p-values from 1 down to 1e-300 (the largest near |t| = 3 against a
// huge df, the central series; 1.1e-13 elsewhere); 0 only below the smallest double.
// Returns: the two-sided p-value in [0, 1].
double inference_t_sf_two_sided(double t, double df) {
  switch (t_region(t, df)) {
    case 0:
    case 2:
      return 2.0 * numeric::student_t_cdf(-std::fabs(t), df);
    case 1: {
      const double h = numeric::t_central_series(std::fabs(t), df);
      if (!std::isfinite(h)) return kNaN;
      return 1.0 - 2.0 * h;
    }
    default:
      return kNaN;
  }
}

// Upper tail P(F >= f) of the F distribution with d1 and d2 degrees of freedom: I_x(d2 / 2, d1 / 2) at x = d2 / (d2
// + d1 f) by numeric::incomplete_beta, the upper tail taken directly as the small side it is (for d1 = 1 and a tiny d1
// f / (d2 + d1 f) through the two-sided t of sqrt(f)). Any f <= 0 answers 1; a degree of freedom that is not positive
// answers NaN (reported as a non-finite result). Measured against mpmath at 50 digits: relative error below 3e-12
// from 1 down to 1e-300 with d1 from 1 to 1e4 and d2 from 1 to 1e5 (growing with the shapes: below 7e-13 for d2 up
// to 1e4); 0 only below the smallest double.
// Returns: the upper-tail probability in [0, 1].
double inference_f_sf(double f, double d1, double d2) {
  if (!positive_finite(d1) || !positive_finite(d2) || !std::isfinite(f)) return kNaN;
  if (f <= 0.0) return 1.0;
  const double d1f = d1 * f;
  const double e = d2 + d1f;
  if (std::isfinite(e) && e > 0.0 && std::isfinite(d1f) && d1 == 1.0 && d1f / e < 1e-8)
    return inference_t_sf_two_sided(std::sqrt(f), d2);
  // d1 f past the largest double: x = d2 / (d1 f), formed without the overflow.
  const double x = std::isfinite(e) ? d2 / e : (d2 / f) / d1;
  return numeric::incomplete_beta(x, d2 / 2.0, d1 / 2.0);
}

// Inverse of the Student t CDF: the t with P(T <= t) = p for df degrees of freedom, found by 200 bisection steps on
// [-10000, 10000] (so accurate to the last bits of that bracket). p must lie strictly inside (0, 1) and within the
// bracket's coverage, and df be positive; otherwise NaN (reported as a non-finite result). p = 0.5 answers exactly 0.
// Returns: the quantile t.
double inference_t_quantile(double p, double df) {
  if (!std::isfinite(p) || !(p > 0.0 && p < 1.0) || !positive_finite(df)) return kNaN;
  if (p == 0.5) return 0.0;
  const double big = 1e8;
  if (big / (df + big) >= 1e-8) {
    const double I = beta_inc_lentz(df / (df + big), df / 2.0, 0.5);
    if (!std::isfinite(I) || p <= I / 2.0 || p >= 1.0 - I / 2.0) return kNaN;
  }
  double lo = -10000.0, hi = 10000.0;
  for (int step = 0; step < 200; ++step) {
    const double mid = (lo + hi) / 2.0;
    const double q = t_cdf_pinned(mid, df);
    if (!std::isfinite(q)) return kNaN;
    if (p > q) lo = mid;
    else hi = mid;
  }
  return (lo + hi) / 2.0;
}

// Two-sided standard normal tail 2 (1 - Phi(|z|)) as erfc(|z| / sqrt 2) (numeric::normal_sf_two_sided), so a small
// p-value keeps its digits: z = 0 answers 1. A z that is not finite answers NaN. Measured against mpmath at 50
// digits: relative error below 2e-13 from 1 down to 1e-300 (|z| to 37.1); 0 from |z| = 38.6 on, where the tail is
// below the smallest double.
// Returns: the two-sided p-value in [0, 1].
double inference_norm_sf_two_sided(double z) {
  if (!std::isfinite(z)) return kNaN;
  return numeric::normal_sf_two_sided(z);
}

// Name of an inference status code (320 .. 339, shared by every inference.* module).
// Returns: the name, e.g. 320 "ok", 321 "declared_shape_does_not_match_payload", 322
// "dimension_or_work_exceeds_inference_ceiling", 323 "non_finite_input", ... 339
// "the_statistic_has_no_value_for_this_input"; "unknown" for any other code.
std::string inference_status_name(int64_t code) {
  static const char* const kNames[] = {
      "ok",                                         // the test, estimate or fit was computed in full
      "declared_shape_does_not_match_payload",      // the payload's length is not rows * columns as declared
      "dimension_or_work_exceeds_inference_ceiling",  // past a ceiling: 1,048,576 rows, 256 columns, 4,096 for
                                                      // assumption checks, 2^28 per group, 2^30 units of fit work
      "non_finite_input",                           // a value is NaN or an infinity
      "no_observations",                            // the sample is empty
      "too_few_observations_for_this_estimate",     // fewer observations than the estimate needs (3 for a normality
                                                    // test, 2 per sample for a variance test)
      "alpha_or_confidence_outside_open_unit_interval",  // alpha or the confidence level is not strictly between 0 and
                                                         // 1
      "resample_count_not_positive_or_above_ceiling",  // the resample count is below 1 or past its ceiling
      "iteration_cap_reached_without_convergence",  // the fit (or the power search) stopped at its iteration cap before
                                                    // the tolerance
      "separable_data_so_the_mle_does_not_exist",   // a hyperplane separates the 0 and 1 responses: with no penalty the
                                                    // logistic MLE does not exist
      "information_matrix_not_positive_definite",   // the information (or normal-equations) matrix is not positive
                                                    // definite: the step cannot be solved
      "response_outside_the_range_this_family_admits",  // a response is outside its family's range (a logistic response
                                                        // not 0 or 1, a negative count or frequency)
      "group_lengths_do_not_describe_the_payload",  // fewer than 2 groups, a group of fewer than 2, or group lengths
                                                    // that do not sum to the payload
      "a_value_offered_as_a_p_value_is_not_a_probability",  // a p-value given (or computed) is NaN or outside [0, 1]
      "tuning_or_target_argument_out_of_range",     // the iteration cap is outside 1 .. 1,000, the tolerance is not
                                                    // finite and positive, or the penalty or target power is out of
                                                    // range
      "no_sample_size_detects_a_zero_effect",       // the effect size is 0: no sample size reaches the power asked
      "non_positive_weight",                        // kept for weights of 0 or below; no call answers it
      "iterate_left_the_representable_range",       // a coefficient or the intercept became NaN or infinite during the
                                                    // fit
      "normal_equations_matrix_is_not_symmetric",   // the normal-equations matrix is not symmetric within the tolerance
      "the_statistic_has_no_value_for_this_input"};  // the statistic is undefined here (zero variance within the
                                                     // groups, a non-finite F or p)
  if (code < kStatusOk || code > kStatusNoValue) return "unknown";
  return kNames[code - kStatusOk];
}

// The size and work limits the inference modules check (a limit exceeded answers status 322).
// Returns: nine Ints in order: rows 1,048,576; columns 256; then 1,048,576; the assumption-check sample 4,096; the
// p-value family 1,048,576; the power group size 268,435,456; the model-fit work 1,073,741,824; 268,435,456;
// 67,108,864.
std::vector<int64_t> inference_ceilings() { return {std::begin(kCeilings), std::end(kCeilings)}; }

// The NaN marker of an absent value inside the inference modules; through a call it always answers the
// non-finite-result failure.
// Returns: NaN (never delivered to a caller).
double inference_absent() { return kNaN; }

// Whether x is finite; a call always passes a finite number (non-finite arguments are refused before the call), so it
// answers true.
// Returns: true when x is finite.
bool inference_finite(double x) { return std::isfinite(x); }

// Whether a declared rows x cols matrix fits the ceilings (0 <= rows <= 1,048,576, 0 <= cols <= 256) and matches a flat
// payload of payload_len values.
// Returns: true exactly when both dimensions are in range, payload_len >= 0 and payload_len = rows * cols.
bool inference_dims_fit(int64_t rows, int64_t cols, int64_t payload_len) {
  if (rows < 0 || rows > kMaxRows || cols < 0 || cols > kMaxCols || payload_len < 0) return false;
  return payload_len == rows * cols;  // both bounded, no overflow
}

// Whether a * b <= limit, decided without forming the product (so without overflow); any negative argument answers
// false, even with the other factor 0.
// Returns: true when all are >= 0 and a * b <= limit.
bool inference_product_fits(int64_t a, int64_t b, int64_t limit) {
  if (a < 0 || b < 0 || limit < 0) return false;
  if (a == 0 || b == 0) return true;
  return a <= limit / b;
}

// Whether a * b * c <= limit, decided without overflow; any negative argument answers false.
// Returns: true when all are >= 0 and one factor is 0 or a * b * c <= limit.
bool inference_product3_fits(int64_t a, int64_t b, int64_t c, int64_t limit) {
  if (a < 0 || b < 0 || c < 0 || limit < 0) return false;
  if (a == 0 || b == 0 || c == 0) return true;
  return a <= limit / b && a * b <= limit / c;  // a * b <= limit here
}

// Tolerance relative to a scale: abs_tol + |scale| * 2^-44, with one fused multiply-add.
// Returns: the tolerance, or -1 when abs_tol < 0 or an argument is not finite.
double inference_scaled_tol(double scale, double abs_tol) {
  if (!std::isfinite(scale) || !std::isfinite(abs_tol) || abs_tol < 0.0) return -1.0;
  return rt::fma(std::fabs(scale), kTwoPowMinus44, abs_tol);
}

// Tolerance of (ulps + 256) units of 2^-52 relative to a scale: abs_tol + (ulps + 256) * 2^-52 * |scale|, with one
// fused multiply-add.
// Returns: the tolerance, or -1 when abs_tol or ulps is negative or an argument is not finite.
double inference_scaled_tol_ulps(double scale, double abs_tol, double ulps) {
  if (!std::isfinite(scale) || !std::isfinite(abs_tol) || !std::isfinite(ulps) || abs_tol < 0.0 || ulps < 0.0)
    return -1.0;
  const double k = (ulps + 256.0) * kTwoPowMinus52;
  return rt::fma(k, std::fabs(scale), abs_tol);
}

// Checks `inference.core.inference_t_cdf` at (t, df) against an independent incomplete-beta evaluation of the t CDF
// (Numerical Recipes form); they agree within 1e-6 + 2^-44 |core|.
// Returns: a CdfAgreement record: status (320 ok, 323 df not positive or t not finite, 339 the core CDF has no value),
// t and df as given, reference_cdf, core_cdf, reference_valid (reference finite and in [0, 1]), abs_diff = |reference -
// core|, agree.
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

// Solves the normal equations A x = rhs of a weighted least-squares fit, A a p x p symmetric positive definite matrix
// given flat row by row (entry (i, j) at i*p + j), by Gaussian elimination with partial pivoting, then checks each
// row's residual against a rounding bound (p + 256) 2^-52 times that row's magnitude. Refuses by status, in this order:
// p < 1 (325), p > 256 (322), list lengths other than p and p*p (321), a non-finite value (323), asymmetry beyond 2^-44
// relative (338), not positive definite (330).
// Returns: a WlsSolution record: status (320 ok, or a code above; 337 when the solution overflows; 330 also when a
// residual fails its bound), coefficients (the p values, empty unless 320), solved (elimination gave finite values),
// max_residual (largest row residual, -1 when none was checked), verified (every residual within its bound).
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

// Inverse of the Student t CDF: the t with P(T <= t) = p for df degrees of freedom, found by 200
// bisection steps on [-10000, 10000] (so accurate to the last bits of that bracket). A p outside
// [0, 1] is no probability and is refused; p = 0 and p = 1 (the distribution's ends), a p past the
// bracket's coverage and a df that is not positive answer non_finite_result. p = 0.5 answers
// exactly 0.
// Returns: the quantile t.
double inference_t_quantile_wire(double p, double df) {
  if (!(p >= 0.0 && p <= 1.0)) fail("p = " + num::format_float64(p) + " is outside [0, 1]");
  return inference_t_quantile(p, df);
}

// ---- The tails of six laws and their inverses, as scipy.stats answers them.

// Chi-squared upper tail P(X > x) with df degrees of freedom (any positive real): Q(df / 2, x / 2) by the upper
// incomplete gamma, taken directly as the small side it is; x <= 0 answers 1. Measured against mpmath at 45 digits
// on 5,400 random points (df log-uniform from 0.1 to 1e6, x across the body and both far tails): relative error
// below 8e-13 down to 1e-300 (a tail below the smallest normal double keeps fewer digits). A df that is not positive
// is refused.
// From df = 2e9 on (where the incomplete gamma near the mean drifts, 1e-12 at df = 2e10) Temme's uniform expansion
// in erfc and 1 / a answers: measured against mpmath's gammainc (df up to 2e12) and its series in mpmath arithmetic
// (up to 2e300) on 800 points within 30 standard deviations of the mean: relative error below 2e-13.
// Returns: the upper-tail probability in [0, 1].
double chi2_sf(double x, double df) {
  need_positive("df", df);
  return numeric::chi2_sf(x, df);
}

// Chi-squared distribution function P(X <= x) with df degrees of freedom: P(df / 2, x / 2) by the lower incomplete
// gamma, taken directly; x <= 0 answers 0. Measured against mpmath at 45 digits on 5,400 random points (df
// log-uniform from 0.1 to 1e6, x across the body and both far tails): relative error below 8e-13 down to 1e-300 (a
// tail below the smallest normal double keeps fewer digits). A df that is not positive is refused.
// From df = 2e9 on (where the incomplete gamma near the mean drifts, 1e-12 at df = 2e10) Temme's uniform expansion
// in erfc and 1 / a answers: measured against mpmath's gammainc (df up to 2e12) and its series in mpmath arithmetic
// (up to 2e300) on 800 points within 30 standard deviations of the mean: relative error below 2e-13.
// Returns: the lower-tail probability in [0, 1].
double chi2_cdf(double x, double df) {
  need_positive("df", df);
  return numeric::chi2_cdf(x, df);
}

// Inverse of chi2_sf: the x with P(X > x) = q, solved on the tail that is small (the upper one for q <= 1/2, else
// the lower one at 1 - q) by Newton steps from Wilson-Hilferty's start, inside a bracket that bisects, at most 200
// evaluations. q = 1 answers 0; q = 0 answers +inf (the non-finite-result reply). Measured against mpmath's root of
// the tail on 4,000 random points (q log-uniform down to 1e-300, df from 0.1 to 1e6): relative error below 7e-14 (a
// quantile below the smallest normal double, tiny df and q, keeps a subnormal's digits). A q outside [0, 1] or a df
// that is not positive is refused.
// From df = 2e9 on the tails are Temme's expansion and the density Stirling's: checked against roots of that series
// in 400-digit mpmath arithmetic (df 3e9, 1e12, 1e300, q down to 1e-100): relative error below 1e-16.
// Returns: the quantile x >= 0.
double chi2_isf(double q, double df) {
  need_probability("q", q);
  need_positive("df", df);
  return numeric::chi2_isf(q, df);
}

// Inverse of chi2_cdf: the x with P(X <= x) = q, solved as chi2_isf on the small tail. q = 0 answers 0; q = 1
// answers +inf (the non-finite-result reply). Measured against mpmath's root of the tail on 4,000 random points (q
// log-uniform down to 1e-300, df from 0.1 to 1e6): relative error below 7e-14 (a quantile below the smallest normal
// double, tiny df and q, keeps a subnormal's digits). A q outside [0, 1] or a df that is not positive is refused.
// From df = 2e9 on the tails are Temme's expansion and the density Stirling's: checked against roots of that series
// in 400-digit mpmath arithmetic (df 3e9, 1e12, 1e300, q down to 1e-100): relative error below 1e-16.
// Returns: the quantile x >= 0.
double chi2_ppf(double q, double df) {
  need_probability("q", q);
  need_positive("df", df);
  return numeric::chi2_ppf(q, df);
}

// Student t upper tail P(T > x) with df degrees of freedom (any positive real), by the incomplete beta of the t
// distribution with the point carried in two doubles, so both tails keep their relative accuracy. Measured against
// mpmath at 45 digits on 5,400 random points (df log-uniform from 0.1 to 1e6, |x| up to 1e12): relative error below
// 1e-13 down to 1e-300. A df that is not positive is refused.
// Returns: the upper-tail probability in [0, 1].
double t_sf(double x, double df) {
  need_positive("df", df);
  return numeric::t_sf(x, df);
}

// Student t distribution function P(T <= x), as t_sf at -x. Measured against mpmath at 45 digits on 5,400 random
// points (df log-uniform from 0.1 to 1e6, |x| up to 1e12): relative error below 1e-13 down to 1e-300. A df that is
// not positive is refused.
// Returns: the lower-tail probability in [0, 1].
double t_cdf(double x, double df) {
  need_positive("df", df);
  return numeric::t_cdf(x, df);
}

// Inverse of t_sf: the x with P(T > x) = q. By symmetry solved for q < 1/2 only: below 1/4 on the upper tail, from
// 1/4 on the central probability P(|T| < x) = 1 - 2 q (so a q near 1/2 keeps the digits of its small quantile), by
// Newton steps from a Cornish-Fisher or power-law start (the closed forms for df 1 and 2), inside a bracket that
// bisects, at most 200 evaluations. q = 1/2 answers 0; q = 0 and q = 1 answer +inf and -inf (the non-finite-result
// reply), as does a quantile past the largest double (df below about 0.3 for the tiniest q). Measured against
// mpmath's root of the tail on 4,000 random points (q log-uniform down to 1e-300, df from 0.1 to 1e6): relative
// error below 2e-13. A q outside [0, 1] or a df that is not positive is refused.
// Returns: the quantile x.
double t_isf(double q, double df) {
  need_probability("q", q);
  need_positive("df", df);
  return numeric::t_isf(q, df);
}

// Inverse of t_cdf: the x with P(T <= x) = q, that is -t_isf(q). q = 0 and q = 1 answer -inf and +inf (the
// non-finite-result reply). Measured against mpmath's root of the tail on 4,000 random points (q log-uniform down to
// 1e-300, df from 0.1 to 1e6): relative error below 2e-13. A q outside [0, 1] or a df that is not positive is
// refused.
// Returns: the quantile x.
double t_ppf(double q, double df) {
  need_probability("q", q);
  need_positive("df", df);
  return numeric::t_ppf(q, df);
}

// F upper tail P(F > x) with dfn and dfd degrees of freedom (positive reals): I_{1 - w}(dfd / 2, dfn / 2), w = dfn x
// / (dfd + dfn x), with w and 1 - w carried in two doubles so that the tail does not carry the rounding of w; x <= 0
// answers 1. A degree of freedom that is not positive is refused.
// Where the incomplete beta's fraction is long it drifts near the mean (2e-11 at dfn = 1000, dfd = 1e7; 6e-12 at 300
// and 6e5; SciPy 1.10 is off by 2.5e-10 there): Temme's uniform expansion of the incomplete beta in erfc and 1 /
// min(dfn, dfd) / 2 answers where both degrees of freedom are above 300 and one above 1e6, and within a standard
// deviation or so of the mean where the smaller is from 40 and the larger from 1e4. Measured against mpmath at 45
// digits (betainc, or the beta density's integral where betainc stalls): relative error below 7e-13 down to 1e-300
// on 9,500 random points (dfn and dfd log-uniform from 0.1 to 1e6 with x from 1e-100 to 1e100 or within 4 standard
// deviations of ln F's mean; the smaller from 10 to 300 beside the larger from 1e3 to 1e6; the smaller from 301 to
// 1e12 beside the larger from 1e6 to 1e15, x to 37 standard deviations out). A small one beside a huge one: within 2e-13 of mpmath's chi-squared
// limit (dfn or dfd from 1e31 to 1e290, the other from 0.5 to 300); past 1e290 (where dfn x would overflow) that
// limit itself answers.
// Returns: the upper-tail probability in [0, 1].
double f_sf(double x, double dfn, double dfd) {
  need_positive("dfn", dfn);
  need_positive("dfd", dfd);
  return numeric::f_sf(x, dfn, dfd);
}

// F distribution function P(F <= x) = I_w(dfn / 2, dfd / 2), w as in f_sf; x <= 0 answers 0. A degree of freedom
// that is not positive is refused. The large degrees of freedom take Temme's expansion as in f_sf, to the same
// accuracy: relative error below 7e-13 down to 1e-300. A small one beside a huge one: within 2e-13 of mpmath's chi-squared
// limit (dfn or dfd from 1e31 to 1e290, the other from 0.5 to 300); past 1e290 (where dfn x would overflow) that
// limit itself answers.
// Returns: the lower-tail probability in [0, 1].
double f_cdf(double x, double dfn, double dfd) {
  need_positive("dfn", dfn);
  need_positive("dfd", dfd);
  return numeric::f_cdf(x, dfn, dfd);
}

// Inverse of f_sf: the x with P(F > x) = q, solved on the tail that is small by Newton steps in ln x from a
// log-normal start, inside a bracket that bisects, at most 200 evaluations. q = 1 answers 0; q = 0 answers +inf (the
// non-finite-result reply), as does a quantile past the largest double. Measured against mpmath's root of the tail
// on 4,000 random points (q log-uniform down to 1e-300, dfn and dfd from 0.1 to 1e6): relative error below 6e-13. A
// q outside [0, 1] or a degree of freedom that is not positive is refused.
// The tails solved on are f_sf's and f_cdf's, Temme's expansion and the chi-squared limit among them (checked at
// dfn and dfd to 1e300: the median of F(1e7, 301) and of F(1e300, 1e6) against mpmath's roots).
// Returns: the quantile x >= 0.
double f_isf(double q, double dfn, double dfd) {
  need_probability("q", q);
  need_positive("dfn", dfn);
  need_positive("dfd", dfd);
  return numeric::f_isf(q, dfn, dfd);
}

// Inverse of f_cdf: the x with P(F <= x) = q, as f_isf on the small tail. q = 0 answers 0; q = 1 answers +inf (the
// non-finite-result reply). Measured against mpmath's root of the tail on 4,000 random points (q log-uniform down to
// 1e-300, dfn and dfd from 0.1 to 1e6): relative error below 6e-13. A q outside [0, 1] or a degree of freedom that
// is not positive is refused.
// The tails solved on are f_sf's and f_cdf's, Temme's expansion and the chi-squared limit among them (checked at
// dfn and dfd to 1e300: the median of F(1e7, 301) and of F(1e300, 1e6) against mpmath's roots).
// Returns: the quantile x >= 0.
double f_ppf(double q, double dfn, double dfd) {
  need_probability("q", q);
  need_positive("dfn", dfn);
  need_positive("dfd", dfd);
  return numeric::f_ppf(q, dfn, dfd);
}

// Normal upper tail P(X > x) for X ~ N(loc, scale^2) (loc 0 and scale 1 when not given): erfc(z / sqrt 2) / 2 at z =
// (x - loc) / scale, the rounding of z / sqrt 2 taken back, so the tail keeps its digits into the subnormals (0 from
// z = 38.5 on). Measured against mpmath at 45 digits on 6,000 random points (|z| up to 40): relative error below
// 6e-16. A scale that is not positive is refused.
// Returns: the upper-tail probability in [0, 1].
double norm_sf(double x, double loc, double scale) {
  need_positive("scale", scale);
  return numeric::norm_sf((x - loc) / scale);
}

// Normal distribution function P(X <= x), as norm_sf at the mirrored point. Measured against mpmath at 45 digits on
// 6,000 random points (|z| up to 40): relative error below 6e-16. A scale that is not positive is refused.
// Returns: the lower-tail probability in [0, 1].
double norm_cdf(double x, double loc, double scale) {
  need_positive("scale", scale);
  return numeric::norm_cdf((x - loc) / scale);
}

// Inverse of norm_sf: loc - scale z with z the standard normal quantile of q (numeric::normal_quantile, solved on
// the small tail). q = 0 and q = 1 answer +inf and -inf (the non-finite-result reply). Measured against mpmath's
// root of the tail on 6,000 random points (q log-uniform down to 1e-300): relative error below 3e-16. A q outside
// [0, 1] or a scale that is not positive is refused.
// Returns: the quantile x.
double norm_isf(double q, double loc, double scale) {
  need_probability("q", q);
  need_positive("scale", scale);
  return loc + scale * numeric::norm_isf(q);
}

// Inverse of norm_cdf: loc + scale z with z the standard normal quantile of q. q = 0 and q = 1 answer -inf and +inf
// (the non-finite-result reply). Measured against mpmath's root of the tail on 6,000 random points (q log-uniform
// down to 1e-300): relative error below 3e-16. A q outside [0, 1] or a scale that is not positive is refused.
// Returns: the quantile x.
double norm_ppf(double q, double loc, double scale) {
  need_probability("q", q);
  need_positive("scale", scale);
  return loc + scale * numeric::norm_ppf(q);
}

// Binomial upper tail P(X > k) for X ~ Binomial(n, p), k floored first: I_p(k + 1, n - k) by the incomplete beta,
// taken directly; from n = 20,000 on (where the incomplete beta's fraction and front factor lose digits), the sum of
// the probabilities from k away from the mean, Loader's saddle-point pmf at k with the roundings of n p, n (1 - p)
// and its deviance taken back. 1 for k < 0, 0 for k >= n; p = 0 and p = 1 are the point masses at 0 and n. Measured
// against mpmath at 45 digits on 4,500 random points (n log-uniform up to 1e6, p uniform or log-uniform from 1e-6, k
// across the body and both far tails): relative error below 6e-13 down to 1e-300. n < 0 or a p outside [0, 1] is
// refused.
// Past n = 1e6, with both k + 1 and n - k at 150 or more, Temme's uniform expansion of the incomplete beta in erfc
// and 1 / min(k + 1, n - k), from p (n + 1) - (k + 1) taken exactly (any int64 n): measured against the beta
// density's integral in 45-digit mpmath arithmetic on 1,100 points (n from 1e6 to 9e18, p from 1e-9 to 0.999, k
// within 37 standard deviations of the mean and small k beside a huge n): relative error below 4e-13 down to
// 1e-300. (The sum drifts there: 1.7e-12 at n = 1e7.)
// Returns: the upper-tail probability in [0, 1].
double binom_sf(double k, int64_t n, double p) {
  need_count("n", n);
  need_probability("p", p);
  return numeric::binom_sf(k, n, p);
}

// Binomial distribution function P(X <= k), k floored: 1 - I_p(k + 1, n - k) taken directly, or from n = 20,000 on
// the sum as in binom_sf; 0 for k < 0, 1 for k >= n. Measured against mpmath at 45 digits on 4,500 random points (n
// log-uniform up to 1e6, p uniform or log-uniform from 1e-6, k across the body and both far tails): relative error
// below 6e-13 down to 1e-300. n < 0 or a p outside [0, 1] is refused.
// Past n = 1e6 Temme's expansion as in binom_sf, to the same accuracy.
// Returns: the lower-tail probability in [0, 1].
double binom_cdf(double k, int64_t n, double p) {
  need_count("n", n);
  need_probability("p", p);
  return numeric::binom_cdf(k, n, p);
}

// Inverse of binom_sf: the smallest k with P(X > k) <= q, by bisection over 0 .. n on the tail that is small (the
// upper tail against q up to 1/2, else the lower one against 1 - q, exact there). A tail is compared with q within
// 1e-12 relative (and half a unit of q near 1), so that q given as a tail value computed elsewhere finds its own k.
// q = 0 answers n, q = 1 answers -1. Checked on 3,000 random q (down to 1e-300) against the definition with mpmath's
// tails: no miss (SciPy 1.10 answers n for most q below 1e-30). At p = 1 every q < 1 answers n (SciPy 1.10 answers 0
// there, against its own sf). n < 0, or a q or p outside [0, 1] is refused.
// Past n = 1e6 the tails are Temme's expansion (checked against the definition with the quadrature's tails at n =
// 1e7, 1e12 and 1e15: no miss); an n above 1e15 is refused, the whole numbers near the quantile running out of
// doubles.
// Returns: the quantile k, an integer in -1 .. n.
double binom_isf(double q, int64_t n, double p) {
  need_probability("q", q);
  need_count("n", n);
  need_quantile_n(n);
  need_probability("p", p);
  return numeric::binom_isf(q, n, p);
}

// Inverse of binom_cdf: the smallest k with P(X <= k) >= q, as binom_isf on the small tail and with its slack. q = 0
// answers -1, q = 1 answers n. Checked on 3,000 random q (down to 1e-300) against the definition with mpmath's
// tails: no miss. At p = 1 every q > 0 answers n (SciPy 1.10 answers 0 there, against its own cdf). n < 0, or a q or
// p outside [0, 1] is refused.
// Past n = 1e6 the tails are Temme's expansion (checked against the definition with the quadrature's tails at n =
// 1e7, 1e12 and 1e15: no miss); an n above 1e15 is refused, the whole numbers near the quantile running out of
// doubles.
// Returns: the quantile k, an integer in -1 .. n.
double binom_ppf(double q, int64_t n, double p) {
  need_probability("q", q);
  need_count("n", n);
  need_quantile_n(n);
  need_probability("p", p);
  return numeric::binom_ppf(q, n, p);
}

// Poisson upper tail P(N > k) for N ~ Poisson(mu), k floored first: P(k + 1, mu) by the lower incomplete gamma,
// taken directly; 1 for k < 0; mu = 0 is the point mass at 0. Measured against mpmath at 45 digits on 2,700 random
// points (mu log-uniform from 1e-3 to 1e6, k across the body and both far tails): relative error below 7e-13 down to
// 1e-300. A negative mu is refused.
// From k + 1 = 1e9 on (where the incomplete gamma near the mean drifts, 1e-12 at mu = 1e10) Temme's uniform
// expansion in erfc and 1 / a answers, k + 1 - mu kept exact: measured against mpmath's gammainc (mu up to 1e12)
// and its series in mpmath arithmetic (up to 1e300) on 800 points within 30 standard deviations of the mean:
// relative error below 2e-13.
// Returns: the upper-tail probability in [0, 1].
double poisson_sf(double k, double mu) {
  need_nonnegative("mu", mu);
  return numeric::poisson_sf(k, mu);
}

// Poisson distribution function P(N <= k), k floored: Q(k + 1, mu) by the upper incomplete gamma, taken directly; 0
// for k < 0. Measured against mpmath at 45 digits on 2,700 random points (mu log-uniform from 1e-3 to 1e6, k across
// the body and both far tails): relative error below 7e-13 down to 1e-300. A negative mu is refused.
// From k + 1 = 1e9 on (where the incomplete gamma near the mean drifts, 1e-12 at mu = 1e10) Temme's uniform
// expansion in erfc and 1 / a answers, k + 1 - mu kept exact: measured against mpmath's gammainc (mu up to 1e12)
// and its series in mpmath arithmetic (up to 1e300) on 800 points within 30 standard deviations of the mean:
// relative error below 2e-13.
// Returns: the lower-tail probability in [0, 1].
double poisson_cdf(double k, double mu) {
  need_nonnegative("mu", mu);
  return numeric::poisson_cdf(k, mu);
}

// Inverse of poisson_sf: the smallest k with P(N > k) <= q, searched from a normal start by doubling steps and
// bisection on the tail that is small, with binom_isf's slack. q = 1 answers -1; q = 0 answers +inf (the
// non-finite-result reply). Checked on 1,400 random q (down to 1e-300) against the definition with mpmath's tails:
// no miss (SciPy 1.10 answers nan for most q below 1e-20). A q outside [0, 1] or a negative mu is refused.
// Past mu = 1e9 the tails are Temme's expansion (checked against the definition with that series in 400-digit
// mpmath arithmetic at mu = 1e12 and 1e15, q down to 1e-300: no miss); a mu above 1e15 is refused, the integers
// near it running out of doubles.
// Returns: the quantile k, an integer >= -1.
double poisson_isf(double q, double mu) {
  need_probability("q", q);
  need_nonnegative("mu", mu);
  need_quantile_mu(mu);
  return numeric::poisson_isf(q, mu);
}

// Inverse of poisson_cdf: the smallest k with P(N <= k) >= q, as poisson_isf. q = 0 answers -1; q = 1 answers +inf
// (the non-finite-result reply). Checked on 1,400 random q (down to 1e-300) against the definition with mpmath's
// tails: no miss. A q outside [0, 1] or a negative mu is refused.
// Past mu = 1e9 the tails are Temme's expansion (checked against the definition with that series in 400-digit
// mpmath arithmetic at mu = 1e12 and 1e15, q down to 1e-300: no miss); a mu above 1e15 is refused, the integers
// near it running out of doubles.
// Returns: the quantile k, an integer >= -1.
double poisson_ppf(double q, double mu) {
  need_probability("q", q);
  need_nonnegative("mu", mu);
  need_quantile_mu(mu);
  return numeric::poisson_ppf(q, mu);
}

const Module& module() {
  static const Module m{"inference.core",
                        {
                            fn("inference_beta_inc", &inference_beta_inc),
                            fn("inference_t_cdf", &inference_t_cdf),
                            fn("inference_t_sf_two_sided", &inference_t_sf_two_sided),
                            fn("inference_t_tail_region", &inference_t_tail_region),
                            fn("inference_t_quantile", &inference_t_quantile_wire),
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
                            fn("chi2_sf", &chi2_sf),
                            fn("chi2_cdf", &chi2_cdf),
                            fn("chi2_isf", &chi2_isf),
                            fn("chi2_ppf", &chi2_ppf),
                            fn("t_sf", &t_sf),
                            fn("t_cdf", &t_cdf),
                            fn("t_isf", &t_isf),
                            fn("t_ppf", &t_ppf),
                            fn("f_sf", &f_sf),
                            fn("f_cdf", &f_cdf),
                            fn("f_isf", &f_isf),
                            fn("f_ppf", &f_ppf),
                            fn("norm_sf", &norm_sf, 0.0, 1.0),
                            fn("norm_cdf", &norm_cdf, 0.0, 1.0),
                            fn("norm_isf", &norm_isf, 0.0, 1.0),
                            fn("norm_ppf", &norm_ppf, 0.0, 1.0),
                            fn("binom_sf", &binom_sf),
                            fn("binom_cdf", &binom_cdf),
                            fn("binom_isf", &binom_isf),
                            fn("binom_ppf", &binom_ppf),
                            fn("poisson_sf", &poisson_sf),
                            fn("poisson_cdf", &poisson_cdf),
                            fn("poisson_isf", &poisson_isf),
                            fn("poisson_ppf", &poisson_ppf),
                        }};
  return m;
}

}  // namespace vorn::lib::inference::core
