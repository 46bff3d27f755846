// The kernels' numeric primitives on the CPU. The device's approximate
// operations are stood in for by correctly rounded ones with subnormal
// inputs and results flushed to zero.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace gdc {

inline constexpr float kLog2e = std::bit_cast<float>(0x3FB8AA3Bu);
inline constexpr float kNegLog2e = std::bit_cast<float>(0xBFB8AA3Bu);
inline constexpr float kNegBig = std::bit_cast<float>(0xFF61B1E6u);

inline float ftz(float v) { return std::fpclassify(v) == FP_SUBNORMAL ? std::copysign(0.0f, v) : v; }
inline float rsqrt_approx(float v) { return ftz(1.0f / std::sqrt(ftz(v))); }
inline float exp2_approx(float v) { return ftz(std::exp2(ftz(v))); }
// g / (1 + e^-g), with 1 added in float32 and an IEEE division.
inline float silu(float g) { return g / (1.0f + exp2_approx(g * kNegLog2e)); }

// The halving sum over one head of d values (d a power of two).
inline float head_sum(std::vector<float>& red, int64_t d) {
  for (int64_t s = d / 2; s >= 1; s /= 2)
    for (int64_t t = 0; t < s; ++t) red[t] = red[t] + red[t + s];
  return red[0];
}

// Normalises (when asked) and rotates one head; writes the rotated pair.
inline void rope_head(const float* x, const float* wn, bool norm, float eps, int64_t d, const float* cos_row,
               const float* sin_row, float* out) {
  std::vector<float> u(static_cast<std::size_t>(d));
  if (norm) {
    std::vector<float> red(static_cast<std::size_t>(d));
    for (int64_t t = 0; t < d; ++t) red[t] = x[t] * x[t];
    const float ms = head_sum(red, d) / static_cast<float>(d);
    const float inv = rsqrt_approx(eps + ms);
    for (int64_t t = 0; t < d; ++t) u[t] = wn[t] * (x[t] * inv);
  } else {
    for (int64_t t = 0; t < d; ++t) u[t] = x[t];
  }
  const int64_t half = d / 2;
  for (int64_t t = 0; t < half; ++t) {
    const float c = cos_row[t], sn = sin_row[t], x1 = u[t], x2 = u[t + half];
    out[t] = std::fmaf(c, x1, -(sn * x2));
    out[t + half] = std::fmaf(sn, x1, c * x2);
  }
}

}  // namespace gdc
