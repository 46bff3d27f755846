// Compressed sparse row and column matrices: the records every sparse_numerics
// module exchanges, their validation and status codes, and the routines the
// other sparse modules (and other builds) call.
//
// What callers rely on:
// - Element (r, c) is the sum of the values of all stored entries of row r
//   with column c, 0 where there is none. Stored zeros are entries.
// - A record is valid when csr_validate_flat gives 0 for its first five
//   fields. Then every row range indptr[r] .. indptr[r+1]-1 lies inside
//   indices and values, ranges do not overlap and cover every entry in order,
//   and every column index can index a list of ncols values. Nothing here
//   reads a record that was not validated first.
// - duplicate_free and sorted_indices are the producer's claims; nothing
//   checks them against the arrays (csr_sort_indices and csr_coalesce return
//   a record that claims them unchanged).
// - A CSCMatrix holds exactly the CSR arrays of its transpose (ncols rows,
//   nrows columns) with its own nrows and ncols; it is validated that way.
// - Dimensions are at most kMaxCsrDim; nrows * ncols of two admissible
//   dimensions fits an int64_t.
// - Every routine copies what it keeps and never changes an argument.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "library/sparse.h"

namespace vorn::lib::sparse_numerics::csr {

inline constexpr int64_t kMaxCsrDim = int64_t{1} << 26;  // 67,108,864, inclusive

// Call-meter steps of a pass over nnz stored entries of nrows rows (a
// product with a vector, a transposition, a merge): a few operations a
// stored entry (an indirect read and a library fma) and a row.
inline uint64_t entry_pass_steps(uint64_t nnz, uint64_t nrows) {
  return guard::saturating_product(nnz, guard::kFewOps) + guard::saturating_product(nrows, guard::kFewOps);
}

// CSR status family (csr_status_name). csr_validate_flat answers 0 to 7 and 9;
// 8 is an operation's own size check.
inline constexpr int64_t kCsrOk = 0;
inline constexpr int64_t kCsrNegativeShape = 1;
inline constexpr int64_t kCsrIndicesValuesLengthMismatch = 2;
inline constexpr int64_t kCsrIndptrLength = 3;
inline constexpr int64_t kCsrIndptrStart = 4;
inline constexpr int64_t kCsrIndptrNotMonotonic = 5;
inline constexpr int64_t kCsrIndptrTail = 6;
inline constexpr int64_t kCsrIndexOutOfRange = 7;
inline constexpr int64_t kCsrInvalidDimensions = 8;
inline constexpr int64_t kCsrDimensionExceedsMax = 9;

struct CSRMatrix {
  std::vector<int64_t> indptr;   // nrows + 1 row offsets when valid
  std::vector<int64_t> indices;  // column of each stored entry
  std::vector<double> values;    // value of each stored entry (may be non-finite)
  int64_t nrows = 0;
  int64_t ncols = 0;
  bool duplicate_free = false;
  bool sorted_indices = false;
};
VORN_RECORD(CSRMatrix, indptr, indices, values, nrows, ncols, duplicate_free, sorted_indices)

// By columns: indptr holds ncols + 1 column offsets, indices row numbers.
struct CSCMatrix {
  std::vector<int64_t> indptr;
  std::vector<int64_t> indices;
  std::vector<double> values;
  int64_t nrows = 0;
  int64_t ncols = 0;
  bool duplicate_free = false;
  bool sorted_indices = false;
};
VORN_RECORD(CSCMatrix, indptr, indices, values, nrows, ncols, duplicate_free, sorted_indices)

// Answer of most flat ("_driver") forms. A refused one holds the status, its
// layout, 0 in the other Ints, both flags true and three empty lists.
struct CSRResult {
  int64_t status = 0;
  int64_t layout = 0;  // 1: the arrays are CSC arrays (csc_from_csr_driver)
  int64_t nrows = 0;
  int64_t ncols = 0;
  int64_t nnz = 0;
  int64_t dropped = 0;  // triplets outside the matrix (csr_build_from_triplets)
  bool duplicate_free = true;
  bool sorted_indices = true;
  std::vector<int64_t> indptr;
  std::vector<int64_t> indices;
  std::vector<double> values;
};
VORN_RECORD(CSRResult, status, layout, nrows, ncols, nnz, dropped, duplicate_free, sorted_indices, indptr, indices,
            values)

struct CSRVectorResult {
  int64_t status = 0;
  int64_t n = 0;
  std::vector<double> values;
};
VORN_RECORD(CSRVectorResult, status, n, values)

struct CSRIntsResult {
  int64_t status = 0;
  int64_t n = 0;
  std::vector<int64_t> values;
};
VORN_RECORD(CSRIntsResult, status, n, values)

struct SparseSlice {
  int64_t status = 0;
  int64_t index = 0;  // the requested row or column, echoed also when refused
  int64_t nnz = 0;
  std::vector<int64_t> indices;
  std::vector<double> values;
};
VORN_RECORD(SparseSlice, status, index, nnz, indices, values)

// ---- Validation and names ----------------------------------------------------

// The first failing check of: 1 negative dimension, 9 dimension above
// kMaxCsrDim, 2 indices/values lengths differ, 3 indptr not nrows+1 long,
// 4 indptr[0] != 0, 5 decreasing offset, 6 indptr[nrows] != nnz, 7 a column
// index outside 0..ncols-1; else 0. Never 8, never fails.
int64_t csr_validate_arrays(std::span<const int64_t> indptr, std::span<const int64_t> indices, std::size_t nvalues,
                            int64_t nrows, int64_t ncols);
int64_t csr_validate_flat(const std::vector<int64_t>& indptr, const std::vector<int64_t>& indices,
                          const std::vector<double>& values, int64_t nrows, int64_t ncols);
int64_t csr_validate(const CSRMatrix& m);
int64_t csc_validate(const CSCMatrix& m);  // dimensions exchanged
std::string csr_status_name(int64_t code);
// A dense row-major list of count values fits nrows x ncols.
bool dims_fit(int64_t nrows, int64_t ncols, int64_t count);

// ---- Construction, transposition, canonical form -----------------------------

// Fails (generic failure) for a dimension above kMaxCsrDim; negative ones
// count as 0.
CSRMatrix csr_empty(int64_t nrows, int64_t ncols);
CSCMatrix csc_empty(int64_t nrows, int64_t ncols);
// Copies, not validated, both flags false.
CSRMatrix csr_from_arrays(const std::vector<int64_t>& indptr, const std::vector<int64_t>& indices,
                          const std::vector<double>& values, int64_t nrows, int64_t ncols);
CSCMatrix csc_from_arrays(const std::vector<int64_t>& indptr, const std::vector<int64_t>& indices,
                          const std::vector<double>& values, int64_t nrows, int64_t ncols);

// Stable counting-sort transposition of valid arrays: ncols rows, nrows
// columns, row numbers ascending within every output row, entries sharing a
// position kept in storage order, duplicate_free as given, sorted_indices
// true. Arrays that fail csr_validate_flat fail the call (generic failure).
CSRMatrix csr_transpose_arrays(const std::vector<int64_t>& indptr, const std::vector<int64_t>& indices,
                               const std::vector<double>& values, int64_t nrows, int64_t ncols,
                               bool duplicate_free);

// Record forms: an invalid argument answers the empty 0 x 0 matrix (indptr
// [0], both flags true).
CSRMatrix csr_transpose(const CSRMatrix& m);
CSRMatrix csr_sort_indices(const CSRMatrix& m);
// Sorted (stable), runs of one column summed left to right; zero sums stay.
CSRMatrix csr_coalesce(const CSRMatrix& m);
CSCMatrix csc_from_csr(const CSRMatrix& m);
CSRMatrix csr_from_csc(const CSCMatrix& m);

// ---- Conversions ---------------------------------------------------------------

CSRMatrix csr_from_coo(const sparse::SparseMatrixCOO& coo);
sparse::SparseMatrixCOO csr_to_coo(const CSRMatrix& m);
// Keeps |v| >= tol (never NaN), row-major, then as csr_from_coo.
CSRMatrix csr_from_dense(const std::vector<double>& dense, int64_t nrows, int64_t ncols, double tol);
// nrows * ncols values, duplicates summed in storage order; empty for an
// invalid matrix, a zero dimension or a result above the reply guard.
std::vector<double> csr_to_dense(const CSRMatrix& m);
// The dense row-major copy of a matrix that passed validation, for dense
// work inside a call; fails (generic failure) above the allocation guard.
std::vector<double> csr_dense_values(const CSRMatrix& m);
std::vector<int64_t> csr_row_counts(const CSRMatrix& m);

// Status 8 for unequal list lengths or a negative dimension, 9 for a
// dimension above kMaxCsrDim; otherwise triplets outside the matrix are
// counted in dropped and the rest built as by csr_from_coo.
CSRResult csr_build_from_triplets(const std::vector<int64_t>& rows, const std::vector<int64_t>& cols,
                                  const std::vector<double>& vals, int64_t nrows, int64_t ncols);

// ---- Slices and product --------------------------------------------------------

SparseSlice csr_row_slice(const CSRMatrix& m, int64_t row);
SparseSlice csc_col_slice(const CSCMatrix& m, int64_t col);
// y[r] = sum over the row's entries in storage order of values[k] * x[col],
// from 0.0 with one std::fma per entry. Status of validation, 8 when x does
// not hold ncols values.
CSRVectorResult csr_matvec(const CSRMatrix& m, const std::vector<double>& x);
// The same product for a matrix already validated and x of ncols values
// (checked: a wrong length fails the call); nrows values. Every product is
// charged to the call meter (entry_pass_steps).
std::vector<double> csr_matvec_values(const CSRMatrix& m, std::span<const double> x);

}  // namespace vorn::lib::sparse_numerics::csr
