// The four-lane row sums of the norm kernels: lane i (0..3) adds the terms of
// elements 4k + i while 4k + 4 <= n, the remaining terms go into lane 0 in
// index order, and the result is ((s0 + s1) + s2) + s3. The AVX2 path keeps
// the four lanes in one register, the same additions in the same order.
#pragma once
#include <cstdint>

namespace vorn::numeric {

// Terms x[j].
double four_lane_sum(const double* x, int64_t n);
// Terms (x[j] - center)^2, each lane accumulating by fma(d, d, lane).
double four_lane_square_sum(const double* x, int64_t n, double center);

// AVX2 and FMA available (the kernels' vector paths).
bool have_avx2();

}  // namespace vorn::numeric
