#include "query/kernels.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "columnar/hash_index.h"
#include "columnar/query_limits.h"
#include "core/huge_pages.h"
#include "core/parallel.h"

namespace vorn::query {

using columnar::bytes_of;
using columnar::check_intermediate;
using columnar::kCompareWork;
using columnar::kHashRowWork;
using columnar::kSortRowWork;
using columnar::MultiKeyIndex;
using columnar::column_from_values;
using columnar::empty_column;
using columnar::hash_index_new;
using columnar::row_key_hash;

Batch project_columns(const Batch& b, const std::vector<ExprNode>& nodes, const std::vector<int64_t>& roots,
                      const std::vector<std::string>& names, bool strict) {
  Batch out;
  // The computed columns, held while each of them is evaluated.
  const uint64_t held = bytes_of(static_cast<int64_t>(roots.size()), columnar::column_bytes(b.n_rows));
  check_intermediate(held);
  for (std::size_t i = 0; i < roots.size(); ++i) {
    // Every node runs over every row, for each root.
    guard::charge(nodes.size(), static_cast<uint64_t>(std::max<int64_t>(b.n_rows, 0)), columnar::kExprRowWork);
    out.columns.push_back(eval_expression(nodes, roots[i], b, strict, static_cast<int64_t>(held)));
    out.names.push_back(i < names.size() ? names[i] : "col_" + std::to_string(i));
    out.types.push_back(3);
  }
  out.n_rows = b.n_rows;
  return out;
}

Batch select_columns(const Batch& b, const std::vector<int64_t>& positions) {
  Batch out;
  const int64_t C = static_cast<int64_t>(b.columns.size());
  // Each selected view copies its bitmap.
  check_intermediate(bytes_of(static_cast<int64_t>(positions.size()),
                              static_cast<uint64_t>(std::max<int64_t>(b.n_rows, 0) + 7) / 8 + sizeof(Column)));
  guard::charge(positions.size(), static_cast<uint64_t>(std::max<int64_t>(b.n_rows, 0)) / 8 + 1, guard::kOp);
  columnar::charge_names(b.names);
  for (int64_t p : positions) {
    if (p >= 0 && p < C) {
      out.columns.push_back(b.columns[p]);
      out.names.push_back(p < static_cast<int64_t>(b.names.size()) ? b.names[p] : std::string());
    } else {
      std::size_t n = static_cast<std::size_t>(std::max<int64_t>(b.n_rows, 0));
      out.columns.push_back(column_from_values(std::vector<double>(n, 0.0), {}));
      out.names.push_back("missing_" + std::to_string(p));
    }
    out.types.push_back(3);
  }
  out.n_rows = b.n_rows;
  return out;
}

namespace {

// Rows of one sort segment with their order keys: unsigned integers that
// compare as the values do under '<' (-0.0 and +0.0 are one key; NaN never
// reaches here), complemented for descending order, so that a stable sort
// on the key is the stable sort on the value.
struct KeyedRow {
  uint64_t key;
  int64_t row;
};

inline uint64_t order_key(double x, bool desc) {
  uint64_t b = std::bit_cast<uint64_t>(x);
  if ((b << 1) == 0) b = 0;
  uint64_t u = (b >> 63) != 0 ? ~b : b | 0x8000000000000000ull;
  return desc ? ~u : u;
}

constexpr int64_t kRadixMin = 4096;        // shorter segments take std::stable_sort
constexpr int64_t kParallelChunk = 65536;  // rows per task of the parallel passes
constexpr int kDigitBits = 11;
constexpr int kPasses = 6;  // 6 x 11 bits cover the 64-bit key
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;

// Stable LSD radix sort of a[0, m) by key, with b as the other buffer;
// returns the one holding the result. Only the span of bits that differ
// between keys (`varying`) is cut into digits, a digit every key shares is
// skipped, and `counts` holds kPasses x kBuckets digit counts.
KeyedRow* radix_sort_run(KeyedRow* a, KeyedRow* b, int64_t m, uint64_t varying, std::size_t* counts) {
  if (varying == 0 || m < 2) return a;
  const int low = std::countr_zero(varying);
  const int span = 64 - std::countl_zero(varying) - low;
  const int passes = (span + kDigitBits - 1) / kDigitBits;
  const int width = (span + passes - 1) / passes;
  const std::size_t buckets = std::size_t{1} << width;
  const uint64_t mask = buckets - 1;
  std::fill(counts, counts + static_cast<std::size_t>(passes) * kBuckets, std::size_t{0});
  for (int64_t i = 0; i < m; ++i) {
    const uint64_t k = a[i].key >> low;
    for (int p = 0; p < passes; ++p) ++counts[static_cast<std::size_t>(p) * kBuckets + ((k >> (p * width)) & mask)];
  }
  KeyedRow* src = a;
  KeyedRow* dst = b;
  for (int p = 0; p < passes; ++p) {
    std::size_t* c = counts + static_cast<std::size_t>(p) * kBuckets;
    if (std::any_of(c, c + buckets, [m](std::size_t x) { return x == static_cast<std::size_t>(m); })) continue;
    guard::charge(static_cast<uint64_t>(m), kSortRowWork);
    std::size_t at = 0;
    for (std::size_t d = 0; d < buckets; ++d) at += std::exchange(c[d], at);
    const int shift = low + p * width;
    for (int64_t i = 0; i < m; ++i) dst[c[(src[i].key >> shift) & mask]++] = src[i];
    std::swap(src, dst);
  }
  return src;
}

// The place of a run's head in the merged order: (key, run, position)
// orders every row of the runs, ties going to the earlier run, which is the
// stable order when the runs are consecutive pieces of the input. The key
// fills the high half, the run the low one (past the runs for a run that is
// spent), so that one compare without branches ranks two heads.
using Head = unsigned __int128;

inline Head head_of(uint64_t key, uint64_t run) { return (static_cast<Head>(key) << 64) | run; }

// How many rows of each of the R sorted runs lie among the first `rank` of
// the merged order, into `take`. Each run keeps a window [lo, hi) that holds
// its count; a pivot from the middle of the widest window is ranked against
// every run and narrows every window, until all are closed.
void co_rank(const KeyedRow* const* runs, const int64_t* len, int64_t R, int64_t rank, int64_t* take, int64_t* hi) {
  int64_t* lo = take;
  for (int64_t i = 0; i < R; ++i) lo[i] = 0, hi[i] = len[i];
  while (true) {
    int64_t j = 0;
    for (int64_t i = 1; i < R; ++i)
      if (hi[i] - lo[i] > hi[j] - lo[j]) j = i;
    if (hi[j] == lo[j]) return;
    const int64_t q = lo[j] + (hi[j] - lo[j]) / 2;
    const uint64_t key = runs[j][q].key;
    // Rows before the pivot: in an earlier run those with keys up to its
    // key, in a later run those with smaller keys; each clamped to its window.
    int64_t before = 0;
    for (int64_t i = 0; i < R; ++i) {
      if (i == j) {
        before += q;
        continue;
      }
      const KeyedRow* first = runs[i] + lo[i];
      const KeyedRow* last = runs[i] + hi[i];
      const KeyedRow* at = i < j ? std::upper_bound(first, last, key, [](uint64_t k, const KeyedRow& x) { return k < x.key; })
                                 : std::lower_bound(first, last, key, [](const KeyedRow& x, uint64_t k) { return x.key < k; });
      hi[R + i] = at - runs[i];  // scratch beside hi: this run's rank of the pivot
      before += hi[R + i];
    }
    guard::charge(static_cast<uint64_t>(R) * (std::bit_width(static_cast<uint64_t>(hi[j] - lo[j])) + 1), kCompareWork);
    const bool taken = before < rank;  // the pivot is among the first `rank`
    for (int64_t i = 0; i < R; ++i) {
      const int64_t at = i == j ? q : hi[R + i];
      if (taken) lo[i] = std::max(lo[i], at);
      else hi[i] = std::min(hi[i], at);
    }
    if (taken) lo[j] = q + 1;
  }
}

// What merge_part works in for R runs, a whole number of cache lines: its
// heads, and its words (from and to, co_rank's scratch, the loser tree).
int64_t merge_heads(int64_t R) { return (static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(R))) + 3) / 4 * 4; }
int64_t merge_words(int64_t R) {
  const auto K = static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(R)));
  return (5 * K + 2 * R + 7) / 8 * 8;
}

