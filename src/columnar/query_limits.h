// What the query and group-by engines pay for their work, and the bound on
// the memory a query's intermediates may take.
//
// Steps: every op charges the running call (core/work_meter.h) as each pass
// or chunk begins, on the thread that does it; the weights below are per
// unit of each pass, measured on each op's worst shape so that a query that
// spends the budget has used about the yardstick's CPU.
//
// Memory: before an op builds an intermediate (a permutation, a join's
// output, group tables, a window's columns, a parsed table) it estimates its
// bytes and refuses past the request's bound, before anything is taken.
// Outside a request (unit tests, tools) nothing is bounded.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/work_meter.h"

namespace vorn::columnar {

// Weights of one unit of each pass, in steps.
inline constexpr uint64_t kCellParseWork = 48;                // a cell split from its row's text and read
inline constexpr uint64_t kTextByteWork = 2 * guard::kOp;     // a byte of row text walked
inline constexpr uint64_t kCellCopyWork = 4 * guard::kOp;     // a cell gathered or written with its flag
inline constexpr uint64_t kExprRowWork = 2 * guard::kOp;      // one expression node over one row
inline constexpr uint64_t kSortRowWork = 24 * guard::kOp;     // a row scattered by one radix pass of a key
inline constexpr uint64_t kCompareWork = 4 * guard::kOp;      // a comparison sort's step (per row x log n)
inline constexpr uint64_t kHashRowWork = guard::kFormula;     // a hash probe or insert of one row in cache
inline constexpr uint64_t kProbeWork = guard::kScattered + 128;  // a join's insert or probe of one row, out of cache
inline constexpr uint64_t kFrameRowWork = 7 * guard::kOp;     // a row added to a window frame (a division)
inline constexpr uint64_t kGroupCellWork = 4 * guard::kOp;    // a row's value into a group's state
inline constexpr uint64_t kMedianRowWork = guard::kFormula;   // a row through the order-statistics pass

// The memory bound of a query: a request below 1 MB may build 3/4 GiB of
// intermediates, a larger one 1.5 GiB (the rest of the room is the
// request's own table and its reply).
inline constexpr int64_t kSmallRequestBytes = int64_t{1} << 20;
inline constexpr int64_t kQueryMemoryBound = int64_t{3} << 28;
inline constexpr int64_t kLargeQueryMemoryBound = int64_t{3} << 29;

namespace detail {
inline thread_local int64_t t_query_memory_bound = 0;  // 0: none
inline thread_local uint64_t t_query_held_bytes = 0;   // what the running op's input holds
}

// The bound for the request being answered on this thread, for its life.
class QueryMemoryScope {
 public:
  explicit QueryMemoryScope(int64_t request_bytes) : saved_(detail::t_query_memory_bound) {
    detail::t_query_memory_bound = request_bytes < kSmallRequestBytes ? kQueryMemoryBound : kLargeQueryMemoryBound;
    detail::t_query_held_bytes = 0;
  }
  ~QueryMemoryScope() {
    detail::t_query_memory_bound = saved_;
    detail::t_query_held_bytes = 0;
  }
  QueryMemoryScope(const QueryMemoryScope&) = delete;
  QueryMemoryScope& operator=(const QueryMemoryScope&) = delete;

 private:
  int64_t saved_;
};

inline int64_t query_memory_bound() { return detail::t_query_memory_bound; }
// The bytes the query already holds beside the intermediates of the op
// about to run (its input, where the request built it).
inline void set_query_held_bytes(uint64_t bytes) { detail::t_query_held_bytes = bytes; }

// Bytes of n values of `each` bytes, saturating.
inline uint64_t bytes_of(int64_t n, uint64_t each) { return n <= 0 ? 0 : guard::saturating_product(uint64_t(n), each); }

// Refuses an intermediate of `bytes` that with what the query holds would
// pass the bound (the op's failure).
inline void check_intermediate(uint64_t bytes) {
  const int64_t bound = detail::t_query_memory_bound;
  const uint64_t held = detail::t_query_held_bytes;
  if (bound <= 0 || guard::saturating_sum(bytes, held) <= static_cast<uint64_t>(bound)) return;
  throw std::runtime_error("intermediate of " + std::to_string(bytes) + " bytes" +
                           (held != 0 ? " beside the " + std::to_string(held) + " bytes the query holds" : "") +
                           " exceeds the query memory bound of " + std::to_string(bound) + " bytes");
}

// Bytes of names copied or compared: eight to a step.
inline uint64_t name_bytes_work(uint64_t bytes) { return bytes / 8 + 1; }

// An op's copy of the column names it passes on (a name may be long): an
// allocation and the bytes of each.
inline void charge_names(const std::vector<std::string>& names) {
  uint64_t bytes = 0;
  for (const std::string& n : names) bytes += n.size();
  guard::charge(name_bytes_work(bytes) + names.size() * guard::kFormula);
}

// Bytes of a column of n rows as the ops build it: values and validity.
inline uint64_t column_bytes(int64_t n) { return bytes_of(n, 8) + bytes_of((n + 7) / 8, 1); }

}  // namespace vorn::columnar
