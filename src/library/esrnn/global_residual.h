// The element-wise correction arithmetic of module esrnn.global_residual,
// which the per-frequency corrector ends in. Both answer the empty list when
// the two lists differ in length, are empty, or hold any NaN or infinity.
#pragma once
#include <vector>

namespace vorn::lib::esrnn::global_residual {

// actual[i] - backbone[i].
std::vector<double> esrnn_residual(const std::vector<double>& actual, const std::vector<double>& backbone);
// backbone[i] + correction[i].
std::vector<double> esrnn_apply_correction(const std::vector<double>& backbone, const std::vector<double>& correction);

}  // namespace vorn::lib::esrnn::global_residual
