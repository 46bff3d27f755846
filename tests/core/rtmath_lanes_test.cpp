// The four-lane ln and exp against the scalar runtime functions, bit for bit,
// on edge and spread inputs (where the CPU runs AVX2 and FMA).
#include "core/rtmath_lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/cpu_features.h"
#include "core/rtmath.h"

#if defined(__x86_64__)
namespace vorn::rt {
namespace {

// The target attribute turns on AVX2 and FMA for this function alone, so a caller must check
// cpu::has_avx2_fma() first. Both pointers need room for four doubles, at any alignment.
[[gnu::target("avx2,fma")]] void ln_lanes(const double* x, double* y, bool* normal) {
  const __m256d v = _mm256_loadu_pd(x);
  *normal = lanes::all_positive_normal(v);
  // Written whatever the flag says, so y counts only when *normal is true.
  _mm256_storeu_pd(y, lanes::ln4_normal(v));
}

[[gnu::target("avx2,fma")]] void exp_lanes(const double* x, double* y) {
  _mm256_storeu_pd(y, lanes::exp4(_mm256_loadu_pd(x)));
}

// The length is padded to a multiple of four, which lets the caller load four doubles at every
// step without reading past the end.
std::vector<double> inputs() {
  std::vector<double> v = {0x1p-53, 0x1p-52, 0.5, 0.7071067811865475, 0.7071067811865476, 0.7071067811865477,
                           1.0 - 0x1p-53, 1.0, 2.0, 10.0, 1e300, std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min(), 3.0e-200, 123.456, 0.1};
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 4000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // The top 53 bits give k * 2^-53 in [0, 1); the added 2^-53 keeps zero out, which the normal
    // check would refuse.
    v.push_back(static_cast<double>(x >> 11) * 0x1p-53 + 0x1p-53);                    // (0, 1]
    // For example, x >> 52 = 4095 gives 1 + 3 = 4. Fields 0 (zero, subnormals) and 2047
    // (infinities, NaN) cannot occur, and the sign bit stays clear.
    const uint64_t exponent = 1 + (x >> 52) % 2046;  // 1 ... 2046: a normal number
    v.push_back(std::bit_cast<double>((exponent << 52) | (x & ((uint64_t{1} << 52) - 1))));
  }
  while (v.size() % 4) v.push_back(1.5);
  return v;
}

TEST(RtmathLanes, LnOfPositiveNormalsIsTheScalarLn) {
  if (!cpu::has_avx2_fma()) GTEST_SKIP() << "no AVX2 and FMA here";
  const std::vector<double> v = inputs();
  for (std::size_t i = 0; i < v.size(); i += 4) {
    double y[4];
    bool normal = false;
    ln_lanes(&v[i], y, &normal);
    EXPECT_TRUE(normal) << v[i];
    for (int k = 0; k < 4; ++k) EXPECT_EQ(std::bit_cast<uint64_t>(y[k]), std::bit_cast<uint64_t>(ln(v[i + k]))) << v[i + k];
  }
  // Zero, subnormals, negatives, infinities and NaN are not taken.
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {0.0, -0.0, 4.9e-324, -1.0, inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
    // One bad lane among three good ones must clear the flag for the whole block.
    const double x[4] = {0.5, bad, 0.25, 0.125};
    double y[4];
    // Starts true, so the check below passes only if the call clears it.
    bool normal = true;
    ln_lanes(x, y, &normal);
    EXPECT_FALSE(normal) << bad;
  }
}

TEST(RtmathLanes, ExpIsTheScalarExpEverywhere) {
  if (!cpu::has_avx2_fma()) GTEST_SKIP() << "no AVX2 and FMA here";
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> v = {0.0, -0.0, 1.0, -1.0, 709.437, 709.5, 710.0, -709.436139303, -709.5, -745.2, 1e308,
                           -1e308, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 4.9e-324, 0.5, 1e-300};
  uint64_t x = 0x243F6A8885A308D3ull;
  for (int i = 0; i < 8000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // Spreads over [-750, 750), past both the overflow and the underflow threshold of exp.
    v.push_back((static_cast<double>(x >> 11) * 0x1p-53 - 0.5) * 1500.0);
  }
  while (v.size() % 4) v.push_back(2.5);
  for (std::size_t i = 0; i < v.size(); i += 4) {
    double y[4];
    exp_lanes(&v[i], y);
    // Comparing bits tells -0.0 from 0.0 and lets the NaN input match, payload included, where ==
    // would fail.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(std::bit_cast<uint64_t>(y[k]), std::bit_cast<uint64_t>(exp(v[i + k]))) << v[i + k];
  }
}

}  // namespace
}  // namespace vorn::rt
#endif
