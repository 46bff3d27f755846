// Module paged_kv_cache: closed-form estimates around a paged key-value
// cache and context scaling. Products are formed left to right as written,
// one rounding each; a divisor (a bandwidth, latency or context length) that
// is not above 0 is refused.
#include <limits>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::paged_kv_cache {

// Page-table lookup reduced to its answer: a2 unchanged. a1 must be finite but does not enter.
// Returns: a2.
double page_table_lookup([[maybe_unused]] double a1, double a2) { return a2; }

// Memory a compaction frees, the product of its six factors a1 * a2 * ... * a6 (formed as (2p * a1)
// / 2 with p = a4 a2 a5 a6 a3).
// Returns: the product, in the units the factors give (bytes for a fraction times a byte size).
double cache_compaction_gain(double a1, double a2, double a3, double a4, double a5, double a6) {
  const double p = (((a4 * a2) * a5) * a6) * a3;
  return ((p + p) * a1) * 0.5;
}

// Memory saved when a2 sequences share one prefix: (a2 - 1) * 2 * a1 * a3 * a4 * a5 * a6 (the
// factor 2 for keys and values, say). An a2 at or below 1 answers 0.0.
// Returns: the saving, in the units the factors give.
double prefix_sharing_savings(double a1, double a2, double a3, double a4, double a5, double a6) {
  if (a2 <= 1.0) return 0.0;
  return (a2 - 1.0) * (((((a1 + a1) * a3) * a4) * a5) * a6);
}

// Key-value memory of speculative branches: 2 * a1 * a2 * ... * a6 (the factor 2 for keys and
// values, say).
// Returns: the memory, in the units the factors give.
double speculative_branch_memory(double a1, double a2, double a3, double a4, double a5, double a6) {
  const double q = ((((a2 * a1) * a3) * a4) * a5) * a6;
  return q + q;
}

// Least-recently-used eviction score a2 - a1 (the time since last use for a2 the current time and
// a1 the last access, say).
// Returns: a2 - a1; larger means evict first.
double cache_eviction_lru_score(double a1, double a2) { return a2 - a1; }

// Belady eviction score: a1 - a2, the wait until the next use a1 from the time a2. A next use before
// a2 means none to come, an infinite wait: the call answers non_finite_result rather than a stand-in
// of 1e9 that a real wait could exceed.
// Returns: the score; larger means evict first.
double cache_eviction_beladys_score(double a1, double a2) {
  return a1 < a2 ? std::numeric_limits<double>::infinity() : a1 - a2;
}

// Time to copy cache blocks: 2 * a1 * a2 * a3 * a4 * a5 bytes over a bandwidth of a6 GB/s, times
// 1000 (the factors of the byte count as the caller chooses them). An a6 that is not above 0 is
// refused.
// Returns: the copy time in milliseconds.
double block_copy_cost(double a1, double a2, double a3, double a4, double a5, double a6) {
  if (a6 <= 0) fail("bandwidth a6 must be positive, got " + num::format_float64(a6));
  return ((((((a1 + a1) * a2) * a3) * a4) * a5) / (a6 * 1e9)) * 1000;
}

// Latency saving of a cache hit as the quotient a1 / a2. An a2 that is not above 0 is refused.
// Returns: a1 / a2.
double cache_hit_latency_saving(double a1, double a2) {
  if (!(a2 > 0)) fail("a2 must be positive, got " + num::format_float64(a2));
  return a1 / a2;
}

// Dynamic NTK scale of rotary position embeddings: (a1 / a2)^a3, the ratio of the current to the
// trained context length raised to a3 (computed as exp(a3 ln r) for every a3). A context within the
// trained length (a ratio at or below 1) is not scaled, 1.0; an a2 that is not above 0 is refused.
// Returns: the scale factor, at least 1.0 for a3 >= 0.
//
// r^a3 as exp(a3 * ln r) for every a3, whole numbers included.
double dynamic_ntk_rope_scale(double a1, double a2, double a3) {
  if (a2 <= 0) fail("trained context length a2 must be positive, got " + num::format_float64(a2));
  const double r = a1 / a2;
  if (r <= 1) return 1.0;
  return rt::exp(a3 * rt::ln(r));
}

// Context extension factor a2 / a1, the target over the original context length. An a1 that is not
// above 0 is refused.
// Returns: the extension factor.
double context_extension_factor(double a1, double a2) {
  if (!(a1 > 0)) fail("original context length a1 must be positive, got " + num::format_float64(a1));
  return a2 / a1;
}

const Module& module() {
  static const Module m{"paged_kv_cache", {
      fn("page_table_lookup", &page_table_lookup),
      fn("cache_compaction_gain", &cache_compaction_gain),
      fn("prefix_sharing_savings", &prefix_sharing_savings),
      fn("speculative_branch_memory", &speculative_branch_memory),
      fn("cache_eviction_lru_score", &cache_eviction_lru_score),
      fn("cache_eviction_beladys_score", &cache_eviction_beladys_score),
      fn("block_copy_cost", &block_copy_cost),
      fn("cache_hit_latency_saving", &cache_hit_latency_saving),
      fn("dynamic_ntk_rope_scale", &dynamic_ntk_rope_scale),
      fn("context_extension_factor", &context_extension_factor),
  }};
  return m;
}

}  // namespace vorn::lib::paged_kv_cache
