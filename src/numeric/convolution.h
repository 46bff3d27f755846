// The full linear convolution of x (n values) by k (m values), shared by
// the signal and polynomial modules: y[t] for t < n + m - 1 is summed from
// +0.0 by one fused multiply-add fma(x[t - j], k[j], y[t]) for each j with
// both indices in range, j ascending. Outputs are computed 32 at a time, one
// accumulator each (the AVX2+FMA build keeps them in registers), each lane
// the same chain as the one-output loop, so the bits are those of the direct
// sums on either path.
//
// full_convolution charges nothing (callers pay n * m before) and allocates
// convolution_scratch(n, m) doubles besides its result, which callers check.
// n and m are at least 1.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::numeric {

uint64_t convolution_scratch(uint64_t n, uint64_t m);
std::vector<double> full_convolution(const double* x, std::size_t n, const double* k, std::size_t m);

}  // namespace vorn::numeric
