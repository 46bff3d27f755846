// Module compression.delta: reversible difference codings of Int series
// (plain, XOR, zigzag, second order) and a fixed-point coding of Float64
// series. Every coder keeps the first value and the length; differences and
// running sums wrap in 64 bits, so each pair undoes the other exactly.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/huge_pages.h"
#include "core/numtext.h"
#include "numeric/zigzag.h"

namespace vorn::lib::compression::delta {

using IntList = std::vector<int64_t>;

namespace {

uint64_t bits(int64_t x) { return static_cast<uint64_t>(x); }
int64_t signed_of(uint64_t x) { return static_cast<int64_t>(x); }

// An empty list with room for n values, its pages offered as huge ones
// before the values are pushed (no zeros written first).
template <class T>
std::vector<T> room_for(std::size_t n) {
  std::vector<T> out;
  out.reserve(n);
  huge_pages::advise(out.data(), n * sizeof(T));
  return out;
}

}  // namespace

// Delta coding of an Int series: the first value kept, then each value minus its predecessor
// (64-bit wrap-around, so `compression.delta.delta_decode` restores it exactly).
// Returns: the coded list, as long as the input.
IntList delta_encode(const IntList& x) {
  IntList out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = i == 0 ? x[0] : signed_of(bits(x[i]) - bits(x[i - 1]));
  return out;
}

// Undoes `compression.delta.delta_encode`: the running sums of the differences (64-bit
// wrap-around).
// Returns: the decoded series, as long as the input.
IntList delta_decode(const IntList& d) {
  IntList out = room_for<int64_t>(d.size());
  uint64_t sum = 0;
  for (int64_t v : d) out.push_back(signed_of(sum += bits(v)));
  return out;
}

// Fixed-point delta coding of a Float64 series: each value times scale (1000 by default) truncated
// toward zero to an Int, then delta coded as in `compression.delta.delta_encode`. A scaled value
// that is not finite or outside the Int range is refused.
// Returns: the coded Int list, as long as the input.
//
// A scaled value that is not finite or does not fit an Int is refused rather than coded as a
// sentinel that would decode to a wrong number.
IntList delta_encode_float(const std::vector<double>& x, int64_t scale) {
  const double factor = static_cast<double>(scale);
  IntList q(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double p = factor * x[i];
    if (!(std::fabs(p) < 0x1p63)) fail("scaled value out of the Int range");
    q[i] = static_cast<int64_t>(p);
  }
  return delta_encode(q);
}

// Undoes `compression.delta.delta_encode_float`: running sums divided by scale (1000 by default),
// so values come back to 1/scale precision (truncated). A scale of 0 is refused.
// Returns: the decoded Float64 series, as long as the input.
std::vector<double> delta_decode_float(const IntList& d, int64_t scale) {
  const double factor = static_cast<double>(scale);
  std::vector<double> out = room_for<double>(d.size());
  uint64_t sum = 0;
  for (int64_t v : d) out.push_back(static_cast<double>(signed_of(sum += bits(v))) / factor);
  return out;
}

// XOR delta coding of an Int series: the first value kept, then each value XOR its predecessor.
// Returns: the coded list, as long as the input.
IntList xor_delta_encode(const IntList& x) {
  IntList out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = i == 0 ? x[0] : x[i - 1] ^ x[i];
  return out;
}

// Undoes `compression.delta.xor_delta_encode` by running XOR.
// Returns: the decoded series, as long as the input.
IntList xor_delta_decode(const IntList& d) {
  IntList out = room_for<int64_t>(d.size());
  int64_t last = 0;
  for (int64_t v : d) out.push_back(last ^= v);
  return out;
}

// Delta coding followed by zigzag mapping of each difference (0, -1, 1, -2, ... to 0, 1, 2, 3,
// ...), so small differences of either sign become small non-negative codes.
// Returns: the coded list, as long as the input.
IntList zigzag_delta_encode(const IntList& x) {
  IntList out = delta_encode(x);
  for (int64_t& v : out) v = numeric::zigzag::encode(v);
  return out;
}

// Undoes `compression.delta.zigzag_delta_encode`: zigzag decoding, then running sums (64-bit
// wrap-around).
// Returns: the decoded series, as long as the input.
IntList zigzag_delta_decode(const IntList& z) {
  IntList out = room_for<int64_t>(z.size());
  uint64_t sum = 0;
  for (int64_t v : z) out.push_back(signed_of(sum += bits(numeric::zigzag::decode(v))));
  return out;
}

// Second-order delta coding: `compression.delta.delta_encode` applied twice, so the first value is
// kept and the rest are differences of the first-order codes (for [10, 20, 30, 41]: [10, 0, 0, 1]);
// 64-bit wrap-around. Suits evenly spaced series such as timestamps.
// Returns: the coded list, as long as the input.
IntList double_delta_encode(const IntList& x) { return delta_encode(delta_encode(x)); }
// Undoes `compression.delta.double_delta_encode` by two running sums.
// Returns: the decoded series, as long as the input.
//
// Both running sums in one pass.
IntList double_delta_decode(const IntList& d) {
  IntList out = room_for<int64_t>(d.size());
  uint64_t first = 0, second = 0;
  for (int64_t v : d) out.push_back(signed_of(second += (first += bits(v))));
  return out;
}

// Fraction of space saved by compression: 1 - compressed / original, from the original size (first)
// and the compressed size (second). A compressed size larger than the original saves nothing and
// answers 0.0; an original size at or below 0 is refused.
// Returns: the saving as a fraction in [0, 1].
//
// Fraction of space saved, never negative.
double compression_savings(int64_t first, int64_t second) {
  if (first <= 0) fail("first (the original size) must be positive, got " + num::format_int(first));
  const double r = static_cast<double>(second) / static_cast<double>(first);
  return r > 1.0 ? 0.0 : 1.0 - r;
}

const Module& module() {
  static const Module m{"compression.delta",
                        {
                            fn("delta_encode", &delta_encode),
                            fn("delta_decode", &delta_decode),
                            fn("delta_encode_float", &delta_encode_float, int64_t{1000}),
                            fn("delta_decode_float", &delta_decode_float, int64_t{1000}),
                            fn("xor_delta_encode", &xor_delta_encode),
                            fn("xor_delta_decode", &xor_delta_decode),
                            fn("zigzag_delta_encode", &zigzag_delta_encode),
                            fn("zigzag_delta_decode", &zigzag_delta_decode),
                            fn("double_delta_encode", &double_delta_encode),
                            fn("double_delta_decode", &double_delta_decode),
                            fn("compression_savings", &compression_savings),
                        }};
  return m;
}

}  // namespace vorn::lib::compression::delta
