// Numeric primitives of the resident kernels. Built with --fmad=false: a
// product is rounded on its own unless fmaf() fuses it.
#pragma once

typedef long long i64;

__device__ __forceinline__ float rsqrt_approx(float v) {
  float r;
  asm("rsqrt.approx.ftz.f32 %0, %1;" : "=f"(r) : "f"(v));
  return r;
}

__device__ __forceinline__ float exp2_approx(float v) {
  float r;
  asm("ex2.approx.ftz.f32 %0, %1;" : "=f"(r) : "f"(v));
  return r;
}

#define LOG2E __int_as_float(0x3FB8AA3B)
#define NEG_LOG2E __int_as_float(0xBFB8AA3B)
#define NEG_BIG __int_as_float(0xFF61B1E6)

// up * SiLU(g): g / (1 + e^-g), 1 added in float32, an IEEE division.
__device__ __forceinline__ float silu(float g) { return g / (1.0f + exp2_approx(g * NEG_LOG2E)); }

// RMS staging: stage[j] = (inv * x[j]) * gamma[j] for j < k, inv from the
// block's halving sum of fma-accumulated squares. Ends with a barrier.
__device__ __forceinline__ void rms_stage(const float* x, const float* gamma, i64 k, float eps, float* stage,
                                          float* red) {
  const int t = threadIdx.x;
  float ss = 0.0f;
  for (i64 j = t; j < k; j += 256) ss = fmaf(x[j], x[j], ss);
  red[t] = ss;
  __syncthreads();
  for (int s = 128; s >= 1; s >>= 1) {
    if (t < s) red[t] = red[t] + red[t + s];
    __syncthreads();
  }
  if (t < k) {
    const float mean = red[0] / (float)k;
    const float inv = rsqrt_approx(eps + mean);
    for (i64 j = t; j < k; j += 256) stage[j] = (inv * x[j]) * gamma[j];
  }
  __syncthreads();
}

// One warp's dot product of v with the weight row at w (k values), summed in
// shared memory by halving; every thread joins every barrier. `active` is
// false for a warp past the last row (it contributes 0).
__device__ __forceinline__ float warp_dot(const float* v, const float* w, i64 k, bool active, float* red) {
  const int t = threadIdx.x, lane = t & 31;
  float acc = 0.0f;
  if (active) {
    const i64 k4 = 128 * (k / 128);
    for (i64 c = 4 * lane; c < k4; c += 128) {
      const float p = fmaf(v[c + 3], w[c + 3], fmaf(v[c + 2], w[c + 2], fmaf(v[c], w[c], v[c + 1] * w[c + 1])));
      acc = acc + p;
    }
    for (i64 c = k4 + lane; c < k; c += 32) acc = fmaf(v[c], w[c], acc);
  }
  red[t] = acc;
  __syncthreads();
  for (int s = 16; s >= 1; s >>= 1) {
    if (lane < s) red[t] = red[t] + red[t + s];
    __syncthreads();
  }
  const float r = red[t & ~31];
  __syncthreads();
  return r;
}

// The halving sum over one head of d values (d a power of two) in red.
__device__ __forceinline__ float head_sum(float* red, i64 d) {
  const int t = threadIdx.x;
  __syncthreads();
  for (i64 s = d / 2; s >= 1; s /= 2) {
    if (t < s) red[t] = red[t] + red[t + s];
    __syncthreads();
  }
  return red[0];
}
