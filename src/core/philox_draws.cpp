/*
 * Turns addressed Philox words into exponential and normal variates with closed formulas, keeping
 * nothing between calls.
 */
#include "core/philox_draws.h"

#include <cmath>

#include "core/rtmath.h"

namespace vorn::philox {

double rng_exponential(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream,
                       double rate, uint64_t index) {
  if (rate <= 0.0) return 0.0;
  const uint64_t w = philox4x64_10_word(k0, k1, c0, dim0, dim1, stream, index);
  return -rt::ln(word_to_unit_open(w)) / rate;
}

double rng_normal(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream,
                  uint64_t index) {
  const Block block = philox4x64_10(Block{c0, stream | (dim1 << 16) | (dim0 << 32), index >> 2, 0}, k0, k1);
  const uint64_t lane = index & 3;
  const double u1 = word_to_unit_open(block[lane]);
  // Lanes 0 to 2 find their partner in the block already made. Index 7 is lane 3 of block 1, so
  // its partner, index 8, is lane 0 of block 2.
  const uint64_t second =
      lane < 3 ? block[lane + 1] : philox4x64_10_word(k0, k1, c0, dim0, dim1, stream, index + 1);
  const double u2 = word_to_unit_closed(second);
  return std::cos(6.283185307179586 * u2) * std::sqrt(-2.0 * rt::ln(u1));
}

}  // namespace vorn::philox
