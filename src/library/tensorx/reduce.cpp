// Module tensorx.reduce: whole-buffer reductions of a flat typed buffer in
// double precision, and a sum whose running total is rounded to the element
// dtype after every addition.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "numeric/masked_reduce.h"
#include "library/tensorx/buffer.h"
#include "library/tensorx/contract.h"
#include "library/tensorx/dtype.h"

namespace vorn::lib::tensorx::reduce {

using Bytes = std::vector<uint8_t>;

struct TxReduction {
  double value = 0;
  bool ok = false;
  int64_t count = 0;
  int64_t status = 0;
};
VORN_RECORD(TxReduction, value, ok, count, status)

namespace {

enum class Op { Sum, Mean, Min, Max, Variance, Stddev };

// The argument checks both paths share: 300 when the first count elements
// can be read, else the failure status.
int64_t check(const Bytes& data, int64_t count, int64_t dtype) {
  if (count < 0) return contract::kNegativeCount;
  if (count > contract::kMaxElements) return contract::kLengthMismatch;
  const int64_t w = buffer::tx_buf_element_width_bytes(dtype);
  if (w == 0) return contract::kDtypeUnsupported;
  if (data.size() < static_cast<uint64_t>(w * count)) return contract::kLengthMismatch;
  return contract::kOk;
}

TxReduction run(const Bytes& data, int64_t count, int64_t dtype, Op op) {
  TxReduction r;
  r.status = check(data, count, dtype);
  if (r.status != contract::kOk) return r;
  const std::vector<double> values = buffer::tx_buf_decode_flat(data, count, dtype);
  for (double v : values) {
    if (!std::isfinite(v)) {
      r.status = contract::kNonFinite;
      r.count = count;
      return r;
    }
  }
  const std::vector<uint8_t> mask(values.size(), 1);
  numeric::MaskedResult m;
  switch (op) {
    case Op::Sum:
      m = numeric::masked_sum(values, mask);
      break;
    case Op::Mean:
      m = numeric::masked_mean(values, mask);
      break;
    case Op::Min:
      m = numeric::masked_min(values, mask);
      break;
    case Op::Max:
      m = numeric::masked_max(values, mask);
      break;
    case Op::Variance:
    case Op::Stddev:
      m = numeric::masked_variance(values, mask);
      if (op == Op::Stddev) m.value = m.ok ? std::sqrt(m.value) : 0.0;
      break;
  }
  r.value = m.value;
  r.ok = m.ok;
  r.count = m.n;
  r.status = contract::kOk;
  return r;
}

}  // namespace

// Sum of the first count elements of a flat typed buffer (dtype codes 1..8), decoded to double and
// added in order in double precision.
// Returns: {value (0.0 for count 0), ok true, count, status 300 (ok)}; status 303, 311, 308 or 306
// (non-finite element) on refusal; codes: see the family's status table.
TxReduction tx_reduce_sum(const Bytes& d, int64_t c, int64_t t) { return run(d, c, t, Op::Sum); }
// Arithmetic mean of the first count elements of a flat typed buffer (dtype codes 1..8), decoded to
// double and averaged with a running update.
// Returns: {value (0.0 for count 0), ok (false for count 0), count, status 300 (ok)}; status 303,
// 311, 308 or 306 (non-finite element) on refusal; codes: see the family's status table.
TxReduction tx_reduce_mean(const Bytes& d, int64_t c, int64_t t) { return run(d, c, t, Op::Mean); }
// Smallest of the first count elements of a flat typed buffer (dtype codes 1..8), decoded to
// double.
// Returns: {value, ok (false for count 0), count, status 300 (ok)}; status 303, 311, 308 or 306
// (non-finite element) on refusal; codes: see the family's status table.
TxReduction tx_reduce_min(const Bytes& d, int64_t c, int64_t t) { return run(d, c, t, Op::Min); }
// Largest of the first count elements of a flat typed buffer (dtype codes 1..8), decoded to double.
// Returns: {value, ok (false for count 0), count, status 300 (ok)}; status 303 for a negative
// count, 311 for data too short or count past 2^26, 308 for a dtype without a width, 306 when an
// element is NaN or infinite; codes: see the family's status table.
TxReduction tx_reduce_max(const Bytes& d, int64_t c, int64_t t) { return run(d, c, t, Op::Max); }
// Sample variance (divisor n - 1, Welford's update) of the first count elements of a flat typed
// buffer (dtype codes 1..8), in double.
// Returns: {value (0.0 with ok false for fewer than 2 elements), ok, count, status 300 (ok)};
// status 303, 311, 308 or 306 (non-finite element) on refusal; codes: see the family's status
// table.
TxReduction tx_reduce_variance(const Bytes& d, int64_t c, int64_t t) { return run(d, c, t, Op::Variance); }
// Sample standard deviation (divisor n - 1, Welford's update) of the first count elements of a flat
// typed buffer (dtype codes 1..8), in double.
// Returns: {value (0.0 with ok false for fewer than 2 elements), ok, count, status 300 (ok)};
// status 303, 311, 308 or 306 (non-finite element) on refusal; codes: see the family's status
// table.
TxReduction tx_reduce_stddev(const Bytes& d, int64_t c, int64_t t) { return run(d, c, t, Op::Stddev); }

// Sum of the first count elements of a flat typed buffer with the running total rounded to the
// element dtype after every addition, showing the error of accumulating in a narrow type (compare
// `tensorx.reduce.tx_reduce_sum`).
// A negative count, count above 2^26, a dtype without a width (codes outside 1..8) or data holding
// fewer than count elements is refused.
// Returns: the narrow-accumulated sum (0.0 for count 0); a NaN or infinite element is answered as
// that non-finite value.
double tx_reduce_sum_narrow_accum(const Bytes& data, int64_t count, int64_t dtype) {
  argument_checks::require_count("count", count);
  if (count > contract::kMaxElements)
    fail("count = " + std::to_string(count) + " is above the 2^26 elements a buffer holds");
  const int64_t w = buffer::tx_buf_element_width_bytes(dtype);
  if (w == 0) fail("dtype = " + std::to_string(dtype) + " has no whole-byte width: codes 1..8 have one");
  if (data.size() < static_cast<uint64_t>(w * count))
    fail("data holds " + std::to_string(data.size()) + " bytes, fewer than count * width = " +
         std::to_string(count) + " * " + std::to_string(w) + " = " + std::to_string(w * count));
  const std::vector<double> values = buffer::tx_buf_decode_flat(data, count, dtype);
  double acc = 0.0;
  for (double x : values) {
    // A NaN or infinite element answers a non-finite result, as an
    // overflowing sum does, rather than a plausible 0.0.
    if (!std::isfinite(x)) return x;
    acc = dtype::dtx_round_trip(acc + x, dtype);
  }
  return acc;
}

const Module& module() {
  static const Module m{"tensorx.reduce",
                        {
                            fn("tx_reduce_sum", &tx_reduce_sum),
                            fn("tx_reduce_mean", &tx_reduce_mean),
                            fn("tx_reduce_min", &tx_reduce_min),
                            fn("tx_reduce_max", &tx_reduce_max),
                            fn("tx_reduce_variance", &tx_reduce_variance),
                            fn("tx_reduce_stddev", &tx_reduce_stddev),
                            fn("tx_reduce_sum_narrow_accum", &tx_reduce_sum_narrow_accum),
                        }};
  return m;
}

}  // namespace vorn::lib::tensorx::reduce
