// Module model_abi: layout and configuration arithmetic of transformer
// models. Type codes and the layout flag are compared exactly; a divisor (a
// head count, head size, context length or multiple) at or below 0 is
// refused; a truncation toward zero keeps a value beyond the Int range whole.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::model_abi {

using argument_checks::over_positive;

// Stride of a tensor dimension in a contiguous layout, the product a * b * c of the sizes of the
// inner dimensions (and the element width when one of them is bytes).
// Returns: the stride, in elements (or bytes).
double tensor_layout_stride(double a, double b, double c) { return (c * a) * b; }

// Bytes per element of a data type code, compared exactly: 0 -> 4 (such as fp32), 1 and 2 -> 2
// (fp16, bf16), 3 -> 1 (int8), 4 -> 0.5 (int4), 5 -> 8 (fp64). Any other value, a fractional one
// too, names no type and is refused as invalid_arguments rather than sized as 4 bytes.
// Returns: the element width in bytes.
double dtype_byte_width(double code) {
  if (code == 0) return 4;
  if (code == 1 || code == 2) return 2;
  if (code == 3) return 1;
  if (code == 4) return 0.5;
  if (code == 5) return 8;
  refuse_invalid("model_abi.dtype_byte_width: unknown dtype code " + num::format_float64(code) +
                 " for code (argument 1); known: 0 (fp32), 1 (fp16), 2 (bf16), 3 (int8), 4 (int4), 5 (fp64)");
}

// Width of one attention head, model width / number of heads. A negative width or a head count at
// or below 0 is refused.
// Returns: the head dimension (not rounded).
double attention_head_dim(double width, double heads) {
  argument_checks::require_non_negative("width", width);
  return over_positive("heads", width, heads);
}

// RoPE base scaled for a longer context (NTK-style), base * (b / a)^2, with a the original and b
// the new context length (or scale factors). An a at or below 0 is refused.
// Returns: the scaled theta.
double rope_theta_scale(double base, double a, double b) {
  if (a <= 0) fail("original length a must be positive, got " + num::format_float64(a));
  const double r = b / a;
  return (r * base) * r;
}

// Start offset of a weight shard, a * b + c (such as the shard index times the shard size plus a
// base offset), fused.
// Returns: the offset, in the sizes' unit.
double weight_shard_offset(double a, double b, double c) { return rt::fma(a, b, c); }

// Flat index of activation element (n, c, y, x) of a tensor with C channels, height H and width W:
// channels-last (NHWC) when flag > 0.5, index n C H W + (y W + x) C + c; otherwise channels-first
// (NCHW), index n C H W + c H W + y W + x. Indices are 0-based; a negative index or size is refused.
// Returns: the 0-based flat index, as a Float64.
double activation_layout_index(double n, double c, double y, double x, double C, double H, double W, double flag) {
  argument_checks::require_non_negative("n", n);
  argument_checks::require_non_negative("c", c);
  argument_checks::require_non_negative("y", y);
  argument_checks::require_non_negative("x", x);
  argument_checks::require_non_negative("C", C);
  argument_checks::require_non_negative("H", H);
  argument_checks::require_non_negative("W", W);
  const double image = ((n * C) * H) * W;
  if (flag > 0.5) return ((c + image) + (y * C) * W) + x * C;
  return ((x + y * W) + image) + (c * H) * W;
}

// Number of attention heads from the model width and the head size, width / head_size. A negative
// width or a head size at or below 0 is refused.
// Returns: the head count (not rounded).
double model_config_head_count(double width, double head_size) {
  argument_checks::require_non_negative("width", width);
  return over_positive("head_size", width, head_size);
}

// Query heads per KV head under grouped-query attention, heads / kv_heads. A kv_heads at or below 0
// is refused.
// Returns: the group size (not rounded).
double kv_head_group_size(double heads, double kv_heads) { return over_positive("kv_heads", heads, kv_heads); }

// FFN hidden size rounded to a multiple: the next multiple of multiple strictly above a * b (such
// as model width times an expansion ratio), (trunc(a b / multiple) + 1) * multiple, so an exact
// multiple still grows one step. A multiple at or below 0 is refused.
// Returns: the FFN dimension.
double ffn_dim_from_model_dim(double a, double b, double multiple) {
  const double p = a * b;
  if (!(multiple > 0)) fail("multiple must be positive, got " + num::format_float64(multiple));
  const double t = std::trunc(p / multiple) + 0.0;  // + 0.0: a truncated -0.x is 0.0
  return multiple * (t + 1);
}

// Whether two ABI versions are compatible: 1.0 when |version_b - version_a| is strictly below
// tolerance, else 0.0.
// Returns: 1.0 for compatible, 0.0 otherwise.
double abi_version_compatible(double version_a, double version_b, double tolerance) {
  return std::fabs(version_b - version_a) < tolerance ? 1.0 : 0.0;
}

const Module& module() {
  static const Module m{"model_abi", {
      fn("tensor_layout_stride", &tensor_layout_stride),
      fn("dtype_byte_width", &dtype_byte_width),
      fn("attention_head_dim", &attention_head_dim),
      fn("rope_theta_scale", &rope_theta_scale),
      fn("weight_shard_offset", &weight_shard_offset),
      fn("activation_layout_index", &activation_layout_index),
      fn("model_config_head_count", &model_config_head_count),
      fn("kv_head_group_size", &kv_head_group_size),
      fn("ffn_dim_from_model_dim", &ffn_dim_from_model_dim),
      fn("abi_version_compatible", &abi_version_compatible),
  }};
  return m;
}

}  // namespace vorn::lib::model_abi
