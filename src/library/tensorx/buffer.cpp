// Module tensorx.buffer: typed byte buffers and the flat codec between
// doubles and a dtype's bytes.
#include "library/tensorx/buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "library/tensorx/contract.h"
#include "library/tensorx/dtype.h"
#include "library/tensorx/shape.h"

namespace vorn::lib::tensorx::buffer {

using contract::kMaxElements;
using Bytes = std::vector<uint8_t>;

struct TxBuffer {
  Bytes data;
  std::vector<int64_t> shape;
  int64_t rank = 0;
  int64_t dtype = 0;
  int64_t status = 0;
};
VORN_RECORD(TxBuffer, data, shape, rank, dtype, status)

namespace {

void put_le(Bytes& out, uint64_t bits, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

uint64_t get_le(const uint8_t* p, int width) {
  uint64_t bits = 0;
  for (int i = 0; i < width; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
  return bits;
}

// The encoded bytes of the first n values, a list of at least a digit each,
// refused before the work when it could not fit a reply. A non-finite value
// makes the answer empty, so such a list is only held to the rough bound.
void check_encoded_reply(const std::vector<double>& values, int64_t n, uint64_t extra_text, uint64_t bytes) {
  const auto end = values.begin() + static_cast<std::ptrdiff_t>(n);
  if (std::all_of(values.begin(), end, [](double v) { return std::isfinite(v); }))
    guard::check_result_text(guard::saturating_sum(extra_text, guard::least_list_text(bytes, guard::kLeastIntText)));
  else
    guard::check_result_at_least(bytes, 2);
}

}  // namespace

// Width in bytes for codes 1..8, else 0: the kernels' test of a dtype they
// can hold, which answers their own status for the rest.
int64_t tx_buf_element_width_bytes(int64_t dtype) {
  switch (dtype) {
    case 1:
      return 8;
    case 2:
      return 4;
    case 3:
    case 4:
      return 2;
    case 5:
    case 6:
    case 7:
    case 8:
      return 1;
    default:
      return 0;
  }
}

namespace {

// The storage width of one element of a dtype code: float64 8, float32 4, bfloat16 and float16 2,
// the two float8 formats, int8 and uint8 1. A code outside 1..10 is refused as invalid_arguments
// naming it: a width of 0 would read as a dtype's property.
// Returns: the width in bytes; 0 for the 4-bit codes 9 and 10, which have no whole-byte width.
int64_t element_width_reply(int64_t dtype) {
  if (dtype < 1 || dtype > 10)
    refuse_invalid("tensorx.buffer.tx_buf_element_width_bytes: unknown dtype code " + std::to_string(dtype) +
                   " for dtype (argument 1); known: 1 float64, 2 float32, 3 bfloat16, 4 float16, 5 float8_e4m3fn, "
                   "6 float8_e5m2, 7 int8, 8 uint8, 9 int4, 10 nf4");
  return tx_buf_element_width_bytes(dtype);
}

}  // namespace

// Bytes needed to store n elements of a dtype: n times its width; -1 for n
// outside 0..2^26 or a dtype without a width (what tx_buf_make compares).
int64_t tx_buf_required_bytes_flat(int64_t n, int64_t dtype) {
  if (n < 0 || n > kMaxElements) return -1;
  const int64_t w = tx_buf_element_width_bytes(dtype);
  if (w == 0) return -1;
  return n * w;
}

namespace {

// The width of a dtype that has one, refusing the rest by name.
int64_t require_width(int64_t dtype) {
  const int64_t w = tx_buf_element_width_bytes(dtype);
  if (w == 0)
    fail("dtype = " + std::to_string(dtype) +
         " has no whole-byte width: codes 1..8 (float64, float32, bfloat16, float16, float8_e4m3fn, float8_e5m2, "
         "int8, uint8) have one");
  return w;
}

// Bytes needed to store n elements of a dtype code 1..8: n times its width. A negative n, n above
// 2^26 or a dtype without a width (0, the 4-bit codes 9 and 10, ...) is refused.
// Returns: the byte count.
int64_t required_bytes_flat_reply(int64_t n, int64_t dtype) {
  argument_checks::require_count("n", n);
  if (n > kMaxElements) fail("n = " + std::to_string(n) + " is above the 2^26 elements a buffer holds");
  return n * require_width(dtype);
}

// Bytes needed to store a tensor of the given shape (first rank entries of shape_dims, rank 0..8,
// each dimension at least 1, at most 2^26 elements; rank 0 is one element) in a dtype code 1..8:
// element count times the dtype's width. A shape outside those bounds or a dtype without a width is
// refused, naming the argument.
// Returns: the byte count.
int64_t required_bytes_reply(const std::vector<int64_t>& shape_dims, int64_t rank, int64_t dtype) {
  argument_checks::require_count("rank", rank);
  if (rank > 8) fail("rank = " + std::to_string(rank) + " is above 8");
  if (static_cast<uint64_t>(rank) > shape_dims.size())
    fail("shape_dims has " + std::to_string(shape_dims.size()) + " dimensions, fewer than rank = " +
         std::to_string(rank));
  for (int64_t i = 0; i < rank; ++i) {
    const int64_t d = shape_dims[static_cast<std::size_t>(i)];
    if (d < 1)
      fail("shape_dims[" + std::to_string(i) + "] = " + std::to_string(d) + " must be at least 1");
  }
  const int64_t n = contract::tx_numel_checked(shape_dims, rank, kMaxElements);
  if (n == -1) fail("shape_dims hold more than the 2^26 elements a buffer holds");
  return n * require_width(dtype);
}

}  // namespace

Bytes tx_buf_encode_flat(const std::vector<double>& values, int64_t n, int64_t dtype) {
  const int64_t w = tx_buf_element_width_bytes(dtype);
  if (w == 0 || n < 1 || n > kMaxElements || values.size() < static_cast<uint64_t>(n)) return {};
  Bytes out;
  out.reserve(static_cast<std::size_t>(n * w));
  for (int64_t i = 0; i < n; ++i) {
    const double v = values[static_cast<std::size_t>(i)];
    if (!std::isfinite(v)) return {};
    switch (dtype) {
      case 1: {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        put_le(out, bits, 8);
        break;
      }
      case 2: {
        const float f = static_cast<float>(v);
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        put_le(out, bits, 4);
        break;
      }
      case 3:
        put_le(out, rt::to_bfloat16_bits(v), 2);
        break;
      case 4:
        put_le(out, rt::to_binary16_bits(v), 2);
        break;
      case 5:
      case 6:
        out.push_back(dtype::to_float8_bits(v, dtype));
        break;
      case 7: {
        const double c = std::trunc(std::fmin(std::fmax(v, -128.0), 127.0));
        out.push_back(static_cast<uint8_t>(static_cast<int8_t>(c)));
        break;
      }
      default:
        out.push_back(static_cast<uint8_t>(std::trunc(std::fmin(std::fmax(v, 0.0), 255.0))));
        break;
    }
  }
  return out;
}

std::vector<double> tx_buf_decode_flat(const Bytes& data, int64_t n, int64_t dtype) {
  const int64_t w = tx_buf_element_width_bytes(dtype);
  if (w == 0 || n < 1 || n > kMaxElements || data.size() < static_cast<uint64_t>(n * w)) return {};
  std::vector<double> out(static_cast<std::size_t>(n));
  const int width = static_cast<int>(w);
  for (int64_t i = 0; i < n; ++i) {
    const uint64_t bits = get_le(data.data() + i * w, width);
    double v = 0;
    switch (dtype) {
      case 1:
        std::memcpy(&v, &bits, sizeof v);
        break;
      case 2: {
        const auto b32 = static_cast<uint32_t>(bits);
        float f = 0;
        std::memcpy(&f, &b32, sizeof f);
        v = f;
        break;
      }
      case 3:
        v = rt::from_bfloat16_bits(static_cast<uint16_t>(bits));
        break;
      case 4:
        v = rt::from_binary16_bits(static_cast<uint16_t>(bits));
        break;
      case 5:
      case 6:
        v = dtype::from_float8_bits(static_cast<uint8_t>(bits), dtype);
        break;
      case 7:
        v = static_cast<int8_t>(static_cast<uint8_t>(bits));
        break;
      default:
        v = static_cast<double>(bits);
        break;
    }
    out[static_cast<std::size_t>(i)] = v;
  }
  return out;
}

// Builds a typed tensor buffer: the first n values encoded in dtype (as
// `tensorx.buffer.tx_buf_encode_flat` does) under a shape given by the first rank entries of
// shape_dims (row-major), whose element count must equal n.
// Returns: {data (the bytes), shape (the rank dimensions), rank, dtype, status 300 (ok)}; on
// refusal empty data with status 303 (negative n), the shape's status, 305 (count differs from the
// shape), 311 (too few values, or a non-finite value) or 308 (dtype without a width); codes: see
// the family's status table.
TxBuffer tx_buf_make(const std::vector<double>& values, int64_t n, const std::vector<int64_t>& shape_dims,
                     int64_t rank, int64_t dtype) {
  TxBuffer b;
  b.dtype = dtype;
  if (n < 0) {
    b.status = contract::kNegativeCount;
    return b;
  }
  const int64_t s = shape::tx_shape_status(shape_dims, rank);
  if (s != contract::kOk) {
    b.status = s;
    return b;
  }
  if (contract::tx_numel_checked(shape_dims, rank, kMaxElements) != n) {
    b.status = contract::kShapeMismatch;
    return b;
  }
  if (values.size() < static_cast<uint64_t>(n)) {
    b.status = contract::kLengthMismatch;
    return b;
  }
  if (tx_buf_element_width_bytes(dtype) == 0) {
    b.status = contract::kDtypeUnsupported;
    return b;
  }
  {
    // The record's other fields: the shape's rank dimensions, the rank, the
    // dtype and the status.
    const uint64_t fields = guard::least_list_text(static_cast<uint64_t>(rank), guard::kLeastIntText) +
                            num::int_text_bytes(rank) + num::int_text_bytes(dtype) +
                            num::int_text_bytes(contract::kOk);
    check_encoded_reply(values, n, guard::least_record_text(sizeof("TxBuffer") - 1, 5, fields),
                        static_cast<uint64_t>(n * tx_buf_element_width_bytes(dtype)));
  }
  Bytes data = tx_buf_encode_flat(values, n, dtype);
  if (static_cast<int64_t>(data.size()) != tx_buf_required_bytes_flat(n, dtype)) {
    b.status = contract::kLengthMismatch;
    return b;
  }
  b.data = std::move(data);
  b.shape.assign(shape_dims.begin(), shape_dims.begin() + rank);
  b.rank = rank;
  b.status = contract::kOk;
  return b;
}

// Decodes a typed tensor buffer back to doubles: as many elements as its shape holds, read from its
// data in its dtype.
// Returns: the values in row-major order; an empty list when the buffer's status is not 300, its
// shape is invalid or its data is too short.
std::vector<double> tx_buf_to_values(const TxBuffer& b) {
  if (b.status != contract::kOk) return {};
  const int64_t n = shape::tx_shape_status(b.shape, b.rank) == contract::kOk
                        ? contract::tx_numel_checked(b.shape, b.rank, kMaxElements)
                        : 0;
  const int64_t w = tx_buf_element_width_bytes(b.dtype);
  if (w != 0 && n > 0 && b.data.size() >= static_cast<uint64_t>(n * w))
    guard::check_result_floats(static_cast<uint64_t>(n));
  return tx_buf_decode_flat(b.data, n, b.dtype);
}

namespace {

// Encodes the first n values as a little-endian byte buffer of dtype code 1..8: each value rounded
// once to the type (the floating types round to nearest, float8 saturating at its largest finite
// value; int8 and uint8 clamped to their range, then truncated toward zero).
// A negative n is refused.
// Returns: exactly n * width bytes in value order; an empty list for a code without a width, n
// of 0 or above 2^26, fewer than n values, or a NaN or infinite value among them.
//
// The wire forms of the flat codec: the same answers, refused when the reply could not fit one
// frame.
Bytes encode_flat_reply(const std::vector<double>& values, int64_t n, int64_t dtype) {
  argument_checks::require_count("n", n);
  if (n > 0 && n <= kMaxElements && values.size() >= static_cast<uint64_t>(n))
    check_encoded_reply(values, n, 0, static_cast<uint64_t>(n * tx_buf_element_width_bytes(dtype)));
  return tx_buf_encode_flat(values, n, dtype);
}

// Decodes the first n elements of a little-endian byte buffer of dtype code 1..8 (float64, float32,
// bfloat16, float16, float8_e4m3fn, float8_e5m2, int8, uint8; 8, 4, 2, 2, 1, 1, 1, 1 bytes each)
// into doubles, widened exactly (NaN and infinities included). Extra bytes are ignored. A negative
// n is refused.
// Returns: the n values in buffer order; an empty list for a code without a width (0, 9, 10, ...),
// n of 0 or above 2^26, or fewer than n * width bytes.
std::vector<double> decode_flat_reply(const Bytes& data, int64_t n, int64_t dtype) {
  argument_checks::require_count("n", n);
  const int64_t w = tx_buf_element_width_bytes(dtype);
  if (w != 0 && n > 0 && n <= kMaxElements && data.size() >= static_cast<uint64_t>(n * w))
    guard::check_result_floats(static_cast<uint64_t>(n));
  return tx_buf_decode_flat(data, n, dtype);
}

}  // namespace

const Module& module() {
  static const Module m{"tensorx.buffer",
                        {
                            fn("tx_buf_element_width_bytes", &element_width_reply),
                            fn("tx_buf_required_bytes", &required_bytes_reply),
                            fn("tx_buf_encode_flat", &encode_flat_reply),
                            fn("tx_buf_required_bytes_flat", &required_bytes_flat_reply),
                            fn("tx_buf_decode_flat", &decode_flat_reply),
                            fn("tx_buf_make", &tx_buf_make),
                            fn("tx_buf_to_values", &tx_buf_to_values),
                        }};
  return m;
}

}  // namespace vorn::lib::tensorx::buffer
