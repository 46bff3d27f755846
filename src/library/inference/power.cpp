// Module inference.power: power and per-group sample size of a two-sample
// comparison of means (standardized effect d, equal groups), by a normal
// approximation or by the central t shifted by the noncentrality.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "library/inference/core.h"
#include "numeric/proportions.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::inference::power {

using namespace inference::core;

struct PowerReport {
  int64_t status = kStatusOk;
  std::string method;
  double effect_size = 0;
  int64_t n_per_group = 0;
  double alpha = 0;
  bool one_sided = false;
  bool valid = false;
  double power = 0;
  double df = -1;
  double critical_value = 0;
};
VORN_RECORD(PowerReport, status, method, effect_size, n_per_group, alpha, one_sided, valid, power, df, critical_value)

struct SampleSizeReport {
  int64_t status = kStatusOk;
  std::string method;
  double effect_size = 0;
  double alpha = 0;
  double target_power = 0;
  bool one_sided = false;
  int64_t n_per_group = 0;
  int64_t start_n = 0;
  int64_t search_steps = 0;
  double achieved_power = 0;
  double power_below = 0;
  bool minimal = false;
};
VORN_RECORD(SampleSizeReport, status, method, effect_size, alpha, target_power, one_sided, n_per_group, start_n,
            search_steps, achieved_power, power_below, minimal)

namespace {

constexpr int64_t kMaxN = kMaxGroupSize;  // 2^28

std::string method_name(bool use_t, bool one_sided) {
  std::string m = use_t ? "central_t_shift_approximation" : "normal_approximation";
  return m + (one_sided ? "_one_sided" : "_two_sided");
}

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// z of a probability, or NaN when it is unusable (probability not strictly
// inside (0, 1), or a quantile not finite or beyond 40 in magnitude).
double usable_z(double prob) {
  if (!(prob > 0.0 && prob < 1.0)) return NAN;
  const double z = numeric::normal_quantile_acklam_fma(prob, 1e300);
  if (!std::isfinite(z) || std::fabs(z) > 40.0) return NAN;
  return z;
}

}  // namespace

// The design check of the power functions, alone (the effect size is not checked). Checks in order: n_per_group < 2
// (325), n_per_group over 268,435,456 (322), alpha outside (0, 1) (326).
// Returns: 320 when the design passes, otherwise the status code of the first check that fails.
int64_t power_design_defect([[maybe_unused]] double effect_size, int64_t n_per_group, double alpha) {
  if (n_per_group < 2) return kStatusTooFew;
  if (n_per_group > kMaxN) return kStatusCeiling;
  if (!(alpha > 0.0 && alpha < 1.0)) return kStatusAlphaOutside;
  return kStatusOk;
}