// Writes the rows of part [first, end) of the merged order of the R runs.
void merge_part(const KeyedRow* const* runs, const int64_t* len, int64_t R, int64_t first, int64_t end, int64_t* out,
                Head* head, int64_t* words) {
  const auto K = static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(R)));
  int64_t* from = words;
  int64_t* to = from + K;
  int64_t* loser = to + K;
  int64_t* winner = loser + K;  // 2K
  int64_t* scratch = winner + 2 * K;
  std::fill(from, from + K, int64_t{0});
  std::fill(to, to + K, int64_t{0});
  co_rank(runs, len, R, first, from, scratch);
  co_rank(runs, len, R, end, to, scratch);
  auto refill = [&](int64_t i) {
    head[i] = from[i] < to[i] ? head_of(runs[i][from[i]].key, static_cast<uint64_t>(i))
                              : head_of(~uint64_t{0}, static_cast<uint64_t>(K + i));
  };
  for (int64_t i = 0; i < K; ++i) refill(i);
  // A loser tree: node v < K holds the loser of the match below it, the
  // winner goes on up.
  for (int64_t i = 0; i < K; ++i) winner[static_cast<std::size_t>(K + i)] = i;
  for (int64_t v = K - 1; v >= 1; --v) {
    const int64_t x = winner[2 * v], y = winner[2 * v + 1];
    const bool y_first = head[y] < head[x];
    winner[v] = y_first ? y : x;
    loser[v] = y_first ? x : y;
  }
  int64_t w = winner[1];
  guard::charge(static_cast<uint64_t>(end - first), kSortRowWork);
  for (int64_t k = first; k < end; ++k) {
    out[k] = runs[w][from[w]++].row;
    refill(w);
    Head hw = head[w];
    for (int64_t v = (K + w) >> 1; v >= 1; v >>= 1) {
      const int64_t l = loser[v];
      const Head hl = head[l];
      const bool up = hl < hw;  // the stored loser wins this match
      loser[v] = up ? w : l;
      w = up ? l : w;
      hw = up ? hl : hw;
    }
  }
}

