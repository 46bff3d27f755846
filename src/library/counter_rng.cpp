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

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/philox.h"
#include "core/philox_draws.h"
#include "core/rtmath.h"

namespace vorn::lib::counter_rng {

struct PhiloxBlock {
  uint64_t w0 = 0, w1 = 0, w2 = 0, w3 = 0;
};
VORN_RECORD(PhiloxBlock, w0, w1, w2, w3)

// One 64-bit word of the keyed Philox-4x64-10 generator at a stream address: key (k0, k1), counter
// (c0, stream_id | dim1 << 16 | dim0 << 32, position >> 2, 0), lane position & 3. The fields are
// OR-ed without masking, so overlapping values address the same word. Pure: no state or seeding.
// Returns: the random word, a UInt64.
uint64_t philox_word(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream_id,
                     uint64_t position) {
  return philox::philox4x64_10_word(k0, k1, c0, dim0, dim1, stream_id, position);
}

// One whole Philox-4x64-10 block at a stream address: key (k0, k1) and counter (c0, stream_id |
// dim1 << 16 | dim0 << 32, block, 0); block is counter word 2 itself (word positions 4 * block to 4
// * block + 3), not a word position.
// Returns: w0, w1, w2, w3, the block's four words in lane order.
PhiloxBlock philox_block(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream_id,
                         uint64_t block) {
  const philox::Block b = philox::philox4x64_10({c0, stream_id | (dim1 << 16) | (dim0 << 32), block, 0}, k0, k1);
  return {b[0], b[1], b[2], b[3]};
}

// Uniform variate from the word at the address (as `counter_rng.philox_word`): (word >> 11) *
// 2^-53. Pure and reproducible.
// Returns: the variate in [0, 1).
double rng_uniform(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream_id,
                   uint64_t position) {
  return philox::word_to_unit_closed(philox_word(k0, k1, c0, dim0, dim1, stream_id, position));
}

// Uniform variate from the word at the address: ((word >> 11) + 1) * 2^-53, never 0, for use under
// a logarithm.
// Returns: the variate in (0, 1].
double rng_uniform_left_open(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream_id,
                             uint64_t position) {
  return philox::word_to_unit_open(philox_word(k0, k1, c0, dim0, dim1, stream_id, position));
}

// Bernoulli draw at the address: true when `counter_rng.rng_uniform` there is below p. A p outside
// [0, 1] is refused; p = 0 is always false and p = 1 always true.
// Returns: the Bool outcome.
bool rng_bernoulli(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream_id,
                   uint64_t position, double p) {
  if (!(p >= 0 && p <= 1)) fail("p = " + num::format_float64(p) + " is outside [0, 1]");
  return rng_uniform(k0, k1, c0, dim0, dim1, stream_id, position) < p;
}

// Exponential variate -ln(u) / rate with u from the word at the address by the left-open rule (the
// runtime logarithm). A rate at or below 0 answers 0.0.
// Returns: the variate, 0 or more (at most 53 ln 2 / rate).
double rng_exponential(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream_id,
                       uint64_t position, double rate) {
  return philox::rng_exponential(k0, k1, c0, dim0, dim1, stream_id, rate, position);
}

// Standard normal variate by Box-Muller from two words: u1 left-open from the word at position, u2
// left-closed from the word at position + 1, z = cos(2 pi u2) * sqrt(-2 ln u1).
// Returns: the variate z.
double rng_normal(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream_id,
                  uint64_t position) {
  return philox::rng_normal(k0, k1, c0, dim0, dim1, stream_id, position);
}

// Normal variate mean + sd * z, z being `counter_rng.rng_normal` at the address, in one rounding;
// sd is not range-tested (a negative sd mirrors the draw).
// Returns: the variate.
double rng_normal_scaled(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream_id,
                         uint64_t position, double mean, double sd) {
  return rt::fma(sd, rng_normal(k0, k1, c0, dim0, dim1, stream_id, position), mean);
}

// Version tag of the generator and its address layout, for telling streams of different releases
// apart.
// Returns: the text "philox4x64-10/v1".
std::string rng_version() { return "philox4x64-10/v1"; }

// Self-test checksum: the XOR of (word i + i) over positions 0 to 63 at the fixed address k0 = 1,
// k1 = 2, c0 = 3, dim0 = 4, dim1 = 5, stream_id = 4, to be compared with the generator's known
// value.
// Returns: the checksum word.
//
// The caller compares it with the generator's known value.
uint64_t rng_selftest() {
  uint64_t acc = 0;
  for (uint64_t i = 0; i < 64; ++i) acc ^= philox_word(1, 2, 3, 4, 5, 4, i) + i;
  return acc;
}

// The dimension value 65535 (0xFFFF) that marks a draw not tied to one item, such as the
// field-wide draws of `contest_strategy`; a constant, reading no state.
// Returns: 65535.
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