namespace {

PowerReport power_report(double d, int64_t n, double alpha, bool one_sided, bool use_t) {
  PowerReport r;
  r.method = method_name(use_t, one_sided);
  r.effect_size = d;
  r.n_per_group = n;
  r.alpha = alpha;
  r.one_sided = one_sided;
  r.status = power_design_defect(d, n, alpha);
  if (r.status != kStatusOk) return r;
  const double half_n = static_cast<double>(n) / 2.0;
  const double delta = std::fabs(d) * std::sqrt(half_n);
  if (!use_t) {
    if (!std::isfinite(delta)) {
      r.status = kStatusCeiling;
      return r;
    }
    const double zc = usable_z(one_sided ? 1.0 - alpha : 1.0 - alpha / 2.0);
    if (std::isnan(zc)) {
      r.status = kStatusAlphaOutside;
      return r;
    }
    double p;
    if (one_sided) {
      p = clamp01(numeric::normal_cdf_erf_as_fma(delta - zc));
    } else {
      const double zh = normal_quantile_hastings(1.0 - alpha / 2.0);
      const double shift = d * std::sqrt(half_n);
      const double sum = numeric::normal_cdf_hastings(shift - zh) + numeric::normal_cdf_hastings(-shift - zh);
      if (!std::isfinite(sum)) {
        r.status = kStatusAlphaOutside;
        return r;
      }
      p = clamp01(sum);
    }
    r.valid = true;
    r.power = p;
    r.critical_value = zc;
    return r;
  }
  const double df = 2.0 * static_cast<double>(n) - 2.0;
  const double tc = inference_t_quantile(one_sided ? 1.0 - alpha : 1.0 - alpha / 2.0, df);
  if (!std::isfinite(tc)) {
    r.status = kStatusAlphaOutside;
    return r;
  }
  if (!std::isfinite(delta)) {
    r.status = kStatusCeiling;
    return r;
  }
  const double rr = t_cdf_pinned(tc - delta, df);
  if (!std::isfinite(rr)) {
    r.status = kStatusAlphaOutside;
    return r;
  }
  double p;
  if (one_sided) {
    p = clamp01(1.0 - rr);
  } else {
    const double s = t_cdf_pinned(-tc - delta, df);
    if (!std::isfinite(s)) {
      r.status = kStatusAlphaOutside;
      return r;
    }
    p = clamp01(1.0 - rr + s);
  }
  r.valid = true;
  r.power = p;
  r.df = df;
  r.critical_value = tc;
  return r;
}

double design_power(int64_t n, bool one_sided, bool use_t, double d, double alpha) {
  const PowerReport r = power_report(d, n, alpha, one_sided, use_t);
  return r.status == kStatusOk && r.valid ? r.power : -1.0;
}

SampleSizeReport sample_size_search(double d, double alpha, double target, bool one_sided, bool use_t) {
  SampleSizeReport r;
  r.method = method_name(use_t, one_sided);
  r.effect_size = d;
  r.alpha = alpha;
  r.target_power = target;
  r.one_sided = one_sided;
  if (d == 0.0) {
    r.status = kStatusZeroEffect;
    return r;
  }
  if (!(alpha > 0.0 && alpha < 1.0) || !(target > 0.0 && target < 1.0)) {
    r.status = kStatusAlphaOutside;
    return r;
  }
  const double za = usable_z(one_sided ? 1.0 - alpha : 1.0 - alpha / 2.0);
  const double zb = usable_z(target);
  if (std::isnan(za) || std::isnan(zb)) {
    r.status = kStatusAlphaOutside;
    return r;
  }
  const double ratio = (za + zb) / std::fabs(d);
  const double raw_n = 2.0 * (ratio * ratio);
  if (!std::isfinite(raw_n) || std::ceil(raw_n) > static_cast<double>(kMaxN)) {
    r.status = kStatusCeiling;
    return r;
  }
  const int64_t ceil_n = static_cast<int64_t>(std::ceil(raw_n));
  const int64_t start_n = ceil_n > 2 ? ceil_n : 2;
  auto power_at = [&](int64_t n) { return design_power(n, one_sided, use_t, d, alpha); };
  int64_t n = start_n, steps = 0;
  if (ceil_n <= kMaxN - 1) {
    const int64_t room = kMaxN - 1 - start_n;
    const int64_t B = (room < 63 ? room : 63) + 1;
    n = start_n + B;
    steps = B;
    for (int64_t s = 0; s < B; ++s)
      if (power_at(start_n + s) >= target) {
        n = start_n + s;
        steps = s;
        break;
      }
  }
  bool below_evaluated = n > 2;
  if (steps <= 63 && n >= 3) {
    for (;;) {
      if (power_at(n - 1) < target) {
        below_evaluated = true;
        break;
      }
      const int64_t before = n;
      const int64_t steps_before = steps;
      --n;
      ++steps;
      below_evaluated = before > 3;
      if (steps_before > 62 || before <= 3) break;
    }
  }
  const double achieved = power_at(n);
  const double below = below_evaluated ? power_at(n - 1) : -1.0;
  if (achieved < 0.0) {
    r.status = kStatusCeiling;
    return r;
  }
  r.status = achieved < target ? kStatusIterationCap : kStatusOk;
  r.n_per_group = n;
  r.start_n = start_n;
  r.search_steps = steps;
  r.achieved_power = achieved;
  r.power_below = below;
  r.minimal = (target > below || n < 3) && target <= achieved;
  return r;
}

}  // namespace