// Stable sort of rows[0, m) by the key column, a null row (any row the
// column does not hold as valid) taking null_key. Each task sorts one
// consecutive piece of the rows, then the pieces are merged, each task
// writing its own part of the order. False, with rows untouched, where a
// valid row holds NaN.
bool radix_sort_rows(int64_t* rows, int64_t m, const Column& key, bool desc, uint64_t null_key) {
  const int64_t cores = std::max(parallel::physical_cores(), 1);
  const int64_t W = std::clamp<int64_t>(m / kParallelChunk, 1, cores);
  std::unique_ptr<KeyedRow[]> a(new KeyedRow[static_cast<std::size_t>(m)]);
  std::unique_ptr<KeyedRow[]> b(new KeyedRow[static_cast<std::size_t>(m)]);
  huge_pages::advise(a.get(), static_cast<std::size_t>(m) * sizeof(KeyedRow));
  huge_pages::advise(b.get(), static_cast<std::size_t>(m) * sizeof(KeyedRow));
  std::vector<std::size_t> hist(static_cast<std::size_t>(W) * kPasses * kBuckets);
  std::vector<const KeyedRow*> runs(static_cast<std::size_t>(W));
  std::vector<int64_t> len(static_cast<std::size_t>(W));
  std::atomic<bool> nan{false};
  const double* data = column_data(key);
  parallel::parallel_for(W, [&](int64_t t) {
    const parallel::Range rg = parallel::chunk_range(t, m, W);
    len[static_cast<std::size_t>(t)] = rg.end - rg.begin;
    guard::charge(static_cast<uint64_t>(rg.end - rg.begin), kSortRowWork);
    uint64_t varying = 0;
    KeyedRow* run = a.get() + rg.begin;
    for (int64_t i = rg.begin; i < rg.end; ++i) {
      const int64_t r = rows[i];
      uint64_t k = null_key;
      if (row_valid(key, r)) {
        const double v = data[r];
        if (std::isnan(v)) {
          nan.store(true, std::memory_order_relaxed);
          return;
        }
        k = order_key(v, desc);
      }
      a[static_cast<std::size_t>(i)] = KeyedRow{k, r};
      varying |= k ^ run[0].key;
    }
    if (nan.load(std::memory_order_relaxed)) return;
    runs[static_cast<std::size_t>(t)] = radix_sort_run(run, b.get() + rg.begin, rg.end - rg.begin, varying,
                                                       hist.data() + static_cast<std::size_t>(t) * kPasses * kBuckets);
  });
  if (nan.load()) return false;
  if (W == 1) {
    guard::charge(static_cast<uint64_t>(m), 4 * guard::kOp);
    for (int64_t i = 0; i < m; ++i) rows[i] = runs[0][i].row;
    return true;
  }
  // Every task's merge state, taken here rather than on the pool's threads.
  const int64_t heads = merge_heads(W), words = merge_words(W);
  std::vector<Head> head(static_cast<std::size_t>(W * heads));
  std::vector<int64_t> word(static_cast<std::size_t>(W * words));
  parallel::parallel_for(W, [&](int64_t t) {
    const parallel::Range rg = parallel::chunk_range(t, m, W);
    merge_part(runs.data(), len.data(), W, rg.begin, rg.end, rows, head.data() + t * heads, word.data() + t * words);
  });
  return true;
}

}  // namespace

void sort_rows_by_column(std::vector<int64_t>& rows, const Column& key, bool desc, bool nulls_last) {
  if (rows.size() < 2) return;
  // With no NaN, nulls take a key past every value's (order keys are never
  // all zeros or all ones) at their end and the rows sort as one.
  if (static_cast<int64_t>(rows.size()) >= kRadixMin &&
      radix_sort_rows(rows.data(), static_cast<int64_t>(rows.size()), key, desc, nulls_last ? ~uint64_t{0} : 0))
    return;
  // Nulls gather at one end in their current order; NaN rows split the rest
  // into segments that are each sorted stably and never cross a NaN.
  std::vector<int64_t> values, nulls;
  guard::charge(rows.size(), 4 * guard::kOp);
  values.reserve(rows.size());
  for (int64_t r : rows) (row_valid(key, r) ? values : nulls).push_back(r);
  auto val = [&](int64_t r) { return column_raw_value(key, r); };
  auto less = [&](int64_t a, int64_t b) { return desc ? val(a) > val(b) : val(a) < val(b); };
  std::size_t s = 0;
  for (std::size_t i = 0; i <= values.size(); ++i) {
    if (i == values.size() || std::isnan(val(values[i]))) {
      const auto m = static_cast<int64_t>(i - s);
      if (m >= kRadixMin) {
        radix_sort_rows(values.data() + s, m, key, desc, 0);
      } else {
        guard::charge(static_cast<uint64_t>(m) * (std::bit_width(static_cast<uint64_t>(m)) + 1), kCompareWork);
        std::stable_sort(values.begin() + static_cast<std::ptrdiff_t>(s), values.begin() + static_cast<std::ptrdiff_t>(i), less);
      }
      s = i + 1;
    }
  }
  if (nulls.empty()) {
    rows = std::move(values);
    return;
  }
  rows.clear();
  if (!nulls_last) rows.insert(rows.end(), nulls.begin(), nulls.end());
  rows.insert(rows.end(), values.begin(), values.end());
  if (nulls_last) rows.insert(rows.end(), nulls.begin(), nulls.end());
}

