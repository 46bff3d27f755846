// Module model_abi: layout and configuration arithmetic of transformer
// models. Type codes and the layout flag are compared exactly; truncation to
// Int goes through rt::to_int64_trunc (the most negative Int outside its
// range).
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::model_abi {

using formula::quotient_if_positive;

double tensor_layout_stride(double a, double b, double c) { return (c * a) * b; }

double dtype_byte_width(double code) {
  if (code == 0) return 4;
  if (code == 1 || code == 2) return 2;
  if (code == 3) return 1;
  if (code == 4) return 0.5;
  if (code == 5) return 8;
  return 4;
}

double attention_head_dim(double width, double heads) { return quotient_if_positive(width, heads, width); }

// The base times (b / a) squared.
double rope_theta_scale(double base, double a, double b) {
  if (a <= 0) return base;
  const double r = b / a;
  return (r * base) * r;
}

double weight_shard_offset(double a, double b, double c) { return rt::fma(a, b, c); }

// Flat index of element (n, c, y, x): channels-last when the flag is above
// 0.5, else channels-first.
double activation_layout_index(double n, double c, double y, double x, double C, double H, double W, double flag) {
  const double image = ((n * C) * H) * W;
  if (flag > 0.5) return ((c + image) + (y * C) * W) + x * C;
  return ((x + y * W) + image) + (c * H) * W;
}

double model_config_head_count(double width, double head_size) {
  return quotient_if_positive(width, head_size, 1.0);
}

double kv_head_group_size(double heads, double kv_heads) { return quotient_if_positive(heads, kv_heads, heads); }

// The next multiple of `multiple` strictly above a * b (for a positive
// product); an exact multiple still grows by one step.
double ffn_dim_from_model_dim(double a, double b, double multiple) {
  const double p = a * b;
  if (!(multiple > 0)) return p;
  const double t = static_cast<double>(rt::to_int64_trunc(p / multiple));
  return multiple * (t + 1);
}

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
