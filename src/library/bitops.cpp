// Module bitops: bit manipulation of 64-bit Ints (their two's complement
// pattern) and of unsigned 32-bit words, and the 64-bit FNV-1a string hash.
// UInt32 arguments refuse a negative token and keep the low 32 bits of any
// other; single-bit positions are taken modulo 64 (their low six bits).
#include <bit>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/fnv.h"

namespace vorn::lib::bitops {

namespace {

uint64_t bits(int64_t v) { return static_cast<uint64_t>(v); }
int64_t from_bits(uint64_t u) { return static_cast<int64_t>(u); }
uint64_t bit_mask(int64_t position) { return uint64_t{1} << (bits(position) & 63u); }
// amount modulo 32 with floor semantics: 0 .. 31 for every amount.
unsigned rotation(int64_t amount) { return static_cast<unsigned>(bits(amount) & 31u); }

}  // namespace

int64_t popcount(int64_t value) { return std::popcount(bits(value)); }
int64_t leading_zeros(int64_t value) { return std::countl_zero(bits(value)); }
int64_t trailing_zeros(int64_t value) { return std::countr_zero(bits(value)); }

// Above 2^62 the answer would not fit an Int.
int64_t next_power_of_2(int64_t value) {
  if (value < 2) return 1;
  if (value > (int64_t{1} << 62)) fail("next power of two beyond the Int range");
  return from_bits(std::bit_ceil(bits(value)));
}

bool is_power_of_2(int64_t value) { return value > 0 && (value & (value - 1)) == 0; }

uint32_t reverse_bits(uint32_t value) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i, value >>= 1) r = (r << 1) | (value & 1u);
  return r;
}

uint32_t rotate_left(uint32_t value, int64_t amount) { return std::rotl(value, static_cast<int>(rotation(amount))); }
uint32_t rotate_right(uint32_t value, int64_t amount) { return std::rotr(value, static_cast<int>(rotation(amount))); }

int64_t bit_set(int64_t value, int64_t position) { return from_bits(bits(value) | bit_mask(position)); }
int64_t bit_clear(int64_t value, int64_t position) { return from_bits(bits(value) & ~bit_mask(position)); }
bool bit_test(int64_t value, int64_t position) { return (bits(value) & bit_mask(position)) != 0; }
int64_t bit_toggle(int64_t value, int64_t position) { return from_bits(bits(value) ^ bit_mask(position)); }

int64_t fnv1a_hash(const std::string& text) { return from_bits(fnv::fnv1a64(text) & 0x7FFFFFFFFFFFFFFFull); }

const Module& module() {
  static const Module m{"bitops",
                        {
                            fn("popcount", &popcount),
                            fn("leading_zeros", &leading_zeros),
                            fn("trailing_zeros", &trailing_zeros),
                            fn("next_power_of_2", &next_power_of_2),
                            fn("is_power_of_2", &is_power_of_2),
                            fn("reverse_bits", &reverse_bits),
                            fn("rotate_left", &rotate_left),
                            fn("rotate_right", &rotate_right),
                            fn("bit_set", &bit_set),
                            fn("bit_clear", &bit_clear),
                            fn("bit_test", &bit_test),
                            fn("bit_toggle", &bit_toggle),
                            fn("fnv1a_hash", &fnv1a_hash),
                        }};
  return m;
}

}  // namespace vorn::lib::bitops
