// Module persistence: a key-value store from Int keys to Float64 values that
// lives only in the request and the reply. Nothing is kept between calls and
// no file is touched: the store comes in as a KVStore record, kv_put,
// kv_delete and kv_clear hand the new store back as changed argument 0, and
// snapshot / restore turn it into [key, value] pairs and back.
//
// Entry i is (keys[i], values[i]) for i < size. Lookups visit positions 0 ..
// size - 1 in order and ignore list elements behind them; a negative size,
// or a size past the end of either list, fails the call. kv_put and
// kv_delete change only a consistent store (both lists exactly size long), so
// an entry is never appended out of sight. A failed call carries no store.
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/rtmath.h"

namespace vorn::lib::persistence {

struct KVStore {
  std::vector<int64_t> keys;
  std::vector<double> values;
  int64_t size = 0;
};
VORN_RECORD(KVStore, keys, values, size)

namespace {

constexpr std::size_t kAbsent = SIZE_MAX;

// Positions a lookup visits: size, which both lists must hold.
std::size_t visited(const KVStore& s) {
  argument_checks::require_count("store size", s.size);
  const auto n = static_cast<std::size_t>(s.size);
  if (n > s.keys.size()) fail("store size beyond its keys");
  if (n > s.values.size()) fail("store size beyond its values");
  return n;
}

// First position holding key among the visited ones, or kAbsent.
std::size_t find(const KVStore& s, int64_t key) {
  const std::size_t n = visited(s);
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= s.keys.size()) fail("store size beyond its keys");
    if (s.keys[i] == key) return i;
  }
  return kAbsent;
}

double value_at(const KVStore& s, std::size_t i) {
  if (i >= s.values.size()) fail("store size beyond its values");
  return s.values[i];
}

void require_consistent(const KVStore& s) {
  argument_checks::require_count("store.size", s.size);
  const auto n = static_cast<uint64_t>(s.size);
  if (s.keys.size() != n) {
    fail("store.keys has " + num::format_int(static_cast<int64_t>(s.keys.size())) + " keys, not store.size = " +
         num::format_int(s.size));
  }
  if (s.values.size() != n) {
    fail("store.values has " + num::format_int(static_cast<int64_t>(s.values.size())) + " values, not store.size = " +
         num::format_int(s.size));
  }
}

// The least text of a store of n entries: its keys, values and size.
uint64_t least_store_text(uint64_t n) {
  return guard::least_record_text(7, 3,
                                  guard::saturating_sum(guard::least_list_text(n, guard::kLeastIntText),
                                                        guard::least_list_text(n, guard::kLeastFloatText) +
                                                            guard::kLeastIntText));
}

// A call that hands back a store of n entries changed, after a result of
// four bytes at least ("null", "true"): that result, then
// ,"mutated_args":{"0":<store>}.
void check_changed_store_reply(uint64_t n) {
  guard::check_result_text(guard::saturating_sum(least_store_text(n), 4 + 16 + 5 + 1));
}

}  // namespace

// A new, empty key-value store (Int keys to Float64 values). The store lives only in requests and
// replies: the functions that change it hand it back as changed argument 0.
// Returns: a KVStore with empty keys and values and size 0.
KVStore kv_create() { return {}; }

// Sets key to value in the store, handed back as changed argument 0: an existing key's value is
// replaced in place, a new key is appended at the end. The store must be consistent (keys and
// values both exactly size long) or the call fails with the generic failure; so does a store too
// large for one reply.
// Returns: null; the new store comes back as changed argument 0.
void kv_put(KVStore& store, int64_t key, double value) {
  require_consistent(store);
  const std::size_t i = find(store, key);
  if (i != kAbsent) {
    store.values[i] = value;
    return;
  }
  check_changed_store_reply(store.keys.size() + 1);
  store.keys.push_back(key);
  store.values.push_back(value);
  store.size += 1;
}

// Looks a key up among the store's first size entries, in order (the first match wins). A negative
// size or one past the end of the lists fails the call with the generic failure, and so does an
// absent key: any
// stand-in value could be a stored one (`persistence.kv_contains` tests for a key).
// Returns: the key's value.
double kv_get(const KVStore& store, int64_t key) {
  const std::size_t i = find(store, key);
  if (i == kAbsent) {
    fail("key " + std::to_string(key) + " is absent from the first store.size = " + num::format_int(store.size) +
         " of store.keys");
  }
  return value_at(store, i);
}

