#include "common.cuh"

extern "C" __global__ void argmax_reduce_kernel(float* out_val, int* out_idx, const float* blk_val, const int* blk_idx,
                                                i64 n_i64) {
  __shared__ float sv[256];
  __shared__ int si[256];
  const int t = threadIdx.x;
  float v = NEG_BIG;
  int ix = -1;
  for (i64 j = t; j < n_i64; j += 256)
    if (blk_val[j] > v) {
      v = blk_val[j];
      ix = blk_idx[j];
    }
  sv[t] = v;
  si[t] = ix;
  __syncthreads();
  for (int s = 128; s >= 1; s >>= 1) {
    if (t < s) {
      const float mv = sv[t], ov = sv[t + s];
      const int mi = si[t], oi = si[t + s];
      if (ov > mv || (ov == mv && oi >= 0 && (mi < 0 || oi < mi))) {
        sv[t] = ov;
        si[t] = oi;
      }
    }
    __syncthreads();
  }
  if (t == 0) {
    out_val[0] = sv[0];
    out_idx[0] = si[0];
  }
}
