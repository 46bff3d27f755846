// Module psychometrics: classical test theory and logistic item response
// from summary numbers. Divisions that the formulas guard answer 0.0 on an
// exactly zero divisor; every other NaN or infinity reaches the caller as a
// non-finite result.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::psychometrics {

using formula::quotient_or;

double item_difficulty(double correct, double total) { return quotient_or(correct, total, 0.0); }

double item_discrimination(double upper_correct, double upper_total, double lower_correct, double lower_total) {
  return quotient_or(upper_correct, upper_total, 0.0) - quotient_or(lower_correct, lower_total, 0.0);
}

// p outside [0, 1] takes the root of a negative number (unless sd is 0).
double point_biserial(double mean_1, double mean_0, double sd, double p) {
  if (sd == 0) return 0.0;
  return ((mean_1 - mean_0) / sd) * std::sqrt(p * (1 - p));
}

double kuder_richardson_20(double k, double total_variance, double sum_pq) {
  if (total_variance == 0 || k <= 1) return 0.0;
  return (k / (k - 1)) * (1 - sum_pq / total_variance);
}

double cronbach_alpha(double k, double sum_item_variances, double total_variance) {
  if (total_variance == 0 || k <= 1) return 0.0;
  return (k / (k - 1)) * (1 - sum_item_variances / total_variance);
}

double spearman_brown_prophecy(double r, double n) { return quotient_or(r * n, rt::fma(r, n - 1, 1), 0.0); }

double standard_error_of_measurement(double sd, double reliability) {
  return std::sqrt(rt::max(0.0, 1 - reliability)) * sd;
}

double z_score(double x, double mean, double sd) { return quotient_or(x - mean, sd, 0.0); }

double t_score(double z) { return rt::fma(10.0, z, 50.0); }

// Each boundary belongs to the upper band.
int64_t stanine(double z) {
  static constexpr double kBounds[] = {-1.75, -1.25, -0.75, -0.25, 0.25, 0.75, 1.25, 1.75};
  int64_t band = 1;
  for (double b : kBounds)
    if (z >= b) ++band;
  return band;
}

double irt_1pl_probability(double theta, double difficulty) { return 1 / (1 + rt::exp(-(theta - difficulty))); }

double irt_2pl_probability(double theta, double discrimination, double difficulty) {
  return 1 / (1 + rt::exp((theta - difficulty) * -discrimination));
}

const Module& module() {
  static const Module m{"psychometrics", {
      fn("item_difficulty", &item_difficulty),
      fn("item_discrimination", &item_discrimination),
      fn("point_biserial", &point_biserial),
      fn("kuder_richardson_20", &kuder_richardson_20),
      fn("cronbach_alpha", &cronbach_alpha),
      fn("spearman_brown_prophecy", &spearman_brown_prophecy),
      fn("standard_error_of_measurement", &standard_error_of_measurement),
      fn("z_score", &z_score),
      fn("t_score", &t_score),
      fn("stanine", &stanine),
      fn("irt_1pl_probability", &irt_1pl_probability),
      fn("irt_2pl_probability", &irt_2pl_probability),
  }};
  return m;
}

}  // namespace vorn::lib::psychometrics
