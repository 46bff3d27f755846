// Module matrix_ops: dense matrix operations on matrices given as lists of
// rows; the column count of a matrix is the length of its first row.
//
// Shapes that a function tests answer a value (the empty list, empty rows,
// 0.0, true); rows too short for the entries a function reads without
// testing are refused with the generic failure, as are results too large
// for one reply. Products are numeric::mat_mul (fused, index order).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/matrix.h"
#include "numeric/dense.h"
#include "core/rtmath.h"

namespace vorn::lib::matrix_ops {

using Vec = std::vector<double>;
using Rows = std::vector<Vec>;
using numeric::Matrix;

namespace {

std::size_t width(const Rows& a) { return a.empty() ? 0 : a[0].size(); }

// Refuses a matrix with a row shorter than c.
void require_width(const Rows& a, std::size_t c) {
  for (const Vec& row : a)
    if (row.size() < c) fail("matrix_ops: row shorter than the column count");
}

// m rows, each of m entries (an empty matrix is square).
bool square(const Rows& a) {
  for (const Vec& row : a)
    if (row.size() != a.size()) return false;
  return true;
}

// Refuses a result of rows rows of equal width holding cells entries in all
// before it is built: each entry "0.0" at least, each row its brackets, and
// the commas between them.
void check_shape(uint64_t rows, uint64_t cells) {
  const uint64_t least =
      rows == 0 || cells == 0
          ? guard::least_list_text(rows, guard::least_list_text(0, guard::kLeastFloatText))
          : guard::saturating_sum(guard::saturating_product(cells, guard::kLeastFloatText + 1),
                                  guard::saturating_sum(guard::saturating_product(rows, 2), 1));
  guard::check_result_text(least);
  guard::check_allocation(cells, sizeof(double));
  guard::check_allocation(rows, sizeof(Vec));
}

Matrix flat(const Rows& a) {
  const auto n = static_cast<int64_t>(a.size());
  Matrix m{{}, n, n};
  m.data.reserve(a.size() * a.size());
  for (const Vec& row : a) m.data.insert(m.data.end(), row.begin(), row.end());
  return m;
}

Rows rows_of(const Matrix& m) {
  const auto c = static_cast<std::size_t>(m.cols);
  Rows out(static_cast<std::size_t>(m.rows));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i].assign(m.data.begin() + static_cast<std::ptrdiff_t>(i * c),
                  m.data.begin() + static_cast<std::ptrdiff_t>((i + 1) * c));
  return out;
}

}  // namespace

// Kronecker product of A (m x n) and B (p x q), both lists of rows whose width is the length of the
// first row; entry (i*p + k, j*q + l) is A[i][j] * B[k][l]. Either matrix empty answers []; a row
// shorter than its matrix's first row is refused.
// Returns: the (m*p) x (n*q) matrix as a list of rows.
Rows kronecker_product(const Rows& a, const Rows& b) {
  if (a.empty() || b.empty()) return {};
  const std::size_t na = width(a), nb = width(b);
  require_width(a, na);
  require_width(b, nb);
  const uint64_t rows = guard::saturating_product(a.size(), b.size());
  const uint64_t cols = guard::saturating_product(na, nb);
  check_shape(rows, guard::saturating_product(rows, cols));
  const std::size_t mb = b.size();
  Rows out(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    const Vec& ar = a[r / mb];
    const Vec& br = b[r % mb];
    Vec& row = out[r];
    row.resize(cols);
    for (std::size_t c = 0; c < cols; ++c) row[c] = ar[c / nb] * br[c % nb];
  }
  return out;
}

// Entrywise product of two matrices given as lists of rows. Matrices of different shapes, ragged
// rows or an empty A answer [].
// Returns: the matrix of products A[i][j] * B[i][j], as a list of rows.
Rows hadamard_product(const Rows& a, const Rows& b) {
  if (a.size() != b.size() || a.empty()) return {};
  const std::size_t c = width(a);
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].size() != c || b[i].size() != c) return {};
  Rows out(a.size(), Vec(c));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < c; ++j) out[i][j] = a[i][j] * b[i][j];
  return out;
}

