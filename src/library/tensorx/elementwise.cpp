// Module tensorx.elementwise: broadcast add, subtract, multiply and divide of
// two typed tensors, computed in double and rounded once to the dtype on
// write, and a flat cast between dtypes.
#include <algorithm>
#include <cmath>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "library/tensorx/buffer.h"
#include "library/tensorx/contract.h"
#include "library/tensorx/shape.h"

namespace vorn::lib::tensorx::elementwise {

using Bytes = std::vector<uint8_t>;
using Dims = std::vector<int64_t>;

struct TxElemResult {
  Bytes data;
  Dims shape;
  int64_t rank = 0;
  int64_t dtype = 0;
  int64_t non_finite_count = 0;
  int64_t status = 0;
};
VORN_RECORD(TxElemResult, data, shape, rank, dtype, non_finite_count, status)

namespace {

enum class Op { Add, Sub, Mul, Div };

// Strides of an operand over the result's R positions: 0 where it
// broadcasts (size-1 dimensions and positions left of its rank).
std::vector<int64_t> broadcast_strides(const Dims& dims, int64_t rank, int64_t r) {
  std::vector<int64_t> out(static_cast<std::size_t>(r), 0);
  int64_t running = 1;
  for (int64_t j = rank - 1; j >= 0; --j) {
    const int64_t d = dims[static_cast<std::size_t>(j)];
    if (d != 1) out[static_cast<std::size_t>(r - rank + j)] = running;
    running *= d;
  }
  return out;
}

TxElemResult binary(const Bytes& a_data, const Dims& a_shape, int64_t a_rank, int64_t a_dtype, const Bytes& b_data,
                    const Dims& b_shape, int64_t b_rank, int64_t b_dtype, Op op) {
  TxElemResult res;
  res.dtype = a_dtype;
  auto failed = [&res](int64_t status) {
    res.status = status;
    return res;
  };
  if (a_dtype != b_dtype) return failed(contract::kDtypeMismatch);
  if (buffer::tx_buf_element_width_bytes(a_dtype) == 0) return failed(contract::kDtypeUnsupported);
  const int64_t sa = shape::tx_shape_status(a_shape, a_rank);
  if (sa != contract::kOk) return failed(sa);
  const int64_t sb = shape::tx_shape_status(b_shape, b_rank);
  if (sb != contract::kOk) return failed(sb);
  if (shape::tx_shape_broadcast_status(a_shape, a_rank, b_shape, b_rank) != contract::kOk)
    return failed(contract::kBroadcastIncompatible);
  const Dims out_shape = shape::tx_shape_broadcast_dims(a_shape, a_rank, b_shape, b_rank);
  const int64_t r = std::max(a_rank, b_rank);
  // A broadcast result above the element ceiling is refused, not answered
  // as an empty success.
  const int64_t n = contract::tx_numel_checked(out_shape, r, contract::kMaxElements);
  if (n < 0) return failed(contract::kDimensionTooLarge);
  const int64_t na = contract::tx_numel_checked(a_shape, a_rank, contract::kMaxElements);
  const int64_t nb = contract::tx_numel_checked(b_shape, b_rank, contract::kMaxElements);
  const std::vector<double> a = buffer::tx_buf_decode_flat(a_data, na, a_dtype);
  const std::vector<double> b = buffer::tx_buf_decode_flat(b_data, nb, a_dtype);
  if (static_cast<int64_t>(a.size()) != na || static_cast<int64_t>(b.size()) != nb)
    return failed(contract::kLengthMismatch);
  // Broadcasting can make far more bytes than it was given.
  {
    // Every value written is finite, so the data holds n × width bytes; the
    // count of non-finite values takes a digit at least.
    const auto bytes = static_cast<uint64_t>(n * buffer::tx_buf_element_width_bytes(a_dtype));
    const uint64_t fields = guard::least_list_text(bytes, guard::kLeastIntText) +
                            guard::least_list_text(static_cast<uint64_t>(r), guard::kLeastIntText) +
                            num::int_text_bytes(r) + num::int_text_bytes(a_dtype) + guard::kLeastIntText +
                            num::int_text_bytes(contract::kOk);
    guard::check_result_text(guard::least_record_text(sizeof("TxElemResult") - 1, 6, fields));
  }
  const std::vector<int64_t> as = broadcast_strides(a_shape, a_rank, r);
  const std::vector<int64_t> bs = broadcast_strides(b_shape, b_rank, r);

  std::vector<double> out(static_cast<std::size_t>(n));
  std::vector<int64_t> index(static_cast<std::size_t>(r), 0);  // multi-index of p, last fastest
  int64_t ia = 0, ib = 0;
  for (int64_t p = 0; p < n; ++p) {
    const double x = a[static_cast<std::size_t>(ia)];
    const double y = b[static_cast<std::size_t>(ib)];
    double v = 0;
    switch (op) {
      case Op::Add:
        v = x + y;
        break;
      case Op::Sub:
        v = x - y;
        break;
      case Op::Mul:
        v = x * y;
        break;
      case Op::Div:
        v = x / y;
        break;
    }
    if (!std::isfinite(v)) {
      ++res.non_finite_count;
      v = 0.0;
    }
    out[static_cast<std::size_t>(p)] = v;
    // Advance the multi-index and both element offsets.
    for (int64_t k = r - 1; k >= 0; --k) {
      const auto kk = static_cast<std::size_t>(k);
      ++index[kk];
      ia += as[kk];
      ib += bs[kk];
      if (index[kk] < out_shape[kk]) break;
      ia -= as[kk] * index[kk];
      ib -= bs[kk] * index[kk];
      index[kk] = 0;
    }
  }
  res.data = buffer::tx_buf_encode_flat(out, n, a_dtype);
  res.shape = out_shape;
  res.rank = r;
  res.status = contract::kOk;
  return res;
}

}  // namespace

// Broadcast elementwise sum of two typed tensors, each given as (data bytes, shape dims, rank,
// dtype code), with NumPy's right-aligned broadcasting; values are decoded, added in double and
// rounded once to the dtype on write. Both dtypes must be equal (else 315) and have a byte width
// (codes 1..8, else 308); each data must hold its shape's elements (else 311). A non-finite result
// element is written as 0.0 and counted.
// Returns: {data (the result bytes, row-major), shape (the broadcast dims), rank, dtype,
// non_finite_count (elements replaced by 0), status 300 (ok)}; on refusal empty data with the
// status (e.g. 314 broadcast incompatible, 304 past 2^26 elements); codes: see the family's status
// table.
TxElemResult tx_ew_add(const Bytes& ad, const Dims& as, int64_t ar, int64_t at, const Bytes& bd, const Dims& bs,
                       int64_t br, int64_t bt) {
  return binary(ad, as, ar, at, bd, bs, br, bt, Op::Add);
}
// Broadcast elementwise difference a - b of two typed tensors, each given as (data bytes, shape
// dims, rank, dtype code), with NumPy's right-aligned broadcasting; computed in double and rounded
// once to the dtype. A non-finite element is written as 0.0 and counted. Dtypes must match (else
// 315) and have a byte width (else 308).
// Returns: {data (the result bytes, row-major), shape (the broadcast dims), rank, dtype,
// non_finite_count (elements replaced by 0), status 300 (ok)}; on refusal empty data with the
// status; codes: see the family's status table.
TxElemResult tx_ew_sub(const Bytes& ad, const Dims& as, int64_t ar, int64_t at, const Bytes& bd, const Dims& bs,
                       int64_t br, int64_t bt) {
  return binary(ad, as, ar, at, bd, bs, br, bt, Op::Sub);
}
// Broadcast elementwise product of two typed tensors, each given as (data bytes, shape dims, rank,
// dtype code), with NumPy's right-aligned broadcasting; computed in double and rounded once to the
// dtype. A non-finite element is written as 0.0 and counted. Dtypes must match (else 315) and have
// a byte width (else 308).
// Returns: {data (the result bytes, row-major), shape (the broadcast dims), rank, dtype,
// non_finite_count (elements replaced by 0), status 300 (ok)}; on refusal empty data with the
// status; codes: see the family's status table.
TxElemResult tx_ew_mul(const Bytes& ad, const Dims& as, int64_t ar, int64_t at, const Bytes& bd, const Dims& bs,
                       int64_t br, int64_t bt) {
  return binary(ad, as, ar, at, bd, bs, br, bt, Op::Mul);
}
// Broadcast elementwise quotient a / b of two typed tensors, each given as (data bytes, shape dims,
// rank, dtype code), with NumPy's right-aligned broadcasting; computed in double and rounded once
// to the dtype. A division by zero (or any non-finite element) is written as 0.0 and counted.
// Dtypes must match (else 315) and have a byte width (else 308).
// Returns: {data (the result bytes, row-major), shape (the broadcast dims), rank, dtype,
// non_finite_count (elements replaced by 0), status 300 (ok)}; on refusal empty data with the
// status; codes: see the family's status table.
TxElemResult tx_ew_div(const Bytes& ad, const Dims& as, int64_t ar, int64_t at, const Bytes& bd, const Dims& bs,
                       int64_t br, int64_t bt) {
  return binary(ad, as, ar, at, bd, bs, br, bt, Op::Div);
}

// Converts a flat typed buffer of count elements from one dtype to another (codes 1..8): decoded
// exactly, then rounded once to the target (float types to nearest and float8 saturating; int8 and
// uint8 clamped and truncated). A negative count is refused.
// Returns: the count * width(to_dtype) bytes of the converted buffer; an empty list when either
// dtype has no width, count is 0 or above 2^26, the data is too short, or an element is NaN or
// infinite.
Bytes tx_ew_cast(const Bytes& data, int64_t count, int64_t from_dtype, int64_t to_dtype) {
  argument_checks::require_count("count", count);
  if (buffer::tx_buf_element_width_bytes(from_dtype) == 0 || buffer::tx_buf_element_width_bytes(to_dtype) == 0)
    return {};
  const std::vector<double> values = buffer::tx_buf_decode_flat(data, count, from_dtype);
  if (static_cast<int64_t>(values.size()) != count) return {};
  // A non-finite value makes the answer empty: only a list of finite
  // values is held to its count × width bytes.
  const bool finite = std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
  const auto bytes = static_cast<uint64_t>(count * buffer::tx_buf_element_width_bytes(to_dtype));
  if (finite)
    guard::check_result_ints(bytes);
  else
    guard::check_result_at_least(bytes, 2);
  return buffer::tx_buf_encode_flat(values, count, to_dtype);
}

const Module& module() {
  static const Module m{"tensorx.elementwise",
                        {
                            fn("tx_ew_add", &tx_ew_add),
                            fn("tx_ew_sub", &tx_ew_sub),
                            fn("tx_ew_mul", &tx_ew_mul),
                            fn("tx_ew_div", &tx_ew_div),
                            fn("tx_ew_cast", &tx_ew_cast),
                        }};
  return m;
}

}  // namespace vorn::lib::tensorx::elementwise
