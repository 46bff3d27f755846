#include "common.cuh"

extern "C" __global__ void pf_attn_tiled_kernel(float* attn_out, const float* q_rot, const float* ck, const float* cv,
                                                i64 pos_base_i64, i64 h_q_i64, i64 h_kv_i64, i64 d_head_i64,
                                                float scale, i64 m_rows_i64) {
  __shared__ float slots[8];
  const i64 r = blockIdx.x / h_q_i64, h = blockIdx.x % h_q_i64;
  if (r >= m_rows_i64) return;
  const int t = threadIdx.x, wi = t >> 5, lane = t & 31;
  const i64 d = d_head_i64, p = pos_base_i64 + r;
  const i64 G = h_kv_i64 > 0 ? h_q_i64 / h_kv_i64 : 0;
  const i64 kv = G == 0 ? 0 : h / G;
  const float q = q_rot[(r * h_q_i64 + h) * d + t];
  float run_max = NEG_BIG, l = 0.0f, acc = 0.0f;
  for (i64 j = 0; j <= p; ++j) {
    const float kval = ck[(j * h_kv_i64 + kv) * d + t];
    const float prod = q * kval;
    float sum = fmaf(q, kval, __shfl_xor_sync(0xffffffffu, prod, 16));
    for (int dist = 8; dist >= 1; dist >>= 1) sum = sum + __shfl_xor_sync(0xffffffffu, sum, dist);
    if (lane == 0) slots[wi] = sum;
    __syncthreads();
    float dot = 0.0f;
    for (i64 w = 0; w < d / 32; ++w) dot = dot + slots[w];
    const float s = scale * dot;
    __syncthreads();
    const float new_max = run_max > s ? run_max : s;
    const float alpha = exp2_approx((run_max - new_max) * LOG2E);
    const float e = exp2_approx(fmaf(scale, dot, -new_max) * LOG2E);
    acc = fmaf(acc, alpha, e * cv[(j * h_kv_i64 + kv) * d + t]);
    l = fmaf(l, alpha, e);
    run_max = new_max;
  }
  attn_out[(r * h_q_i64 + h) * d + t] = acc / l;
}