namespace {
const Column& key_column(const Batch& b, int64_t key) {
  static const Column empty = empty_column();
  if (key < 0 || key >= static_cast<int64_t>(b.columns.size())) return empty;
  return b.columns[key];
}
std::vector<int64_t> identity(int64_t n) {
  std::vector<int64_t> rows(static_cast<std::size_t>(std::max<int64_t>(n, 0)));
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int64_t>(i);
  return rows;
}
}  // namespace

// A permutation's rows, its split copy and the radix sort's two keyed arrays
// and each task's digit counts, with one more row of counts a task bounding
// its merge's heads and windows (under kRadixMin rows, the merge sort's
// buffer of half the rows).
uint64_t sort_bytes(int64_t n) {
  if (n < kRadixMin) return guard::saturating_sum(bytes_of(n, 2 * sizeof(int64_t)), bytes_of((n + 1) / 2, sizeof(int64_t)));
  const int64_t W = std::clamp<int64_t>(n / kParallelChunk, 1, std::max(parallel::physical_cores(), 1));
  return guard::saturating_sum(bytes_of(n, 2 * sizeof(int64_t) + 2 * sizeof(KeyedRow)),
                               bytes_of(W * (kPasses + 1) * static_cast<int64_t>(kBuckets), sizeof(std::size_t)));
}

std::vector<int64_t> sort_permutation(const Batch& b, int64_t key, bool desc, bool nulls_last) {
  check_intermediate(sort_bytes(b.n_rows));
  std::vector<int64_t> rows = identity(b.n_rows);
  sort_rows_by_column(rows, key_column(b, key), desc, nulls_last);
  return rows;
}

std::vector<int64_t> sort_permutation_multi(const Batch& b, const std::vector<int64_t>& keys,
                                            const std::vector<uint8_t>& desc, bool nulls_last) {
  check_intermediate(sort_bytes(b.n_rows));
  std::vector<int64_t> rows = identity(b.n_rows);
  for (std::size_t j = keys.size(); j-- > 0;)
    sort_rows_by_column(rows, key_column(b, keys[j]), j < desc.size() && desc[j] != 0, nulls_last);
  return rows;
}

