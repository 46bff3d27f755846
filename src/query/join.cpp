#include "query/join.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "columnar/cardinality.h"
#include "columnar/growth.h"
#include "columnar/hash_index.h"
#include "columnar/query_limits.h"
#include "core/huge_pages.h"
#include "core/parallel.h"

namespace vorn::query {

using columnar::HashIndex;
using columnar::column_from_values;
using columnar::empty_column;
using columnar::hash_index_single;
using columnar::key_hash;
using columnar::normalise_key;

namespace {

constexpr int64_t kParallelRows = 524288;
constexpr auto kFp = parallel::FpMode::flush_denormals;

std::atomic<int> g_cursor_fault{0};

// Moves one end cursor when the test hook armed this kind of scatter.
void apply_cursor_fault(JoinCursorFault kind, int64_t& cursor) {
  int want = static_cast<int>(kind);
  if (g_cursor_fault.load(std::memory_order_relaxed) == want &&
      g_cursor_fault.compare_exchange_strong(want, 0))
    ++cursor;
}

void diagnostic(const std::string& line) {
  std::string l = line + "\n";
  std::fwrite(l.data(), 1, l.size(), stdout);
  std::fflush(stdout);
}

const Column& key_view(const Batch& b, int64_t pos) {
  static const Column empty = empty_column();
  if (pos < 0 || pos >= static_cast<int64_t>(b.columns.size())) return empty;
  return b.columns[pos];
}

inline bool null_key(const Column& c, int64_t r) { return !row_valid(c, r) || std::isnan(column_raw_value(c, r)); }

// The code below `codes` a key is; -1 where it is none (a text the left key lacks).
inline int64_t code_of(double x, int64_t codes) {
  return x >= 0 && x < static_cast<double>(codes) && std::trunc(x) == x ? static_cast<int64_t>(x) : -1;
}

// A key's codes below `codes` read a row at a time: -2 where the row is
// null (or NaN), -1 where its key is no such code, else the code.
struct CodeReader {
  const double* cell = nullptr;
  const uint8_t* valid = nullptr;
  int64_t readable = 0, codes = 0;
  CodeReader(const Column& key, int64_t n, int64_t codes_below) : codes(codes_below) {
    cell = columnar::column_data(key);
    valid = key.validity.data();
    readable = cell == nullptr ? 0 : std::min({n, key.length, static_cast<int64_t>(key.validity.size()) * 8});
  }
  int64_t operator()(int64_t r) const {
    if (r >= readable || ((valid[r >> 3] >> (r & 7)) & 1u) == 0) return -2;
    const double x = cell[r];
    return std::isnan(x) ? -2 : code_of(x, codes);
  }
};

// The bits set in x, inline (the build targets no popcount instruction,
// and a call a probed row costs more than these few steps).
inline uint64_t bits_set(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return (x * 0x0101010101010101ull) >> 56;
}

struct Build {
  // Groups numbered by the key's rank among the integer keys in [lo, hi]
  // that have rows, found from a bit a key and the count before each word
  // (a few bits a key, in cache where a table of the span or a hash table
  // is not); their chains built from the last row, each group's rows counted.
  bool ranked = false;
  bool coded = false;   // ranked over the codes of a text key
  bool unique = false;  // ranked: each key on one row at most
  int64_t lo = 0, hi = -1;
  std::vector<uint64_t> words;  // ranked: pairs of (a bit a key, the groups before it)
  std::vector<int64_t> sizes;   // ranked: each group's rows
  HashIndex single;
  std::vector<int64_t> heads;
  std::vector<int64_t> next;
  int64_t null_keys = 0;

