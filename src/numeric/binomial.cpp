#include "numeric/binomial.h"

#include <cmath>

#include "numeric/special.h"

namespace vorn::numeric {

double stirling_error(double m) {
  constexpr double kLnSqrt2Pi = 0.91893853320467274178;
  if (m < 16.0) return ((log_gamma(m + 1.0) - (m + 0.5) * std::log(m)) + m) - kLnSqrt2Pi;
  const double m2 = m * m;
  return (1.0 / 12 - (1.0 / 360 - (1.0 / 1260 - (1.0 / 1680 - 1.0 / (1188 * m2)) / m2) / m2) / m2) / m;
}

namespace {

// x ln(x / np) + np - x, by its series in v = (x - np) / (x + np) near np
// (where the direct form cancels).
double deviance(double x, double np) {
  if (std::fabs(x - np) < 0.1 * (x + np)) {
    const double v = (x - np) / (x + np);
    const double v2 = v * v;
    double s = (x - np) * v, e = 2.0 * x * v;
    for (int j = 1; j < 1000; ++j) {
      e = e * v2;
      const double next = s + e / (2 * j + 1);
      if (next == s) break;
      s = next;
    }
    return s;
  }
  return (x * std::log(x / np) + np) - x;
}

}  // namespace

double binomial_log_pmf(double n, double i, double p) {
  const double rest = n - i;
  const double lc = (((stirling_error(n) - stirling_error(i)) - stirling_error(rest)) - deviance(i, n * p)) -
                    deviance(rest, n * (1.0 - p));
  return lc - 0.5 * std::log(6.283185307179586 * i * (rest / n));
}

}  // namespace vorn::numeric
