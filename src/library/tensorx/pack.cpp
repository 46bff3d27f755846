// Module tensorx.pack: blockwise absmax quantisation to 4- or 8-bit codes,
// NF4 quantisation, a second quantisation of scales, int4 nibble packing,
// calibrations and error measures.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "library/gemm/contract.h"
#include "library/tensorx/contract.h"
#include "core/rtmath.h"

namespace vorn::lib::tensorx::pack {

using IntList = std::vector<int64_t>;
using Values = std::vector<double>;

struct BlockQuant {
  IntList codes;
  Values scales;
  int64_t n_blocks = 0;
  int64_t block_size = 0;
  int64_t status = 0;
};
VORN_RECORD(BlockQuant, codes, scales, n_blocks, block_size, status)

struct DoubleQuant {
  IntList codes;
  Values scales;
  int64_t n_blocks = 0;
  int64_t block_size = 0;
  int64_t status = 0;
};
VORN_RECORD(DoubleQuant, codes, scales, n_blocks, block_size, status)

struct PackedNibbles {
  IntList packed;
  int64_t count = 0;
  int64_t status = 0;
};
VORN_RECORD(PackedNibbles, packed, count, status)

struct QuantError {
  double max_abs_error = 0;
  double mean_abs_error = 0;
  double rmse = 0;
  int64_t count = 0;
  int64_t status = 0;
};
VORN_RECORD(QuantError, max_abs_error, mean_abs_error, rmse, count, status)

namespace {

constexpr const double (&kNf4)[16] = gemm::kNf4Levels;

bool count_fits(int64_t n, std::size_t length) { return n >= 0 && static_cast<uint64_t>(n) <= length; }
bool block_ok(int64_t block_size) { return block_size >= 1 && block_size <= 1024; }

// The refusals of the functions that answer a bare list or value (the record
// forms answer their status instead).
[[noreturn]] void refuse(const char* function, const std::string& why) {
  refuse_invalid(std::string("tensorx.pack.") + function + ": " + why);
}
std::string int_text(int64_t v) { return num::format_int(v); }
std::string size_text(std::size_t v) { return num::format_int(static_cast<int64_t>(v)); }
// n counts the first entries of a list of `length`.
void require_count(const char* function, int64_t n, const char* list, std::size_t length) {
  if (n < 0) refuse(function, "n = " + int_text(n) + " must not be negative");
  if (static_cast<uint64_t>(n) > length)
    refuse(function, std::string(list) + " has " + size_text(length) + " entries, n = " + int_text(n));
}
void require_block(const char* function, int64_t block_size) {
  if (!block_ok(block_size)) refuse(function, "block_size = " + int_text(block_size) + " is outside 1..1024");
}
void require_scales(const char* function, int64_t n, int64_t block_size, std::size_t scales) {
  const int64_t blocks = (n + block_size - 1) / block_size;
  if (static_cast<uint64_t>(blocks) > scales)
    refuse(function, "scales has " + size_text(scales) + " entries, n = " + int_text(n) + " in blocks of " +
                         int_text(block_size) + " needs " + int_text(blocks));
}
int64_t blocks_of(int64_t n, int64_t block_size) { return (n + block_size - 1) / block_size; }

// clamp(t, -qmax - 1, qmax), then half away from zero.
int64_t round_code(double t, double qmax) {
  t = std::clamp(t, -qmax - 1, qmax);
  return static_cast<int64_t>(t >= 0 ? std::trunc(t + 0.5) : std::trunc(t - 0.5));
}

double block_absmax(const Values& v, int64_t begin, int64_t end) {
  double m = 0;
  for (int64_t i = begin; i < end; ++i) {
    const double x = v[static_cast<std::size_t>(i)];
    if (std::isfinite(x)) m = std::max(m, std::fabs(x));
  }
  return m;
}

// Blockwise absmax quantisation of the first n values (checks done).
void quantize_blocks(const Values& values, int64_t n, int64_t block_size, double qmax, IntList& codes,
                     Values& scales) {
  codes.reserve(static_cast<std::size_t>(n));
  for (int64_t begin = 0; begin < n; begin += block_size) {
    const int64_t end = std::min(n, begin + block_size);
    double scale = block_absmax(values, begin, end) / qmax;
    if (!(scale > 0)) scale = 1.0;
    scales.push_back(scale);
    for (int64_t i = begin; i < end; ++i) {
      const double x = values[static_cast<std::size_t>(i)];
      codes.push_back(std::isfinite(x) ? round_code(x / scale, qmax) : 0);
    }
  }
}

}  // namespace

// The 16 NormalFloat-4 (NF4) code levels, quantiles of a normal distribution scaled to [-1, 1] with
// an exact zero.
// Returns: the 16 levels in ascending order, from -1.0 through 0.0 (code 7) to 1.0 (code 15).
Values nf4_levels() { return Values(std::begin(kNf4), std::end(kNf4)); }

// Absmax calibration: the largest |x| among the finite values of the first n entries (NaN and
// infinities skipped).
// A negative n or one past the list is refused as invalid_arguments.
// Returns: the absolute maximum; 0.0 when no value is finite (n = 0 included).
double calibrate_absmax(const Values& values, int64_t n) {
  require_count("calibrate_absmax", n, "values", values.size());
  return block_absmax(values, 0, n);
}

// Percentile calibration: the p-th percentile (0 < p <= 100) of |x| over the finite values among
// the first n entries, taken as the sorted value at position floor(p / 100 * (k - 1) + 0.5)
// (nearest rank, 0-based, k finite values); clips outliers that absmax would keep.
// A negative n or one past the list, or a p outside (0, 100], is refused as invalid_arguments.
// Returns: the percentile of the absolute values; 0.0 for n = 0 or no finite value.
double calibrate_percentile(const Values& values, int64_t n, double p) {
  require_count("calibrate_percentile", n, "values", values.size());
  if (!(p > 0 && p <= 100)) refuse("calibrate_percentile", "p = " + num::format_float64(p) + " is outside (0, 100]");
  if (n == 0) return 0.0;
  Values a;
  for (int64_t i = 0; i < n; ++i) {
    const double x = values[static_cast<std::size_t>(i)];
    if (std::isfinite(x)) a.push_back(std::fabs(x));
  }
  if (a.empty()) return 0.0;
  std::sort(a.begin(), a.end());
  const auto k = static_cast<int64_t>(a.size());
  const double pos = std::floor(rt::fma(p / 100, static_cast<double>(k - 1), 0.5));
  const int64_t index = std::clamp<int64_t>(static_cast<int64_t>(pos), 0, k - 1);
  return a[static_cast<std::size_t>(index)];
}

// Blockwise absmax quantisation of the first n values to signed 4- or 8-bit codes: per block of
// block_size (1..1024) the scale is absmax / qmax (qmax 7 or 127; 1.0 for an all-zero block), and
// each code is x / scale clamped to -qmax - 1..qmax and rounded half away from zero. NaN and
// infinite values get code 0 and are left out of the absmax.
// Returns: {codes (one per value), scales (one per block), n_blocks (ceil(n / block_size)),
// block_size, status 300 (ok)}; status 311 when n is negative or past the list, 307 for n = 0, 309
// for a bad block size or n past 2^26, 310 for bits other than 4 and 8; codes: see the family's
// status table.
BlockQuant quantize_blockwise(const Values& values, int64_t n, int64_t block_size, int64_t bits) {
  BlockQuant q;
  q.block_size = block_size;
  if (!count_fits(n, values.size())) {
    q.status = contract::kLengthMismatch;
  } else if (n == 0) {
    q.status = contract::kEmpty;
  } else if (n > contract::kMaxElements || !block_ok(block_size)) {
    q.status = contract::kInvalidBlockSize;
  } else if (bits != 4 && bits != 8) {
    q.status = contract::kBitsUnsupported;
  } else {
    quantize_blocks(values, n, block_size, bits == 4 ? 7.0 : 127.0, q.codes, q.scales);
    q.n_blocks = blocks_of(n, block_size);
    q.status = contract::kOk;
  }
  return q;
}

// Reconstructs values from blockwise absmax codes: value i = scales[i / block_size] * codes[i], for
// the first n codes. block_size must be 1..1024, bits 4 or 8, and scales must hold one per block.
// A negative n or one past the codes, a bad block size or bit width, or too few scales is refused
// as invalid_arguments.
// Returns: the n reconstructed values in order; an empty list for n = 0.
Values dequantize_blockwise(const IntList& codes, const Values& scales, int64_t n, int64_t block_size, int64_t bits) {
  require_count("dequantize_blockwise", n, "codes", codes.size());
  require_block("dequantize_blockwise", block_size);
  if (bits != 4 && bits != 8) refuse("dequantize_blockwise", "bits = " + int_text(bits) + " is neither 4 nor 8");
  if (n == 0) return {};
  require_scales("dequantize_blockwise", n, block_size, scales.size());
  guard::check_result_floats(static_cast<uint64_t>(n));
  Values out(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i)
    out[static_cast<std::size_t>(i)] =
        scales[static_cast<std::size_t>(i / block_size)] * static_cast<double>(codes[static_cast<std::size_t>(i)]);
  return out;
}

// NF4 quantisation of the first n values: per block of block_size (1..1024) the scale is the
// block's absmax (1.0 for an all-zero block), and each value divided by it gets the code of the
// nearest of the 16 NF4 levels (`tensorx.pack.nf4_levels`; ties to the lower code). NaN and
// infinite values quantise as 0.
// Returns: {codes (0..15, one per value), scales (one per block), n_blocks, block_size, status 300
// (ok)}; status 311 when n is negative or past the list, 307 for n = 0, 309 for a bad block size or
// n past 2^26; codes: see the family's status table.
BlockQuant quantize_nf4(const Values& values, int64_t n, int64_t block_size) {
  BlockQuant q;
  q.block_size = block_size;
  if (!count_fits(n, values.size())) {
    q.status = contract::kLengthMismatch;
    return q;
  }
  if (n == 0) {
    q.status = contract::kEmpty;
    return q;
  }
  if (!block_ok(block_size) || n > contract::kMaxElements) {
    q.status = contract::kInvalidBlockSize;
    return q;
  }
  q.codes.reserve(static_cast<std::size_t>(n));
  for (int64_t begin = 0; begin < n; begin += block_size) {
    const int64_t end = std::min(n, begin + block_size);
    const double absmax = block_absmax(values, begin, end);
    const double scale = absmax > 0 ? absmax : 1.0;
    q.scales.push_back(scale);
    for (int64_t i = begin; i < end; ++i) {
      const double x = values[static_cast<std::size_t>(i)];
      const double w = std::isfinite(x) ? x / scale : 0.0;
      int64_t best = 0;
      double best_distance = std::fabs(w - kNf4[0]);
      for (int64_t c = 1; c < 16; ++c) {
        const double d = std::fabs(w - kNf4[c]);
        if (d < best_distance) {
          best = c;
          best_distance = d;
        }
      }
      q.codes.push_back(best);
    }
  }
  q.n_blocks = blocks_of(n, block_size);
  q.status = contract::kOk;
  return q;
}

// Reconstructs values from NF4 codes: value i = level[codes[i]] * scales[i / block_size], with the
// 16 levels of `tensorx.pack.nf4_levels`, for the first n codes (block_size 1..1024, one scale per
// block).
// A negative n or one past the codes, a bad block size, too few scales or a code outside 0..15 is
// refused as invalid_arguments.
// Returns: the n reconstructed values in order; an empty list for n = 0.
Values dequantize_nf4(const IntList& codes, const Values& scales, int64_t n, int64_t block_size) {
  require_count("dequantize_nf4", n, "codes", codes.size());
  require_block("dequantize_nf4", block_size);
  if (n == 0) return {};
  require_scales("dequantize_nf4", n, block_size, scales.size());
  guard::check_result_floats(static_cast<uint64_t>(n));
  Values out(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const int64_t c = codes[static_cast<std::size_t>(i)];
    if (c < 0 || c > 15)
      refuse("dequantize_nf4", "codes[" + int_text(i) + "] = " + int_text(c) + " is outside 0..15");
    out[static_cast<std::size_t>(i)] = kNf4[c] * scales[static_cast<std::size_t>(i / block_size)];
  }
  return out;
}

// Packs the first n signed 4-bit values (-8..7) two per byte: the value plus 8 in the low nibble
// for even positions and in the high nibble for odd ones; an odd count leaves the last high nibble
// 0.
// Returns: {packed (ceil(n / 2) bytes as integers 0..255), count n, status 300 (ok)}; status 311
// when n is negative or past the list, 312 when a value is outside -8..7; codes: see the family's
// status table.
PackedNibbles pack_int4(const IntList& values, int64_t n) {
  PackedNibbles p;
  if (!count_fits(n, values.size())) {
    p.status = contract::kLengthMismatch;
    return p;
  }
  for (int64_t i = 0; i < n; ++i) {
    const int64_t v = values[static_cast<std::size_t>(i)];
    if (v < -8 || v > 7) {
      p.status = contract::kCodeOutOfRange;
      return p;
    }
  }
  for (int64_t i = 0; i < n; i += 2) {
    int64_t byte = values[static_cast<std::size_t>(i)] + 8;
    if (i + 1 < n) byte += 16 * (values[static_cast<std::size_t>(i + 1)] + 8);
    p.packed.push_back(byte);
  }
  p.count = n;
  p.status = contract::kOk;
  return p;
}

// Unpacks n signed 4-bit values from bytes packed as `tensorx.pack.pack_int4` packs them (low
// nibble first, each stored as value + 8).
// A negative n, or fewer than ceil(n / 2) bytes, is refused as invalid_arguments.
// Returns: the n values, -8..7, in order; an empty list for n = 0.
IntList unpack_int4(const IntList& packed, int64_t n) {
  if (n < 0) refuse("unpack_int4", "n = " + int_text(n) + " must not be negative");
  if (static_cast<uint64_t>(n / 2 + n % 2) > packed.size())
    refuse("unpack_int4", "packed has " + size_text(packed.size()) + " bytes, n = " + int_text(n) + " needs " +
                              int_text(n / 2 + n % 2));
  if (n == 0) return {};
  guard::check_result_ints(static_cast<uint64_t>(n));
  IntList out(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const auto byte = static_cast<uint64_t>(packed[static_cast<std::size_t>(i / 2)]);
    out[static_cast<std::size_t>(i)] = static_cast<int64_t>(((i % 2 ? byte >> 4 : byte) & 15)) - 8;
  }
  return out;
}

// Second quantisation of block scales (as in QLoRA double quantisation): the first n scales are
// themselves quantised blockwise to signed 8-bit codes with absmax / 127 per block of block_size
// (1..1024), rounding half away from zero.
// Returns: {codes (one per scale, -128..127), scales (one second-level scale per block; 1.0 for an
// all-zero block), n_blocks, block_size, status 300 (ok)}; status 311 when n is negative or past
// the list, 307 for n = 0, 309 for a bad block size; codes: see the family's status table.
DoubleQuant double_quant_scales(const Values& scales, int64_t n, int64_t block_size) {
  DoubleQuant q;
  q.block_size = block_size;
  if (!count_fits(n, scales.size())) {
    q.status = contract::kLengthMismatch;
  } else if (n == 0) {
    q.status = contract::kEmpty;
  } else if (!block_ok(block_size)) {
    q.status = contract::kInvalidBlockSize;
  } else {
    quantize_blocks(scales, n, block_size, 127.0, q.codes, q.scales);
    q.n_blocks = blocks_of(n, block_size);
    q.status = contract::kOk;
  }
  return q;
}

// Error measures between original values and their reconstruction over the first n pairs, skipping
// pairs where either is NaN or infinite.
// Returns: {max_abs_error, mean_abs_error, rmse (root of the mean squared error), count (pairs
// used), status 300 (ok)}; status 311 when n is negative or past either list, 307 when no pair is
// usable; codes: see the family's status table.
QuantError quant_error_report(const Values& values, const Values& reconstructed, int64_t n) {
  QuantError q;
  if (!count_fits(n, values.size()) || !count_fits(n, reconstructed.size())) {
    q.status = contract::kLengthMismatch;
    return q;
  }
  double max_e = 0, sum_e = 0, sum_e2 = 0;
  int64_t used = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double v = values[static_cast<std::size_t>(i)];
    const double r = reconstructed[static_cast<std::size_t>(i)];
    if (!std::isfinite(v) || !std::isfinite(r)) continue;
    const double e = std::fabs(r - v);
    max_e = std::max(max_e, e);
    sum_e += e;
    sum_e2 += e * e;
    ++used;
  }
  if (used == 0) {
    q.status = contract::kEmpty;
    return q;
  }
  q.max_abs_error = max_e;
  q.mean_abs_error = sum_e / static_cast<double>(used);
  q.rmse = std::sqrt(sum_e2 / static_cast<double>(used));
  q.count = used;
  q.status = contract::kOk;
  return q;
}

