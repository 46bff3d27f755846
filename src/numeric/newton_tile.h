// The logistic fits' Newton system by register tiles (fma_tile.h), the one
// blocked loop of linear_models and inference.glm. Over n rows of p features
// (x, row-major) the k x (k + 1) augmented system a (k = p + 1, the constant
// column last; rows k + 1 apart, zeroed or summed so far by the caller)
// gains, for each row i with x~ = (x_i, 1) and the row's weight s and
// residual r:
//   a[j][k] <- fma(r, x~_j, a[j][k])              (the gradient)
//   a[j][l] <- a[j][l] + (s x~_j) x~_l            (the Hessian)
// each entry in row order, so the bits are the plain row loop's. The
// Hessian's step is fused (one rounding) when kFusedHessian, else the
// product is rounded before the sum. `weights(i, s, r)` gives row i's s and
// r; the callers pass a functor whose operator() is always_inline so that it
// is compiled with the routine's target.
//
// Rows go by blocks, copied with the constant column and zeros to a
// multiple of four values (xb, kp a row) beside s x~ rounded (sxb); the
// sums, padded to kp columns (h, g), stay in registers across a block.
// AVX2 and FMA: callers are chosen by cpu::has_avx2_fma().
#pragma once
#if defined(__x86_64__)
#include <algorithm>
#include <cstddef>
#include <vector>

#include "numeric/fma_tile.h"

namespace vorn::numeric::newton_tile {

namespace detail {

// c (rows kp apart) += a^T xb over one block, MR rows of the output.
template <int MR, bool kFused>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void row_tiles(std::size_t rows, const double* a,
                                                                      std::size_t aks, const double* xb,
                                                                      std::size_t kp, double* c) {
  namespace ft = numeric::fma_tile;
  std::size_t c0 = 0;
  for (; c0 + 12 <= kp; c0 += 12) ft::tile<MR, 3, true, kFused>(rows, a, 1, aks, xb + c0, kp, c + c0, kp);
  if (kp - c0 == 8) ft::tile<MR, 2, true, kFused>(rows, a, 1, aks, xb + c0, kp, c + c0, kp);
  if (kp - c0 == 4) ft::tile<MR, 1, true, kFused>(rows, a, 1, aks, xb + c0, kp, c + c0, kp);
}

}  // namespace detail

template <bool kFusedHessian, class RowWeights>
[[gnu::target("avx2,fma")]] void newton_system(const double* x, std::size_t n, std::size_t p, double* a,
                                               const RowWeights& weights) {
  const std::size_t k = p + 1, kp = (k + 3) / 4 * 4, lda = k + 1;
  const std::size_t block = std::clamp<std::size_t>(8192 / kp, 1, 128);
  std::vector<double> xb(block * kp, 0.0), sxb(block * kp), rb(block), h(k * kp), g(kp);
  for (std::size_t j = 0; j < k; ++j) {
    std::copy_n(a + j * lda, k, h.data() + j * kp);
    g[j] = a[j * lda + k];
  }
  for (std::size_t i0 = 0; i0 < n; i0 += block) {
    const std::size_t rows = std::min(block, n - i0);
    for (std::size_t i = 0; i < rows; ++i) {
      double s = 0.0, r = 0.0;
      weights(i0 + i, s, r);
      double* xi = xb.data() + i * kp;
      std::copy_n(x + (i0 + i) * p, p, xi);
      xi[p] = 1.0;
      for (std::size_t j = 0; j < kp; ++j) sxb[i * kp + j] = s * xi[j];
      rb[i] = r;
    }
    detail::row_tiles<1, true>(rows, rb.data(), 1, xb.data(), kp, g.data());
    std::size_t r0 = 0;
    for (; r0 + 4 <= k; r0 += 4)
      detail::row_tiles<4, kFusedHessian>(rows, sxb.data() + r0, kp, xb.data(), kp, h.data() + r0 * kp);
    const double* at = sxb.data() + r0;
    double* ct = h.data() + r0 * kp;
    switch (k - r0) {
      case 3: detail::row_tiles<3, kFusedHessian>(rows, at, kp, xb.data(), kp, ct); break;
      case 2: detail::row_tiles<2, kFusedHessian>(rows, at, kp, xb.data(), kp, ct); break;
      case 1: detail::row_tiles<1, kFusedHessian>(rows, at, kp, xb.data(), kp, ct); break;
      default: break;
    }
  }
  for (std::size_t j = 0; j < k; ++j) {
    std::copy_n(h.data() + j * kp, k, a + j * lda);
    a[j * lda + k] = g[j];
  }
}

}  // namespace vorn::numeric::newton_tile
#endif
