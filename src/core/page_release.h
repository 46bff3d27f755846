// Giving back the pages of a large buffer on the pool before it is freed:
// the kernel's teardown of many megabytes of pages is then spread over the
// threads instead of falling on the one that frees the buffer.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "core/parallel.h"

namespace vorn::pages {

// Below this a buffer is left to the allocator alone.
inline constexpr std::size_t kReleaseMin = std::size_t{8} << 20;

// Drops the whole pages inside [data, data + bytes). They read as zeros
// afterwards: call it only on a buffer that is about to be freed.
inline void release_on_pool(void* data, std::size_t bytes) {
  if (data == nullptr || bytes < kReleaseMin) return;
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + bytes) / page * page;
  if (last <= first) return;
  const auto pages = static_cast<int64_t>((last - first) / page);
  const int64_t w = parallel::physical_cores();
  parallel::parallel_for(w, [&](int64_t i) {
    const parallel::Range r = parallel::chunk_range(i, pages, w);
    if (r.begin < r.end)
      ::madvise(reinterpret_cast<void*>(first + static_cast<std::uintptr_t>(r.begin) * page),
                static_cast<std::size_t>(r.end - r.begin) * page, MADV_DONTNEED);
  });
}

}  // namespace vorn::pages