// Integer power A^k of a square matrix (list of rows) by repeated squaring, for every k (at most 63
// squarings); k = 0 gives the identity. A non-square matrix answers []; a negative k (an inverse's
// power, not formed here) is refused.
// Returns: A^k as a list of rows.
Rows matrix_power(const Rows& a, int64_t k) {
  if (k < 0) fail("matrix_power: k = " + num::format_int(k) + " must not be negative");
  if (!square(a)) return {};
  const auto m = static_cast<int64_t>(a.size());
  int64_t e = k;
  if (e == 0) return rows_of(numeric::mat_identity(m));
  if (e == 1) return a;
  // Each product pays for itself as it begins.
  Matrix r = numeric::mat_identity(m);
  Matrix p = flat(a);
  // The square after the last bit is never used, so it is not formed.
  while (e > 0) {
    if (e % 2 == 1) r = numeric::mat_mul(r, p);
    e /= 2;
    if (e > 0) p = numeric::mat_mul(p, p);
  }
  return rows_of(r);
}

// Outer product of vectors u and v. An empty u answers [].
// Returns: the len(u) x len(v) matrix with entry (i, j) = u[i] * v[j], as a list of rows.
Rows outer_product(const Vec& u, const Vec& v) {
  if (u.empty()) return {};
  check_shape(u.size(), guard::saturating_product(u.size(), v.size()));
  Rows out(u.size(), Vec(v.size()));
  for (std::size_t i = 0; i < u.size(); ++i)
    for (std::size_t j = 0; j < v.size(); ++j) out[i][j] = u[i] * v[j];
  return out;
}

// Approximates exp(A) for a square matrix A (list of rows) by the truncated Taylor series I + A +
// A^2/2! + ... with `terms` terms (the last power is terms - 1); terms below 2 gives the identity
// and terms is capped at 1000. No scaling is done, so accuracy falls as the norm of A grows. A
// non-square matrix answers [].
// Returns: the partial sum as a list of rows.
Rows matrix_exp_approx(const Rows& a, int64_t terms) {
  const int64_t n_terms = terms < 2 ? 1 : std::min<int64_t>(terms, 1000);
  if (!square(a)) return {};
  const auto m = static_cast<int64_t>(a.size());
  Matrix r = numeric::mat_identity(m);
  if (terms < 2) return rows_of(r);
  Matrix t = r;
  const Matrix am = flat(a);
  for (int64_t k = 1; k < n_terms; ++k) {
    t = numeric::mat_mul(t, am);
    const double inv = 1.0 / static_cast<double>(k);
    for (std::size_t i = 0; i < t.data.size(); ++i) {
      t.data[i] = t.data[i] * inv;
      r.data[i] = r.data[i] + t.data[i];
    }
  }
  return rows_of(r);
}

// Stacks the columns of a matrix (list of rows, width of the first row) into one vector, column by
// column. An empty matrix or empty first row answers []; a shorter row is refused.
// Returns: the column-major list of the m*n entries.
Vec vec(const Rows& a) {
  const std::size_t c = width(a);
  if (c < 1) return {};
  require_width(a, c);
  Vec out;
  out.reserve(c * a.size());
  for (std::size_t j = 0; j < c; ++j)
    for (const Vec& row : a) out.push_back(row[j]);
  return out;
}

// Inverse of `matrix_ops.vec`: fills a rows x cols matrix column by column from v (entry (i, j) =
// v[j*rows + i]); values past rows*cols are ignored. rows = 0 answers [], cols = 0 answers rows
// empty rows; a negative rows or cols, and fewer than rows*cols values, is refused.
// Returns: the matrix as a list of rows.
Rows unvec(const Vec& v, int64_t rows, int64_t cols) {
  if (rows < 0) fail("unvec: rows = " + num::format_int(rows) + " must not be negative");
  if (cols < 0) fail("unvec: cols = " + num::format_int(cols) + " must not be negative");
  if (rows < 1) return {};
  const auto r = static_cast<uint64_t>(rows);
  if (cols < 1) {
    check_shape(r, 0);
    return Rows(r);
  }
  const auto c = static_cast<uint64_t>(cols);
  const uint64_t cells = guard::saturating_product(r, c);
  if (v.size() < cells) {
    fail("unvec: v has " + std::to_string(v.size()) + " values, fewer than rows * cols = " +
         (cells > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
              ? std::string("past the Int range")
              : num::format_int(static_cast<int64_t>(cells))));
  }
  check_shape(r, cells);
  Rows out(r, Vec(c));
  for (std::size_t i = 0; i < r; ++i)
    for (std::size_t j = 0; j < c; ++j) out[i][j] = v[j * r + i];
  return out;
}

