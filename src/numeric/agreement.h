// The scaled agreement rule of the strategy and discrete-event modules:
// allowance = fma(|x|, (max(additions, 0) + 256) 2^-52, tolerance), -1 when
// the tolerance is negative or x or the tolerance is not finite; the verdict
// is |x - y| <= allowance with x, y, x - y and the allowance finite.
#pragma once
#include <cstdint>

namespace vorn::numeric {

struct Agreement {
  bool verdict = false;
  double allowance = -1;
};
Agreement scaled_agreement(int64_t additions, double x, double y, double tolerance);

}  // namespace vorn::numeric
