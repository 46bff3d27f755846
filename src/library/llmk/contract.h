// Status codes of the decode-step kernels and their sizing checks.
//
// Every kernel applies the check for its lengths before touching the data
// and reports the first failing condition as its status; the checks are also
// the module functions of llmk.contract. A check never fails: any Int input
// yields a code. Size products are formed only once both dimensions are in
// range, and the append cap is tested on a difference, so nothing overflows.
#pragma once
#include <cstdint>
#include <string>

namespace vorn::lib::llmk {

inline constexpr int64_t kOk = 560;
inline constexpr int64_t kEmptyDimension = 561;
inline constexpr int64_t kALengthMismatch = 562;
inline constexpr int64_t kBLengthMismatch = 563;
inline constexpr int64_t kDimensionTooLarge = 564;
inline constexpr int64_t kCacheLengthMismatch = 566;
inline constexpr int64_t kNewLengthMismatch = 567;
inline constexpr int64_t kLogitsLengthMismatch = 568;
inline constexpr int64_t kGemvALengthMismatch = 569;
inline constexpr int64_t kGemvXLengthMismatch = 570;

// Largest dimension, and largest cache after an append.
inline constexpr int64_t kMaxDimension = int64_t{1} << 24;

}  // namespace vorn::lib::llmk

namespace vorn::lib::llmk::contract {

std::string llmk_status_name(int64_t code);
int64_t llmk_residual_dims_check(int64_t n, int64_t a_len, int64_t b_len);
int64_t llmk_kv_append_dims_check(int64_t cache_len, int64_t cache_list_len, int64_t new_len, int64_t new_list_len);
int64_t llmk_argmax_dims_check(int64_t vocab, int64_t logits_len);
int64_t llmk_gemv_dims_check(int64_t k, int64_t n, int64_t a_len, int64_t x_len);

}  // namespace vorn::lib::llmk::contract
