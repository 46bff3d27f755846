// Module sparse_attention: scalar formulas of sparse and efficient attention
// schemes. Positions, counts and flags arrive as Float64 like everything else.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/intops.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::sparse_attention {

using argument_checks::require_positive;

namespace {
constexpr double kMasked = -1e9;

// Whether x truncates toward zero to an Int (checked in double, before
// converting).
bool truncates_to_int(double x) { return x >= -0x1p63 && x < 0x1p63; }
}  // namespace

// The additive mask of sliding-window (local) attention: key position key is visible to query
// position query when -before <= key - query <= after.
// Returns: 0.0 inside the window, -1e9 (masked) outside: the mask is added to a logit, and -1e9
// leaves that key a softmax weight of 0, as an infinite mask would without a non-finite reply.
double local_window_mask(double query, double key, double before, double after) {
  const double d = key - query;
  return (-before <= d && d <= after) ? 0.0 : kMasked;
}

// A Longformer global-attention logit, a * b / sqrt(size) (query-key dot product scaled by the head
// size); the fourth argument is read (and must be finite) but does not enter. size <= 0 is
// refused.
// Returns: the scaled score.
//
// The fourth value is read (and must be finite) but does not enter.
double longformer_global_score(double a, double b, double size, [[maybe_unused]] double x4) {
  require_positive("head size", size);
  return b * a / std::sqrt(size);
}

// Whether a key block is among the random blocks a BigBird query block attends to: h = trunc(31 *
// query_block + offset), r = h mod trunc(blocks) (floored; 0 for blocks -1), selected when r <
// selected. Blocks truncating to 0 (no blocks to pick from) and values whose truncation leaves the
// Int range are refused (the generic failure).
// Returns: 1.0 when selected, else 0.0.
double bigbird_random_block_select(double query_block, double blocks, double offset, double selected) {
  const double hash = rt::fma(31.0, query_block, offset);
  if (!truncates_to_int(hash)) {
    fail("31 query_block + offset = " + num::format_float64(hash) + " truncates outside the Int range (query_block = " +
         num::format_float64(query_block) + ", offset = " + num::format_float64(offset) + ")");
  }
  if (!truncates_to_int(blocks)) fail("blocks = " + num::format_float64(blocks) + " truncates outside the Int range");
  const auto h = static_cast<int64_t>(hash);
  const auto b = static_cast<int64_t>(blocks);
  if (b == 0) fail("blocks must not truncate to 0");
  const int64_t r = intops::floor_mod(h, b);  // 0 for b = -1
  return static_cast<double>(r) < selected ? 1.0 : 0.0;
}

// Whether StreamingLLM keeps a token: an attention sink (pos < sinks) or inside the recent window
// (pos >= length - window); positions 0-based.
// Returns: 1.0 when kept, else 0.0.
double streaming_llm_sink_score(double pos, double sinks, double window, double length) {
  return (pos < sinks || length - window <= pos) ? 1.0 : 0.0;
}

// The score of a token under landmark attention: landmark tokens (flag > 0.5) keep their score,
// others are scaled by factor.
// Returns: score, or score * factor.
double landmark_token_score(double score, double factor, double flag) {
  return flag > 0.5 ? score : score * factor;
}

// A chunked cross-attention logit, a * b / sqrt(size1 * size2). size2 <= 0 is refused; a negative
// product with size2 > 0 fails with non_finite_result.
// Returns: the scaled score.
double chunk_cross_attention_weight(double a, double b, double size1, double size2) {
  require_positive("size2", size2);
  return b * a / std::sqrt(size2 * size1);
}

// The elu(x) + 1 feature map of linear attention: x + 1 for x >= 0, e^x below (always positive).
// Returns: the feature value.
double linear_attention_kernel(double x) { return x >= 0 ? x + 1 : rt::exp(x); }

// A gated update of a recurrent memory cell, w_memory * memory + w_value * value.
// Returns: the new memory value.
double recurrent_memory_update(double memory, double value, double w_value, double w_memory) {
  const double kept = w_memory * memory;
  return rt::fma(w_value, value, kept);
}

// The density of a block-sparse attention pattern, active blocks / total blocks. total <= 0 is
// refused.
// Returns: the density (1.0 = dense).
double block_sparse_density(double active, double total) {
  require_positive("total blocks", total);
  return active / total;
}

// A HyperAttention-style estimate of an attention normaliser: the exact part plus the sampled part
// scaled to the uncovered keys, exact + sampled * (total - covered) / (samples + 1e-6). total <= 0
// (no keys) and a negative number of samples are refused.
// Returns: the estimated sum.
double hyper_attention_estimate(double exact, double sampled, double covered, double samples, double total) {
  require_positive("total keys", total);
  argument_checks::require_non_negative("samples", samples);
  return exact + sampled * ((total - covered) / (samples + 1e-6));
}

const Module& module() {
  static const Module m{"sparse_attention", {
      fn("local_window_mask", &local_window_mask),
      fn("longformer_global_score", &longformer_global_score),
      fn("bigbird_random_block_select", &bigbird_random_block_select),
      fn("streaming_llm_sink_score", &streaming_llm_sink_score),
      fn("landmark_token_score", &landmark_token_score),
      fn("chunk_cross_attention_weight", &chunk_cross_attention_weight),
      fn("linear_attention_kernel", &linear_attention_kernel),
      fn("recurrent_memory_update", &recurrent_memory_update),
      fn("block_sparse_density", &block_sparse_density),
      fn("hyper_attention_estimate", &hyper_attention_estimate),
  }};
  return m;
}

}  // namespace vorn::lib::sparse_attention
