#include "engines/simulation/correlation.h"

#include <cmath>

namespace vorn::engines::sim {

Matrix cholesky_factor(const Matrix& a, std::size_t n) {
  Matrix l(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      double s = 0.0;
      for (std::size_t k = 0; k < j; ++k) s = std::fma(l[i][k], l[j][k], s);
      if (j == i) {
        double d = a[i][i] - s;
        l[i][i] = std::sqrt(d > 0.0 ? d : 0.0);  // NaN and negatives give 0
      } else {
        l[i][j] = l[j][j] > 1e-10 ? (a[i][j] - s) / l[j][j] : 0.0;
      }
    }
  }
  return l;
}

void correlate(const Matrix& l, std::span<const double> z, std::span<double> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    double s = 0.0;
    for (std::size_t k = 0; k <= i; ++k) s = std::fma(l[i][k], z[k], s);
    out[i] = s;
  }
}

}  // namespace vorn::engines::sim
