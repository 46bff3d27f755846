// Module tensor_ops: scalar formulas for steps of tensor computations, on
// indices and sizes carried as Float64.
#include "library/tensor_ops.h"

#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::tensor_ops {

// The shared element; its bound callers refuse sum <= 0 before calling it.
double softmax_stable_element(double x, double max, double sum) {
  if (sum <= 0) return 0;
  return rt::exp(x - max) / sum;
}

using argument_checks::require_positive;

// One element of a numerically stable softmax, exp(x - max) / sum, for a
// caller that has the row's maximum and its sum of exp(v - max); neither is
// checked against the other. sum <= 0 (no row has one: exp(0) alone is 1) is
// refused.
// Returns: the softmax weight of x.
double softmax_element(double x, double max, double sum) {
  require_positive("sum", sum);
  return softmax_stable_element(x, max, sum);
}

// Adds its two arguments: despite the name it answers the sum a + b, not
// the product a * b, the accumulation step of a matrix-product element (a
// running sum plus one product term), kept as such.
// Returns: a + b.
double matmul_element(double a, double b) { return a + b; }

// The index to read along a broadcast dimension: a dimension of size <= 1 is
// broadcast and always reads position 0; otherwise the index passes through
// unchanged (not rounded).
// Returns: 0.0 when dim <= 1, else index.
double broadcast_index(double index, double dim) { return dim <= 1.0 ? 0 : index; }

// The product of two extents, as when a row-major stride is built from the
// sizes of the dimensions after it.
// Returns: a * b.
double stride_from_shape(double a, double b) { return a * b; }

// Flat position of element (row, col) of a row-major matrix with `ncols`
// columns, 0-based, in one rounding (fused multiply-add).
// Returns: row * ncols + col.
double flatten_index(double row, double col, double ncols) { return rt::fma(row, ncols, col); }

// Flat position, in the row-major transpose, of element (row, col) of a
// matrix with `nrows` rows, 0-based, in one rounding (fused multiply-add).
// Returns: col * nrows + row.
double transpose_index(double row, double col, double nrows) { return rt::fma(col, nrows, row); }

// One element of an outer product, the product of an element of each vector.
// Returns: a * b.
double outer_product_element(double a, double b) { return a * b; }

// One element's term of a squared Euclidean (Frobenius) norm.
// Returns: x * x.
double tensor_norm_contribution(double x) { return x * x; }

namespace {
// trunc(v) as an Int, or false when it lies outside [-2^63, 2^63).
bool trunc_to_int64(double v, int64_t& out) {
  const double t = std::trunc(v);
  if (!(t >= -0x1p63 && t < 0x1p63)) return false;
  out = static_cast<int64_t>(t);
  return true;
}
}  // namespace

// Coordinate along one dimension of a flat row-major index: trunc(flat /
// stride) reduced modulo trunc(dim), the remainder taken with the sign of dim
// (floor modulo, so flat -1 with stride 1 and dim 3 gives 2). stride <= 0,
// dim below 1 (after truncation) or a quotient beyond the Int range is
// refused.
// Returns: the coordinate, a whole number in 0 to trunc(dim) - 1.
double unflatten_index_dim(double flat, double stride, double dim) {
  require_positive("stride", stride);
  int64_t d = 0, q = 0;
  if (!(dim >= 1) || !trunc_to_int64(dim, d))
    fail("dim must be at least 1 and within the Int range, got " + num::format_float64(dim));
  if (!trunc_to_int64(flat / stride, q))
    fail("flat / stride must lie within the Int range, got flat = " + num::format_float64(flat) +
         " and stride = " + num::format_float64(stride));
  int64_t r = q % d;
  if (r != 0 && ((q < 0) != (d < 0))) r += d;
  return static_cast<double>(r);
}

// One term of a scaled dot product (as in attention scores): the product a *
// b divided by `scale`. scale <= 0 is refused.
// Returns: (a * b) / scale.
double tensor_dot_contribution(double a, double b, double scale) {
  require_positive("scale", scale);
  const double product = a * b;
  return product / scale;
}

const Module& module() {
  static const Module m{"tensor_ops",
                        {
                            fn("matmul_element", &matmul_element),
                            fn("broadcast_index", &broadcast_index),
                            fn("stride_from_shape", &stride_from_shape),
                            fn("flatten_index", &flatten_index),
                            fn("unflatten_index_dim", &unflatten_index_dim),
                            fn("transpose_index", &transpose_index),
                            fn("outer_product_element", &outer_product_element),
                            fn("tensor_norm_contribution", &tensor_norm_contribution),
                            fn("softmax_stable_element", &softmax_element),
                            fn("tensor_dot_contribution", &tensor_dot_contribution),
                        }};
  return m;
}

}  // namespace vorn::lib::tensor_ops
