// The kernels' numeric primitives on the CPU. The device's approximate
// operations are stood in for by correctly rounded ones with subnormal
// inputs and results flushed to zero.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

namespace gdc {

inline constexpr float kLog2e = std::bit_cast<float>(0x3FB8AA3Bu);
inline constexpr float kNegLog2e = std::bit_cast<float>(0xBFB8AA3Bu);
inline constexpr float kNegBig = std::bit_cast<float>(0xFF61B1E6u);

inline float ftz(float v) { return std::fpclassify(v) == FP_SUBNORMAL ? std::copysign(0.0f, v) : v; }
inline float rsqrt_approx(float v) { return ftz(1.0f / std::sqrt(ftz(v))); }
inline float exp2_approx(float v) { return ftz(std::exp2(ftz(v))); }
// g / (1 + e^-g), with 1 added in float32 and an IEEE division.
inline float silu(float g) { return g / (1.0f + exp2_approx(g * kNegLog2e)); }

}  // namespace gdc
