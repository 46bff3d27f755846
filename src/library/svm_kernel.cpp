// Module svm_kernel: kernels on Float64 vectors and kernel (Gram) matrices.
// Pairs of vectors use their common prefix. kernel_center and
// is_positive_semidefinite read n values of each of the n rows and refuse a
// shorter row with the generic failure.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::svm_kernel {

using List = std::vector<double>;
using Rows = std::vector<List>;

namespace {

std::size_t common(const List& x, const List& y) { return x.size() < y.size() ? x.size() : y.size(); }

double dot(const List& x, const List& y) {
  const std::size_t m = common(x, y);
  double acc = 0.0;
  for (std::size_t k = 0; k < m; ++k) acc = rt::fma(x[k], y[k], acc);
  return acc;
}

double rbf(const List& x, const List& y, double gamma) {
  const std::size_t m = common(x, y);
  double d2 = 0.0;
  for (std::size_t k = 0; k < m; ++k) d2 = rt::fma(x[k] - y[k], x[k] - y[k], d2);
  return rt::exp_clamped_libm(d2 * (-gamma));
}

double polynomial(const List& x, const List& y, int64_t degree, double coef0) {
  if (degree < 1) return 1.0;
  const int64_t p = degree < 100 ? degree : 100;
  const double v = dot(x, y) + coef0;
  double r = 1.0;
  for (int64_t i = 0; i < p; ++i) r = v * r;
  return r;
}

// tanh of the clamped argument through expm1; NaN counts as the upper end.
double sigmoid_kernel(const List& x, const List& y, double gamma, double coef0) {
  double s = rt::fma(gamma, dot(x, y), coef0);
  s = rt::min(s, 20.0);
  s = rt::max(s, -20.0);
  const double t = std::expm1(-2.0 * std::fabs(s));
  const double r = -t / (t + 2.0);
  return std::signbit(s) ? -r : r;
}

// The work of the n x n pairs of n rows (n * n already fits a reply): every
// pair's common prefix, the sum of min(len_i, len_j) taken from the sorted
// lengths (a chain of fmas, ~1.9 ns a term), and its kernel's own step.
uint64_t gram_steps(const Rows& rows, int64_t kind, int64_t degree) {
  std::vector<uint64_t> lengths;
  lengths.reserve(rows.size());
  for (const List& r : rows) lengths.push_back(r.size());
  std::sort(lengths.begin(), lengths.end());
  const uint64_t n = lengths.size();
  uint64_t terms = 0;
  for (uint64_t k = 0; k < n; ++k) terms += lengths[k] * (2 * (n - 1 - k) + 1);
  const uint64_t each = kind == 1 || kind == 3 ? guard::kElementary
                        : kind == 2            ? static_cast<uint64_t>(std::clamp<int64_t>(degree, 1, 100))
                                               : guard::kOp;
  return terms * guard::kFewOps + n * n * each;
}

// n rows with at least n values each.
std::size_t square_order(const Rows& k) {
  const std::size_t n = k.size();
  for (const List& row : k)
    if (row.size() < n) fail("kernel matrix row shorter than the row count");
  return n;
}

}  // namespace

// Linear kernel: the dot product x . y over the two vectors' common prefix (extra values of the
// longer one are ignored).
// Returns: the dot product; 0.0 when either vector is empty.
double kernel_linear(const List& x, const List& y) { return dot(x, y); }
// Gaussian (RBF) kernel exp(-gamma ||x - y||^2) over the common prefix of the two vectors; gamma
// defaults to 1. The exponent is clamped, so the value never underflows to exactly 0 for a huge
// distance.
// Returns: the kernel value, in (0, 1] for gamma >= 0; 1.0 when either vector is empty.
double kernel_rbf(const List& x, const List& y, double gamma) { return rbf(x, y, gamma); }
// Polynomial kernel (x . y + coef0)^degree over the common prefix of the two vectors, by repeated
// multiplication; degree defaults to 3 (capped at 100), coef0 to 0.
// Returns: the kernel value; 1.0 when degree < 1.
double kernel_polynomial(const List& x, const List& y, int64_t degree, double coef0) {
  return polynomial(x, y, degree, coef0);
}
// Sigmoid (hyperbolic tangent) kernel tanh(gamma x . y + coef0) over the common prefix of the two
// vectors, the argument clamped to -20..20 (a NaN argument counts as 20); gamma defaults to 1,
// coef0 to 0.
// Returns: the kernel value, -1 to 1.
double kernel_sigmoid(const List& x, const List& y, double gamma, double coef0) {
  return sigmoid_kernel(x, y, gamma, coef0);
}

