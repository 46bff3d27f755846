// Large zero-filled Float64 lists for kernel outputs.
//
// assign_zeros(v, n) leaves v holding n zeros. A list of 4 MiB or more is
// offered transparent huge pages before it is first written, so the zero
// fill faults it in 2 MiB steps instead of 4 KiB ones (where the system
// keeps huge pages for madvise, the fill of a 128 MB list goes from
// hundreds of milliseconds to tens). The values are the same either way.
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::lib {

inline void assign_zeros(std::vector<double>& v, std::size_t n) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  v.clear();
  v.reserve(n);
  if (n * sizeof(double) >= 2 * kHuge) {
    const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + n * sizeof(double)) & ~(kHuge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  v.assign(n, 0.0);
}

}  // namespace vorn::lib
