#include "columnar/cardinality.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "columnar/hash_index.h"
#include "core/parallel.h"
#include "core/work_meter.h"

namespace vorn::columnar {

namespace {

// Registers: 2^16, fewer for fewer rows (four times as many as the rows at
// least, so that empty registers count the tuples within about 1%).
constexpr int kMostBits = 16, kLeastBits = 10;
constexpr int64_t kRowsPerTask = int64_t{1} << 18;

inline uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

void sketch_rows(const std::vector<const Column*>& keys, int64_t begin, int64_t end, int bits,
                 std::vector<uint8_t>& reg) {
  for (int64_t r = begin; r < end; ++r) {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (const Column* c : keys) {
      const bool valid = row_valid(*c, r);
      const uint64_t bits = valid ? normalise_key(column_raw_value(*c, r)) : 0;
      h = mix(h ^ bits ^ (valid ? 0 : 0x5bd1e9955bd1e995ull));
    }
    const auto j = static_cast<std::size_t>(h >> (64 - bits));
    const auto rank = static_cast<uint8_t>(std::countl_zero((h << bits) | (uint64_t{1} << (bits - 1))) + 1);
    reg[j] = std::max(reg[j], rank);
  }
}

}  // namespace

namespace {
int register_bits(int64_t n) {
  return std::clamp(static_cast<int>(std::bit_width(static_cast<uint64_t>(n))) + 2, kLeastBits, kMostBits);
}
int64_t sketch_tasks(int64_t n) {
  return std::clamp<int64_t>(n / kRowsPerTask, 1, std::max<int64_t>(parallel::physical_cores(), 1));
}
}  // namespace

uint64_t estimate_distinct_bytes(int64_t n) {
  return n <= 0 ? 0 : static_cast<uint64_t>(sketch_tasks(n)) << register_bits(n);
}

namespace {

int64_t sketch_distinct(const std::vector<const Column*>& keys, int64_t n) {
  const int bits = register_bits(n);
  const int64_t registers = int64_t{1} << bits;
  const int64_t W = sketch_tasks(n);
  std::vector<std::vector<uint8_t>> regs(static_cast<std::size_t>(W));
  parallel::parallel_for(W, [&](int64_t t) {
    const parallel::Range rg = parallel::chunk_range(t, n, W);
    // Each row's cells read and mixed, and a register raised.
    guard::charge(static_cast<uint64_t>(rg.end - rg.begin),
                  static_cast<uint64_t>(keys.size()) * 2 * guard::kFewOps + guard::kFewOps);
    std::vector<uint8_t>& reg = regs[static_cast<std::size_t>(t)];
    reg.assign(static_cast<std::size_t>(registers), 0);
    sketch_rows(keys, rg.begin, rg.end, bits, reg);
  });
  std::vector<uint8_t>& reg = regs[0];
  for (int64_t t = 1; t < W; ++t)
    for (int64_t j = 0; j < registers; ++j) reg[j] = std::max(reg[j], regs[static_cast<std::size_t>(t)][j]);
  double sum = 0;
  int64_t empty = 0;
  for (uint8_t v : reg) {
    sum += std::ldexp(1.0, -static_cast<int>(v));
    empty += v == 0;
  }
  const double m = static_cast<double>(registers);
  double e = 0.7213 / (1 + 1.079 / m) * m * m / sum;
  if (e <= 2.5 * m && empty > 0) e = m * std::log(m / static_cast<double>(empty));
  return std::clamp<int64_t>(std::llround(e), 1, n);
}

// The sketch reads a column's values at rows 0 .. n-1 and its validity
// there: a column is known again by its buffer (held weakly, so that a
// freed buffer's address is never taken for a new one's), its offset, the
// rows it reads, and a fingerprint of their validity bits.
struct SeenColumn {
  std::weak_ptr<const std::vector<double>> buffer;
  const std::vector<double>* at = nullptr;
  int64_t offset = 0, rows = 0;
  uint64_t valid_lo = 0, valid_hi = 0;
};

struct Seen {
  std::vector<SeenColumn> columns;
  int64_t n = 0, distinct = 0;
  uint64_t used = 0;
};

// Two independent 64-bit hashes of the validity bits of rows 0 .. rows-1,
// as row_valid reads them (a missing byte is invalid rows).
void fingerprint(const Column& c, int64_t rows, SeenColumn& out) {
  const auto whole = static_cast<std::size_t>(rows / 8);  // bytes all of whose bits count
  const uint8_t* v = c.validity.data();
  const std::size_t have = c.validity.size();
  uint64_t lo = 0x243f6a8885a308d3ull ^ static_cast<uint64_t>(rows), hi = 0x13198a2e03707344ull;
  const auto add = [&](uint64_t w) {
    lo = mix(lo ^ w);
    hi = (hi ^ w) * 0x9fb21c651e98df25ull + (hi >> 29);
  };
  std::size_t i = 0;
  for (; i + 8 <= std::min(whole, have); i += 8) {
    uint64_t w;
    std::memcpy(&w, v + i, 8);
    add(w);
  }
  // The rest of the whole bytes (those past the vector are 0), then the
  // bits of the last rows in the byte they share.
  if (i < whole) {
    uint64_t w = 0;
    if (i < have) std::memcpy(&w, v + i, std::min(whole, have) - i);
    add(w);
  }
  if (rows % 8 != 0) add(whole < have ? v[whole] & ((1u << (rows % 8)) - 1) : 0);
  out.valid_lo = lo;
  out.valid_hi = hi;
}

constexpr std::size_t kSeenMost = 32;

}  // namespace

// The tables a dataset keeps are queried again and again with the same
// keys: their count is kept for the columns it was taken of, and found
// again by a pass over the validity bits alone, a sixty-fourth of the
// sketch's reads.
int64_t estimate_distinct(const std::vector<const Column*>& keys, int64_t n) {
  if (n <= 0) return 0;
  if (keys.empty()) return 1;
  static std::mutex lock;
  static std::vector<Seen> seen;
  static uint64_t clock = 0;
  Seen now;
  now.n = n;
  bool known = true;
  for (const Column* c : keys) {
    SeenColumn k;
    k.at = c->buffer.get();
    k.offset = c->offset;
    k.rows = std::min(n, c->length);
    known = known && k.at != nullptr;
    // A pass over the bits, charged as the sketch charges its rows' reads.
    guard::charge(static_cast<uint64_t>(k.rows / 64 + 1), guard::kFewOps);
    fingerprint(*c, k.rows, k);
    k.buffer = c->buffer;
    now.columns.push_back(std::move(k));
  }
  const auto same = [&](const Seen& s) {
    if (s.n != n || s.columns.size() != now.columns.size()) return false;
    for (std::size_t j = 0; j < s.columns.size(); ++j) {
      const SeenColumn &a = s.columns[j], &b = now.columns[j];
      if (a.at != b.at || a.offset != b.offset || a.rows != b.rows || a.valid_lo != b.valid_lo ||
          a.valid_hi != b.valid_hi || a.buffer.expired())
        return false;
    }
    return true;
  };
  if (known) {
    std::lock_guard<std::mutex> hold(lock);
    for (Seen& s : seen)
      if (same(s)) {
        s.used = ++clock;
        return s.distinct;
      }
  }
  now.distinct = sketch_distinct(keys, n);
  if (known) {
    std::lock_guard<std::mutex> hold(lock);
    // Entries of freed buffers go first, then the least recently used.
    std::erase_if(seen, [](const Seen& s) {
      return std::any_of(s.columns.begin(), s.columns.end(), [](const SeenColumn& c) { return c.buffer.expired(); });
    });
    if (seen.size() >= kSeenMost)
      seen.erase(std::min_element(seen.begin(), seen.end(),
                                  [](const Seen& a, const Seen& b) { return a.used < b.used; }));
    now.used = ++clock;
    seen.push_back(std::move(now));
    return seen.back().distinct;
  }
  return now.distinct;
}

}  // namespace vorn::columnar
