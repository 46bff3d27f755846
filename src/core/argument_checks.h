// Refusals of a scalar argument outside its domain, shared by the formula
// modules so that every one words them alike (vorn::fail, the module's own
// refusal; <v> as the codec writes a Float64, an Int as an Int):
//   "<name> must not be negative, got <v>"   require_non_negative, require_count,
//                                            over_non_negative
//   "<name> must be positive, got <v>"       require_positive, over_positive,
//                                            require_positive_not_nan
//   "<name> must not be zero"                require_nonzero, over_nonzero,
//                                            percent_over_nonzero
//   "<name> and the numerator must not both be zero"         over_not_both_zero
// A NaN (a quantity the caller's arguments overflowed into) passes each of
// these tests but require_positive_not_nan's, to end as non_finite_result.
// The name comes first.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/error.h"
#include "core/formula.h"
#include "core/guard.h"
#include "core/numtext.h"

namespace vorn::argument_checks {

// A size, rate, count or concentration that may be 0 but not below.
inline void require_non_negative(const char* name, double v) {
  if (v < 0) fail(std::string(name) + " must not be negative, got " + num::format_float64(v));
}

// The pixels of a width x height image of `channels` values a pixel, sent as
// the flat list `list` of `values` values: a side below 1 ("width must be at
// least 1, got <v>"), or a list shorter than channels * width * height ("<list>
// has <n> values, <channels> * width * height = <m>"), names no image.
inline uint64_t require_flat_image(const char* list, std::size_t values, int64_t width, int64_t height,
                                   int64_t channels) {
  if (width < 1) fail("width must be at least 1, got " + num::format_int(width));
  if (height < 1) fail("height must be at least 1, got " + num::format_int(height));
  const uint64_t n = guard::saturating_product(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
  const auto c = static_cast<uint64_t>(channels);
  if (values / c < n) {
    const uint64_t want = guard::saturating_product(n, c);
    fail(std::string(list) + " has " + num::format_int(static_cast<int64_t>(values)) + " values, " +
         num::format_int(channels) + " * width * height = " +
         (want > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::string("past the Int range")
                                                                            : num::format_int(static_cast<int64_t>(want))));
  }
  return n;
}

// A count taken as an Int that may be 0 but not below.
inline void require_count(const char* name, int64_t n) {
  if (n < 0) fail(std::string(name) + " must not be negative, got " + num::format_int(n));
}

// A whole, divisor or scale that must be above 0. A NaN (a quantity the
// caller's arguments overflowed into) passes, to end as non_finite_result.
inline void require_positive(const char* name, double v) {
  if (v <= 0) fail(std::string(name) + " must be positive, got " + num::format_float64(v));
}

// As require_positive, but a NaN is refused too: for a product whose factors
// overflowed against a 0 (inf * 0), which stands for a 0.
inline void require_positive_not_nan(const char* name, double v) {
  if (!(v > 0)) fail(std::string(name) + " must be positive, got " + num::format_float64(v));
}

// A divisor that must not be 0 (either sign of zero).
inline void require_nonzero(const char* name, double v) {
  if (v == 0) fail(std::string(name) + " must not be zero");
}

// a / b for a divisor b above 0, as require_positive refuses the others.
inline double over_positive(const char* name, double a, double b) {
  require_positive(name, b);
  return a / b;
}

// a / b for a divisor b that is not negative; a b of 0 divides (an
// unbounded or undefined quotient, non_finite_result).
inline double over_non_negative(const char* name, double a, double b) {
  require_non_negative(name, b);
  return a / b;
}

// a / b for a divisor b that is not 0.
inline double over_nonzero(const char* name, double a, double b) {
  require_nonzero(name, b);
  return a / b;
}

// (part / whole) * 100 for a whole that is not 0.
inline double percent_over_nonzero(const char* name, double part, double whole) {
  return over_nonzero(name, part, whole) * 100;
}

// a / b, refusing 0 / 0 only: a nonzero a over a zero b is unbounded (an
// infinity, non_finite_result).
inline double over_not_both_zero(const char* name, double a, double b) {
  if (b == 0 && a == 0) fail(std::string(name) + " and the numerator must not both be zero");
  return a / b;
}

// A real power needs a whole exponent when the base is negative.
inline void require_real_power(double base, double exponent) {
  if (base < 0 && std::trunc(exponent) != exponent) {
    fail("a negative base needs a whole exponent, got base " + num::format_float64(base) + " and exponent " +
         num::format_float64(exponent));
  }
}

// 0^exponent: 1 for an exponent of 0, 0 above it, unbounded (+inf) below.
inline double power_of_zero(double exponent) {
  if (exponent == 0) return 1.0;
  return exponent > 0 ? 0.0 : std::numeric_limits<double>::infinity();
}

}  // namespace vorn::argument_checks
