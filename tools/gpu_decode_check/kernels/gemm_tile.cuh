// The prefill GEMM tiling: a 64 x 64 output tile per block of 256 threads,
// k in steps of 16 through two alternating shared copies of a 64 x 16 slice
// of x (row stride 20) and of w transposed (16 rows of stride 65).
#pragma once
#include "common.cuh"

// Thread t loads row t / 4, k positions 4 (t % 4) .. + 3 of one operand:
// one 16-byte load when the row is in range and all four positions are
// below k, else element by element with zeros.
__device__ __forceinline__ void load_quad(const float* base, i64 row, i64 rows, i64 k, i64 k0, float q[4]) {
  if (row < rows && k0 + 3 < k) {
    const float4 v = *reinterpret_cast<const float4*>(base + row * k + k0);
    q[0] = v.x;
    q[1] = v.y;
    q[2] = v.z;
    q[3] = v.w;
    return;
  }
  for (int e = 0; e < 4; ++e) q[e] = (row < rows && k0 + e < k) ? base[row * k + k0 + e] : 0.0f;
}

__device__ __forceinline__ void store_x(float* xs, int t, const float q[4]) {
  for (int e = 0; e < 4; ++e) xs[(t / 4) * 20 + 4 * (t % 4) + e] = q[e];
}

__device__ __forceinline__ void store_w(float* ws, int t, const float q[4]) {
  for (int e = 0; e < 4; ++e) ws[(4 * (t % 4) + e) * 65 + t / 4] = q[e];
}

// acc[i][j] += x_tile[row i][kk] * w_tile[kk][out j], kk ascending.
__device__ __forceinline__ void tile_products(const float* xs, const float* ws, int t, float acc[4][4]) {
  for (int kk = 0; kk < 16; ++kk)
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        acc[i][j] = fmaf(xs[(4 * (t / 16) + i) * 20 + kk], ws[kk * 65 + (t % 16) + 16 * j], acc[i][j]);
}
