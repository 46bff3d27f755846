#include "common.cuh"

extern "C" __global__ void lmhead_argmax_kernel(float* blk_val, int* blk_idx, const float* x, const float* gamma,
                                                const float* w, i64 k_i64, i64 n_i64, float eps, i64 n_iters_i64) {
  __shared__ float stage[6144];
  __shared__ float red[256];
  __shared__ float wmax[8];
  __shared__ int widx[8];
  rms_stage(x, gamma, k_i64, eps, stage, red);
  const int wi = threadIdx.x >> 5, lane = threadIdx.x & 31;
  float best = NEG_BIG;
  i64 best_idx = -1;
  for (i64 it = 0; it < n_iters_i64; ++it) {
    const i64 r = (it * gridDim.x + blockIdx.x) * 8 + wi;
    const bool active = r < n_i64;
    const float d = warp_dot(stage, active ? w + r * k_i64 : w, k_i64, active, red);
    if (lane == 0 && active && d > best) {
      best = d;
      best_idx = r;
    }
    __syncthreads();
  }
  if (lane == 0) {
    wmax[wi] = best;
    widx[wi] = (int)best_idx;
  }
  __syncthreads();
  if (threadIdx.x == 0) {
    float v = wmax[0];
    int i = widx[0];
    for (int s = 1; s < 8; ++s)
      if (wmax[s] > v) {
        v = wmax[s];
        i = widx[s];
      }
    blk_val[blockIdx.x] = v;
    blk_idx[blockIdx.x] = i;
  }
}
