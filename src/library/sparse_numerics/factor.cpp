// Module sparse_numerics.factor: direct solves of systems given as CSR arrays.
//
// The routes are dense: the arrays are validated, expanded to a row-major
// n x n (or m x n) list and factored by LU with partial pivoting or by
// Cholesky. csr_solve past order 15 runs that LU over the band of the stored
// entries instead (numeric/band_lu.h), with the same bits, and pays for the
// band's work; a value that is not finite sends it back to the dense loops.
// What the answers guarantee:
// - Bad input is a status inside the record, never a failed call. A record
//   refused with status s is (s, 0, none, 0, false, -1, 0, 0, []) for
//   SparseSolve and (s, 0, -1, []) for FactorVector; SparseLU with status 2
//   or 3 holds zeros and empty lists.
// - The dense routes take n <= kMaxDenseOrder and at most kMaxDenseEntries
//   dense values (m * n for least squares); csr_lu_factor also refuses a
//   factorisation whose reply could not fit one frame. All of these answer
//   status 2, the status of arrays this module cannot work on. A residual
//   that could not fit one reply fails the call.
// - A SparseLU argument is trusted beyond its consistency checks: n * n is
//   compared with the factor lengths without overflow, nnz with the stored
//   values, the stored arrays are validated, every perm entry is range
//   checked before it indexes b, and inverse_perm must undo perm (so a
//   repeated perm entry is refused); the factors' values are not checked
//   against the stored matrix.
// - Non-finite values are not screened out of the matrix: where they reach a
//   pivot, a factor, x or a residual norm the result cannot be encoded and the
//   call answers the generic failure.
// - Sums of products start at 0.0 and add one std::fma per term in index
//   order; pivots below 1e-15 in magnitude count as zero.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "numeric/matrix.h"
#include "library/sparse_numerics/csr.h"
#include "library/sparse_numerics/spmv.h"
#include "numeric/band_lu.h"
#include "numeric/dense.h"

