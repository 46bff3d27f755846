#include "gemm_tile.cuh"

extern "C" __global__ void pf_gate_up_silu_kernel(float* act, const float* x, const float* w, i64 m_rows_i64, i64 k_i64,
                                                  i64 n_ff_i64) {
  __shared__ float xs[2][64 * 20];
  __shared__ float gs[2][16 * 65];
  __shared__ float us[2][16 * 65];
  const int t = threadIdx.x;
  const i64 tiles = (n_ff_i64 + 63) / 64;
  const i64 r0 = (blockIdx.x / tiles) * 64, c0 = (blockIdx.x % tiles) * 64;
  const i64 steps = (k_i64 + 15) / 16;
  const float* up_rows = w + n_ff_i64 * k_i64;
  float g[4][4] = {}, u[4][4] = {};
  float q[4];
  load_quad(x, r0 + t / 4, m_rows_i64, k_i64, 4 * (t % 4), q);
  store_x(xs[0], t, q);
  load_quad(w, c0 + t / 4, n_ff_i64, k_i64, 4 * (t % 4), q);
  store_w(gs[0], t, q);
  load_quad(up_rows, c0 + t / 4, n_ff_i64, k_i64, 4 * (t % 4), q);
  store_w(us[0], t, q);
  __syncthreads();
  for (i64 s = 0; s < steps; ++s) {
    const int buf = (int)(s & 1);
    if (s + 1 < steps) {
      const i64 k0 = (s + 1) * 16 + 4 * (t % 4);
      load_quad(x, r0 + t / 4, m_rows_i64, k_i64, k0, q);
      store_x(xs[buf ^ 1], t, q);
      load_quad(w, c0 + t / 4, n_ff_i64, k_i64, k0, q);
      store_w(gs[buf ^ 1], t, q);
      load_quad(up_rows, c0 + t / 4, n_ff_i64, k_i64, k0, q);
      store_w(us[buf ^ 1], t, q);
    }
    tile_products(xs[buf], gs[buf], t, g);
    tile_products(xs[buf], us[buf], t, u);
    __syncthreads();
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const i64 row = r0 + 4 * (t / 16) + i, out = c0 + (t % 16) + 16 * j;
      if (row < m_rows_i64 && out < n_ff_i64) act[row * n_ff_i64 + out] = u[i][j] * silu(g[i][j]);
    }
}
