// Module logic_circuit: combinational circuits on Int bits. An input is
// compared with exactly 0, exactly 1 or the other input, never tested for
// being non-zero, so values other than 0 and 1 count neither as set nor as
// clear; every output bit is 0 or 1. Bit lists hold the least significant
// bit first; integer weights wrap as 64-bit two's complement (uint64_t).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"

namespace vorn::lib::logic_circuit {

using Bits = std::vector<int64_t>;

// AND gate: 1 when both inputs are exactly 1, else 0 (a value other than 0 or 1 counts as not set).
// Returns: the output bit, 0 or 1.
int64_t gate_and(int64_t a, int64_t b) { return (a == 1 && b == 1) ? 1 : 0; }
// OR gate: 1 when either input is exactly 1, else 0 (a value other than 0 or 1 counts as not set).
// Returns: the output bit, 0 or 1.
int64_t gate_or(int64_t a, int64_t b) { return (a == 1 || b == 1) ? 1 : 0; }
// NOT gate: 1 when the input is exactly 0, else 0 (so any value other than 0 gives 0).
// Returns: the output bit, 0 or 1.
int64_t gate_not(int64_t a) { return a == 0 ? 1 : 0; }
// XOR gate: 1 when the two inputs differ, else 0; the values are compared as they are, so xor(2, 0)
// is 1.
// Returns: the output bit, 0 or 1.
int64_t gate_xor(int64_t a, int64_t b) { return a != b ? 1 : 0; }
// NAND gate: 0 when both inputs are exactly 1, else 1.
// Returns: the output bit, 0 or 1.
int64_t gate_nand(int64_t a, int64_t b) { return (a == 1 && b == 1) ? 0 : 1; }
// NOR gate: 1 when neither input is exactly 1, else 0.
// Returns: the output bit, 0 or 1.
int64_t gate_nor(int64_t a, int64_t b) { return (a != 1 && b != 1) ? 1 : 0; }

// Half adder of two bits: sum a XOR b and carry a AND b, with the gates' conventions
// (`logic_circuit.gate_xor`, `logic_circuit.gate_and`).
// Returns: [sum, carry], each 0 or 1.
Bits half_adder(int64_t a, int64_t b) { return {gate_xor(a, b), gate_and(a, b)}; }

// Full adder of two bits and a carry in, built from two half adders and an OR gate.
// Returns: [sum, carry_out], each 0 or 1.
Bits full_adder(int64_t a, int64_t b, int64_t carry_in) {
  const Bits first = half_adder(a, b);
  const Bits second = half_adder(first[0], carry_in);
  return {second[0], gate_or(first[1], second[1])};
}

// Adds two bit lists (least significant bit first) with a chain of full adders, a carry in of 0;
// the width is len(a) and only the first len(a) bits of b are read. A b shorter than a answers an
// empty list.
// Returns: len(a) + 1 bits, least significant first, the last being the final carry.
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

// Two-to-one multiplexer: answers a when select is 0 and b when it is 1 (as bits: 1 only for an
// input of exactly 1). select is the index of the input; any other value names no input and is
// refused (a 0 there would read as a selected bit).
// Returns: the selected bit, 0 or 1.
int64_t multiplexer_2to1(int64_t a, int64_t b, int64_t select) {
  if (select != 0 && select != 1)
    fail("select " + std::to_string(select) + " names no input; 0 selects a, 1 selects b");
  return ((select == 0 && a == 1) || (select == 1 && b == 1)) ? 1 : 0;
}

// Two-to-four line decoder: exactly one of four outputs is 1 for the select bits s0 (least
// significant) and s1, output index s0 + 2 s1; a select value other than 0 or 1 leaves all outputs
// 0.
// Returns: four bits [s=0, s=1, s=2, s=3] in that order.
Bits decoder_2to4(int64_t s0, int64_t s1) {
  auto both = [](bool x, bool y) -> int64_t { return (x && y) ? 1 : 0; };
  return {both(s0 == 0, s1 == 0), both(s0 == 1, s1 == 0), both(s0 == 0, s1 == 1), both(s0 == 1, s1 == 1)};
}

// Integer value of a bit list, least significant bit first: the weights 2^i of the entries that are
// exactly 1 are added (other values count as 0); bits past index 63 are ignored and bit 63 gives a
// negative value (64-bit two's complement). An empty list answers 0.
// Returns: the integer value.
int64_t bits_to_int(const Bits& bits) {
  uint64_t total = 0, weight = 1;
  for (int64_t bit : bits) {
    if (weight == 0) break;  // past index 63 nothing more can be added
    if (bit == 1) total += weight;
    weight <<= 1;
  }
  return static_cast<int64_t>(total);
}

// Bits of a 64-bit two's complement integer, least significant first, for width bits (at most
// 1024); past bit 63 the sign bit repeats. A width of 0 answers an empty list; a negative width is
// refused.
// Returns: min(width, 1024) bits, each 0 or 1, least significant first.
Bits int_to_bits(int64_t value, int64_t width) {
  if (width < 0) fail("width = " + std::to_string(width) + " must not be negative");
  if (width == 0) return {};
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
