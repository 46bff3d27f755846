#include "library/numerical_stability.h"

#include "core/rtmath.h"

namespace vorn::lib::numerical_stability {

double logsumexp(std::span<const double> values) {
  if (values.empty()) return -1e308;
  double m = values[0];
  for (double x : values.subspan(1))
    if (x > m) m = x;
  double s = 0.0;
  for (double x : values) s += rt::exp(x - m);
  return m + rt::ln(s);
}

}  // namespace vorn::lib::numerical_stability
