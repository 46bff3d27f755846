/*
 * Tests y against x within a tolerance widened for accumulated rounding.
 */
#include "numeric/agreement.h"

#include <cmath>
#include "core/rtmath.h"

namespace vorn::numeric {

Agreement scaled_agreement(int64_t additions, double x, double y, double tolerance) {
  Agreement out;
  // A non-finite y is not caught here, so its false verdict still comes with a computed allowance.
  if (!std::isfinite(tolerance) || tolerance < 0.0 || !std::isfinite(x)) return out;
  const double extra = static_cast<double>(additions > 0 ? additions : 0) + 256.0;
  out.allowance = rt::fma(std::fabs(x), extra * 0x1p-52, tolerance);
  const double diff = x - y;
  // Without its finite test, an allowance overflowing to infinity would accept any difference.
  out.verdict = std::isfinite(y) && std::isfinite(diff) && std::isfinite(out.allowance) && out.allowance >= 0.0 &&
                std::fabs(diff) <= out.allowance;
  return out;
}

}  // namespace vorn::numeric
