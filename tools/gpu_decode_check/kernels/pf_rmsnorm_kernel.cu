#include "common.cuh"

extern "C" __global__ void pf_rmsnorm_kernel(float* xn, const float* x, const float* gamma, i64 k_i64, float eps,
                                             i64 m_rows_i64) {
  __shared__ float slots[8];
  const i64 r = blockIdx.x;
  if (r >= m_rows_i64) return;
  const int t = threadIdx.x, wi = t >> 5, lane = t & 31;
  const float* row = x + r * k_i64;
  float ss = 0.0f;
  for (i64 c = t; c < k_i64; c += 256) ss = fmaf(row[c], row[c], ss);
  for (int dist = 16; dist >= 1; dist >>= 1) ss = ss + __shfl_xor_sync(0xffffffffu, ss, dist);
  if (lane == 0) slots[wi] = ss;
  __syncthreads();
  float total = 0.0f;
  for (int w = 0; w < 8; ++w) total = total + slots[w];
  if (t >= k_i64) return;
  const float inv = rsqrt_approx(eps + total / (float)k_i64);
  for (i64 c = t; c < k_i64; c += 256) xn[r * k_i64 + c] = (inv * row[c]) * gamma[c];
}
