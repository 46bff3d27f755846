// Module sparse_numerics.diagnostics: one routine, sparse_health, computes the
// whole report; the single measures, the summary line and the dense form
// pick from it. The condition estimate inverts the dense matrix by
// Gauss-Jordan elimination.
//
// The report holds its measures as they are: a non-finite trace or an
// overflowing norm makes the report (and a metric carrying it) impossible to
// encode, and the call answers the generic failure; the summary text still
// answers, with nan or inf in it.
#include "library/sparse_numerics/diagnostics.h"

#include <algorithm>
#include <cmath>

#include "core/guard.h"
#include "core/numtext.h"
#include "numeric/dense.h"

namespace vorn::lib::sparse_numerics::diagnostics {

using csr::CSRMatrix;
using IntList = std::vector<int64_t>;
using Values = std::vector<double>;

namespace {

constexpr double kDefaultTol = 1e-10;
constexpr double kNumericNonzero = 1e-30;
constexpr double kPivotEps = 1e-15;
constexpr double kSingularEstimate = 1e18;
// The condition estimate's inverse: kPivotEps from zero, fused, zero factors
// skipped against a finite pivot row.
constexpr numeric::GaussJordanPolicy kEstimateInverse{kPivotEps, numeric::PivotScan::kFromZero, true,
                                                      numeric::ZeroFactor::kSkipWhenPivotRowFinite};

std::size_t size_of(int64_t n) { return static_cast<std::size_t>(n); }
int64_t count_of(std::size_t n) { return static_cast<int64_t>(n); }

SparseHealthReport not_diagnosable(int64_t status) {
  SparseHealthReport r;
  r.status = status;
  return r;
}

// Largest sum of the magnitudes of a row's finite values, each sum by
// ordinary addition in storage order; 0 without rows.
double max_abs_row_sum(const CSRMatrix& m) {
  double best = 0.0;
  for (std::size_t r = 0; r < size_of(m.nrows); ++r) {
    double sum = 0.0;
    for (std::size_t k = size_of(m.indptr[r]); k < size_of(m.indptr[r + 1]); ++k)
      if (std::isfinite(m.values[k])) sum = sum + std::fabs(m.values[k]);
    if (sum > best) best = sum;
  }
  return best;
}

int64_t empty_row_count(const CSRMatrix& m) {
  int64_t n = 0;
  for (std::size_t r = 0; r < size_of(m.nrows); ++r)
    if (m.indptr[r + 1] == m.indptr[r]) ++n;
  return n;
}

}  // namespace

// Names a status code of sparse_numerics.diagnostics: the CSR family of `sparse_numerics.csr.csr_status_name` (0 to
// 9) and the module's own codes.
// Returns: the name: 0 to 9 as in `sparse_numerics.csr.csr_status_name`, 20 not_square, 21 larger_than_max_n, 22
// singular, 23 non_finite_values, 24 empty_matrix; any other code gives "unknown_status".
std::string diag_status_name(int64_t code) {
  switch (code) {
    case kDiagNotSquare: return "not_square";      // the matrix is not square (a trace or condition estimate needs one)
    case kDiagLargerThanMaxN: return "larger_than_max_n";  // the order is past 4,096 for a condition estimate
    case kDiagSingular: return "singular";         // the LU of the matrix meets a zero pivot: the condition number is
                                                   // infinite
    case kDiagNonFiniteValues: return "non_finite_values";  // a stored value is NaN or an infinity
    case kDiagEmptyMatrix: return "empty_matrix";  // the matrix has order 0
    default: return csr::csr_status_name(code);
  }
}

// Reports on the structure and values of a CSR matrix in one pass. Arrays failing a structural check (any
// validation status but 0 and 7) give the not-diagnosable report rather than a failure; otherwise entries with a
// column outside 0..ncols-1 are set aside and counted, the rest coalesced (duplicates summed), and every measure is
// taken on that working matrix. tol (default 1e-10, negative acts as 0) only decides `symmetric`, an absolute bound
// on the largest |a_ij - a_ji|. A non-finite trace or an overflowing norm cannot be encoded and answers the generic
// failure.
// Returns: the SparseHealthReport, in order: status (0, 7 when entries were out of range, or the failing validation
// code), diagnosable, nrows, ncols, nnz (stored entries given), canonical_nnz (after dropping and summing),
// duplicates (entries merged away), out_of_range (entries dropped), numeric_nonzeros (finite, magnitude above
// 1e-30), explicit_zeros (other finite ones), nonfinite, first_nonfinite_row and first_nonfinite_col (-1 when
// none), all_finite, has_density, density (canonical_nnz / (nrows * ncols)), max_abs (largest finite magnitude),
// max_value (largest finite stored value), has_max_abs, max_element (largest element counting unstored zeros),
// has_max_element, max_element_stored (it is a stored value), norm_inf (largest row sum of finite magnitudes),
// norm_one (largest column sum), trace, has_trace (square), min_abs_diagonal (a missing diagonal element counts as
// 0), has_min_abs_diagonal, missing_diagonal (diagonal positions not stored), symmetry_defect (largest |a_ij -
// a_ji| over finite values), has_symmetry_defect (square), symmetric, empty_rows, empty_cols, structurally_singular
// (not square, or an empty row or column).
SparseHealthReport sparse_health(const CSRMatrix& a, double tol) {
  const int64_t s = csr::csr_validate(a);
  if (s != csr::kCsrOk && s != csr::kCsrIndexOutOfRange) return not_diagnosable(s);

  SparseHealthReport r;
  r.status = s;
  r.diagnosable = true;
  r.nrows = a.nrows;
  r.ncols = a.ncols;
  r.nnz = count_of(a.values.size());

  // Working matrix W: in-range entries, coalesced.
  CSRMatrix w;
  int64_t kept = r.nnz;
  if (s == csr::kCsrOk) {
    w = csr::csr_coalesce(a);
  } else {
    CSRMatrix in_range;
    in_range.nrows = a.nrows;
    in_range.ncols = a.ncols;
    in_range.indptr.reserve(a.indptr.size());
    in_range.indptr.push_back(0);
    for (std::size_t row = 0; row < size_of(a.nrows); ++row) {
      for (std::size_t k = size_of(a.indptr[row]); k < size_of(a.indptr[row + 1]); ++k)
        if (a.indices[k] >= 0 && a.indices[k] < a.ncols) {
          in_range.indices.push_back(a.indices[k]);
          in_range.values.push_back(a.values[k]);
        }
      in_range.indptr.push_back(count_of(in_range.indices.size()));
    }
    kept = count_of(in_range.values.size());
    r.out_of_range = r.nnz - kept;
    w = csr::csr_coalesce(in_range);
  }
  r.canonical_nnz = count_of(w.values.size());
  r.duplicates = kept - r.canonical_nnz;

  // Value scan in storage order.
  bool any_finite = false;
  for (std::size_t row = 0; row < size_of(w.nrows); ++row) {
    for (std::size_t k = size_of(w.indptr[row]); k < size_of(w.indptr[row + 1]); ++k) {
      const double v = w.values[k];
      if (!std::isfinite(v)) {
        if (r.nonfinite == 0) {
          r.first_nonfinite_row = count_of(row);
          r.first_nonfinite_col = w.indices[k];
        }
        ++r.nonfinite;
        continue;
      }
      const double mag = std::fabs(v);
      if (mag > r.max_abs) r.max_abs = mag;
      if (mag > kNumericNonzero)
        ++r.numeric_nonzeros;
      else
        ++r.explicit_zeros;
      if (!any_finite || v > r.max_value) r.max_value = v;
      any_finite = true;
    }
  }
  r.has_max_abs = any_finite;
  r.all_finite = r.nonfinite == 0;

  // Largest element, implicit zeros included.
  const int64_t implicit = a.nrows * a.ncols - r.canonical_nnz;
  if (implicit > 0)
    r.max_element = any_finite && r.max_value > 0 ? r.max_value : 0.0;
  else
    r.max_element = r.max_value;
  r.has_max_element = any_finite || implicit > 0;
  r.max_element_stored = any_finite && (implicit == 0 || r.max_value >= 0);

  r.has_density = a.nrows >= 1 && a.ncols >= 1;
  if (r.has_density)
    r.density = static_cast<double>(r.canonical_nnz) / static_cast<double>(a.nrows * a.ncols);

  const bool square = a.nrows == a.ncols;
  r.has_trace = square;
  r.has_symmetry_defect = square;
  if (square) {
    double trace = 0.0;
    for (std::size_t row = 0; row < size_of(w.nrows); ++row)
      for (std::size_t k = size_of(w.indptr[row]); k < size_of(w.indptr[row + 1]); ++k)
        if (w.indices[k] == count_of(row)) trace = trace + w.values[k];
    r.trace = trace;
  }

  const CSRMatrix t = csr::csr_transpose_arrays(w.indptr, w.indices, w.values, w.nrows, w.ncols, true);
  r.norm_inf = max_abs_row_sum(w);
  r.norm_one = max_abs_row_sum(t);
  r.empty_rows = empty_row_count(w);
  r.empty_cols = empty_row_count(t);

  // Diagonal: a missing position counts as magnitude 0; +inf and NaN
  // magnitudes are left out.
  const int64_t diag = std::min(a.nrows, a.ncols);
  bool counted = false;
  double min_abs = 0.0;
  for (int64_t i = 0; i < diag; ++i) {
    double mag = 0.0;
    bool found = false;
    for (std::size_t k = size_of(w.indptr[size_of(i)]); k < size_of(w.indptr[size_of(i) + 1]); ++k)
      if (w.indices[k] == i) {
        mag = std::fabs(w.values[k]);
        found = true;
        break;
      }
    if (!found) ++r.missing_diagonal;
    if (std::isinf(mag) || std::isnan(mag)) continue;
    if (!counted || mag < min_abs) min_abs = mag;
    counted = true;
  }
  r.has_min_abs_diagonal = counted;
  r.min_abs_diagonal = counted ? min_abs : 0.0;

  // Symmetry: row i of W against row i of T (column i of W), both ascending.
  if (square) {
    double d = 0.0;
    for (std::size_t i = 0; i < size_of(w.nrows); ++i) {
      std::size_t p = size_of(w.indptr[i]), pe = size_of(w.indptr[i + 1]);
      std::size_t q = size_of(t.indptr[i]), qe = size_of(t.indptr[i + 1]);
      while (p < pe || q < qe) {
        double first = 0.0, second = 0.0;
        if (q >= qe || (p < pe && w.indices[p] < t.indices[q])) {
          first = w.values[p++];
        } else if (p >= pe || t.indices[q] < w.indices[p]) {
          second = t.values[q++];
        } else {
          first = w.values[p++];
          second = t.values[q++];
        }
        if (!std::isfinite(first) || !std::isfinite(second)) continue;
        const double diff = std::fabs(first - second);
        if (diff > d) d = diff;
      }
    }
    r.symmetry_defect = d;
    r.symmetric = r.nonfinite == 0 && std::max(tol, 0.0) >= d;
  }

  r.structurally_singular = !(square && r.empty_rows == 0 && r.empty_cols == 0);
  return r;
}

namespace {

// ---- Metrics -------------------------------------------------------------------

enum class Measure { density, trace, max_abs, max_element, row_norm_inf, min_abs_diagonal };

SparseMetric metric_of(const SparseHealthReport& r, Measure what) {
  SparseMetric m;
  m.status = r.status;
  const bool d = r.diagnosable;
  switch (what) {
    case Measure::density:
      m.defined = d && r.has_density;
      m.value = d ? r.density : 0.0;
      break;
    case Measure::max_abs:
      m.defined = d && r.has_max_abs;
      m.value = d ? r.max_abs : 0.0;
      break;
    case Measure::max_element:
      m.defined = d && r.has_max_element;
      m.value = d ? r.max_element : 0.0;
      break;
    case Measure::min_abs_diagonal:
      m.defined = d && r.has_min_abs_diagonal;
      m.value = d ? r.min_abs_diagonal : 0.0;
      break;
    case Measure::trace:
      m.defined = d && r.has_trace;
      if (d && !r.has_trace) m.status = kDiagNotSquare;
      m.value = m.defined ? r.trace : 0.0;
      break;
    case Measure::row_norm_inf:
      m.defined = d && r.all_finite;
      if (d && !r.all_finite) m.status = kDiagNonFiniteValues;
      m.value = m.defined ? r.norm_inf : 0.0;
      break;
  }
  return m;
}

SparseMetric symmetry_metric(const SparseHealthReport& r) {
  SparseMetric m;
  m.status = r.status;
  if (!r.diagnosable) return m;
  if (!r.has_symmetry_defect) {
    m.status = kDiagNotSquare;
    return m;
  }
  m.defined = r.all_finite;
  if (!r.all_finite) {
    m.status = kDiagNonFiniteValues;
    return m;
  }
  m.value = r.symmetry_defect;
  return m;
}

CSRMatrix pack(const IntList& indptr, const IntList& indices, const Values& values, int64_t nrows, int64_t ncols) {
  return csr::csr_from_arrays(indptr, indices, values, nrows, ncols);
}

// Computes the fraction of positions stored in a CSR matrix, canonical_nnz / (nrows * ncols) after out-of-range
// entries are dropped and duplicates summed (stored zeros count), as in
// `sparse_numerics.diagnostics.sparse_health`.
// Returns: the SparseMetric: status (0, 7 when entries were out of range, or the failing validation code), defined
// (false for a zero dimension or undiagnosable arrays) and value (the density, 0.0 when undiagnosable).
SparseMetric sparse_density_checked(const CSRMatrix& m) {
  return metric_of(sparse_health(m, kDefaultTol), Measure::density);
}
// Computes the trace of a square CSR matrix, the sum of its diagonal elements after duplicates are summed and out-
// of-range entries dropped. A non-square matrix answers status 20; a non-finite trace cannot be answered (the
// generic failure).
// Returns: the SparseMetric: status (0, 7, 20 or the failing validation code), defined (true for a diagnosable
// square matrix) and value (the trace, 0.0 when not defined).
SparseMetric sparse_trace_checked(const CSRMatrix& m) {
  return metric_of(sparse_health(m, kDefaultTol), Measure::trace);
}
// Finds the largest magnitude among the finite stored values of a CSR matrix (duplicates summed first, non-finite
// values skipped).
// Returns: the SparseMetric: status (0, 7 or the failing validation code), defined (some finite value is stored)
// and value (the largest magnitude, 0.0 when none).
SparseMetric sparse_max_abs(const CSRMatrix& m) { return metric_of(sparse_health(m, kDefaultTol), Measure::max_abs); }
// Finds the largest element of a CSR matrix as a dense matrix would have it: the largest finite stored value
// (duplicates summed), or 0.0 when an unstored position exists and beats it (so an all-negative matrix with gaps
// answers 0.0).
// Returns: the SparseMetric: status (0, 7 or the failing validation code), defined (some finite value is stored or
// some position is unstored) and value (the largest element).
SparseMetric sparse_max_element(const CSRMatrix& m) {
  return metric_of(sparse_health(m, kDefaultTol), Measure::max_element);
}
// Computes the infinity norm of a CSR matrix, the largest row sum of magnitudes after duplicates are summed and
// out-of-range entries dropped; a non-finite stored value answers status 23.
// Returns: the SparseMetric: status (0, 7, 23 or the failing validation code), defined (diagnosable with all values
// finite) and value (the norm, 0.0 when not defined).
SparseMetric sparse_row_norm_inf(const CSRMatrix& m) {
  return metric_of(sparse_health(m, kDefaultTol), Measure::row_norm_inf);
}
// Finds the smallest magnitude on the main diagonal (the first min(nrows, ncols) positions) of a CSR matrix,
// duplicates summed; a diagonal position with nothing stored counts as 0.0 and non-finite magnitudes are skipped.
// Returns: the SparseMetric: status (0, 7 or the failing validation code), defined (some diagonal magnitude was
// finite) and value (the smallest magnitude).
SparseMetric sparse_min_abs_diagonal(const CSRMatrix& m) {
  return metric_of(sparse_health(m, kDefaultTol), Measure::min_abs_diagonal);
}
// Measures how far a square CSR matrix is from symmetric: the largest |a_ij - a_ji| after duplicates are summed and
// out-of-range entries dropped. tol (default 1e-10) does not change the answer. A non-square matrix answers status
// 20, a non-finite stored value 23.
// Returns: the SparseMetric: status (0, 7, 20, 23 or the failing validation code), defined (square with all values
// finite) and value (the largest asymmetry, 0.0 when not defined).
SparseMetric sparse_symmetry_defect(const CSRMatrix& m, double tol) { return symmetry_metric(sparse_health(m, tol)); }

// ---- Summary -------------------------------------------------------------------

std::string health_summary_text(const SparseHealthReport& r) {
  if (!r.diagnosable) return "sparse matrix not diagnosable: " + diag_status_name(r.status);
  std::string s = "sparse ";
  auto add_int = [&s](const char* label, int64_t v) {
    s.append(label);
    num::append_int(s, v);
  };
  num::append_int(s, r.nrows);
  add_int("x", r.ncols);
  add_int(" nnz=", r.nnz);
  add_int(" canonical=", r.canonical_nnz);
  s.append(" density=");
  if (r.has_density)
    num::append_float64(s, r.density);
  else
    s.append("absent");
  s.append(" max_abs=");
  if (r.has_max_abs)
    num::append_float64(s, r.max_abs);
  else
    s.append("absent");
  s.append(" norm_inf=");
  num::append_float64(s, r.norm_inf);
  if (r.duplicates > 0) add_int(" duplicates=", r.duplicates);
  if (r.out_of_range > 0) add_int(" out_of_range=", r.out_of_range);
  if (r.nonfinite > 0) {
    add_int(" nonfinite=", r.nonfinite);
    add_int(" first_at=", r.first_nonfinite_row);
    add_int(",", r.first_nonfinite_col);
  }
  if (r.empty_rows > 0) add_int(" empty_rows=", r.empty_rows);
  if (r.empty_cols > 0) add_int(" empty_cols=", r.empty_cols);
  if (r.missing_diagonal > 0) add_int(" missing_diagonal=", r.missing_diagonal);
  if (r.structurally_singular) s.append(" structurally_singular");
  if (r.symmetric) s.append(" symmetric");
  s.append(" status=").append(diag_status_name(r.status));
  return s;
}

// ---- Condition estimate --------------------------------------------------------

// Largest row sum of magnitudes of an n x n block of a row-major list whose
// rows are stride values apart, starting at column offset.
double max_row_abs_sum(const Values& g, std::size_t n, std::size_t stride, std::size_t offset) {
  double best = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) sum = sum + std::fabs(g[i * stride + offset + j]);
    if (sum > best) best = sum;
  }
  return best;
}