namespace {

constexpr int64_t kTopKParallelMin = 65536;
constexpr int64_t kTopKHeapMax = 1024;

// Rank of a row by its first key when the keys hold no NaN: class (0 goes
// first: valid rows when nulls_last, else nulls), order key, row.
struct Ranked {
  uint64_t cls;
  uint64_t key;
  int64_t row;
  bool operator<(const Ranked& o) const {
    if (cls != o.cls) return cls < o.cls;
    if (key != o.key) return key < o.key;
    return row < o.row;
  }
};

Ranked rank_at(const Column& c, bool desc, uint64_t null_cls, int64_t r) {
  if (!row_valid(c, r)) return Ranked{null_cls, 0, r};
  return Ranked{1 - null_cls, order_key(column_raw_value(c, r), desc), r};
}

// The order of Ranked, ties on the first key broken by the later keys (each
// by its class and order key) before the row.
struct RankThen {
  const std::vector<const Column*>& then;
  const std::vector<uint8_t>& then_desc;
  uint64_t null_cls;
  bool operator()(const Ranked& a, const Ranked& b) const {
    if (a.cls != b.cls) return a.cls < b.cls;
    if (a.key != b.key) return a.key < b.key;
    for (std::size_t j = 0; j < then.size(); ++j) {
      const bool d = then_desc[j] != 0;
      const Ranked x = rank_at(*then[j], d, null_cls, a.row), y = rank_at(*then[j], d, null_cls, b.row);
      if (x.cls != y.cls) return x.cls < y.cls;
      if (x.key != y.key) return x.key < y.key;
    }
    return a.row < b.row;
  }
};

// Whether any valid row of the key holds a NaN, found in parallel.
bool key_has_nan(const Column& c, int64_t n) {
  const int64_t W = std::clamp<int64_t>(n / kParallelChunk, 1, std::max(parallel::physical_cores(), 1));
  std::vector<uint8_t> seen(static_cast<std::size_t>(W), 0);
  parallel::parallel_for(W, [&](int64_t t) {
    parallel::Range rg = parallel::chunk_range(t, n, W);
    guard::charge(static_cast<uint64_t>(rg.end - rg.begin), 2 * guard::kOp);
    for (int64_t r = rg.begin; r < rg.end && !seen[t]; ++r)
      if (row_valid(c, r) && std::isnan(column_raw_value(c, r))) seen[t] = 1;
  });
  for (uint8_t x : seen)
    if (x) return true;
  return false;
}

// Without NaN keys the buffer of top_k_rows always holds the first rows of
// the stable sort, which is the order of Ranked (of RankThen with later keys):
// each task keeps the best k of its own rows, and the best k of those are the
// result. The later keys must hold no NaN; false, and nothing written, when
// the first key shows one.
template <class Order>
bool best_ranked(const Column& c, int64_t n, int64_t k, bool desc, uint64_t null_cls, const Order& order,
                 uint64_t row_work, std::vector<int64_t>& out) {
  const int64_t W = std::clamp<int64_t>(n / kParallelChunk, 1, std::max(parallel::physical_cores(), 1));
  std::vector<std::vector<Ranked>> best(static_cast<std::size_t>(W));
  std::vector<uint8_t> nan(static_cast<std::size_t>(W), 0);
  parallel::parallel_for(W, [&](int64_t t) {
    std::vector<Ranked>& heap = best[static_cast<std::size_t>(t)];
    heap.reserve(static_cast<std::size_t>(k));
    parallel::Range rg = parallel::chunk_range(t, n, W);
    guard::charge(static_cast<uint64_t>(rg.end - rg.begin), row_work);
    for (int64_t r = rg.begin; r < rg.end; ++r) {
      Ranked x{null_cls, 0, r};
      if (row_valid(c, r)) {
        double v = column_raw_value(c, r);
        if (std::isnan(v)) {
          nan[t] = 1;
          return;
        }
        x = Ranked{1 - null_cls, order_key(v, desc), r};
      }
      if (static_cast<int64_t>(heap.size()) < k) {
        heap.push_back(x);
        std::push_heap(heap.begin(), heap.end(), order);
      } else if (order(x, heap.front())) {
        std::pop_heap(heap.begin(), heap.end(), order);
        heap.back() = x;
        std::push_heap(heap.begin(), heap.end(), order);
      }
    }
  });
  for (uint8_t x : nan)
    if (x) return false;
  std::vector<Ranked> all;
  for (const std::vector<Ranked>& h : best) all.insert(all.end(), h.begin(), h.end());
  std::sort(all.begin(), all.end(), order);
  if (static_cast<int64_t>(all.size()) > k) all.resize(static_cast<std::size_t>(k));
  out.reserve(all.size());
  for (const Ranked& x : all) out.push_back(x.row);
  return true;
}

// Each row may pass through the heap, its ties read every later key.
uint64_t heap_row_work(int64_t k, std::size_t keys) {
  return 4 * guard::kOp + kCompareWork * std::bit_width(static_cast<uint64_t>(k)) * keys;
}

bool top_k_by_rank(const Column& c, int64_t n, int64_t k, bool desc, bool nulls_last, std::vector<int64_t>& out) {
  return best_ranked(c, n, k, desc, nulls_last ? 1 : 0, std::less<Ranked>(), heap_row_work(k, 1), out);
}

bool top_k_by_rank(const Column& c, const std::vector<const Column*>& then, const std::vector<uint8_t>& then_desc,
                   int64_t n, int64_t k, bool desc, bool nulls_last, std::vector<int64_t>& out) {
  if (then.empty()) return top_k_by_rank(c, n, k, desc, nulls_last, out);
  const uint64_t null_cls = nulls_last ? 1 : 0;
  return best_ranked(c, n, k, desc, null_cls, RankThen{then, then_desc, null_cls}, heap_row_work(k, then.size() + 1), out);
}

}  // namespace

