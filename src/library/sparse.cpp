// Module sparse: COO matrices built from dense rows, multiplied, added,
// transposed and measured. Every function answers a new value; nothing is
// changed in place.
#include "library/sparse.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/guard.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::sparse {

namespace {

// The product vector's own bound; the reply frame's is tighter.
constexpr int64_t kMaxMatvecRows = int64_t{1} << 26;

// A matrix argument with a negative dimension holds no positions at all.
void require_shape(const char* function, const char* arg, const SparseMatrixCOO& m) {
  const auto refuse = [&](const char* dim, int64_t n) {
    refuse_invalid(std::string("sparse.") + function + ": " + arg + "." + dim + " = " + num::format_int(n) +
                   " must not be negative");
  };
  if (m.rows < 0) refuse("rows", m.rows);
  if (m.cols < 0) refuse("cols", m.cols);
}

}  // namespace

// Builds a COO matrix from dense rows (ragged rows allowed; cols is the first row's length),
// keeping the elements with |v| >= tol (default 1e-15) in row-major order; a NaN is never kept and
// tol <= 0 keeps every element, zeros included.
// Returns: a SparseMatrixCOO record: entries (COOEntry {row, col, value}, 0-based, row-major
// order), rows, cols.
//
// Keeps |v| >= tol in row-major order over ragged rows (a NaN is never
// kept); tol <= 0 keeps every element, zeros included.
SparseMatrixCOO sparse_from_dense(const std::vector<std::vector<double>>& dense, double tol) {
  SparseMatrixCOO m;
  m.rows = static_cast<int64_t>(dense.size());
  m.cols = dense.empty() ? 0 : static_cast<int64_t>(dense[0].size());
  for (std::size_t r = 0; r < dense.size(); ++r)
    for (std::size_t c = 0; c < dense[r].size(); ++c)
      if (std::fabs(dense[r][c]) >= tol)
        m.entries.push_back({static_cast<int64_t>(r), static_cast<int64_t>(c), dense[r][c]});
  return m;
}

// The product y = A x of a COO matrix and a dense vector, entries added in list order (duplicates
// add up). A negative dimension or x shorter than cols is refused as invalid_arguments; more than
// 2^26 rows, an entry outside the rows or past x, or a non-finite value answers [].
// Returns: y, one value per row (rows entries).
//
// y = A x with one fused multiply-add per entry, in list order. Unusable
// input (dimensions, an index outside y or x, a non-finite element of x)
// answers the empty list; a column index is checked against x, not cols.
std::vector<double> sparse_matvec(const SparseMatrixCOO& matrix, const std::vector<double>& x) {
  require_shape("sparse_matvec", "matrix", matrix);
  auto xn = static_cast<int64_t>(x.size());
  if (xn < matrix.cols)
    refuse_invalid("sparse.sparse_matvec: x has " + num::format_int(xn) + " values, matrix.cols = " +
                   num::format_int(matrix.cols));
  if (matrix.rows > kMaxMatvecRows) return {};
  for (const COOEntry& e : matrix.entries)
    if (e.row < 0 || e.row >= matrix.rows || e.col < 0 || e.col >= xn || !num::finite(e.value)) return {};
  for (double v : x)
    if (!num::finite(v)) return {};
  guard::check_result_floats(static_cast<uint64_t>(matrix.rows));
  std::vector<double> y(static_cast<std::size_t>(matrix.rows), 0.0);
  for (const COOEntry& e : matrix.entries) {
    double& out = y[static_cast<std::size_t>(e.row)];
    out = rt::fma(e.value, x[static_cast<std::size_t>(e.col)], out);
  }
  return y;
}

// The sum of two COO matrices as the entries of a followed by those of b, unmerged (a position
// present in both appears twice, which every function here adds up); the dimensions are a's and b's
// are not checked. A negative dimension of either is refused as invalid_arguments.
// Returns: a SparseMatrixCOO record with a's rows and cols.
//
// Entries of a then of b, unmerged; the dimensions are a's, b's unchecked.
SparseMatrixCOO sparse_add(const SparseMatrixCOO& a, const SparseMatrixCOO& b) {
  require_shape("sparse_add", "a", a);
  require_shape("sparse_add", "b", b);
  SparseMatrixCOO m{a.entries, a.rows, a.cols};
  m.entries.insert(m.entries.end(), b.entries.begin(), b.entries.end());
  return m;
}

// Transposes a COO matrix, swapping each entry's row and column and the dimensions; entry order is
// kept. A negative dimension is refused as invalid_arguments.
// Returns: a SparseMatrixCOO record with rows and cols swapped.
SparseMatrixCOO sparse_transpose(const SparseMatrixCOO& matrix) {
  require_shape("sparse_transpose", "matrix", matrix);
  SparseMatrixCOO m{{}, matrix.cols, matrix.rows};
  m.entries.reserve(matrix.entries.size());
  for (const COOEntry& e : matrix.entries) m.entries.push_back({e.col, e.row, e.value});
  return m;
}

// The density of a COO matrix, entries / (rows * cols), the product taken exactly (dimensions of
// 2^32 each give 2^-64 per entry, not a wrapped count of 0); repeated entries and explicit zeros
// count. A zero product answers 0.0; a negative dimension is refused as invalid_arguments.
// Returns: the density (the fraction of stored positions).
//
// Entries per position of rows x cols; repeats and explicit zeros count.
double sparse_density(const SparseMatrixCOO& matrix) {
  require_shape("sparse_density", "matrix", matrix);
  // Exact in 128 bits, then rounded once: the same as the 64-bit product
  // wherever that one fits.
  const __int128 n = static_cast<__int128>(matrix.rows) * matrix.cols;
  if (n == 0) return 0.0;
  return static_cast<double>(matrix.entries.size()) / static_cast<double>(n);
}

// The trace of a COO matrix, the sum of the values of entries with row == col (duplicates included,
// inside the dimensions or not). No such entry answers 0.0; a negative dimension is refused as
// invalid_arguments.
// Returns: the trace.
//
// Every entry with row == col counts, inside the dimensions or not.
double sparse_trace(const SparseMatrixCOO& matrix) {
  require_shape("sparse_trace", "matrix", matrix);
  double sum = 0.0;
  for (const COOEntry& e : matrix.entries)
    if (e.row == e.col) sum += e.value;
  return sum;
}

const Module& module() {
  static const Module m{"sparse",
                        {
                            fn("sparse_from_dense", &sparse_from_dense, 1e-15),
                            fn("sparse_matvec", &sparse_matvec),
                            fn("sparse_add", &sparse_add),
                            fn("sparse_transpose", &sparse_transpose),
                            fn("sparse_density", &sparse_density),
                            fn("sparse_trace", &sparse_trace),
                        }};
  return m;
}

}  // namespace vorn::lib::sparse