namespace vorn::lib::sparse_numerics::factor {

using csr::CSRMatrix;
using IntList = std::vector<int64_t>;
using Vec = std::vector<double>;

inline constexpr double kPivotEps = numeric::kPivotEps;  // 1e-15
inline constexpr int64_t kDenseThreshold = 15;          // csr_solve: n <= 15 solves densely
inline constexpr double kFillInFactor = 8.0;            // sparse route while fill_in <= 8 * nnz
inline constexpr double kSymmetryTol = 1e-10;
inline constexpr int64_t kMaxDenseOrder = 4096;
inline constexpr int64_t kMaxDenseEntries = int64_t{1} << 24;

// Status family (factor_status_name).
inline constexpr int64_t kOk = 0;
inline constexpr int64_t kInvalidDimensions = 1;
inline constexpr int64_t kInvalidCsr = 2;
inline constexpr int64_t kNotSquare = 3;
inline constexpr int64_t kSingular = 4;
inline constexpr int64_t kNotFactored = 5;
inline constexpr int64_t kNotSpd = 6;
inline constexpr int64_t kRankDeficient = 7;

// Strategy family (factor_strategy_name).
inline constexpr int64_t kSparseLu = 0;
inline constexpr int64_t kDenseMatSolve = 1;
inline constexpr int64_t kCholesky = 2;
inline constexpr int64_t kNormalEquations = 3;
inline constexpr int64_t kTrivial = 4;
inline constexpr int64_t kNone = 5;

// Fallback reason family (factor_fallback_reason_name).
inline constexpr int64_t kReasonNone = 0;
inline constexpr int64_t kBelowDenseThreshold = 1;
inline constexpr int64_t kFillInExceeded = 2;

struct FactorVector {
  int64_t status = 0;
  int64_t n = 0;
  double norm = -1;
  Vec values;
};
VORN_RECORD(FactorVector, status, n, norm, values)

struct SparseLU {
  int64_t status = 0;
  int64_t n = 0;
  bool singular = false;
  double min_pivot = 0;
  int64_t nnz = 0;
  int64_t fill_in = 0;
  Vec l;  // n x n row-major, unit diagonal
  Vec u;  // n x n row-major; below the diagonal what elimination left
  IntList perm;  // row i of P*A is row perm[i] of A
  IntList inverse_perm;
  IntList indptr;  // copies of the factored arrays
  IntList indices;
  Vec values;
};
VORN_RECORD(SparseLU, status, n, singular, min_pivot, nnz, fill_in, l, u, perm, inverse_perm, indptr, indices, values)

struct SparseSolve {
  int64_t status = 0;
  int64_t n = 0;
  int64_t strategy = kNone;
  int64_t fallback_reason = kReasonNone;
  bool singular = false;
  double residual_norm = -1;
  double min_pivot = 0;
  int64_t fill_in = 0;
  Vec x;
};
VORN_RECORD(SparseSolve, status, n, strategy, fallback_reason, singular, residual_norm, min_pivot, fill_in, x)

namespace {

std::string name_of(int64_t code, std::initializer_list<const char*> names, const char* other) {
  auto c = static_cast<uint64_t>(code);
  return c < names.size() ? std::string(names.begin()[c]) : std::string(other);
}

// n * n when it fits, else -1.
int64_t square_count(int64_t n) {
  int64_t p = 0;
  if (n < 0 || __builtin_mul_overflow(n, n, &p)) return -1;
  return p;
}

FactorVector vector_failure(int64_t status) { return FactorVector{status, 0, -1, {}}; }

FactorVector vector_answer(Vec v) {
  double norm = std::sqrt(numeric::vec_dot(v, v));
  auto n = static_cast<int64_t>(v.size());
  return FactorVector{kOk, n, norm, std::move(v)};
}

SparseSolve refusal(int64_t status) { return SparseSolve{status, 0, kNone, kReasonNone, false, -1, 0, 0, {}}; }

SparseSolve trivial(double residual) { return SparseSolve{kOk, 0, kTrivial, kReasonNone, false, residual, 0, 0, {}}; }

SparseSolve singular_answer(int64_t n, double min_pivot, int64_t fill_in) {
  return SparseSolve{kSingular, n, kNone, kReasonNone, true, -1, min_pivot, fill_in, {}};
}

// ---- Dense kernels ------------------------------------------------------------

// Smallest |flat[i*(n+1)]|; a NaN first entry stays, a later NaN never wins.
double dense_min_abs_diagonal(const Vec& flat, int64_t n) {
  int64_t nn = square_count(n);
  if (n <= 0 || nn < 0 || flat.size() < static_cast<uint64_t>(nn)) return 0.0;
  auto N = static_cast<std::size_t>(n);
  double d = std::fabs(flat[0]);
  for (std::size_t i = 1; i < N; ++i) {
    double v = std::fabs(flat[i * (N + 1)]);
    if (v < d) d = v;
  }
  return d;
}

// Strictly lower entries of l and upper entries (diagonal included) of u
// whose magnitude exceeds 1e-15.
int64_t factor_entry_count(const Vec& l, const Vec& u, int64_t n) {
  int64_t nn = square_count(n);
  if (n <= 0 || nn < 0 || l.size() < static_cast<uint64_t>(nn) || u.size() < static_cast<uint64_t>(nn)) return 0;
  auto N = static_cast<std::size_t>(n);
  int64_t count = 0;
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) {
      double v = j < i ? l[i * N + j] : u[i * N + j];
      if (std::fabs(v) > kPivotEps) ++count;
    }
  return count;
}

// Row r of the result is flat[r*n .. r*n+n-1], 0 past the end of flat.
std::vector<Vec> dense_rows_from_flat(const Vec& flat, int64_t n) {
  if (n <= 0) return {};
  auto N = static_cast<std::size_t>(n);
  guard::check_allocation(guard::saturating_product(N, N), sizeof(double));
  std::vector<Vec> rows(N, Vec(N, 0.0));
  for (std::size_t r = 0; r < N; ++r)
    for (std::size_t j = 0; j < N && r * N + j < flat.size(); ++j) rows[r][j] = flat[r * N + j];
  return rows;
}

// n rows of n values, zeros for missing rows and past the end of a row.
Vec dense_flat_from_rows(const std::vector<Vec>& rows, int64_t n) {
  if (n <= 0) return {};
  auto N = static_cast<std::size_t>(n);
  guard::check_allocation(guard::saturating_product(N, N), sizeof(double));
  Vec flat(N * N, 0.0);
  for (std::size_t r = 0; r < N && r < rows.size(); ++r)
    for (std::size_t j = 0; j < N && j < rows[r].size(); ++j) flat[r * N + j] = rows[r][j];
  return flat;
}

// Whether an n x n route (or an m x n one) may be expanded densely.
bool dense_fits(int64_t m, int64_t n) {
  int64_t entries = 0;
  return n <= kMaxDenseOrder && !__builtin_mul_overflow(m, n, &entries) && entries <= kMaxDenseEntries;
}

// The row-major dense form of arrays that passed validation.
Vec expand(const CSRMatrix& a) { return csr::csr_dense_values(a); }

// ---- Triangular solves -----------------------------------------------------------

enum class Tri { lower, upper, upper_from_transposed_lower };

// Substitution on a flat n x n factor. upper_from_transposed_lower reads the
// upper factor as the transpose of a lower one (the second half of a Cholesky
// solve) without building it.
FactorVector triangular_solve(const Vec& a, int64_t n, const Vec& b, Tri shape) {
  int64_t nn = square_count(n);
  if (n < 0 || nn < 0 || a.size() != static_cast<uint64_t>(nn) || b.size() != static_cast<uint64_t>(n))
    return vector_failure(kInvalidDimensions);
  if (n == 0) return FactorVector{kOk, 0, 0.0, {}};
  auto N = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < N; ++i)
    if (std::fabs(a[i * (N + 1)]) < kPivotEps) return vector_failure(kSingular);
  for (double v : b)
    if (!std::isfinite(v)) return vector_failure(kInvalidDimensions);
  auto at = [&](std::size_t i, std::size_t j) {
    return shape == Tri::upper_from_transposed_lower ? a[j * N + i] : a[i * N + j];
  };
  Vec x = numeric::substitute_summed(N, shape == Tri::lower ? numeric::Triangle::kLower : numeric::Triangle::kUpper,
                                     at, [&](std::size_t i) { return b[i]; });
  return vector_answer(std::move(x));
}

