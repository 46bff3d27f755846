// Module bloom_counting: a counting Bloom filter over Int items, held by the
// caller as a CountingBloom record and passed back with every call. cb_add,
// cb_remove and cb_reset change their record and answer it as mutated
// argument "0".
//
// The record comes back from callers unchecked. Before any counter is read
// or written a call needs size >= 1, at least size counters and at least
// num_hashes seeds (at least one for cb_count_estimate); cb_reset needs size
// no larger than the counter list. Anything else is the generic failure,
// except the cases that touch no counter: num_hashes = 0 in cb_add,
// cb_remove and cb_contains, size = 0 in cb_reset. A negative size or
// num_hashes is no filter and is refused by every call.
//
// Hash arithmetic wraps as 64-bit two's complement (done in uint64_t); right
// shifts are arithmetic.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/intops.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::bloom_counting {

struct CountingBloom {
  std::vector<int64_t> counters;
  int64_t size = 0;
  int64_t num_hashes = 0;
  std::vector<int64_t> seeds;  // seed i: i * 2654435761 + 131, wrapping
};
VORN_RECORD(CountingBloom, counters, size, num_hashes, seeds)

namespace {

// cb_create allocates every counter and seed and answers them all.
constexpr uint64_t kMaxSize = uint64_t{1} << 24;
constexpr uint64_t kMaxHashes = uint64_t{1} << 16;
// cb_false_positive_rate multiplies out at most this many factors; beyond,
// the power comes from std::pow.
constexpr int64_t kMaxFactors = int64_t{1} << 20;

// A record's size and hash count are counts: never below 0.
void require_counts(const CountingBloom& b) {
  argument_checks::require_count("size", b.size);
  argument_checks::require_count("num_hashes", b.num_hashes);
}

// Counters at positions [0, size) are addressable.
void require_counters(const CountingBloom& b) {
  if (b.size < 1 || static_cast<uint64_t>(b.size) > b.counters.size()) fail("filter size outside its counters");
}

void require_seeds(const CountingBloom& b, int64_t needed) {
  if (needed > 0 && static_cast<uint64_t>(needed) > b.seeds.size()) fail("filter has fewer seeds than hashes");
}

// Checks the filter for the num_hashes positions an item maps to; false when
// there are none (num_hashes = 0), which touches nothing.
bool check_positions(const CountingBloom& b) {
  require_counts(b);
  if (b.num_hashes == 0) return false;
  require_counters(b);
  require_seeds(b, b.num_hashes);
  return true;
}

}  // namespace

// Hash of an Int item under one seed, reduced to a counter index: a multiply-xorshift mix of item ^
// seed (64-bit wrapping), its absolute value taken modulo size with floor semantics. A size below 1
// has no index and is refused.
// Returns: the counter index, in [0, size).
int64_t cb_hash(int64_t item, int64_t seed, int64_t size) {
  if (size < 1) fail("size must be at least 1, got " + num::format_int(size));
  int64_t x = intops::wrap_mul(item ^ seed, 1099511628211);
  x ^= x >> 16;
  x = intops::wrap_mul(x, 2246822507);
  x ^= x >> 13;
  return intops::floor_mod(intops::wrap_abs(x), size);
}

namespace {

// The counter index of an item under seed i (size >= 1, checked).
std::size_t slot(const CountingBloom& b, int64_t item, std::size_t i) {
  return static_cast<std::size_t>(cb_hash(item, b.seeds[i], b.size));
}

}  // namespace

// Creates an empty counting Bloom filter with size counters and num_hashes hash functions (seed i =
// i * 2654435761 + 131). A size or count of 0 gives an empty list; a negative one, or above 2^24
// counters or 2^16 hashes, is refused.
// Returns: a CountingBloom record: counters (size zeros), size, num_hashes and seeds (num_hashes
// seeds), to pass back to the other calls.
CountingBloom cb_create(int64_t size, int64_t num_hashes) {
  argument_checks::require_count("size", size);
  argument_checks::require_count("num_hashes", num_hashes);
  if ((size > 0 && static_cast<uint64_t>(size) > guard::work_budget(kMaxSize)) ||
      (num_hashes > 0 && static_cast<uint64_t>(num_hashes) > guard::work_budget(kMaxHashes)))
    fail("filter too large");
  CountingBloom b;
  b.size = size;
  b.num_hashes = num_hashes;
  b.counters.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0);
  for (int64_t i = 0; i < num_hashes; ++i) b.seeds.push_back(intops::wrap_add(intops::wrap_mul(i, 2654435761), 131));
  return b;
}

// Adds an Int item to the filter: increments the item's counter under each of the num_hashes seeds
// (`bloom_counting.cb_hash`). num_hashes of 0 does nothing, a negative one is refused; a size below
// 1, fewer counters than size or fewer seeds than hashes is refused.
// Returns: nothing; the updated filter comes back as mutated argument 0.
void cb_add(CountingBloom& b, int64_t item) {
  if (!check_positions(b)) return;
  for (std::size_t i = 0; i < static_cast<std::size_t>(b.num_hashes); ++i) {
    int64_t& c = b.counters[slot(b, item, i)];
    c = intops::wrap_add(c, 1);
  }
}

