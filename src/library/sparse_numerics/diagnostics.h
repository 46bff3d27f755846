// Module sparse_numerics.diagnostics: the health report of a CSR matrix, the
// single measures taken from it, its one-line summary and the condition
// estimate.
//
// What callers rely on: sparse_health(m, tol) never fails. A matrix whose
// validation status is neither 0 nor 7 gives the not-diagnosable report
// (that status, all_finite true, first_nonfinite_row/col -1, everything else
// 0 or false). Otherwise entries with a column outside 0..ncols-1 are set
// aside and counted, the rest coalesced (the argument's flags trusted), and
// every measure is taken on that working matrix; tol only decides
// `symmetric` (a negative tol acts as 0).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "library/sparse_numerics/csr.h"

namespace vorn::lib::sparse_numerics::diagnostics {

// Codes of the module beyond the CSR family (diag_status_name).
inline constexpr int64_t kDiagNotSquare = 20;
inline constexpr int64_t kDiagLargerThanMaxN = 21;
inline constexpr int64_t kDiagSingular = 22;
inline constexpr int64_t kDiagNonFiniteValues = 23;
inline constexpr int64_t kDiagEmptyMatrix = 24;

// The largest order the condition estimate makes dense, whatever max_n is.
inline constexpr int64_t kMaxConditionOrder = 4096;

struct SparseHealthReport {
  int64_t status = 0;
  bool diagnosable = false;
  int64_t nrows = 0;
  int64_t ncols = 0;
  int64_t nnz = 0;            // length of the argument's values
  int64_t canonical_nnz = 0;  // entries of the working matrix
  int64_t duplicates = 0;
  int64_t out_of_range = 0;
  int64_t numeric_nonzeros = 0;  // finite, magnitude above 1e-30
  int64_t explicit_zeros = 0;    // finite, magnitude at most 1e-30
  int64_t nonfinite = 0;
  int64_t first_nonfinite_row = -1;
  int64_t first_nonfinite_col = -1;
  bool all_finite = true;
  bool has_density = false;
  double density = 0;
  double max_abs = 0;
  double max_value = 0;
  bool has_max_abs = false;
  double max_element = 0;
  bool has_max_element = false;
  bool max_element_stored = false;
  double norm_inf = 0;
  double norm_one = 0;
  double trace = 0;  // non-finite diagonal values included
  bool has_trace = false;
  double min_abs_diagonal = 0;
  bool has_min_abs_diagonal = false;
  int64_t missing_diagonal = 0;
  double symmetry_defect = 0;
  bool has_symmetry_defect = false;
  bool symmetric = false;
  int64_t empty_rows = 0;
  int64_t empty_cols = 0;
  bool structurally_singular = false;
};
VORN_RECORD(SparseHealthReport, status, diagnosable, nrows, ncols, nnz, canonical_nnz, duplicates, out_of_range,
            numeric_nonzeros, explicit_zeros, nonfinite, first_nonfinite_row, first_nonfinite_col, all_finite,
            has_density, density, max_abs, max_value, has_max_abs, max_element, has_max_element, max_element_stored,
            norm_inf, norm_one, trace, has_trace, min_abs_diagonal, has_min_abs_diagonal, missing_diagonal,
            symmetry_defect, has_symmetry_defect, symmetric, empty_rows, empty_cols, structurally_singular)

struct SparseMetric {
  int64_t status = 0;
  bool defined = false;
  double value = 0;
};
VORN_RECORD(SparseMetric, status, defined, value)

struct SparseConditionEstimate {
  int64_t status = 0;
  bool ok = false;
  int64_t n = 0;
  double condition_estimate = 0;
  double norm_inf = 0;
  bool singular = false;
};
VORN_RECORD(SparseConditionEstimate, status, ok, n, condition_estimate, norm_inf, singular)

SparseHealthReport sparse_health(const csr::CSRMatrix& m, double tol);
std::string diag_status_name(int64_t code);

}  // namespace vorn::lib::sparse_numerics::diagnostics