// L * L^T * x = b for a flat lower Cholesky factor.
FactorVector cholesky_factor_solve(const Vec& l, int64_t n, const Vec& b) {
  FactorVector y = triangular_solve(l, n, b, Tri::lower);
  if (y.status != kOk) return vector_failure(y.status);
  return triangular_solve(l, n, y.values, Tri::upper_from_transposed_lower);
}

// A * x - b for a record; status 1 when the product fails or misfits b.
FactorVector csr_record_residual(const CSRMatrix& a, const Vec& x, const Vec& b) {
  csr::CSRVectorResult y = csr::csr_matvec(a, x);
  if (y.status != 0 || y.values.size() != b.size()) return vector_failure(kInvalidDimensions);
  for (std::size_t i = 0; i < b.size(); ++i) y.values[i] = y.values[i] - b[i];
  return vector_answer(std::move(y.values));
}

double residual_norm(const CSRMatrix& a, const Vec& x, const Vec& b) {
  FactorVector r = csr_record_residual(a, x, b);
  return r.status == kOk ? r.norm : -1.0;
}

// ---- LU ------------------------------------------------------------------------

// The factorisation without the reply-size check of the library function.
SparseLU lu_factor(const IntList& indptr, const IntList& indices, const Vec& values, int64_t nrows, int64_t ncols) {
  SparseLU out;
  if (csr::csr_validate_flat(indptr, indices, values, nrows, ncols) != 0) {
    out.status = kInvalidCsr;
    return out;
  }
  if (nrows != ncols) {
    out.status = kNotSquare;
    return out;
  }
  const int64_t n = nrows;
  if (n == 0) {
    out.indptr = indptr;
    return out;
  }
  if (!dense_fits(n, n)) {
    out.status = kInvalidCsr;
    return out;
  }
  Vec dense = expand(csr::csr_from_arrays(indptr, indices, values, nrows, ncols));
  if (dense.size() != static_cast<uint64_t>(n * n)) {
    out.status = kInvalidCsr;
    return out;
  }
  numeric::LUResult lu = numeric::mat_lu(numeric::Matrix{std::move(dense), n, n});
  auto N = static_cast<std::size_t>(n);
  out.inverse_perm.assign(N, 0);
  for (std::size_t i = 0; i < N; ++i) out.inverse_perm[static_cast<std::size_t>(lu.perm[i])] = static_cast<int64_t>(i);
  out.n = n;
  out.min_pivot = dense_min_abs_diagonal(lu.upper.data, n);
  out.singular = out.min_pivot < kPivotEps;
  out.status = out.singular ? kSingular : kOk;
  out.nnz = static_cast<int64_t>(values.size());
  int64_t entries = factor_entry_count(lu.lower.data, lu.upper.data, n);
  out.fill_in = entries > out.nnz ? entries - out.nnz : 0;
  out.l = std::move(lu.lower.data);
  out.u = std::move(lu.upper.data);
  out.perm = std::move(lu.perm);
  out.indptr = indptr;
  out.indices = indices;
  out.values = values;
  return out;
}