// Computes the infinity-norm condition number of a square CSR matrix in full (not estimated) on its dense form: the
// norm of A times the norm of its inverse (largest row sums of magnitudes), the inverse by Gauss-Jordan elimination
// with partial pivoting. A singular matrix (a pivot below 1e-15, or a product infinite or at least 1e18) answers
// status 22 with singular true rather than a huge number; an order above max_n or above 4,096 answers 21, a non-
// square matrix 20, an empty one 24, a non-finite value 23.
// Returns: the SparseConditionEstimate: status (0, a validation code, or 20 to 24; see
// `sparse_numerics.diagnostics.diag_status_name`), ok (an estimate was computed), n (the order, 0 for invalid
// arrays), condition_estimate (0.0 unless ok), norm_inf (the norm of A, 0.0 unless ok) and singular.
SparseConditionEstimate sparse_condition_estimate(const CSRMatrix& a, int64_t max_n) {
  SparseConditionEstimate e;
  e.status = csr::csr_validate(a);
  if (e.status != csr::kCsrOk) return e;
  if (a.ncols != a.nrows) {
    e.status = kDiagNotSquare;
    e.n = a.nrows;
    return e;
  }
  if (a.nrows == 0) {
    e.status = kDiagEmptyMatrix;
    return e;
  }
  e.n = a.nrows;
  if (max_n < 0 || a.nrows > std::min(max_n, kMaxConditionOrder)) {
    e.status = kDiagLargerThanMaxN;
    return e;
  }
  for (double v : a.values)
    if (!std::isfinite(v)) {
      e.status = kDiagNonFiniteValues;
      return e;
    }

  const std::size_t n = size_of(a.nrows), width = 2 * n;
  const Values dense = csr::csr_dense_values(a);
  const double norm_a = max_row_abs_sum(dense, n, n, 0);

  Values g(n * width, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    std::copy(dense.begin() + static_cast<std::ptrdiff_t>(i * n),
              dense.begin() + static_cast<std::ptrdiff_t>((i + 1) * n),
              g.begin() + static_cast<std::ptrdiff_t>(i * width));
    g[i * width + n + i] = 1.0;
  }

  // Gauss-Jordan with the first largest pivot. A row whose multiplier is 0
  // is left alone when the pivot row is finite: the fused update could then
  // change only the sign of a zero, which no magnitude read below sees.
  std::vector<double*> rows = numeric::row_pointers(g, n, width);
  const bool complete = numeric::gauss_jordan(rows, width, kEstimateInverse);
  if (complete) {
    Values ordered(n * width);
    for (std::size_t i = 0; i < n; ++i)
      std::copy(rows[i], rows[i] + width, ordered.begin() + static_cast<std::ptrdiff_t>(i * width));
    g = std::move(ordered);
  }

  double cond = kSingularEstimate;
  if (complete) {
    bool any_above = false;
    for (std::size_t i = 0; i < n && !any_above; ++i)
      for (std::size_t j = 0; j < n; ++j)
        if (std::fabs(g[i * width + n + j]) > kPivotEps) {
          any_above = true;
          break;
        }
    if (any_above) cond = max_row_abs_sum(g, n, width, n) * norm_a;
  }
  if (std::isfinite(cond) && cond < kSingularEstimate) {
    e.status = csr::kCsrOk;
    e.ok = true;
    e.condition_estimate = cond;
    e.norm_inf = norm_a;
  } else {
    e.status = kDiagSingular;
    e.singular = true;
  }
  return e;
}