// Removes a key from the store, handed back as changed argument 0; the last entry moves into the
// freed position (so the order changes). The store must be consistent (keys and values both exactly
// size long) or the call fails with the generic failure.
// Returns: true when the key was present and removed, false when it was absent (the store
// unchanged).
bool kv_delete(KVStore& store, int64_t key) {
  require_consistent(store);
  // One entry fewer when the key is found.
  check_changed_store_reply(store.keys.empty() ? 0 : store.keys.size() - 1);
  const std::size_t i = find(store, key);
  if (i == kAbsent) return false;
  const std::size_t last = store.keys.size() - 1;
  if (i != last) {
    store.keys[i] = store.keys[last];
    store.values[i] = store.values[last];
  }
  store.keys.pop_back();
  store.values.pop_back();
  store.size -= 1;
  return true;
}

// Tests whether a key is among the store's first size entries. A negative size or one past the end
// of the keys or the values fails the call with the generic failure.
// Returns: true when the key is present.
bool kv_contains(const KVStore& store, int64_t key) { return find(store, key) != kAbsent; }

// The store's size field. A negative size or one past the end of the keys or the values fails the
// call with the generic failure.
// Returns: the number of entries.
int64_t kv_size(const KVStore& store) {
  visited(store);
  return store.size;
}

// The keys of the store's first size entries; a negative size or one past the end of the keys or
// the values fails the call with the generic failure.
// Returns: the keys in storage order.
std::vector<int64_t> kv_keys(const KVStore& store) {
  const std::size_t n = visited(store);
  if (n > store.keys.size()) fail("store size beyond its keys");
  guard::check_result_ints(n);
  return {store.keys.begin(), store.keys.begin() + static_cast<std::ptrdiff_t>(n)};
}

// The values of the store's first size entries; a negative size or one past the end of the keys or
// the values fails the call with the generic failure.
// Returns: the values in storage order, matching `persistence.kv_keys`.
std::vector<double> kv_values(const KVStore& store) {
  const std::size_t n = visited(store);
  if (n > store.values.size()) fail("store size beyond its values");
  guard::check_result_floats(n);
  return {store.values.begin(), store.values.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Empties the store, handed back as changed argument 0 as `persistence.kv_create` builds it.
// Returns: null; the emptied store comes back as changed argument 0.
void kv_clear(KVStore& store) { store = KVStore{}; }

// Turns the store's first size entries into [key, value] pairs, the key as a Float64; a negative
// size or one past the end of either list fails the call with the generic failure.
// Returns: one [key, value] pair per entry, in storage order.
std::vector<std::vector<double>> snapshot(const KVStore& store) {
  const std::size_t n = visited(store);
  if (n > store.keys.size() || n > store.values.size()) fail("store size beyond its lists");
  guard::check_result_text(guard::least_list_text(n, guard::least_list_text(2, guard::kLeastFloatText)));
  std::vector<std::vector<double>> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back({static_cast<double>(store.keys[i]), store.values[i]});
  return out;
}

// Builds a store from [key, value] pairs (as `persistence.snapshot` writes them): each key is the
// first element truncated toward zero to an Int, each value the second; extra elements are ignored
// and duplicate keys are kept as they are. A pair with fewer than two elements, or a store too
// large for one reply, fails the call with the generic failure.
// Returns: a KVStore holding the pairs in order, size their count.
KVStore restore(const std::vector<std::vector<double>>& pairs) {
  // Pairs too many for their least text alone are refused before a short
  // pair is looked for; the exact size once they are all whole.
  guard::check_result_at_least(pairs.size(), 6);
  for (const auto& p : pairs)
    if (p.size() < 2) fail("restore pair with fewer than two elements");
  guard::check_result_text(least_store_text(pairs.size()));
  KVStore s;
  s.keys.reserve(pairs.size());
  s.values.reserve(pairs.size());
  for (const auto& p : pairs) {
    s.keys.push_back(rt::to_int64_trunc(p[0]));
    s.values.push_back(p[1]);
  }
  s.size = static_cast<int64_t>(pairs.size());
  return s;
}

const Module& module() {
  static const Module m{"persistence", {
      fn("kv_create", &kv_create),
      fn("kv_put", &kv_put),
      fn("kv_get", &kv_get),
      fn("kv_delete", &kv_delete),
      fn("kv_contains", &kv_contains),
      fn("kv_size", &kv_size),
      fn("kv_keys", &kv_keys),
      fn("kv_values", &kv_values),
      fn("kv_clear", &kv_clear),
      fn("snapshot", &snapshot),
      fn("restore", &restore),
  }};
  return m;
}

}  // namespace vorn::lib::persistence