// The least text a SparseLU of order n over nnz entries takes: every Float64
// at least "0.0," and every Int at least "0,".
bool lu_reply_fits(int64_t n, uint64_t nnz) {
  auto N = static_cast<uint64_t>(n);
  uint64_t floats = 2 * N * N + nnz;
  uint64_t ints = 3 * N + 1 + nnz;
  return 4 * floats + 2 * ints <= guard::kMaxReplyBytes;
}

SparseSolve dense_solve_path(const CSRMatrix& a, const Vec& b, int64_t n, int64_t reason) {
  Vec dense = expand(a);
  if (dense.size() != static_cast<uint64_t>(n * n)) return refusal(kInvalidCsr);
  numeric::Matrix m{std::move(dense), n, n};
  numeric::LUResult lu = numeric::mat_lu(m);
  double min_pivot = dense_min_abs_diagonal(lu.upper.data, n);
  auto nnz = static_cast<int64_t>(a.values.size());
  int64_t entries = factor_entry_count(lu.lower.data, lu.upper.data, n);
  int64_t fill_in = entries > nnz ? entries - nnz : 0;
  if (min_pivot < kPivotEps) return singular_answer(n, min_pivot, fill_in);
  lu = {};
  Vec x = numeric::mat_solve(m, b);
  double residual = residual_norm(a, x, b);
  return SparseSolve{kOk, n, kDenseMatSolve, reason, false, residual, min_pivot, fill_in, std::move(x)};
}

bool all_finite(const Vec& v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// csr_solve past the dense threshold on the band of the stored entries: the
// answer of the dense LU route (the sparse LU solve, or the dense solve when
// the factors fill in too much), bit for bit, in the time of the band.
// Nothing when a value met is not finite: the dense loops then decide.
std::optional<SparseSolve> banded_solve(const CSRMatrix& a, const Vec& b) {
  if (!all_finite(a.values) || !all_finite(b)) return std::nullopt;
  const auto n = static_cast<std::size_t>(a.nrows);
  std::size_t lower = 0, upper = 0;
  for (std::size_t r = 0; r < n; ++r)
    for (auto k = a.indptr[r]; k < a.indptr[r + 1]; ++k) {
      const auto c = static_cast<std::size_t>(a.indices[static_cast<std::size_t>(k)]);
      if (c < r) lower = std::max(lower, r - c);
      if (c > r) upper = std::max(upper, c - r);
    }
  numeric::BandLu f = numeric::band_lu(n, lower, upper, a.indptr, a.indices, a.values, b);
  if (!f.finite) return std::nullopt;
  auto nnz = static_cast<int64_t>(a.values.size());
  const int64_t fill_in = f.factor_entries > nnz ? f.factor_entries - nnz : 0;
  if (f.min_pivot < kPivotEps) return singular_answer(a.nrows, f.min_pivot, fill_in);
  const bool sparse = kFillInFactor * static_cast<double>(nnz) >= static_cast<double>(fill_in);
  Vec x = sparse ? f.solve_summed() : f.solve_carried();
  if (!all_finite(x)) return std::nullopt;
  double residual = residual_norm(a, x, b);
  return SparseSolve{kOk,  a.nrows,      sparse ? kSparseLu : kDenseMatSolve, sparse ? kReasonNone : kFillInExceeded,
                     false, residual, f.min_pivot, fill_in, std::move(x)};
}

// Number of L[i][j], j <= i, with |L[i][j]| > 1e-15.
int64_t lower_entry_count(const Vec& l, int64_t n) {
  auto N = static_cast<std::size_t>(n);
  int64_t count = 0;
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j <= i; ++j)
      if (std::fabs(l[i * N + j]) > kPivotEps) ++count;
  return count;
}

}  // namespace

// ---- Library functions -----------------------------------------------------------

