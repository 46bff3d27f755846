// Module llmk.contract: the status vocabulary of the decode-step kernels and
// one sizing check per kernel (see contract.h).
#include "library/llmk/contract.h"

#include <cstdint>
#include <string>

#include "core/bind.h"

namespace vorn::lib::llmk::contract {

// Name of a status code of the decode-step kernels (`llmk.residual`, `llmk.generate`,
// `llmk.gemv_fast`): 560 is llmk_ok, 561-564 and 566-571 the refusals (codes: see the family's
// status table); any other code answers "llmk_code_out_of_range".
// Returns: the status name, such as "llmk_ok" for 560.
std::string llmk_status_name(int64_t code) {
  switch (code) {
    case 560: return "llmk_ok";                     // the sizes agree: the kernel ran
    case 561: return "llmk_empty_dimension";        // n, the vocabulary, k or the new length is 0 or below, or the
                                                    // cache length is negative
    case 562: return "llmk_a_length_mismatch";      // the first operand's length is not n
    case 563: return "llmk_b_length_mismatch";      // the second operand's length is not n
    case 564: return "llmk_dimension_too_large";    // a size is past 2^24, or the cache plus the new entries would pass
                                                    // it
    case 566: return "llmk_cache_length_mismatch";  // the cache list's length is not the cache length given
    case 567: return "llmk_new_length_mismatch";    // the new entries' list length is not the new length given
    case 568: return "llmk_logits_length_mismatch";  // the logits list's length is not the vocabulary size
    case 569: return "llmk_gemv_a_length_mismatch";  // the matrix's length is not k * n
    case 570: return "llmk_gemv_x_length_mismatch";  // the vector's length is not k
    case 571: return "llmk_cache_capacity_exceeded";  // kept for a full cache; no call answers it (a cache past 2^24
                                                      // reads llmk_dimension_too_large)
    default: return "llmk_code_out_of_range";
  }
}

// Sizing check of `llmk.residual.residual_add_flat`: n must be at least 1 and at most 2^24, and
// both lists exactly n long; the first failing condition in that order is reported. Never fails on
// any Int input.
// Returns: a status Int: 560 (llmk_ok) when the sizes fit, else 561 empty dimension, 564 too large,
// 562 or 563 for a or b of the wrong length (codes: see the family's status table).
int64_t llmk_residual_dims_check(int64_t n, int64_t a_len, int64_t b_len) {
  if (n <= 0) return kEmptyDimension;
  if (n > kMaxDimension) return kDimensionTooLarge;
  if (a_len != n) return kALengthMismatch;
  if (b_len != n) return kBLengthMismatch;
  return kOk;
}

// Sizing check of `llmk.generate.kv_cache_append_flat`: cache_len at least 0 and new_len at least
// 1, each list exactly its stated length, and the appended cache at most 2^24 values; the first
// failing condition in that order is reported. Never fails on any Int input.
// Returns: a status Int: 560 (llmk_ok) when the sizes fit, else 561 empty dimension, 566 cache
// length mismatch, 567 new length mismatch, 564 too large (codes: see the family's status table).
int64_t llmk_kv_append_dims_check(int64_t cache_len, int64_t cache_list_len, int64_t new_len, int64_t new_list_len) {
  if (cache_len < 0 || new_len < 1) return kEmptyDimension;
  if (cache_list_len != cache_len) return kCacheLengthMismatch;
  if (new_list_len != new_len) return kNewLengthMismatch;
  // new_len >= 1 here, so the difference cannot wrap.
  if (cache_len > kMaxDimension - new_len) return kDimensionTooLarge;
  return kOk;
}

// Sizing check of `llmk.generate.greedy_argmax_flat`: vocab at least 1 and at most 2^24, and the
// logits list exactly vocab long; the first failing condition in that order is reported. Never
// fails on any Int input.
// Returns: a status Int: 560 (llmk_ok) when the sizes fit, else 561 empty dimension, 564 too large,
// 568 logits length mismatch (codes: see the family's status table).
int64_t llmk_argmax_dims_check(int64_t vocab, int64_t logits_len) {
  if (vocab <= 0) return kEmptyDimension;
  if (vocab > kMaxDimension) return kDimensionTooLarge;
  if (logits_len != vocab) return kLogitsLengthMismatch;
  return kOk;
}

// Sizing check of `llmk.gemv_fast.gemv_transposed_parallel_flat`: k and n at least 1 and at most
// 2^24, the matrix list exactly k * n long and the vector exactly k long; the first failing
// condition in that order is reported. Never fails on any Int input.
// Returns: a status Int: 560 (llmk_ok) when the sizes fit, else 561 empty dimension, 564 too large,
// 569 matrix length mismatch, 570 vector length mismatch (codes: see the family's status table).
int64_t llmk_gemv_dims_check(int64_t k, int64_t n, int64_t a_len, int64_t x_len) {
  if (k <= 0 || n <= 0) return kEmptyDimension;
  if (k > kMaxDimension || n > kMaxDimension) return kDimensionTooLarge;
  if (a_len != k * n) return kGemvALengthMismatch;
  if (x_len != k) return kGemvXLengthMismatch;
  return kOk;
}

const Module& module() {
  static const Module m{"llmk.contract", {
      fn("llmk_status_name", &llmk_status_name),
      fn("llmk_residual_dims_check", &llmk_residual_dims_check),
      fn("llmk_kv_append_dims_check", &llmk_kv_append_dims_check),
      fn("llmk_argmax_dims_check", &llmk_argmax_dims_check),
      fn("llmk_gemv_dims_check", &llmk_gemv_dims_check),
  }};
  return m;
}

}  // namespace vorn::lib::llmk::contract
