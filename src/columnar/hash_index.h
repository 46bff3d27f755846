// Open-addressing hash index from Float64 keys (or rows of keys) to group ids.
//
// Keys are normalised before hashing and comparing: every NaN is one key and
// -0.0 equals +0.0; other values compare bit for bit. The hash is FNV-1a 64
// over the normalised bits, least significant byte first. Capacity is a power
// of two, probing is linear, and an insertion that leaves count > 0.7 x
// capacity doubles the capacity, so probing always meets an empty slot.
// Nothing is ever deleted. Lookups write nothing: a finished index may be
// probed from many threads at once.
#pragma once
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vorn::columnar {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr uint64_t kNaNBits = 0x7ff8000000000000ull;

inline uint64_t normalise_key(double x) {
  uint64_t b = std::bit_cast<uint64_t>(x);
  uint64_t mag = b & 0x7fffffffffffffffull;
  if (mag == 0) return 0;
  if (mag > 0x7ff0000000000000ull) return kNaNBits;
  return b;
}
inline uint64_t fnv1a_fold(uint64_t h, uint64_t k) {
  for (int i = 0; i < 8; ++i) {
    h ^= (k >> (8 * i)) & 0xffu;
    h *= kFnvPrime;
  }
  return h;
}
inline uint64_t key_hash(uint64_t normalised) { return fnv1a_fold(kFnvOffset, normalised); }
inline bool is_nan_bits(double x) { return (std::bit_cast<uint64_t>(x) & 0x7fffffffffffffffull) > 0x7ff0000000000000ull; }

// Single-key form.
struct HashSlot {
  uint64_t key = 0;
  int64_t id = -1;
};
struct HashIndex {
  std::vector<HashSlot> slots;
  int64_t mask = 0;
  int64_t count = 0;
};

HashIndex hash_index_single(int64_t capacity);  // capacity: a power of two
// The slots of a power-of-two table, `least` at least, that holds n keys
// within its load of 0.7.
inline int64_t table_slots(int64_t n, int64_t least = 64) {
  int64_t c = least;
  while (c < (int64_t{1} << 40) && static_cast<double>(c) * 0.7 < static_cast<double>(n)) c *= 2;
  return c;
}
// The groups (or keys) one of 16 hash partitions holding `entries` of the
// `rows` hashed rows may hold, of `groups` expected: a 16th of them, or its
// share of the rows where that is more (a group's rows all hash alike, and
// the hash's top bits spread some keys unevenly), taken at four deviations
// past the mean, at most its entries.
inline int64_t partition_share(int64_t groups, int64_t entries, int64_t rows) {
  if (groups <= 0 || entries <= 0) return 0;
  const double by_rows = static_cast<double>(groups) * static_cast<double>(entries) /
                         static_cast<double>(std::max(rows, entries));
  const double mean = std::max(static_cast<double>(groups) / 16, by_rows);
  return std::min(entries, static_cast<int64_t>(std::ceil(mean + 4 * std::sqrt(mean))) + 16);
}
int64_t hash_probe_slot(const HashIndex& index, uint64_t k, uint64_t h);
int64_t hash_lookup(const HashIndex& index, double x);
int64_t hash_lookup_hashed(const HashIndex& index, uint64_t k, uint64_t h);
int64_t hash_insert_or_find(HashIndex& index, double x, int64_t new_id);
int64_t hash_insert_or_find_hashed(HashIndex& index, uint64_t k, uint64_t h, int64_t new_id);
void hash_index_grow(HashIndex& index);

// Multi-key form: group g's keys are key_store[g*width .. g*width+width-1], as
// given; ids must be handed out 0, 1, 2, ... in insertion order.
struct MultiKeyIndex {
  std::vector<int64_t> slots;
  std::vector<uint64_t> slot_hash;
  int64_t width = 1;
  std::vector<double> key_store;
  int64_t mask = 0;
  int64_t count = 0;
};

MultiKeyIndex hash_index_new(int64_t width, int64_t requested_capacity);
// Values past n_values read as 0.0.
uint64_t row_key_hash(const double* values, int64_t n_values, int64_t width);
int64_t multikey_insert_or_find(MultiKeyIndex& index, const double* row, int64_t n_values, uint64_t h, int64_t new_id);

}  // namespace vorn::columnar