// Names a status code of the sparse_numerics.factor family.
// Returns: the name: 0 ok, 1 invalid_dimensions, 2 invalid_csr_structure, 3 not_square, 4 singular, 5 not_factored,
// 6 not_symmetric_positive_definite, 7 rank_deficient; any other code gives "unknown_status".
std::string factor_status_name(int64_t code) {
  return name_of(code,
                 {"ok",                     // factored or solved: the answer is complete
                  "invalid_dimensions",     // n is negative, a list's length does not fit n (a is n * n, b is n), or a
                                            // value is NaN or an infinity
                  "invalid_csr_structure",  // the matrix fails the CSR checks (see sparse_numerics.csr.csr_status_name)
                  "not_square",             // the matrix is not square
                  "singular",               // a pivot is below 1e-15 in magnitude: the matrix is singular to working
                                            // precision
                  "not_factored",           // the factorisation could not be completed (fill-in or size past its cap)
                  "not_symmetric_positive_definite",  // the matrix differs from its transpose by more than 1e-10, or a
                                                      // Cholesky pivot is not positive
                  "rank_deficient"},        // the normal equations' factor is short: the columns are linearly dependent
                 "unknown_status");
}

// Names a strategy code, the route a sparse_numerics.factor solve took (the strategy field of its answer).
// Returns: the name: 0 sparse_lu, 1 dense_mat_solve, 2 cholesky, 3 normal_equations_cholesky, 4 trivial (no
// unknowns), 5 none (nothing solved); any other code gives "unknown_strategy".
std::string factor_strategy_name(int64_t code) {
  return name_of(code, {"sparse_lu", "dense_mat_solve", "cholesky", "normal_equations_cholesky", "trivial", "none"},
                 "unknown_strategy");
}

// Names a fallback reason code, why `sparse_numerics.factor.csr_solve` solved densely (the fallback_reason field of
// its answer).
// Returns: the name: 0 none, 1 below_dense_threshold (order 15 or less), 2 fill_in_exceeded_limit (the factors held
// more than 8 times the stored entries in new entries); any other code gives "unknown_reason".
std::string factor_fallback_reason_name(int64_t code) {
  return name_of(code, {"none", "below_dense_threshold", "fill_in_exceeded_limit"}, "unknown_reason");
}

// Solves L x = b by forward substitution, L an n x n matrix given as a flat row-major list of n * n values of which
// only the diagonal and the elements below it are read. A diagonal element of magnitude below 1e-15 answers status 4
// (singular); wrong lengths, a negative n or a non-finite b answer status 1.
// Returns: the FactorVector: status (see `sparse_numerics.factor.factor_status_name`), n (number of values), norm
// (Euclidean norm of x, -1 when refused) and the n values of x; n = 0 gives status 0, norm 0 and no values.
FactorVector tri_forward_solve(const Vec& l, int64_t n, const Vec& b) { return triangular_solve(l, n, b, Tri::lower); }

// Solves U x = b by back substitution, U an n x n matrix given as a flat row-major list of n * n values of which
// only the diagonal and the elements above it are read. A diagonal element of magnitude below 1e-15 answers status 4
// (singular); wrong lengths, a negative n or a non-finite b answer status 1.
// Returns: the FactorVector: status (see `sparse_numerics.factor.factor_status_name`), n (number of values), norm
// (Euclidean norm of x, -1 when refused) and the n values of x; n = 0 gives status 0, norm 0 and no values.
FactorVector tri_back_solve(const Vec& u, int64_t n, const Vec& b) { return triangular_solve(u, n, b, Tri::upper); }

// Computes the residual A x - b of a matrix given as CSR arrays, each product row summed in storage order with one
// fused multiply-add per entry. Invalid arrays answer status 2; x not holding ncols values or b not holding nrows
// values, status 1.
// Returns: the FactorVector: status, n (nrows), norm (Euclidean norm of the residual, -1 when refused) and the
// nrows values of A x - b.
FactorVector csr_residual(const IntList& indptr, const IntList& indices, const Vec& values, int64_t nrows,
                          int64_t ncols, const Vec& x, const Vec& b) {
  if (csr::csr_validate_flat(indptr, indices, values, nrows, ncols) != 0) return vector_failure(kInvalidCsr);
  if (x.size() != static_cast<uint64_t>(ncols) || b.size() != static_cast<uint64_t>(nrows))
    return vector_failure(kInvalidDimensions);
  // The residuals, their count and norm.
  guard::check_result_text(guard::least_record_text(
      12, 4,
      guard::saturating_sum(guard::least_list_text(b.size(), guard::kLeastFloatText),
                            2 * guard::kLeastIntText + guard::kLeastFloatText)));
  return csr_record_residual(csr::csr_from_arrays(indptr, indices, values, nrows, ncols), x, b);
}

