// Module model_serialization: estimators for storing and shipping model
// weights. A divisor at or below 0 is refused; a truncation toward zero
// keeps a value beyond the Int range whole.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::model_serialization {

using argument_checks::over_positive;

namespace {

// 2 * a * b * c with the doubling first.
double doubled_product(double a, double b, double c) { return ((a + a) * b) * c; }
}  // namespace

// Storage width for a requested precision: the smallest of 1, 2, 4, 8 and 16 bits that is at least
// precision, else 32.
// Returns: the bit width.
double weight_quantization_bits(double precision) {
  static constexpr double kLadder[] = {1, 2, 4, 8, 16};
  for (double bits : kLadder)
    if (bits >= precision) return bits;
  return 32.0;
}

// Checkpoint size, a * b / 8 (such as parameters times bits per parameter, in bytes), tripled when
// large_flag > 0.5 (weights plus two optimizer moments).
// Returns: the size in bytes.
double checkpoint_size_estimate(double a, double b, double large_flag) {
  const double s = (b * a) * 0.125;
  return large_flag > 0.5 ? s * 3 : s;
}

// Compression ratio of a delta checkpoint, a / b (such as full size over delta size). A b at or
// below 0 is refused.
// Returns: the ratio.
double delta_compression_ratio(double a, double b) { return over_positive("delta size b", a, b); }

// Sparsity of a weight tensor, a / b (zero weights over total weights); the third argument must be
// finite but is not used. A b at or below 0 is refused.
// Returns: the sparsity fraction.
double weight_sparsity_ratio(double a, double b, [[maybe_unused]] double c) {
  return over_positive("total weights b", a, b);
}

// FLOP estimate 2 * a * b * c (such as parameters times tokens times passes, two operations per
// multiply-add).
// Returns: the operation count.
double model_flops_estimate(double a, double b, double c) { return doubled_product(a, b, c); }

// Operator count of an exported graph, a * (b + 4 c) (such as layers times the base operators plus
// four per extra component).
// Returns: the estimated operator count.
double onnx_op_count_estimate(double a, double b, double c) { return rt::fma(c, 4.0, b) * a; }

// Trainable parameters of LoRA adapters, 2 * a * b * c (such as rank times width times adapted
// matrices, for the A and B factors).
// Returns: the parameter count.
double lora_parameter_count(double a, double b, double c) { return doubled_product(a, b, c); }

// Speedup expected from pruning to a sparsity s with an efficiency e of exploiting it: 1 + e (1 /
// (1 - s + 1e-6) - 1), the 1e-6 keeping s = 1 finite.
// Returns: the speedup factor (1 with no sparsity).
double pruning_sparsity_speedup(double sparsity, double efficiency) {
  const double t = 1 / ((1 - sparsity) + 1e-06) + (-1.0);
  return rt::fma(efficiency, t, 1.0);
}

// Weight sharing ratio, a / b (such as total weight references over unique weights). A b at or
// below 0 is refused.
// Returns: the ratio.
double weight_sharing_ratio(double a, double b) { return over_positive("unique weights b", a, b); }

// Numeric component of a version hash, trunc(a * 1000) + c * b (such as a version number scaled to
// an integer plus a weighted field); a scaled version beyond the Int range is already whole and is
// kept as it is.
// Returns: the component, as a Float64.
double version_hash_component(double a, double b, double c) {
  return rt::fma(c, b, std::trunc(a * 1000) + 0.0);  // + 0.0: a truncated -0.x is 0.0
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
