// What the query and group-by engines pay for their work, and the bound on
// the memory a query may hold.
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
#include <algorithm>
#include <bit>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "columnar/columnar.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/scratch.h"
#include "core/work_meter.h"

namespace vorn::columnar {

// Weights of one unit of each pass, in steps.
inline constexpr uint64_t kCellParseWork = 48;                // a cell split from its row's text and read
inline constexpr uint64_t kTextByteWork = 2 * guard::kOp;     // a byte of row text walked
inline constexpr uint64_t kPlainCellWork = 28;               // a plain number or null read where it lies
inline constexpr uint64_t kExponentWork = guard::kElementary;  // more for a number with an exponent
inline constexpr uint64_t kCellCopyWork = 4 * guard::kOp;     // a cell gathered or written with its flag
inline constexpr uint64_t kExprRowWork = 2 * guard::kOp;      // one expression node over one row
inline constexpr uint64_t kSortRowWork = 24 * guard::kOp;     // a row scattered by one radix pass of a key
inline constexpr uint64_t kCompareWork = 4 * guard::kOp;      // a comparison sort's step (per row x log n)
inline constexpr uint64_t kHashRowWork = guard::kFormula;     // a hash probe or insert of one row in cache
// A piece's text merged into its column's dictionary: its range's map, then
// its copy into the dictionary, each out of cache (measured: ~250 ns a text
// of 5 to 60 bytes among 630,000, one core).
inline constexpr uint64_t kTextMergeWork = 2 * guard::kScattered;
// A join's index of `rows` rows: the work of one row through it, `in_cache`
// while its table stays in cache (up to 2^17 rows), `out_of_cache` from
// 2^22 rows on, between them by the doublings of its rows (measured on
// 10^4 to 10^7 rows, random keys and orders, 1 and 3 cores).
inline uint64_t index_row_work(int64_t rows, uint64_t in_cache, uint64_t out_of_cache) {
  // Quarters of a doubling past 2^17 rows, from the rows' two bits below their top one.
  const auto n = static_cast<uint64_t>(std::max<int64_t>(rows, 4));
  const int top = std::bit_width(n) - 1;
  const int64_t quarters = std::clamp<int64_t>(4 * (top - 17) + static_cast<int64_t>((n >> (top - 2)) & 3), 0, 20);
  return in_cache + (out_of_cache - in_cache) * static_cast<uint64_t>(quarters) / 20;
}
// A row inserted into a join's hash table, or probed there, of `rows` rows.
inline uint64_t hash_insert_work(int64_t rows) { return index_row_work(rows, 48, 280); }
inline uint64_t hash_probe_work(int64_t rows) { return index_row_work(rows, 40, 280); }
// A row probed there a block at a time, its block's rows hashed ahead and
// their first slots and heads fetched before they are read: the probes'
// reads out of cache overlap (measured on the inner and left joins of
// 10^6 and 10^7 sparse ids, 3 cores).
inline uint64_t hash_block_probe_work(int64_t rows) { return index_row_work(rows, 40, 160); }
// A row into a ranked index (a dense key's bit and its group's chain) of
// `rows` rows, and a key ranked there (its bits in cache).
inline uint64_t ranked_build_work(int64_t rows) { return index_row_work(rows, 32, 110); }
inline uint64_t ranked_probe_work(int64_t rows) { return index_row_work(rows, 8, 20); }
// Beside it, the head row of a ranked key's group read from their list,
// out of cache past 2^17 rows (measured: ~22 ns a left row with the rank
// on 10^6 dense ids, 3 cores).
inline uint64_t ranked_head_work(int64_t rows) { return index_row_work(rows, 0, 64); }
// A row of one side dealt to its radix partition, a pass: its key read and
// hashed, or its hash written to its partition's place (measured: 5 to 8 ns
// a row for both passes on 10^6 sparse ids, 3 cores).
inline constexpr uint64_t kRadixDealWork = 2 * guard::kFewOps;
// A right row into its radix partition's table of `rows` rows, which stays
// in cache: half a chained index's insert as its slot is found, the other
// half again where its key is there already and the row is linked to the
// key's chain (measured: 8 to 12 ns a row of distinct sparse ids, 16 ns a
// row where each key is on four rows, 10^6 rows, 3 cores).
inline uint64_t radix_insert_work(int64_t rows) { return hash_insert_work(rows) / 2; }
// A left row and each of its pairs written into the join's lists.
inline constexpr uint64_t kPairWork = 4 * guard::kFewOps;
// A joined cell beside its gather's copy: read through its pair out of
// order, into the column's fresh pages (measured: 3 to 15 ns a cell of
// 1.1 * 10^7 pairs, the most where the pages are new, 3 cores).
inline constexpr uint64_t kJoinedCellWork = 4 * kCellCopyWork;
// A joined cell not gathered: a left column's taken as a view of its
// buffer, or a column no later op reads (whose null count walks its rows
// and pays for them).
inline constexpr uint64_t kUngatheredCellWork = guard::kOp;
// A joined row's null looked up in a column not gathered, through its pair
// out of order.
inline constexpr uint64_t kNullLookupWork = 2 * guard::kFewOps;
inline constexpr uint64_t kFrameRowWork = 7 * guard::kOp;     // a row added to a window frame (a division)
// A row of a window's sorted order of `rows` rows visited as its passes
// walk the order (its cells read and its result written out of order):
// nothing more up to 2^20 rows, 40 steps more a doubling past them, to
// 2^24 (measured on 10^6 to 1.4 * 10^7 rows in random order, 3 cores).
inline uint64_t order_row_work(int64_t rows) {
  const auto n = static_cast<uint64_t>(std::max<int64_t>(rows, 4));
  const int top = std::bit_width(n) - 1;
  const int64_t quarters = std::clamp<int64_t>(4 * (top - 20) + static_cast<int64_t>((n >> (top - 2)) & 3), 0, 16);
  return 10 * static_cast<uint64_t>(quarters);
}
// Beside it, where the window's keys sort as one packed key (a sort whose
// steps are few): a row of its order visited by the function's pass from
// 2^18 rows on, its cells and result out of the nearest caches (measured on
// 1,000,000 rows by 1,000 keys, 3 cores).
inline uint64_t packed_order_row_work(int64_t rows) { return rows >= (int64_t{1} << 18) ? 30 : 0; }
inline constexpr uint64_t kGroupCellWork = 4 * guard::kOp;    // a row's value into a group's state
inline constexpr uint64_t kMedianRowWork = guard::kFormula;   // a row through the order-statistics pass

// The memory bound of a query: what it holds in all (the tables it builds,
// the batches its ops pass on, their intermediates, its request's text and
// its reply) stays within 1 GiB over what the worker held before the
// request, 2 GiB for a request of 1 MiB or more. The worker's datasets and
// the tables and values it keeps beside them were held before: a query
// counts only what it builds itself. A table is counted as it is built; an
// op's intermediates are estimates of their main buffers, so, beside what
// the query holds, they stay within 3/4 of the bound (the rest is the
// allocator's and the engines' own).
inline constexpr int64_t kSmallRequestBytes = int64_t{1} << 20;
inline constexpr int64_t kQueryMemoryBound = int64_t{1} << 30;
inline constexpr int64_t kLargeQueryMemoryBound = int64_t{1} << 31;

// The bound for the request answered under the running call, for its life:
// it rides on the call's meter, so the call's pool tasks check against the
// same. The request's text and a reply's room are held from the start.
class QueryMemoryScope {
 public:
  explicit QueryMemoryScope(int64_t request_bytes) : meter_(guard::current_call_meter()) {
    if (meter_ == nullptr) return;
    saved_ = meter_->memory;
    meter_->memory.bound = request_bytes < kSmallRequestBytes ? kQueryMemoryBound : kLargeQueryMemoryBound;
    meter_->memory.pass_bound = meter_->memory.bound / 4 * 3;
    meter_->memory.kept = guard::saturating_sum(static_cast<uint64_t>(std::max<int64_t>(request_bytes, 0)),
                                                guard::kMaxReplyBytes);
    meter_->memory.held = 0;
  }
  ~QueryMemoryScope() {
    if (meter_ != nullptr) meter_->memory = saved_;
  }
  QueryMemoryScope(const QueryMemoryScope&) = delete;
  QueryMemoryScope& operator=(const QueryMemoryScope&) = delete;