// Factors a square matrix given as CSR arrays by dense LU with partial pivoting (P A = L U), for later solves with
// `sparse_numerics.factor.csr_lu_solve`. A smallest pivot magnitude below 1e-15 answers status 4 with singular
// true; invalid arrays, an order above 4,096 or a factorisation too large for a reply answer status 2, a non-square
// matrix status 3.
// Returns: the SparseLU: status, n, singular, min_pivot (smallest pivot magnitude), nnz (stored entries), fill_in
// (factor entries above 1e-15 beyond nnz), l (n * n row-major, unit diagonal), u (n * n row-major; below its
// diagonal only rounding leftovers), perm (row i of P A is row perm[i] of A), inverse_perm, and copies of indptr,
// indices and values.
SparseLU csr_lu_factor(const IntList& indptr, const IntList& indices, const Vec& values, int64_t nrows,
                       int64_t ncols) {
  if (nrows == ncols && nrows > 0 && nrows <= kMaxDenseOrder && !lu_reply_fits(nrows, values.size()) &&
      csr::csr_validate_flat(indptr, indices, values, nrows, ncols) == 0) {
    SparseLU out;
    out.status = kInvalidCsr;
    return out;
  }
  return lu_factor(indptr, indices, values, nrows, ncols);
}

// Solves A x = b with a factorisation from `sparse_numerics.factor.csr_lu_factor` and reports the residual norm of
// x against the stored matrix. A factorisation flagged singular answers status 4, another failed or inconsistent
// one status 5 (not_factored: factors or perm not of order n, inverse_perm not the inverse of perm, nnz not the
// number of stored values, or stored arrays that are not a valid n x n CSR matrix), b not holding n values or a
// perm entry outside 0..n-1 status 1.
// Returns: the SparseSolve: status, n, strategy (0 sparse_lu; 4 trivial for n = 0; 5 none when refused),
// fallback_reason 0, singular, residual_norm (Euclidean norm of A x - b, -1 when not computed), min_pivot and
// fill_in from the factorisation, and the n values of x.
SparseSolve csr_lu_solve(const SparseLU& lu, const Vec& b) {
  if (lu.status != kOk)
    return lu.singular ? singular_answer(lu.n, lu.min_pivot, lu.fill_in) : refusal(kNotFactored);
  const int64_t n = lu.n;
  int64_t nn = square_count(n);
  if (n < 0 || lu.singular || nn < 0 || lu.perm.size() != static_cast<uint64_t>(n) ||
      lu.inverse_perm.size() != static_cast<uint64_t>(n) || lu.l.size() != static_cast<uint64_t>(nn) ||
      lu.u.size() != static_cast<uint64_t>(nn) || lu.nnz != static_cast<int64_t>(lu.values.size()) ||
      csr::csr_validate_flat(lu.indptr, lu.indices, lu.values, n, n) != 0)
    return refusal(kNotFactored);
  if (b.size() != static_cast<uint64_t>(n)) return refusal(kInvalidDimensions);
  if (n == 0) return trivial(0.0);
  auto N = static_cast<std::size_t>(n);
  Vec c(N);
  for (std::size_t i = 0; i < N; ++i) {
    int64_t p = lu.perm[i];
    if (p < 0 || p >= n) return refusal(kInvalidDimensions);
    c[i] = b[static_cast<std::size_t>(p)];
  }
  // Every perm entry in range: perm is a permutation exactly when
  // inverse_perm undoes it (a repeated entry cannot be undone).
  for (std::size_t i = 0; i < N; ++i)
    if (lu.inverse_perm[static_cast<std::size_t>(lu.perm[i])] != static_cast<int64_t>(i)) return refusal(kNotFactored);
  FactorVector y = tri_forward_solve(lu.l, n, c);
  if (y.status == kSingular) return singular_answer(n, lu.min_pivot, lu.fill_in);
  if (y.status != kOk) return refusal(y.status);
  FactorVector x = tri_back_solve(lu.u, n, y.values);
  if (x.status == kSingular) return singular_answer(n, lu.min_pivot, lu.fill_in);
  if (x.status != kOk) return refusal(x.status);
  double residual = residual_norm(csr::csr_from_arrays(lu.indptr, lu.indices, lu.values, n, n), x.values, b);
  return SparseSolve{kOk, n, kSparseLu, kReasonNone, false, residual, lu.min_pivot, lu.fill_in, std::move(x.values)};
}

