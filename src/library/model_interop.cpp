// Module model_interop: arithmetic about outside model formats (safetensors,
// GGUF, ONNX, configuration files); nothing is read or written. Type and
// operator codes are compared exactly, so a non-integral code takes the last
// branch. exp is the runtime's; truncation to Int goes through
// rt::to_int64_trunc (the most negative Int outside its range).
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::model_interop {

using formula::quotient_if_positive;

// offset raised to the next multiple of alignment; the remainder keeps the exact product.
double safetensors_tensor_offset(double offset, double alignment) {
  if (alignment <= 0) return offset;
  const double q = static_cast<double>(rt::to_int64_trunc(offset / alignment));
  const double r = rt::fma(-alignment, q, offset);
  return r == 0 ? offset : offset + (alignment - r);
}

double gguf_kv_metadata_size(double a, double value_type, double c) {
  const double v = value_type == 2 ? c * 8 : value_type == 3 ? c : c * 4;
  return (4 + a) + v;
}

double onnx_node_flops(double op_kind, double b, double c, double d, double e) {
  if (op_kind == 1 || op_kind == 2) {
    const double base = (((b + b) * c) * d) * e;
    return op_kind == 1 ? base : base * 9;
  }
  if (op_kind == 3 || op_kind == 4) return ((b * 5) * c) * d;
  return (b * c) * d;
}

double hf_config_head_dim(double model_width, double head_count) {
  return quotient_if_positive(model_width, head_count, model_width);
}

double hf_rope_theta_scale(double a, double b) { return a * b; }

double dtype_convert_scale(double source_width, double target_width) {
  return quotient_if_positive(target_width, source_width, 1.0);
}

double checkpoint_version_compat(double version_a, double version_b) {
  const double e = version_a - version_b;
  return e == 0 ? 1.0 : 1 / (std::fabs(e) + 1);
}

double weight_remap_cost(double a, double b, double c) { return (a * b) * c; }

// The Jaccard index of two vocabularies.
double tokenizer_vocab_overlap(double vocab1_size, double vocab2_size, double shared_size) {
  const double u = (vocab1_size + vocab2_size) - shared_size;
  return u > 0 ? shared_size / u : 0.0;
}

double model_card_perplexity(double log_likelihood, double token_count) {
  return token_count > 0 ? rt::exp(-log_likelihood / token_count) : 1e9;
}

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
