// The dense and quantised matrix products' shared pieces: the GEMM status
// family (320..329) and backend codes (0..4) with their names, the operand
// limits and the admission rule, the GemmResult record, the blocked tile
// worker and the NF4 level table. gemm.contract, gemm.blocked and
// gemm.quantized use them; other builds link them for their own products.
//
// What callers rely on:
// - dims_check(m, n, k, a_len, b_len) answers the first failing rule:
//   321 a size below 1; 324 a size above kMaxDim, or m*k or k*n above
//   kMaxDim; 325 m*n*k above the work cap; 322 a_len != m*k; 323
//   b_len != k*n; else 320. No product can overflow. The work cap is 2^36
//   read through guard::work_budget.
// - gemm_tile_worker(w, c, b, alpha, a, n, k, workers, m), for A m x k, B
//   k x n and C m x n row-major with the caller having checked every size:
//   adds alpha*A*B into the rows [w*q, (w+1)*q) of C, q = m / workers, the
//   last item (w = workers - 1) running to row m. Every element receives
//   C[i][j] = fma(alpha * A[i][p], B[p][j], C[i][j]) for p = 0..k-1 in
//   ascending order, the product alpha * A[i][p] rounded first; the result
//   depends neither on the tiling nor on the number of items. Writes only
//   its rows of C and never throws; its packed panels are allocated once per
//   thread (the portable tiles are used when that fails).
// - blocked_workers(m, n) is the physical core count, or 1 when that is
//   below 2, above m, or when m*n < 65,536. blocked_workers(m, n, k) is the
//   item count the products use: blocked_workers(m, n) when above 1, else
//   the core count when it is at least 2, n >= 12 * cores and m*n*k >= 2^22,
//   else 1.
// - blocked_product runs blocked_workers(m, n, k) items on the CPU pool with
//   flush-to-zero and denormals-are-zero set (also for one item). With more
//   than one item and more than 16 rows (AVX2 and FMA), the items share one
//   packed copy of B (kept in scratch slot 12) and take tiles of C from a
//   common counter; else tile-worker items over row bands, or, when the
//   bands would have fewer than 64 rows, items over column ranges of every
//   row (multiples of 12 columns). The bits are those of gemm_tile_worker
//   whichever way, and it never waits on an item that has not started, so
//   it may run inside a pool task (its items then run one after another).
// - blocked_product_unset is blocked_product for a C whose values are
//   unset (never read): the bits are those of blocked_product over a C of
//   +0.0, each element's chain starting from +0.0, and every element of C is
//   written (by the item that computes it, so first-touch pages are spread
//   over the items).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "library/detail/uncleared.h"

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
// Products with at least this many output elements may go parallel.
inline constexpr int64_t kParallelElements = 65536;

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

void gemm_tile_worker(int64_t w, std::span<double> c, std::span<const double> b, double alpha,
                      std::span<const double> a, int64_t n, int64_t k, int64_t workers, int64_t m);

int64_t blocked_workers(int64_t m, int64_t n);
int64_t blocked_workers(int64_t m, int64_t n, int64_t k);
void blocked_product(std::span<const double> a, std::span<const double> b, double alpha, int64_t m, int64_t n,
                     int64_t k, std::span<double> c);
void blocked_product_unset(std::span<const double> a, std::span<const double> b, double alpha, int64_t m, int64_t n,
                           int64_t k, std::span<double> c);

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
