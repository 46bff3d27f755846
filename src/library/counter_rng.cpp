// Module counter_rng: keyed Philox-4x64-10 words and draws at a stream
// address (k0, k1, c0, dim0, dim1, stream_id, position). Every answer is a
// pure function of its arguments: no seeding, no state, no cache.
//
// Counter word 1 is stream_id | dim1 << 16 | dim0 << 32 in uint64_t, OR-ed
// without masking, so overlapping fields give the same words (dim0 = 1 and
// dim1 = 65536 alike). Counter word 2 is position >> 2, the lane position & 3.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/philox.h"
#include "core/philox_draws.h"
#include "core/rtmath.h"

namespace vorn::lib::counter_rng {

struct PhiloxBlock {
  uint64_t w0 = 0, w1 = 0, w2 = 0, w3 = 0;
};
VORN_RECORD(PhiloxBlock, w0, w1, w2, w3)

uint64_t philox_word(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream_id,
                     uint64_t position) {
  return philox::philox4x64_10_word(k0, k1, c0, dim0, dim1, stream_id, position);
}

// `block` is counter word 2 itself, not a word position.
PhiloxBlock philox_block(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream_id,
                         uint64_t block) {
  const philox::Block b = philox::philox4x64_10({c0, stream_id | (dim1 << 16) | (dim0 << 32), block, 0}, k0, k1);
  return {b[0], b[1], b[2], b[3]};
}

double rng_uniform(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream_id,
                   uint64_t position) {
  return philox::word_to_unit_closed(philox_word(k0, k1, c0, dim0, dim1, stream_id, position));
}

double rng_uniform_left_open(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream_id,
                             uint64_t position) {
  return philox::word_to_unit_open(philox_word(k0, k1, c0, dim0, dim1, stream_id, position));
}

// No clamping: p <= 0 is always false, p >= 1 always true.
bool rng_bernoulli(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream_id,
                   uint64_t position, double p) {
  return rng_uniform(k0, k1, c0, dim0, dim1, stream_id, position) < p;
}

double rng_exponential(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream_id,
                       uint64_t position, double rate) {
  return philox::rng_exponential(k0, k1, c0, dim0, dim1, stream_id, rate, position);
}

double rng_normal(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream_id,
                  uint64_t position) {
  return philox::rng_normal(k0, k1, c0, dim0, dim1, stream_id, position);
}

// mean + sd z with one rounding; sd is not range-tested.
double rng_normal_scaled(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream_id,
                         uint64_t position, double mean, double sd) {
  return rt::fma(sd, rng_normal(k0, k1, c0, dim0, dim1, stream_id, position), mean);
}

std::string rng_version() { return "philox4x64-10/v1"; }

// XOR of (word i + i) over positions 0..63 of a fixed address; the caller
// compares it with the generator's known value.
uint64_t rng_selftest() {
  uint64_t acc = 0;
  for (uint64_t i = 0; i < 64; ++i) acc ^= philox_word(1, 2, 3, 4, 5, 4, i) + i;
  return acc;
}

uint64_t rng_global_sentinel() { return 65535; }

const Module& module() {
  static const Module m{"counter_rng",
                        {
                            fn("philox_block", &philox_block),
                            fn("philox_word", &philox_word),
                            fn("rng_bernoulli", &rng_bernoulli),
                            fn("rng_exponential", &rng_exponential),
                            fn("rng_global_sentinel", &rng_global_sentinel),
                            fn("rng_normal", &rng_normal),
                            fn("rng_normal_scaled", &rng_normal_scaled),
                            fn("rng_selftest", &rng_selftest),
                            fn("rng_uniform", &rng_uniform),
                            fn("rng_uniform_left_open", &rng_uniform_left_open),
                            fn("rng_version", &rng_version),
                        }};
  return m;
}

}  // namespace vorn::lib::counter_rng
