#include "core/philox_draws.h"

#include "core/rtmath.h"

namespace vorn::philox {

double rng_exponential(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream,
                       double rate, uint64_t index) {
  if (rate <= 0.0) return 0.0;
  const uint64_t w = philox4x64_10_word(k0, k1, c0, dim0, dim1, stream, index);
  return -rt::ln(word_to_unit_open(w)) / rate;
}

}  // namespace vorn::philox