// ---- Flat forms ----------------------------------------------------------------

// Flat form of `sparse_numerics.diagnostics.sparse_health`: the whole health report of a matrix given as CSR
// arrays; tol only decides `symmetric`.
// Returns: the SparseHealthReport, with the fields described for `sparse_numerics.diagnostics.sparse_health`.
SparseHealthReport sparse_health_driver(const IntList& indptr, const IntList& indices, const Values& values,
                                        int64_t nrows, int64_t ncols, double tol) {
  return sparse_health(pack(indptr, indices, values, nrows, ncols), tol);
}

// Health report of a dense matrix given as a flat row-major list of nrows * ncols values: elements of magnitude
// below 1e-15 (and NaN) are left out and the rest reported on as by `sparse_numerics.diagnostics.sparse_health`
// with tol. A length that does not fit the shape, or a dimension outside 0..67,108,864, gives the not-diagnosable
// report with status 8.
// Returns: the SparseHealthReport, with the fields described for `sparse_numerics.diagnostics.sparse_health`.
SparseHealthReport sparse_health_from_dense_driver(const Values& dense, int64_t nrows, int64_t ncols, double tol) {
  if (!csr::dims_fit(nrows, ncols, count_of(dense.size()))) return not_diagnosable(csr::kCsrInvalidDimensions);
  // Without columns the row offsets come from the request alone: held to
  // the bound a matrix argument's offsets meet in a reply frame.
  guard::check_result_at_least(static_cast<uint64_t>(nrows) + 1, 2);
  return sparse_health(csr::csr_from_dense(dense, nrows, ncols, 1e-15), tol);
}