std::vector<int64_t> top_k_rows(const Batch& b, int64_t key, int64_t k, bool desc, bool nulls_last) {
  std::vector<int64_t> out;
  if (b.n_rows <= 0 || k < 1) return out;
  const Column& c = key_column(b, key);
  // The kept rows (as tree nodes below) and their indices.
  check_intermediate(bytes_of(std::min(k, b.n_rows), 96));
  if (b.n_rows >= kTopKParallelMin) {
    if (k <= kTopKHeapMax) {
      if (top_k_by_rank(c, b.n_rows, k, desc, nulls_last, out)) return out;
    } else if (!key_has_nan(c, b.n_rows)) {
      out = sort_permutation(b, key, desc, nulls_last);
      if (static_cast<int64_t>(out.size()) > k) out.resize(static_cast<std::size_t>(k));
      return out;
    }
  }
  // The literal buffer always reads [nulls] S0 N0 S1 N1 ... Sm [nulls]: sorted
  // segments Si of numbers separated by NaN rows Ni. A number enters the
  // first segment holding a value it strictly precedes (else the last), so a
  // prefix extreme per segment finds the target by binary search.
  auto before = [desc](double a, double b2) { return desc ? a > b2 : a < b2; };
  struct Entry {
    double v;
    int64_t row;
  };
  struct EntryLess {
    bool desc;
    bool operator()(const Entry& a, const Entry& b2) const {
      bool ab = desc ? a.v > b2.v : a.v < b2.v, ba = desc ? b2.v > a.v : b2.v < a.v;
      if (ab || ba) return ab;
      return a.row < b2.row;
    }
  };
  using Segment = std::map<Entry, char, EntryLess>;
  std::vector<Segment> segs;
  std::vector<int64_t> nan_rows;      // nan_rows[i] follows segs[i]
  std::vector<double> prefix;         // most extreme last value over segs[0..i]
  std::vector<uint8_t> has_prefix;
  std::vector<int64_t> nulls;
  int64_t size = 0;
  auto push_segment = [&]() {
    segs.emplace_back(EntryLess{desc});
    bool h = !has_prefix.empty() && has_prefix.back();
    prefix.push_back(h ? prefix.back() : 0.0);
    has_prefix.push_back(h ? 1 : 0);
  };
  auto refresh_last = [&]() {
    std::size_t i = segs.size() - 1;
    bool h = i > 0 && has_prefix[i - 1];
    double p = h ? prefix[i - 1] : 0.0;
    if (!segs[i].empty()) {
      double last = std::prev(segs[i].end())->first.v;
      if (!h || before(p, last)) p = last;
      h = true;
    }
    prefix[i] = p;
    has_prefix[i] = h ? 1 : 0;
  };
  auto drop_last = [&]() {
    --size;
    int64_t numbers = size + 1 - static_cast<int64_t>(nulls.size());
    if ((nulls_last && !nulls.empty()) || numbers == 0) {
      nulls.pop_back();
      return;
    }
    if (segs.back().empty()) {
      segs.pop_back();
      prefix.pop_back();
      has_prefix.pop_back();
      nan_rows.pop_back();
      return;
    }
    segs.back().erase(std::prev(segs.back().end()));
    refresh_last();
  };
  push_segment();
  const uint64_t row_work = kHashRowWork * (std::bit_width(static_cast<uint64_t>(std::min(k, b.n_rows))) + 1);
  for (int64_t r = 0; r < b.n_rows; ++r) {
    // A row's search over the segments and its place in one.
    guard::charge(row_work + kCompareWork * std::bit_width(segs.size()));
    const bool full = size >= k;
    const bool numbers = size > static_cast<int64_t>(nulls.size());
    if (!row_valid(c, r)) {
      bool passes = !nulls_last && numbers;
      if (full && !passes) continue;
      nulls.push_back(r);
    } else if (double v = column_raw_value(c, r); std::isnan(v)) {
      bool passes = nulls_last && !nulls.empty();
      if (full && !passes) continue;
      nan_rows.push_back(r);
      push_segment();
    } else {
      std::size_t lo = 0, hi = segs.size();
      while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (has_prefix[mid] && before(v, prefix[mid])) hi = mid;
        else lo = mid + 1;
      }
      bool passes = lo < segs.size() || (nulls_last && !nulls.empty());
      if (full && !passes) continue;
      std::size_t target = lo < segs.size() ? lo : segs.size() - 1;
      segs[target].emplace(Entry{v, r}, 0);
      if (target == segs.size() - 1) refresh_last();
    }
    if (++size > k) drop_last();
  }
  if (!nulls_last) out.insert(out.end(), nulls.begin(), nulls.end());
  for (std::size_t i = 0; i < segs.size(); ++i) {
    for (const auto& e : segs[i]) out.push_back(e.first.row);
    if (i < nan_rows.size()) out.push_back(nan_rows[i]);
  }
  if (nulls_last) out.insert(out.end(), nulls.begin(), nulls.end());
  return out;
}

