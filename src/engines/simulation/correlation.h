// The correlation routines of the engine core: the Monte Carlo engine's
// correlated path and the correlation library module run these same steps,
// so a factor or a correlated draw is the same on both roads.
//
//   cholesky_factor  row by row; each sum starts at 0.0 and adds one fused
//                    multiply-add per k in increasing order. A diagonal
//                    difference that is negative or NaN gives a 0.0 pivot,
//                    and an entry below a pivot of at most 1e-10 (or NaN) is
//                    0.0: a matrix that is not positive definite yields zero
//                    pivots, never a failure.
//   correlate        x[i] = sum over k <= i of L[i][k] * z[k], fused the
//                    same way; nothing above the diagonal is read.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

namespace vorn::engines::sim {

using Matrix = std::vector<std::vector<double>>;

// The n by n lower factor of a, reading only a[i][j] with j <= i < n. The
// caller guarantees a.size() >= n and a[i].size() > i for every i < n.
Matrix cholesky_factor(const Matrix& a, std::size_t n);

// out[i] for i < out.size(); the caller guarantees l.size() >= out.size(),
// l[i].size() > i and z.size() >= out.size().
void correlate(const Matrix& l, std::span<const double> z, std::span<double> out);

}  // namespace vorn::engines::sim
