// Sparse vectors of module sparse_vector, held as two parallel lists:
// positions (Int) and values. The sparse-numerics modules call these on
// their rows directly. What callers rely on:
//   - sv_dot merges two position lists taken as ascending without repeats
//     (nothing checks it): equal positions add va[i]*vb[j] to the sum by one
//     fused multiply-add, from 0, in merge order, and advance both sides;
//     otherwise the smaller side advances. Lists of different lengths within
//     a vector, or an empty vector, give 0.
//   - sv_scale multiplies every value by the factor, unfused, into a new list.
//   - sv_norm is the square root of the squares summed from 0 in list order
//     by fused multiply-adds; 0 for no values.
//   - sv_nnz counts values with |v| > 1e-30 (NaN not counted).
//   - sv_max is the first value, replaced only by a later strictly greater
//     one; 0 for no values.
// None of them throws; non-finite values pass through.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::lib::sparse_vector {

double sv_dot(std::span<const int64_t> ia, std::span<const double> va, std::span<const int64_t> ib,
              std::span<const double> vb);
std::vector<double> sv_scale(std::span<const double> values, double factor);
double sv_norm(std::span<const double> values);
int64_t sv_nnz(std::span<const double> values);
double sv_max(std::span<const double> values);

}  // namespace vorn::lib::sparse_vector
