// FNV-1a hashes, arithmetic modulo 2^64 (or 2^32).
//   fnv1a64: offset basis, then per byte h = (h XOR b) * prime.
//   seeded_fnv1a64: the seed's eight bytes (of |seed|, least significant
//   first; the most negative value keeps its pattern) are hashed before the
//   text, so a seed and its negation hash alike.
//   fnv1a32_byte: one step of the 32-bit hash.
#pragma once
#include <cstdint>
#include <string_view>

namespace vorn::fnv {

constexpr uint64_t kOffsetBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kPrime = 0x100000001B3ull;

constexpr uint64_t fnv1a64(std::string_view text) {
  uint64_t h = kOffsetBasis;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * kPrime;
  return h;
}

constexpr uint64_t seeded_fnv1a64(std::string_view text, int64_t seed) {
  uint64_t h = kOffsetBasis;
  uint64_t s = static_cast<uint64_t>(seed);
  if (seed < 0) s = 0u - s;
  for (int k = 0; k < 8; ++k) h = (h ^ ((s >> (8 * k)) & 0xFFu)) * kPrime;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * kPrime;
  return h;
}

// 32-bit FNV-1a, one byte at a time (h starts at kOffsetBasis32).
constexpr uint32_t kOffsetBasis32 = 2166136261u;
constexpr uint32_t kPrime32 = 16777619u;
constexpr uint32_t fnv1a32_byte(uint32_t h, uint8_t byte) { return (h ^ byte) * kPrime32; }

}  // namespace vorn::fnv
