// Module tensorx.shape: shape validation, row-major strides, contiguity and
// right-aligned broadcasting.
#include "library/tensorx/shape.h"

#include <algorithm>

#include "core/bind.h"
#include "library/tensorx/contract.h"

namespace vorn::lib::tensorx::shape {

using contract::kMaxElements;
using Dims = std::vector<int64_t>;

struct TxShape {
  Dims dims;
  Dims strides;
  int64_t rank = 0;
  int64_t numel = 0;
  int64_t status = 0;
};
VORN_RECORD(TxShape, dims, strides, rank, numel, status)

int64_t shape_dim_from_right(const Dims& dims, int64_t rank, int64_t k) {
  if (k < 0 || k >= rank) return 1;
  const int64_t i = rank - 1 - k;
  return static_cast<uint64_t>(i) < dims.size() ? dims[static_cast<std::size_t>(i)] : 1;
}

// Validates a shape given as a dims list and a rank (how many leading entries are dimensions; rank
// 0 is a scalar): rank 0 to 8, enough entries, every dimension at least 1, at most 2^26 elements.
// Returns: a status: 300 (ok); 307 (empty) for a negative rank or a dimension below 1; 313 (rank
// too high) above rank 8; 311 (length mismatch) when the list is shorter than rank; 304 (dimension
// too large) past 2^26 elements; codes: see the family's status table.
int64_t tx_shape_status(const Dims& dims, int64_t rank) {
  if (rank < 0) return contract::kEmpty;
  if (rank > 8) return contract::kRankTooHigh;
  if (static_cast<uint64_t>(rank) > dims.size()) return contract::kLengthMismatch;
  for (int64_t i = 0; i < rank; ++i)
    if (dims[static_cast<std::size_t>(i)] <= 0) return contract::kEmpty;
  if (contract::tx_numel_checked(dims, rank, kMaxElements) == -1) return contract::kDimensionTooLarge;
  return contract::kOk;
}

// Number of elements of a shape (the product of its first rank dimensions; 1 for rank 0).
// Returns: the element count; 0 for an invalid shape.
int64_t tx_shape_numel(const Dims& dims, int64_t rank) {
  return tx_shape_status(dims, rank) == contract::kOk ? contract::tx_numel_checked(dims, rank, kMaxElements) : 0;
}

// Row-major (C order) strides of a valid shape, in elements: the last dimension has stride 1 and
// each earlier one the product of the dimensions after it.
// Returns: rank strides, outermost first; an empty list for an invalid shape (and for rank 0).
Dims tx_shape_strides(const Dims& dims, int64_t rank) {
  if (tx_shape_status(dims, rank) != contract::kOk) return {};
  Dims strides(static_cast<std::size_t>(rank));
  int64_t running = 1;
  for (int64_t i = rank - 1; i >= 0; --i) {
    strides[static_cast<std::size_t>(i)] = running;
    running *= dims[static_cast<std::size_t>(i)];
  }
  return strides;
}

// Checks whether a strides list is the row-major (C-contiguous) layout of a valid shape: the first
// rank strides equal the shape's computed strides.
// Returns: true when contiguous; false for an invalid shape, a negative rank or fewer than rank
// strides.
bool tx_shape_is_contiguous(const Dims& dims, const Dims& strides, int64_t rank) {
  if (rank < 0 || static_cast<uint64_t>(rank) > strides.size()) return false;
  const Dims expected = tx_shape_strides(dims, rank);
  if (expected.size() != static_cast<uint64_t>(rank)) return false;
  return std::equal(expected.begin(), expected.end(), strides.begin());
}

// Checks a shape and that it holds exactly numel elements.
// Returns: a status: 300 (ok), the shape's status from `tensorx.shape.tx_shape_status`, or 305
// (shape mismatch) when the element count differs; codes: see the family's status table.
int64_t tx_shape_validate(const Dims& dims, int64_t rank, int64_t numel) {
  const int64_t s = tx_shape_status(dims, rank);
  if (s != contract::kOk) return s;
  return contract::tx_numel_checked(dims, rank, kMaxElements) == numel ? contract::kOk : contract::kShapeMismatch;
}

// Checks whether two shapes broadcast together: each is validated as
// `tensorx.shape.tx_shape_status` does, then aligned at the last dimension, every position must
// have equal sizes or a 1.
// Returns: a status: 300 (ok), the first invalid shape's status, or 314 (broadcast incompatible);
// codes: see the family's status table.
int64_t tx_shape_broadcast_status(const Dims& a_dims, int64_t a_rank, const Dims& b_dims, int64_t b_rank) {
  const int64_t sa = tx_shape_status(a_dims, a_rank);
  if (sa != contract::kOk) return sa;
  const int64_t sb = tx_shape_status(b_dims, b_rank);
  if (sb != contract::kOk) return sb;
  const int64_t r = std::max(a_rank, b_rank);
  for (int64_t k = 0; k < r; ++k) {
    const int64_t x = shape_dim_from_right(a_dims, a_rank, k);
    const int64_t y = shape_dim_from_right(b_dims, b_rank, k);
    if (x != 1 && y != 1 && x != y) return contract::kBroadcastIncompatible;
  }
  return contract::kOk;
}

// Whether two shapes broadcast together under NumPy's right-aligned rules (see
// `tensorx.shape.tx_shape_broadcast_status`).
// Returns: true when the status would be 300; false for an invalid or incompatible pair.
bool tx_shape_broadcastable(const Dims& a_dims, int64_t a_rank, const Dims& b_dims, int64_t b_rank) {
  return tx_shape_broadcast_status(a_dims, a_rank, b_dims, b_rank) == contract::kOk;
}

// The broadcast shape of two shapes, aligned at their last dimension (NumPy rules): per position
// the larger of the two sizes, a missing dimension counting as 1. Not checked against the 2^26
// element ceiling.
// Returns: the broadcast dimensions, outermost first, of length max(a_rank, b_rank); an empty list
// when either shape is invalid or they are incompatible.
Dims tx_shape_broadcast_dims(const Dims& a_dims, int64_t a_rank, const Dims& b_dims, int64_t b_rank) {
  if (tx_shape_broadcast_status(a_dims, a_rank, b_dims, b_rank) != contract::kOk) return {};
  const int64_t r = std::max(a_rank, b_rank);
  Dims out(static_cast<std::size_t>(r));
  for (int64_t k = 0; k < r; ++k)
    out[static_cast<std::size_t>(r - 1 - k)] =
        std::max(shape_dim_from_right(a_dims, a_rank, k), shape_dim_from_right(b_dims, b_rank, k));
  return out;
}

// Builds a shape record from the first rank entries of dims, validated as
// `tensorx.shape.tx_shape_status` does; rank 0 is a scalar of one element.
// Returns: {dims (the rank dimensions), strides (row-major, in elements), rank, numel (element
// count), status 300 (ok)}; for an invalid shape empty lists, rank 0, numel 0 and the failing
// status; codes: see the family's status table.
TxShape tx_shape_make(const Dims& dims, int64_t rank) {
  TxShape s;
  s.status = tx_shape_status(dims, rank);
  if (s.status != contract::kOk) return s;
  s.dims.assign(dims.begin(), dims.begin() + rank);
  s.strides = tx_shape_strides(dims, rank);
  s.rank = rank;
  s.numel = contract::tx_numel_checked(dims, rank, kMaxElements);
  return s;
}

const Module& module() {
  static const Module m{"tensorx.shape",
                        {
                            fn("tx_shape_status", &tx_shape_status),
                            fn("tx_shape_numel", &tx_shape_numel),
                            fn("tx_shape_strides", &tx_shape_strides),
                            fn("tx_shape_is_contiguous", &tx_shape_is_contiguous),
                            fn("tx_shape_validate", &tx_shape_validate),
                            fn("tx_shape_broadcast_status", &tx_shape_broadcast_status),
                            fn("tx_shape_broadcastable", &tx_shape_broadcastable),
                            fn("tx_shape_broadcast_dims", &tx_shape_broadcast_dims),
                            fn("tx_shape_make", &tx_shape_make),
                        }};
  return m;
}

}  // namespace vorn::lib::tensorx::shape
