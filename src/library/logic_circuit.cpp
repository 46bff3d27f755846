// Module logic_circuit: combinational circuits on Int bits. An input is
// compared with exactly 0, exactly 1 or the other input, never tested for
// being non-zero, so values other than 0 and 1 count neither as set nor as
// clear; every output bit is 0 or 1. Bit lists hold the least significant
// bit first; integer weights wrap as 64-bit two's complement (uint64_t).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"

namespace vorn::lib::logic_circuit {

using Bits = std::vector<int64_t>;

int64_t gate_and(int64_t a, int64_t b) { return (a == 1 && b == 1) ? 1 : 0; }
int64_t gate_or(int64_t a, int64_t b) { return (a == 1 || b == 1) ? 1 : 0; }
int64_t gate_not(int64_t a) { return a == 0 ? 1 : 0; }
int64_t gate_xor(int64_t a, int64_t b) { return a != b ? 1 : 0; }
int64_t gate_nand(int64_t a, int64_t b) { return (a == 1 && b == 1) ? 0 : 1; }
int64_t gate_nor(int64_t a, int64_t b) { return (a != 1 && b != 1) ? 1 : 0; }

Bits half_adder(int64_t a, int64_t b) { return {gate_xor(a, b), gate_and(a, b)}; }

Bits full_adder(int64_t a, int64_t b, int64_t carry_in) {
  const Bits first = half_adder(a, b);
  const Bits second = half_adder(first[0], carry_in);
  return {second[0], gate_or(first[1], second[1])};
}

Bits ripple_carry_adder(const Bits& a, const Bits& b) {
  const std::size_t n = a.size();
  if (b.size() < n) return {};
  guard::check_result_ints(n + 1);
  Bits out;
  out.reserve(n + 1);
  int64_t carry = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Bits sc = full_adder(a[i], b[i], carry);
    out.push_back(sc[0]);
    carry = sc[1];
  }
  out.push_back(carry);
  return out;
}

int64_t multiplexer_2to1(int64_t a, int64_t b, int64_t select) {
  return ((select == 0 && a == 1) || (select == 1 && b == 1)) ? 1 : 0;
}

Bits decoder_2to4(int64_t s0, int64_t s1) {
  auto both = [](bool x, bool y) -> int64_t { return (x && y) ? 1 : 0; };
  return {both(s0 == 0, s1 == 0), both(s0 == 1, s1 == 0), both(s0 == 0, s1 == 1), both(s0 == 1, s1 == 1)};
}

int64_t bits_to_int(const Bits& bits) {
  uint64_t total = 0, weight = 1;
  for (int64_t bit : bits) {
    if (weight == 0) break;  // past index 63 nothing more can be added
    if (bit == 1) total += weight;
    weight <<= 1;
  }
  return static_cast<int64_t>(total);
}

Bits int_to_bits(int64_t value, int64_t width) {
  if (width <= 0) return {};
  const int64_t m = std::min<int64_t>(width, 1024);
  Bits out;
  out.reserve(static_cast<std::size_t>(m));
  int64_t v = value;
  for (int64_t k = 0; k < m; ++k) {
    out.push_back(v & 1);
    v >>= 1;  // arithmetic: the sign repeats from bit 63 on
  }
  return out;
}

const Module& module() {
  static const Module m{"logic_circuit", {
      fn("gate_and", &gate_and),
      fn("gate_or", &gate_or),
      fn("gate_not", &gate_not),
      fn("gate_xor", &gate_xor),
      fn("gate_nand", &gate_nand),
      fn("gate_nor", &gate_nor),
      fn("half_adder", &half_adder),
      fn("full_adder", &full_adder),
      fn("ripple_carry_adder", &ripple_carry_adder),
      fn("multiplexer_2to1", &multiplexer_2to1),
      fn("decoder_2to4", &decoder_2to4),
      fn("bits_to_int", &bits_to_int),
      fn("int_to_bits", &int_to_bits),
  }};
  return m;
}

}  // namespace vorn::lib::logic_circuit
