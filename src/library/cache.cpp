// Module cache: a time-to-live cache of Float64 values under Int keys, held
// whole in the caller's TTLCache record and handed back changed.
//
// Invariants the functions keep (the record itself may arrive in any shape:
// over capacity, with repeated keys, any counters):
// - every lookup uses the first entry carrying the key;
// - an entry is live at `now` exactly when now < expires_at;
// - a put never adds a second entry for a key already present, and evicts
//   at most one entry, the one at position 0, and only from a non-empty list;
// - counters wrap as 64-bit integers;
// - a negative max_size names no capacity: creating or putting into such a
//   cache is refused (calls that do not read max_size take any).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"

namespace vorn::lib::cache {

struct TTLCacheEntry {
  int64_t key = 0;
  double value = 0;
  double expires_at = 0;
};
VORN_RECORD(TTLCacheEntry, key, value, expires_at)

struct TTLCache {
  std::vector<TTLCacheEntry> entries;
  int64_t max_size = 0;
  double default_ttl = 0;
  int64_t hits = 0;
  int64_t misses = 0;
};
VORN_RECORD(TTLCache, entries, max_size, default_ttl, hits, misses)

namespace {

TTLCacheEntry* find(std::vector<TTLCacheEntry>& entries, int64_t key) {
  for (TTLCacheEntry& e : entries)
    if (e.key == key) return &e;
  return nullptr;
}

const TTLCacheEntry* find(const std::vector<TTLCacheEntry>& entries, int64_t key) {
  for (const TTLCacheEntry& e : entries)
    if (e.key == key) return &e;
  return nullptr;
}

int64_t wrapping_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

constexpr double kMissValue = -999999.0;

}  // namespace

// Creates an empty time-to-live cache of Float64 values under Int keys, holding at most max_size
// entries, each living default_ttl time units from its put. A negative max_size is refused; the
// TTL is not checked.
// Returns: a TTLCache record: entries (empty), max_size, default_ttl, hits (0) and misses (0), to
// pass to the other calls.
TTLCache create_ttl_cache(int64_t max_size, double default_ttl) {
  argument_checks::require_count("max_size", max_size);
  return TTLCache{{}, max_size, default_ttl, 0, 0};
}

// Stores a value under a key at time now, expiring at now + default_ttl. An existing entry for the
// key is updated in place; otherwise, if the cache is full (size >= max_size), the oldest entry
// (position 0) is evicted first, whether live or not. A cache whose max_size is negative is
// refused.
// Returns: nothing; the updated cache comes back as mutated argument 0.
void cache_put(TTLCache& cache, int64_t key, double value, double now) {
  argument_checks::require_count("max_size", cache.max_size);
  const double expires_at = cache.default_ttl + now;
  if (TTLCacheEntry* e = find(cache.entries, key)) {
    e->value = value;
    e->expires_at = expires_at;
    return;
  }
  if (!cache.entries.empty() && static_cast<int64_t>(cache.entries.size()) >= cache.max_size)
    cache.entries.erase(cache.entries.begin());
  cache.entries.push_back({key, value, expires_at});
}

// Looks a key up at time now: a hit when its entry is live (now < expires_at), counted in hits;
// otherwise a miss, counted in misses. Expired entries are not removed.
// Returns: the stored value on a hit, -999999.0 on a miss; the cache with its updated counters
// comes back as mutated argument 0, and its misses counter (one up) is what says a miss, as
// `cache.cache_contains` does beforehand: the marker is kept because refusing a miss would lose
// the counted cache.
double cache_get(TTLCache& cache, int64_t key, double now) {
  const TTLCacheEntry* e = find(cache.entries, key);
  if (e && now < e->expires_at) {
    cache.hits = wrapping_add(cache.hits, 1);
    return e->value;
  }
  cache.misses = wrapping_add(cache.misses, 1);
  return kMissValue;
}

// Removes every entry expired at time now (now >= expires_at), keeping the others in order.
// Returns: the number of entries removed; the pruned cache comes back as mutated argument 0.
int64_t cache_evict_expired(TTLCache& cache, double now) {
  std::size_t kept = 0;
  for (const TTLCacheEntry& e : cache.entries)
    if (now < e.expires_at) cache.entries[kept++] = e;
  const std::size_t removed = cache.entries.size() - kept;
  cache.entries.resize(kept);
  return static_cast<int64_t>(removed);
}

// Number of entries held, live or expired.
// Returns: the entry count.
int64_t cache_size(const TTLCache& cache) { return static_cast<int64_t>(cache.entries.size()); }

// Hit rate of the cache's lookups: hits / (hits + misses). No lookups answer 0.0.
// Returns: the rate as a fraction.
double cache_hit_rate(const TTLCache& cache) {
  const int64_t total = wrapping_add(cache.hits, cache.misses);
  if (total == 0) return 0.0;
  return static_cast<double>(cache.hits) / static_cast<double>(total);
}

// Empties the cache and resets its hit and miss counters (capacity and TTL kept).
// Returns: nothing; the cleared cache comes back as mutated argument 0.
void cache_clear(TTLCache& cache) {
  cache.entries.clear();
  cache.hits = 0;
  cache.misses = 0;
}

// Whether a key has a live entry at time now (now < expires_at); the counters are not touched.
// Returns: true when a get would hit.
bool cache_contains(const TTLCache& cache, int64_t key, double now) {
  const TTLCacheEntry* e = find(cache.entries, key);
  return e && now < e->expires_at;
}

const Module& module() {
  static const Module m{"cache", {
      fn("create_ttl_cache", &create_ttl_cache),
      fn("cache_put", &cache_put),
      fn("cache_get", &cache_get),
      fn("cache_evict_expired", &cache_evict_expired),
      fn("cache_size", &cache_size),
      fn("cache_hit_rate", &cache_hit_rate),
      fn("cache_clear", &cache_clear),
      fn("cache_contains", &cache_contains),
  }};
  return m;
}

}  // namespace vorn::lib::cache
