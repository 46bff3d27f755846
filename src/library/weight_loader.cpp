// Module weight_loader: byte offsets, block sizes, shard counts and blending
// figures for loading model weights. Formulas only: nothing is read. The
// truncations toward zero run in floating point (with -0.0 written as 0.0, as
// a conversion through Int would give), so every finite value is allowed.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::weight_loader {

namespace {
double trunc_unsigned_zero(double x) { return std::trunc(x) + 0.0; }
}  // namespace

// Byte offset of a shard or tensor: (a * b) * c, e.g. the shard index times the elements per shard
// times the bytes per element.
// Returns: the offset, in bytes.
double shard_offset_bytes(double a, double b, double c) { return (a * b) * c; }
// Estimated safetensors header size: (b + 64) * a, the tensor count a times the bytes per header
// entry (the name length b plus 64 bytes of dtype, shape and offsets).
// Returns: the header size, in bytes.
double safetensors_header_size(double a, double b) { return (b + 64.0) * a; }
// Bytes of one quantised weight block: the elements per block a times the bits per element b, in
// bytes rounded half up (trunc(a b / 8 + 0.5)), plus 2 bytes for the block's 16-bit scale.
// Returns: the block size, in bytes.
double gguf_quantized_block_size(double a, double b) { return std::trunc((a * b) * 0.125 + 0.5) + 2.0; }

// Number of shard files a checkpoint needs: ceil(a * c / b), the parameter count times the bytes
// per parameter over the shard size limit (for whole, positive inputs), truncated toward zero in
// floating point.
// A shard size of zero or below is refused.
// Returns: the shard count.
double hf_model_index_shards(double a, double b, double c) {
  if (!(b > 0)) fail("shard size b must be positive, got " + num::format_float64(b));
  return trunc_unsigned_zero((rt::fma(a, c, b) - 1.0) / b);
}

// The step to resume training from: the second argument (the step saved in the checkpoint); the
// first is read and not used.
// Returns: b, unchanged.
double checkpoint_resume_step([[maybe_unused]] double a, double b) { return b; }

// Linear blend used when merging an adapter into base weights: (1 - c) * a + c * b, the base value
// a, the adapter value b and the merge ratio c (0 keeps the base, 1 takes the adapter; not
// clamped).
// Returns: the blended weight value.
double adapter_merge_ratio(double a, double b, double c) { return rt::fma(b, c, (1.0 - c) * a); }

// Load priority of a weight block for lazy loading, with d = a - c (e.g. the block's position minus
// the current position): 1 / (1 - d) for a block already behind (d < 0), else b / (d + 1), its
// weight b discounted by the distance ahead.
// Returns: the priority score (higher loads first).
double lazy_load_priority(double a, double b, double c) {
  const double d = a - c;
  return d < 0 ? 1.0 / (1.0 - d) : b / (d + 1.0);
}

// Share of a model loaded so far: a / b, the loaded amount over the total (tensors or bytes).
// A b of zero or below is refused.
// Returns: the coverage, normally 0 to 1.
double partial_load_coverage(double a, double b) {
  if (!(b > 0)) fail("total b must be positive, got " + num::format_float64(b));
  return a / b;
}

// One element's contribution to the squared L2 distance between two weight sets: (a - b)^2; summing
// over elements and taking the root gives the norm.
// Returns: the squared difference.
double weight_diff_norm(double a, double b) {
  const double d = a - b;
  return d * d;
}

// Arithmetic fingerprint a * c + trunc(10000 * b + 0.5), combining a count a, a value b kept to
// four decimals and a multiplier c. It is plain arithmetic, not an integrity check.
// Returns: the fingerprint value (-0.0 written as 0.0 in the rounding term).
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