namespace {

constexpr int kPrefixBits = 16;
constexpr std::size_t kPrefixBuckets = std::size_t{1} << kPrefixBits;

// The rows that can be among the first m of the stable sort by c (no NaN):
// a row's order key (a null's is 0 when nulls go first, all ones when they go
// last; no value's key is either) is cut into 16-bit digits, and digit by
// digit the bucket holding the m-th smallest key is found until it holds at
// most m rows. The rows at or below that bucket, in row order, precede every
// other row and number at least m. False when c shows a NaN or they would be
// more than half the rows.
bool prefix_candidates(const Column& c, int64_t n, int64_t m, bool desc, bool nulls_last, std::vector<int64_t>& out) {
  if (m >= n) return false;
  const int64_t W = std::clamp<int64_t>(n / kParallelChunk, 1, std::max(parallel::physical_cores(), 1));
  std::unique_ptr<uint64_t[]> keys(new uint64_t[static_cast<std::size_t>(n)]);
  std::vector<uint8_t> nan(static_cast<std::size_t>(W), 0);
  const uint64_t null_key = nulls_last ? ~uint64_t{0} : 0;
  const double* data = column_data(c);
  parallel::parallel_for(W, [&](int64_t t) {
    parallel::Range rg = parallel::chunk_range(t, n, W);
    guard::charge(static_cast<uint64_t>(rg.end - rg.begin), 4 * guard::kOp);
    for (int64_t r = rg.begin; r < rg.end; ++r) {
      if (!row_valid(c, r)) {
        keys[static_cast<std::size_t>(r)] = null_key;
        continue;
      }
      const double v = data[r];
      if (std::isnan(v)) {
        nan[t] = 1;
        return;
      }
      keys[static_cast<std::size_t>(r)] = order_key(v, desc);
    }
  });
  for (uint8_t x : nan)
    if (x) return false;
  std::vector<uint32_t> hist(static_cast<std::size_t>(W) * kPrefixBuckets);
  uint64_t prefix = 0;  // the digits found so far
  int shift = 64;       // the bits below them
  int64_t below = 0;    // rows whose found digits are smaller
  int64_t bucket = n;   // rows whose found digits are equal
  while (shift > 0 && bucket > m) {
    const int s = shift - kPrefixBits;
    std::fill(hist.begin(), hist.end(), 0u);
    parallel::parallel_for(W, [&](int64_t t) {
      uint32_t* h = hist.data() + static_cast<std::size_t>(t) * kPrefixBuckets;
      parallel::Range rg = parallel::chunk_range(t, n, W);
      guard::charge(static_cast<uint64_t>(rg.end - rg.begin), 4 * guard::kOp);
      for (int64_t r = rg.begin; r < rg.end; ++r) {
        const uint64_t k = keys[static_cast<std::size_t>(r)];
        if (shift == 64 || (k >> shift) == prefix) ++h[(k >> s) & (kPrefixBuckets - 1)];
      }
    });
    guard::charge(static_cast<uint64_t>(W) * kPrefixBuckets, guard::kOp);
    for (std::size_t d = 0; d < kPrefixBuckets; ++d) {
      int64_t count = 0;
      for (int64_t t = 0; t < W; ++t) count += hist[static_cast<std::size_t>(t) * kPrefixBuckets + d];
      if (below + count >= m) {
        prefix = (shift == 64 ? 0 : prefix << kPrefixBits) | d;
        bucket = count;
        break;
      }
      below += count;
    }
    shift = s;
  }
  const int64_t kept = below + bucket;
  if (kept > n / 2) return false;
  // The kept rows, chunk by chunk in row order.
  std::vector<int64_t> first(static_cast<std::size_t>(W) + 1, 0);
  parallel::parallel_for(W, [&](int64_t t) {
    parallel::Range rg = parallel::chunk_range(t, n, W);
    guard::charge(static_cast<uint64_t>(rg.end - rg.begin), 2 * guard::kOp);
    int64_t count = 0;
    for (int64_t r = rg.begin; r < rg.end; ++r) count += (keys[static_cast<std::size_t>(r)] >> shift) <= prefix;
    first[static_cast<std::size_t>(t) + 1] = count;
  });
  for (int64_t t = 0; t < W; ++t) first[static_cast<std::size_t>(t) + 1] += first[static_cast<std::size_t>(t)];
  out.assign(static_cast<std::size_t>(kept), 0);
  parallel::parallel_for(W, [&](int64_t t) {
    parallel::Range rg = parallel::chunk_range(t, n, W);
    guard::charge(static_cast<uint64_t>(rg.end - rg.begin), 2 * guard::kOp);
    int64_t at = first[static_cast<std::size_t>(t)];
    for (int64_t r = rg.begin; r < rg.end; ++r)
      if ((keys[static_cast<std::size_t>(r)] >> shift) <= prefix) out[static_cast<std::size_t>(at++)] = r;
  });
  return true;
}

}  // namespace

std::vector<int64_t> sort_permutation_prefix(const Batch& b, const std::vector<int64_t>& keys,
                                             const std::vector<uint8_t>& desc, bool nulls_last, int64_t m) {
  check_intermediate(sort_bytes(b.n_rows));
  const int64_t n = std::max<int64_t>(b.n_rows, 0);
  m = std::clamp<int64_t>(m, 0, n);
  auto desc_of = [&](std::size_t j) { return j < desc.size() && desc[j] != 0; };
  if (m == 0 || keys.empty()) return identity(m);
  std::vector<int64_t> rows;
  bool nan = false;
  std::vector<const Column*> then;
  std::vector<uint8_t> then_desc;
  for (std::size_t j = 1; j < keys.size() && !nan; ++j) {
    then.push_back(&key_column(b, keys[j]));
    then_desc.push_back(desc_of(j) ? 1 : 0);
    nan = key_has_nan(*then.back(), n);
  }
  const Column& first = key_column(b, keys[0]);
  if (!nan && m <= kTopKHeapMax) {
    // With no NaN key the prefix is the best m rows in the order of the keys.
    if (top_k_by_rank(first, then, then_desc, n, m, desc_of(0), nulls_last, rows)) return rows;
  } else if (!nan && n >= kTopKParallelMin && prefix_candidates(first, n, m, desc_of(0), nulls_last, rows)) {
    // Without NaN keys the sort restricted to the rows that may come first is
    // the whole sort restricted to them, and its first m rows are the whole
    // sort's.
    for (std::size_t j = keys.size(); j-- > 0;) sort_rows_by_column(rows, key_column(b, keys[j]), desc_of(j), nulls_last);
    rows.resize(static_cast<std::size_t>(m));
    return rows;
  }
  rows = identity(n);
  for (std::size_t j = keys.size(); j-- > 0;) sort_rows_by_column(rows, key_column(b, keys[j]), desc_of(j), nulls_last);
  rows.resize(static_cast<std::size_t>(m));
  return rows;
}

