/*
 * Maps doubles, or rows of doubles, to integer ids through two separate open-addressing tables. A
 * single-key call normalises the value, hashes it and probes for either its slot or the first
 * empty one; lookup and insert share that probe. The multi-key path takes a hash computed
 * beforehand by row_key_hash and compares whole rows only when hashes agree. In both tables an id
 * of -1 marks an empty slot, so it can't be handed out as a real id.
 */
#include "columnar/hash_index.h"

namespace vorn::columnar {
namespace {

bool over_load(int64_t count, std::size_t capacity) {
  // With 4 slots the limit is 2.8, so the third key triggers growth.
  return !(static_cast<double>(capacity) * 0.7 >= static_cast<double>(count));
}

}  // namespace

HashIndex hash_index_single(int64_t capacity) {
  HashIndex ix;
  ix.slots.assign(static_cast<std::size_t>(capacity), HashSlot{});
  ix.mask = capacity - 1;
  return ix;
}

int64_t hash_probe_slot(const HashIndex& ix, uint64_t k, uint64_t h) {
  int64_t i = static_cast<int64_t>(h & static_cast<uint64_t>(ix.mask));
  while (true) {
    const HashSlot& s = ix.slots[static_cast<std::size_t>(i)];
    if (s.id == -1 || s.key == k) return i;
    // The mask wraps the walk: with 8 slots, slot 7 is followed by (7 + 1) & 7 = 0.
    i = (i + 1) & ix.mask;
  }
}

int64_t hash_lookup_hashed(const HashIndex& ix, uint64_t k, uint64_t h) {
  // A missing key ends on an empty slot, whose id gives the caller -1.
  return ix.slots[static_cast<std::size_t>(hash_probe_slot(ix, k, h))].id;
}

int64_t hash_lookup(const HashIndex& ix, double x) {
  uint64_t k = normalise_key(x);
  return hash_lookup_hashed(ix, k, key_hash(k));
}

void hash_index_grow(HashIndex& ix) {
  std::vector<HashSlot> old = std::move(ix.slots);
  ix.slots.assign(old.size() * 2, HashSlot{});
  ix.mask = static_cast<int64_t>(ix.slots.size()) - 1;
  // Stored keys are already distinct, so reinsertion looks only for an empty slot and leaves count
  // unchanged.
  for (const HashSlot& s : old) {
    if (s.id == -1) continue;
    int64_t i = static_cast<int64_t>(key_hash(s.key) & static_cast<uint64_t>(ix.mask));
    while (ix.slots[static_cast<std::size_t>(i)].id != -1) i = (i + 1) & ix.mask;
    ix.slots[static_cast<std::size_t>(i)] = s;
  }
}

int64_t hash_insert_or_find_hashed(HashIndex& ix, uint64_t k, uint64_t h, int64_t new_id) {
  HashSlot& s = ix.slots[static_cast<std::size_t>(hash_probe_slot(ix, k, h))];
  if (s.id != -1) return s.id;
  s.id = new_id;
  s.key = k;
  ++ix.count;
  if (over_load(ix.count, ix.slots.size())) hash_index_grow(ix);
  // Growth replaces the slot vector and leaves s dangling, so the id comes from the argument.
  return new_id;
}

int64_t hash_insert_or_find(HashIndex& ix, double x, int64_t new_id) {
  uint64_t k = normalise_key(x);
  return hash_insert_or_find_hashed(ix, k, key_hash(k), new_id);
}

MultiKeyIndex hash_index_new(int64_t width, int64_t requested) {
  MultiKeyIndex ix;
  // Rounds up to a power of two, as the mask needs: 5 gives 8, and anything below 4 gives 4.
  int64_t want = requested > 4 ? requested : 4;
  int64_t c = 1;
  while (c < want) c *= 2;
  ix.slots.assign(static_cast<std::size_t>(c), -1);
  ix.slot_hash.assign(static_cast<std::size_t>(c), 0);
  ix.width = width < 2 ? 1 : width;
  ix.mask = c - 1;
  return ix;
}

uint64_t row_key_hash(const double* values, int64_t n_values, int64_t width) {
  uint64_t h = kFnvOffset;
  for (int64_t k = 0; k < width; ++k) h = fnv1a_fold(h, normalise_key(k < n_values ? values[k] : 0.0));
  return h;
}

// h must be row_key_hash of this row at the index's width, or equal rows may be stored twice.
int64_t multikey_insert_or_find(MultiKeyIndex& ix, const double* row, int64_t n_values, uint64_t h, int64_t new_id) {
  int64_t i = static_cast<int64_t>(h & static_cast<uint64_t>(ix.mask));
  const int64_t w = ix.width;
  while (ix.slots[static_cast<std::size_t>(i)] != -1) {
    int64_t g = ix.slots[static_cast<std::size_t>(i)];
    if (ix.slot_hash[static_cast<std::size_t>(i)] == h) {
      const double* stored = ix.key_store.data() + g * w;
      bool equal = true;
      for (int64_t k = 0; k < w && equal; ++k)
        equal = normalise_key(stored[k]) == normalise_key(k < n_values ? row[k] : 0.0);
      if (equal) return g;
    }
    i = (i + 1) & ix.mask;
  }
  ix.slots[static_cast<std::size_t>(i)] = new_id;
  ix.slot_hash[static_cast<std::size_t>(i)] = h;
  // The row lands at count * width, so new_id must equal the count before insertion: at width 2,
  // id 3 owns entries 6 and 7.
  for (int64_t k = 0; k < w; ++k) ix.key_store.push_back(k < n_values ? row[k] : 0.0);
  ++ix.count;
  if (over_load(ix.count, ix.slots.size())) {
    std::vector<int64_t> old_slots = std::move(ix.slots);
    std::vector<uint64_t> old_hash = std::move(ix.slot_hash);
    std::size_t cap = old_slots.size() * 2;
    ix.slots.assign(cap, -1);
    ix.slot_hash.assign(cap, 0);
    ix.mask = static_cast<int64_t>(cap) - 1;
    for (std::size_t s = 0; s < old_slots.size(); ++s) {
      if (old_slots[s] == -1) continue;
      // The saved full hash gives the new position without rereading key_store.
      int64_t j = static_cast<int64_t>(old_hash[s] & static_cast<uint64_t>(ix.mask));
      while (ix.slots[static_cast<std::size_t>(j)] != -1) j = (j + 1) & ix.mask;
      ix.slots[static_cast<std::size_t>(j)] = old_slots[s];
      ix.slot_hash[static_cast<std::size_t>(j)] = old_hash[s];
    }
  }
  return new_id;
}

}  // namespace vorn::columnar
