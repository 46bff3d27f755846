// Large outputs of the codecs faulted in on the CPU pool before their first
// write: the kernel then zeroes their pages on many cores at once, not on
// the thread that goes on to fill them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/huge_pages.h"
#include "core/parallel.h"

namespace vorn::lib::compression {

// The whole huge pages inside [data, data + bytes), advised as such, in
// parts of 8 MiB to fault in for writing: none below 16 MiB or on one core.
// Only a hint: where the kernel declines, the pages fault in on first write.
class OutputPages {
 public:
  static constexpr std::size_t kPart = std::size_t{8} << 20;

  OutputPages(const void* data, std::size_t bytes) {
    huge_pages::advise(data, bytes);
    if (bytes < 2 * kPart || parallel::physical_cores() < 2) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    first_ = (begin + huge_pages::kHugePage - 1) & ~(huge_pages::kHugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(huge_pages::kHugePage - 1);
    if (last > first_) span_ = last - first_;
  }

  int64_t parts() const { return static_cast<int64_t>((span_ + kPart - 1) / kPart); }

  void populate(int64_t part) const {
    const std::size_t from = static_cast<std::size_t>(part) * kPart;
    const std::size_t length = from + kPart <= span_ ? kPart : span_ - from;
    huge_pages::populate_for_write(reinterpret_cast<const void*>(first_ + from), length);
  }

 private:
  std::uintptr_t first_ = 0;
  std::size_t span_ = 0;
};

// Advises [data, data + bytes) as huge pages and faults its parts in on the
// pool, returning when all are in.
inline void prefault_output(const void* data, std::size_t bytes) {
  const OutputPages pages(data, bytes);
  if (pages.parts() > 0) parallel::parallel_for(pages.parts(), [&](int64_t i) { pages.populate(i); });
}

}  // namespace vorn::lib::compression
