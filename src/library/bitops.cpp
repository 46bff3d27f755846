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

// Number of set bits in the 64-bit two's-complement pattern of an Int (a negative value counts its
// sign bits too).
// Returns: the count, 0 to 64.
int64_t popcount(int64_t value) { return std::popcount(bits(value)); }
// Number of leading zero bits of the 64-bit pattern of an Int.
// Returns: the count, 0 to 64 (64 for 0, 0 for a negative value).
int64_t leading_zeros(int64_t value) { return std::countl_zero(bits(value)); }
// Number of trailing zero bits of the 64-bit pattern of an Int.
// Returns: the count, 0 to 64 (64 for 0).
int64_t trailing_zeros(int64_t value) { return std::countr_zero(bits(value)); }

// Smallest power of two at or above a value. Values below 2 answer 1; a value above 2^62 is refused
// (the answer would not fit an Int).
// Returns: the power of two.
//
// Above 2^62 the answer would not fit an Int.
int64_t next_power_of_2(int64_t value) {
  if (value < 2) return 1;
  if (value > (int64_t{1} << 62)) fail("next power of two beyond the Int range");
  return from_bits(std::bit_ceil(bits(value)));
}

// Whether an Int is a positive power of two.
// Returns: true for 1, 2, 4, ...; false for 0 and negative values.
bool is_power_of_2(int64_t value) { return value > 0 && (value & (value - 1)) == 0; }

// Reverses the bit order of an unsigned 32-bit word (bit 0 becomes bit 31). A negative argument is
// refused; larger ones keep their low 32 bits.
// Returns: the reversed word, 0 to 2^32 - 1.
uint32_t reverse_bits(uint32_t value) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i, value >>= 1) r = (r << 1) | (value & 1u);
  return r;
}

// Rotates an unsigned 32-bit word left by amount mod 32 bits (any Int amount, negative ones taken
// modulo 32). A negative value is refused.
// Returns: the rotated word.
uint32_t rotate_left(uint32_t value, int64_t amount) { return std::rotl(value, static_cast<int>(rotation(amount))); }
// Rotates an unsigned 32-bit word right by amount mod 32 bits (any Int amount, negative ones taken
// modulo 32). A negative value is refused.
// Returns: the rotated word.
uint32_t rotate_right(uint32_t value, int64_t amount) { return std::rotr(value, static_cast<int>(rotation(amount))); }

// Sets one bit of the 64-bit pattern of an Int; the 0-based position is taken modulo 64.
// Returns: the value with that bit set.
int64_t bit_set(int64_t value, int64_t position) { return from_bits(bits(value) | bit_mask(position)); }
// Clears one bit of the 64-bit pattern of an Int; the 0-based position is taken modulo 64.
// Returns: the value with that bit cleared.
int64_t bit_clear(int64_t value, int64_t position) { return from_bits(bits(value) & ~bit_mask(position)); }
// Tests one bit of the 64-bit pattern of an Int; the 0-based position is taken modulo 64.
// Returns: true when the bit is set.
bool bit_test(int64_t value, int64_t position) { return (bits(value) & bit_mask(position)) != 0; }
// Flips one bit of the 64-bit pattern of an Int; the 0-based position is taken modulo 64.
// Returns: the value with that bit flipped.
int64_t bit_toggle(int64_t value, int64_t position) { return from_bits(bits(value) ^ bit_mask(position)); }

// 64-bit FNV-1a hash of the text's UTF-8 bytes, with the top bit cleared so that it stays a
// non-negative Int.
// Returns: the hash, 0 to 2^63 - 1.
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
