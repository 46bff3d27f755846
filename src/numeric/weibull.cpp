#include "numeric/weibull.h"

#include "core/rtmath.h"

namespace vorn::numeric {

// The Weibull survival probability R(t) = exp(-(t / scale)^shape). t <= 0 answers 1.0 and scale <=
// 0 answers 0.0; a power that overflows gives 0.0, so for finite arguments the result lies in [0,
// 1].
// Returns: R(t).
double weibull_reliability(double t, double shape, double scale) {
  if (t <= 0) return 1.0;
  if (scale <= 0) return 0.0;
  return rt::exp(-rt::pow(t / scale, shape));
}

}  // namespace vorn::numeric