uint64_t distinct_index_bytes(int64_t expected, int64_t keys) {
  if (expected <= 0) return 0;
  // Each slot's id and hash; each tuple's value and validity per key, and its row.
  return guard::saturating_sum(bytes_of(columnar::table_slots(expected), 16),
                               bytes_of(expected, 16 * static_cast<uint64_t>(std::max<int64_t>(keys, 1)) + 8));
}

std::vector<int64_t> distinct_rows(const Batch& b, const std::vector<int64_t>& keys, int64_t expected) {
  std::vector<int64_t> out;
  if (b.n_rows <= 0) return out;
  if (keys.empty()) return {0};
  const int64_t w = 2 * static_cast<int64_t>(keys.size());
  const int64_t e = std::clamp<int64_t>(expected, 0, b.n_rows);
  MultiKeyIndex ix = hash_index_new(w, columnar::table_slots(e));
  ix.key_store.reserve(static_cast<std::size_t>(e * w));
  out.reserve(static_cast<std::size_t>(e));
  std::vector<const Column*> cols;
  for (int64_t k : keys) cols.push_back(&key_column(b, k));
  std::vector<double> row(static_cast<std::size_t>(w));
  // Each row's cells are hashed and compared, and its entry is out of cache.
  const uint64_t row_work = guard::kScattered + static_cast<uint64_t>(w) * 2 * guard::kFormula;
  for (int64_t r = 0; r < b.n_rows; ++r) {
    guard::charge(row_work);
    for (std::size_t j = 0; j < cols.size(); ++j) {
      bool ok = row_valid(*cols[j], r);
      row[2 * j] = ok ? column_raw_value(*cols[j], r) : 0.0;
      row[2 * j + 1] = ok ? 1.0 : 0.0;
    }
    int64_t id = static_cast<int64_t>(out.size());
    if (multikey_insert_or_find(ix, row.data(), w, row_key_hash(row.data(), w, w), id) == id) out.push_back(r);
  }
  return out;
}

int64_t coded_tuples(const Batch& b, const std::vector<int64_t>& keys, int64_t most) {
  int64_t tuples = 1;
  for (int64_t k : keys) {
    const Column& c = key_column(b, k);
    if (!columnar::is_text(c)) return 0;
    const uint64_t t = guard::saturating_product(static_cast<uint64_t>(tuples), c.texts->size() + 1);
    if (t > static_cast<uint64_t>(std::max<int64_t>(most, 0))) return 0;
    tuples = static_cast<int64_t>(t);
  }
  return keys.empty() ? 0 : tuples;
}

std::vector<int64_t> coded_distinct_rows(const Batch& b, const std::vector<int64_t>& keys, int64_t tuples) {
  std::vector<int64_t> out;
  std::vector<uint8_t> seen(static_cast<std::size_t>(tuples), 0);
  out.reserve(static_cast<std::size_t>(std::clamp<int64_t>(b.n_rows, 0, tuples)));
  std::vector<const Column*> cols;
  std::vector<int64_t> nulls;  // each key's null code: one past its texts
  for (int64_t k : keys) {
    cols.push_back(&key_column(b, k));
    nulls.push_back(static_cast<int64_t>(cols.back()->texts->size()));
  }
  guard::charge(static_cast<uint64_t>(tuples), guard::kOp);
  guard::charge(static_cast<uint64_t>(std::max<int64_t>(b.n_rows, 0)), static_cast<uint64_t>(cols.size()) * guard::kFewOps);
  for (int64_t r = 0; r < b.n_rows; ++r) {
    int64_t t = 0;
    for (std::size_t j = 0; j < cols.size(); ++j) {
      const int64_t code = row_valid(*cols[j], r) ? static_cast<int64_t>(column_raw_value(*cols[j], r)) : nulls[j];
      t = t * (nulls[j] + 1) + std::clamp<int64_t>(code, 0, nulls[j]);
    }
    if (seen[static_cast<std::size_t>(t)] == 0) seen[static_cast<std::size_t>(t)] = 1, out.push_back(r);
  }
  return out;
}

}  // namespace vorn::query
