#include "library/survival_analysis/base.h"

#include <cmath>

#include "core/rtmath.h"

namespace vorn::lib::survival_analysis::base {

namespace {

constexpr double kA[] = {-39.69683028665376, 220.9460984245205, -275.9285104469687,
                         138.3577518672690,  -30.66479806614716, 2.506628277459239};
constexpr double kB[] = {-54.47609879822406, 161.5858368580409, -155.6989798598866, 66.80131188771972,
                         -13.28068155288572};
constexpr double kC[] = {-0.007784894002430293, -0.3223964580411365, -2.400758277161838,
                         -2.549732539343734,    4.374664141464968,   2.938163982698783};
constexpr double kD[] = {0.007784695709041462, 0.3224671290700398, 2.445134137142996, 3.754408661907416};

double tail_ratio(double q) {
  double num = kC[0];
  for (int i = 1; i < 6; ++i) num = std::fma(num, q, kC[i]);
  double den = kD[0];
  for (int i = 1; i < 4; ++i) den = std::fma(den, q, kD[i]);
  den = std::fma(den, q, 1.0);
  return num / den;
}

}  // namespace

double normal_quantile_acklam(double p) {
  if (p <= 0.0) return -1e300;
  if (p >= 1.0) return 1e300;
  if (p == 0.5) return 0.0;
  if (p < 0.02425) return tail_ratio(std::sqrt(-2.0 * rt::ln(p)));
  if (p <= 0.97575) {
    const double q = p - 0.5;
    const double r = q * q;
    double num = kA[0];
    for (int i = 1; i < 6; ++i) num = std::fma(num, r, kA[i]);
    double den = kB[0];
    for (int i = 1; i < 5; ++i) den = std::fma(den, r, kB[i]);
    den = std::fma(den, r, 1.0);
    return q * num / den;
  }
  return -tail_ratio(std::sqrt(-2.0 * rt::ln(1.0 - p)));
}

}  // namespace vorn::lib::survival_analysis::base
