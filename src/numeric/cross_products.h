// Sums of products of the columns of a dense table over its rows:
// s[i][j] = x[0][i] x[0][j] + x[1][i] x[1][j] + ... for i <= j < p, each a
// chain of fused multiply-adds from +0.0 taking the rows in order (row k's
// step is fma(x[k][i], x[k][j], s)). The AVX2+FMA path holds several entries
// in the lanes of register tiles over blocks of rows, and with enough work
// shares the tiles out to the worker pool; the plain loop runs one entry at
// a time. Each entry is summed by one thread in the same order on every
// path, so the bits are the same.
//
// Rows hold at least p values (callers check). Callers pay
// cross_product_steps(n, p) before; the sums report their rows as they run
// (guard::settle_paid), so that the CPU backstop looks. The sums and a block
// of rows a thread are allocated here, checked against the allocation bound.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::numeric {

// The upper triangle (j >= i) of the sums, row-major with `stride` values a
// row (stride >= p); entries below the diagonal are unspecified.
struct UpperSums {
  std::vector<double> values;
  std::size_t stride = 0;
  double at(std::size_t i, std::size_t j) const { return values[i * stride + j]; }
};

// Steps of the sums of n rows of p columns: a fused multiply-add for each
// entry of the triangle and a copy for each value read, a row at a time.
uint64_t cross_product_steps(uint64_t n, uint64_t p);

UpperSums upper_cross_products(const std::vector<std::vector<double>>& rows, std::size_t p);

}  // namespace vorn::numeric
