// The dense and quantised matrix products' contract: the GEMM status
// family (320..329) and backend codes (0..4) with their names, the operand
// limits and the admission rule, the GemmResult record and the NF4 level
// table. gemm.contract, gemm.blocked and gemm.quantized use them; other
// builds use them for their own products, which run the blocked tile worker
// of numeric/gemm.h.
//
// What callers rely on:
// - dims_check(m, n, k, a_len, b_len) answers the first failing rule:
//   321 a size below 1; 324 a size above kMaxDim, or m*k or k*n above
//   kMaxDim; 325 m*n*k above the work cap; 322 a_len != m*k; 323
//   b_len != k*n; else 320. No product can overflow. The work cap is 2^36
//   read through guard::work_budget.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/uncleared.h"

namespace vorn::lib::gemm {

inline constexpr int64_t kOk = 320;
inline constexpr int64_t kEmptyDimension = 321;
inline constexpr int64_t kALengthMismatch = 322;
inline constexpr int64_t kBLengthMismatch = 323;
inline constexpr int64_t kDimensionTooLarge = 324;
inline constexpr int64_t kWorkBudgetExceeded = 325;
inline constexpr int64_t kNonFiniteScalar = 326;
inline constexpr int64_t kScaleLengthMismatch = 327;
inline constexpr int64_t kInvalidBlockSize = 328;
inline constexpr int64_t kCodeOutOfRange = 329;

inline constexpr int64_t kBackendCpuScalar = 0;
inline constexpr int64_t kBackendCpuSimd = 1;

// Largest single dimension and largest operand element count.
inline constexpr int64_t kMaxDim = 22369621;
// Largest m*n*k (multiply-adds) before guard::work_budget.
inline constexpr int64_t kMaxWork = int64_t{1} << 36;

// The name of a status code, "unknown_status" outside 320..329.
std::string status_name(int64_t code);
// The name of a backend code, "unknown_backend" outside 0..4.
std::string backend_name(int64_t code);

// m*n*k <= budget, by floor divisions.
bool work_fits(int64_t m, int64_t n, int64_t k, int64_t budget);
int64_t dims_check(int64_t m, int64_t n, int64_t k, int64_t a_len, int64_t b_len);

// out starts unwritten (every entry is written before a result returns).
struct GemmResult {
  uncleared::Vector<double> out;
  int64_t m = 0;
  int64_t n = 0;
  int64_t backend = 0;
  double flops = 0;
  int64_t status = 0;
};
VORN_RECORD(GemmResult, out, m, n, backend, flops, status)

// The 16 NF4 levels, each a single-precision value widened to Float64.
inline constexpr double kNf4Levels[16] = {
    -1.0,
    -0.6961928009986877,
    -0.5250730514526367,
    -0.39491748809814453,
    -0.28444138169288635,
    -0.18477343022823334,
    -0.09105003625154495,
    0.0,
    0.07958029955625534,
    0.16093020141124725,
    0.24611230194568634,
    0.33791524171829224,
    0.44070982933044434,
    0.5626170039176941,
    0.7229568362236023,
    1.0,
};

}  // namespace vorn::lib::gemm
