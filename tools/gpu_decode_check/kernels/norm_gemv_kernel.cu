#include "common.cuh"

extern "C" __global__ void norm_gemv_kernel(float* y, const float* x, const float* gamma, const float* w, i64 k_i64,
                                            i64 n_i64, float eps) {
  __shared__ float stage[6144];
  __shared__ float red[256];
  rms_stage(x, gamma, k_i64, eps, stage, red);
  const int wi = threadIdx.x >> 5, lane = threadIdx.x & 31;
  const i64 r = 8LL * blockIdx.x + wi;
  const bool active = r < n_i64;
  const float d = warp_dot(stage, active ? w + r * k_i64 : w, k_i64, active, red);
  if (lane == 0 && active) y[r] = d;
}