// Gram matrix of a set of vectors (a list of rows) under one kernel chosen by kind: 0 linear, 1 RBF
// exp(-gamma ||x - y||^2), 2 polynomial (x . y + coef0)^degree, 3 sigmoid tanh(gamma x . y +
// coef0). Each pair uses the two rows' common prefix; gamma defaults to 1, degree to 3, coef0 to 0.
// Any other kind is refused as invalid_arguments naming it, since a sigmoid matrix for a kind
// nobody defined would pass for the kernel asked for.
// Returns: the n x n matrix as a list of rows, entry [i][j] the kernel of rows i and j; empty for
// no rows.
Rows kernel_matrix(const Rows& rows, int64_t kind, double gamma, int64_t degree, double coef0) {
  if (kind < 0 || kind > 3)
    refuse_invalid("svm_kernel.kernel_matrix: unknown kernel code " + std::to_string(kind) +
                   " for kind (argument 2); known: 0 linear, 1 rbf, 2 polynomial, 3 sigmoid");
  const std::size_t n = rows.size();
  guard::check_result_text(guard::least_list_text(n, guard::least_list_text(n, guard::kLeastFloatText)));
  guard::charge(gram_steps(rows, kind, degree));
  Rows out(n, List(n));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const List &a = rows[i], &b = rows[j];
      double v;
      if (kind == 0) {
        v = dot(a, b);
      } else if (kind == 1) {
        v = rbf(a, b, gamma);
      } else if (kind == 2) {
        v = polynomial(a, b, degree, coef0);
      } else {
        v = sigmoid_kernel(a, b, gamma, coef0);
      }
      out[i][j] = v;
    }
    // Paid above: the row reports as it ends, so that the CPU backstop looks.
    guard::settle_paid(guard::saturating_product(n, guard::saturating_sum(rows[i].size() * guard::kFewOps, 1)));
  }
  return out;
}

// Centres a square kernel (Gram) matrix in feature space: K'[i][j] = K[i][j] - mean of row i - mean
// of column j + grand mean. The first n values of each of the n rows are read; a row shorter than n
// is refused with the generic failure.
// Returns: the centred n x n matrix as a list of rows; an empty list for an empty matrix.
Rows kernel_center(const Rows& k) {
  const std::size_t n = square_order(k);
  if (n == 0) return {};
  const double c = 1.0 / static_cast<double>(n);
  List row_mean(n), col_mean(n);
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (std::size_t j = 0; j < n; ++j) s += k[i][j];
    row_mean[i] = c * s;
  }
  for (std::size_t j = 0; j < n; ++j) {
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += k[i][j];
    col_mean[j] = c * s;
  }
  double g = 0.0;
  for (std::size_t i = 0; i < n; ++i) g += row_mean[i];
  const double grand = c * g;
  Rows out(n, List(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) out[i][j] = ((k[i][j] - row_mean[i]) - col_mean[j]) + grand;
  return out;
}

// Frobenius norm of a matrix given as a list of rows: the square root of the sum of the squares of
// all entries (rows may differ in length; every entry counts).
// Returns: the norm, >= 0; 0.0 for an empty matrix.
double frobenius_norm(const Rows& k) {
  double acc = 0.0;
  for (const List& row : k)
    for (double v : row) acc = rt::fma(v, v, acc);
  return std::sqrt(acc);
}

// Kernel alignment of two matrices: <A, B>_F / (||A||_F ||B||_F), the Frobenius inner product over
// the Frobenius norms, taken over A's shape. B needs at least as many rows as A and each row at
// least as long as A's.
// Returns: the alignment, -1 to 1 (1 for proportional matrices); 0.0 when either norm is below
// 1e-15. An empty A, or a B smaller than A, is refused.
double kernel_alignment(const Rows& a, const Rows& b) {
  const auto text = [](std::size_t n) { return num::format_int(static_cast<int64_t>(n)); };
  if (a.empty()) fail("a is empty: no matrix to align");
  if (b.size() < a.size()) fail("b has " + text(b.size()) + " rows, a has " + text(a.size()));
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (b[i].size() < a[i].size())
      fail("row " + text(i) + " of b has " + text(b[i].size()) + " values, a's has " + text(a[i].size()));
    for (std::size_t j = 0; j < a[i].size(); ++j) s = rt::fma(a[i][j], b[i][j], s);
  }
  const double na = frobenius_norm(a), nb = frobenius_norm(b);
  if (na < 1e-15 || nb < 1e-15) return 0.0;
  return s / (na * nb);
}

// A sufficient, not necessary, test that a square kernel matrix is positive semidefinite: symmetric
// within 1e-10, no diagonal entry below -1e-10, and each row diagonally dominant (sum of
// |off-diagonal| <= diagonal + 1e-10). The first n values of each of the n rows are read; a row
// shorter than n is refused with the generic failure.
// Returns: true when all three checks pass (so a false may still be a PSD matrix); true for an
// empty matrix.
bool is_positive_semidefinite(const Rows& k) {
  const std::size_t n = square_order(k);
  for (std::size_t i = 0; i < n; ++i) {
    if (k[i][i] < -1e-10) return false;
    for (std::size_t j = i + 1; j < n; ++j)
      if (std::fabs(k[i][j] - k[j][i]) > 1e-10) return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    double off = 0.0;
    for (std::size_t j = 0; j < n; ++j)
      if (j != i) off += std::fabs(k[i][j]);
    if (off > k[i][i] + 1e-10) return false;
  }
  return true;
}

const Module& module() {
  static const Module m{"svm_kernel", {
      fn("kernel_linear", &kernel_linear),
      fn("kernel_rbf", &kernel_rbf, 1.0),
      fn("kernel_polynomial", &kernel_polynomial, int64_t{3}, 0.0),
      fn("kernel_sigmoid", &kernel_sigmoid, 1.0, 0.0),
      fn("kernel_matrix", &kernel_matrix, 1.0, int64_t{3}, 0.0),
      fn("kernel_center", &kernel_center),
      fn("frobenius_norm", &frobenius_norm),
      fn("kernel_alignment", &kernel_alignment),
      fn("is_positive_semidefinite", &is_positive_semidefinite),
  }};
  return m;
}

}  // namespace vorn::lib::svm_kernel
