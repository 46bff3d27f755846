// Module esrnn.bias_correction: a constant bias as the mean of residuals, and
// a forecast shifted by a constant.
#include <cmath>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"

namespace vorn::lib::esrnn::bias_correction {

// Constant bias of a forecast as the plain mean of its residuals. An empty list (no mean) is
// refused; any NaN or infinite residual answers 0.0.
// Returns: the mean residual.
double esrnn_bias_mean(const std::vector<double>& residuals) {
  if (residuals.empty()) fail("residuals is empty: no mean residual");
  double sum = 0.0;
  for (double x : residuals) {
    if (!std::isfinite(x)) return 0.0;
    sum += x;
  }
  return sum / static_cast<double>(residuals.size());
}

// Shifts a forecast by a constant: each value plus bias. An empty list, or any NaN or infinite
// value, answers an empty list.
// Returns: the shifted values, in input order.
std::vector<double> esrnn_apply_bias(const std::vector<double>& values, double bias) {
  std::vector<double> out;
  out.reserve(values.size());
  for (double x : values) {
    if (!std::isfinite(x)) return {};
    out.push_back(x + bias);
  }
  return out;
}

const Module& module() {
  static const Module m{"esrnn.bias_correction", {
      fn("esrnn_bias_mean", &esrnn_bias_mean),
      fn("esrnn_apply_bias", &esrnn_apply_bias),
  }};
  return m;
}

}  // namespace vorn::lib::esrnn::bias_correction
