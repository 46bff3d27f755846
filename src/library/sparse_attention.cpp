// Module sparse_attention: scalar formulas of sparse and efficient attention
// schemes. Positions, counts and flags arrive as Float64 like everything else.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/error.h"
#include "core/intops.h"
#include "core/rtmath.h"

namespace vorn::lib::sparse_attention {

namespace {
constexpr double kMasked = -1e9;

// Truncation toward zero to an Int; a value whose truncation lies outside the
// Int range is refused (checked in double, before converting).
int64_t trunc_to_int(double x) {
  if (!(x >= -0x1p63 && x < 0x1p63)) fail("value outside the Int range");
  return static_cast<int64_t>(x);
}
}  // namespace

double local_window_mask(double query, double key, double before, double after) {
  const double d = key - query;
  return (-before <= d && d <= after) ? 0.0 : kMasked;
}

// The fourth value is read (and must be finite) but does not enter.
double longformer_global_score(double a, double b, double size, [[maybe_unused]] double x4) {
  if (size <= 0) return 0.0;
  return b * a / std::sqrt(size);
}

double bigbird_random_block_select(double query_block, double blocks, double offset, double selected) {
  const int64_t h = trunc_to_int(rt::fma(31.0, query_block, offset));
  const int64_t b = trunc_to_int(blocks);
  const int64_t r = intops::floor_mod(h, b);  // 0 for b = 0 and b = -1
  return static_cast<double>(r) < selected ? 1.0 : 0.0;
}

double streaming_llm_sink_score(double pos, double sinks, double window, double length) {
  return (pos < sinks || length - window <= pos) ? 1.0 : 0.0;
}

double landmark_token_score(double score, double factor, double flag) {
  return flag > 0.5 ? score : score * factor;
}

double chunk_cross_attention_weight(double a, double b, double size1, double size2) {
  if (size2 <= 0) return 0.0;
  return b * a / std::sqrt(size2 * size1);
}

double linear_attention_kernel(double x) { return x >= 0 ? x + 1 : rt::exp(x); }

double recurrent_memory_update(double memory, double value, double w_value, double w_memory) {
  const double kept = w_memory * memory;
  return rt::fma(w_value, value, kept);
}

double block_sparse_density(double active, double total) {
  if (total <= 0) return 1.0;
  return active / total;
}

double hyper_attention_estimate(double exact, double sampled, double covered, double samples, double total) {
  if (total <= 0) return exact + sampled;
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
