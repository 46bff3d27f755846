// Whether this processor runs AVX2 and FMA code: kernels built for both the
// baseline target and target("avx2,fma") choose between them with this.
// VORN_CPU_BASELINE=1 in the environment answers false (read once), so that
// the baseline paths can be run and tested on any machine; the same holds
// for the other instruction sets asked about here.
#pragma once
#include <cstdint>

#include "core/settings.h"

namespace vorn::cpu {

// VORN_CPU_BASELINE=1, read once.
inline bool baseline_forced() {
  static const bool yes = settings::read(settings::kCpuBaseline) == uint64_t{1};
  return yes;
}

#if defined(__x86_64__) || defined(__i386__)
// Whether the processor has the instruction set `name` (a string literal),
// false under VORN_CPU_BASELINE=1; evaluated once per use site.
#define VORN_CPU_HAS(name) (!baseline_forced() && (__builtin_cpu_init(), __builtin_cpu_supports(name) != 0))
#else
#define VORN_CPU_HAS(name) false
#endif

inline bool has_avx2_fma() {
  static const bool ok = VORN_CPU_HAS("avx2") && VORN_CPU_HAS("fma");
  return ok;
}

// AVX2 (integer lanes of 256 bits).
inline bool has_avx2() {
  static const bool ok = VORN_CPU_HAS("avx2");
  return ok;
}

// The fused multiply-add instructions (FMA3).
inline bool has_fma() {
  static const bool ok = VORN_CPU_HAS("fma");
  return ok;
}

// The bit-manipulation instructions BMI1 and BMI2.
inline bool has_bmi2() {
  static const bool ok = VORN_CPU_HAS("bmi") && VORN_CPU_HAS("bmi2");
  return ok;
}

// AVX-512 with byte and word lanes (AVX512F and AVX512BW).
inline bool has_avx512bw() {
  static const bool ok = VORN_CPU_HAS("avx512f") && VORN_CPU_HAS("avx512bw");
  return ok;
}

// The carry-less multiply (PCLMULQDQ).
inline bool has_pclmul() {
  static const bool ok = VORN_CPU_HAS("pclmul");
  return ok;
}

}  // namespace vorn::cpu
