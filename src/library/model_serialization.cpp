// Module model_serialization: estimators for storing and shipping model
// weights. Truncation to Int goes through rt::to_int64_trunc (the most
// negative Int outside its range).
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::model_serialization {

using formula::quotient_if_positive;

namespace {
// 2 * a * b * c with the doubling first.
double doubled_product(double a, double b, double c) { return ((a + a) * b) * c; }
}  // namespace

double weight_quantization_bits(double precision) {
  static constexpr double kLadder[] = {1, 2, 4, 8, 16};
  for (double bits : kLadder)
    if (bits >= precision) return bits;
  return 32.0;
}

double checkpoint_size_estimate(double a, double b, double large_flag) {
  const double s = (b * a) * 0.125;
  return large_flag > 0.5 ? s * 3 : s;
}

double delta_compression_ratio(double a, double b) { return quotient_if_positive(a, b, 1.0); }

double weight_sparsity_ratio(double a, double b, [[maybe_unused]] double c) {
  return quotient_if_positive(a, b, 0.0);
}

double model_flops_estimate(double a, double b, double c) { return doubled_product(a, b, c); }

double onnx_op_count_estimate(double a, double b, double c) { return rt::fma(c, 4.0, b) * a; }

double lora_parameter_count(double a, double b, double c) { return doubled_product(a, b, c); }

double pruning_sparsity_speedup(double sparsity, double efficiency) {
  const double t = 1 / ((1 - sparsity) + 1e-06) + (-1.0);
  return rt::fma(efficiency, t, 1.0);
}

double weight_sharing_ratio(double a, double b) { return quotient_if_positive(a, b, 1.0); }

double version_hash_component(double a, double b, double c) {
  return rt::fma(c, b, static_cast<double>(rt::to_int64_trunc(a * 1000)));
}

const Module& module() {
  static const Module m{"model_serialization", {
      fn("weight_quantization_bits", &weight_quantization_bits),
      fn("checkpoint_size_estimate", &checkpoint_size_estimate),
      fn("delta_compression_ratio", &delta_compression_ratio),
      fn("weight_sparsity_ratio", &weight_sparsity_ratio),
      fn("model_flops_estimate", &model_flops_estimate),
      fn("onnx_op_count_estimate", &onnx_op_count_estimate),
      fn("lora_parameter_count", &lora_parameter_count),
      fn("pruning_sparsity_speedup", &pruning_sparsity_speedup),
      fn("weight_sharing_ratio", &weight_sharing_ratio),
      fn("version_hash_component", &version_hash_component),
  }};
  return m;
}

}  // namespace vorn::lib::model_serialization
