// Module model_interop: arithmetic about outside model formats (safetensors,
// GGUF, ONNX, configuration files); nothing is read or written. Type and
// operator codes are compared exactly, so a non-integral code takes the last
// branch. exp is the runtime's; truncation to Int goes through
// rt::to_int64_trunc (the most negative Int outside its range).
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "library/detail/formula.h"

namespace vorn::lib::model_interop {

using formula::quotient_if_positive;

// a raised to the next multiple of b; the remainder keeps the exact product.
double safetensors_tensor_offset(double a, double b) {
  if (b <= 0) return a;
  const double q = static_cast<double>(rt::to_int64_trunc(a / b));
  const double r = std::fma(-b, q, a);
  return r == 0 ? a : a + (b - r);
}

double gguf_kv_metadata_size(double a, double b, double c) {
  const double v = b == 2 ? c * 8 : b == 3 ? c : c * 4;
  return (4 + a) + v;
}

double onnx_node_flops(double a, double b, double c, double d, double e) {
  if (a == 1 || a == 2) {
    const double base = (((b + b) * c) * d) * e;
    return a == 1 ? base : base * 9;
  }
  if (a == 3 || a == 4) return ((b * 5) * c) * d;
  return (b * c) * d;
}

double hf_config_head_dim(double a, double b) { return quotient_if_positive(a, b, a); }

double hf_rope_theta_scale(double a, double b) { return a * b; }

double dtype_convert_scale(double a, double b) { return quotient_if_positive(b, a, 1.0); }

double checkpoint_version_compat(double a, double b) {
  const double e = a - b;
  return e == 0 ? 1.0 : 1 / (std::fabs(e) + 1);
}

double weight_remap_cost(double a, double b, double c) { return (a * b) * c; }

// The Jaccard index of two vocabularies.
double tokenizer_vocab_overlap(double a, double b, double c) {
  const double u = (a + b) - c;
  return u > 0 ? c / u : 0.0;
}

double model_card_perplexity(double a, double b) { return b > 0 ? rt::exp(-a / b) : 1e9; }

const Module& module() {
  static const Module m{"model_interop", {
      fn("safetensors_tensor_offset", &safetensors_tensor_offset),
      fn("gguf_kv_metadata_size", &gguf_kv_metadata_size),
      fn("onnx_node_flops", &onnx_node_flops),
      fn("hf_config_head_dim", &hf_config_head_dim),
      fn("hf_rope_theta_scale", &hf_rope_theta_scale),
      fn("dtype_convert_scale", &dtype_convert_scale),
      fn("checkpoint_version_compat", &checkpoint_version_compat),
      fn("weight_remap_cost", &weight_remap_cost),
      fn("tokenizer_vocab_overlap", &tokenizer_vocab_overlap),
      fn("model_card_perplexity", &model_card_perplexity),
  }};
  return m;
}

}  // namespace vorn::lib::model_interop
