// Module tensorx.dtype: the dtype table, rounding through a dtype, list
// round trips with statistics, tolerances, and the distance of a frozen
// bfloat16 emulation from exact rounding.
#include "library/tensorx/dtype.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/rtmath.h"
#include "library/tensorx/contract.h"

namespace vorn::lib::tensorx::dtype {

struct TxTolerance {
  double tolerance = 0;
  double relative_term = 0;
  double absolute_term = 0;
  int64_t status = 0;
};
VORN_RECORD(TxTolerance, tolerance, relative_term, absolute_term, status)

struct DtypeCast {
  std::vector<double> values;
  int64_t saturated_count = 0;
  int64_t flushed_count = 0;
  int64_t nan_count = 0;
  double max_abs_error = 0;
  int64_t status = 0;
};
VORN_RECORD(DtypeCast, values, saturated_count, flushed_count, nan_count, max_abs_error, status)

namespace {

struct Info {
  const char* name;
  int64_t bits;
  double eps;
  double max_finite;
};

const Info kTable[] = {
    {"float64", 64, 0x1p-52, 1.7976931348623157e308}, {"float32", 32, 0x1p-23, 3.4028234663852886e38},
    {"bfloat16", 16, 0x1p-7, 3.3895313892515355e38},  {"float16", 16, 0x1p-10, 65504},
    {"float8_e4m3fn", 8, 0x1p-3, 448},                {"float8_e5m2", 8, 0x1p-2, 57344},
    {"int8", 8, 0, 127},                              {"uint8", 8, 0, 255},
    {"int4", 4, 0, 7},                                {"nf4", 4, 0, 1},
};

const Info* info(int64_t code) { return code >= 1 && code <= 10 ? &kTable[code - 1] : nullptr; }

// A property or rounding of a code outside the table would be a number for
// a dtype nobody defined (0 bits, or the value back unrounded), so it is
// refused; the lookups that can say "invalid" or false still answer.
const Info& known(const char* function, int64_t code, int position) {
  if (const Info* i = info(code)) return *i;
  refuse_invalid(std::string("tensorx.dtype.") + function + ": unknown dtype code " + std::to_string(code) +
                 " for code (argument " + std::to_string(position) +
                 "); known: 1 float64, 2 float32, 3 bfloat16, 4 float16, 5 float8_e4m3fn, 6 float8_e5m2, 7 int8, "
                 "8 uint8, 9 int4, 10 nf4");
}

// Layout of a float8 format: mantissa bits, exponent bias, largest finite
// magnitude code.
struct F8 {
  int mbits;
  int bias;
  uint8_t max_code;
};
F8 f8(int64_t code) { return code == 5 ? F8{3, 7, 0x7E} : F8{2, 15, 0x7B}; }

double frozen_bf16_round(double x) {
  if (x == 0) return 0;
  const double c = 0.6931471805;
  const double k = std::trunc(rt::ln(std::fabs(x)) / c);
  const double s = rt::exp(k * c);
  const int64_t q = rt::to_int64_trunc(x / s * 128 + 0.5);
  return static_cast<double>(q) * 0.0078125 * s;
}

}  // namespace

uint8_t to_float8_bits(double x, int64_t code) {
  const F8 fmt = f8(code);
  const float f = static_cast<float>(x);
  const uint8_t sign = std::signbit(f) ? 0x80 : 0;
  const double a = std::fabs(static_cast<double>(f));
  const double max_value = from_float8_bits(fmt.max_code, code);
  if (!(a < max_value)) return static_cast<uint8_t>(sign | fmt.max_code);  // saturates, also for NaN-free infinities
  const int emin = 1 - fmt.bias;
  int e = 0;
  if (a > 0) {
    std::frexp(a, &e);
    e -= 1;
  }
  if (e < emin) e = emin;
  // a / 2^(e - mbits) is exact; nearbyint rounds it to nearest, ties to even.
  const double units = std::nearbyint(std::ldexp(a, fmt.mbits - e));
  const int64_t u = static_cast<int64_t>(units);  // 0 .. 2^(mbits+1)
  const int64_t one = int64_t{1} << fmt.mbits;
  uint8_t mag = 0;
  if (u == 0) {
    mag = 0;
  } else if (e == emin && u < one) {
    mag = static_cast<uint8_t>(u);  // subnormal
  } else {
    int64_t field = e + fmt.bias;
    int64_t mant = u - one;
    if (u == 2 * one) {  // rounding carried into the exponent
      field += 1;
      mant = 0;
    }
    mag = static_cast<uint8_t>((field << fmt.mbits) | mant);
  }
  return static_cast<uint8_t>(sign | mag);
}

double from_float8_bits(uint8_t bits, int64_t code) {
  const F8 fmt = f8(code);
  const bool negative = (bits & 0x80) != 0;
  const int mag = bits & 0x7F;
  const int field = mag >> fmt.mbits;
  const int mant = mag & ((1 << fmt.mbits) - 1);
  double v = 0;
  if (code == 5 && mag == 0x7F) {
    v = std::nan("");
  } else if (code != 5 && field == 31) {
    v = mant == 0 ? INFINITY : std::nan("");
  } else if (field == 0) {
    v = std::ldexp(static_cast<double>(mant), 1 - fmt.bias - fmt.mbits);
  } else {
    v = std::ldexp(static_cast<double>((1 << fmt.mbits) | mant), field - fmt.bias - fmt.mbits);
  }
  return negative ? -v : v;
}

// Rounds a double through a dtype and back: float32, bfloat16 and float16 round once to nearest,
// ties to even (a value past the type's range becomes an infinity, which the reply refuses as a
// non-finite result); the two float8 formats round through float32 and saturate at 448 / 57344,
// keeping the sign. A code outside 1..10 is refused as invalid_arguments naming it.
// Returns: the rounded value as a double; x unchanged for float64 and the integer and 4-bit codes.
double dtx_round_trip(double x, int64_t code) {
  known("dtx_round_trip", code, 2);
  if (!std::isfinite(x)) return x;
  switch (code) {
    case 2:
      return static_cast<double>(static_cast<float>(x));
    case 3:
      return rt::from_bfloat16_bits(rt::to_bfloat16_bits(x));
    case 4:
      return rt::from_binary16_bits(rt::to_binary16_bits(x));
    case 5:
    case 6:
      return from_float8_bits(to_float8_bits(x, code), code);
    default:
      return x;
  }
}

// Whether a dtype code is known to the tensor modules (codes 1 to 10).
// Returns: true for codes 1..10, false otherwise.
bool dtx_is_supported(int64_t code) { return info(code) != nullptr; }
// Names a dtype code (1 float64, 2 float32, 3 bfloat16, 4 float16, 5 float8_e4m3fn, 6 float8_e5m2,
// 7 int8, 8 uint8, 9 int4, 10 nf4).
// Returns: the dtype's name; "invalid" for any other code.
std::string dtx_dtype_name(int64_t code) { return info(code) ? info(code)->name : "invalid"; }

// Looks up a dtype code by its exact, case-sensitive name: float64 1, float32 2, bfloat16 3,
// float16 4, float8_e4m3fn 5, float8_e5m2 6, int8 7, uint8 8, int4 9, nf4 10.
// Returns: the code; 0 for an unknown name, the family's invalid dtype code (no dtype has it:
// `tensorx.dtype.dtx_is_supported` answers false for it and every kernel answers unknown_dtype).
int64_t dtx_dtype_from_name(const std::string& name) {
  for (int64_t c = 1; c <= 10; ++c)
    if (name == kTable[c - 1].name) return c;
  return 0;
}

// Bit width of one element of a dtype: 64, 32, 16, 16, 8, 8, 8, 8, 4, 4 for codes 1..10 (float64,
// float32, bfloat16, float16, float8_e4m3fn, float8_e5m2, int8, uint8, int4, nf4).
// A code outside 1..10 is refused as invalid_arguments naming it.
// Returns: the bits per element.
int64_t dtx_bits(int64_t code) { return known("dtx_bits", code, 1).bits; }
// Storage needed for 1,024 elements of a dtype: its bit width times 128. A code outside 1..10 is
// refused as invalid_arguments naming it.
// Returns: the bytes per 1,024 elements (e.g. 8192 for float64, 512 for int4).
int64_t dtx_bytes_per_1024(int64_t code) { return known("dtx_bytes_per_1024", code, 1).bits * 128; }
// Whether a dtype code is one of the six floating-point types (1 float64 to 6 float8_e5m2).
// Returns: true for codes 1..6, false otherwise.
bool dtx_is_float(int64_t code) { return code >= 1 && code <= 6; }
// Whether a dtype packs two elements per byte (the 4-bit types int4 and nf4).
// Returns: true for codes 9 and 10, false otherwise.
bool dtx_is_sub_byte(int64_t code) { return code == 9 || code == 10; }
// Machine epsilon of a dtype, the gap from 1.0 to the next value: 2^-52, 2^-23, 2^-7, 2^-10, 2^-3,
// 2^-2 for the float codes 1..6. A code outside 1..10 is refused as invalid_arguments naming it.
// Returns: the epsilon; 0.0 for the integer and 4-bit codes 7..10.
double dtx_eps(int64_t code) { return known("dtx_eps", code, 1).eps; }
// Largest finite value of a dtype: about 1.798e308 (float64), 3.403e38 (float32), 3.390e38
// (bfloat16), 65504 (float16), 448 (float8_e4m3fn), 57344 (float8_e5m2), 127 (int8), 255 (uint8), 7
// (int4), 1 (nf4). A code outside 1..10 is refused as invalid_arguments naming it.
// Returns: the largest finite magnitude.
double dtx_max_finite(int64_t code) { return known("dtx_max_finite", code, 1).max_finite; }

// The dtype reductions over a dtype accumulate in: float64 stays float64, every other known dtype
// accumulates in float32.
// Returns: the accumulator's dtype code: 1 for code 1, 2 for codes 2..10, 0 (the family's invalid
// dtype code) for an unknown code.
int64_t dtx_accum_dtype(int64_t code) {
  if (code == 1) return 1;
  return info(code) ? 2 : 0;
}

// Diagnostic of an old bfloat16 emulation: the exact bfloat16 rounding of x minus the frozen
// logarithm-based rounding (power-of-two bucket found through ln and exp, then 1/128 steps rounded
// half up).
// Returns: the difference between the two roundings (0.0 where they agree, and for x = 0).
double dtx_bf16_frozen_delta(double x) { return dtx_round_trip(x, 3) - frozen_bf16_round(x); }

// Comparison tolerance for values of a given magnitude stored in a dtype: |abs_tol| + |scale| *
// eps(dtype).
// Returns: {tolerance (the sum), relative_term (|scale| * eps), absolute_term (|abs_tol|), status
// 300 (ok)}; all zeros with status 301 for an unknown dtype; codes: see the family's status table.
TxTolerance dtx_tol_for(double scale, int64_t code, double abs_tol) {
  if (!info(code)) return {0, 0, 0, contract::kUnknownDtype};
  TxTolerance t;
  t.relative_term = std::fabs(scale) * dtx_eps(code);
  t.absolute_term = std::fabs(abs_tol);
  t.tolerance = t.absolute_term + t.relative_term;
  t.status = contract::kOk;
  return t;
}

// Rounds the first n values of a list through a dtype (as `tensorx.dtype.dtx_round_trip` does) and
// counts what was lost. A value that overflows float32, bfloat16 or float16 to an infinity cannot
// be answered, and the call fails with the generic failure; the float8 formats saturate instead.
// Returns: {values (the rounded values in order), saturated_count (values beyond the dtype's
// largest finite value), flushed_count (nonzero values rounded to 0), nan_count, max_abs_error
// (largest |rounded - value|), status 300 (ok)}; status 303 for a negative n, 302 for n past the
// list, 301 for an unknown dtype; codes: see the family's status table.
DtypeCast dtx_round_trip_list(const std::vector<double>& values, int64_t n, int64_t code) {
  DtypeCast r;
  if (n < 0) {
    r.status = contract::kNegativeCount;
    return r;
  }
  if (static_cast<uint64_t>(n) > values.size()) {
    r.status = contract::kCountExceedsLength;
    return r;
  }
  if (!info(code)) {
    r.status = contract::kUnknownDtype;
    return r;
  }
  const double max_finite = dtx_max_finite(code);
  r.values.reserve(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const double v = values[static_cast<std::size_t>(i)];
    if (std::isnan(v)) {
      r.values.push_back(v);
      ++r.nan_count;
      continue;
    }
    const double rounded = dtx_round_trip(v, code);
    r.values.push_back(rounded);
    const bool saturated = std::fabs(v) > max_finite || (!std::isinf(v) && std::isinf(rounded));
    if (saturated)
      ++r.saturated_count;
    else if (rounded == 0 && v != 0)
      ++r.flushed_count;
    const double err = std::fabs(rounded - v);
    if (!std::isnan(err)) r.max_abs_error = std::fmax(r.max_abs_error, err);
  }
  r.status = contract::kOk;
  return r;
}

const Module& module() {
  static const Module m{"tensorx.dtype",
                        {
                            fn("dtx_is_supported", &dtx_is_supported),
                            fn("dtx_dtype_name", &dtx_dtype_name),
                            fn("dtx_dtype_from_name", &dtx_dtype_from_name),
                            fn("dtx_bits", &dtx_bits),
                            fn("dtx_bytes_per_1024", &dtx_bytes_per_1024),
                            fn("dtx_is_float", &dtx_is_float),
                            fn("dtx_is_sub_byte", &dtx_is_sub_byte),
                            fn("dtx_eps", &dtx_eps),
                            fn("dtx_max_finite", &dtx_max_finite),
                            fn("dtx_accum_dtype", &dtx_accum_dtype),
                            fn("dtx_round_trip", &dtx_round_trip),
                            fn("dtx_bf16_frozen_delta", &dtx_bf16_frozen_delta),
                            fn("dtx_tol_for", &dtx_tol_for),
                            fn("dtx_round_trip_list", &dtx_round_trip_list),
                        }};
  return m;
}

}  // namespace vorn::lib::tensorx::dtype
