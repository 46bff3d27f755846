// Module tensorx.contract: the tensor status vocabulary and the argument
// checks the other tensor modules share.
#include "library/tensorx/contract.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/bind.h"

namespace vorn::lib::tensorx::contract {

// Names a status code of the tensor family (codes 300 to 315; 300 is success).
// Returns: the code's name, e.g. "ok" for 300 or "shape_mismatch" for 305; "unknown_status" for any
// other code.
std::string tx_status_name(int64_t code) {
  static const char* const names[] = {
      "ok",                        // the buffer, shape or result was computed in full
      "unknown_dtype",             // the dtype code is not one of the known element types
      "count_exceeds_length",      // the count is more than the buffer or list holds
      "negative_count",            // the count is negative
      "dimension_too_large",       // a side, or the product of the sides, is past 2^26 elements
      "shape_mismatch",            // the sides' product is not the buffer's element count
      "non_finite",                // a decoded value is NaN or an infinity
      "empty",                     // a side is 0 or below, or there are no values
      "dtype_unsupported_for_op",  // the dtype has no element width this operation can read
      "invalid_block_size",        // the block size is outside 1 .. 1,024, or the count is past 2^26
      "bits_unsupported",          // the bit width is neither 4 nor 8
      "length_mismatch",           // the count is more than the list holds, or a buffer's byte length does not fit its
                                   // count and dtype
      "code_out_of_range",         // a nibble code is outside -8 .. 7
      "rank_too_high"};            // the shape has more than 8 dimensions
  if (code >= 300 && code <= 313) return names[code - 300];
  if (code == 314) return "broadcast_incompatible";  // two sides differ and neither is 1: the shapes do not broadcast
  if (code == 315) return "dtype_mismatch";     // the operands have different dtypes
  return "unknown_status";
}

namespace {
bool exponent_all_ones(double x) {
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return ((bits >> 52) & 0x7FF) == 0x7FF;
}
}  // namespace

// Tests one value for finiteness by its exponent bits (an all-ones exponent is NaN or an infinity).
// Returns: true unless x is NaN or infinite.
bool tx_finite(double x) { return !exponent_all_ones(x); }

// Checks an element count against a list length, as the tensor modules do before reading a prefix.
// Returns: a status: 300 (ok) for 0 <= count <= length, 303 (negative count) for count < 0, 302
// (count exceeds length) otherwise; codes: see the family's status table.
int64_t tx_count_ok(int64_t count, int64_t length) {
  if (count < 0) return kNegativeCount;
  if (count > length) return kCountExceedsLength;
  return kOk;
}

// Checks that the first n values of a list are all finite (no NaN or infinity, judged by the
// exponent bits).
// Returns: true when they are; false when one is not, or when n is negative or longer than the
// list; true for n = 0.
bool tx_all_finite(const std::vector<double>& values, int64_t n) {
  if (n < 0 || static_cast<uint64_t>(n) > values.size()) return false;
  for (int64_t i = 0; i < n; ++i)
    if (exponent_all_ones(values[static_cast<std::size_t>(i)])) return false;
  return true;
}

// Checks that a dim0 x dim1 matrix fits a capacity of elements, dim0 * dim1 <= capacity, decided
// without forming the product.
// Returns: true when it fits; false when any argument is zero or negative or the product exceeds
// capacity.
bool tx_dims_fit(int64_t dim0, int64_t dim1, int64_t capacity) {
  if (dim0 <= 0 || dim1 <= 0 || capacity <= 0 || dim0 > capacity) return false;
  return dim1 <= capacity / dim0;
}

// Checks a two-dimensional shape against a flat data length: both dimensions at least 1, the
// product within 2^26 elements and equal to length.
// Returns: a status: 300 (ok); 307 (empty) for a dimension <= 0; 304 (dimension too large) past
// 2^26 elements; 305 (shape mismatch) when dim0 * dim1 != length; codes: see the family's status
// table.
int64_t tx_shape_ok(int64_t dim0, int64_t dim1, int64_t length) {
  if (dim0 <= 0 || dim1 <= 0) return kEmpty;
  if (dim0 > kMaxElements) return kDimensionTooLarge;
  if (dim1 > kMaxElements / dim0) return kDimensionTooLarge;
  if (dim0 * dim1 != length) return kShapeMismatch;
  return kOk;
}

// Element count of a shape: the product of the first rank entries of dims (entries beyond rank
// ignored), checked against max_elements without overflowing.
// Returns: the product (1 for rank 0); -1 when max_elements < 1, rank < 0, rank exceeds the list,
// an entry is below 1, or the product would exceed max_elements.
int64_t tx_numel_checked(const std::vector<int64_t>& dims, int64_t rank, int64_t max_elements) {
  if (max_elements < 1 || rank < 0 || static_cast<uint64_t>(rank) > dims.size()) return -1;
  int64_t product = 1;
  for (int64_t i = 0; i < rank; ++i) {
    const int64_t d = dims[static_cast<std::size_t>(i)];
    if (d < 1 || d > max_elements) return -1;
    if (product > max_elements / d) return -1;
    product *= d;
  }
  return product;
}

const Module& module() {
  static const Module m{"tensorx.contract",
                        {
                            fn("tx_status_name", &tx_status_name),
                            fn("tx_finite", &tx_finite),
                            fn("tx_count_ok", &tx_count_ok),
                            fn("tx_all_finite", &tx_all_finite),
                            fn("tx_dims_fit", &tx_dims_fit),
                            fn("tx_shape_ok", &tx_shape_ok),
                            fn("tx_numel_checked", &tx_numel_checked),
                        }};
  return m;
}

}  // namespace vorn::lib::tensorx::contract
