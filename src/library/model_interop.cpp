// Module model_interop: arithmetic about outside model formats (safetensors,
// GGUF, ONNX, configuration files); nothing is read or written. Type and
// operator codes are compared exactly; a code outside its table (a
// non-integral one too) is refused rather than sized by some other branch.
// exp is the runtime's; a divisor (an alignment, head count, width or union)
// at or below 0 is refused.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::model_interop {

// Byte offset of a tensor raised to the next multiple of the alignment (unchanged when already
// aligned), as in a padded safetensors or GGUF data section. An alignment at or below 0 is refused.
// Returns: the aligned offset in bytes.
//
// The remainder keeps the exact product.
double safetensors_tensor_offset(double offset, double alignment) {
  if (alignment <= 0) fail("alignment must be positive, got " + num::format_float64(alignment));
  const double q = std::trunc(offset / alignment);
  const double r = rt::fma(-alignment, q, offset);
  return r == 0 ? offset : offset + (alignment - r);
}

// Size of one GGUF key-value metadata entry: 4 + a (the key's length field and its a bytes) plus
// the value, c * 4 for type code 0 (4-byte values), c * 8 for type code 2 and c for type code 3
// (codes compared exactly). Any other code is refused as invalid_arguments rather than sized as
// 4-byte values.
// Returns: the entry size in bytes.
double gguf_kv_metadata_size(double a, double value_type, double c) {
  if (value_type != 0 && value_type != 2 && value_type != 3)
    refuse_invalid("model_interop.gguf_kv_metadata_size: unknown value type code " +
                   num::format_float64(value_type) +
                   " for value_type (argument 2); known: 0 (4-byte values), 2 (8-byte values), 3 (1-byte values)");
  const double v = value_type == 2 ? c * 8 : value_type == 3 ? c : c * 4;
  return (4 + a) + v;
}

// FLOP estimate of an ONNX node by operator code (compared exactly): 1 gives 2 b c d e (such as a
// MatMul or Gemm), 2 gives 9 times that (such as a 3x3 Conv), 3 and 4 give 5 b c d (such as
// normalisation or softmax), 0 b c d (elementwise); e is used only for codes 1 and 2. Any other
// code is refused as invalid_arguments rather than costed as elementwise.
// Returns: the floating-point operation count.
double onnx_node_flops(double op_kind, double b, double c, double d, double e) {
  if (op_kind != 0 && op_kind != 1 && op_kind != 2 && op_kind != 3 && op_kind != 4)
    refuse_invalid("model_interop.onnx_node_flops: unknown operator kind code " + num::format_float64(op_kind) +
                   " for op_kind (argument 1); known: 0 (elementwise), 1 (MatMul or Gemm), 2 (3x3 Conv), "
                   "3 (normalisation), 4 (softmax)");
  if (op_kind == 1 || op_kind == 2) {
    const double base = (((b + b) * c) * d) * e;
    return op_kind == 1 ? base : base * 9;
  }
  if (op_kind == 3 || op_kind == 4) return ((b * 5) * c) * d;
  return (b * c) * d;
}

// Head dimension from a Hugging Face style config, hidden_size / num_attention_heads. A negative
// model_width or a head count at or below 0 is refused.
// Returns: the head dimension (not rounded).
double hf_config_head_dim(double model_width, double head_count) {
  argument_checks::require_non_negative("model_width", model_width);
  argument_checks::require_positive("head_count", head_count);
  return model_width / head_count;
}

// Scaled RoPE theta, a * b (the base rope_theta times a scaling factor).
// Returns: the product.
double hf_rope_theta_scale(double a, double b) { return a * b; }

// Size factor of converting weights between data types, target element width / source element width
// (0.5 for fp32 to fp16). A source width at or below 0, or a negative target width, is refused.
// Returns: the ratio of the converted size to the original.
double dtype_convert_scale(double source_width, double target_width) {
  argument_checks::require_positive("source_width", source_width);
  argument_checks::require_non_negative("target_width", target_width);
  return target_width / source_width;
}

// Compatibility score of two checkpoint versions, 1 / (|a - b| + 1): 1.0 for equal versions,
// falling with the distance.
// Returns: the score, in (0, 1].
double checkpoint_version_compat(double version_a, double version_b) {
  const double e = version_a - version_b;
  return e == 0 ? 1.0 : 1 / (std::fabs(e) + 1);
}

// Cost of remapping weights, the product a * b * c (such as tensors times elements times the cost
// per element).
// Returns: the product.
double weight_remap_cost(double a, double b, double c) { return (a * b) * c; }

// Overlap of two tokenizer vocabularies as a Jaccard index, shared / (size1 + size2 - shared). A
// negative size, or a union at or below 0, is refused.
// Returns: the overlap, in [0, 1] for consistent sizes.
double tokenizer_vocab_overlap(double vocab1_size, double vocab2_size, double shared_size) {
  argument_checks::require_non_negative("vocab1_size", vocab1_size);
  argument_checks::require_non_negative("vocab2_size", vocab2_size);
  argument_checks::require_non_negative("shared_size", shared_size);
  const double u = (vocab1_size + vocab2_size) - shared_size;
  if (!(u > 0)) fail("vocabulary union size1 + size2 - shared must be positive, got " + num::format_float64(u));
  return shared_size / u;
}

// Perplexity from a total log-likelihood (natural log) over token_count tokens, exp(-log_likelihood
// / token_count). A token count at or below 0 has no perplexity and is refused with the generic
// failure, rather than answering a stand-in of 1e9.
// Returns: the perplexity.
double model_card_perplexity(double log_likelihood, double token_count) {
  argument_checks::require_positive_not_nan("token_count", token_count);
  return rt::exp(-log_likelihood / token_count);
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
