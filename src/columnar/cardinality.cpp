#include "columnar/cardinality.h"

#include <algorithm>
#include <bit>
#include <cmath>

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

int64_t estimate_distinct(const std::vector<const Column*>& keys, int64_t n) {
  if (n <= 0) return 0;
  if (keys.empty()) return 1;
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

}  // namespace vorn::columnar
