// Module sparse_numerics.spmv: the product with a dense vector (plain,
// transposed, compensated), a row times a sparse vector, sums, scaling,
// sparse times sparse and the Frobenius norm, in record and flat forms.
//
// Sums run in storage order from 0.0 with one fused multiply-add per term
// unless a function says otherwise; nothing drops stored zeros. Record forms
// of scale, add and spgemm answer every refusal with the empty 0 x 0 matrix;
// the flat forms tell the validation status, 21 for shapes that do not fit
// and 8 for a product too large to answer.
#include "library/sparse_numerics/spmv.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/error.h"
#include "core/guard.h"
#include "core/kahan.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "library/sparse_vector.h"
#include "core/rtmath.h"

namespace vorn::lib::sparse_numerics::spmv {

using csr::CSRMatrix;
using IntList = std::vector<int64_t>;
using Values = std::vector<double>;

namespace {

std::size_t size_of(int64_t n) { return static_cast<std::size_t>(n); }
int64_t count_of(std::size_t n) { return static_cast<int64_t>(n); }

CSRMatrix empty_matrix() { return csr::csr_empty(0, 0); }

// Refuses a CSR argument that fails validation, naming the check it fails
// (csr_status_name) and the record's sizes.
void require_valid(const char* function, const char* arg, const CSRMatrix& m) {
  const int64_t status = csr::csr_validate(m);
  if (status == csr::kCsrOk) return;
  const auto count = [](std::size_t n) { return num::format_int(static_cast<int64_t>(n)); };
  refuse_invalid(std::string("sparse_numerics.spmv.") + function + ": " + arg +
                 " is not a valid CSR matrix (status " + num::format_int(status) + ", " + csr::csr_status_name(status) +
                 "; nrows = " + num::format_int(m.nrows) + ", ncols = " + num::format_int(m.ncols) +
                 ", len(indptr) = " + count(m.indptr.size()) + ", len(indices) = " + count(m.indices.size()) +
                 ", len(values) = " + count(m.values.size()) + ")");
}


SpmvMatrix refused(int64_t status) {
  SpmvMatrix r;
  r.status = status;
  return r;
}

SpmvMatrix matrix_result(CSRMatrix m) {
  SpmvMatrix r;
  r.nrows = m.nrows;
  r.ncols = m.ncols;
  r.nnz = count_of(m.values.size());
  r.duplicate_free = m.duplicate_free;
  r.sorted_indices = m.sorted_indices;
  r.indptr = std::move(m.indptr);
  r.indices = std::move(m.indices);
  r.values = std::move(m.values);
  return r;
}

// Indices strictly increasing (fewer than two elements are).
bool strictly_increasing(std::span<const int64_t> idx) {
  for (std::size_t i = 1; i < idx.size(); ++i)
    if (idx[i - 1] >= idx[i]) return false;
  return true;
}

// Fewest bytes one stored entry adds to a reply: "0," and "0.0,".
constexpr uint64_t kMinEntryText = 6;

// A product of `total` entries can be held and answered.
bool product_fits(uint64_t total) {
  return guard::allocation_ok(total, sizeof(double)) &&
         guard::saturating_product(total, kMinEntryText) <= guard::kMaxReplyBytes;
}

// spgemm of two valid matrices with a.ncols == b.nrows; false when the
// product is too large to hold or answer.
bool spgemm_valid(const CSRMatrix& a, const CSRMatrix& b, CSRMatrix& out) {
  guard::check_allocation(static_cast<uint64_t>(b.ncols), sizeof(int64_t));
  std::vector<int64_t> marker(size_of(b.ncols), -1);

  // Symbolic pass: the number of output entries. Each entry of a pays for
  // its pairs before they are visited, and the pass stops as soon as the
  // count is past what could be answered.
  uint64_t total = 0, products = 0;
  for (std::size_t i = 0; i < size_of(a.nrows); ++i) {
    const auto row = static_cast<int64_t>(i);
    for (std::size_t p = size_of(a.indptr[i]); p < size_of(a.indptr[i + 1]); ++p) {
      const auto k = size_of(a.indices[p]);
      const auto pairs = static_cast<uint64_t>(b.indptr[k + 1] - b.indptr[k]);
      products += pairs;
      guard::charge(pairs, guard::kFewOps);
      for (std::size_t q = size_of(b.indptr[k]); q < size_of(b.indptr[k + 1]); ++q) {
        const auto c = size_of(b.indices[q]);
        if (marker[c] != row) {
          marker[c] = row;
          ++total;
        }
      }
      if (!product_fits(total)) return false;
    }
  }

  // The numeric pass visits the same pairs.
  guard::charge(products, guard::kFewOps);
  std::fill(marker.begin(), marker.end(), -1);
  out.nrows = a.nrows;
  out.ncols = b.ncols;
  out.indptr.reserve(size_of(a.nrows) + 1);
  out.indptr.push_back(0);
  out.indices.reserve(total);
  out.values.reserve(total);
  for (std::size_t i = 0; i < size_of(a.nrows); ++i) {
    const std::size_t row_start = out.indices.size();
    for (std::size_t p = size_of(a.indptr[i]); p < size_of(a.indptr[i + 1]); ++p) {
      const auto k = size_of(a.indices[p]);
      const double s = a.values[p];
      for (std::size_t q = size_of(b.indptr[k]); q < size_of(b.indptr[k + 1]); ++q) {
        const auto c = size_of(b.indices[q]);
        const double t = b.values[q];
        if (marker[c] < 0) {
          marker[c] = count_of(out.indices.size());
          out.indices.push_back(b.indices[q]);
          out.values.push_back(s * t);
        } else {
          double& v = out.values[size_of(marker[c])];
          v = rt::fma(s, t, v);
        }
      }
    }
    for (std::size_t j = row_start; j < out.indices.size(); ++j) marker[size_of(out.indices[j])] = -1;
    out.indptr.push_back(count_of(out.indices.size()));
  }
  out.duplicate_free = true;
  out.sorted_indices = false;
  out = csr::csr_sort_indices(out);
  return true;
}

// Row-by-row concatenation of two valid matrices of one shape, coalesced.
CSRMatrix add_valid(const CSRMatrix& a, const CSRMatrix& b) {
  CSRMatrix s;
  s.nrows = a.nrows;
  s.ncols = a.ncols;
  s.indptr.reserve(size_of(a.nrows) + 1);
  s.indptr.push_back(0);
  s.indices.reserve(a.indices.size() + b.indices.size());
  s.values.reserve(a.values.size() + b.values.size());
  for (std::size_t r = 0; r < size_of(a.nrows); ++r) {
    for (std::size_t k = size_of(a.indptr[r]); k < size_of(a.indptr[r + 1]); ++k) {
      s.indices.push_back(a.indices[k]);
      s.values.push_back(a.values[k]);
    }
    for (std::size_t k = size_of(b.indptr[r]); k < size_of(b.indptr[r + 1]); ++k) {
      s.indices.push_back(b.indices[k]);
      s.values.push_back(b.values[k]);
    }
    s.indptr.push_back(count_of(s.indices.size()));
  }
  return csr::csr_coalesce(s);
}

CSRMatrix scale_valid(const CSRMatrix& a, double alpha) {
  CSRMatrix s = a;
  s.values = sparse_vector::sv_scale(a.values, alpha);
  return s;
}

}  // namespace

// Names a status code of sparse_numerics.spmv: the CSR family of `sparse_numerics.csr.csr_status_name` (0 to 9) and
// the module's own two codes.
// Returns: the name: 0 to 9 as in `sparse_numerics.csr.csr_status_name` (0 ok, 7 index_out_of_range, 8
// invalid_dimensions, ...), 20 operand_not_strictly_sorted, 21 operand_shape_mismatch; any other code gives
// "unknown_status".
std::string spmv_status_name(int64_t code) {
  if (code == kSpmvNotStrictlySorted) return "operand_not_strictly_sorted";  // a row's column indices, or the sparse
                                                                             // vector's indices, are not strictly
                                                                             // increasing
  if (code == kSpmvShapeMismatch) return "operand_shape_mismatch";  // the two matrices differ in nrows or ncols
  return csr::csr_status_name(code);
}

Values spmv_transpose_values(const CSRMatrix& a, std::span<const double> x) {
  if (x.size() != size_of(a.nrows) || a.indptr.size() != size_of(a.nrows) + 1)
    fail("spmv_transpose_values: shapes do not fit");
  guard::check_allocation(static_cast<uint64_t>(a.ncols), sizeof(double));
  guard::charge(csr::entry_pass_steps(a.indices.size(), x.size() + static_cast<uint64_t>(a.ncols)));
  Values y(size_of(a.ncols), 0.0);
  for (std::size_t r = 0; r < x.size(); ++r) {
    const double s = x[r];
    for (std::size_t k = size_of(a.indptr[r]); k < size_of(a.indptr[r + 1]); ++k) {
      double& yc = y[size_of(a.indices[k])];
      yc = rt::fma(s, a.values[k], yc);
    }
  }
  return y;
}

// Multiplies a CSR matrix by a dense vector x of ncols values, each row summed over its stored entries in storage
// order from 0.0 with one fused multiply-add per entry (duplicates add up); the same product as
// `sparse_numerics.csr.csr_matvec`.
// Returns: the SpmvVector: status (0, the CSR validation code, or 8 when x does not hold ncols values), n (nrows, 0
// when refused) and the values of A x.
SpmvVector spmv_matvec(const CSRMatrix& a, const Values& x) {
  csr::CSRVectorResult r = csr::csr_matvec(a, x);
  return SpmvVector{r.status, r.n, std::move(r.values)};
}

// Multiplies the transpose of a CSR matrix by a dense vector x of nrows values without forming the transpose: each
// output column gathers its contributions row by row in storage order, one fused multiply-add each, from 0.0.
// Returns: the SpmvVector: status (0, the CSR validation code, or 8 when x does not hold nrows values), n (ncols, 0
// when refused) and the ncols values of A^T x.
SpmvVector spmv_matvec_transpose(const CSRMatrix& a, const Values& x) {
  SpmvVector r;
  r.status = csr::csr_validate(a);
  if (r.status != csr::kCsrOk) return r;
  if (x.size() != size_of(a.nrows)) {
    r.status = csr::kCsrInvalidDimensions;
    return r;
  }
  // ncols zeros can come from a matrix without rows: hold them to the reply.
  const auto cols = static_cast<uint64_t>(a.ncols);
  const uint64_t fields = guard::least_list_text(cols, guard::kLeastFloatText) + num::int_text_bytes(r.status) +
                          num::int_text_bytes(a.ncols);
  guard::check_result_text(guard::least_record_text(sizeof("SpmvVector") - 1, 3, fields));
  r.values = spmv_transpose_values(a, x);
  r.n = count_of(r.values.size());
  return r;
}

// Multiplies a CSR matrix by a dense vector x of ncols values like `sparse_numerics.spmv.spmv_matvec`, but each
// row's products (rounded one by one) are added by Kahan compensated summation in storage order, for rows whose
// terms cancel.
// Returns: the SpmvVector: status (0, the CSR validation code, or 8 when x does not hold ncols values), n (nrows, 0
// when refused) and the values of A x.
SpmvVector spmv_matvec_kahan(const CSRMatrix& a, const Values& x) {
  SpmvVector r;
  r.status = csr::csr_validate(a);
  if (r.status != csr::kCsrOk) return r;
  if (x.size() != size_of(a.ncols)) {
    r.status = csr::kCsrInvalidDimensions;
    return r;
  }
  r.values.resize(size_of(a.nrows));
  Values products;
  for (std::size_t row = 0; row < r.values.size(); ++row) {
    products.clear();
    for (std::size_t k = size_of(a.indptr[row]); k < size_of(a.indptr[row + 1]); ++k)
      products.push_back(a.values[k] * x[size_of(a.indices[k])]);
    r.values[row] = kahan::kahan_sum(products);
  }
  r.n = count_of(r.values.size());
  return r;
}

// Computes the dot product of one row (0-based) of a CSR matrix with a sparse vector given as column indices and
// values, by merging the two index lists (fused multiply-adds from 0.0). Both the row's columns and the vector's
// indices must be strictly increasing (status 20 otherwise; a row with duplicates fails too); a row outside
// 0..nrows-1 answers 8, lists of unequal length 2, an index outside 0..ncols-1 7.
// Returns: the SpmvScalar: status (0, a CSR validation code, 2, 7, 8 or 20) and value (the dot product, 0.0 when
// refused or when no index is shared).
SpmvScalar spmv_row_dot(const CSRMatrix& a, int64_t row, const IntList& indices, const Values& values) {
  SpmvScalar r;
  r.status = csr::csr_validate(a);
  if (r.status != csr::kCsrOk) return r;
  if (row < 0 || row >= a.nrows) {
    r.status = csr::kCsrInvalidDimensions;
    return r;
  }
  if (indices.size() != values.size()) {
    r.status = csr::kCsrIndicesValuesLengthMismatch;
    return r;
  }
  for (int64_t c : indices)
    if (c < 0 || c >= a.ncols) {
      r.status = csr::kCsrIndexOutOfRange;
      return r;
    }
  const auto begin = size_of(a.indptr[size_of(row)]);
  const auto len = size_of(a.indptr[size_of(row) + 1]) - begin;
  const std::span<const int64_t> row_idx(a.indices.data() + begin, len);
  if (!strictly_increasing(indices) || !strictly_increasing(row_idx)) {
    r.status = kSpmvNotStrictlySorted;
    return r;
  }
  r.value = sparse_vector::sv_dot(row_idx, std::span<const double>(a.values.data() + begin, len), indices, values);
  return r;
}

// Multiplies every stored value of a CSR matrix by alpha, keeping the structure and the stored zeros; an invalid
// matrix is refused as invalid_arguments, naming the check it fails.
// Returns: the scaled CSRMatrix with the same arrays, sizes and flags.
CSRMatrix spmv_scale(const CSRMatrix& a, double alpha) {
  require_valid("spmv_scale", "a", a);
  return scale_valid(a, alpha);
}

// Adds two CSR matrices of the same shape: each row of a followed by the same row of b, then coalesced (sorted,
// equal columns summed; zero sums stay stored). An invalid matrix is refused as invalid_arguments, naming the check
// it fails; different shapes answer the empty 0 x 0 matrix.
// Returns: the canonical CSRMatrix of a + b with both flags true; for different shapes indptr [0], no entries, both
// flags true.
CSRMatrix spmv_add(const CSRMatrix& a, const CSRMatrix& b) {
  require_valid("spmv_add", "a", a);
  require_valid("spmv_add", "b", b);
  if (a.nrows != b.nrows || a.ncols != b.ncols) return empty_matrix();
  return add_valid(a, b);
}

// Multiplies two CSR matrices (a.ncols must equal b.nrows) row by row, gathering each output row's products with
// fused multiply-adds in storage order; duplicates merge, stored zeros and cancelling sums stay, columns come out
// sorted. An invalid matrix is refused as invalid_arguments, naming the check it fails; shapes that do not fit or a
// product too large to answer give the empty 0 x 0 matrix.
// Returns: the CSRMatrix of a b (a.nrows x b.ncols) with both flags true; for shapes that do not fit indptr [0], no
// entries, both flags true.
CSRMatrix spmv_spgemm(const CSRMatrix& a, const CSRMatrix& b) {
  require_valid("spmv_spgemm", "a", a);
  require_valid("spmv_spgemm", "b", b);
  if (a.ncols != b.nrows) return empty_matrix();
  CSRMatrix out;
  if (!spgemm_valid(a, b, out)) return empty_matrix();
  return out;
}

// Computes the Frobenius norm of a CSR matrix, the square root of the sum of squared elements, with duplicates
// summed first (unless the record is flagged duplicate_free) and the squares added by fused multiply-adds from 0.0.
// Returns: the SpmvScalar: status (0 or the CSR validation code) and value (the norm, 0.0 when refused).
SpmvScalar spmv_frobenius_norm(const CSRMatrix& a) {
  SpmvScalar r;
  r.status = csr::csr_validate(a);
  if (r.status != csr::kCsrOk) return r;
  const CSRMatrix coalesced = a.duplicate_free ? CSRMatrix{} : csr::csr_coalesce(a);
  const Values& values = a.duplicate_free ? a.values : coalesced.values;
  r.value = sparse_vector::sv_norm(values);
  return r;
}

namespace {

// ---- Flat forms ----------------------------------------------------------------

CSRMatrix pack(const IntList& indptr, const IntList& indices, const Values& values, int64_t nrows, int64_t ncols) {
  return csr::csr_from_arrays(indptr, indices, values, nrows, ncols);
}

// Flat form of `sparse_numerics.spmv.spmv_matvec_transpose`: A^T x for a matrix given as CSR arrays and x of nrows
// values.
// Returns: the SpmvVector: status (0, the validation code, or 8 when x does not hold nrows values), n (ncols, 0
// when refused) and the values of A^T x.
SpmvVector spmv_matvec_transpose_driver(const IntList& indptr, const IntList& indices, const Values& values,
                                        int64_t nrows, int64_t ncols, const Values& x) {
  return spmv_matvec_transpose(pack(indptr, indices, values, nrows, ncols), x);
}

// Flat form of `sparse_numerics.spmv.spmv_matvec_kahan`: A x with Kahan compensated row sums, for a matrix given as
// CSR arrays.
// Returns: the SpmvVector: status (0, the validation code, or 8 when x does not hold ncols values), n (nrows, 0
// when refused) and the values of A x.
SpmvVector spmv_matvec_kahan_driver(const IntList& indptr, const IntList& indices, const Values& values,
                                    int64_t nrows, int64_t ncols, const Values& x) {
  return spmv_matvec_kahan(pack(indptr, indices, values, nrows, ncols), x);
}

// Flat form of `sparse_numerics.spmv.spmv_row_dot`: the dot product of row `row` (0-based) of a matrix given as CSR
// arrays with the sparse vector (vec_indices, vec_values); both index lists must be strictly increasing.
// Returns: the SpmvScalar: status (0, a validation code, 2, 7, 8 or 20 not strictly sorted) and value (0.0 when
// refused).
SpmvScalar spmv_row_dot_driver(const IntList& indptr, const IntList& indices, const Values& values, int64_t nrows,
                               int64_t ncols, int64_t row, const IntList& vec_indices, const Values& vec_values) {
  return spmv_row_dot(pack(indptr, indices, values, nrows, ncols), row, vec_indices, vec_values);
}

// Flat form of `sparse_numerics.spmv.spmv_scale`: every stored value of the CSR arrays times alpha, structure
// unchanged.
// Returns: the SpmvMatrix: status, nrows, ncols, nnz, duplicate_free and sorted_indices (false, as for unchecked
// arrays), indptr, indices, values; a refused call holds the validation status, zeros, both flags true and empty
// lists.
SpmvMatrix spmv_scale_driver(const IntList& indptr, const IntList& indices, const Values& values, int64_t nrows,
                             int64_t ncols, double alpha) {
  const CSRMatrix a = pack(indptr, indices, values, nrows, ncols);
  const int64_t s = csr::csr_validate(a);
  if (s != csr::kCsrOk) return refused(s);
  return matrix_result(scale_valid(a, alpha));
}

// Flat form of `sparse_numerics.spmv.spmv_add`: a + b for two matrices given as CSR arrays (a_* and b_*) of the
// same shape, coalesced.
// Returns: the SpmvMatrix: status (0, the first validation code, or 21 for different shapes), nrows, ncols, nnz,
// both flags, indptr, indices, values; a refused call holds its status, zeros, both flags true and empty lists.
SpmvMatrix spmv_add_driver(const IntList& a_indptr, const IntList& a_indices, const Values& a_values,
                           int64_t a_nrows, int64_t a_ncols, const IntList& b_indptr, const IntList& b_indices,
                           const Values& b_values, int64_t b_nrows, int64_t b_ncols) {
  const CSRMatrix a = pack(a_indptr, a_indices, a_values, a_nrows, a_ncols);
  const CSRMatrix b = pack(b_indptr, b_indices, b_values, b_nrows, b_ncols);
  int64_t s = csr::csr_validate(a);
  if (s == csr::kCsrOk) s = csr::csr_validate(b);
  if (s != csr::kCsrOk) return refused(s);
  if (a.nrows != b.nrows || a.ncols != b.ncols) return refused(kSpmvShapeMismatch);
  return matrix_result(add_valid(a, b));
}

// Flat form of `sparse_numerics.spmv.spmv_spgemm`: the product a b of two matrices given as CSR arrays (a_* and
// b_*), with a_ncols equal to b_nrows.
// Returns: the SpmvMatrix: status (0, the first validation code, 21 when a_ncols differs from b_nrows, 8 for a
// product too large to answer), nrows, ncols, nnz, both flags (true), indptr, indices, values; a refused call holds
// its status, zeros, both flags true and empty lists.
SpmvMatrix spmv_spgemm_driver(const IntList& a_indptr, const IntList& a_indices, const Values& a_values,
                              int64_t a_nrows, int64_t a_ncols, const IntList& b_indptr, const IntList& b_indices,
                              const Values& b_values, int64_t b_nrows, int64_t b_ncols) {
  const CSRMatrix a = pack(a_indptr, a_indices, a_values, a_nrows, a_ncols);
  const CSRMatrix b = pack(b_indptr, b_indices, b_values, b_nrows, b_ncols);
  int64_t s = csr::csr_validate(a);
  if (s == csr::kCsrOk) s = csr::csr_validate(b);
  if (s != csr::kCsrOk) return refused(s);
  if (a.ncols != b.nrows) return refused(kSpmvShapeMismatch);
  CSRMatrix out;
  if (!spgemm_valid(a, b, out)) return refused(csr::kCsrInvalidDimensions);
  return matrix_result(std::move(out));
}

// Flat form of `sparse_numerics.spmv.spmv_frobenius_norm`: the Frobenius norm of a matrix given as CSR arrays,
// duplicate entries summed before squaring.
// Returns: the SpmvScalar: status (0 or the validation code) and value (the norm, 0.0 when refused).
SpmvScalar spmv_frobenius_norm_driver(const IntList& indptr, const IntList& indices, const Values& values,
                                      int64_t nrows, int64_t ncols) {
  return spmv_frobenius_norm(pack(indptr, indices, values, nrows, ncols));
}

}  // namespace

const Module& module() {
  static const Module m{"sparse_numerics.spmv",
                        {
                            fn("spmv_status_name", &spmv_status_name),
                            fn("spmv_matvec", &spmv_matvec),
                            fn("spmv_matvec_transpose", &spmv_matvec_transpose),
                            fn("spmv_matvec_transpose_driver", &spmv_matvec_transpose_driver),
                            fn("spmv_matvec_kahan", &spmv_matvec_kahan),
                            fn("spmv_matvec_kahan_driver", &spmv_matvec_kahan_driver),
                            fn("spmv_row_dot", &spmv_row_dot),
                            fn("spmv_row_dot_driver", &spmv_row_dot_driver),
                            fn("spmv_scale", &spmv_scale),
                            fn("spmv_scale_driver", &spmv_scale_driver),
                            fn("spmv_add", &spmv_add),
                            fn("spmv_add_driver", &spmv_add_driver),
                            fn("spmv_spgemm", &spmv_spgemm),
                            fn("spmv_spgemm_driver", &spmv_spgemm_driver),
                            fn("spmv_frobenius_norm", &spmv_frobenius_norm),
                            fn("spmv_frobenius_norm_driver", &spmv_frobenius_norm_driver),
                        }};
  return m;
}

}  // namespace vorn::lib::sparse_numerics::spmv
