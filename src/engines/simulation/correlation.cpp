/*
 * Passes nested-vector matrices to the numeric Cholesky routine as row pointers, and applies a
 * lower factor to a vector of draws.
 */
#include "engines/simulation/correlation.h"

#include <cmath>

#include "numeric/dense.h"
#include "core/rtmath.h"

namespace vorn::engines::sim {

Matrix cholesky_factor(const Matrix& a, std::size_t n) {
  Matrix l(n, std::vector<double>(n, 0.0));
  std::vector<const double*> in(n);
  std::vector<double*> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    in[i] = a[i].data();
    out[i] = l[i].data();
  }
  numeric::cholesky(in, out, numeric::CholeskyRule::kClamped);
  return l;
}

void correlate(const Matrix& l, std::span<const double> z, std::span<double> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    double s = 0.0;
    for (std::size_t k = 0; k <= i; ++k) s = rt::fma(l[i][k], z[k], s);
    // out must not overlap z: row 1 still reads z[0] after out[0] is written.
    out[i] = s;
  }
}

}  // namespace vorn::engines::sim
