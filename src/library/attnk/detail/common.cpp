#include "library/attnk/detail/common.h"

#include <array>
#include <cmath>

#include "core/guard.h"
#include "core/rtmath.h"

namespace vorn::lib::attnk {

namespace {
constexpr std::array<std::string_view, 17> kStatusNames = {
    "ok",                                 // the attention (or table) was computed in full
    "empty_dimension",                    // batch, a head count, a sequence length or head_dim is below 1
    "head_count_mismatch",                // fewer query heads than key/value heads
    "gqa_heads_not_divisible",            // the query heads are not a multiple of the key/value heads
    "length_mismatch",                    // q, k, v or the mask holds fewer values than the shape asks, or the
                                          // frequency factors are not head_dim / 2
    "work_budget_exceeded",               // batch * query heads * L * L * head_dim past 2^38 cells (L the longer
                                          // sequence)
    "dimension_too_large",                // a sequence past 2^20 or head_dim past 1,024 (or a rope table past its
                                          // cells)
    "non_finite_scalar",                  // the scale is NaN or infinite, or the rope theta is not finite and positive
    "bad_cu_seqlens",                     // the cumulative sequence lengths are fewer than batch + 1, do not start at
                                          // 0, decrease, or pass the total
    "unknown_mask_kind",                  // kept for mask kinds; no call answers it
    "unknown_rope_scaling",               // the rope scaling parameters are refused (a factor not finite and positive,
                                          // or low above high)
    "non_finite_scale",                   // the tiled kernel's scale is NaN or an infinity
    "causal_requires_equal_seq_lengths",  // a causal mask was asked with query and key lengths that differ
    "invalid_tile_shape",                 // a tile side is below 1, or the tiles in flight need more than the scratch
                                          // space
    "score_matrix_bytes_exceeded",        // the full score matrix, seq_q * seq_k, is past 2^24 cells
    "softmax_overflow",                   // a softmax row overflowed (its exponentials summed to infinity): the output
                                          // is not trusted
    "output_length_mismatch",             // the tiled output and the direct output it is checked against differ in
                                          // length, or are empty
};
}  // namespace

std::string_view attn_status_name(int64_t code) {
  if (code < status::ok || code > status::output_length_mismatch) return "unknown_status";
  return kStatusNames[static_cast<std::size_t>(code - status::ok)];
}

std::string_view attn_backend_name(int64_t backend) {
  switch (backend) {
    case backend::direct: return "direct";
    case backend::tiled: return "tiled";
    case backend::unstable: return "unstable";
    default: return "unknown_backend";
  }
}

// Admission check of an attention shape; the first failing rule wins: any argument below 1 gives
// 361 empty_dimension; a sequence above 2^20 or head_dim above 1,024 gives 366 dimension_too_large;
// heads_q < heads_kv 362 head_count_mismatch; heads_q not a multiple of heads_kv 363
// gqa_heads_not_divisible; batch * heads_q * L^2 * head_dim above the work budget of 2^38 cells (L
// the longer sequence) 365 work_budget_exceeded.
// Returns: the status, 360 ok when the shape passes (codes: see the attention status table).
int64_t attn_dims_check(int64_t batch, int64_t heads_q, int64_t heads_kv, int64_t seq_q,
                        int64_t seq_k, int64_t head_dim) {
  if (batch < 1 || heads_q < 1 || heads_kv < 1 || seq_q < 1 || seq_k < 1 || head_dim < 1)
    return status::empty_dimension;
  if (seq_q > kMaxSeq || seq_k > kMaxSeq || head_dim > kMaxHeadDim) return status::dimension_too_large;
  if (heads_q < heads_kv) return status::head_count_mismatch;
  if (heads_q % heads_kv != 0) return status::gqa_heads_not_divisible;
  const int64_t longest = seq_q > seq_k ? seq_q : seq_k;
  const auto budget = static_cast<int64_t>(guard::work_budget(static_cast<uint64_t>(kWorkCells)));
  if (batch > budget) return status::work_budget_exceeded;
  int64_t w = budget / batch;
  if (w < heads_q) return status::work_budget_exceeded;
  w /= heads_q;
  if (w < longest) return status::work_budget_exceeded;
  w /= longest;
  if (w < longest) return status::work_budget_exceeded;
  w /= longest;
  if (w < head_dim) return status::work_budget_exceeded;
  return status::ok;
}

// Workspace of the tiled attention backend for one tile pair: 8 (2 block_k D + block_k block_q +
// block_q D) bytes, D the head dimension. Any argument below 1 answers 0.0.
// Returns: the bytes, as a Float64.
double attn_ws_bytes_tiled(int64_t block_q, int64_t block_k, int64_t head_dim) {
  if (block_q < 1 || block_k < 1 || head_dim < 1) return 0.0;
  const auto bq = static_cast<double>(block_q);
  const auto bk = static_cast<double>(block_k);
  const auto d = static_cast<double>(head_dim);
  return rt::fma(d, 2.0 * bk, rt::fma(bk, bq, bq * d)) * 8.0;
}

}  // namespace vorn::lib::attnk
