#include "common.cuh"

extern "C" __global__ void pf_ropewrt_kernel(float* q_rot, float* ck, float* cv, const float* qkv, const float* qn_w,
                                             const float* kn_w, const float* cos_t, const float* sin_t,
                                             i64 pos_base_i64, i64 h_q_i64, i64 h_kv_i64, i64 d_head_i64, float eps,
                                             i64 m_rows_i64, i64 qk_norm_i64) {
  __shared__ float s[256];
  __shared__ float v[256];
  const i64 heads = h_q_i64 + h_kv_i64, d = d_head_i64;
  const i64 r = blockIdx.x / heads, h = blockIdx.x % heads;
  if (r >= m_rows_i64) return;
  const int t = threadIdx.x;
  const i64 p = pos_base_i64 + r, n_qkv = (h_q_i64 + 2 * h_kv_i64) * d, half = d / 2;
  const float* row = qkv + r * n_qkv;
  const bool query = h < h_q_i64;
  const i64 kh = h - h_q_i64;
  const float x = row[(query ? h : h_q_i64 + kh) * d + t];
  if (qk_norm_i64 == 1) {
    s[t] = x * x;
    __syncthreads();
    for (i64 stride = d / 2; stride > 0; stride /= 2) {
      if (t < stride) s[t] = s[t] + s[t + stride];
      __syncthreads();
    }
    const float inv = rsqrt_approx(eps + s[0] / (float)d);
    v[t] = (query ? qn_w : kn_w)[t] * (x * inv);
  } else {
    v[t] = x;
  }
  __syncthreads();
  if (t < half) {
    const float c = cos_t[p * half + t], sn = sin_t[p * half + t], a = v[t], b = v[t + half];
    const float lo = fmaf(c, a, -(sn * b)), hi = fmaf(sn, a, c * b);
    float* dst = query ? q_rot + (r * h_q_i64 + h) * d : ck + (p * h_kv_i64 + kh) * d;
    dst[t] = lo;
    dst[t + half] = hi;
  }
  if (!query) cv[(p * h_kv_i64 + kh) * d + t] = row[(h_q_i64 + h_kv_i64 + kh) * d + t];
}
