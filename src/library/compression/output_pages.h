// Large outputs of the codecs faulted in on the CPU pool before their first
// write: the kernel then zeroes their pages on many cores at once, not on
// the thread that goes on to fill them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/huge_pages.h"
#include "core/parallel.h"

namespace vorn::lib::compression {

// Advises [data, data + bytes) as huge pages and, from 16 MiB, faults in the
// whole huge pages inside it in parts of 8 MiB on the pool. Only a hint:
// where the kernel declines, the pages fault in on first write as before.
inline void prefault_output(const void* data, std::size_t bytes) {
  huge_pages::advise(data, bytes);
  constexpr std::size_t kPart = std::size_t{8} << 20;
  if (bytes < 2 * kPart || parallel::physical_cores() < 2) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + huge_pages::kHugePage - 1) & ~(huge_pages::kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(huge_pages::kHugePage - 1);
  if (last <= first) return;
  const std::size_t span = last - first;
  const int64_t parts = static_cast<int64_t>((span + kPart - 1) / kPart);
  parallel::parallel_for(parts, [&](int64_t i) {
    const std::size_t from = static_cast<std::size_t>(i) * kPart;
    const std::size_t length = from + kPart <= span ? kPart : span - from;
    huge_pages::populate_for_write(reinterpret_cast<const void*>(first + from), length);
  });
}

}  // namespace vorn::lib::compression
