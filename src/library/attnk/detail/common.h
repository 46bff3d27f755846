// What every attention module shares: the status family 360-376 and its
// names, the backend codes, the size limits and work budget, and the
// dimension and budget check.
//
// What callers rely on:
// - attn_dims_check(batch, heads_q, heads_kv, seq_q, seq_k, head_dim), first
//   failing rule wins: any argument below 1 gives empty_dimension; a sequence
//   above kMaxSeq or head_dim above kMaxHeadDim gives dimension_too_large;
//   heads_q < heads_kv head_count_mismatch; heads_q not a multiple of
//   heads_kv gqa_heads_not_divisible; batch * heads_q * L * L * head_dim
//   above kWorkCells (L the longer sequence) work_budget_exceeded; else ok.
//   The budget is divided factor by factor, so no product is ever formed.
// - attn_ws_bytes_tiled(block_q, block_k, head_dim): 8 * (D*2bk + (bk*bq +
//   bq*D)) with the two additions fused, in Float64; 0.0 when any is below 1.
// - attn_exp(x): the attention kernels' exponential, the runtime's exp with
//   a NaN argument read as the upper clamp end: +inf from about 709.436 on
//   (NaN included), exactly 0 below about -708.743.
// - attn_dot(a, b, n): sum of a[d] * b[d] over ascending d, each step one
//   fused multiply-add, from 0.0.
// - attn_row_steps(keys, head_dim): the steps of one scalar forward row, a
//   score and a weighted value row (head_dim fused multiply-adds each) and
//   an exponential per key. attn_fma_steps is one such multiply-add: a call
//   of the C library's fma here, about 3.4 ns (measured); attn_exp is about
//   10 ns. The passes the budget check admits pay them inside a
//   guard::Admitted scope: counted, never cut.
// - Nothing here allocates or throws.
#pragma once
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::attnk {

namespace status {
inline constexpr int64_t ok = 360;
inline constexpr int64_t empty_dimension = 361;
inline constexpr int64_t head_count_mismatch = 362;
inline constexpr int64_t gqa_heads_not_divisible = 363;
inline constexpr int64_t length_mismatch = 364;
inline constexpr int64_t work_budget_exceeded = 365;
inline constexpr int64_t dimension_too_large = 366;
inline constexpr int64_t non_finite_scalar = 367;
inline constexpr int64_t bad_cu_seqlens = 368;
inline constexpr int64_t unknown_mask_kind = 369;
inline constexpr int64_t unknown_rope_scaling = 370;
inline constexpr int64_t non_finite_scale = 371;
inline constexpr int64_t causal_requires_equal_seq_lengths = 372;
inline constexpr int64_t invalid_tile_shape = 373;
inline constexpr int64_t score_matrix_bytes_exceeded = 374;
inline constexpr int64_t softmax_overflow = 375;
inline constexpr int64_t output_length_mismatch = 376;
}  // namespace status

namespace backend {
inline constexpr int64_t direct = 0;
inline constexpr int64_t tiled = 1;
inline constexpr int64_t unstable = 2;
}  // namespace backend

inline constexpr int64_t kMaxSeq = int64_t{1} << 20;
inline constexpr int64_t kMaxHeadDim = 1024;
inline constexpr int64_t kWorkCells = int64_t{1} << 38;
// Where a row's running maximum starts, and the lse of a row without weight.
inline constexpr double kScoreFloor = -1e308;

// "unknown_status" outside 360..376.
std::string_view attn_status_name(int64_t code);
// "unknown_backend" outside 0..2.
std::string_view attn_backend_name(int64_t backend);

int64_t attn_dims_check(int64_t batch, int64_t heads_q, int64_t heads_kv, int64_t seq_q,
                        int64_t seq_k, int64_t head_dim);

double attn_ws_bytes_tiled(int64_t block_q, int64_t block_k, int64_t head_dim);

inline double attn_exp(double x) { return rt::exp(rt::min(x, 709.437)); }

inline double attn_dot(const double* a, const double* b, int64_t n) {
  double s = 0.0;
  for (int64_t d = 0; d < n; ++d) s = rt::fma(a[d], b[d], s);
  return s;
}

inline constexpr uint64_t attn_fma_steps = guard::kFewOps;

inline uint64_t attn_row_steps(int64_t keys, int64_t head_dim) {
  return guard::saturating_product(static_cast<uint64_t>(keys),
                                   2 * static_cast<uint64_t>(head_dim) * attn_fma_steps + guard::kFormula);
}

}  // namespace vorn::lib::attnk
