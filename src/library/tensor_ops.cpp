// Module tensor_ops: scalar formulas for steps of tensor computations, on
// indices and sizes carried as Float64.
#include "library/tensor_ops.h"

#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::tensor_ops {

double softmax_stable_element(double x, double max, double sum) {
  if (sum <= 0) return 0;
  return rt::exp(x - max) / sum;
}

double matmul_element(double a, double b) { return a + b; }
double broadcast_index(double index, double dim) { return dim <= 1.0 ? 0 : index; }
double stride_from_shape(double a, double b) { return a * b; }
double flatten_index(double row, double col, double ncols) { return rt::fma(row, ncols, col); }
double transpose_index(double row, double col, double nrows) { return rt::fma(col, nrows, row); }
double outer_product_element(double a, double b) { return a * b; }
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

double unflatten_index_dim(double flat, double stride, double dim) {
  if (stride <= 0 || dim <= 0) return 0;
  int64_t d = 0, q = 0;
  // Values beyond the Int range have no coordinate: 0, as for other invalid
  // arguments.
  if (!trunc_to_int64(dim, d) || d == 0) return 0;
  if (!trunc_to_int64(flat / stride, q)) return 0;
  int64_t r = q % d;
  if (r != 0 && ((q < 0) != (d < 0))) r += d;
  return static_cast<double>(r);
}

double tensor_dot_contribution(double a, double b, double scale) {
  if (scale <= 0) return 0;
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
                            fn("softmax_stable_element", &softmax_stable_element),
                            fn("tensor_dot_contribution", &tensor_dot_contribution),
                        }};
  return m;
}

}  // namespace vorn::lib::tensor_ops
