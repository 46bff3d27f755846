// The per-call xorshift64 streams (shifts 13, 7, 17). They touch no shared
// state, so equal arguments give equal draws.
#pragma once
#include <cstdint>

namespace vorn::numeric::xorshift64 {

inline uint64_t step(uint64_t s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

// The stream most seeded callers draw from: |seed| XOR 0x9E3779B97F4A7C15 as
// an unsigned word (the most negative Int gives 2^63), advanced three times
// before first use; seeds s and -s give the same stream.
inline uint64_t seeded(int64_t seed) {
  const uint64_t magnitude = seed < 0 ? uint64_t{0} - static_cast<uint64_t>(seed) : static_cast<uint64_t>(seed);
  uint64_t s = magnitude ^ 0x9E3779B97F4A7C15ull;
  for (int k = 0; k < 3; ++k) s = step(s);
  return s;
}

// The stream of the model-comparison bootstraps: the state is
// seed * 0x5851F42D4C957F2D + 0xA341316CAABB3D29 modulo 2^64 (a negative seed
// by its two's complement bits), then the same three steps. The one seed that
// lands on state 0, where xorshift64 would stay stuck, starts from
// 0x9E3779B97F4A7C15 instead.
inline uint64_t seeded_affine(int64_t seed) {
  uint64_t s = static_cast<uint64_t>(seed) * 0x5851F42D4C957F2Dull + 0xA341316CAABB3D29ull;
  if (s == 0) s = 0x9E3779B97F4A7C15ull;
  for (int k = 0; k < 3; ++k) s = step(s);
  return s;
}

// The chunk streams of the parallel simulation kernel: the same affine state
// without the zero guard (chunk indices never reach the one seed that lands
// on 0), then the same three steps.
inline uint64_t seeded_affine_unguarded(int64_t seed) {
  uint64_t s = static_cast<uint64_t>(seed) * 0x5851F42D4C957F2Dull + 0xA341316CAABB3D29ull;
  for (int k = 0; k < 3; ++k) s = step(s);
  return s;
}

}  // namespace vorn::numeric::xorshift64
