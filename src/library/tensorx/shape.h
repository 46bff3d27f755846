// Shapes of the tensor modules: a dims list and a rank saying how many
// leading entries are dimensions (rank 0 is a scalar of one element).
//
// What callers rely on:
// - status: 307 for a negative rank, 313 above rank 8, 311 when the list is
//   shorter than rank, 307 for a dimension below 1, 304 above 2^26
//   elements, else 300.
// - strides are row-major, empty unless the status is 300.
// - broadcast_dims aligns the shapes at their last dimension and answers
//   the larger value per position, outermost first; empty when either shape
//   is invalid or they are incompatible. It is not checked against 2^26.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::tensorx::shape {

int64_t shape_dim_from_right(const std::vector<int64_t>& dims, int64_t rank, int64_t k);
int64_t tx_shape_status(const std::vector<int64_t>& dims, int64_t rank);
std::vector<int64_t> tx_shape_strides(const std::vector<int64_t>& dims, int64_t rank);
int64_t tx_shape_broadcast_status(const std::vector<int64_t>& a_dims, int64_t a_rank,
                                  const std::vector<int64_t>& b_dims, int64_t b_rank);
std::vector<int64_t> tx_shape_broadcast_dims(const std::vector<int64_t>& a_dims, int64_t a_rank,
                                             const std::vector<int64_t>& b_dims, int64_t b_rank);

}  // namespace vorn::lib::tensorx::shape