// Puts the health report of a matrix given as CSR arrays on one line: "sparse <nrows>x<ncols> nnz=... canonical=...
// density=... max_abs=... norm_inf=...", then, only when present, duplicates=, out_of_range=, nonfinite= with
// first_at=row,col, empty_rows=, empty_cols=, missing_diagonal=, the words structurally_singular and symmetric, and
// last status=<name>.
// Returns: the summary line; for undiagnosable arrays "sparse matrix not diagnosable: " and the status name.
std::string sparse_health_summary_driver(const IntList& indptr, const IntList& indices, const Values& values,
                                         int64_t nrows, int64_t ncols, double tol) {
  return health_summary_text(sparse_health(pack(indptr, indices, values, nrows, ncols), tol));
}

// Flat form of `sparse_numerics.diagnostics.sparse_density_checked`: the stored fraction canonical_nnz / (nrows *
// ncols) of a matrix given as CSR arrays.
// Returns: the SparseMetric: status, defined (false for a zero dimension or undiagnosable arrays) and value (the
// density).
SparseMetric sparse_density_driver(const IntList& indptr, const IntList& indices, const Values& values,
                                   int64_t nrows, int64_t ncols) {
  return sparse_density_checked(pack(indptr, indices, values, nrows, ncols));
}
// Flat form of `sparse_numerics.diagnostics.sparse_trace_checked`: the trace of a square matrix given as CSR
// arrays, duplicates summed; status 20 when not square.
// Returns: the SparseMetric: status, defined and value (the trace, 0.0 when not defined).
SparseMetric sparse_trace_driver(const IntList& indptr, const IntList& indices, const Values& values, int64_t nrows,
                                 int64_t ncols) {
  return sparse_trace_checked(pack(indptr, indices, values, nrows, ncols));
}
// Flat form of `sparse_numerics.diagnostics.sparse_max_abs`: the largest finite magnitude stored in a matrix given
// as CSR arrays, duplicates summed.
// Returns: the SparseMetric: status, defined (some finite value stored) and value (0.0 when none).
SparseMetric sparse_max_abs_driver(const IntList& indptr, const IntList& indices, const Values& values,
                                   int64_t nrows, int64_t ncols) {
  return sparse_max_abs(pack(indptr, indices, values, nrows, ncols));
}
// Flat form of `sparse_numerics.diagnostics.sparse_max_element`: the largest element of a matrix given as CSR
// arrays, unstored positions counting as 0.0.
// Returns: the SparseMetric: status, defined and value (the largest element).
SparseMetric sparse_max_element_driver(const IntList& indptr, const IntList& indices, const Values& values,
                                       int64_t nrows, int64_t ncols) {
  return sparse_max_element(pack(indptr, indices, values, nrows, ncols));
}
// Flat form of `sparse_numerics.diagnostics.sparse_row_norm_inf`: the largest row sum of magnitudes of a matrix
// given as CSR arrays; status 23 for a non-finite value.
// Returns: the SparseMetric: status, defined and value (the norm, 0.0 when not defined).
SparseMetric sparse_row_norm_inf_driver(const IntList& indptr, const IntList& indices, const Values& values,
                                        int64_t nrows, int64_t ncols) {
  return sparse_row_norm_inf(pack(indptr, indices, values, nrows, ncols));
}
// Flat form of `sparse_numerics.diagnostics.sparse_min_abs_diagonal`: the smallest diagonal magnitude of a matrix
// given as CSR arrays, a missing diagonal element counting as 0.0.
// Returns: the SparseMetric: status, defined and value (the smallest magnitude).
SparseMetric sparse_min_abs_diagonal_driver(const IntList& indptr, const IntList& indices, const Values& values,
                                            int64_t nrows, int64_t ncols) {
  return sparse_min_abs_diagonal(pack(indptr, indices, values, nrows, ncols));
}
// Flat form of `sparse_numerics.diagnostics.sparse_symmetry_defect`: the largest |a_ij - a_ji| of a square matrix
// given as CSR arrays; tol does not change the answer; status 20 when not square, 23 for a non-finite value.
// Returns: the SparseMetric: status, defined and value (the largest asymmetry, 0.0 when not defined).
SparseMetric sparse_symmetry_defect_driver(const IntList& indptr, const IntList& indices, const Values& values,
                                           int64_t nrows, int64_t ncols, double tol) {
  return sparse_symmetry_defect(pack(indptr, indices, values, nrows, ncols), tol);
}
// Flat form of `sparse_numerics.diagnostics.sparse_condition_estimate`: the infinity-norm condition number of a
// square matrix given as CSR arrays, computed on its dense inverse; status 22 (singular) instead of a huge number,
// 21 above max_n or 4,096.
// Returns: the SparseConditionEstimate: status, ok, n, condition_estimate, norm_inf (the norm of A) and singular.
SparseConditionEstimate sparse_condition_estimate_driver(const IntList& indptr, const IntList& indices,
                                                         const Values& values, int64_t nrows, int64_t ncols,
                                                         int64_t max_n) {
  return sparse_condition_estimate(pack(indptr, indices, values, nrows, ncols), max_n);
}

}  // namespace

