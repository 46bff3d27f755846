// Module sparse_numerics.spmv: products, sums, scaling and the Frobenius norm
// of CSR matrices. The transposed product is also the A^T x kernel of the
// iterative solvers.
//
// What callers rely on: spmv_transpose_values(a, x) for a matrix that passed
// csr_validate_flat and x of nrows values gives ncols values, y[c] built over
// the rows in order and each row's entries in storage order by
// y[c] = fma(x[r], value, y[c]) from 0.0.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/bind.h"
#include "library/sparse_numerics/csr.h"

namespace vorn::lib::sparse_numerics::spmv {

// Codes of the module beyond the CSR family (spmv_status_name).
inline constexpr int64_t kSpmvNotStrictlySorted = 20;
inline constexpr int64_t kSpmvShapeMismatch = 21;

struct SpmvVector {
  int64_t status = 0;
  int64_t n = 0;
  std::vector<double> values;
};
VORN_RECORD(SpmvVector, status, n, values)

struct SpmvScalar {
  int64_t status = 0;
  double value = 0;
};
VORN_RECORD(SpmvScalar, status, value)

// Matrix answer of the flat forms; a refused one is (code, 0, 0, 0, true,
// true, [], [], []).
struct SpmvMatrix {
  int64_t status = 0;
  int64_t nrows = 0;
  int64_t ncols = 0;
  int64_t nnz = 0;
  bool duplicate_free = true;
  bool sorted_indices = true;
  std::vector<int64_t> indptr;
  std::vector<int64_t> indices;
  std::vector<double> values;
};
VORN_RECORD(SpmvMatrix, status, nrows, ncols, nnz, duplicate_free, sorted_indices, indptr, indices, values)

std::vector<double> spmv_transpose_values(const csr::CSRMatrix& a, std::span<const double> x);
// Validation status, 8 when x does not hold nrows values.
SpmvVector spmv_matvec_transpose(const csr::CSRMatrix& a, const std::vector<double>& x);

}  // namespace vorn::lib::sparse_numerics::spmv