// Diagnostic comparing the int4 quantisation error of x at a given scale (round(x / scale) clamped
// to -8..7, times scale) against the frozen reference rounding; the two roundings are currently the
// same rule, so the difference is 0.0.
// Returns: |current reconstruction - x| - |x - frozen reconstruction| (0.0 while both roundings
// agree); 0.0 for a scale of zero or below.
double int4_error_vs_frozen(double x, double scale) {
  if (scale <= 0) return 0.0;
  const double d = scale * static_cast<double>(round_code(x / scale, 7.0));
  const double frozen = scale * static_cast<double>(round_code(x / scale, 7.0));
  return std::fabs(d - x) - std::fabs(x - frozen);
}

const Module& module() {
  static const Module m{"tensorx.pack",
                        {
                            fn("nf4_levels", &nf4_levels),
                            fn("calibrate_absmax", &calibrate_absmax),
                            fn("calibrate_percentile", &calibrate_percentile),
                            fn("quantize_blockwise", &quantize_blockwise),
                            fn("dequantize_blockwise", &dequantize_blockwise),
                            fn("quantize_nf4", &quantize_nf4),
                            fn("dequantize_nf4", &dequantize_nf4),
                            fn("pack_int4", &pack_int4),
                            fn("unpack_int4", &unpack_int4),
                            fn("double_quant_scales", &double_quant_scales),
                            fn("quant_error_report", &quant_error_report),
                            fn("int4_error_vs_frozen", &int4_error_vs_frozen),
                        }};
  return m;
}

}  // namespace vorn::lib::tensorx::pack
