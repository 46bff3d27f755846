// Module paged_kv_cache: closed-form estimates around a paged key-value
// cache and context scaling. Products are formed left to right as written,
// one rounding each; a guard's constant is the result whenever its guard
// holds.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::paged_kv_cache {

double page_table_lookup([[maybe_unused]] double a1, double a2) { return a2; }

double cache_compaction_gain(double a1, double a2, double a3, double a4, double a5, double a6) {
  const double p = (((a4 * a2) * a5) * a6) * a3;
  return ((p + p) * a1) * 0.5;
}

double prefix_sharing_savings(double a1, double a2, double a3, double a4, double a5, double a6) {
  if (a2 <= 1.0) return 0.0;
  return (a2 - 1.0) * (((((a1 + a1) * a3) * a4) * a5) * a6);
}

double speculative_branch_memory(double a1, double a2, double a3, double a4, double a5, double a6) {
  const double q = ((((a2 * a1) * a3) * a4) * a5) * a6;
  return q + q;
}

double cache_eviction_lru_score(double a1, double a2) { return a2 - a1; }

double cache_eviction_beladys_score(double a1, double a2) { return a1 < a2 ? 1e9 : a1 - a2; }

double block_copy_cost(double a1, double a2, double a3, double a4, double a5, double a6) {
  if (a6 <= 0) return 0.0;
  return ((((((a1 + a1) * a2) * a3) * a4) * a5) / (a6 * 1e9)) * 1000;
}

double cache_hit_latency_saving(double a1, double a2) { return a2 > 0 ? a1 / a2 : 0.0; }

// r^a3 as exp(a3 * ln r) for every a3, whole numbers included.
double dynamic_ntk_rope_scale(double a1, double a2, double a3) {
  if (a2 <= 0) return 1.0;
  const double r = a1 / a2;
  if (r <= 1) return 1.0;
  return rt::exp(a3 * rt::ln(r));
}

double context_extension_factor(double a1, double a2) { return a1 > 0 ? a2 / a1 : 1.0; }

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