 private:
  guard::CallMeter* meter_;
  guard::MemoryBound saved_;
};

// The running request's bound (0 outside a query: nothing is bounded).
inline guard::MemoryBound query_memory() {
  const guard::CallMeter* m = guard::current_call_meter();
  return m != nullptr ? m->memory : guard::MemoryBound{};
}

// The part of the bound an op's estimated intermediates may take (0: none).
inline int64_t query_memory_bound() { return query_memory().pass_bound; }

// What the query's work holds beside the op about to run (its input where
// the request built it, the named tables it built).
inline void set_query_held_bytes(uint64_t bytes) {
  if (guard::CallMeter* m = guard::current_call_meter()) m->memory.held = bytes;
}

// Bytes of n values of `each` bytes, saturating.
inline uint64_t bytes_of(int64_t n, uint64_t each) { return n <= 0 ? 0 : guard::saturating_product(uint64_t(n), each); }

// What the query holds beside a new intermediate.
inline uint64_t held_total(const guard::MemoryBound& m) { return guard::saturating_sum(m.kept, m.held); }

// Whether `bytes` more fit the bound beside what the query holds.
inline bool within_bound(uint64_t bytes) {
  const guard::MemoryBound m = query_memory();
  return m.bound <= 0 || guard::saturating_sum(bytes, held_total(m)) <= static_cast<uint64_t>(m.bound);
}

// A refusal's tail: what the query holds beside the new bytes, and the bound.
inline std::string past_bound_text(const guard::MemoryBound& m) {
  return " beside the " + std::to_string(held_total(m)) +
         " bytes the query holds (its request and its reply's room included) exceeds the query memory bound of " +
         std::to_string(m.bound) + " bytes";
}

// Whether a table of `bytes` as built, held beside its ops' intermediates,
// leaves them room within the part of the bound they may take: one that
// does not is refused before it is read, since no op over it could run.
inline bool table_leaves_ops_room(uint64_t bytes) {
  const guard::MemoryBound m = query_memory();
  return m.bound <= 0 || guard::saturating_sum(bytes, m.held) <= static_cast<uint64_t>(m.pass_bound);
}

// Whether an op's intermediate of `bytes` fits: beside what its input
// holds, within the part of the bound an estimate may take, and with all
// the query holds, within the bound.
inline bool intermediate_fits(uint64_t bytes) {
  const guard::MemoryBound m = query_memory();
  return m.bound <= 0 || (guard::saturating_sum(bytes, m.held) <= static_cast<uint64_t>(m.pass_bound) &&
                          guard::saturating_sum(bytes, held_total(m)) <= static_cast<uint64_t>(m.bound));
}

namespace detail {
// The largest estimate checked since it was last taken, with what the query
// held beside it.
inline std::atomic<uint64_t> estimate_peak{0};
}  // namespace detail

// Notes an estimate of `bytes` beside what the query holds.
inline void note_estimate(uint64_t bytes) {
  const uint64_t v = guard::saturating_sum(bytes, query_memory().held);
  uint64_t seen = detail::estimate_peak.load(std::memory_order_relaxed);
  while (seen < v && !detail::estimate_peak.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
  }
}

// The largest estimate noted since the last take (0: none), and starts anew.
inline uint64_t take_estimate_peak() { return detail::estimate_peak.exchange(0, std::memory_order_relaxed); }

// Refuses an intermediate of `bytes` that does not fit (the op's failure).
inline void check_intermediate(uint64_t bytes) {
  note_estimate(bytes);
  if (intermediate_fits(bytes)) return;
  const guard::MemoryBound m = query_memory();
  if (guard::saturating_sum(bytes, m.held) > static_cast<uint64_t>(m.pass_bound))
    throw std::runtime_error("intermediate of " + std::to_string(bytes) + " bytes" +
                             (m.held != 0 ? " beside the " + std::to_string(m.held) + " bytes the query holds" : "") +
                             " exceeds the query memory bound of " + std::to_string(m.pass_bound) + " bytes");
  throw std::runtime_error("intermediate of " + std::to_string(bytes) + " bytes" + past_bound_text(m));
}

// Refuses an op's state of `bytes` whose estimate is its whole peak (every
// list and table it builds and what it passes on, as the group-by engines'
// is) when it does not fit the whole bound beside what the query holds.
inline void check_peak(uint64_t bytes) {
  note_estimate(bytes);
  if (within_bound(bytes)) return;
  throw std::runtime_error("intermediate of " + std::to_string(bytes) + " bytes" + past_bound_text(query_memory()));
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

// Bytes of `cols` gathered columns of `rows` rows (gather_columns).
inline uint64_t gathered_bytes(int64_t rows, int64_t cols) { return bytes_of(cols, column_bytes(rows)); }

}  // namespace vorn::columnar
