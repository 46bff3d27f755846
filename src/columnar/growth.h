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