// Solves A x = b for a square matrix given as CSR arrays, always by a dense LU with partial pivoting: directly when
// the order is 15 or less, else through `sparse_numerics.factor.csr_lu_factor` and `csr_lu_solve`, or directly
// again when the factors fill in more than 8 times the stored entries. A singular matrix (a pivot below 1e-15)
// answers status 4 with no x, not zeros; invalid arrays or an order above 4,096 give status 2, a non-square matrix
// 3, b not holding nrows values 1.
// Returns: the SparseSolve: status (see `sparse_numerics.factor.factor_status_name`), n, strategy (0 sparse_lu, 1
// dense_mat_solve, 4 trivial for n = 0, 5 none when refused), fallback_reason (0 none, 1 below_dense_threshold, 2
// fill_in_exceeded_limit), singular, residual_norm (Euclidean norm of A x - b, -1 when not computed), min_pivot
// (smallest pivot magnitude), fill_in and the values of x.
SparseSolve csr_solve(const IntList& indptr, const IntList& indices, const Vec& values, int64_t nrows, int64_t ncols,
                      const Vec& b) {
  if (csr::csr_validate_flat(indptr, indices, values, nrows, ncols) != 0) return refusal(kInvalidCsr);
  if (nrows != ncols) return refusal(kNotSquare);
  if (b.size() != static_cast<uint64_t>(nrows)) return refusal(kInvalidDimensions);
  const int64_t n = nrows;
  if (n == 0) return trivial(0.0);
  if (!dense_fits(n, n)) return refusal(kInvalidCsr);
  CSRMatrix a = csr::csr_from_arrays(indptr, indices, values, nrows, ncols);
  if (n <= kDenseThreshold) return dense_solve_path(a, b, n, kBelowDenseThreshold);
  if (std::optional<SparseSolve> banded = banded_solve(a, b)) return *std::move(banded);
  SparseLU lu = lu_factor(indptr, indices, values, nrows, ncols);
  if (lu.status == kSingular) return singular_answer(lu.n, lu.min_pivot, lu.fill_in);
  if (lu.status != kOk) return refusal(lu.status);
  if (kFillInFactor * static_cast<double>(lu.nnz) >= static_cast<double>(lu.fill_in)) return csr_lu_solve(lu, b);
  lu = {};
  return dense_solve_path(a, b, n, kFillInExceeded);
}

// Solves A x = b for a symmetric positive definite matrix given as CSR arrays, by a dense Cholesky factorisation. A
// matrix whose mirrored elements differ by more than 1e-10, or that is not positive definite, answers status 6;
// invalid arrays or an order above 4,096 give status 2, a non-square matrix 3, b not holding nrows values 1.
// Returns: the SparseSolve: status (see `sparse_numerics.factor.factor_status_name`), n, strategy (2 cholesky, 4
// trivial for n = 0, 5 none when refused), fallback_reason 0, singular false, residual_norm (Euclidean norm of A x
// - b, -1 when not computed), min_pivot (smallest diagonal of the Cholesky factor), fill_in (factor entries beyond
// the stored lower triangle) and the values of x.
SparseSolve csr_solve_spd(const IntList& indptr, const IntList& indices, const Vec& values, int64_t nrows,
                          int64_t ncols, const Vec& b) {
  if (csr::csr_validate_flat(indptr, indices, values, nrows, ncols) != 0) return refusal(kInvalidCsr);
  if (nrows != ncols) return refusal(kNotSquare);
  if (b.size() != static_cast<uint64_t>(nrows)) return refusal(kInvalidDimensions);
  const int64_t n = nrows;
  if (n == 0) return trivial(0.0);
  if (!dense_fits(n, n)) return refusal(kInvalidCsr);
  CSRMatrix a = csr::csr_from_arrays(indptr, indices, values, nrows, ncols);
  Vec flat_l;
  {
    Vec dense = expand(a);
    if (dense.size() != static_cast<uint64_t>(n * n)) return refusal(kInvalidCsr);
    std::vector<Vec> rows = dense_rows_from_flat(dense, n);
    dense = {};
    auto N = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = i + 1; j < N; ++j)
        if (std::fabs(rows[i][j] - rows[j][i]) > kSymmetryTol) return refusal(kNotSpd);
    std::vector<Vec> l = numeric::cholesky_rows(rows);
    if (l.size() < N) return refusal(kNotSpd);
    rows = {};
    flat_l = dense_flat_from_rows(l, n);
  }
  FactorVector x = cholesky_factor_solve(flat_l, n, b);
  if (x.status != kOk) return refusal(x.status);
  double min_pivot = dense_min_abs_diagonal(flat_l, n);
  int64_t entries = lower_entry_count(flat_l, n);
  int64_t stored_lower = 0;
  for (std::size_t r = 0; r < static_cast<std::size_t>(n); ++r)
    for (auto k = indptr[r]; k < indptr[r + 1]; ++k)
      if (indices[static_cast<std::size_t>(k)] <= static_cast<int64_t>(r)) ++stored_lower;
  int64_t fill_in = entries > stored_lower ? entries - stored_lower : 0;
  double residual = residual_norm(a, x.values, b);
  return SparseSolve{kOk, n, kCholesky, kReasonNone, false, residual, min_pivot, fill_in, std::move(x.values)};
}