  int64_t groups() const { return static_cast<int64_t>(heads.size()); }
  // The key's place in [lo, hi]; -1 where it is outside or not an integer.
  int64_t offset(double key) const {
    if (!(key >= static_cast<double>(lo) && key <= static_cast<double>(hi)) || std::trunc(key) != key) return -1;
    return static_cast<int64_t>(key) - lo;
  }
  // The group of the key at offset `o` of the span; -1 where it has no rows.
  int64_t rank(int64_t o) const {
    const auto w = static_cast<std::size_t>(o >> 6) * 2;
    const uint64_t bits = words[w], below = (uint64_t{1} << (o & 63)) - 1;
    if (((bits >> (o & 63)) & 1u) == 0) return -1;
    return static_cast<int64_t>(words[w + 1] + bits_set(bits & below));
  }
  // Head row of the key's chain and its group; head -1 when absent.
  std::pair<int64_t, int64_t> find(double key) const {
    if (ranked) {
      const int64_t o = offset(key);
      const int64_t g = o < 0 ? -1 : rank(o);
      return g < 0 ? std::pair<int64_t, int64_t>{-1, -1} : std::pair<int64_t, int64_t>{heads[g], g};
    }
    const uint64_t k = normalise_key(key);
    return find_hashed(k, key_hash(k));
  }
  // The same, the key normalised and hashed (a hash index's).
  std::pair<int64_t, int64_t> find_hashed(uint64_t k, uint64_t h) const {
    const int64_t g = hash_lookup_hashed(single, k, h);
    return g < 0 ? std::pair<int64_t, int64_t>{-1, -1} : std::pair<int64_t, int64_t>{heads[g], g};
  }
  // Where a hash index's probe of hash h begins.
  const void* first_slot(uint64_t h) const { return single.slots.data() + (h & static_cast<uint64_t>(single.mask)); }
};

// Left rows hashed at a time ahead of their probes, each probe's first
// slot fetched as it is hashed: the probes' reads out of cache overlap.
constexpr int64_t kProbeBlock = 32;

// The span [lo, hi] of a right key whose non-null values are all integers
// of at most 2^52 in magnitude, where it is at most 32 keys a row (its bits
// then take less than the hash table would); false otherwise. Such a key
// held once a row (a dimension's id) is joined through a ranked index.
bool dense_span(const Column& key, int64_t n, int64_t& lo, int64_t& hi) {
  constexpr double kWhole = 4503599627370496.0;  // 2^52
  double a = 0, z = -1;
  bool any = false;
  for (int64_t r = 0; r < n; ++r) {
    if (null_key(key, r)) continue;
    const double x = column_raw_value(key, r);
    if (!(std::fabs(x) <= kWhole) || std::trunc(x) != x) return false;
    if (!any) a = z = x, any = true;
    a = std::min(a, x), z = std::max(z, x);
  }
  if (!any || z - a + 1 > 32.0 * static_cast<double>(n) + 64) return false;
  lo = static_cast<int64_t>(a), hi = static_cast<int64_t>(z);
  return true;
}

// The ranked index of the right rows whose keys lie in [lo, hi] (others
// match nothing): a bit a key, each word's groups before it, then each
// group's head row and rows, and each row's link to the next of its key.
// `unique_only`: none (not ranked) where a key is on two rows.
Build build_ranked_index(const Column& key, int64_t n, int64_t lo, int64_t hi, bool unique_only = false) {
  Build b;
  b.ranked = true;
  b.lo = lo, b.hi = hi;
  const int64_t span = hi - lo + 1;
  b.words.assign(static_cast<std::size_t>((span + 63) / 64) * 2, 0);
  b.next.assign(static_cast<std::size_t>(n), -1);
  for (int64_t r = 0; r < n; ++r) {
    if (null_key(key, r)) {
      ++b.null_keys;
      continue;
    }
    const int64_t o = b.offset(column_raw_value(key, r));
    if (o < 0) continue;
    uint64_t& word = b.words[static_cast<std::size_t>(o >> 6) * 2];
    const uint64_t bit = uint64_t{1} << (o & 63);
    if (unique_only && (word & bit) != 0) return Build{};
    word |= bit;
  }
  uint64_t groups = 0;
  for (std::size_t w = 0; w < b.words.size(); w += 2) {
    b.words[w + 1] = groups;
    groups += bits_set(b.words[w]);
  }
  b.heads.assign(groups, -1);
  b.sizes.assign(groups, 0);
  uint64_t rows = 0;
  for (int64_t r = n; r-- > 0;) {
    if (null_key(key, r)) continue;
    const int64_t o = b.offset(column_raw_value(key, r));
    if (o < 0) continue;
    const auto g = static_cast<std::size_t>(b.rank(o));
    b.next[static_cast<std::size_t>(r)] = b.heads[g];
    b.heads[g] = r;
    ++b.sizes[g];
    ++rows;
  }
  b.unique = rows == groups;
  return b;
}

// What the ranked index of n right rows pays to be built and its chains
// counted.
void charge_hash_build(int64_t n, int64_t groups) {
  guard::charge(static_cast<uint64_t>(std::max<int64_t>(n, 0)), columnar::ranked_build_work(n));
  guard::charge(static_cast<uint64_t>(std::max<int64_t>(groups, 0)), guard::kFewOps);
}

// `keys`: the distinct keys expected (0: unknown), which the lists of
// chain heads and tails are sized for.
Build build_chained_index(const Column& key, int64_t n, int64_t keys = 0) {
  Build b;
  // Sized up front (group ids and chains do not depend on it).
  b.single = hash_index_single(columnar::table_slots(n));
  b.next.assign(static_cast<std::size_t>(n), -1);
  std::vector<int64_t> tails;
  const auto expected = static_cast<std::size_t>(std::clamp<int64_t>(keys, 0, n));
  b.heads.reserve(expected);
  tails.reserve(expected);
  guard::charge(static_cast<uint64_t>(std::max<int64_t>(n, 0)), columnar::hash_insert_work(n));
  for (int64_t r = 0; r < n; ++r) {
    if (null_key(key, r)) {
      ++b.null_keys;
      continue;
    }
    int64_t id = static_cast<int64_t>(b.heads.size());
    int64_t g = hash_insert_or_find(b.single, column_raw_value(key, r), id);
    if (g == id) {
      b.heads.push_back(r);
      tails.push_back(r);
    } else {
      b.next[tails[g]] = r;
      tails[g] = r;
    }
  }
  return b;
}

// The index of a key of codes below `codes` (a text key's places in the
// left key's texts), ranked over them; keys that are not such a code (a
// text the left key lacks) match nothing.
Build build_code_index(const Column& key, int64_t n, int64_t codes) {
  guard::charge(static_cast<uint64_t>(codes), guard::kOp);
  guard::charge(static_cast<uint64_t>(std::max<int64_t>(n, 0)), guard::kFewOps);
  // On the pool, each task's bits over its rows are held in the rows' links
  // until they are merged (as many tasks as fit there).
  const int64_t words = (codes + 63) / 64;
  const int64_t W = std::min<int64_t>(parallel::physical_cores(), n / std::max<int64_t>(words, 1));
  if (n < kParallelRows || W < 2) {
    Build b = build_ranked_index(key, n, 0, codes - 1);
    b.coded = true;
    return b;
  }
  Build b;
  b.ranked = b.coded = true;
  b.lo = 0, b.hi = codes - 1;
  b.words.assign(static_cast<std::size_t>(words) * 2, 0);
  huge_pages::assign_zeros(b.next, static_cast<std::size_t>(n));
  const CodeReader code_at(key, n, codes);
  std::vector<int64_t> rows(static_cast<std::size_t>(W), 0), nulls(static_cast<std::size_t>(W), 0);
  parallel::parallel_for(W, [&](int64_t t) {
    const parallel::Range rg = parallel::chunk_range(t, n, W);
    auto* bits = reinterpret_cast<uint64_t*>(b.next.data()) + t * words;
    int64_t in_range = 0, null_here = 0;
    for (int64_t r = rg.begin; r < rg.end; ++r) {
      const int64_t o = code_at(r);
      if (o < 0) {
        null_here += o == -2;
        continue;
      }
      bits[o >> 6] |= uint64_t{1} << (o & 63);
      ++in_range;
    }
    rows[static_cast<std::size_t>(t)] = in_range, nulls[static_cast<std::size_t>(t)] = null_here;
  }, kFp);
  const auto* bits = reinterpret_cast<const uint64_t*>(b.next.data());
  uint64_t groups = 0;
  for (int64_t w = 0; w < words; ++w) {
    uint64_t any = 0;
    for (int64_t t = 0; t < W; ++t) any |= bits[t * words + w];
    b.words[static_cast<std::size_t>(w) * 2] = any;
    b.words[static_cast<std::size_t>(w) * 2 + 1] = groups;
    groups += bits_set(any);
  }
  uint64_t total = 0;
  for (int64_t t = 0; t < W; ++t)
    total += static_cast<uint64_t>(rows[static_cast<std::size_t>(t)]), b.null_keys += nulls[static_cast<std::size_t>(t)];
  b.unique = total == groups;
  parallel::parallel_for(W, [&](int64_t t) {
    const parallel::Range rg = parallel::chunk_range(t, n, W);
    std::fill(b.next.begin() + rg.begin, b.next.begin() + rg.end, -1);
  }, kFp);
  b.heads.assign(groups, -1);
  b.sizes.assign(groups, 0);
  if (!b.unique) {
    // A key on two rows: their chains from the last row, on this thread.
    for (int64_t r = n; r-- > 0;) {
      const int64_t o = code_at(r);
      if (o < 0) continue;
      const auto g = static_cast<std::size_t>(b.rank(o));
      b.next[static_cast<std::size_t>(r)] = b.heads[g];
      b.heads[g] = r;
      ++b.sizes[g];
    }
    return b;
  }
  // Each group one row: its head and count, the rows apart on the pool.
  parallel::parallel_for(W, [&](int64_t t) {
    const parallel::Range rg = parallel::chunk_range(t, n, W);
    for (int64_t r = rg.begin; r < rg.end; ++r) {
      const int64_t o = code_at(r);
      if (o < 0) continue;
      const auto g = static_cast<std::size_t>(b.rank(o));
      b.heads[g] = r;
      b.sizes[g] = 1;
    }
  }, kFp);
  return b;
}

JoinIndices probe_serial(const Column& key, int64_t n, const Build& b, bool keep) {
  JoinIndices out;
  out.keep_unmatched = keep ? 1 : 0;
  const auto rows = static_cast<int64_t>(b.next.size());
  const uint64_t probe = b.ranked ? columnar::ranked_probe_work(rows) : columnar::hash_probe_work(rows);
  for (int64_t l = 0; l < n; ++l) {
    guard::charge(probe);
    bool is_null = null_key(key, l);
    int64_t head = is_null ? -1 : b.find(column_raw_value(key, l)).first;
    if (is_null) ++out.null_keys;
    if (head < 0) {
      ++out.unmatched;
      if (keep) out.left_rows.push_back(l), out.right_rows.push_back(-1);
      continue;
    }
    for (int64_t r = head; r != -1; r = b.next[r]) {
      guard::charge(columnar::kPairWork);
      out.left_rows.push_back(l), out.right_rows.push_back(r);
    }
  }
  return out;
}

// The pair lists of `total` pairs: taken on this thread (as the gather's
// buffers are), cleared on two of W tasks.
void make_pair_lists(JoinIndices& out, int64_t total, int64_t W) {
  out.left_rows.reserve(static_cast<std::size_t>(total));
  out.right_rows.reserve(static_cast<std::size_t>(total));
  parallel::parallel_for(W > 1 ? 2 : 1, [&](int64_t t) {
    if (t == 0 || W == 1) out.left_rows.assign(static_cast<std::size_t>(total), 0);
    if (t == 1 || W == 1) out.right_rows.assign(static_cast<std::size_t>(total), 0);
  }, kFp);
}

// Two passes: count, then fill from exact start cursors; false on a cursor mismatch.
bool probe_parallel(const Column& key, int64_t n, const Build& b, bool keep, int64_t W, JoinIndices& out,
                    const std::function<void(int64_t)>& admit) {
  std::vector<int64_t> counted;
  if (!b.ranked) counted.assign(static_cast<std::size_t>(b.groups()), 0);
  const std::vector<int64_t>& sizes = b.ranked ? b.sizes : counted;
  if (b.ranked) {
    // Counted as the index was built; a text key's codes are paid here as
    // its index of one head a code paid them.
    if (b.coded) guard::charge(b.next.size() + static_cast<uint64_t>(b.hi - b.lo + 1), guard::kFewOps);
  } else {
    guard::charge(b.next.size(), guard::kFewOps);
    for (std::size_t g = 0; g < b.heads.size(); ++g)
      for (int64_t r = b.heads[g]; r != -1; r = b.next[r]) ++counted[g];
  }
  // Each key on one right row: a matched left row makes one pair, its head.
  guard::charge(counted.size(), guard::kOp);
  const bool unique =
      b.unique || (!b.ranked && std::all_of(counted.begin(), counted.end(), [](int64_t c) { return c == 1; }));
  std::vector<int64_t> counts(W, 0), unmatched(W, 0), nulls(W, 0);
  // Each left row's chain head (-1: none), found once by the counting pass;
  // a text key's codes are found again instead (a bit in cache a row).
  const bool refind = b.coded;
  std::unique_ptr<int64_t[]> heads(refind ? nullptr : new int64_t[static_cast<std::size_t>(std::max<int64_t>(n, 1))]);
  const auto rows = static_cast<int64_t>(b.next.size());
  // A ranked key's group's head is read as it is ranked (a text key's code
  // finds it again as its pairs are written).
  const uint64_t probe = !b.ranked ? columnar::hash_block_probe_work(rows)
                         : b.coded ? columnar::ranked_probe_work(rows)
                                   : columnar::ranked_probe_work(rows) + columnar::ranked_head_work(rows);
  const CodeReader code_at(key, n, b.coded ? b.hi + 1 : 0);
  // A coded row's group; -1 where it has none, -2 where its key is null.
  const auto coded_group = [&b, &code_at](int64_t l) {
    const int64_t o = code_at(l);
    return o < 0 ? o : b.rank(o);
  };
  parallel::parallel_for(W, [&](int64_t c) {
    parallel::Range rg = parallel::chunk_range(c, n, W);
    guard::charge(static_cast<uint64_t>(rg.end - rg.begin), probe);
    // Counted in the task's own variables: the lists' neighbouring entries
    // share a cache line between the tasks.
    int64_t count = 0, unmatched_here = 0, nulls_here = 0;
    if (refind) {
      for (int64_t l = rg.begin; l < rg.end; ++l) {
        const int64_t g = coded_group(l);
        nulls_here += g == -2;
        if (g < 0) ++unmatched_here, count += keep;
        else count += b.unique ? 1 : sizes[static_cast<std::size_t>(g)];
      }
      counts[c] = count, unmatched[c] = unmatched_here, nulls[c] = nulls_here;
      return;
    }
    if (b.ranked) {
      for (int64_t l = rg.begin; l < rg.end; ++l) {
        if (null_key(key, l)) {
          heads[l] = -1;
          ++nulls_here, ++unmatched_here, count += keep;
          continue;
        }
        auto [head, g] = b.find(column_raw_value(key, l));
        heads[l] = head;
        if (head < 0) ++unmatched_here, count += keep;
        else count += b.unique ? 1 : sizes[g];
      }
      counts[c] = count, unmatched[c] = unmatched_here, nulls[c] = nulls_here;
      return;
    }
    // A block at a time: its rows hashed and their first slots fetched,
    // then their groups found and their heads fetched, then counted.
    uint64_t hashes[kProbeBlock];
    int64_t group[kProbeBlock];
    for (int64_t l0 = rg.begin; l0 < rg.end; l0 += kProbeBlock) {
      const int64_t l1 = std::min(rg.end, l0 + kProbeBlock);
      for (int64_t l = l0; l < l1; ++l) {
        if (null_key(key, l)) continue;
        const uint64_t h = key_hash(normalise_key(column_raw_value(key, l)));
        hashes[l - l0] = h;
        __builtin_prefetch(b.first_slot(h));
      }
      for (int64_t l = l0; l < l1; ++l) {
        if (null_key(key, l)) continue;
        const int64_t g = hash_lookup_hashed(b.single, normalise_key(column_raw_value(key, l)), hashes[l - l0]);
        group[l - l0] = g;
        if (g >= 0) __builtin_prefetch(b.heads.data() + g);
      }
      for (int64_t l = l0; l < l1; ++l) {
        if (null_key(key, l)) {
          heads[l] = -1;
          ++nulls_here, ++unmatched_here, count += keep;
          continue;
        }
        const int64_t g = group[l - l0];
        if (g < 0) {
          heads[l] = -1;
          ++unmatched_here, count += keep;
          continue;
        }
        heads[l] = b.heads[static_cast<std::size_t>(g)];
        count += unique ? 1 : sizes[static_cast<std::size_t>(g)];
      }
    }
    counts[c] = count, unmatched[c] = unmatched_here, nulls[c] = nulls_here;
  }, kFp);
  std::vector<int64_t> starts(W), cursors(W);
  int64_t total = 0;
  for (int64_t c = 0; c < W; ++c) starts[c] = total, total += counts[c];
  if (admit) admit(total);
  make_pair_lists(out, total, W);
  parallel::parallel_for(W, [&](int64_t c) {
    parallel::Range rg = parallel::chunk_range(c, n, W);
    int64_t s = starts[c];
    guard::charge(static_cast<uint64_t>(rg.end - rg.begin + counts[c]), columnar::kPairWork);
    for (int64_t l = rg.begin; l < rg.end; ++l) {
      int64_t head = -1;
      if (!refind) head = heads[l];
      else if (const int64_t g = coded_group(l); g >= 0) head = b.heads[static_cast<std::size_t>(g)];
      if (head < 0) {
        if (keep) out.left_rows[s] = l, out.right_rows[s] = -1, ++s;
        continue;
      }
      if (unique) {
        out.left_rows[s] = l, out.right_rows[s] = head, ++s;
        continue;
      }
      for (int64_t r = head; r != -1; r = b.next[r]) out.left_rows[s] = l, out.right_rows[s] = r, ++s;
    }
    cursors[c] = s;
  }, kFp);
  apply_cursor_fault(JoinCursorFault::probe_scatter, cursors[0]);
  out.keep_unmatched = keep ? 1 : 0;
  out.unmatched = out.null_keys = 0;
  for (int64_t c = 0; c < W; ++c) {
    if (starts[c] + counts[c] != cursors[c]) return false;
    out.unmatched += unmatched[c];
    out.null_keys += nulls[c];
  }
  out.left_in_order = unique && total == n && (keep || out.unmatched == 0);
  return true;
}


// ---- the radix-partitioned join of a large right side ----
//
// Both sides' rows are dealt by the top bits of a hash of their key into
// partitions whose table fits in a core's cache; each partition is built
// and probed on its own, and each left row's match is written in its
// partition's order, from which the pairs are read back in left-row order
// (a cursor a partition). The hash is a bijection of the normalised key,
// so equal hashes are equal keys and only hashes are kept.

// The right rows from which the join is partitioned so, whatever the left
// rows (fewer: their chained index stays in cache).
constexpr int64_t kRadixRight = 65536;
// The keys a partition is sized for: its table of at most 8192 slots of 16
// bytes, 128 KiB, stays in a core's L2 beside its left rows' stream.
constexpr int64_t kRadixKeys = 4096;
constexpr int kRadixMaxBits = 12;
constexpr uint32_t kNoRow = 0xffffffffu;
constexpr uint16_t kNullPart = 0xffff;
constexpr uint64_t kNoMatch = ~uint64_t{0};

inline uint64_t radix_hash(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ull;
  k ^= k >> 33;
  return k;
}

// The partition bits for n right rows.
int radix_bits(int64_t n) {
  int bits = 1;
  while (bits < kRadixMaxBits && (n >> bits) > kRadixKeys) ++bits;
  return bits;
}

bool radix_shape(int64_t n_left, int64_t n_right) {
  return n_right >= kRadixRight && n_left > 0 && n_right < int64_t{kNoRow} && n_left < int64_t{kNoRow};
}

// A partition's slot: the key's hash, its first right row and its rows
// (0: empty).
struct RadixSlot {
  uint64_t hash;
  uint32_t head, rows;
};

template <class T>
std::unique_ptr<T[]> scratch(int64_t n) {
  const auto count = static_cast<std::size_t>(std::max<int64_t>(n, 1));
  std::unique_ptr<T[]> p(new T[count]);
  huge_pages::advise(p.get(), count * sizeof(T));
  return p;
}

// The rows of one side dealt to 2^bits partitions, each partition's rows in
// ascending order: `part` holds each row's partition (kNullPart: a null
// key), `hashes` the rows' hashes by partition, `at` the place of each
// task's first row in each partition (task-major), `start` each
// partition's first place.
struct Dealt {
  std::unique_ptr<uint16_t[]> part;
  std::unique_ptr<uint64_t[]> hashes;
  std::unique_ptr<uint32_t[]> rows;  // the right side's: each place's row
  std::vector<int64_t> at, start;
  std::vector<int64_t> nulls;  // a task's
  int64_t dealt = 0;
};

// `with_rows`: each place's row kept too (the right side's). `charged`:
// what each row pays a pass.
Dealt deal_rows(const Column& key, int64_t n, int bits, int64_t W, bool with_rows, uint64_t charged) {
  const int64_t P = int64_t{1} << bits;
  const int shift = 64 - bits;
  Dealt d;
  d.part = scratch<uint16_t>(n);
  d.nulls.assign(static_cast<std::size_t>(W), 0);
  std::vector<int64_t> hist(static_cast<std::size_t>(W * P), 0);
  const double* cell = columnar::column_data(key);
  const uint8_t* valid = key.validity.data();
  const int64_t readable =
      cell == nullptr ? 0 : std::min({n, key.length, static_cast<int64_t>(key.validity.size()) * 8});
  parallel::parallel_for(W, [&](int64_t c) {
    const parallel::Range rg = parallel::chunk_range(c, n, W);
    if (charged != 0) guard::charge(static_cast<uint64_t>(rg.end - rg.begin), charged);
    int64_t* h = hist.data() + c * P;
    int64_t nulls = 0;
    for (int64_t r = rg.begin; r < rg.end; ++r) {
      if (r >= readable || ((valid[r >> 3] >> (r & 7)) & 1u) == 0 || std::isnan(cell[r])) {
        d.part[r] = kNullPart, ++nulls;
        continue;
      }
      const auto p = static_cast<uint16_t>(radix_hash(normalise_key(cell[r])) >> shift);
      d.part[r] = p;
      ++h[p];
    }
    d.nulls[static_cast<std::size_t>(c)] = nulls;
  }, kFp);
  d.at.assign(hist.size(), 0);
  d.start.assign(static_cast<std::size_t>(P + 1), 0);
  int64_t total = 0;
  for (int64_t p = 0; p < P; ++p) {
    d.start[p] = total;
    for (int64_t c = 0; c < W; ++c) d.at[c * P + p] = total, total += hist[c * P + p];
  }
  d.start[P] = d.dealt = total;
  d.hashes = scratch<uint64_t>(total);
  if (with_rows) d.rows = scratch<uint32_t>(total);
  parallel::parallel_for(W, [&](int64_t c) {
    const parallel::Range rg = parallel::chunk_range(c, n, W);
    if (charged != 0) guard::charge(static_cast<uint64_t>(rg.end - rg.begin), charged);
    std::vector<int64_t> cur(d.at.begin() + c * P, d.at.begin() + (c + 1) * P);
    uint64_t* hashes = d.hashes.get();
    uint32_t* rows = d.rows.get();
    for (int64_t r = rg.begin; r < rg.end; ++r) {
      const uint16_t p = d.part[r];
      if (p == kNullPart) continue;
      const int64_t s = cur[p]++;
      hashes[s] = radix_hash(normalise_key(cell[r]));
      if (with_rows) rows[s] = static_cast<uint32_t>(r);
    }
  }, kFp);
  return d;
}

// The pairs of a right side of at least kRadixRight rows; false on a write
// cursor mismatch (`out` then unfinished).
bool radix_join(const Column& lkey, int64_t n_left, const Column& rkey, int64_t n_right, bool keep, int64_t W,
                JoinIndices& out, const std::function<void(int64_t)>& admit) {
  const int bits = radix_bits(n_right);
  const int64_t P = int64_t{1} << bits;
  Dealt right = deal_rows(rkey, n_right, bits, W, true, columnar::kRadixDealWork);
  right.part.reset();
  // Each partition's table, in one block: a partition's slots begin at
  // slot_at[p], its mask slot_at[p + 1] - slot_at[p] - 1.
  std::vector<int64_t> slot_at(static_cast<std::size_t>(P + 1), 0);
  for (int64_t p = 0; p < P; ++p)
    slot_at[p + 1] = slot_at[p] + columnar::table_slots(right.start[p + 1] - right.start[p], 16);
  auto slots = scratch<RadixSlot>(slot_at[P]);
  auto next = scratch<uint32_t>(n_right);  // a row's next of its key, written where the key has more
  std::vector<uint8_t> repeats(static_cast<std::size_t>(P), 0);
  std::vector<int64_t> part_groups(static_cast<std::size_t>(P), 0);
  // A partition's table stays in cache: its rows weigh as an index of its size.
  const uint64_t insert = columnar::radix_insert_work(n_right >> bits);
  // The partitions a task each on the pool; on one core, in turn.
  const auto each_partition = [P, W](const std::function<void(int64_t)>& task) {
    parallel::parallel_for(W > 1 ? P : 1, [&](int64_t p) {
      if (W > 1) task(p);
      else
        for (int64_t q = 0; q < P; ++q) task(q);
    }, kFp);
  };
  each_partition([&](int64_t p) {
    const int64_t s0 = right.start[p], s1 = right.start[p + 1];
    RadixSlot* t = slots.get() + slot_at[p];
    const auto mask = static_cast<uint64_t>(slot_at[p + 1] - slot_at[p] - 1);
    guard::charge(static_cast<uint64_t>(s1 - s0), insert);
    std::memset(static_cast<void*>(t), 0, static_cast<std::size_t>(mask + 1) * sizeof(RadixSlot));
    int64_t groups = 0;
    bool more = false;
    // From the last row: each key's chain then runs in ascending rows. A
    // row linked to its key's chain pays its insert again, once they are
    // counted.
    for (int64_t s = s1; s-- > s0;) {
      const uint64_t h = right.hashes[s];
      const uint32_t r = right.rows[s];
      uint64_t i = h & mask;
      while (t[i].rows != 0 && t[i].hash != h) i = (i + 1) & mask;
      RadixSlot& slot = t[i];
      if (slot.rows == 0) {
        slot.hash = h, slot.head = r, slot.rows = 1, ++groups;
        continue;
      }
      next[r] = slot.head;
      slot.head = r, ++slot.rows, more = true;
    }
    guard::charge(static_cast<uint64_t>(s1 - s0 - groups), insert);
    repeats[p] = more, part_groups[p] = groups;
  });
  int64_t groups = 0;
  bool unique = true;
  for (int64_t p = 0; p < P; ++p) groups += part_groups[p], unique = unique && repeats[p] == 0;
  right.hashes.reset();
  right.rows.reset();
  // Each key's group counted.
  guard::charge(static_cast<uint64_t>(groups), guard::kFewOps + guard::kOp);

  Dealt left = deal_rows(lkey, n_left, bits, W, false, columnar::kRadixDealWork);
  // Each partition's left rows probed; each row's match written over its
  // hash: its first right row and its rows (kNoMatch: none). Each task's
  // pairs and unmatched rows counted in each partition.
  std::vector<int64_t> pairs(static_cast<std::size_t>(W * P), 0), missed(static_cast<std::size_t>(W * P), 0);
  const uint64_t probe = columnar::hash_block_probe_work(n_right >> bits);
  each_partition([&](int64_t p) {
    const RadixSlot* t = slots.get() + slot_at[p];
    const auto mask = static_cast<uint64_t>(slot_at[p + 1] - slot_at[p] - 1);
    uint64_t* hashes = left.hashes.get();
    guard::charge(static_cast<uint64_t>(left.start[p + 1] - left.start[p]), probe);
    for (int64_t c = 0; c < W; ++c) {
      const int64_t s0 = left.at[c * P + p];
      const int64_t s1 = c + 1 < W ? left.at[(c + 1) * P + p] : left.start[p + 1];
      int64_t made = 0, none = 0;
      for (int64_t s = s0; s < s1; ++s) {
        const uint64_t h = hashes[s];
        uint64_t i = h & mask;
        while (t[i].rows != 0 && t[i].hash != h) i = (i + 1) & mask;
        if (t[i].rows == 0) {
          hashes[s] = kNoMatch, ++none, made += keep;
          continue;
        }
        hashes[s] = t[i].head | (uint64_t{t[i].rows} << 32);
        made += t[i].rows;
      }
      pairs[c * P + p] = made, missed[c * P + p] = none;
    }
  });
  slots.reset();
  std::vector<int64_t> counts(static_cast<std::size_t>(W), 0), starts(static_cast<std::size_t>(W)),
      cursors(static_cast<std::size_t>(W));
  int64_t total = 0, unmatched = 0, nulls = 0;
  for (int64_t c = 0; c < W; ++c) {
    int64_t here = keep ? left.nulls[c] : 0;
    for (int64_t p = 0; p < P; ++p) here += pairs[c * P + p], unmatched += missed[c * P + p];
    counts[c] = here, starts[c] = total, total += here;
    nulls += left.nulls[c];
  }
  unmatched += nulls;
  if (admit) admit(total);
  make_pair_lists(out, total, W);
  // Each task's left rows in order, each read from its partition's next
  // match.
  parallel::parallel_for(W, [&](int64_t c) {
    const parallel::Range rg = parallel::chunk_range(c, n_left, W);
    guard::charge(static_cast<uint64_t>(rg.end - rg.begin + counts[c]), columnar::kPairWork);
    std::vector<int64_t> cur(left.at.begin() + c * P, left.at.begin() + (c + 1) * P);
    const uint64_t* match = left.hashes.get();
    int64_t* lr = out.left_rows.data();
    int64_t* rr = out.right_rows.data();
    int64_t s = starts[c];
    for (int64_t l = rg.begin; l < rg.end; ++l) {
      const uint16_t p = left.part[l];
      const uint64_t m = p == kNullPart ? kNoMatch : match[cur[p]++];
      if (m == kNoMatch) {
        if (keep) lr[s] = l, rr[s] = -1, ++s;
        continue;
      }
      auto r = static_cast<uint32_t>(m);
      const auto k = static_cast<uint32_t>(m >> 32);
      lr[s] = l, rr[s] = r, ++s;
      for (uint32_t j = 1; j < k; ++j) r = next[r], lr[s] = l, rr[s] = r, ++s;
    }
    cursors[c] = s;
  }, kFp);
  apply_cursor_fault(JoinCursorFault::probe_scatter, cursors[0]);
  for (int64_t c = 0; c < W; ++c)
    if (starts[c] + counts[c] != cursors[c]) return false;
  out.keep_unmatched = keep ? 1 : 0;
  out.unmatched = unmatched;
  out.null_keys = nulls;
  out.left_in_order = unique && total == n_left && (keep || unmatched == 0);
  return true;
}

}  // namespace

void inject_join_cursor_fault_for_testing(JoinCursorFault fault) { g_cursor_fault.store(static_cast<int>(fault)); }

JoinIndices hash_join_indices(const Batch& left, int64_t lk, const Batch& right, int64_t rk, bool keep,
                              int64_t right_keys, int64_t codes, const std::function<void(int64_t)>& admit) {
  const Column& lkey = key_view(left, lk);
  const Column& rkey = key_view(right, rk);
  const int64_t n_left = left.n_rows, n_right = right.n_rows;
  const int64_t cores = parallel::physical_cores();
  Build b;
  bool built = false;
  int64_t lo = 0, hi = -1;
  if (codes > 0) {
    b = build_code_index(rkey, n_right, codes);
    built = true;
  } else if (dense_span(rkey, n_right, lo, hi) && (b = build_ranked_index(rkey, n_right, lo, hi, true)).ranked) {
    charge_hash_build(n_right, right_keys);
    built = true;
  } else if (radix_shape(n_left, n_right)) {
    const int64_t W = std::max<int64_t>(1, std::min<int64_t>(cores, n_left));
    JoinIndices out;
    if (radix_join(lkey, n_left, rkey, n_right, keep, W, out, admit)) {
      out.path = {"radix", W > 1 ? "parallel" : "serial"};
      return out;
    }
    out = {};
    diagnostic("query.join: radix probe write-cursor invariant violated; falling back to the serial build and probe");
    b = build_chained_index(rkey, n_right, right_keys);
    out = probe_serial(lkey, n_left, b, keep);
    out.path = {"serial", "serial"};
    return out;
  }
  if (!built) b = build_chained_index(rkey, n_right, right_keys);
  const std::string_view build = b.coded ? "coded" : b.ranked ? "dense" : "serial";
  const bool parallel_probe = n_left >= kParallelRows && cores >= 2;
  if (!parallel_probe) {
    // One task counts the pairs and writes them into lists of their size.
    JoinIndices out;
    if (probe_parallel(lkey, n_left, b, keep, 1, out, admit)) {
      out.path = {build, "serial"};
      return out;
    }
  } else {
    JoinIndices out;
    if (probe_parallel(lkey, n_left, b, keep, std::min<int64_t>(cores, n_left), out, admit)) {
      out.path = {build, "parallel"};
      return out;
    }
    diagnostic("query.join: probe scatter write-cursor invariant violated; falling back to the serial probe");
  }
  JoinIndices out = probe_serial(lkey, n_left, b, keep);
  out.path = {build, "serial"};
  return out;
}

namespace {
const char* const kDirectDeclined =
    "join method 'direct_address' requires the right key to be an integer inside one bounded range, present at most "
    "once per value (a bijection) -- that shape does not hold for this table. Verify the key is a dense integer id "
    "with no duplicates, or use method 'hash' instead";

[[noreturn]] void decline(const std::string& line) {
  diagnostic(line);
  throw std::runtime_error(kDirectDeclined);
}
}  // namespace

JoinIndices direct_address_join(const Batch& left, int64_t lk, const Batch& right, int64_t rk, bool keep) {
  const Column& lkey = key_view(left, lk);
  const Column& rkey = key_view(right, rk);
  const int64_t n_left = left.n_rows, n_right = right.n_rows;
  const int64_t cores = parallel::physical_cores();
  int64_t lo = 0, hi = -1;
  std::vector<int64_t> slot;
  // Right keys all null (or none) leave no slots: every left row is unmatched.
  if (n_right > 0 && columnar::count_valid(rkey.validity, std::min(rkey.length, n_right)) > 0) {
    const char* shape = "query.join: direct-address build found a non-integer or out-of-safe-range key; this shape does "
                        "not hold for this data";
    int64_t skipped = 0;
    bool any = false;
    guard::charge(static_cast<uint64_t>(n_right), guard::kFewOps);
    for (int64_t r = 0; r < n_right; ++r) {
      if (null_key(rkey, r)) {
        ++skipped;
        continue;
      }
      double x = column_raw_value(rkey, r);
      if (!(std::fabs(x) <= 1e15) || std::trunc(x) != x) decline(shape);
      int64_t v = static_cast<int64_t>(x);
      if (!any) lo = hi = v, any = true;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    if (!any) decline(shape);
    const int64_t matchable = n_right - skipped, span = hi - lo + 1;
    if (span > 4 * matchable)
      decline("query.join: direct-address build found a key span of " + std::to_string(span) + " over " +
              std::to_string(matchable) + " matchable row(s), past the 4x density limit; this shape does not hold for "
              "this data");
    columnar::check_intermediate(columnar::bytes_of(span, sizeof(int64_t)));
    guard::charge(static_cast<uint64_t>(span), 2 * guard::kOp);
    slot.assign(static_cast<std::size_t>(span), -1);
    const int64_t W = std::min<int64_t>(std::max<int64_t>(cores, 1), n_right);
    parallel::parallel_for(W, [&](int64_t c) {
      parallel::Range rg = parallel::chunk_range(c, n_right, W);
      guard::charge(static_cast<uint64_t>(rg.end - rg.begin), guard::kFewOps);
      for (int64_t r = rg.begin; r < rg.end; ++r) {
        if (null_key(rkey, r)) continue;
        // Duplicate keys may store into one slot from two tasks; such a table
        // is declined below, and the stores must still not race.
        std::atomic_ref<int64_t>(slot[static_cast<int64_t>(column_raw_value(rkey, r)) - lo])
            .store(r, std::memory_order_relaxed);
      }
    }, kFp);
    int64_t occupied = 0;
    for (int64_t s : slot) occupied += s != -1;
    if (occupied < matchable)
      decline("query.join: direct-address build found " + std::to_string(matchable - occupied) +
              " colliding key(s) (matchable rows exceed occupied slots); this shape does not hold for this data");
  }
  auto match = [&](int64_t l) -> int64_t {  // -2 null, -1 unmatched, else right row
    if (null_key(lkey, l)) return -2;
    double x = column_raw_value(lkey, l);
    if (std::trunc(x) != x || !(x >= static_cast<double>(lo)) || !(x <= static_cast<double>(hi))) return -1;
    return slot[static_cast<int64_t>(x) - lo];
  };
  JoinIndices out;
  out.keep_unmatched = keep ? 1 : 0;
  // A left row's slot read where the slots' span leaves the cache, as a
  // ranked key's head row is.
  const uint64_t find = guard::kFewOps + columnar::ranked_head_work(hi - lo + 1);
  if (n_left >= kParallelRows && cores >= 2) {
    const int64_t W = std::min<int64_t>(cores, n_left);
    std::vector<int64_t> counts(W, 0), unmatched(W, 0), nulls(W, 0), starts(W), cursors(W);
    parallel::parallel_for(W, [&](int64_t c) {
      parallel::Range rg = parallel::chunk_range(c, n_left, W);
      guard::charge(static_cast<uint64_t>(rg.end - rg.begin), find);
      int64_t count = 0, unmatched_here = 0, nulls_here = 0;
      for (int64_t l = rg.begin; l < rg.end; ++l) {
        int64_t m = match(l);
        if (m == -2) ++nulls_here;
        if (m < 0) ++unmatched_here, count += keep;
        else ++count;
      }
      counts[c] = count, unmatched[c] = unmatched_here, nulls[c] = nulls_here;
    }, kFp);
    int64_t total = 0;
    for (int64_t c = 0; c < W; ++c) starts[c] = total, total += counts[c];
    out.left_rows.assign(static_cast<std::size_t>(total), 0);
    out.right_rows.assign(static_cast<std::size_t>(total), 0);
    parallel::parallel_for(W, [&](int64_t c) {
      parallel::Range rg = parallel::chunk_range(c, n_left, W);
      int64_t s = starts[c];
      guard::charge(static_cast<uint64_t>(rg.end - rg.begin), 2 * guard::kFewOps);
      for (int64_t l = rg.begin; l < rg.end; ++l) {
        int64_t m = match(l);
        if (m >= 0 || keep) out.left_rows[s] = l, out.right_rows[s] = m >= 0 ? m : -1, ++s;
      }
      cursors[c] = s;
    }, kFp);
    apply_cursor_fault(JoinCursorFault::direct_probe_scatter, cursors[0]);
    bool ok = true;
    for (int64_t c = 0; c < W; ++c) {
      ok = ok && starts[c] + counts[c] == cursors[c];
      out.unmatched += unmatched[c];
      out.null_keys += nulls[c];
    }
    if (ok) {
      out.path.probe = "parallel";
      return out;
    }
    diagnostic("query.join: direct-address probe scatter write-cursor invariant violated; falling back to the serial "
               "direct-address walk");
    out = JoinIndices{};
    out.keep_unmatched = keep ? 1 : 0;
  }
  out.path.probe = "serial";
  guard::charge(static_cast<uint64_t>(std::max<int64_t>(n_left, 0)), find + guard::kFewOps);
  for (int64_t l = 0; l < n_left; ++l) {
    int64_t m = match(l);
    if (m == -2) ++out.null_keys;
    if (m < 0) {
      ++out.unmatched;
      if (keep) out.left_rows.push_back(l), out.right_rows.push_back(-1);
    } else {
      out.left_rows.push_back(l), out.right_rows.push_back(m);
    }
  }
  return out;
}

bool is_sorted_nulls_last(const Batch& b, int64_t pos) {
  const Column& c = key_view(b, pos);
  bool seen_null = false, have = false;
  double prev = 0;
  guard::charge(static_cast<uint64_t>(std::max<int64_t>(b.n_rows, 0)), 2 * guard::kOp);
  for (int64_t r = 0; r < b.n_rows; ++r) {
    if (null_key(c, r)) {
      seen_null = true;
      continue;
    }
    double v = column_raw_value(c, r);
    if (seen_null || (have && v < prev)) return false;
    prev = v;
    have = true;
  }
  return true;
}

// A row of either side walked by a merge join (its key read and compared
// with its neighbour's), and a pair it makes, or a left row it keeps,
// pushed onto the pair lists as they grow (measured on 10^6 dense ids, one
// core: 3 ns a row walked, 10.5 ns a left row with its pair, the walk and
// both sides' order checked).
constexpr uint64_t kMergeRowWork = 2 * guard::kFewOps;
constexpr uint64_t kMergePairWork = columnar::kPairWork + 2 * guard::kFewOps;

JoinIndices merge_join(const Batch& left, int64_t lk, const Batch& right, int64_t rk, bool keep) {
  const char* tail = " with nulls last (a NaN key counts as null: NaN equals nothing, so it cannot be ordered or matched)";
  if (!is_sorted_nulls_last(left, lk))
    throw std::runtime_error("query.join: merge_join requires the left input sorted ascending on column " +
                             std::to_string(lk) + tail);
  if (!is_sorted_nulls_last(right, rk))
    throw std::runtime_error("query.join: merge_join requires the right input sorted ascending on column " +
                             std::to_string(rk) + tail);
  const Column& a = key_view(left, lk);
  const Column& b = key_view(right, rk);
  const int64_t n_left = left.n_rows;
  const int64_t left_limit = std::min(n_left, a.length), right_limit = std::min(right.n_rows, b.length);
  JoinIndices out;
  out.keep_unmatched = keep ? 1 : 0;
  int64_t L = 0, R = 0;
  // Both sides are walked once; the pairs are paid as each run of equal
  // keys is written, a kept row as it is (each pushed onto lists that grow
  // into fresh pages).
  guard::charge(static_cast<uint64_t>(std::max<int64_t>(n_left, 0) + right_limit), kMergeRowWork);
  while (L < n_left) {
    if (null_key(a, L)) {
      ++out.null_keys, ++out.unmatched;
      if (keep) guard::charge(kMergePairWork), out.left_rows.push_back(L), out.right_rows.push_back(-1);
      ++L;
      continue;
    }
    double v = column_raw_value(a, L);
    int64_t L_end = L + 1;
    while (L_end < left_limit && !null_key(a, L_end) && column_raw_value(a, L_end) == v) ++L_end;
    while (R < right_limit && !null_key(b, R) && column_raw_value(b, R) < v) ++R;
    if (R < right_limit && !null_key(b, R) && column_raw_value(b, R) == v) {
      int64_t R_end = R + 1;
      while (R_end < right_limit && !null_key(b, R_end) && column_raw_value(b, R_end) == v) ++R_end;
      guard::charge(static_cast<uint64_t>(L_end - L), static_cast<uint64_t>(R_end - R), kMergePairWork);
      for (int64_t l = L; l < L_end; ++l)
        for (int64_t r = R; r < R_end; ++r) out.left_rows.push_back(l), out.right_rows.push_back(r);
      R = R_end;
    } else {
      out.unmatched += L_end - L;
      if (keep) {
        guard::charge(static_cast<uint64_t>(L_end - L), kMergePairWork);
        for (int64_t l = L; l < L_end; ++l) out.left_rows.push_back(l), out.right_rows.push_back(-1);
      }
    }
    L = L_end;
  }
  // Each left row on one pair (every row makes one at least): in order.
  out.left_in_order = static_cast<int64_t>(out.left_rows.size()) == n_left && (keep || out.unmatched == 0);
  return out;
}

int64_t merge_join_count(const Batch& left, int64_t lk, const Batch& right, int64_t rk, bool keep) {
  const Column& a = key_view(left, lk);
  const Column& b = key_view(right, rk);
  const int64_t n_left = left.n_rows;
  const int64_t left_limit = std::min(n_left, a.length), right_limit = std::min(right.n_rows, b.length);
  guard::charge(static_cast<uint64_t>(std::max<int64_t>(n_left, 0) + right_limit), kMergeRowWork);
  // Past 2^62 pairs the count stops growing: no bound admits so many.
  constexpr int64_t kMost = int64_t{1} << 62;
  int64_t total = 0, L = 0, R = 0;
  while (L < n_left) {
    if (null_key(a, L)) {
      total += keep ? 1 : 0, ++L;
      continue;
    }
    const double v = column_raw_value(a, L);
    int64_t L_end = L + 1;
    while (L_end < left_limit && !null_key(a, L_end) && column_raw_value(a, L_end) == v) ++L_end;
    while (R < right_limit && !null_key(b, R) && column_raw_value(b, R) < v) ++R;
    int64_t made = keep ? L_end - L : 0;
    if (R < right_limit && !null_key(b, R) && column_raw_value(b, R) == v) {
      int64_t R_end = R + 1;
      while (R_end < right_limit && !null_key(b, R_end) && column_raw_value(b, R_end) == v) ++R_end;
      made = R_end - R > kMost / (L_end - L) ? kMost : (L_end - L) * (R_end - R);
      R = R_end;
    }
    total = std::min(kMost, total + made);
    L = L_end;
  }
  return total;
}

int64_t hash_join_count(const Batch& left, int64_t lk, const Batch& right, int64_t rk, bool keep,
                        int64_t right_keys, int64_t codes) {
  const Column& lkey = key_view(left, lk);
  const int64_t n = left.n_rows, cores = parallel::physical_cores();
  const int64_t W = n >= kParallelRows && cores >= 2 ? std::min<int64_t>(cores, n) : 1;
  std::vector<int64_t> totals(static_cast<std::size_t>(W), 0);
  if (codes > 0) {
    // Keys of codes below `codes`: each code's right rows counted where the
    // code addresses them, as the join's index does (no hash table). Each
    // row pays what it paid through the hash table.
    const Column& rkey = key_view(right, rk);
    std::vector<int64_t> sizes(static_cast<std::size_t>(codes), 0);
    guard::charge(static_cast<uint64_t>(codes), guard::kOp);
    guard::charge(static_cast<uint64_t>(std::max<int64_t>(right.n_rows, 0)), columnar::ranked_build_work(codes));
    const auto code_at = [&](const Column& key, int64_t r) -> int64_t {
      return null_key(key, r) ? -1 : code_of(column_raw_value(key, r), codes);
    };
    for (int64_t r = 0; r < right.n_rows; ++r)
      if (const int64_t g = code_at(rkey, r); g >= 0) ++sizes[static_cast<std::size_t>(g)];
    parallel::parallel_for(W, [&](int64_t c) {
      parallel::Range rg = parallel::chunk_range(c, n, W);
      int64_t total = 0;
      guard::charge(static_cast<uint64_t>(rg.end - rg.begin), columnar::ranked_build_work(codes));
      for (int64_t l = rg.begin; l < rg.end; ++l) {
        const int64_t g = code_at(lkey, l);
        const int64_t matched = g < 0 ? 0 : sizes[static_cast<std::size_t>(g)];
        total += matched > 0 ? matched : (keep ? 1 : 0);
      }
      totals[c] = total;
    }, kFp);
    int64_t total = 0;
    for (int64_t t : totals) total += t;
    return total;
  }
  const Column& rkey = key_view(right, rk);
  int64_t lo = 0, hi = -1;
  Build b;
  if (dense_span(rkey, right.n_rows, lo, hi)) b = build_ranked_index(rkey, right.n_rows, lo, hi, true);
  const bool dense = b.ranked;
  // A dense key's ranked index is paid as the hash index it stands for.
  if (dense)
    guard::charge(static_cast<uint64_t>(std::max<int64_t>(right.n_rows, 0)), columnar::ranked_build_work(right.n_rows));
  else b = build_chained_index(rkey, right.n_rows, right_keys);
  std::vector<int64_t> counted;
  if (!dense) {
    counted.assign(b.heads.size(), 0);
    for (std::size_t g = 0; g < b.heads.size(); ++g)
      for (int64_t r = b.heads[g]; r != -1; r = b.next[r]) ++counted[g];
  }
  const std::vector<int64_t>& sizes = dense ? b.sizes : counted;
  guard::charge(b.next.size(), guard::kFewOps);
  parallel::parallel_for(W, [&](int64_t c) {
    parallel::Range rg = parallel::chunk_range(c, n, W);
    int64_t total = 0;
    guard::charge(static_cast<uint64_t>(rg.end - rg.begin),
                  dense ? columnar::ranked_probe_work(right.n_rows) : columnar::hash_probe_work(right.n_rows));
    for (int64_t l = rg.begin; l < rg.end; ++l) {
      int64_t g = -1;
      if (!null_key(lkey, l)) {
        const double x = column_raw_value(lkey, l);
        if (!dense) g = hash_lookup(b.single, x);
        else if (const int64_t o = b.offset(x); o >= 0) g = b.rank(o);
      }
      total += g < 0 ? (keep ? 1 : 0) : b.unique ? 1 : sizes[g];
    }
    totals[c] = total;
  }, kFp);
  int64_t total = 0;
  for (int64_t t : totals) total += t;
  return total;
}

uint64_t semi_anti_bytes(int64_t left_rows, int64_t left_columns, int64_t right_rows, int64_t right_keys, int64_t kept) {
  using columnar::bytes_of;
  using guard::saturating_sum;
  const int64_t n = std::max<int64_t>(right_rows, 0), L = std::max<int64_t>(left_rows, 0);
  const int64_t keys = n > 0 ? std::clamp<int64_t>(right_keys, 1, n) : 0, K = std::clamp<int64_t>(kept, 0, L);
  // The right rows' table, each row's chain link and each key's first and
  // last rows as they are built; then, the last rows gone, each left row's
  // verdict and the rows kept.
  const uint64_t table = n > 0 ? bytes_of(columnar::table_slots(n), sizeof(columnar::HashSlot)) : 0;
  const uint64_t links = bytes_of(n, 8), firsts = bytes_of(keys, 8), lasts = bytes_of(keys, 8);
  const uint64_t verdicts = bytes_of(L, 1), list = bytes_of(K, 8);
  const uint64_t index = saturating_sum(saturating_sum(table, links), firsts);
  uint64_t peak = std::max(saturating_sum(index, lasts), saturating_sum(saturating_sum(index, verdicts), list));
  // Then, the index gone, the rows kept beside their columns, and the pages
  // of the index and the verdicts that the columns do not take.
  const int64_t C = std::max<int64_t>(left_columns, 0);
  const uint64_t left = columnar::freed_left_resident(
      {table, links, firsts, verdicts}, std::vector<uint64_t>(static_cast<std::size_t>(C), bytes_of(K, 8)));
  return std::max(peak, saturating_sum(saturating_sum(list, bytes_of(C, columnar::column_bytes(K))), left));
}

namespace {

// The slots of the 16 partitions' tables together, for n rows of g keys
// spread alike (each partition's rows a binomial count of keys): each
// partition's table doubles past the mean as its count passes a load.
uint64_t partition_slots(int64_t n, int64_t g) {
  const double mean = static_cast<double>(n) / 16;
  const double per_key = static_cast<double>(n) / static_cast<double>(std::max<int64_t>(g, 1));
  const double sd = per_key * std::sqrt(static_cast<double>(std::max<int64_t>(g, 1)) * (15.0 / 256.0));
  auto c = static_cast<uint64_t>(columnar::table_slots(static_cast<int64_t>(std::max(0.0, mean - 8 * sd))));
  double slots = static_cast<double>(c);
  for (; static_cast<double>(c) * 0.7 < mean + 8 * sd; c *= 2) {
    const double past = sd > 0 ? 0.5 * std::erfc((static_cast<double>(c) * 0.7 - mean) / (sd * std::sqrt(2.0)))
                               : (mean > static_cast<double>(c) * 0.7 ? 1.0 : 0.0);
    slots += static_cast<double>(c) * past;
  }
  return static_cast<uint64_t>(std::ceil(16 * slots));
}

}  // namespace

uint64_t join_peak_bytes(int64_t left_rows, int64_t right_rows, int64_t right_keys, int64_t pairs, int64_t columns,
                         std::string_view method, int64_t codes) {
  using columnar::bytes_of;
  using guard::saturating_sum;
  const int64_t n = std::max<int64_t>(right_rows, 0), L = std::max<int64_t>(left_rows, 0);
  // Past 2^52 pairs every figure below saturates the bound anyway.
  const int64_t T = std::clamp<int64_t>(pairs, 0, int64_t{1} << 52);
  const int64_t g = std::clamp<int64_t>(right_keys, n > 0 ? 1 : 0, n);
  const int64_t cores = parallel::physical_cores();
  const columnar::Growing two = columnar::Growing().list(1, 8).list(1, 8);
  uint64_t peak = 0, held = 0, apart = 0;
  bool parallel_probe = false;
  // The blocks of the index and of the probe on this thread, freed before
  // the columns are gathered.
  std::vector<uint64_t> freed;
  if (method == "hash" && codes > 0) {
    // Each code's bit and each word's count before it, each key's head row
    // and rows, and each row's link.
    const int64_t keys = std::min(g, codes);
    freed = {bytes_of(2 * ((codes + 63) / 64), 8), bytes_of(keys, 8), bytes_of(keys, 8), bytes_of(n, 8)};
    held = peak = saturating_sum(saturating_sum(freed[0], freed[1]), saturating_sum(freed[2], freed[3]));
  } else if (method == "hash") {
    if (n >= kParallelRows && cores >= 2) {
      // A right side this large is held as 16 tables of a hash a row, their
      // groups' first and last rows and each row's link would be, with the
      // blocks the pool's heaps keep: a bound over a dense key's ranked
      // index, beside which the radix partitions are estimated below.
      const int64_t at_once = std::min<int64_t>(std::min<int64_t>(cores, n), 16);
      const int64_t share = columnar::partition_share(g, (n + 15) / 16, n);
      const uint64_t parts = saturating_sum(bytes_of(static_cast<int64_t>(partition_slots(n, g)), sizeof(HashIndex::slots[0])),
                                            bytes_of(16 * share, 8));
      held = saturating_sum(bytes_of(n, 8), parts);
      peak = std::max(bytes_of(n, 24),
                      saturating_sum(saturating_sum(bytes_of(n, 16), held), bytes_of(at_once * share, 8)));
      // The partitions the other workers built leave their blocks with
      // those threads' heaps once the index is freed.
      apart = static_cast<uint64_t>(static_cast<double>(parts) * static_cast<double>(at_once - 1) /
                                    static_cast<double>(at_once));
      freed = {bytes_of(n, 8)};
    } else {
      const uint64_t table = bytes_of(columnar::table_slots(n), sizeof(HashIndex::slots[0]));
      const uint64_t base = saturating_sum(table, bytes_of(n, 8));
      held = saturating_sum(base, bytes_of(g, 8));
      peak = saturating_sum(base, bytes_of(g, 16));
      freed = {table, bytes_of(n, 8), bytes_of(g, 8)};
    }
  } else if (method == "direct_address") {
    // Each key's slot over their span (as many as the rows at least).
    held = peak = bytes_of(n, 8);
    parallel_probe = L >= kParallelRows && cores >= 2;
    freed = {held};
  }
  // The pairs: counted, then written into lists of their size (a hash
  // join's beside each left row's chain head and each key's count); or
  // pushed as they are met.
  uint64_t made = two.bytes(T);
  if (method == "hash" && codes > 0) {
    // Each left row's code is found again as the pairs are written.
    made = bytes_of(T, 16);
    peak = std::max(peak, saturating_sum(held, made));
  } else if (method == "hash") {
    made = bytes_of(T, 16);
    peak = std::max(peak, saturating_sum(saturating_sum(held, made), bytes_of(L + g, 8)));
    freed.push_back(bytes_of(L, 8));
    freed.push_back(bytes_of(g, 8));
  } else if (parallel_probe) {
    made = bytes_of(T, 16);
    peak = std::max(peak, saturating_sum(held, made));
  } else {
    peak = std::max(peak, saturating_sum(held, two.peak(T)));
  }
  if (method == "hash" && codes <= 0 && radix_shape(L, n)) {
    // Partitioned by radix (where the right key is not dense): each right
    // row's partition, hash and row as they are dealt; then each partition's
    // table and each row's link; then each left row's partition and hash
    // (its match written over it), each task's counts a partition, and the
    // pairs.
    const int64_t P = int64_t{1} << radix_bits(n), W = std::max<int64_t>(1, std::min<int64_t>(cores, L));
    const auto slots = static_cast<int64_t>(std::ceil(static_cast<double>(n) * 2 / 0.7)) + 16 * P;
    const uint64_t table = bytes_of(slots, 16), links = bytes_of(n, 4);
    const uint64_t dealt = bytes_of(n, 14), counted = bytes_of(6 * W * P, 8);
    const uint64_t probing = saturating_sum(saturating_sum(table, links), saturating_sum(bytes_of(L, 10), counted));
    peak = std::max({peak, dealt, saturating_sum(bytes_of(n, 12), saturating_sum(table, links)),
                     probing, saturating_sum(saturating_sum(links, bytes_of(L, 10)), saturating_sum(counted, made))});
  }
  // The index gone, the pairs beside the joined columns, and the pages of
  // the index and the probe that the columns do not take.
  const int64_t C = std::max<int64_t>(columns, 0);
  const uint64_t left =
      columnar::freed_left_resident(std::move(freed), std::vector<uint64_t>(static_cast<std::size_t>(C), bytes_of(T, 8)));
  return std::max(peak, saturating_sum(saturating_sum(saturating_sum(made, apart), left),
                                       bytes_of(C, columnar::column_bytes(T))));
}

std::vector<int64_t> hash_semi_anti_rows(const Batch& left, int64_t lk, const Batch& right, int64_t rk, bool present,
                                         int64_t right_keys, const std::function<void(int64_t)>& admit) {
  const Column& lkey = key_view(left, lk);
  Build b = build_chained_index(key_view(right, rk), right.n_rows, right_keys);
  // Each row's verdict, then the rows kept in a list of their size.
  const int64_t n = std::max<int64_t>(left.n_rows, 0);
  std::vector<uint8_t> kept(static_cast<std::size_t>(n), 0);
  int64_t count = 0;
  guard::charge(static_cast<uint64_t>(n), columnar::hash_probe_work(right.n_rows) + guard::kFewOps);
  for (int64_t l = 0; l < n; ++l) {
    kept[l] = !null_key(lkey, l) && (hash_lookup(b.single, column_raw_value(lkey, l)) >= 0) == present;
    count += kept[l];
  }
  if (admit) admit(count);
  std::vector<int64_t> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int64_t l = 0; l < n; ++l)
    if (kept[l]) out.push_back(l);
  return out;
}

Column gather_column(const Column& c, const std::vector<int64_t>& rows, std::string_view* path) {
  const auto n = static_cast<int64_t>(rows.size());
  if (path != nullptr)
    *path = n < columnar::kParallelGatherRows || parallel::physical_cores() < 2 ? "serial" : "parallel";
  return column_take(c, rows);
}

namespace {

// The null cells a column taken by `rows` would hold, found without taking
// it: none where every row of the column is valid and every row is one of
// them (a row of -1, an unmatched left row's right row, is null).
int64_t nulls_taken(const Column& c, int64_t table_rows, const std::vector<int64_t>& rows, bool rows_missing) {
  if (!rows_missing && c.length >= table_rows && columnar::count_valid(c.validity, c.length) == c.length) return 0;
  guard::charge(rows.size(), columnar::kNullLookupWork);
  int64_t nulls = 0;
  for (const int64_t r : rows) nulls += row_valid(c, r) ? 0 : 1;
  return nulls;
}

}  // namespace

Batch join_output_batch(const Batch& left, const Batch& right, const JoinIndices& ix, const std::string& prefix,
                        const std::vector<uint8_t>* wanted, int64_t* skipped_nulls) {
  Batch out;
  columnar::charge_names(left.names);
  columnar::charge_names(right.names);
  guard::charge(columnar::name_bytes_work(right.names.size() * prefix.size()));
  const auto n = static_cast<int64_t>(ix.left_rows.size());
  const std::size_t lc = left.columns.size(), C = lc + right.columns.size();
  const auto is_wanted = [&](std::size_t k) { return wanted == nullptr || k >= wanted->size() || (*wanted)[k] != 0; };
  // Left rows in order: a left column of them all is taken as a view of its
  // buffer (its validity copied), not gathered.
  const bool in_order = ix.left_in_order && n > 0 && n == left.n_rows;
  std::vector<columnar::GatherSpec> specs;
  // Each gathered column's place out.
  std::vector<std::size_t> places;
  std::vector<uint8_t> viewed(lc, 0);
  int64_t nulls = 0;
  for (std::size_t i = 0; i < lc; ++i) {
    const Column& c = left.columns[i];
    if (!is_wanted(i)) {
      nulls += in_order && c.length >= n ? n - columnar::count_valid(c.validity, n)
                                         : nulls_taken(c, left.n_rows, ix.left_rows, false);
    } else if (!in_order || c.length < n) {
      specs.push_back(columnar::GatherSpec{&c, &ix.left_rows});
      places.push_back(i);
    } else {
      viewed[i] = 1;
    }
    out.names.push_back(i < left.names.size() ? left.names[i] : std::string());
    out.types.push_back(i < left.types.size() ? left.types[i] : 3);
  }
  for (std::size_t j = 0; j < right.columns.size(); ++j) {
    if (is_wanted(lc + j)) {
      specs.push_back(columnar::GatherSpec{&right.columns[j], &ix.right_rows});
      places.push_back(lc + j);
    } else {
      nulls += nulls_taken(right.columns[j], right.n_rows, ix.right_rows, ix.keep_unmatched != 0);
    }
    out.names.push_back(prefix + (j < right.names.size() ? right.names[j] : std::string()));
    out.types.push_back(j < right.types.size() ? right.types[j] : 3);
  }
  // Each cell out, gathered (the gathers charge their copies), taken as a
  // view or only counted for its nulls.
  guard::charge(specs.size(), static_cast<uint64_t>(n), columnar::kJoinedCellWork);
  guard::charge(C - specs.size(), static_cast<uint64_t>(n), columnar::kUngatheredCellWork);
  std::vector<Column> taken = columnar::gather_columns(specs);
  // A column not wanted holds no rows: only its texts, which name its kind.
  out.columns.resize(C);
  for (std::size_t k = 0; k < C; ++k)
    if (!is_wanted(k)) {
      out.columns[k] = columnar::empty_column();
      out.columns[k].texts = k < lc ? left.columns[k].texts : right.columns[k - lc].texts;
    }
  for (std::size_t k = 0; k < places.size(); ++k) out.columns[places[k]] = std::move(taken[k]);
  const std::size_t bytes = static_cast<std::size_t>((n + 7) / 8);
  for (std::size_t i = 0; i < lc; ++i) {
    if (viewed[i] == 0) continue;
    const Column& c = left.columns[i];
    Column& v = out.columns[i];
    v.buffer = c.buffer, v.texts = c.texts, v.offset = c.offset, v.length = n;
    v.validity.assign(bytes, 0);
    if (!c.validity.empty()) std::memcpy(v.validity.data(), c.validity.data(), std::min(bytes, c.validity.size()));
    if ((n & 7) != 0 && bytes > 0) v.validity[bytes - 1] &= static_cast<uint8_t>((1u << (n & 7)) - 1);
  }
  if (skipped_nulls != nullptr) *skipped_nulls = nulls;
  out.n_rows = n;
  return out;
}

}  // namespace vorn::query
