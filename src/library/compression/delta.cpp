// Module compression.delta: reversible difference codings of Int series
// (plain, XOR, zigzag, second order) and a fixed-point coding of Float64
// series. Every coder keeps the first value and the length; differences and
// running sums wrap in 64 bits, so each pair undoes the other exactly.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "library/detail/zigzag.h"

namespace vorn::lib::compression::delta {

using IntList = std::vector<int64_t>;

namespace {

uint64_t bits(int64_t x) { return static_cast<uint64_t>(x); }
int64_t signed_of(uint64_t x) { return static_cast<int64_t>(x); }


}  // namespace

IntList delta_encode(const IntList& x) {
  IntList out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = i == 0 ? x[0] : signed_of(bits(x[i]) - bits(x[i - 1]));
  return out;
}

IntList delta_decode(const IntList& d) {
  IntList out(d.size());
  uint64_t sum = 0;
  for (std::size_t i = 0; i < d.size(); ++i) out[i] = signed_of(sum += bits(d[i]));
  return out;
}

// A scaled value that is not finite or does not fit an Int is refused rather
// than coded as a sentinel that would decode to a wrong number.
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

std::vector<double> delta_decode_float(const IntList& d, int64_t scale) {
  const IntList r = delta_decode(d);
  const double factor = static_cast<double>(scale);
  std::vector<double> out(r.size());
  for (std::size_t i = 0; i < r.size(); ++i) out[i] = static_cast<double>(r[i]) / factor;
  return out;
}

IntList xor_delta_encode(const IntList& x) {
  IntList out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = i == 0 ? x[0] : x[i - 1] ^ x[i];
  return out;
}

IntList xor_delta_decode(const IntList& d) {
  IntList out(d.size());
  for (std::size_t i = 0; i < d.size(); ++i) out[i] = i == 0 ? d[0] : out[i - 1] ^ d[i];
  return out;
}

IntList zigzag_delta_encode(const IntList& x) {
  IntList out = delta_encode(x);
  for (int64_t& v : out) v = zigzag::encode(v);
  return out;
}

IntList zigzag_delta_decode(const IntList& z) {
  IntList d(z.size());
  for (std::size_t i = 0; i < z.size(); ++i) d[i] = zigzag::decode(z[i]);
  return delta_decode(d);
}

IntList double_delta_encode(const IntList& x) { return delta_encode(delta_encode(x)); }
IntList double_delta_decode(const IntList& d) { return delta_decode(delta_decode(d)); }

// Fraction of space saved, never negative.
double compression_savings(int64_t first, int64_t second) {
  if (first <= 0) return 0.0;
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
