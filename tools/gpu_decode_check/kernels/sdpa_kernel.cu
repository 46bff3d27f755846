#include "common.cuh"

extern "C" __global__ void sdpa_kernel(float* attn_out, const float* q_rot, const float* ck, const float* cv,
                                       i64 n_keys_i64, i64 h_q_i64, i64 h_kv_i64, i64 d_head_i64, float scale) {
  __shared__ float red[256];
  const int t = threadIdx.x;
  const i64 b = blockIdx.x, d = d_head_i64;
  const i64 group = h_kv_i64 > 0 ? h_q_i64 / h_kv_i64 : 0;
  const i64 hk = group > 0 ? b / group : 0;
  if (n_keys_i64 < 1) {
    attn_out[b * d + t] = __int_as_float(0x7FC00000);
    return;
  }
  const float q = q_rot[b * d + t];
  float m = NEG_BIG, l = 0.0f, acc = 0.0f;
  for (i64 j = 0; j < n_keys_i64; ++j) {
    const i64 idx = (j * h_kv_i64 + hk) * d + t;
    red[t] = q * ck[idx];
    const float dot = head_sum(red, d);
    const float score = scale * dot;
    __syncthreads();
    const float m2 = m > score ? m : score;
    const float alpha = exp2_approx((m - m2) * LOG2E);
    const float p = exp2_approx(fmaf(scale, dot, -m2) * LOG2E);
    acc = fmaf(acc, alpha, p * cv[idx]);
    l = fmaf(l, alpha, p);
    m = m2;
  }
  attn_out[b * d + t] = acc / l;
}
