#include "query/window.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <cmath>
#include <type_traits>

#include "columnar/hash_index.h"
#include "columnar/query_limits.h"
#include "core/parallel.h"
#include "query/kernels.h"

namespace vorn::query {

using columnar::kFrameRowWork;
using columnar::kHashRowWork;
using columnar::MultiKeyIndex;
using columnar::column_from_values;
using columnar::empty_column;
using columnar::hash_index_new;
using columnar::normalise_key;
using columnar::row_key_hash;

namespace {
const Column& view(const Batch& b, int64_t pos) {
  static const Column empty = empty_column();
  if (pos < 0 || pos >= static_cast<int64_t>(b.columns.size())) return empty;
  return b.columns[pos];
}
}  // namespace

namespace {
// Charges a pass over rows of the given work each.
void charge_rows(int64_t rows, uint64_t each) { guard::charge(static_cast<uint64_t>(std::max<int64_t>(rows, 0)), each); }
struct Out {
  std::vector<double> v;
  std::vector<uint8_t> ok;
  explicit Out(int64_t n) : v(static_cast<std::size_t>(std::max<int64_t>(n, 0)), 0.0), ok(v.size(), 0) {}
  void set(int64_t r, double x) {
    if (r >= 0 && r < static_cast<int64_t>(v.size())) v[r] = x, ok[r] = 1;
  }
  Column done() { return column_from_values(std::move(v), ok); }
};

constexpr int64_t kRowsPerTask = 65536;

int64_t task_count(const WindowPartitions& wp) {
  const auto n = static_cast<int64_t>(wp.order.size());
  return std::clamp<int64_t>(n / kRowsPerTask, 1, std::max(parallel::physical_cores(), 1));
}

// Runs body(p) for every partition, the partitions dealt to the tasks by
// where they start in the order; each partition writes only its own rows,
// so the column is the one a serial pass writes.
template <class F>
void each_partition(const WindowPartitions& wp, const F& body) {
  const int64_t W = task_count(wp), P = static_cast<int64_t>(wp.starts.size());
  const auto n = static_cast<int64_t>(wp.order.size());
  if (W == 1 || P == 1) {
    for (int64_t p = 0; p < P; ++p) body(p);
    return;
  }
  parallel::parallel_for(W, [&](int64_t t) {
    const parallel::Range rg = parallel::chunk_range(t, n, W);
    auto p = std::lower_bound(wp.starts.begin(), wp.starts.end(), rg.begin) - wp.starts.begin();
    for (; p < P && wp.starts[p] < rg.end; ++p) body(p);
  });
}

// Runs body(p, from, to) over positions [from, to) of partition p, for every
// position of the order, split among the tasks where a row's value does not
// depend on the rows before it in its partition.
template <class F>
void each_piece(const WindowPartitions& wp, const F& body) {
  const int64_t W = task_count(wp), P = static_cast<int64_t>(wp.starts.size());
  const auto n = static_cast<int64_t>(wp.order.size());
  auto run = [&](int64_t begin, int64_t end) {
    if (begin >= end) return;
    int64_t p = (std::upper_bound(wp.starts.begin(), wp.starts.end(), begin) - wp.starts.begin()) - 1;
    for (; p < P && wp.starts[p] < end; ++p) {
      const int64_t from = std::max<int64_t>(begin - wp.starts[p], 0);
      const int64_t to = std::min<int64_t>(end - wp.starts[p], wp.sizes[p]);
      if (from < to) body(p, from, to);
    }
  };
  if (W == 1) return run(0, n);
  parallel::parallel_for(W, [&](int64_t t) {
    const parallel::Range rg = parallel::chunk_range(t, n, W);
    run(rg.begin, rg.end);
  });
}
}  // namespace

namespace {
// A key column of whole numbers: a row's slot among the key's values, its
// nulls before or after them, in `bits` bits from bit `shift` of a packed key.
struct PackedKey {
  const Column* c = nullptr;
  double lo = 0, hi = 0;
  bool desc = false, nulls = false;
  uint64_t null_slot = 0, base = 0;  // a null's slot; the first value's
  int bits = 0, shift = 0;
};

constexpr int kPackedBits = 52;  // a packed key is the mantissa of a double in [1, 2)

// The key's span when every valid row holds a whole number within 2^52 of
// zero, found in parallel; false for any other.
bool whole_key(const Column& c, int64_t n, bool desc, bool nulls_last, PackedKey& k) {
  const double* d = column_data(c);
  const int64_t W = std::clamp<int64_t>(n / 65536, 1, std::max(parallel::physical_cores(), 1));
  std::vector<double> lo(static_cast<std::size_t>(W), 0), hi(static_cast<std::size_t>(W), 0);
  std::vector<uint8_t> bad(static_cast<std::size_t>(W), 0), any(static_cast<std::size_t>(W), 0),
      nulls(static_cast<std::size_t>(W), 0);
  parallel::parallel_for(W, [&](int64_t t) {
    const parallel::Range rg = parallel::chunk_range(t, n, W);
    guard::charge(static_cast<uint64_t>(rg.end - rg.begin), 2 * guard::kOp);
    constexpr double kMost = 4503599627370496.0;  // 2^52
    double a = 0, z = 0;
    bool seen = false, null = false;
    for (int64_t r = rg.begin; r < rg.end; ++r) {
      if (!row_valid(c, r)) {
        null = true;
        continue;
      }
      const double x = d[r];
      if (!(x >= -kMost && x <= kMost) || x != std::trunc(x)) {
        bad[t] = 1;
        return;
      }
      a = seen ? std::min(a, x) : x;
      z = seen ? std::max(z, x) : x;
      seen = true;
    }
    lo[t] = a, hi[t] = z, any[t] = seen, nulls[t] = null;
  });
  k = PackedKey{};
  k.c = &c;
  k.desc = desc;
  bool seen = false;
  for (int64_t t = 0; t < W; ++t) {
    if (bad[t]) return false;
    k.nulls = k.nulls || nulls[t];
    if (!any[t]) continue;
    k.lo = seen ? std::min(k.lo, lo[t]) : lo[t];
    k.hi = seen ? std::max(k.hi, hi[t]) : hi[t];
    seen = true;
  }
  const uint64_t values = seen ? static_cast<uint64_t>(k.hi - k.lo) + 1 : 0;
  k.null_slot = nulls_last ? values : 0;
  k.base = k.nulls && !nulls_last ? 1 : 0;
  const uint64_t slots = values + (k.nulls ? 1 : 0);
  k.bits = slots > 1 ? std::bit_width(slots - 1) : 0;
  return true;
}

// Where every key is a column of whole numbers and their slots fit one
// packed key: each row's packed key, the first key in its highest bits, as
// the mantissa of a double in [1, 2) (its bits order as the double does),
// so that one stable sort of it is the stable sort by every key in turn.
bool packed_order(const Batch& b, const std::vector<int64_t>& keys, const std::vector<uint8_t>& flags,
                  bool nulls_last, std::vector<PackedKey>& packed, Column& out) {
  const int64_t n = b.n_rows;
  if (n < 2 || keys.empty()) return false;
  packed.assign(keys.size(), PackedKey{});
  int bits = 0;
  for (std::size_t j = 0; j < keys.size(); ++j) {
    const Column& c = view(b, keys[j]);
    if (c.length < n || !whole_key(c, n, flags[j] != 0, nulls_last, packed[j])) return false;
    bits += packed[j].bits;
    if (bits > kPackedBits) return false;
  }
  int shift = 0;
  for (std::size_t j = keys.size(); j-- > 0;) packed[j].shift = shift, shift += packed[j].bits;
  std::vector<double> v(static_cast<std::size_t>(n));
  const int64_t W = std::clamp<int64_t>(n / 65536, 1, std::max(parallel::physical_cores(), 1));
  parallel::parallel_for(W, [&](int64_t t) {
    const parallel::Range rg = parallel::chunk_range(t, n, W);
    guard::charge(static_cast<uint64_t>(rg.end - rg.begin), static_cast<uint64_t>(packed.size()) * 3 * guard::kOp);
    constexpr uint64_t kOne = 0x3FF0000000000000ull;  // 1.0
    for (int64_t r = rg.begin; r < rg.end; ++r) {
      uint64_t key = 0;
      for (const PackedKey& k : packed) {
        uint64_t slot = k.null_slot;
        if (row_valid(*k.c, r)) {
          const double x = column_data(*k.c)[r];
          slot = static_cast<uint64_t>(k.desc ? k.hi - x : x - k.lo) + k.base;
        }
        key |= slot << k.shift;
      }
      v[static_cast<std::size_t>(r)] = std::bit_cast<double>(kOne | key);
    }
  });
  out = Column{};
  out.length = n;
  out.validity.assign(static_cast<std::size_t>((n + 7) / 8), 0xFF);
  out.buffer = std::make_shared<const std::vector<double>>(std::move(v));
  return true;
}

// A partition of this many rows or more is sorted by the radix sort; a
// smaller one by its keys beside its rows: each row's key read out of
// cache, then the sort's compares and moves in cache, per row and doubling
// (measured on 1,000 partitions of 1,000 rows, 3 cores).
constexpr int64_t kPartitionRadixRows = 4096;
constexpr uint64_t kKeyedReadWork = 5 * guard::kFewOps;
constexpr uint64_t kKeyedCompareWork = 2 * guard::kFewOps;

// The partition keys' slots of a packed key, from bit `shift` on.
uint64_t packed_part(double key, int shift) {
  return (std::bit_cast<uint64_t>(key) & 0x000FFFFFFFFFFFFFull) >> shift;
}

// Where the partition keys span few slots (`bits` bits from bit `shift`):
// the rows dealt to their partitions by slot in row order, then each
// partition sorted by the rest of its packed key, the partitions in
// parallel; false where they span more, or where the tasks' largest
// partitions together would hold more than the sort of the whole order.
bool bucketed_order(const Column& key, int shift, int bits, WindowPartitions& wp) {
  const int64_t n = key.length;
  if (bits > 20 || (int64_t{1} << bits) > n) return false;
  const double* d = column_data(key);
  std::vector<int64_t> count(std::size_t{1} << bits, 0);
  guard::charge(static_cast<uint64_t>(n), 2 * guard::kOp);
  for (int64_t r = 0; r < n; ++r) ++count[packed_part(d[r], shift)];
  const int64_t W = std::clamp<int64_t>(n / kRowsPerTask, 1, std::max(parallel::physical_cores(), 1));
  if (*std::max_element(count.begin(), count.end()) > n / (2 * W)) return false;
  std::vector<int64_t> at(count.size(), 0);
  int64_t total = 0;
  for (std::size_t s = 0; s < count.size(); ++s) {
    at[s] = total;
    if (count[s] > 0) wp.starts.push_back(total), wp.sizes.push_back(count[s]), total += count[s];
  }
  wp.order.resize(static_cast<std::size_t>(n));
  guard::charge(static_cast<uint64_t>(n), columnar::kCellCopyWork);
  for (int64_t r = 0; r < n; ++r) wp.order[static_cast<std::size_t>(at[packed_part(d[r], shift)]++)] = r;
  each_partition(wp, [&](int64_t p) {
    const int64_t size = wp.sizes[p];
    if (size < 2) return;
    int64_t* rows = wp.order.data() + wp.starts[p];
    if (size >= kPartitionRadixRows) {
      charge_rows(2 * size, guard::kOp);
      std::vector<int64_t> part(rows, rows + size);
      sort_rows_by_column(part, key, false, true);
      std::copy(part.begin(), part.end(), rows);
      return;
    }
    // Few rows: their keys beside them, sorted in cache by key then row
    // (the rows are in row order: the stable order).
    charge_rows(size, kKeyedReadWork + static_cast<uint64_t>(std::bit_width(static_cast<uint64_t>(size))) *
                                           kKeyedCompareWork);
    std::vector<std::pair<uint64_t, int64_t>> keyed(static_cast<std::size_t>(size));
    for (int64_t i = 0; i < size; ++i) keyed[static_cast<std::size_t>(i)] = {std::bit_cast<uint64_t>(d[rows[i]]), rows[i]};
    std::sort(keyed.begin(), keyed.end());
    for (int64_t i = 0; i < size; ++i) rows[i] = keyed[static_cast<std::size_t>(i)].second;
  });
  return true;
}

// The partitions of the packed order, found by walking it: runs of one
// value of the partition keys' bits.
void packed_partitions(const Column& key, int shift, WindowPartitions& wp) {
  const auto n = static_cast<int64_t>(wp.order.size());
  const double* d = column_data(key);
  const auto part = [&](int64_t r) { return packed_part(d[r], shift); };
  guard::charge(static_cast<uint64_t>(n), columnar::order_row_work(n) / 4 + 2 * guard::kOp);
  uint64_t prev = 0;
  for (int64_t i = 0; i < n; ++i) {
    const uint64_t p = part(wp.order[i]);
    if (i == 0 || p != prev) wp.starts.push_back(i);
    prev = p;
  }
  wp.sizes.resize(wp.starts.size());
  for (std::size_t p = 0; p < wp.starts.size(); ++p)
    wp.sizes[p] = (p + 1 < wp.starts.size() ? wp.starts[p + 1] : n) - wp.starts[p];
}
}  // namespace

WindowPartitions window_partition_order(const Batch& b, const std::vector<int64_t>& parts,
                                        const std::vector<int64_t>& ords, const std::vector<uint8_t>& desc,
                                        bool nulls_last) {
  std::vector<int64_t> keys = parts;
  keys.insert(keys.end(), ords.begin(), ords.end());
  std::vector<uint8_t> flags(parts.size(), 0);
  for (std::size_t j = 0; j < ords.size(); ++j) flags.push_back(j < desc.size() ? desc[j] : 0);
  {
    std::vector<PackedKey> packed;
    Column key;
    if (keys.size() > 1 && packed_order(b, keys, flags, nulls_last, packed, key)) {
      WindowPartitions wp;
      // The function's pass over the order out of cache.
      guard::charge(static_cast<uint64_t>(b.n_rows), columnar::order_row_work(b.n_rows) / 4 +
                                                         columnar::packed_order_row_work(b.n_rows));
      int bits = 0;
      for (std::size_t j = 0; j < parts.size(); ++j) bits += packed[j].bits;
      if (!parts.empty() && bucketed_order(key, packed[parts.size() - 1].shift, bits, wp)) return wp;
      wp.order.resize(static_cast<std::size_t>(b.n_rows));
      for (int64_t r = 0; r < b.n_rows; ++r) wp.order[static_cast<std::size_t>(r)] = r;
      sort_rows_by_column(wp.order, key, false, true);
      if (parts.empty()) {
        wp.starts = {0};
        wp.sizes = {b.n_rows};
      } else {
        packed_partitions(key, packed[parts.size() - 1].shift, wp);
      }
      return wp;
    }
  }
  std::vector<int64_t> perm = sort_permutation_multi(b, keys, flags, nulls_last);
  WindowPartitions wp;
  const int64_t n = static_cast<int64_t>(perm.size());
  // The passes over the order out of cache: the function's, and the run
  // finder's over the partition keys.
  guard::charge(static_cast<uint64_t>(n), columnar::order_row_work(n) * (parts.empty() ? 2 : 5) / 8);
  if (parts.empty()) {
    wp.order = std::move(perm);
    wp.starts = {0};
    wp.sizes = {n};
    return wp;
  }
  // Without a NaN in a partition key, the sort leads with the partition keys
  // and equal key tuples (as the hash index compares them: -0.0 is 0.0) sit
  // in one run, so the runs are the partitions in the order the index would
  // number them, each in the sorted order.
  std::vector<const Column*> pc;
  for (int64_t j : parts) pc.push_back(&view(b, j));
  guard::charge(static_cast<uint64_t>(n), static_cast<uint64_t>(parts.size()) * 2 * guard::kOp);
  bool nan = false;
  for (const Column* c : pc) {
    const double* d = column_data(*c);
    for (int64_t r = 0; r < c->length && !nan; ++r) nan = row_valid(*c, r) && std::isnan(d[r]);
  }
  if (!nan) {
    // Where each run begins, found in parallel; then the runs in order.
    std::vector<uint8_t> begins(static_cast<std::size_t>(n), 0);
    std::atomic<int64_t> runs{0};  // the partitions, counted as they are found
    const int64_t W = std::clamp<int64_t>(n / 65536, 1, std::max(parallel::physical_cores(), 1));
    parallel::parallel_for(W, [&](int64_t t) {
      const parallel::Range rg = parallel::chunk_range(t, n, W);
      guard::charge(static_cast<uint64_t>(rg.end - rg.begin), static_cast<uint64_t>(parts.size()) * 4 * guard::kOp);
      if (pc.size() == 1) {  // one key: each row's cell read once
        const Column& c = *pc[0];
        const double* d = column_data(c);
        bool was = false;
        double prev = 0;
        if (rg.begin > 0) {
          const int64_t q = perm[rg.begin - 1];
          was = row_valid(c, q);
          prev = was ? d[q] : 0;
        }
        int64_t found = 0;
        for (int64_t i = rg.begin; i < rg.end; ++i) {
          const int64_t r = perm[i];
          const bool a = row_valid(c, r);
          const double x = a ? d[r] : 0;
          const bool begin = i == 0 || a != was || (a && x != prev);
          begins[i] = begin;
          found += begin;
          was = a;
          prev = x;
        }
        runs.fetch_add(found, std::memory_order_relaxed);
        return;
      }
      int64_t found = 0;
      for (int64_t i = rg.begin; i < rg.end; ++i) {
        bool same = i > 0;
        for (std::size_t j = 0; j < pc.size() && same; ++j) {
          const Column& c = *pc[j];
          const int64_t r = perm[i], q = perm[i - 1];
          const bool a = row_valid(c, r), bq = row_valid(c, q);
          same = a == bq && (!a || column_raw_value(c, r) == column_raw_value(c, q));
        }
        begins[i] = same ? 0 : 1;
        found += same ? 0 : 1;
      }
      runs.fetch_add(found, std::memory_order_relaxed);
    });
    guard::charge(static_cast<uint64_t>(n), guard::kOp);
    wp.starts.reserve(static_cast<std::size_t>(runs.load(std::memory_order_relaxed)));
    for (int64_t i = 0; i < n; ++i)
      if (begins[i]) wp.starts.push_back(i);
    wp.sizes.resize(wp.starts.size());
    for (std::size_t p = 0; p < wp.starts.size(); ++p)
      wp.sizes[p] = (p + 1 < wp.starts.size() ? wp.starts[p + 1] : n) - wp.starts[p];
    wp.order = std::move(perm);
    return wp;
  }
  const int64_t w = 2 * static_cast<int64_t>(parts.size());
  // A NaN key: the partitions are numbered by a hash index (every row may
  // open one: its keys and slots, twice while it grows), with each row's
  // partition and the order, beside the sorted rows.
  columnar::check_intermediate(columnar::bytes_of(n, 8 + 16 + 32 * static_cast<uint64_t>(w) + 32 + 16));
  MultiKeyIndex ix = hash_index_new(w, 64);
  std::vector<double> key(static_cast<std::size_t>(w));
  std::vector<int64_t> pid(static_cast<std::size_t>(n));
  guard::charge(static_cast<uint64_t>(n), kHashRowWork + static_cast<uint64_t>(w) * guard::kFewOps);
  for (int64_t i = 0; i < n; ++i) {
    int64_t r = perm[i];
    for (std::size_t j = 0; j < parts.size(); ++j) {
      const Column& c = view(b, parts[j]);
      bool ok = row_valid(c, r);
      key[2 * j] = ok ? 1.0 : 0.0;
      key[2 * j + 1] = ok ? column_raw_value(c, r) : 0.0;
    }
    int64_t id = static_cast<int64_t>(wp.sizes.size());
    int64_t g = multikey_insert_or_find(ix, key.data(), w, row_key_hash(key.data(), w, w), id);
    if (g == id) wp.sizes.push_back(0);
    ++wp.sizes[g];
    pid[i] = g;
  }
  wp.starts.assign(wp.sizes.size(), 0);
  for (std::size_t p = 1; p < wp.sizes.size(); ++p) wp.starts[p] = wp.starts[p - 1] + wp.sizes[p - 1];
  std::vector<int64_t> cursor = wp.starts;
  wp.order.assign(static_cast<std::size_t>(n), 0);
  for (int64_t i = 0; i < n; ++i) wp.order[cursor[pid[i]]++] = perm[i];
  return wp;
}

std::string window_partition_summary(const WindowPartitions& wp) {
  int64_t largest = 0;
  for (int64_t s : wp.sizes) largest = std::max(largest, s);
  return std::to_string(wp.starts.size()) + " partitions, largest " + std::to_string(largest) + " rows";
}


Column window_row_number(int64_t n, const WindowPartitions& wp) {
  Out out(n);
  each_piece(wp, [&](int64_t p, int64_t from, int64_t to) {
    charge_rows(to - from, 2 * guard::kOp);
    const int64_t* rows = wp.order.data() + wp.starts[p];
    for (int64_t k = from; k < to; ++k) out.set(rows[k], static_cast<double>(k + 1));
  });
  return out.done();
}

Column window_rank(const Batch& b, int64_t order_col, int64_t n, const WindowPartitions& wp, bool dense) {
  Out out(n);
  const Column& c = view(b, order_col);
  auto tied = [&](int64_t r, int64_t q) {
    bool a = row_valid(c, r), bv = row_valid(c, q);
    return (a && bv && normalise_key(column_raw_value(c, r)) == normalise_key(column_raw_value(c, q))) || (!a && !bv);
  };
  const int64_t W = task_count(wp);
  if (wp.starts.size() == 1 && W > 1) {
    // One partition, in chunks: a row's rank is one past the position where
    // its run of ties begins, its dense rank the count of runs begun so far;
    // the chunks find where runs begin, then write from the counts before them.
    const int64_t size = wp.sizes[0];
    const int64_t* rows = wp.order.data();
    std::vector<uint8_t> begins(static_cast<std::size_t>(size), 0);
    std::vector<int64_t> runs(static_cast<std::size_t>(W), 0), last(static_cast<std::size_t>(W), -1);
    parallel::parallel_for(W, [&](int64_t t) {
      const parallel::Range rg = parallel::chunk_range(t, size, W);
      charge_rows(rg.end - rg.begin, 4 * guard::kOp);
      for (int64_t k = rg.begin; k < rg.end; ++k)
        if (k == 0 || !tied(rows[k], rows[k - 1])) {
          begins[k] = 1;
          ++runs[t];
          last[t] = k;
        }
    });
    parallel::parallel_for(W, [&](int64_t t) {
      const parallel::Range rg = parallel::chunk_range(t, size, W);
      int64_t count = 0, at = 0;
      for (int64_t u = 0; u < t; ++u) {
        count += runs[u];
        if (last[u] >= 0) at = last[u];
      }
      for (int64_t k = rg.begin; k < rg.end; ++k) {
        if (begins[k]) ++count, at = k;
        out.set(rows[k], dense ? static_cast<double>(count) : static_cast<double>(at + 1));
      }
    });
    return out.done();
  }
  each_partition(wp, [&](int64_t p) {
    charge_rows(wp.sizes[p], 4 * guard::kOp);
    const int64_t* rows = wp.order.data() + wp.starts[p];
    double current = 1, next = 1;
    // The previous row's key, read once.
    bool was = false;
    uint64_t prev = 0;
    for (int64_t k = 0; k < wp.sizes[p]; ++k) {
      const int64_t r = rows[k];
      const bool a = row_valid(c, r);
      const uint64_t key = a ? normalise_key(column_raw_value(c, r)) : 0;
      if (k == 0) {
        current = 1;
      } else if (!(a == was && (!a || key == prev))) {
        current = next;
      }
      was = a;
      prev = key;
      out.set(r, current);
      next = dense ? current + 1 : static_cast<double>(k + 2);
    }
  });
  return out.done();
}

Column window_shift(const Batch& b, int64_t value_col, int64_t n, const WindowPartitions& wp, int64_t shift) {
  Out out(n);
  const Column& c = view(b, value_col);
  each_piece(wp, [&](int64_t p, int64_t from, int64_t to) {
    charge_rows(to - from, 2 * guard::kOp);
    const int64_t size = wp.sizes[p];
    const int64_t* rows = wp.order.data() + wp.starts[p];
    for (int64_t k = from; k < to; ++k) {
      bool inside = shift >= 0 ? shift < size - k : -shift <= k;
      int64_t src = inside ? rows[k + shift] : -1;
      if (src >= 0 && row_valid(c, src)) out.set(rows[k], column_raw_value(c, src));
    }
  });
  return out.done();
}

namespace {
// A frame's aggregate; each code keeps only the state it writes, updated
// as the full state would update it.
template <int Code>
struct FrameAgg {
  double count = 0, sum = 0, mean = 0, mn = 0, mx = 0;
  void add(double x) {
    if constexpr (Code == 0) {
      sum += x;
    } else if constexpr (Code == 4) {
      count += 1;
    } else if constexpr (Code == 1) {
      count += 1;
      // Over a count that is a power of two the division is a scaling, and
      // the product its quotient exactly.
      const uint64_t bits = std::bit_cast<uint64_t>(count);
      const double d = x - mean;
      if ((bits & 0x000FFFFFFFFFFFFFull) == 0)
        mean += d * std::bit_cast<double>((uint64_t{2046} << 52) - bits);
      else
        mean += d / count;
    } else {
      count += 1;
      if (count == 1) {
        mn = mx = x;
      } else if constexpr (Code == 2) {
        if (x < mn) mn = x;
      } else {
        if (x > mx) mx = x;
      }
    }
  }
  // The frame's value, false where it has none.
  bool result(double& x) const {
    if constexpr (Code == 0) {
      x = sum;
    } else if constexpr (Code == 4) {
      x = count;
    } else {
      x = Code == 1 ? mean : Code == 2 ? mn : mx;
      return count > 0;
    }
    return true;
  }
  void write(Out& out, int64_t r) const {
    double x;
    if (result(x)) out.set(r, x);
  }
};

// A row of a bounded frame's walk, by aggregate, at its worst shape (the
// frame's rows in random order across the column): measured against the
// yardstick, the mean's division costs most, a count least.
template <int Code>
constexpr uint64_t kFrameWalkWork = Code == 1 ? 13 * guard::kOp : Code == 4 ? 2 * guard::kOp
                                  : Code == 0 ? 4 * guard::kOp : 5 * guard::kOp;
// The same where the frames' rows are gathered and walked in cache: a
// sum's adds overlap from frame to frame (measured at 101 rows); in frames
// of at most kShortFrame rows every aggregate's steps overlap, and a
// mean's count is a power of two at three of its first five rows (measured
// at 5 rows). Both over 1,000,000 rows, 3 cores.
constexpr int64_t kShortFrame = 8;
template <int Code>
constexpr uint64_t kGatheredWalkWork = Code == 0 ? 2 * guard::kOp : kFrameWalkWork<Code>;
template <int Code>
constexpr uint64_t kShortFrameWalkWork = Code == 1 ? 6 * guard::kOp : Code == 4 ? 1 * guard::kOp
                                       : Code == 0 ? 2 * guard::kOp : 3 * guard::kOp;

// Positions of a bounded frame's walk gathered at a time: their values and
// flags read in one pass (the reads out of cache overlap), the frames walked
// in cache, then the results written in one pass.
constexpr int64_t kFrameBlock = 2048;
constexpr int64_t kAhead = 16;  // rows read ahead in the passes out of cache

template <int Code>
void frame_walk_blocks(const Column& c, Out& out, const int64_t* rows, int64_t from, int64_t to,
                       int64_t preceding) {
  const double* d = column_data(c);
  std::vector<double> val(static_cast<std::size_t>(kFrameBlock + preceding));
  std::vector<uint8_t> has(val.size());
  std::vector<double> res(static_cast<std::size_t>(kFrameBlock));
  std::vector<uint8_t> got(res.size());
  for (int64_t b0 = from; b0 < to; b0 += kFrameBlock) {
    const int64_t b1 = std::min(to, b0 + kFrameBlock);
    const int64_t lo = std::max<int64_t>(0, b0 - preceding);
    // The block's frames: each of its positions k walks min(k, preceding) + 1 rows.
    const int64_t full = std::clamp<int64_t>(preceding, b0, b1);  // positions from here walk whole frames
    const int64_t walked = (full - b0) * (b0 + full + 1) / 2 + (b1 - full) * (preceding + 1);
    charge_rows(walked, preceding < kShortFrame ? kShortFrameWalkWork<Code> : kGatheredWalkWork<Code>);
    for (int64_t j = lo; j < b1; ++j) {
      if (j + kAhead < b1) __builtin_prefetch(d + rows[j + kAhead]);
      const int64_t r = rows[j];
      const bool ok = row_valid(c, r);
      has[static_cast<std::size_t>(j - lo)] = ok;
      val[static_cast<std::size_t>(j - lo)] = ok ? d[r] : 0.0;
    }
    for (int64_t k = b0; k < b1; ++k) {
      FrameAgg<Code> a;
      const int64_t first = std::max<int64_t>(0, k - preceding);
      for (int64_t j = first - lo; j <= k - lo; ++j)
        if (has[static_cast<std::size_t>(j)]) a.add(val[static_cast<std::size_t>(j)]);
      got[static_cast<std::size_t>(k - b0)] = a.result(res[static_cast<std::size_t>(k - b0)]);
    }
    for (int64_t k = b0; k < b1; ++k) {
      if (k + kAhead < b1) {
        __builtin_prefetch(out.v.data() + rows[k + kAhead], 1);
        __builtin_prefetch(out.ok.data() + rows[k + kAhead], 1);
      }
      if (got[static_cast<std::size_t>(k - b0)]) out.set(rows[k], res[static_cast<std::size_t>(k - b0)]);
    }
  }
}


template <int Code>
void frame_aggregate(const Column& c, Out& out, const WindowPartitions& wp, int64_t preceding) {
  if (preceding < 0) {
    each_partition(wp, [&](int64_t p) {
      const int64_t size = wp.sizes[p];
      const int64_t* rows = wp.order.data() + wp.starts[p];
      charge_rows(size, kFrameRowWork);
      // A re-walk from position 0 performs the same steps as one running state.
      FrameAgg<Code> a;
      for (int64_t k = 0; k < size; ++k) {
        int64_t r = rows[k];
        if (row_valid(c, r)) a.add(column_raw_value(c, r));
        a.write(out, r);
      }
    });
    return;
  }
  each_piece(wp, [&](int64_t p, int64_t from, int64_t to) {
    const int64_t* rows = wp.order.data() + wp.starts[p];
    if (preceding <= kFrameBlock) {
      frame_walk_blocks<Code>(c, out, rows, from, to, preceding);
      return;
    }
    for (int64_t k = from; k < to; ++k) {
      FrameAgg<Code> a;
      const int64_t first = std::max<int64_t>(0, k - std::min(preceding, k));
      charge_rows(k - first + 1, kFrameWalkWork<Code>);  // each frame's walk as it begins
      for (int64_t j = first; j <= k; ++j) {
        int64_t r = rows[j];
        if (row_valid(c, r)) a.add(column_raw_value(c, r));
      }
      a.write(out, rows[k]);
    }
  });
}

template <int Code>
void partition_total(const Column& c, Out& out, const WindowPartitions& wp) {
  each_partition(wp, [&](int64_t p) {
    const int64_t size = wp.sizes[p];
    const int64_t* rows = wp.order.data() + wp.starts[p];
    charge_rows(size, kFrameRowWork + guard::kOp);
    FrameAgg<Code> a;
    for (int64_t k = 0; k < size; ++k) {
      int64_t r = rows[k];
      if (row_valid(c, r)) a.add(column_raw_value(c, r));
    }
    for (int64_t k = 0; k < size; ++k) a.write(out, rows[k]);
  });
}

template <class F>
void by_code(int64_t code, const F& f) {
  switch (code) {
    case 0: f(std::integral_constant<int, 0>{}); break;
    case 1: f(std::integral_constant<int, 1>{}); break;
    case 2: f(std::integral_constant<int, 2>{}); break;
    case 3: f(std::integral_constant<int, 3>{}); break;
    case 4: f(std::integral_constant<int, 4>{}); break;
    default: break;
  }
}
}  // namespace

Column window_frame_aggregate(const Batch& b, int64_t value_col, int64_t n, const WindowPartitions& wp, int64_t code,
                              int64_t preceding) {
  Out out(n);
  const Column& c = view(b, value_col);
  by_code(code, [&](auto k) { frame_aggregate<decltype(k)::value>(c, out, wp, preceding); });
  return out.done();
}

bool window_partition_total_dense(const Batch& b, int64_t part_col, int64_t value_col, int64_t n, int64_t code,
                                  Column& col, std::string& summary) {
  if (n < 2 || code < 0 || code > 4) return false;
  const Column& k = view(b, part_col);
  const Column& c = view(b, value_col);
  const double* d = column_data(k);
  double lo = 0, hi = 0;
  bool any = false;
  charge_rows(n, 2 * guard::kOp);
  for (int64_t r = 0; r < n; ++r) {
    if (!row_valid(k, r)) continue;
    const double x = d[r];
    if (!std::isfinite(x) || x != std::trunc(x)) return false;
    lo = any ? std::min(lo, x) : x;
    hi = any ? std::max(hi, x) : x;
    any = true;
  }
  if (hi - lo > static_cast<double>(n)) return false;
  // One slot per key value (the nulls' after them); a partition's rows add
  // in row order, as they stand in the stable sort's partition.
  const int64_t span = any ? static_cast<int64_t>(hi - lo) + 1 : 0;
  // Each row's slot and result, each key value's count and state, and the
  // bitmaps the result copies. Where that does not fit, the sorted path
  // (whose peak is less for many partitions) answers the same.
  const uint64_t bytes = guard::saturating_sum(
      guard::saturating_sum(columnar::bytes_of(n, 18), columnar::bytes_of(span + 1, 48)),
      columnar::bytes_of((n + 7) / 8, b.columns.size() + 1));
  if (!columnar::intermediate_fits(bytes)) return false;
  columnar::note_estimate(bytes);
  std::vector<int64_t> slot(static_cast<std::size_t>(n));
  std::vector<int64_t> size(static_cast<std::size_t>(span + 1), 0);
  Out out(n);
  charge_rows(n, kFrameRowWork + 4 * guard::kOp);
  by_code(code, [&](auto kc) {
    std::vector<FrameAgg<decltype(kc)::value>> agg(static_cast<std::size_t>(span + 1));
    for (int64_t r = 0; r < n; ++r) {
      const int64_t s = row_valid(k, r) ? static_cast<int64_t>(d[r] - lo) : span;
      slot[r] = s;
      ++size[s];
      if (row_valid(c, r)) agg[s].add(column_raw_value(c, r));
    }
    for (int64_t r = 0; r < n; ++r) agg[slot[r]].write(out, r);
  });
  int64_t parts = 0, largest = 0;
  for (int64_t z : size) {
    parts += z > 0 ? 1 : 0;
    largest = std::max(largest, z);
  }
  summary = std::to_string(parts) + " partitions, largest " + std::to_string(largest) + " rows";
  col = out.done();
  return true;
}

Column window_partition_total(const Batch& b, int64_t value_col, int64_t n, const WindowPartitions& wp, int64_t code) {
  Out out(n);
  const Column& c = view(b, value_col);
  by_code(code, [&](auto k) { partition_total<decltype(k)::value>(c, out, wp); });
  return out.done();
}

}  // namespace vorn::query
