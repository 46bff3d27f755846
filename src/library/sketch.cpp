// Module sketch: count-min and HyperLogLog sketches held by the caller as
// records and passed back with every call. The add functions change their
// record argument and answer it as mutated argument "0".
//
// Records are taken as they come, so every row, column and register index is
// checked against the lists before it is read or written; a record that does
// not cover an index is refused (generic failure, no mutated_args). Integer
// arithmetic wraps as 64-bit two's complement, done in uint64_t.
#include "library/sketch.h"

#include <bit>
#include <cstdint>
#include <vector>

#include "core/guard.h"
#include "core/numtext.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::sketch {

struct CountMinSketch {
  std::vector<std::vector<int64_t>> counters;  // depth rows of width counters
  int64_t width = 0;
  int64_t depth = 0;
  std::vector<int64_t> seeds;  // row d: d * 1000003 + 7
};
VORN_RECORD(CountMinSketch, counters, width, depth, seeds)

namespace {

int64_t wrap_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrap_mul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Floored modulo: the result takes the sign of b (b != 0).
int64_t floor_mod(int64_t a, int64_t b) {
  int64_t r = a % b;
  return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

}  // namespace

// The column hash of the count-min sketch, (|seed * item + 17| mod 1000003) mod width, in 64-bit
// wrapping arithmetic with floored modulo (the result takes width's sign). width = 0 (no column)
// is refused.
// Returns: the column index.
int64_t cms_hash(int64_t item, int64_t seed, int64_t width) {
  if (width == 0) fail("width must not be zero");
  int64_t t = wrap_mul(seed, item);
  int64_t u = wrap_add(t, 17);
  if (u < 0) u = static_cast<int64_t>(uint64_t{0} - 17 - static_cast<uint64_t>(t));  // |t + 17|; -2^63 stays
  int64_t v = floor_mod(u, 1000003);
  return floor_mod(v, width);
}

namespace {

// The column of `item` in a row with this seed, as a list index; fails when
// the row does not hold it (the callers have refused a width below 1).
std::size_t column_in(const std::vector<int64_t>& row, int64_t item, int64_t seed, int64_t width) {
  int64_t c = cms_hash(item, seed, width);
  if (c < 0 || static_cast<uint64_t>(c) >= row.size()) fail("CountMinSketch column outside its row");
  return static_cast<std::size_t>(c);
}

// A sketch's width counts its columns: a record with none (or fewer) has no
// column to hash an item to.
void require_width(int64_t width) {
  if (width < 1) fail("width must be positive, got " + num::format_int(width));
}

// Rows 0..rows-1 must each have a seed and a counter row.
void check_rows(const CountMinSketch& s, int64_t rows) {
  if (rows > 0 && (static_cast<uint64_t>(rows) > s.seeds.size() || static_cast<uint64_t>(rows) > s.counters.size()))
    fail("CountMinSketch has fewer rows than depth: depth = " + num::format_int(s.depth) + " reads " +
         num::format_int(rows) + " rows, counters holds " + num::format_int(static_cast<int64_t>(s.counters.size())) +
         " and seeds " + num::format_int(static_cast<int64_t>(s.seeds.size())));
}

}  // namespace

// A new count-min sketch of depth rows of width zero counters, row d hashed with seed d * 1000003 +
// 7. depth < 1 answers a record with no rows; a width below 1 (no column) or a sketch past the
// reply limits is refused (the generic failure).
// Returns: a CountMinSketch record: counters (depth rows of width Ints), width, depth, seeds (one
// per row).
CountMinSketch create_cms(int64_t width, int64_t depth) {
  require_width(width);
  CountMinSketch s;
  s.width = width;
  s.depth = depth;
  if (depth < 1) return s;
  uint64_t cols = static_cast<uint64_t>(width);
  uint64_t rows = static_cast<uint64_t>(depth);
  // depth rows of width zeros, the width, the depth and depth seeds.
  constexpr uint64_t kTagBytes = sizeof("CountMinSketch") - 1;
  const uint64_t counters = guard::least_list_text(rows, guard::least_list_text(cols, guard::kLeastIntText));
  const uint64_t fields = guard::saturating_sum(
      counters, guard::least_list_text(rows, guard::kLeastIntText) + num::int_text_bytes(width) +
                    num::int_text_bytes(depth));
  guard::check_result_text(guard::least_record_text(kTagBytes, 4, fields));
  s.counters.assign(rows, std::vector<int64_t>(cols, 0));
  s.seeds.reserve(rows);
  for (uint64_t d = 0; d < rows; ++d) s.seeds.push_back(static_cast<int64_t>(d * 1000003 + 7));
  return s;
}

// Adds count (default 1; may be 0 or negative, counters wrap) to the item's counter in every row of
// a count-min sketch, columns from `sketch.cms_hash`. A record with a width below 1, or whose rows,
// seeds or columns do not cover an index, is refused (the generic failure, no mutated_args).
// Returns: null; the updated sketch comes back as the changed argument (mutated_args "0").
//
// count may be negative or 0; counters wrap.
void cms_add(CountMinSketch& sketch, int64_t item, int64_t count) {
  require_width(sketch.width);
  check_rows(sketch, sketch.depth);
  std::vector<std::size_t> cols;
  for (int64_t d = 0; d < sketch.depth; ++d) {
    auto r = static_cast<std::size_t>(d);
    cols.push_back(column_in(sketch.counters[r], item, sketch.seeds[r], sketch.width));
  }
  for (std::size_t r = 0; r < cols.size(); ++r)
    sketch.counters[r][cols[r]] = wrap_add(sketch.counters[r][cols[r]], count);
}

// The count-min estimate of an item's count: the minimum of its counters over the rows (row 0 is
// read even when depth < 1). It never underestimates for non-negative adds. A record with a width
// below 1, or one that does not cover an index, is refused (the generic failure).
// Returns: the estimated count.
//
// Row 0 is always read, also when depth is 0 or negative.
int64_t cms_query(const CountMinSketch& sketch, int64_t item) {
  require_width(sketch.width);
  int64_t rows = sketch.depth < 1 ? 1 : sketch.depth;
  check_rows(sketch, rows);
  int64_t best = 0;
  for (int64_t d = 0; d < rows; ++d) {
    auto r = static_cast<std::size_t>(d);
    int64_t v = sketch.counters[r][column_in(sketch.counters[r], item, sketch.seeds[r], sketch.width)];
    if (d == 0 || v < best) best = v;
  }
  return best;
}

// A new HyperLogLog sketch with m = 2^p zero registers (default p = 10, relative error about 1.04 /
// sqrt(m)). p outside 0 .. 31, or a sketch past the reply limits, is refused (the generic failure).
// Returns: a HyperLogLog record: registers (m Ints), m, p.
HyperLogLog create_hll(int64_t p) {
  if (p < 0 || p > 31) fail("HyperLogLog p outside 0..31");
  uint64_t m = uint64_t{1} << p;
  constexpr uint64_t kTagBytes = sizeof("HyperLogLog") - 1;
  guard::check_result_text(guard::least_record_text(
      kTagBytes, 3,
      guard::least_list_text(m, guard::kLeastIntText) + num::int_text_bytes(static_cast<int64_t>(m)) +
          num::int_text_bytes(p)));
  return {std::vector<int64_t>(m, 0), static_cast<int64_t>(m), p};
}

// The 31-bit item hash of the HyperLogLog sketch: the low 32 bits of the item mixed by
// xorshift-multiply rounds (0x45d9f3b), top bit cleared.
// Returns: the hash, in 0 .. 2^31 - 1.
int64_t hll_hash(int64_t item) {
  uint32_t x = static_cast<uint32_t>(item);
  x ^= x >> 16;
  x *= 0x45d9f3bu;
  x ^= x >> 16;
  x *= 0x45d9f3bu;
  x ^= x >> 16;
  return x & 0x7fffffffu;
}

// Adds an item to a HyperLogLog sketch: the top p of the 31 hash bits (`sketch.hll_hash`) pick a
// register, which keeps the largest rank (leading zeros of the remaining bits plus one). p outside
// 0 .. 31, an m other than 2^p, fewer registers than m or a register list that does not cover the
// index is refused (the generic failure).
// Returns: null; the updated sketch comes back as the changed argument (mutated_args "0").
void hll_add(HyperLogLog& hll, int64_t item) {
  if (hll.p < 0 || hll.p > 31) fail("HyperLogLog p outside 0..31");
  if (hll.m != int64_t{1} << hll.p)
    fail("HyperLogLog m = " + num::format_int(hll.m) + " is not 2^p = " + num::format_int(int64_t{1} << hll.p));
  if (static_cast<uint64_t>(hll.m) > hll.registers.size()) fail("HyperLogLog has fewer registers than m");
  auto x = static_cast<uint32_t>(hll_hash(item));
  int k = 31 - static_cast<int>(hll.p);
  uint64_t index = (uint64_t{x} >> k) & (static_cast<uint64_t>(hll.m) - 1);
  if (index >= hll.registers.size()) fail("HyperLogLog register index outside its list");
  uint32_t w = x & ((uint32_t{1} << k) - 1);
  int64_t rank = k + 1 - static_cast<int64_t>(std::bit_width(w));
  int64_t& reg = hll.registers[static_cast<std::size_t>(index)];
  if (rank > reg) reg = rank;
}

// The HyperLogLog cardinality estimate alpha_m m^2 / sum 2^(-register), with the small-range
// (linear counting) correction m ln(m / zeros) when the estimate is at most 2.5 m and some register
// is zero. A record with m below 1 (no register) or fewer registers than m is refused (the generic
// failure).
// Returns: the estimated number of distinct items added.
double hll_count(const HyperLogLog& hll) {
  if (hll.m < 1) fail("HyperLogLog m must be positive, got " + num::format_int(hll.m));
  if (static_cast<uint64_t>(hll.m) > hll.registers.size()) fail("HyperLogLog has fewer registers than m");
  double M = static_cast<double>(hll.m);
  double alpha = hll.m == 16 ? 0.673 : hll.m == 32 ? 0.697 : hll.m == 64 ? 0.709 : 0.7213 / (1 + 1.079 / M);
  double z = 0.0;
  int64_t zeros = 0;
  for (int64_t i = 0; i < hll.m; ++i) {
    int64_t r = hll.registers[static_cast<std::size_t>(i)];
    z += rt::pow(2.0, -static_cast<double>(r));
    if (r == 0) ++zeros;
  }
  double e = alpha * M * M / z;
  if (e <= 2.5 * M && zeros > 0) e = M * rt::ln(M / static_cast<double>(zeros));
  return e;
}

// The number of leading zero bits of x taken as a b-bit word (default 32): zero bits from bit b - 1
// down to the first set bit, b for x = 0. b <= 0 answers 0; b > 64 sees x sign-extended.
// Returns: the count of leading zeros.
//
// Zero bits of the low b bits of x, counted from bit b - 1 down to the first
// set bit. Defined for every b: b <= 0 counts nothing; b > 64 sees x
// sign-extended, so a negative x starts with a set bit.
int64_t leading_zeros(int64_t x, int64_t b) {
  if (b <= 0) return 0;
  auto u = static_cast<uint64_t>(x);
  if (b > 64) return x < 0 ? 0 : (b - 64) + std::countl_zero(u);
  uint64_t low = b == 64 ? u : u & ((uint64_t{1} << b) - 1);
  return b - static_cast<int64_t>(std::bit_width(low));
}

const Module& module() {
  static const Module m{"sketch",
                        {
                            fn("create_cms", &create_cms),
                            fn("cms_hash", &cms_hash),
                            fn("cms_add", &cms_add, int64_t{1}),
                            fn("cms_query", &cms_query),
                            fn("create_hll", &create_hll, int64_t{10}),
                            fn("hll_hash", &hll_hash),
                            fn("leading_zeros", &leading_zeros, int64_t{32}),
                            fn("hll_add", &hll_add),
                            fn("hll_count", &hll_count),
                        }};
  return m;
}

}  // namespace vorn::lib::sketch
