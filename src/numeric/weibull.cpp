#include "numeric/weibull.h"

#include "core/rtmath.h"

namespace vorn::numeric {

double weibull_reliability(double t, double shape, double scale) {
  if (t <= 0) return 1.0;
  if (scale <= 0) return 0.0;
  return rt::exp(-rt::pow(t / scale, shape));
}

}  // namespace vorn::numeric
