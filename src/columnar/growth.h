// The bytes of lists and hash tables that grow with the keys they meet, as
// the engines build them (vectors that double, open-addressing tables that
// double past a load of 0.7), for estimates made before the work.
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "columnar/hash_index.h"
#include "columnar/query_limits.h"
#include "core/guard.h"
#include "core/scratch.h"

namespace vorn::columnar {

// A block of `block` bytes of which the first `used` are written: all of
// it, or only the pages written where the block is mapped apart (the pages
// past them are never faulted in).
inline uint64_t touched_bytes(uint64_t block, uint64_t used) { return block >= scratch::kMapApartBytes ? used : block; }

// What the free blocks `freed` of a heap are once the blocks `taken` are
// taken in turn, each from the least of them it fits in whole (what it
// leaves of it stays free); a block mapped apart takes none.
inline std::vector<uint64_t> freed_after(std::vector<uint64_t> freed, const std::vector<uint64_t>& taken) {
  for (uint64_t block : taken) {
    if (block == 0 || block >= scratch::kMapApartBytes) continue;
    auto best = freed.end();
    for (auto it = freed.begin(); it != freed.end(); ++it)
      if (*it >= block && (best == freed.end() || *it < *best)) best = it;
    if (best != freed.end()) *best -= block;
  }
  return freed;
}

// The bytes of `blocks` together.
inline uint64_t bytes_in(const std::vector<uint64_t>& blocks) {
  uint64_t total = 0;
  for (uint64_t b : blocks) total = guard::saturating_sum(total, b);
  return total;
}

// The pages of the blocks `freed` (just freed, each as taken) that stay
// resident beside the blocks `taken` next: a block freed into the heap
// keeps its pages but where a later block takes it (freed_after); one
// mapped apart is returned as it is freed.
inline uint64_t freed_left_resident(std::vector<uint64_t> freed, const std::vector<uint64_t>& taken) {
  std::erase_if(freed, [](uint64_t b) { return b >= scratch::kMapApartBytes; });
  return bytes_in(freed_after(std::move(freed), taken));
}

// Lists and hash tables that grow together, group by group. At a list's
// last growth the others hold what they hold at that many groups: the
// peak is the most of those moments and of the end.
class Growing {
 public:
  // A list of `step` elements of `each` bytes a group, pushed one at a time.
  Growing& list(int64_t step, uint64_t each) { return with({0, step, each, 0}); }
  // A hash table of `entry` bytes a slot from `first` slots (and its keys
  // stored, `width` of 8 bytes a group, from two keys on).
  Growing& table(int64_t first, uint64_t entry, int64_t width) {
    with({2, 1, entry, std::max<int64_t>(first, 1)});
    return width >= 2 ? list(width, 8) : *this;
  }
  uint64_t bytes(int64_t g) const {
    uint64_t total = 0;
    for (const Part& p : parts_) total = guard::saturating_sum(total, held(p, g));
    return total;
  }
  uint64_t peak(int64_t g) const {
    uint64_t most = bytes(g);
    for (const Part& p : parts_) {
      const int64_t at = last_growth(p, g);
      if (at > 0) most = std::max(most, guard::saturating_sum(bytes(at), held(p, at - 1)));
    }
    return most;
  }

 private:
  struct Part {
    int kind;
    int64_t step;
    uint64_t each;
    int64_t first;
  };
  Growing& with(Part p) {
    parts_.push_back(p);
    return *this;
  }
  static uint64_t slots(const Part& p, int64_t g) { return static_cast<uint64_t>(table_slots(g, p.first)); }
  // A list's block, or as much of it as its groups touched where the block
  // is mapped apart (the pages past them are never faulted in); a table's
  // slots are all written.
  static uint64_t held(const Part& p, int64_t g) {
    if (g <= 0) return p.kind == 2 ? guard::saturating_product(static_cast<uint64_t>(p.first), p.each) : 0;
    const uint64_t used = bytes_of(g, guard::saturating_product(static_cast<uint64_t>(p.step), p.each));
    uint64_t block = 0;
    switch (p.kind) {
      case 0: block = bytes_of(static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(g * p.step))), p.each); break;
      default: return guard::saturating_product(slots(p, g), p.each);
    }
    return touched_bytes(block, used);
  }
  // The group whose arrival made the part grow for the last time (0: never).
  static int64_t last_growth(const Part& p, int64_t g) {
    if (g <= 1) return 0;
    switch (p.kind) {
      case 0: {
        const int64_t c = static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(g * p.step)));
        return c <= p.step ? 0 : (c / 2) / p.step + 1;
      }
      default: {
        const uint64_t c = slots(p, g);
        return c <= static_cast<uint64_t>(p.first) ? 0 : static_cast<int64_t>(static_cast<double>(c / 2) * 0.7) + 1;
      }
    }
  }
  std::vector<Part> parts_;
};

}  // namespace vorn::columnar
