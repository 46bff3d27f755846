// Dtype codes of the tensor modules and rounding of a double through them.
//
// What callers rely on:
// - Codes 1..10: float64, float32, bfloat16, float16, float8_e4m3fn,
//   float8_e5m2, int8, uint8, int4, nf4; any other code is unknown.
// - round_trip(x, code): NaN and infinities pass unchanged; float32,
//   bfloat16 and float16 round once from the double (ties to even, overflow
//   to an infinity); the two float8 formats round to float32 first and then
//   to the format, saturating at 448 / 57344 and keeping the sign (so -0.0
//   and tiny negatives give -0.0); integer and 4-bit codes pass x
//   unchanged. It, max_finite and eps refuse (invalid_arguments) a code
//   outside 1..10: check the code first.
// - to_float8_bits/from_float8_bits are the byte forms of the two float8
//   formats (code 5 or 6); the writer never produces a NaN or infinity byte.
#pragma once
#include <cstdint>

namespace vorn::lib::tensorx::dtype {

double dtx_round_trip(double x, int64_t code);
double dtx_max_finite(int64_t code);
double dtx_eps(int64_t code);

uint8_t to_float8_bits(double x, int64_t code);
double from_float8_bits(uint8_t bits, int64_t code);

}  // namespace vorn::lib::tensorx::dtype
