#include "common.cuh"

extern "C" __global__ void gemv_accum_kernel(float* y, const float* x, const float* w, i64 k_i64, i64 n_i64) {
  __shared__ float red[256];
  const int wi = threadIdx.x >> 5, lane = threadIdx.x & 31;
  const i64 r = 8LL * blockIdx.x + wi;
  const bool active = r < n_i64;
  const float d = warp_dot(x, active ? w + r * k_i64 : w, k_i64, active, red);
  if (lane == 0 && active) y[r] = y[r] + d;
}
