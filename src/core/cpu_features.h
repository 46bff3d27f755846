// Whether this processor runs AVX2 and FMA code: kernels built for both the
// baseline target and target("avx2,fma") choose between them with this.
#pragma once

namespace vorn::cpu {

inline bool has_avx2_fma() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool ok = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return ok;
#else
  return false;
#endif
}

}  // namespace vorn::cpu
