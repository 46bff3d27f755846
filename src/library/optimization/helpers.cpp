/*
 * Averages doubles through one running sum and one division.
 */
#include "library/optimization/helpers.h"

namespace vorn::lib::optimization {

double math_ext_mean(std::span<const double> values) {
  // Without this, 0.0 / 0.0 below would give NaN.
  if (values.empty()) return 0.0;
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

}  // namespace vorn::lib::optimization
