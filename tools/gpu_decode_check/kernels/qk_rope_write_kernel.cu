#include "common.cuh"

extern "C" __global__ void qk_rope_write_kernel(float* q_rot, float* ck, float* cv, const float* qkv, const float* qn_w,
                                                const float* kn_w, const float* cos_t, const float* sin_t, i64 pos_i64,
                                                i64 h_q_i64, i64 h_kv_i64, i64 d_head_i64, float eps,
                                                i64 qk_norm_i64) {
  __shared__ float hv[256];
  __shared__ float red[256];
  const int t = threadIdx.x;
  const i64 b = blockIdx.x, d = d_head_i64;
  const bool query = b < h_q_i64;
  const i64 hk = b - h_q_i64;
  const float v = query ? qkv[b * d + t] : qkv[(h_q_i64 + hk) * d + t];
  float u = v;
  if (qk_norm_i64 == 1) {
    red[t] = v * v;
    const float ms = head_sum(red, d) / (float)d;
    const float inv = rsqrt_approx(eps + ms);
    u = (query ? qn_w : kn_w)[t] * (v * inv);
  }
  hv[t] = u;
  __syncthreads();
  const i64 half = d / 2;
  const i64 slot = (pos_i64 * h_kv_i64 + hk) * d;
  if (t < half) {
    const float c = cos_t[pos_i64 * half + t], sn = sin_t[pos_i64 * half + t];
    const float x1 = hv[t], x2 = hv[t + half];
    const float o1 = fmaf(c, x1, -(sn * x2));
    const float o2 = fmaf(sn, x1, c * x2);
    float* dst = query ? q_rot + b * d : ck + slot;
    dst[t] = o1;
    dst[t + half] = o2;
  }
  if (!query) cv[slot + t] = qkv[(h_q_i64 + h_kv_i64 + hk) * d + t];
}
