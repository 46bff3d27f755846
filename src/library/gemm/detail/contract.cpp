// The GEMM family's names and admission rule.
#include "library/gemm/contract.h"

#include <cstdint>
#include <string>

#include "core/guard.h"

namespace vorn::lib::gemm {

std::string status_name(int64_t code) {
  static const char* const names[] = {
      "ok",                     // the sizes agree: the product was computed
      "empty_dimension",        // m, n or k is below 1
      "a_length_mismatch",      // a's length is not m * k
      "b_length_mismatch",      // b's length is not k * n
      "dimension_too_large",    // m, n or k, or m * k or k * n, is past 22,369,621
      "work_budget_exceeded",   // m * n * k is past 2^36
      "non_finite_scalar",      // alpha or beta is NaN or an infinity
      "scale_length_mismatch",  // fewer scales than the quantised weights have blocks
      "invalid_block_size",     // the block size is outside 1 .. 1,024
      "code_out_of_range"};     // a 4-bit code is outside 0 .. 15
  if (code < kOk || code > kCodeOutOfRange) return "unknown_status";
  return names[code - kOk];
}

std::string backend_name(int64_t code) {
  static const char* const names[] = {"cpu_scalar", "cpu_simd", "metal", "cuda", "rocm"};
  if (code < 0 || code > 4) return "unknown_backend";
  return names[code];
}

bool work_fits(int64_t m, int64_t n, int64_t k, int64_t budget) {
  if (m < 1 || n < 1 || k < 1 || budget < 1 || m > budget) return false;
  const int64_t q = budget / m;
  if (q < n) return false;
  return q / n >= k;
}

int64_t dims_check(int64_t m, int64_t n, int64_t k, int64_t a_len, int64_t b_len) {
  if (m < 1 || n < 1 || k < 1) return kEmptyDimension;
  if (m > kMaxDim || n > kMaxDim || k > kMaxDim) return kDimensionTooLarge;
  if (k > kMaxDim / m) return kDimensionTooLarge;
  if (n > kMaxDim / k) return kDimensionTooLarge;
  const int64_t work = static_cast<int64_t>(guard::work_budget(static_cast<uint64_t>(kMaxWork)));
  if (n > work / m || k > (work / m) / n) return kWorkBudgetExceeded;
  if (a_len != m * k) return kALengthMismatch;
  if (b_len != k * n) return kBLengthMismatch;
  return kOk;
}

}  // namespace vorn::lib::gemm