// Removes an Int item from the filter: decrements each of its num_hashes counters that is above 0
// (counters never go negative). num_hashes of 0 does nothing, a negative one is refused; an
// inconsistent record is refused as in `bloom_counting.cb_add`.
// Returns: nothing; the updated filter comes back as mutated argument 0.
void cb_remove(CountingBloom& b, int64_t item) {
  if (!check_positions(b)) return;
  for (std::size_t i = 0; i < static_cast<std::size_t>(b.num_hashes); ++i) {
    int64_t& c = b.counters[slot(b, item, i)];
    if (c > 0) --c;
  }
}

// Membership test: true when every one of the item's num_hashes counters is non-zero (false
// positives possible, no false negatives for items added and not removed). num_hashes of 0
// answers true; a negative one or an inconsistent record is refused.
// Returns: true when the item may be in the set, false when it certainly is not.
bool cb_contains(const CountingBloom& b, int64_t item) {
  if (!check_positions(b)) return true;
  for (std::size_t i = 0; i < static_cast<std::size_t>(b.num_hashes); ++i)
    if (b.counters[slot(b, item, i)] == 0) return false;
  return true;
}

// Estimated number of times an item was added: the smallest of its counters (at least the first
// seed's counter is read, even for num_hashes of 0 or 1). An inconsistent record, or a negative
// size or num_hashes, is refused.
// Returns: the estimate, an upper bound on the true count when nothing was removed by mistake.
//
// The first seed's counter is read whatever num_hashes is.
int64_t cb_count_estimate(const CountingBloom& b, int64_t item) {
  require_counts(b);
  require_counters(b);
  require_seeds(b, b.num_hashes > 1 ? b.num_hashes : 1);
  int64_t least = b.counters[slot(b, item, 0)];
  for (std::size_t i = 1; i < static_cast<std::size_t>(b.num_hashes > 1 ? b.num_hashes : 1); ++i) {
    const int64_t c = b.counters[slot(b, item, i)];
    if (c < least) least = c;
  }
  return least;
}

// Theoretical false-positive rate of a Bloom filter of m counters with k hashes after n insertions:
// (1 - e^(-k n / m))^k. A size or k of 0 answers 1.0; a negative size, k or n is refused (no
// filter, and a "rate" outside [0, 1]).
// Returns: the probability, in [0, 1].
//
// (1 - e^x)^k with x = (-k n) / m clamped, as k successive products. Once the product is 0 it stays
// 0, and a factor of 1 changes nothing, so the loop stops there.
double cb_false_positive_rate(int64_t size, int64_t num_hashes, int64_t num_items) {
  argument_checks::require_count("size", size);
  argument_checks::require_count("num_hashes", num_hashes);
  if (size <= 0 || num_hashes <= 0) return 1.0;
  argument_checks::require_count("num_items", num_items);
  const double x = (-static_cast<double>(num_hashes) * static_cast<double>(num_items)) / static_cast<double>(size);
  const double f = 1.0 - rt::exp_clamped_libm(x);
  if (num_hashes > kMaxFactors) return std::pow(f, static_cast<double>(num_hashes));
  double p = 1.0;
  for (int64_t i = 0; i < num_hashes; ++i) {
    if (f == 1.0 || std::isinf(p)) break;
    if (p == 0.0) {
      if (f < 0 && (num_hashes - i) % 2 == 1) p = -p;
      break;
    }
    p *= f;
  }
  return p;
}

// Optimal number of hash functions for m counters and n items, (m / n) ln 2 truncated, at least 1.
// No item answers 1; a negative size or num_items is refused.
// Returns: the number of hashes.
int64_t cb_optimal_hashes(int64_t size, int64_t num_items) {
  argument_checks::require_count("size", size);
  argument_checks::require_count("num_items", num_items);
  if (num_items < 1) return 1;
  const double t = (static_cast<double>(size) / static_cast<double>(num_items)) * 0.6931471805599453;
  const int64_t k = rt::to_int64_trunc(t);
  return k >= 2 ? k : 1;
}

// Sets every counter of the filter to 0, keeping its size, hashes and seeds. A size of 0 does
// nothing; a negative size or num_hashes, a size above the counter list or fewer seeds than hashes
// is refused.
// Returns: nothing; the cleared filter comes back as mutated argument 0.
void cb_reset(CountingBloom& b) {
  require_counts(b);
  require_seeds(b, b.num_hashes);
  if (b.size == 0) return;
  if (static_cast<uint64_t>(b.size) > b.counters.size()) fail("reset beyond the counters");
  for (std::size_t i = 0; i < static_cast<std::size_t>(b.size); ++i) b.counters[i] = 0;
}

const Module& module() {
  static const Module m{"bloom_counting",
                        {
                            fn("cb_create", &cb_create),
                            fn("cb_hash", &cb_hash),
                            fn("cb_add", &cb_add),
                            fn("cb_remove", &cb_remove),
                            fn("cb_contains", &cb_contains),
                            fn("cb_count_estimate", &cb_count_estimate),
                            fn("cb_false_positive_rate", &cb_false_positive_rate),
                            fn("cb_optimal_hashes", &cb_optimal_hashes),
                            fn("cb_reset", &cb_reset),
                        }};
  return m;
}

}  // namespace vorn::lib::bloom_counting
