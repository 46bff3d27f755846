// Module causal_inference.sensitivity: how strong unmeasured confounding
// would have to be to move an estimate: E-values of a risk ratio and of its
// confidence limit, the robustness value and omitted-variable bias of a
// regression coefficient (partial R-squared framework), a bias curve over
// confounder strengths, and Rosenbaum bounds for the matched-pairs sign test.
// Bad values are answered as a causal status inside the record.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "library/causal_inference/base.h"
#include "core/rtmath.h"

namespace vorn::lib::causal_inference::sensitivity {

using namespace base;

struct EValue {
  int64_t status = 0;
  bool ok = false;
  double e_value = -1.0;
  double ratio = -1.0;
  bool inverted = false;
  bool bound_evaluated = false;
  double bound_e_value = -1.0;
  bool bound_crosses_null = false;
};
VORN_RECORD(EValue, status, ok, e_value, ratio, inverted, bound_evaluated, bound_e_value, bound_crosses_null)

struct RobustnessValue {
  int64_t status = 0;
  bool ok = false;
  double rv_q = -1.0;
  double f_q = -1.0;
  double partial_r2 = -1.0;
  bool partial_r2_valid = false;
  double abs_t = 0.0;
  double q = 0.0;
};
VORN_RECORD(RobustnessValue, status, ok, rv_q, f_q, partial_r2, partial_r2_valid, abs_t, q)

struct OvbResult {
  int64_t status = 0;
  bool ok = false;
  double bias = -1.0;
  double adjusted_estimate = 0.0;
  double adjusted_se = -1.0;
  double adjusted_t = 0.0;
  bool adjusted_t_valid = false;
  bool sign_flipped = false;
  double estimate = 0.0;
};
VORN_RECORD(OvbResult, status, ok, bias, adjusted_estimate, adjusted_se, adjusted_t, adjusted_t_valid, sign_flipped,
            estimate)

struct SensitivityCurve {
  int64_t status = 0;
  bool ok = false;
  std::vector<double> r2_grid;
  std::vector<double> adjusted_estimates;
  std::vector<double> biases;
  std::vector<bool> valid;
  int64_t n_points = 0;
  int64_t n_invalid = 0;
  bool sign_flip_found = false;
  double sign_flip_r2 = -1.0;
};
VORN_RECORD(SensitivityCurve, status, ok, r2_grid, adjusted_estimates, biases, valid, n_points, n_invalid,
            sign_flip_found, sign_flip_r2)

struct RosenbaumBound {
  int64_t status = 0;
  bool ok = false;
  double p_value_bound = -1.0;
  double p_plus = -1.0;
  double gamma = -1.0;
  int64_t n_pairs = 0;
  int64_t n_positive = 0;
  bool gamma_found = false;
  double gamma_needed = -1.0;
  int64_t iterations = 0;
};
VORN_RECORD(RosenbaumBound, status, ok, p_value_bound, p_plus, gamma, n_pairs, n_positive, gamma_found, gamma_needed,
            iterations)

namespace {

constexpr int64_t kMaxPairs = 1000;
constexpr int kMaxBisections = 200;

// E-value of a ratio already turned to the side above 1.
double e_of(double h) { return h <= 1.0 ? 1.0 : h + std::sqrt(h * (h - 1.0)); }

template <class R>
R failed(int64_t status) {
  R r;
  r.status = status;
  return r;
}

// The ratio turned above 1 and its E-value; a status other than kOk when
// either is not finite or the ratio is not positive.
int64_t point_e_value(double rr, double& h, double& e) {
  if (!(rr > 0.0) || !std::isfinite(rr)) return kInvalidParameter;
  h = rr < 1.0 ? 1.0 / rr : rr;
  if (!std::isfinite(h)) return kNonFiniteInput;
  e = e_of(h);
  if (!std::isfinite(e)) return kNonFiniteInput;
  return kOk;
}

// Signed adjustment toward 0: the estimate's sign on |estimate| - bias.
double adjusted_of(double estimate, double bias) {
  const double shrunk = std::fabs(estimate) - bias;
  return estimate >= 0.0 ? shrunk : -shrunk;
}

}  // namespace

// E-value of a risk ratio (VanderWeele-Ding): with h = rr, or 1/rr when rr < 1, the value h + sqrt(h(h - 1)),
// the strength of confounding on both sides needed to explain the ratio away. rr <= 0 answers status 359.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `e_value`; `ratio` (h); `inverted` (rr < 1); the bound fields unset
// (`bound_evaluated` false, `bound_e_value` -1, `bound_crosses_null` false).
EValue e_value_ratio(double rr) {
  if (rr <= 0.0) return failed<EValue>(kInvalidParameter);
  const double h = rr < 1.0 ? 1.0 / rr : rr;
  if (!std::isfinite(h)) return failed<EValue>(kNonFiniteInput);
  const double e = e_of(h);
  if (!std::isfinite(e)) return failed<EValue>(kNonFiniteInput);
  EValue r;
  r.status = kOk;
  r.ok = true;
  r.e_value = e;
  r.ratio = h;
  r.inverted = rr < 1.0;
  return r;
}

// E-values of a risk ratio and of its confidence limit nearer the null (the lower limit when rr >= 1, the
// upper when rr < 1; a limit on the wrong side of rr answers status 359). A limit that crosses 1 has E-value 1.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `e_value` and `ratio` of rr as in `e_value_ratio`; `inverted`;
// `bound_evaluated` (true); `bound_e_value`; `bound_crosses_null`.
EValue e_value_bound(double rr, double bound) {
  double h = 0.0, e = 0.0;
  const int64_t s = point_e_value(rr, h, e);
  if (s != kOk) return failed<EValue>(s);
  if (!(bound > 0.0) || !std::isfinite(bound)) return failed<EValue>(kInvalidParameter);
  const bool crosses = rr >= 1.0 ? bound <= 1.0 : bound >= 1.0;
  double f = 1.0;
  if (rr >= 1.0) {
    if (bound > rr) return failed<EValue>(kInvalidParameter);
    f = e_of(bound);
  } else {
    if (bound < rr) return failed<EValue>(kInvalidParameter);
    if (bound < 1.0) {
      const double b = 1.0 / bound;
      if (!std::isfinite(b)) return failed<EValue>(kNonFiniteInput);
      f = e_of(b);
    }
  }
  if (!std::isfinite(f)) return failed<EValue>(kNonFiniteInput);
  EValue r;
  r.status = kOk;
  r.ok = true;
  r.e_value = e;
  r.ratio = h;
  r.inverted = rr < 1.0;
  r.bound_evaluated = true;
  r.bound_e_value = f;
  r.bound_crosses_null = crosses;
  return r;
}

// Robustness value of a regression coefficient (Cinelli-Hazlett): with f = q |t| / sqrt(dof), RV_q =
// (sqrt(f^4 + 4 f^2) - f^2) / 2, the partial R-squared a confounder needs with both treatment and outcome to
// cut the estimate by the fraction q (0 < q <= 1; 1 brings it to zero). dof <= 0 answers status 354.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `rv_q`; `f_q`; the coefficient's partial R-squared t^2/(t^2 + dof) with
// its valid flag; `abs_t`; `q`.
RobustnessValue robustness_value(double t, int64_t dof, double q) {
  if (!std::isfinite(t)) return failed<RobustnessValue>(kInvalidParameter);
  if (dof <= 0) return failed<RobustnessValue>(kInsufficientData);
  if (!(q > 0.0) || q > 1.0 || !std::isfinite(q)) return failed<RobustnessValue>(kInvalidParameter);
  const double d = static_cast<double>(dof);
  const double f = std::fabs(t) * q / std::sqrt(d);
  if (!std::isfinite(f)) return failed<RobustnessValue>(kNonFiniteInput);
  const double f2 = f * f;
  double rv = (std::sqrt(rt::fma(f2, f2, 4.0 * f2)) - f2) / 2.0;
  if (!std::isfinite(rv)) return failed<RobustnessValue>(kNonFiniteInput);
  if (rv < 0.0) rv = 0.0;
  RobustnessValue r;
  r.status = kOk;
  r.ok = true;
  r.rv_q = rv;
  r.f_q = f;
  const double t2 = t * t;
  const double den = d + t2;
  if (den > 0.0 && std::isfinite(den) && std::isfinite(t2 / den)) {
    r.partial_r2 = t2 / den;
    r.partial_r2_valid = true;
  }
  r.abs_t = std::fabs(t);
  r.q = q;
  return r;
}

// Omitted-variable bias of a regression coefficient for a confounder with partial R-squared r2_dz with the
// treatment (0 <= r2_dz < 1) and r2_yz with the outcome (0..1): bias = se sqrt(dof) sqrt(r2_dz r2_yz /
// (1 - r2_dz)), and the estimate moved toward zero by it (its sign kept on |estimate| - bias). dof < 2
// answers status 354.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `bias` (>= 0); `adjusted_estimate`; `adjusted_se` = se sqrt(dof/(dof -
// 1)) sqrt((1 - r2_yz)/(1 - r2_dz)); `adjusted_t` with its valid flag; `sign_flipped`; the input `estimate`.
OvbResult omitted_variable_bias(double estimate, double se, int64_t dof, double r2_dz, double r2_yz) {
  if (se < 0.0 || !std::isfinite(estimate) || !std::isfinite(se)) return failed<OvbResult>(kInvalidParameter);
  if (dof < 2) return failed<OvbResult>(kInsufficientData);
  if (r2_dz < 0.0 || r2_dz >= 1.0 || !std::isfinite(r2_dz)) return failed<OvbResult>(kInvalidParameter);
  if (r2_yz < 0.0 || r2_yz > 1.0 || !std::isfinite(r2_yz)) return failed<OvbResult>(kInvalidParameter);
  const double d = static_cast<double>(dof);
  const double bias = se * std::sqrt(d) * std::sqrt(r2_dz * r2_yz / (1.0 - r2_dz));
  if (!(bias >= 0.0) || !std::isfinite(bias)) return failed<OvbResult>(kNonFiniteInput);
  const double adjusted = adjusted_of(estimate, bias);
  if (!std::isfinite(adjusted)) return failed<OvbResult>(kNonFiniteInput);
  OvbResult r;
  r.status = kOk;
  r.ok = true;
  r.bias = bias;
  r.adjusted_estimate = adjusted;
  r.sign_flipped = std::fabs(estimate) - bias < 0.0;
  const double se_adj = se * std::sqrt(d / (d - 1.0)) * std::sqrt((1.0 - r2_yz) / (1.0 - r2_dz));
  r.adjusted_se = std::isfinite(se_adj) && se_adj >= 0.0 ? se_adj : -1.0;
  if (std::isfinite(se_adj) && se_adj > 0.0) {
    const double at = adjusted / se_adj;
    if (std::isfinite(at)) {
      r.adjusted_t = at;
      r.adjusted_t_valid = true;
    }
  }
  r.estimate = estimate;
  return r;
}

// Bias curve: for each r in r2_grid, the omitted-variable bias with both partial R-squared values equal to r
// (sqrt(r^2/(1 - r)) sqrt(dof) se) and the adjusted estimate as in `omitted_variable_bias`. Points with r
// outside [0, 1) are marked invalid (0.0 entries); status 359 when every point is invalid.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; the `r2_grid` echoed; per point, in grid order, `adjusted_estimates`,
// `biases` and a `valid` flag; `n_points`, `n_invalid`; `sign_flip_found` and the smallest r that flips the
// sign (`sign_flip_r2`, -1 if none).
SensitivityCurve sensitivity_curve(double estimate, double se, int64_t dof, const std::vector<double>& r2_grid) {
  if (se < 0.0 || !std::isfinite(estimate) || !std::isfinite(se)) return failed<SensitivityCurve>(kInvalidParameter);
  if (r2_grid.empty() || dof < 2) return failed<SensitivityCurve>(kInsufficientData);
  if (!ci_all_finite(r2_grid)) return failed<SensitivityCurve>(kNonFiniteInput);
  // Four lists of one value per point (three Float64 and a flag) and the
  // record's six scalars at their least.
  {
    const uint64_t n = r2_grid.size();
    const uint64_t values = guard::least_list_text(n, guard::kLeastFloatText);
    const uint64_t lists =
        guard::saturating_sum(guard::saturating_product(3, values), guard::least_list_text(n, guard::kLeastFlagText));
    const uint64_t scalars = 3 * guard::kLeastIntText + 2 * guard::kLeastFlagText + guard::kLeastFloatText;
    guard::check_result_text(guard::least_record_text(16, 10, guard::saturating_sum(scalars, lists)));
  }
  SensitivityCurve c;
  const std::size_t n = r2_grid.size();
  c.r2_grid = r2_grid;
  c.adjusted_estimates.reserve(n);
  c.biases.reserve(n);
  c.valid.reserve(n);
  const double s = std::sqrt(static_cast<double>(dof)) * se;
  for (double r : r2_grid) {
    bool usable = false;
    double m = 0.0, adjusted = 0.0;
    if (r >= 0.0 && r < 1.0) {
      m = std::sqrt(r * r / (1.0 - r)) * s;
      adjusted = adjusted_of(estimate, m);
      usable = std::isfinite(m) && std::isfinite(adjusted);
    }
    if (usable) {
      c.biases.push_back(m);
      c.adjusted_estimates.push_back(adjusted);
      c.valid.push_back(true);
      if (std::fabs(estimate) - m < 0.0 && (!c.sign_flip_found || r < c.sign_flip_r2)) {
        c.sign_flip_found = true;
        c.sign_flip_r2 = r;
      }
    } else {
      c.biases.push_back(0.0);
      c.adjusted_estimates.push_back(0.0);
      c.valid.push_back(false);
      ++c.n_invalid;
    }
  }
  c.n_points = static_cast<int64_t>(n);
  c.ok = c.n_invalid < c.n_points;
  c.status = c.ok ? kOk : kInvalidParameter;
  return c;
}

// Rosenbaum bound for the matched-pairs sign test at hidden bias gamma >= 1: the upper bound on the one-sided
// p-value, P(S >= n_positive) for S ~ Binomial(n_pairs, gamma/(1 + gamma)). n_pairs is 1..1,000 (more
// answers status 357) and 0 <= n_positive <= n_pairs.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `p_value_bound`; `p_plus` (gamma/(1 + gamma)); `gamma`; `n_pairs`,
// `n_positive`; the search fields unset (`gamma_found` false, `gamma_needed` -1, `iterations` 0).
RosenbaumBound rosenbaum_sign_bound(int64_t n_pairs, int64_t n_positive, double gamma) {
  if (n_pairs <= 0) return failed<RosenbaumBound>(kInsufficientData);
  if (n_pairs > kMaxPairs) return failed<RosenbaumBound>(kWorkBudgetExceeded);
  if (n_positive < 0 || n_positive > n_pairs) return failed<RosenbaumBound>(kInvalidShape);
  if (!(gamma >= 1.0) || !std::isfinite(gamma)) return failed<RosenbaumBound>(kInvalidParameter);
  const double p = gamma / (gamma + 1.0);
  if (p >= 1.0 || p <= 0.0 || !std::isfinite(p)) return failed<RosenbaumBound>(kInvalidParameter);
  double sum = 0.0;
  if (n_positive == 0) {
    sum = 1.0;
  } else {
    const double n = static_cast<double>(n_pairs);
    for (int64_t j = n_positive; j <= n_pairs; ++j) {
      const int64_t m = std::min(j, n_pairs - j);
      double c = 1.0;
      for (int64_t i = 1; i <= m; ++i) c *= (n - static_cast<double>(i) + 1.0) / static_cast<double>(i);
      sum += c * std::pow(p, static_cast<double>(j)) * std::pow(1.0 - p, static_cast<double>(n_pairs - j));
    }
  }
  if (!(sum >= 0.0) || !std::isfinite(sum) || sum > 1.0000000001) return failed<RosenbaumBound>(kNonFiniteInput);
  RosenbaumBound r;
  r.status = kOk;
  r.ok = true;
  r.p_value_bound = std::min(1.0, sum);
  r.p_plus = p;
  r.gamma = gamma;
  r.n_pairs = n_pairs;
  r.n_positive = n_positive;
  return r;
}

// Smallest hidden bias gamma in [1, gamma_max] at which the sign-test bound of `rosenbaum_sign_bound`
// reaches alpha, found by bisection to relative tolerance tol (at most 200 steps). Already at or above
// alpha at gamma 1 answers gamma_needed 1; still below alpha at gamma_max answers gamma_found false.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; the bound fields at gamma 1 (`p_value_bound`, `p_plus`, `gamma`,
// `n_pairs`, `n_positive`); `gamma_found`; `gamma_needed` (the upper end of the final bracket, -1 if not
// found); `iterations` (bisection steps).
RosenbaumBound rosenbaum_gamma_needed(int64_t n_pairs, int64_t n_positive, double alpha, double gamma_max,
                                      double tol) {
  if (alpha >= 1.0 || !(alpha > 0.0) || !std::isfinite(alpha)) return failed<RosenbaumBound>(kInvalidParameter);
  if (!(gamma_max > 1.0) || !std::isfinite(gamma_max)) return failed<RosenbaumBound>(kInvalidParameter);
  if (!(tol > 0.0) || !std::isfinite(tol)) return failed<RosenbaumBound>(kInvalidParameter);
  RosenbaumBound b1 = rosenbaum_sign_bound(n_pairs, n_positive, 1.0);
  if (!b1.ok) return b1;
  if (b1.p_value_bound >= alpha) {
    b1.gamma_found = true;
    b1.gamma_needed = 1.0;
    return b1;
  }
  const RosenbaumBound b2 = rosenbaum_sign_bound(n_pairs, n_positive, gamma_max);
  if (!b2.ok) return b2;
  if (b2.p_value_bound < alpha) return b1;
  double lo = 1.0, hi = gamma_max;
  int64_t pass = 1;
  for (;; ++pass) {
    if (hi - lo <= ci_tolerance(std::fabs(lo) + std::fabs(hi), tol)) break;
    const double mid = (lo + hi) * 0.5;
    if (mid <= lo || mid >= hi) break;
    const RosenbaumBound b = rosenbaum_sign_bound(n_pairs, n_positive, mid);
    if (!b.ok) return b;
    (b.p_value_bound >= alpha ? hi : lo) = mid;
    if (pass == kMaxBisections) break;
  }
  b1.gamma_found = true;
  b1.gamma_needed = hi;
  b1.iterations = pass;
  return b1;
}

const Module& module() {
  static const Module m{"causal_inference.sensitivity",
                        {
                            fn("e_value_ratio", &e_value_ratio),
                            fn("e_value_bound", &e_value_bound),
                            fn("robustness_value", &robustness_value),
                            fn("omitted_variable_bias", &omitted_variable_bias),
                            fn("sensitivity_curve", &sensitivity_curve),
                            fn("rosenbaum_sign_bound", &rosenbaum_sign_bound),
                            fn("rosenbaum_gamma_needed", &rosenbaum_gamma_needed),
                        }};
  return m;
}

}  // namespace vorn::lib::causal_inference::sensitivity