// Power of a two-sample comparison of means with n_per_group observations in each group, standardized effect d
// (difference of means over the common standard deviation) and level alpha, by the normal approximation: Phi(|d|
// sqrt(n/2) - z) one-sided, Phi(delta - z) + Phi(-delta - z) two-sided. The two-sided sum uses the Abramowitz-Stegun
// 26.2.23 quantile and 26.2.17 CDF, so it is accurate to about 1e-4 (d = 0.5, n = 64 gives 0.80731 against an exact
// 0.80743). Design defects answer a status (see `inference.power.power_design_defect`).
// Returns: a PowerReport record: status (320 ok, 322, 325 or 326), method ("normal_approximation_one_sided" or
// "_two_sided"), effect_size, n_per_group, alpha, one_sided, valid, power in [0, 1], df (-1 here), critical_value (the
// normal quantile z).
PowerReport power_two_means_flat(double d, int64_t n, double alpha, bool one_sided) {
  return power_report(d, n, alpha, one_sided, false);
}
// Power of a two-sample comparison of means (n_per_group per group, standardized effect d, level alpha) with the
// noncentral t replaced by the central t with 2n - 2 degrees of freedom shifted by the noncentrality |d| sqrt(n/2);
// one- or two-sided. Design defects answer a status (see `inference.power.power_design_defect`).
// Returns: a PowerReport record: status (320 ok, 322, 325 or 326), method ("central_t_shift_approximation_one_sided" or
// "_two_sided"), effect_size, n_per_group, alpha, one_sided, valid, power in [0, 1], df (2n - 2), critical_value (the t
// quantile).
PowerReport power_two_means_t_flat(double d, int64_t n, double alpha, bool one_sided) {
  return power_report(d, n, alpha, one_sided, true);
}
// Smallest per-group size whose normal-approximation power (as `inference.power.power_two_means_flat`) reaches
// target_power: starts from ceil(2 ((z_alpha + z_power) / |d|)^2) (at least 2), then steps up at most 64 times and down
// at most 64 times. Refused by status: d = 0 (335), alpha or target_power outside (0, 1) (326), a start size over
// 268,435,456 (322); the target not reached within the steps answers 328.
// Returns: a SampleSizeReport record: status (320 ok, 322, 326, 328 or 335), method, effect_size, alpha, target_power,
// one_sided, n_per_group (the size found), start_n, search_steps, achieved_power (at n_per_group), power_below (at
// n_per_group - 1, -1 when not evaluated), minimal (the size below misses the target).
SampleSizeReport sample_size_two_means_flat(double d, double alpha, double target, bool one_sided) {
  return sample_size_search(d, alpha, target, one_sided, false);
}
// Smallest per-group size whose shifted-central-t power (as `inference.power.power_two_means_t_flat`) reaches
// target_power: starts from the normal-approximation size ceil(2 ((z_alpha + z_power) / |d|)^2) (at least 2), then
// steps up at most 64 times and down at most 64 times. Refused by status: d = 0 (335), alpha or target_power outside
// (0, 1) (326), a start size over 268,435,456 (322); the target not reached within the steps answers 328.
// Returns: a SampleSizeReport record: status (320 ok, 322, 326, 328 or 335), method, effect_size, alpha, target_power,
// one_sided, n_per_group (the size found), start_n, search_steps, achieved_power, power_below (at n_per_group - 1, -1
// when not evaluated), minimal (the size below misses the target).
SampleSizeReport sample_size_two_means_t_flat(double d, double alpha, double target, bool one_sided) {
  return sample_size_search(d, alpha, target, one_sided, true);
}

const Module& module() {
  static const Module m{"inference.power",
                        {
                            fn("power_design_defect", &power_design_defect),
                            fn("power_two_means_flat", &power_two_means_flat),
                            fn("power_two_means_t_flat", &power_two_means_t_flat),
                            fn("sample_size_two_means_flat", &sample_size_two_means_flat),
                            fn("sample_size_two_means_t_flat", &sample_size_two_means_t_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::inference::power