// Matrix 1-norm: the largest sum of absolute values over the columns of a matrix given as a list of
// rows (width of the first row). An empty matrix answers 0.0; a shorter row is refused.
// Returns: the largest absolute column sum.
double matrix_norm_1(const Rows& a) {
  const std::size_t c = width(a);
  require_width(a, c);
  double best = 0.0;
  for (std::size_t j = 0; j < c; ++j) {
    double s = 0.0;
    for (const Vec& row : a) s = s + std::fabs(row[j]);
    if (s > best) best = s;
  }
  return best;
}

// Matrix infinity-norm: the largest sum of absolute values over the rows of a matrix given as a
// list of rows, each row read to the width of the first row. An empty matrix answers 0.0; a shorter
// row is refused.
// Returns: the largest absolute row sum.
double matrix_norm_inf(const Rows& a) {
  const std::size_t c = width(a);
  if (c < 1) return 0.0;
  require_width(a, c);
  double best = 0.0;
  for (const Vec& row : a) {
    double s = 0.0;
    for (std::size_t j = 0; j < c; ++j) s = s + std::fabs(row[j]);
    if (s > best) best = s;
  }
  return best;
}

// Commutator AB - BA of two square matrices of the same size, given as lists of rows. Empty,
// non-square or differently sized matrices answer [].
// Returns: AB - BA as a list of rows.
Rows commutator(const Rows& a, const Rows& b) {
  if (a.empty() || a.size() != b.size() || !square(a) || !square(b)) return {};
  const Matrix am = flat(a), bm = flat(b);
  const Matrix p = numeric::mat_mul(am, bm);
  const Matrix q = numeric::mat_mul(bm, am);
  Matrix d = p;
  for (std::size_t i = 0; i < d.data.size(); ++i) d.data[i] = p.data[i] - q.data[i];
  return rows_of(d);
}

// Tests whether the columns of a matrix (list of rows, width of the first row) are orthonormal,
// i.e. every entry of A^T A is within `tolerance` (absolute) of the identity; a tall matrix with
// orthonormal columns passes. An empty matrix answers true; a shorter row is refused.
// Returns: true when A^T A matches the identity within the tolerance.
bool is_orthogonal(const Rows& a, double tolerance) {
  const std::size_t c = width(a);
  if (c < 1) return true;
  require_width(a, c);
  // A product reads one entry of two rows each.
  const uint64_t row_steps = guard::saturating_product(guard::saturating_product(c, a.size()), guard::kFewOps);
  for (std::size_t i : guard::passes(c, row_steps)) {
    for (std::size_t j = 0; j < c; ++j) {
      double d = 0.0;
      for (const Vec& row : a) d = rt::fma(row[i], row[j], d);
      const double t = i == j ? 1.0 : 0.0;
      if (std::fabs(d - t) > tolerance) return false;
    }
  }
  return true;
}

// Orthonormalizes the rows of a matrix (width of the first row) in order by modified Gram-Schmidt;
// a row whose remainder has norm at most 1e-12 (dependent on earlier rows) is dropped. An empty
// matrix answers []; a shorter row is refused.
// Returns: the orthonormal rows kept, in input order, as a list of rows.
Rows gram_schmidt(const Rows& a) {
  const std::size_t d = width(a);
  if (d < 1) return {};
  require_width(a, d);
  Rows q;
  for (const Vec& row : a) {
    guard::charge(numeric::dot_steps(q.size() + 1, d));
    guard::charge(numeric::axpy_steps(q.size(), d));
    Vec v(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(d));
    for (const Vec& u : q) {
      const double dot = numeric::fused_dot(v.data(), u.data(), d);
      numeric::fused_axpy(v.data(), u.data(), -dot, d);
    }
    double s = numeric::fused_dot(v.data(), v.data(), d);
    const double norm = std::sqrt(s);
    if (norm > 1e-12) {
      for (double& x : v) x = x / norm;
      q.push_back(std::move(v));
    }
  }
  return q;
}

const Module& module() {
  static const Module m{"matrix_ops",
                        {
                            fn("kronecker_product", &kronecker_product),
                            fn("hadamard_product", &hadamard_product),
                            fn("matrix_power", &matrix_power),
                            fn("outer_product", &outer_product),
                            fn("matrix_exp_approx", &matrix_exp_approx, int64_t{10}),
                            fn("vec", &vec),
                            fn("unvec", &unvec),
                            fn("matrix_norm_1", &matrix_norm_1),
                            fn("matrix_norm_inf", &matrix_norm_inf),
                            fn("commutator", &commutator),
                            fn("is_orthogonal", &is_orthogonal, 1e-8),
                            fn("gram_schmidt", &gram_schmidt),
                        }};
  return m;
}

}  // namespace vorn::lib::matrix_ops