// Finds the x minimising the Euclidean norm of A x - b for an nrows x ncols matrix given as CSR arrays, through the
// normal equations (A^T A x = A^T b) solved by dense Cholesky, so its accuracy follows the square of the condition
// number. Columns that are not independent answer status 7 (rank_deficient); invalid arrays, more than 4,096
// columns or more than 16,777,216 dense elements give status 2, b not holding nrows values 1.
// Returns: the SparseSolve: status (see `sparse_numerics.factor.factor_status_name`), n (ncols), strategy (3
// normal_equations_cholesky, 4 trivial for ncols = 0, 5 none when refused), fallback_reason 0, singular false,
// residual_norm (Euclidean norm of A x - b; for ncols = 0 the norm of b), min_pivot (smallest diagonal of the
// Cholesky factor), fill_in and the ncols values of x.
SparseSolve csr_least_squares(const IntList& indptr, const IntList& indices, const Vec& values, int64_t nrows,
                              int64_t ncols, const Vec& b) {
  if (csr::csr_validate_flat(indptr, indices, values, nrows, ncols) != 0) return refusal(kInvalidCsr);
  if (b.size() != static_cast<uint64_t>(nrows)) return refusal(kInvalidDimensions);
  const int64_t m = nrows, n = ncols;
  if (n == 0) return trivial(std::sqrt(numeric::vec_dot(b, b)));
  if (!dense_fits(m, n)) return refusal(kInvalidCsr);
  CSRMatrix a = csr::csr_from_arrays(indptr, indices, values, nrows, ncols);
  Vec flat_l;
  {
    Vec dense = expand(a);
    if (dense.size() != static_cast<uint64_t>(m * n)) return refusal(kInvalidCsr);
    numeric::Matrix am{std::move(dense), m, n};
    numeric::Matrix c = numeric::mat_mul(numeric::mat_transpose(am), am);
    am = {};
    std::vector<Vec> l = numeric::cholesky_rows(dense_rows_from_flat(c.data, n));
    if (l.size() < static_cast<std::size_t>(n)) return refusal(kRankDeficient);
    c = {};
    flat_l = dense_flat_from_rows(l, n);
  }
  // Each component sums one column's stored entries in row order.
  Vec atb = spmv::spmv_transpose_values(a, b);
  FactorVector x = cholesky_factor_solve(flat_l, n, atb);
  if (x.status != kOk) return refusal(x.status);
  double min_pivot = dense_min_abs_diagonal(flat_l, n);
  int64_t entries = lower_entry_count(flat_l, n);
  auto nnz = static_cast<int64_t>(values.size());
  int64_t fill_in = entries > nnz ? entries - nnz : 0;
  double residual = residual_norm(a, x.values, b);
  return SparseSolve{kOk, n, kNormalEquations, kReasonNone, false, residual, min_pivot, fill_in, std::move(x.values)};
}

const Module& module() {
  static const Module m{"sparse_numerics.factor",
                        {
                            fn("factor_status_name", &factor_status_name),
                            fn("factor_strategy_name", &factor_strategy_name),
                            fn("factor_fallback_reason_name", &factor_fallback_reason_name),
                            fn("tri_forward_solve", &tri_forward_solve),
                            fn("tri_back_solve", &tri_back_solve),
                            fn("csr_lu_factor", &csr_lu_factor),
                            fn("csr_lu_solve", &csr_lu_solve),
                            fn("csr_solve", &csr_solve),
                            fn("csr_solve_spd", &csr_solve_spd),
                            fn("csr_least_squares", &csr_least_squares),
                            fn("csr_residual", &csr_residual),
                        }};
  return m;
}

}  // namespace vorn::lib::sparse_numerics::factor
