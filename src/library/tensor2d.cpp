// Module tensor2d: small dense row-major matrices of doubles.
//
// Every matrix made here holds at most 2^26 elements, else the call fails.
// A received matrix with a negative dimension or fewer than rows × cols
// elements makes every function that indexes it fail before any element is
// touched; m2_add and m2_scale refuse it as invalid_arguments, as every
// function refuses a negative dimension to make, an index outside the
// matrix and a vector of another length than the matrix's columns.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "core/rtmath.h"
#include <string>

namespace vorn::lib::tensor2d {

struct Matrix2D {
  int64_t rows = 0;
  int64_t cols = 0;
  std::vector<double> data;
};
VORN_RECORD(Matrix2D, rows, cols, data)

namespace {

constexpr uint64_t kMaxElements = uint64_t{1} << 26;

// rows × cols elements of a matrix to be made (both >= 0), refused above
// the ceiling.
std::size_t made_size(int64_t rows, int64_t cols) {
  const auto r = static_cast<uint64_t>(rows), c = static_cast<uint64_t>(cols);
  if (r != 0 && c > kMaxElements / r) fail("matrix above the element ceiling");
  return static_cast<std::size_t>(r * c);
}

// Refuses a rows × cols matrix of n values to be answered whose record
// could not fit a reply.
void check_matrix_reply(int64_t rows, int64_t cols, std::size_t n) {
  const uint64_t fields =
      guard::least_list_text(n, guard::kLeastFloatText) + num::int_text_bytes(rows) + num::int_text_bytes(cols);
  guard::check_result_text(guard::least_record_text(sizeof("Matrix2D") - 1, 3, fields));
}

// The elements of a rows × cols matrix to be made and answered.
std::size_t made_matrix(int64_t rows, int64_t cols) {
  const std::size_t n = made_size(rows, cols);
  check_matrix_reply(rows, cols, n);
  return n;
}

// True when the dimensions are >= 0 and data holds at least rows × cols.
bool consistent(const Matrix2D& m) {
  if (m.rows < 0 || m.cols < 0) return false;
  const auto r = static_cast<uint64_t>(m.rows), c = static_cast<uint64_t>(m.cols);
  if (r != 0 && c > m.data.size() / r) return false;
  return r * c <= m.data.size();
}

// True when the dimensions are >= 0 and data holds exactly rows × cols.
bool exact(const Matrix2D& m) {
  return consistent(m) && static_cast<uint64_t>(m.rows) * static_cast<uint64_t>(m.cols) == m.data.size();
}

// A matrix argument `arg` whose data holds at least rows x cols values.
void require(const char* arg, const Matrix2D& m) {
  if (consistent(m)) return;
  if (m.rows < 0) fail(std::string(arg) + ".rows = " + num::format_int(m.rows) + " must not be negative");
  if (m.cols < 0) fail(std::string(arg) + ".cols = " + num::format_int(m.cols) + " must not be negative");
  fail(std::string(arg) + ".data has " + num::format_int(static_cast<int64_t>(m.data.size())) +
       " values, fewer than rows * cols = " + num::format_int(m.rows) + " * " + num::format_int(m.cols));
}

[[noreturn]] void refuse(const char* function, const std::string& why) {
  refuse_invalid(std::string("tensor2d.") + function + ": " + why);
}
void require_dimension(const char* function, const char* name, int64_t n) {
  if (n < 0) refuse(function, std::string(name) + " = " + num::format_int(n) + " must not be negative");
}
// A matrix argument whose data holds exactly rows x cols values.
void require_exact(const char* function, const char* arg, const Matrix2D& m) {
  require_dimension(function, (std::string(arg) + ".rows").c_str(), m.rows);
  require_dimension(function, (std::string(arg) + ".cols").c_str(), m.cols);
  if (!exact(m))
    refuse(function, std::string(arg) + ".data has " + num::format_int(static_cast<int64_t>(m.data.size())) +
                         " values, rows * cols = " + num::format_int(m.rows) + " * " + num::format_int(m.cols));
}
void require_cell(const char* function, const Matrix2D& m, int64_t row, int64_t col) {
  if (row < 0 || row >= m.rows)
    refuse(function, "row = " + num::format_int(row) + " is outside the matrix's rows (m.rows = " +
                         num::format_int(m.rows) + ")");
  if (col < 0 || col >= m.cols)
    refuse(function, "col = " + num::format_int(col) + " is outside the matrix's columns (m.cols = " +
                         num::format_int(m.cols) + ")");
}
Matrix2D zeros_of(const char* function, int64_t rows, int64_t cols) {
  require_dimension(function, "rows", rows);
  require_dimension(function, "cols", cols);
  Matrix2D m;
  m.rows = rows;
  m.cols = cols;
  m.data.assign(made_matrix(rows, cols), 0.0);
  return m;
}
std::size_t at(const Matrix2D& m, int64_t r, int64_t c) { return static_cast<std::size_t>(r * m.cols + c); }

}  // namespace

// A rows x cols matrix of zeros. A negative dimension is refused as
// invalid_arguments; more than 2^26 elements are refused (the generic failure).
// Returns: the Matrix2D {rows, cols, data: rows * cols zeros, row-major}.
Matrix2D m2_zeros(int64_t rows, int64_t cols) { return zeros_of("m2_zeros", rows, cols); }

// A rows x cols matrix filled row by row from `values`: surplus values are
// dropped and missing ones are 0.0. Dimensions as in `tensor2d.m2_zeros`
// (negative refused, above 2^26 elements refused).
// Returns: the Matrix2D, data in row-major order.
Matrix2D m2_from_list(const std::vector<double>& values, int64_t rows, int64_t cols) {
  Matrix2D m = zeros_of("m2_from_list", rows, cols);
  for (std::size_t k = 0; k < m.data.size() && k < values.size(); ++k) m.data[k] = values[k];
  return m;
}

// Reads the element at (row, col), 0-based. An index out of range is refused
// as invalid_arguments. A matrix whose `data` holds fewer than rows * cols values, or with a
// negative dimension, is refused (the generic failure).
// Returns: the element m[row][col].
double m2_get(const Matrix2D& m, int64_t row, int64_t col) {
  require("m", m);
  require_cell("m2_get", m, row, col);
  return m.data[at(m, row, col)];
}

// Writes `value` at (row, col), 0-based, in the caller's matrix; an index
// out of range is refused as invalid_arguments. A matrix whose `data` holds fewer than
// rows * cols values, or with a negative dimension, is refused (the generic
// failure).
// Returns: null; the changed matrix comes back as mutated argument 0.
void m2_set(Matrix2D& m, int64_t row, int64_t col, double value) {
  require("m", m);
  require_cell("m2_set", m, row, col);
  m.data[at(m, row, col)] = value;
}

// Matrix product a x b. When a.cols differs from b.rows the answer is the
// empty 0 x 0 matrix. A matrix whose `data` holds fewer than rows * cols
// values, or with a negative dimension, is refused (the generic failure), as
// is a product above 2^26 elements.
// Returns: the a.rows x b.cols Matrix2D.
Matrix2D m2_matmul(const Matrix2D& a, const Matrix2D& b) {
  require("a", a);
  require("b", b);
  if (a.cols != b.rows) return {};
  Matrix2D c;
  c.rows = a.rows;
  c.cols = b.cols;
  // A product no reply could hold at "0.0," a value is refused first; its
  // exact size once it is paid for, so that one past the budget answers so.
  const std::size_t n = made_size(a.rows, b.cols);
  guard::check_result_at_least(n, 4);
  c.data.assign(n, 0.0);
  if (c.data.empty()) return c;
  // One fused multiply-add for every (i, k, j), about 2.5 ns each.
  guard::charge(static_cast<uint64_t>(a.rows), static_cast<uint64_t>(a.cols),
                static_cast<uint64_t>(b.cols) * guard::kFewOps);
  check_matrix_reply(c.rows, c.cols, n);
  for (int64_t i = 0; i < a.rows; ++i)
    for (int64_t k = 0; k < a.cols; ++k) {
      const double x = a.data[at(a, i, k)];
      for (int64_t j = 0; j < b.cols; ++j) {
        double& cell = c.data[at(c, i, j)];
        cell = rt::fma(x, b.data[at(b, k, j)], cell);
      }
    }
  return c;
}

// Transpose of a matrix. A matrix whose `data` holds fewer than rows * cols
// values, or with a negative dimension, is refused (the generic failure).
// Returns: the cols x rows Matrix2D.
Matrix2D m2_transpose(const Matrix2D& m) {
  require("m", m);
  Matrix2D t;
  t.rows = m.cols;
  t.cols = m.rows;
  t.data.assign(made_matrix(m.cols, m.rows), 0.0);
  if (t.data.empty()) return t;
  for (int64_t i = 0; i < m.rows; ++i)
    for (int64_t j = 0; j < m.cols; ++j) t.data[static_cast<std::size_t>(j * m.rows + i)] = m.data[at(m, i, j)];
  return t;
}

// Element-wise sum of two matrices of the same shape. Different shapes answer
// the empty 0 x 0 matrix; a matrix with a negative dimension or whose `data`
// does not hold exactly rows * cols values is refused as invalid_arguments.
// Returns: the Matrix2D a + b.
Matrix2D m2_add(const Matrix2D& a, const Matrix2D& b) {
  require_exact("m2_add", "a", a);
  require_exact("m2_add", "b", b);
  if (a.rows != b.rows || a.cols != b.cols) return {};
  const std::size_t n = a.data.size();
  Matrix2D c{a.rows, a.cols, std::vector<double>(n)};
  for (std::size_t k = 0; k < n; ++k) c.data[k] = a.data[k] + b.data[k];
  return c;
}

// Matrix-vector product m v, v of length m.cols. A length other than m.cols
// is refused as invalid_arguments; a matrix with no rows answers []. A matrix whose `data` holds fewer
// than rows * cols values, or with a negative dimension, is refused (the
// generic failure).
// Returns: m.rows values, one dot product per row.
std::vector<double> m2_matvec(const Matrix2D& m, const std::vector<double>& v) {
  require("m", m);
  if (m.cols != static_cast<int64_t>(v.size()))
    refuse("m2_matvec", "v has " + num::format_int(static_cast<int64_t>(v.size())) + " values, m.cols = " +
                            num::format_int(m.cols));
  if (m.rows <= 0) return {};
  const std::size_t rows = made_size(m.rows, 1);
  guard::check_result_floats(rows);
  std::vector<double> y(rows, 0.0);
  for (int64_t i = 0; i < m.rows; ++i) {
    double acc = 0.0;
    for (int64_t k = 0; k < m.cols; ++k) acc = rt::fma(m.data[at(m, i, k)], v[static_cast<std::size_t>(k)], acc);
    y[static_cast<std::size_t>(i)] = acc;
  }
  return y;
}

// Multiplies every element of a matrix by `factor`. A matrix with a negative
// dimension or whose `data` does not hold exactly rows * cols values is
// refused as invalid_arguments.
// Returns: the scaled Matrix2D, same shape.
Matrix2D m2_scale(const Matrix2D& m, double factor) {
  require_exact("m2_scale", "m", m);
  const std::size_t n = m.data.size();
  Matrix2D s{m.rows, m.cols, std::vector<double>(n)};
  for (std::size_t k = 0; k < n; ++k) s.data[k] = factor * m.data[k];
  return s;
}

// Row r (0-based) of a matrix. A row out of range answers []. A matrix whose
// `data` holds fewer than rows * cols values, or with a negative dimension,
// is refused (the generic failure).
// Returns: the cols values of the row, in column order.
std::vector<double> m2_row(const Matrix2D& m, int64_t r) {
  require("m", m);
  if (r < 0 || r >= m.rows) return {};
  std::vector<double> out;
  for (int64_t j = 0; j < m.cols; ++j) out.push_back(m.data[at(m, r, j)]);
  return out;
}

// Column c (0-based) of a matrix. A column out of range answers []. A matrix
// whose `data` holds fewer than rows * cols values, or with a negative
// dimension, is refused (the generic failure).
// Returns: the rows values of the column, top to bottom.
std::vector<double> m2_col(const Matrix2D& m, int64_t c) {
  require("m", m);
  if (c < 0 || c >= m.cols || m.rows <= 0) return {};
  std::vector<double> out;
  for (int64_t i = 0; i < m.rows; ++i) out.push_back(m.data[at(m, i, c)]);
  return out;
}

const Module& module() {
  static const Module m{"tensor2d",
                        {
                            fn("m2_zeros", &m2_zeros),
                            fn("m2_from_list", &m2_from_list),
                            fn("m2_get", &m2_get),
                            fn("m2_set", &m2_set),
                            fn("m2_matmul", &m2_matmul),
                            fn("m2_transpose", &m2_transpose),
                            fn("m2_add", &m2_add),
                            fn("m2_matvec", &m2_matvec),
                            fn("m2_scale", &m2_scale),
                            fn("m2_row", &m2_row),
                            fn("m2_col", &m2_col),
                        }};
  return m;
}

}  // namespace vorn::lib::tensor2d
