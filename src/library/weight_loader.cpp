// Module weight_loader: byte offsets, block sizes, shard counts and blending
// figures for loading model weights. Formulas only: nothing is read. The
// truncations toward zero run in floating point (with -0.0 written as 0.0, as
// a conversion through Int would give), so every finite value is allowed.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::weight_loader {

namespace {
double trunc_unsigned_zero(double x) { return std::trunc(x) + 0.0; }
}  // namespace

double shard_offset_bytes(double a, double b, double c) { return (a * b) * c; }
double safetensors_header_size(double a, double b) { return (b + 64.0) * a; }
double gguf_quantized_block_size(double a, double b) { return std::trunc((a * b) * 0.125 + 0.5) + 2.0; }

// A ceiling division of a * c by b for whole, positive inputs.
double hf_model_index_shards(double a, double b, double c) {
  if (b <= 0) return 1.0;
  return trunc_unsigned_zero((rt::fma(a, c, b) - 1.0) / b);
}

double checkpoint_resume_step([[maybe_unused]] double a, double b) { return b; }

double adapter_merge_ratio(double a, double b, double c) { return rt::fma(b, c, (1.0 - c) * a); }

double lazy_load_priority(double a, double b, double c) {
  const double d = a - c;
  return d < 0 ? 1.0 / (1.0 - d) : b / (d + 1.0);
}

double partial_load_coverage(double a, double b) { return b > 0 ? a / b : 0.0; }

double weight_diff_norm(double a, double b) {
  const double d = a - b;
  return d * d;
}

// Arithmetic, not an integrity check.
double weight_hash_verify(double a, double b, double c) {
  const double t = trunc_unsigned_zero(rt::fma(10000.0, b, 0.5));
  return rt::fma(c, a, t);
}

const Module& module() {
  static const Module m{"weight_loader", {
      fn("shard_offset_bytes", &shard_offset_bytes),
      fn("safetensors_header_size", &safetensors_header_size),
      fn("gguf_quantized_block_size", &gguf_quantized_block_size),
      fn("hf_model_index_shards", &hf_model_index_shards),
      fn("checkpoint_resume_step", &checkpoint_resume_step),
      fn("adapter_merge_ratio", &adapter_merge_ratio),
      fn("lazy_load_priority", &lazy_load_priority),
      fn("partial_load_coverage", &partial_load_coverage),
      fn("weight_diff_norm", &weight_diff_norm),
      fn("weight_hash_verify", &weight_hash_verify),
  }};
  return m;
}

}  // namespace vorn::lib::weight_loader