const Module& module() {
  static const Module m{"sparse_numerics.diagnostics",
                        {
                            fn("diag_status_name", &diag_status_name),
                            fn("sparse_health", &sparse_health, kDefaultTol),
                            fn("sparse_density_checked", &sparse_density_checked),
                            fn("sparse_trace_checked", &sparse_trace_checked),
                            fn("sparse_max_abs", &sparse_max_abs),
                            fn("sparse_max_element", &sparse_max_element),
                            fn("sparse_row_norm_inf", &sparse_row_norm_inf),
                            fn("sparse_min_abs_diagonal", &sparse_min_abs_diagonal),
                            fn("sparse_symmetry_defect", &sparse_symmetry_defect, kDefaultTol),
                            fn("sparse_condition_estimate", &sparse_condition_estimate),
                            fn("sparse_health_driver", &sparse_health_driver),
                            fn("sparse_health_from_dense_driver", &sparse_health_from_dense_driver),
                            fn("sparse_health_summary_driver", &sparse_health_summary_driver),
                            fn("sparse_density_driver", &sparse_density_driver),
                            fn("sparse_trace_driver", &sparse_trace_driver),
                            fn("sparse_max_abs_driver", &sparse_max_abs_driver),
                            fn("sparse_max_element_driver", &sparse_max_element_driver),
                            fn("sparse_row_norm_inf_driver", &sparse_row_norm_inf_driver),
                            fn("sparse_min_abs_diagonal_driver", &sparse_min_abs_diagonal_driver),
                            fn("sparse_symmetry_defect_driver", &sparse_symmetry_defect_driver),
                            fn("sparse_condition_estimate_driver", &sparse_condition_estimate_driver),
                        }};
  return m;
}

}  // namespace vorn::lib::sparse_numerics::diagnostics
