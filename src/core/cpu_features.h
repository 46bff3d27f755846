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

inline bool has_avx2_fma() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool ok = [] {
    if (baseline_forced()) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return ok;
#else
  return false;
#endif
}

// The fused multiply-add instructions (FMA3).
inline bool has_fma() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool ok = !baseline_forced() && [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0;
  }();
  return ok;
#else
  return false;
#endif
}

// The carry-less multiply (PCLMULQDQ).
inline bool has_pclmul() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool ok = !baseline_forced() && [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") != 0;
  }();
  return ok;
#else
  return false;
#endif
}

}  // namespace vorn::cpu
