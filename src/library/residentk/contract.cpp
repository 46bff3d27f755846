// Module residentk.contract: status names, geometry and context checks,
// element counts, dispatch budgets and the split-K policy of the resident
// decode kernels. Pure functions; nothing touches a device.
#include "library/residentk/contract.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/manifest_file.h"
#include "core/rtmath.h"

namespace vorn::lib::residentk::contract {

namespace {

constexpr int64_t kMaxLayers = 128;
constexpr int64_t kMaxVocab = 2097152;
constexpr int64_t kDefaultComputeUnits = 40;
constexpr int64_t kSplitThreshold = 32;
constexpr double kSplitsPerUnit = 32.0;

// trunc(x) as an Int (the hardware's most negative Int outside the range),
// and 1 in place of anything below 2.
int64_t at_least_one_split(double x) {
  const int64_t r = rt::to_int64_trunc(x);
  return r >= 2 ? r : 1;
}

}  // namespace

// The name of a status code of the resident decode kernels: 600 resident_ok, 601 empty dimension,
// 602 dimension too large, 603 head geometry unsupported, 604 shader toolchain absent, 605 no
// accelerator present, 606 KV context full, 607 weight length mismatch, 608 launch failed, 609
// non-finite scalar; any other code reads "resident_code_out_of_range".
// Returns: the code's name as a string (codes: see the family's status table).
std::string residentk_status_name(int64_t code) { return std::string(checkpoint::resident_status_name(code)); }

// Checks a model geometry against the resident kernels' limits: every dimension positive (else
// 601), head_dim at most 256 and d_model, d_ff and n_q_heads * head_dim at most 3,072 (else 602),
// n_q_heads a multiple of n_kv_heads and head_dim a power of two (else 603). Overflow-free; nothing
// touches a device.
// Returns: a status Int, 600 (resident_ok) when the geometry fits, else 601, 602 or 603 (codes: see
// the family's status table).
int64_t residentk_dims_check(int64_t d_model, int64_t n_q_heads, int64_t n_kv_heads, int64_t head_dim, int64_t d_ff) {
  return checkpoint::resident_geometry_check(d_model, n_q_heads, n_kv_heads, head_dim, d_ff);
}

// Checks that a prompt plus the tokens to generate fit the KV context: any length <= 0 answers 601,
// max_context past 65,536 answers 602, and prompt_len > max_context - max_new_tokens answers 606
// (context full).
// Returns: a status Int, 600 (resident_ok) when it fits, else 601, 602 or 606 (codes: see the
// family's status table).
int64_t residentk_context_check(int64_t prompt_len, int64_t max_new_tokens, int64_t max_context) {
  if (prompt_len <= 0 || max_new_tokens <= 0 || max_context <= 0) return 601;
  if (max_context > checkpoint::kResidentMaxContext) return 602;
  if (prompt_len > max_context - max_new_tokens) return 606;
  return 600;
}

// The number of KV-cache elements, 2 * n_layers * context * n_kv_heads * head_dim (keys and
// values). n_layers outside 1 .. 128, context outside 1 .. 65,536, a non-positive head count or
// head_dim, or a product past the Int range answers 0.
// Returns: the element count, or 0 when out of limits.
//
// A product that would pass the Int range counts as out of limits.
int64_t residentk_cache_elements(int64_t n_layers, int64_t n_kv_heads, int64_t head_dim, int64_t context) {
  if (n_layers < 1 || n_layers > kMaxLayers || n_kv_heads < 1 || head_dim < 1 || context < 1 ||
      context > checkpoint::kResidentMaxContext)
    return 0;
  int64_t r = 2 * n_layers * context;  // at most 2^24
  if (__builtin_mul_overflow(r, n_kv_heads, &r) || __builtin_mul_overflow(r, head_dim, &r)) return 0;
  return r;
}

// The number of kernel dispatches one decode step of the resident kernels may use, 6 n_layers + 3.
// n_layers outside 1 .. 128 answers 0.
// Returns: the dispatch budget, or 0.
int64_t residentk_dispatch_budget(int64_t n_layers) {
  return n_layers >= 1 && n_layers <= kMaxLayers ? 6 * n_layers + 3 : 0;
}

// The dispatch budget of one decode step on the deep path, 7 n_layers + 3 (one dispatch more per
// layer than `residentk.contract.residentk_dispatch_budget`). n_layers outside 1 .. 128 answers 0.
// Returns: the dispatch budget, or 0.
int64_t residentk_dispatch_budget_deep(int64_t n_layers) {
  return n_layers >= 1 && n_layers <= kMaxLayers ? 7 * n_layers + 3 : 0;
}

// The total element count the resident kernels hold for a model: per layer d_model (3 d_ff + 2
// head_dim (n_q_heads + n_kv_heads) + 2) + 2 head_dim, plus d_model (vocab_size + 1) for the
// embedding and final norm, plus the KV cache at `context` tokens (default 512) as
// `residentk.contract.residentk_cache_elements`. A geometry refused by
// `residentk.contract.residentk_dims_check`, n_layers outside 1 .. 128, vocab_size outside 1 ..
// 2,097,152 or a zero cache count answers 0.
// Returns: the exact element count (no overflow inside the limits), or 0.
int64_t residentk_weight_elems(int64_t d_model, int64_t n_q_heads, int64_t n_kv_heads, int64_t head_dim,
                               int64_t d_ff, int64_t n_layers, int64_t vocab_size, int64_t context) {
  if (checkpoint::resident_geometry_check(d_model, n_q_heads, n_kv_heads, head_dim, d_ff) != 600) return 0;
  if (vocab_size < 1 || vocab_size > kMaxVocab || n_layers < 1 || n_layers > kMaxLayers) return 0;
  const int64_t kv = residentk_cache_elements(n_layers, n_kv_heads, head_dim, context);
  if (kv <= 0) return 0;
  // Every factor is bounded by the limits above: no product overflows.
  const int64_t per_layer = d_model * (3 * d_ff + 2 * head_dim * (n_q_heads + n_kv_heads) + 2) + 2 * head_dim;
  return n_layers * per_layer + d_model * (vocab_size + 1) + kv;
}

// Whether two scalars of a kernel launch (for example a norm epsilon and a scale) are both strictly
// positive; NaN fails.
// Returns: true when a > 0 and b > 0.
bool residentk_scalars_ok(double a, double b) { return a > 0 && b > 0; }

// Whether a GEMM with n output rows (tokens) takes the split-K path: n >= 32.
// Returns: true when n >= 32.
bool residentk_splitk_should_split(int64_t n) { return n >= kSplitThreshold; }

// Whether a prefill GEMM with n rows uses the narrow tile: n < 32 (the complement of
// `residentk.contract.residentk_splitk_should_split`).
// Returns: true when n < 32.
bool residentk_prefill_gemm_use_narrow_tile(int64_t n) { return n < kSplitThreshold; }

// The ceiling on split-K splits, trunc(32 * compute_units / tiles + 0.5), at least 1; compute_units
// <= 0 takes the default 40 and tiles below 2 count as 1.
// Returns: the largest number of splits, at least 1.
int64_t residentk_splitk_max_n_splits(int64_t compute_units, int64_t tiles) {
  const int64_t cu = compute_units > 0 ? compute_units : kDefaultComputeUnits;
  const int64_t t = tiles >= 2 ? tiles : 1;
  return at_least_one_split(static_cast<double>(cu) * kSplitsPerUnit / static_cast<double>(t) + 0.5);
}

// The number of split-K splits for a reduction of length k: s grows along log2 k from 16 at k = 128
// to 32 at k = 1,000 (clamped to [1, 32]), scaled by compute_units / tiles and rounded (trunc(s *
// cu / tiles + 0.5), at least 1), then capped by
// `residentk.contract.residentk_splitk_max_n_splits`. compute_units <= 0 takes 40; k <= 0 or tiles
// <= 0 answers 1.
// Returns: the number of splits, at least 1.
//
// Splits grow along log2 k from 16 at k = 128 to 32 at k = 1000, capped by
// the per-unit ceiling.
int64_t residentk_splitk_policy(int64_t k, int64_t compute_units, int64_t tiles) {
  if (k <= 0 || tiles <= 0) return 1;
  const double cu = static_cast<double>(compute_units > 0 ? compute_units : kDefaultComputeUnits);
  const double t = static_cast<double>(tiles);
  double s = rt::fma(rt::fma(std::log(static_cast<double>(k)), 1.4426950408889634, -6.999999999999999),
                      5.394863032602887, 16.0);
  s = s < 32.0 ? s : 32.0;
  s = s > 1.0 ? s : 1.0;
  const int64_t a = at_least_one_split(s * cu / t + 0.5);
  const int64_t b = at_least_one_split(kSplitsPerUnit * cu / t + 0.5);
  return a < b ? a : b;
}

const Module& module() {
  static const Module m{"residentk.contract",
                        {
                            fn("residentk_status_name", &residentk_status_name),
                            fn("residentk_dims_check", &residentk_dims_check),
                            fn("residentk_context_check", &residentk_context_check),
                            fn("residentk_cache_elements", &residentk_cache_elements),
                            fn("residentk_dispatch_budget", &residentk_dispatch_budget),
                            fn("residentk_dispatch_budget_deep", &residentk_dispatch_budget_deep),
                            fn("residentk_weight_elems", &residentk_weight_elems, int64_t{512}),
                            fn("residentk_scalars_ok", &residentk_scalars_ok),
                            fn("residentk_splitk_should_split", &residentk_splitk_should_split),
                            fn("residentk_splitk_max_n_splits", &residentk_splitk_max_n_splits),
                            fn("residentk_splitk_policy", &residentk_splitk_policy),
                            fn("residentk_prefill_gemm_use_narrow_tile", &residentk_prefill_gemm_use_narrow_tile),
                        }};
  return m;
}

}  // namespace vorn::lib::residentk::contract
