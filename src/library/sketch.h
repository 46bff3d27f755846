// HyperLogLog of module sketch, whose hash and register update the
// streaming distinct-count sketches of another build carry unchanged:
//   hash31(item): x = low 32 bits of item; three rounds of
//     x ^= x >> 16, x *= 0x45d9f3b (the last without the multiply) in
//     unsigned 32-bit arithmetic; then the low 31 bits.
//   hll_add: with k = 31 - p, register (x >> k) & (m - 1) is raised to the
//     rank k + 1 - bitlength(x & (2^k - 1)), i.e. 32 - p for a zero field.
// Records travel with the caller; nothing is kept between calls.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::sketch {

struct HyperLogLog {
  std::vector<int64_t> registers;  // the largest rank seen per bucket
  int64_t m = 0;                   // register count, 2^p
  int64_t p = 0;                   // index bits, 0 to 31
};
VORN_RECORD(HyperLogLog, registers, m, p)

int64_t hll_hash(int64_t item);

// Fails (changing nothing) when p lies outside 0..31 or the bucket index
// falls outside the register list.
void hll_add(HyperLogLog& hll, int64_t item);

}  // namespace vorn::lib::sketch
