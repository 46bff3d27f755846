#include "common.cuh"

extern "C" __global__ void pf_swiglu_kernel(float* act, const float* gu, i64 total_i64, i64 n_ff_i64) {
  const i64 i = (i64)blockIdx.x * 256 + threadIdx.x;
  if (i >= total_i64) return;
  const i64 row = i / n_ff_i64, j = i % n_ff_i64;
  const float g = gu[row * 2 * n_ff_i64 + j], u = gu[row * 2 * n_ff_i64 + n_ff_i64 + j];
  act[i] = u * silu(g);
}
