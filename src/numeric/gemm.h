// The blocked tile worker of the dense matrix products (the statuses, limits
// and record of the GEMM modules are theirs: library/gemm/contract.h).
//
// What callers rely on:
// - gemm_tile_worker(w, c, b, alpha, a, n, k, workers, m), for A m x k, B
//   k x n and C m x n row-major with the caller having checked every size:
//   adds alpha*A*B into the rows [w*q, (w+1)*q) of C, q = m / workers, the
//   last item (w = workers - 1) running to row m. Every element receives
//   C[i][j] = fma(alpha * A[i][p], B[p][j], C[i][j]) for p = 0..k-1 in
//   ascending order, the product alpha * A[i][p] rounded first; the result
//   depends neither on the tiling nor on the number of items. Writes only
//   its rows of C and throws nothing but the CPU backstop's refusal (each
//   block settles as it ends: guard::settle_paid, the product being paid
//   before it runs); its packed panels are allocated once per thread (the
//   portable tiles are used when that fails).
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

namespace vorn::numeric::gemm {

// Products with at least this many output elements may go parallel.
inline constexpr int64_t kParallelElements = 65536;

void gemm_tile_worker(int64_t w, std::span<double> c, std::span<const double> b, double alpha,
                      std::span<const double> a, int64_t n, int64_t k, int64_t workers, int64_t m);

int64_t blocked_workers(int64_t m, int64_t n);
int64_t blocked_workers(int64_t m, int64_t n, int64_t k);
void blocked_product(std::span<const double> a, std::span<const double> b, double alpha, int64_t m, int64_t n,
                     int64_t k, std::span<double> c);
void blocked_product_unset(std::span<const double> a, std::span<const double> b, double alpha, int64_t m, int64_t n,
                           int64_t k, std::span<double> c);

}  // namespace vorn::numeric::gemm
