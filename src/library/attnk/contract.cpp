// Module attnk.contract: the attention status and backend names, and the
// admission calculators a caller runs before committing to an attention run.
//
// Every budget test divides the budget by one factor after the other
// instead of forming the product, so nothing can overflow; for positive
// integers floor(floor(B / x) / y) >= z exactly when x * y * z <= B.
// A negative size (and a tile size, or a variable-length batch, below 1) is
// refused, naming the argument; the ceilings and zero sizes answer false or
// a status code.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "library/attnk/detail/common.h"
#include "core/rtmath.h"

namespace vorn::lib::attnk::contract {

namespace {

using argument_checks::require_count;

// A size that must be 1 or more.
void require_at_least_one(const char* name, int64_t v) {
  if (v < 1) fail(std::string(name) + " must be positive, got " + num::format_int(v));
}

}  // namespace

// Name of an attention status code, the family 360..376 shared by every attnk module (360 ok, 361
// empty_dimension, 362 head_count_mismatch, 363 gqa_heads_not_divisible, 364 length_mismatch, 365
// work_budget_exceeded, 366 dimension_too_large, 367 non_finite_scalar, 368 bad_cu_seqlens, ... 376
// output_length_mismatch).
// Returns: the name, or "unknown_status" outside 360..376.
std::string status_name(int64_t code) { return std::string(attnk::attn_status_name(code)); }

// Name of an attention backend code: 0 direct, 1 tiled, 2 unstable.
// Returns: the name, or "unknown_backend" for any other code.
std::string backend_name(int64_t backend) { return std::string(attnk::attn_backend_name(backend)); }

// Whether a self-attention job fits a work budget in cells: batch * heads * seq_len^2 * head_dim <=
// budget_cells, tested by successive division so nothing overflows. A negative argument is
// refused; a zero one, seq_len above 2^20 or head_dim above 1,024 answers false.
// Returns: true when the work fits the budget.
bool attn_work_fits(int64_t batch, int64_t heads, int64_t seq_len, int64_t head_dim, int64_t budget_cells) {
  require_count("batch", batch);
  require_count("heads", heads);
  require_count("seq_len", seq_len);
  require_count("head_dim", head_dim);
  require_count("budget_cells", budget_cells);
  if (batch < 1 || heads < 1 || seq_len < 1 || head_dim < 1 || budget_cells < 1) return false;
  if (budget_cells < batch || seq_len > kMaxSeq || head_dim > kMaxHeadDim) return false;
  int64_t w = budget_cells / batch;
  if (w < heads) return false;
  w /= heads;
  if (w < seq_len) return false;
  w /= seq_len;
  if (w < seq_len) return false;
  w /= seq_len;
  return w >= head_dim;
}

// Work of a variable-length (packed) attention batch: heads * head_dim * the sum over sequences of
// len_b^2, the lengths taken from the cumulative offsets cu_seqlens (len_b = cu[b+1] - cu[b], cu[0]
// must be 0, at least batch + 1 offsets; offsets past batch + 1 are ignored).
// Returns: the work in cells. Refused: batch, heads or head_dim below 1, fewer than batch + 1
// offsets, cu[0] not 0, or a length negative or above 2^20.
double attn_work_cells_varlen(const std::vector<int64_t>& cu_seqlens, int64_t batch, int64_t heads,
                              int64_t head_dim) {
  require_at_least_one("batch", batch);
  require_at_least_one("heads", heads);
  require_at_least_one("head_dim", head_dim);
  if (cu_seqlens.size() < static_cast<uint64_t>(batch) + 1) {
    fail("cu_seqlens has " + std::to_string(cu_seqlens.size()) + " offsets, batch + 1 = " +
         std::to_string(static_cast<uint64_t>(batch) + 1));
  }
  if (cu_seqlens[0] != 0) fail("cu_seqlens[0] = " + num::format_int(cu_seqlens[0]) + " must be 0");
  double acc = 0.0;
  for (std::size_t b = 0; b < static_cast<std::size_t>(batch); ++b) {
    int64_t len = 0;
    // A difference outside the Int range is far outside 0 .. kMaxSeq.
    if (__builtin_sub_overflow(cu_seqlens[b + 1], cu_seqlens[b], &len) || len < 0 || len > kMaxSeq) {
      fail("cu_seqlens[" + std::to_string(b + 1) + "] - cu_seqlens[" + std::to_string(b) +
           "] is outside [0, 1048576]: " + num::format_int(cu_seqlens[b + 1]) + " after " +
           num::format_int(cu_seqlens[b]));
    }
    const auto l = static_cast<double>(len);
    acc = rt::fma(l, l, acc);
  }
  return (acc * static_cast<double>(heads)) * static_cast<double>(head_dim);
}

// Whether a scalar argument of an attention call is usable: finite (not NaN or infinite; since JSON
// carries no such value, every decoded number passes).
// Returns: true for a finite value.
bool attn_finite(double value) { return std::isfinite(value); }

// Workspace of the direct attention backend: one Float64 score matrix, 8 seq_q seq_k bytes
// (head_dim is read, for its sign only). A length of 0 answers 0.0; a negative argument is refused.
// Returns: the bytes, as a Float64.
double attn_ws_bytes_direct(int64_t seq_q, int64_t seq_k, int64_t head_dim) {
  require_count("seq_q", seq_q);
  require_count("seq_k", seq_k);
  require_count("head_dim", head_dim);
  if (seq_q < 1 || seq_k < 1) return 0.0;
  return (static_cast<double>(seq_q) * static_cast<double>(seq_k)) * 8.0;
}

// Whether the Float64 score matrices of all heads fit a byte budget: heads * seq_q * seq_k * 8 <=
// budget_bytes, tested by successive division. A negative argument is refused; a zero one answers
// false.
// Returns: true when the scores fit.
bool attn_score_bytes_fit(int64_t seq_q, int64_t seq_k, int64_t heads, int64_t budget_bytes) {
  require_count("seq_q", seq_q);
  require_count("seq_k", seq_k);
  require_count("heads", heads);
  require_count("budget_bytes", budget_bytes);
  if (seq_q < 1 || seq_k < 1 || heads < 1 || budget_bytes < 1 || budget_bytes < heads) return false;
  int64_t w = budget_bytes / heads;
  if (w < seq_q) return false;
  w /= seq_q;
  if (w < seq_k) return false;
  w /= seq_k;
  return w >= 8;
}

// Workspace of the tiled attention backend for one tile pair: 8 (2 block_k D + block_k block_q +
// block_q D) bytes, D the head dimension. An argument below 1 is refused.
// Returns: the bytes, as a Float64.
double ws_bytes_tiled(int64_t block_q, int64_t block_k, int64_t head_dim) {
  require_at_least_one("block_q", block_q);
  require_at_least_one("block_k", block_k);
  require_at_least_one("head_dim", head_dim);
  return attnk::attn_ws_bytes_tiled(block_q, block_k, head_dim);
}

const Module& module() {
  static const Module m{"attnk.contract",
                        {
                            fn("attn_status_name", &status_name),
                            fn("attn_backend_name", &backend_name),
                            fn("attn_work_fits", &attn_work_fits),
                            fn("attn_dims_check", &attnk::attn_dims_check),
                            fn("attn_work_cells_varlen", &attn_work_cells_varlen),
                            fn("attn_scalars_ok", &attn_finite),
                            fn("attn_scale_ok", &attn_finite),
                            fn("attn_ws_bytes_direct", &attn_ws_bytes_direct),
                            fn("attn_ws_bytes_tiled", &ws_bytes_tiled),
                            fn("attn_score_bytes_fit", &attn_score_bytes_fit),
                        }};
  return m;
}

}  // namespace vorn::lib::attnk::contract
