// Variates drawn at a keyed Philox-4x64-10 address (see core/philox.h):
// key (k0, k1); counter (c0, stream | dim1 << 16 | dim0 << 32, index >> 2, 0);
// lane index & 3. Pure functions of the address: equal addresses give equal
// values in every process, and nothing is stateful.
#pragma once
#include <cstdint>

#include "core/philox.h"

namespace vorn::philox {

// Left-open rule: ((w >> 11) + 1) 2^-53, in (0, 1], never 0.
inline double word_to_unit_open(uint64_t w) { return static_cast<double>((w >> 11) + 1) * 0x1p-53; }
// Left-closed rule: (w >> 11) 2^-53, in [0, 1) (the same as word_to_unit).
inline double word_to_unit_closed(uint64_t w) { return word_to_unit(w); }

// -ln(u) / rate with u by the left-open rule from the word at the address;
// 0.0 when rate <= 0 (no block computed; a NaN rate gives NaN). ln is
// rt::ln, so u = 1 gives -0.0 and the largest value is 53 ln 2 / rate.
double rng_exponential(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream,
                       double rate, uint64_t index);

// One standard normal from two words: u1 by the left-open rule from the word
// at `index`, u2 by the left-closed rule from the word at index + 1 (lane 0
// of the next block after lane 3); cos(2 pi u2) sqrt(-2 ln u1) with rt::ln
// and the C library's cos. u1 = 1 gives exactly 0 times the cosine.
double rng_normal(uint64_t k0, uint64_t k1, uint64_t c0, uint64_t dim0, uint64_t dim1, uint64_t stream,
                  uint64_t index);

}  // namespace vorn::philox
